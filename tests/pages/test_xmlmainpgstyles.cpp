/*
 * Checks how placement elements and named styles in UI markup turn into flexiplace and flexilayout
 * values. The placement tests parse a small fragment and read it over a chosen starting value, so
 * a field that was written can be told from one that was left alone. The style tests keep a
 * document, a context and a style store together in one stylerun, load styles by id and inspect
 * the per-state tables. Several expectations rest on the order in which overlapping state elements
 * are applied.
 */
#include <gtest/gtest.h>

#include "images/images.h"
#include "mainpgrig.h"
#include "pages/xmlmainpgstyles.h"

namespace {

// A placement element "<p>...</p>" read over the default placement.
flexiplace Placed(const std::string& sChildren, flexiplace pl = FLEXIPLACE_DEFAULT)
{
    std::unique_ptr<xpathdoc> pDoc = UiDoc("<p>" + sChildren + "</p>");
    // pl is this function's own copy, so one start value can serve many cases without a result
    // carrying over.
    xmlmainpglayout::ReadItem(SelectFirst(*pDoc, L"/p").get(), pl);
    return pl;
}

// Keeps the document alive beside the context and the store, because every Load passes the same
// document again.
struct stylerun {
    explicit stylerun(const std::string& sStyles, const std::string& sGraphics = "")
        : pDoc(UiDoc("<ui><styles>" + sStyles + "</styles>" + sGraphics + "</ui>"))
    {
        // The one graphic id the context is given here; the styles below use other ids to test
        // unknown graphics.
        ctx.mapGfx[L"t1"] = mainimg{IMGCAT_CUSTOM, 5};
    }
    // Loads the style, then looks it up by the same id; null when the document has no such style.
    const flexilayout* Load(const wchar_t* pId)
    {
        styles.LoadStyle(ctx, *pDoc, pId);
        return styles.GetStyle(ctx, pId);
    }
    std::unique_ptr<xpathdoc> pDoc;
    xmlmainpgctx ctx;
    xmlmainpgstyles styles;
};

} // namespace

TEST(MainPgPlacement, FieldsAndPortraitAxes)
{
    const flexiplace pl = Placed("<x>12</x><y>-30</y><z>4</z><anchor>UL</anchor>");
    // x runs along the buffer's vertical axis, y along its horizontal one.
    EXPECT_EQ(pl.iY, 12);
    EXPECT_EQ(pl.iX, -30);
    EXPECT_EQ(pl.iZ, 4);
    EXPECT_EQ(pl.uAnchor, 2u);
    EXPECT_EQ(pl.byAlpha, 255);
    EXPECT_EQ(pl.fScale, 1.0f);
    // Missing children leave what was there.
    const flexiplace kept = Placed("<z>9</z>", pl);
    EXPECT_EQ(kept.iY, 12);
    EXPECT_EQ(kept.iZ, 9);
    flexiplace none = pl;
    // A null node is accepted and leaves the placement as it was.
    xmlmainpglayout::ReadItem(nullptr, none);
    EXPECT_EQ(none.iX, pl.iX);
}

TEST(MainPgPlacement, AlphaScaleAndClampTable)
{
    struct numcase {
        const char* szChildren;
        uint8_t byAlpha;
        float fScale;
        int32_t iY; // from x
    };
    // Alpha is scaled to a byte with rounding: 0.5 * 255 = 127.5 gives 128. Finite alpha outside 0
    // to 1 is clamped, while nan, inf and text keep the start value. Scale is treated differently:
    // -1 and 17 are refused, not clamped, and 0 is a valid scale. Coordinates clamp at 16384
    // either way, but only if the text parses whole as a number.
    const numcase CASES[] = {
        {"<a>0.5</a>", 128, 1.0f, 0},
        {"<a>1.5</a>", 255, 1.0f, 0},
        {"<a>-1</a>", 0, 1.0f, 0},
        {"<a>0</a>", 0, 1.0f, 0},
        {"<a>nan</a>", 77, 1.0f, 0},
        {"<a>inf</a>", 77, 1.0f, 0},
        {"<a>half</a>", 77, 1.0f, 0},
        {"<s>2.5</s>", 77, 2.5f, 0},
        {"<s>0</s>", 77, 0.0f, 0},
        {"<s>inf</s>", 77, 1.0f, 0},
        {"<s>-1</s>", 77, 1.0f, 0},
        {"<s>17</s>", 77, 1.0f, 0},
        {"<s>nan</s>", 77, 1.0f, 0},
        {"<x>99999</x>", 77, 1.0f, 16384},
        {"<x>-99999</x>", 77, 1.0f, -16384},
        // Past the 32-bit range, like any other garbage, it changes nothing.
        {"<x>-99999999999</x>", 77, 1.0f, 0},
        {"<x>12abc</x>", 77, 1.0f, 0},
    };
    flexiplace start = FLEXIPLACE_DEFAULT;
    // 77 is neither a clamp limit nor the default 255, so it shows that alpha was really left
    // untouched.
    start.byAlpha = 77;
    for (const numcase& c : CASES) {
        const flexiplace pl = Placed(c.szChildren, start);
        EXPECT_EQ(pl.byAlpha, c.byAlpha) << c.szChildren;
        EXPECT_EQ(pl.fScale, c.fScale) << c.szChildren;
        EXPECT_EQ(pl.iY, c.iY) << c.szChildren;
    }
}

TEST(MainPgPlacement, HideUnhideAndAnchors)
{
    flexiplace hidden = FLEXIPLACE_DEFAULT;
    hidden.byHidden = 1;
    // With both children present, hide wins; with neither, the earlier state stays.
    EXPECT_EQ(Placed("<hide/><unhide/>").byHidden, 1);
    EXPECT_EQ(Placed("<hide/>").byHidden, 1);
    EXPECT_EQ(Placed("<unhide/>", hidden).byHidden, 0);
    EXPECT_EQ(Placed("", hidden).byHidden, 1);
    struct anchorcase {
        const char* szText;
        uint32_t uCode;
    };
    // The code is three times the column (left 0, centre 1, right 2) plus the row (lower 0, centre
    // 1, upper 2), so UR is 3 * 2 + 2 = 8. Names match exactly: lower case, empty or longer text
    // keeps the start code 7.
    const anchorcase ANCHORS[] = {{"UL", 2}, {"UC", 5}, {"UR", 8}, {"CL", 1}, {"CC", 4}, {"CR", 7},
                                  {"LL", 0}, {"LC", 3}, {"LR", 6}, {"ul", 7}, {"", 7},   {"ULX", 7}};
    flexiplace start = FLEXIPLACE_DEFAULT;
    start.uAnchor = 7;
    for (const anchorcase& a : ANCHORS)
        EXPECT_EQ(Placed(std::string("<anchor>") + a.szText + "</anchor>", start).uAnchor, a.uCode) << a.szText;
}

TEST(MainPgStyle, DefaultStyleHasTheCursor)
{
    const flexilayout& l = xmlmainpgstyles::DefaultStyle();
    EXPECT_EQ(l.auCursor[0], uint32_t(IMGCAT_FIXED));
    EXPECT_EQ(l.auCursor[1], 58u);
    const flexilayout& btn = flexibtn::DefaultTable();
    for (uint32_t s = 0; s < FLEXI_STATE_COUNT; s++) {
        // The cursor's alpha is the default style's own, while the main part and the variant
        // follow the button's default table.
        EXPECT_EQ(l.aState[s].aPlace[FLEXILOCCURSOR].byAlpha, 220) << s;
        EXPECT_EQ(l.aState[s].aPlace[FLEXILOCMAIN].byAlpha, btn.aState[s].aPlace[FLEXILOCMAIN].byAlpha) << s;
        EXPECT_EQ(l.aState[s].uVariant, btn.aState[s].uVariant) << s;
    }
    // Repeated calls give the same object, so a reference to it can be kept.
    EXPECT_EQ(&xmlmainpgstyles::DefaultStyle(), &l);
}

TEST(MainPgStyle, SoldOutPrecedence)
{
    // For soldout in the first style the order is all, ready, soall, soldout, each writing only
    // the fields it names. So x goes from 1 to 2, y stays 5 from ready, z becomes 7 and alpha 0.5
    // becomes 128. The second style has no soall element.
    stylerun run("<style id='with'><ready><main><x>1</x><y>5</y></main></ready>"
                 "<soall><main><x>2</x></main></soall><soldout><main><z>7</z></main></soldout>"
                 "<all><main><a>0.5</a></main></all></style>"
                 "<style id='without'><ready><main><x>1</x><y>5</y></main></ready>"
                 "<soldout><main><z>7</z></main></soldout></style>");
    const flexilayout* pWith = run.Load(L"with");
    ASSERT_NE(pWith, nullptr);
    const flexiplace& so = pWith->aState[FLEXI_SOLDOUT].aPlace[FLEXILOCMAIN];
    EXPECT_EQ(so.iY, 2); // soall over ready
    EXPECT_EQ(so.iX, 5); // ready's value where soall says nothing
    EXPECT_EQ(so.iZ, 7);
    EXPECT_EQ(so.byAlpha, 128); // all first
    // soldoutnotready takes notready (absent) and soall.
    EXPECT_EQ(pWith->aState[FLEXI_SOLDOUTNOTREADY].aPlace[FLEXILOCMAIN].iY, 2);
    // The base here is notready, which this style lacks, so ready's y of 5 must not show up.
    EXPECT_EQ(pWith->aState[FLEXI_SOLDOUTNOTREADY].aPlace[FLEXILOCMAIN].iX, 0);
    // Not sold out: soall does not reach.
    EXPECT_EQ(pWith->aState[FLEXI_READY].aPlace[FLEXILOCMAIN].iY, 1);
    EXPECT_EQ(pWith->aState[FLEXI_ACTIVE].aPlace[FLEXILOCMAIN].iY, 0);

    const flexilayout* pWithout = run.Load(L"without");
    ASSERT_NE(pWithout, nullptr);
    const flexiplace& so2 = pWithout->aState[FLEXI_SOLDOUT].aPlace[FLEXILOCMAIN];
    // Without soall, ready does not serve as a base for soldout, so its x and y stay at 0.
    EXPECT_EQ(so2.iY, 0);
    EXPECT_EQ(so2.iX, 0);
    EXPECT_EQ(so2.iZ, 7);
}

TEST(MainPgStyle, ImagesVariantsAndParts)
{
    // The same tag has two meanings: directly under the style it names an image, inside a state it
    // gives a placement.
    stylerun run("<style id='a'><touch>t1</touch><cursor>nope</cursor><dec2>t1</dec2>"
                 "<active><gfx>gray</gfx><dec1><x>3</x></dec1><cursor><hide/></cursor></active>"
                 "<ready><gfx>bogus</gfx></ready></style>"
                 "<style id='b'/>");
    const flexilayout* pA = run.Load(L"a");
    ASSERT_NE(pA, nullptr);
    EXPECT_EQ(pA->auTouch[0], uint32_t(IMGCAT_CUSTOM));
    EXPECT_EQ(pA->auTouch[1], 5u);
    // An unknown graphic id gives no image; a missing one keeps the default's.
    EXPECT_EQ(pA->auCursor[0], 0u);
    // dec1 appears only inside active, as a placement, so it sets no image; dec2 fills the second
    // slot.
    EXPECT_EQ(pA->auDecSet[0], 0u);
    EXPECT_EQ(pA->auDecSet[1], uint32_t(IMGCAT_CUSTOM));
    EXPECT_EQ(pA->aState[FLEXI_ACTIVE].uVariant, uint32_t(flexistate::GRAY));
    // An unknown variant name leaves the state at GFX.
    EXPECT_EQ(pA->aState[FLEXI_READY].uVariant, uint32_t(flexistate::GFX));
    EXPECT_EQ(pA->aState[FLEXI_ACTIVE].aPlace[FLEXILOCDEC1].iY, 3);
    EXPECT_EQ(pA->aState[FLEXI_ACTIVE].aPlace[FLEXILOCCURSOR].byHidden, 1);
    // Hiding the cursor in active does not reach the other states.
    EXPECT_EQ(pA->aState[FLEXI_READY].aPlace[FLEXILOCCURSOR].byHidden, 0);
    const flexilayout* pB = run.Load(L"b");
    ASSERT_NE(pB, nullptr);
    EXPECT_EQ(pB->auCursor[0], uint32_t(IMGCAT_FIXED));
    EXPECT_EQ(pB->auCursor[1], 58u);
}

TEST(MainPgStyle, LoadedOnceUnknownStaysUnknown)
{
    // Two styles share an id; loading it twice must still give one record at one address.
    stylerun run("<style id='a'/><style id='a'><ready><main><x>9</x></main></ready></style>");
    const flexilayout* pFirst = run.Load(L"a");
    const flexilayout* pAgain = run.Load(L"a");
    EXPECT_EQ(pFirst, pAgain);
    EXPECT_EQ(run.styles.GetCount(), 1u);
    EXPECT_EQ(run.Load(L"missing"), nullptr);
    EXPECT_EQ(run.styles.GetCount(), 1u);
    // A failed load leaves no entry in the context's map either, so an unknown id takes up no
    // room.
    EXPECT_EQ(run.ctx.mapStyles.count(L"missing"), 0u);
    // Quotes of both kinds in an id are still one literal.
    EXPECT_EQ(run.Load(L"it's \"q\""), nullptr);
}

TEST(MainPgStyle, RecordCountIsCapped)
{
    std::string sStyles;
    for (uint32_t i = 0; i < xmlmainpgstyles::STYLE_MAX + 10; i++)
        sStyles += "<style id='s" + std::to_string(i) + "'/>";
    stylerun run(sStyles);
    // Ten more distinct ids than the store may hold; the loads past the limit add no records.
    for (uint32_t i = 0; i < xmlmainpgstyles::STYLE_MAX + 10; i++)
        run.Load(wstr(("s" + std::to_string(i)).c_str()).Str());
    EXPECT_EQ(run.styles.GetCount(), xmlmainpgstyles::STYLE_MAX);
    run.styles.Clear();
    EXPECT_EQ(run.styles.GetCount(), 0u);
}
