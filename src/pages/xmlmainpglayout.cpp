/*
 * Turns the layouts of the ui document into the buttons of one main page stack. LoadLayouts goes
 * through the groups: it takes the layout id from config, has WantedSets work out which item
 * indices need a button, and lets BuildGroup create them from the layout's elements. TakeNext
 * hands out the indices, and a button's id is the group's base plus its index. aRanges brings the
 * item counts in and takes the reach of the built ids out, which SetItemImages needs last.
 * vButtons owns the buttons, so a pointer from FindButton lasts only until Clear.
 */
#include "pages/xmlmainpglayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "images/images.h"
#include "runtime/assertfail.h"
#include "runtime/logger.h"
#include "runtime/strutil.h"
#include "storage/xpathdoc.h"

namespace {

const wchar_t* const GROUP_NAMES[XMLMAINPG_GRP_CNT] = {
    L"decorations", L"brandlayout", L"waterlayout", L"flavorlayout", L"sizelayout", L"watersellayout",
};

constexpr uint8_t ALPHA_FULL = 255;
// A line's fraction above this makes it staggered.
constexpr float STAGGER_MIN = 0.01f;

enum : uint32_t { COLL_PLAIN = 0, COLL_EVEN = 1, COLL_EVENSTAG = 2 };

// Anchor names as the portrait view reads them: the first letter picks the
// buffer's column, the second its row.
struct anchorname {
    const wchar_t* pName;
    uint32_t uCode;
};
// The code is the sum of both letters: the first gives U 2, C 1, L 0, the second L 0, C 3, R 6. UR
// is 2 + 6 = 8 and CC is 1 + 3 = 4.
const anchorname ANCHOR_NAMES[] = {
    {L"UL", 2}, {L"UC", 5}, {L"UR", 8}, {L"CL", 1}, {L"CC", 4}, {L"CR", 7}, {L"LL", 0}, {L"LC", 3}, {L"LR", 6},
};

int32_t Clamp(int32_t iValue, int32_t iMin, int32_t iMax)
{
    return iValue < iMin ? iMin : (iValue > iMax ? iMax : iValue);
}

// iOut changes only on success, so a missing or malformed number leaves the caller's default in
// place.
bool ReadInt(xpathcontext& elem, const wchar_t* pName, int32_t& iOut)
{
    wstr sText;
    int32_t iValue = 0;
    if (!elem.GetText(pName, sText) || !strutil::ParseLong(sText.Str(), iValue))
        return false;
    iOut = Clamp(iValue, -xmlmainpglayout::COORD_LIMIT, xmlmainpglayout::COORD_LIMIT);
    return true;
}

// A fraction that may be 0 or negative; NaN and infinities are refused.
bool ReadFraction(xpathcontext& elem, const wchar_t* pName, double& dOut)
{
    wstr sText;
    double dValue = 0;
    if (!elem.GetText(pName, sText) || !strutil::ParseDouble(sText.Str(), dValue) || !std::isfinite(dValue))
        return false;
    dOut = dValue;
    return true;
}

// The limits are tested first so that the value fits the byte; 0.5 becomes 127.5 + 0.5 = 128.
uint8_t AlphaFromFraction(double dAlpha)
{
    if (dAlpha >= 1.0)
        return ALPHA_FULL;
    if (dAlpha <= 0.0)
        return 0;
    return static_cast<uint8_t>(dAlpha * ALPHA_FULL + 0.5);
}

// A line's slot count, held to 0..ITEMCOUNT_MAX (garbage reads as 0).
int32_t ItemCount(xpathcontext& column)
{
    wstr sText;
    int32_t iValue = 0;
    if (!column.GetText(L"itemcount", sText) || !strutil::ParseLong(sText.Str(), iValue))
        return 0;
    return Clamp(iValue, 0, xmlmainpglayout::ITEMCOUNT_MAX);
}

// first + t x (last - first) + 0.5, cut toward zero.
int32_t Interpolate(int32_t iFirst, int32_t iLast, float t)
{
    // From 10 to 20 at t = 0.25 the added part is 2.5 + 0.5 = 3, which gives 13.
    return iFirst + static_cast<int32_t>(t * static_cast<float>(iLast - iFirst) + 0.5f);
}

} // namespace

xmlmainpglayout::xmlmainpglayout(page* pPage, xmlmainpgowner* pOwner, uint32_t uStack, const rect& r)
    : pagestack(pPage, uStack, r), pgOwner(pOwner), m_byCapLogged(0)
{
    vButtons.reserve(10);
}

xmlmainpglayout::~xmlmainpglayout()
{
    Clear();
}

void xmlmainpglayout::Clear()
{
    vButtons.clear();
}

// The styles come from pgOwner as plain pointers and are not owned here; this detaches them but
// keeps the buttons.
void xmlmainpglayout::DropStyles()
{
    for (std::unique_ptr<flexibtn>& pBtn : vButtons)
        pBtn->SetLayout(nullptr);
}

// Null is a normal answer, because the ids of a group may have gaps.
flexibtn* xmlmainpglayout::FindButton(uint32_t uId) const
{
    for (const std::unique_ptr<flexibtn>& pBtn : vButtons)
        if (pBtn->GetId() == uId)
            return pBtn.get();
    return nullptr;
}

const wchar_t* xmlmainpglayout::GroupName(uint32_t uLayoutGroup)
{
    ASSERT(uLayoutGroup<XMLMAINPG_GRP_CNT);
    return GROUP_NAMES[uLayoutGroup];
}

// Overwrites only the fields that are present and readable, so pl must already hold the defaults.
// A null pElem changes nothing, which BuildColumn relies on for a column without a first or last
// element.
void xmlmainpglayout::ReadItem(xpathcontext* pElem, flexiplace& pl)
{
    if (pElem == nullptr)
        return;
    // Portrait x runs along the buffer's vertical axis, portrait y along its horizontal one.
    ReadInt(*pElem, L"x", pl.iY);
    ReadInt(*pElem, L"y", pl.iX);
    ReadInt(*pElem, L"z", pl.iZ);
    double dValue = 0;
    if (ReadFraction(*pElem, L"a", dValue))
        pl.byAlpha = AlphaFromFraction(dValue);
    // Unlike alpha, a scale out of range is ignored and not cut to the limit.
    if (ReadFraction(*pElem, L"s", dValue) && dValue >= 0.0 && dValue <= SCALE_MAX)
        pl.fScale = static_cast<float>(dValue);
    wstr sText;
    if (pElem->GetText(L"hide", sText))
        pl.byHidden = 1;
    else if (pElem->GetText(L"unhide", sText))
        pl.byHidden = 0;
    if (pElem->GetText(L"anchor", sText)) {
        for (const anchorname& a : ANCHOR_NAMES)
            if (sText == a.pName)
                pl.uAnchor = a.uCode;
    }
}

// The set enabled holds the indices that TakeNext may give to any item or column place; extra
// holds those that only a named element can claim. The no-flavour index is in extra, so it never
// fills an ordinary flavour place.
void xmlmainpglayout::WantedSets(uint32_t uGroup, uint32_t uCount, const xmlmainpgwant& want, bitfield& enabled,
                                 bitfield& extra)
{
    enabled.ClearAll();
    extra.ClearAll();
    switch (uGroup) {
    case XMLMAINPG_GRP_BRAND:
    case XMLMAINPG_GRP_WATER:
        for (uint32_t n = 0; n < uCount; n++)
            enabled.Set(n);
        break;
    case XMLMAINPG_GRP_FLAVOR:
        for (uint32_t n = 0; n < uCount && n < FLAVID_NOFLAVOR; n++)
            enabled.Set(n);
        extra.Set(FLAVID_NOFLAVOR);
        break;
    case XMLMAINPG_GRP_SIZE:
        // Without bCrew the group gets a single button, pour or combo. With it come the sizes
        // marked in abSize and, in the two modes tested here, the cancel index that fits the
        // order.
        if (want.uPourCancel == POURCANCEL_POUR_CANCEL || want.uPourCancel == POURCANCEL_CANCEL_POUR) {
            enabled.Set(SIZEID_POUR);
            if (want.bCrew)
                enabled.Set(want.uPourCancel == POURCANCEL_POUR_CANCEL ? SIZEID_CANCEL : SIZEID_CANCEL_FIRST);
        } else {
            enabled.Set(SIZEID_COMBO);
        }
        for (uint32_t n = 0; want.bCrew && n < MAINPG_SIZE_CNT; n++)
            if (want.abSize[n])
                enabled.Set(n);
        break;
    case XMLMAINPG_GRP_WATERSEL:
        for (uint32_t n = 0; n < WATERSEL_CNT; n++)
            if (want.uWaterSel & (1u << n))
                enabled.Set(n);
        break;
    default: break;
    }
}

// The tables are static, so the pointer outlives the call. Pour and cancel stand there twice with
// different indices, and the enabled set decides which of them are built.
void xmlmainpglayout::FixedNames(uint32_t uGroup, const xmlmainpgwant& want, const fixedname*& pNames, uint32_t& uCount)
{
    static const fixedname SODA_FIRST[] = {{L"soda", 0}, {L"water", 1}};
    static const fixedname WATER_FIRST[] = {{L"water", 0}, {L"soda", 1}};
    static const fixedname FLAVOR[] = {{L"noflavor", FLAVID_NOFLAVOR}};
    static const fixedname SIZE[] = {{L"sm", 0},   {L"md", 1},     {L"lg", 2},   {L"xl", 3},
                                     {L"pour", 4}, {L"cancel", 5}, {L"pour", 6}, {L"cancel", 7}};
    static const fixedname WATERSEL[] = {{L"water", 0}, {L"midcarb", 1}, {L"soda", 2}};
    pNames = nullptr;
    uCount = 0;
    switch (uGroup) {
    case XMLMAINPG_GRP_WATER:
        pNames = want.bSodaFirst ? SODA_FIRST : WATER_FIRST;
        uCount = 2;
        break;
    case XMLMAINPG_GRP_FLAVOR:
        pNames = FLAVOR;
        uCount = 1;
        break;
    case XMLMAINPG_GRP_SIZE:
        pNames = SIZE;
        uCount = sizeof(SIZE) / sizeof(SIZE[0]);
        break;
    case XMLMAINPG_GRP_WATERSEL:
        pNames = WATERSEL;
        uCount = WATERSEL_CNT;
        break;
    default: break;
    }
}

void xmlmainpglayout::LoadLayouts(const xmlmainpgctx& ctx, xpathcontext& doc, xpathcontext& config,
                                  xmlmainpgrange aRanges[XMLMAINPG_GRP_CNT], const xmlmainpgwant& want, bool bCompact)
{
    // Old buttons have to go first: FindButton returns the first match, so one with the same id
    // would hide its successor.
    Clear();
    m_byCapLogged = 0;
    for (uint32_t g = 0; g < XMLMAINPG_GRP_CNT; g++) {
        wstr sLayoutId;
        // The group then gets no buttons and keeps its incoming count; SetItemImages finds nothing
        // under those ids and passes over them.
        if (!config.GetText(GroupName(g), sLayoutId))
            continue;
        bitfield enabled;
        bitfield extra;
        const bool bDecorations = g == XMLMAINPG_GRP_DECORATIONS;
        if (!bDecorations) {
            WantedSets(g, aRanges[g].uCount, want, enabled, extra);
            // Items whose first image is empty are struck out beforehand, so the others close up
            // and leave no blank place. If item 1 of 0 to 2 is empty, the second place goes to
            // item 2, which keeps its own id.
            if (bCompact) {
                mainimg aImg[FLEXI_VARIANT_CNT];
                for (uint32_t n = 0; n < 32 * enabled.GetWordCount(); n++) {
                    if (!enabled.IsSet(n))
                        continue;
                    pgOwner->GetItemImages(GetIndex(), aRanges[g].uBase + n, aImg);
                    if (IsEmptyImage(aImg[0]))
                        enabled.Clear(n);
                }
            }
        }
        // Decorations pass null for both sets, which makes TakeNext number them in order without a
        // limit.
        const int32_t iCount = BuildGroup(ctx, doc, sLayoutId, g, want, aRanges[g].uBase,
                                          bDecorations ? nullptr : &enabled, bDecorations ? nullptr : &extra);
        if (iCount < 0)
            LogPrintF(stdout, LOG_NOTICE, "Could not find layout %ls\n", sLayoutId.Str());
        aRanges[g].uCount = iCount < 0 ? 0 : static_cast<uint32_t>(iCount);
    }
    SetItemImages(aRanges);
}

// Runs over the finished ranges, so it must follow the building of the groups. Decorations are
// left out; their picture comes from the gfx text of their own element.
void xmlmainpglayout::SetItemImages(const xmlmainpgrange aRanges[XMLMAINPG_GRP_CNT])
{
    for (uint32_t g = XMLMAINPG_GRP_BRAND; g < XMLMAINPG_GRP_CNT; g++) {
        for (uint32_t uId = aRanges[g].uBase; uId < aRanges[g].uBase + aRanges[g].uCount; uId++) {
            flexibtn* pBtn = FindButton(uId);
            if (pBtn == nullptr)
                continue;
            mainimg aImg[FLEXI_VARIANT_CNT];
            pgOwner->GetItemImages(GetIndex(), uId, aImg);
            for (uint32_t v = 0; v < FLEXI_VARIANT_CNT; v++)
                pBtn->SetPartImage(v, aImg[v].uCat, aImg[v].uIdx);
        }
    }
}

// The order of the three passes matters: named elements with a position claim their indices first,
// then the item and collimation children share out what is left, and last the named elements
// without a position restyle buttons that exist by then. pEnabled and pExtra must be both null or
// both set. The result is -1 when the layout is not found.
int32_t xmlmainpglayout::BuildGroup(const xmlmainpgctx& ctx, xpathcontext& doc, const wstr& sLayoutId, uint32_t uGroup,
                                    const xmlmainpgwant& want, uint32_t uBase, bitfield* pEnabled, bitfield* pExtra)
{
    std::unique_ptr<xpathcontext> pLayout =
        SelectFirst(doc, wstr(L"/ui/layouts/layout[@id=") + XPathLiteral(sLayoutId.Str()) + L"]");
    if (!pLayout)
        return -1;
    groupbuild b = {&ctx, pgOwner->DefaultStyle(), uBase, 0, pEnabled, pEnabled == nullptr};
    wstr sStyle;
    if (pLayout->GetText(L"style", sStyle))
        b.pStyle = pgOwner->GetStyle(ctx, sStyle);
    uint32_t uCount = 0;
    const fixedname* pNames = nullptr;
    uint32_t uNames = 0;
    FixedNames(uGroup, want, pNames, uNames);
    if (uNames != 0 && pEnabled != nullptr)
        PlaceFixedNames(*pLayout, b, pNames, uNames, *pExtra, uCount);

    std::unique_ptr<xpathitt> pChildren(pLayout->Select(L"*"));
    uint32_t uWalked = 0;
    for (pChildren->First(); pChildren->IsValid() && uWalked < CHILD_MAX; pChildren->Next(), uWalked++) {
        const xmlNodePtr pNode = pChildren->GetNode();
        const char* szName = reinterpret_cast<const char*>(pNode->name);
        if (strcmp(szName, "item") == 0) {
            uint32_t uId = 0;
            // When the set is empty no later child could get an index either, so the walk ends.
            if (!TakeNext(b, uId))
                break;
            AddItem(*pChildren, b, uId);
        } else if (strcmp(szName, "collimation") == 0) {
            BuildCollimation(*pChildren, b);
        }
    }
    if (uNames != 0 && pEnabled != nullptr)
        RestyleFixedNames(*pLayout, b, pNames, uNames);
    // One past the highest index handed out, not the number of buttons: items 0 and 2 give 3. A
    // no-flavour button placed by name can lift uCount above uNext, which keeps its id inside the
    // range.
    return static_cast<int32_t>(uCount > b.uNext ? uCount : b.uNext);
}

void xmlmainpglayout::PlaceFixedNames(xpathcontext& layout, groupbuild& b, const fixedname* pNames, uint32_t uNames,
                                      bitfield& extra, uint32_t& uCount)
{
    for (uint32_t i = 0; i < uNames; i++) {
        const uint32_t uId = pNames[i].uId;
        if (!b.pEnabled->IsSet(uId) && !extra.IsSet(uId))
            continue;
        // One coordinate is enough to count as placed; an element with neither is left to
        // RestyleFixedNames.
        std::unique_ptr<xpathcontext> pElem = SelectFirst(layout, wstr(pNames[i].pName) + L"[x or y]");
        if (!pElem)
            continue;
        AddItem(*pElem, b, uId);
        if (uCount < uId + 1)
            uCount = uId + 1;
        // Struck from both sets, or TakeNext could hand out the index again and a second button
        // would get the same id.
        b.pEnabled->Clear(uId);
        extra.Clear(uId);
    }
}

// A named element without coordinates gives no place of its own: its button has come from the
// ordinary items, and only the style is replaced. If no button was built for the index, the style
// has no effect.
void xmlmainpglayout::RestyleFixedNames(xpathcontext& layout, const groupbuild& b, const fixedname* pNames,
                                        uint32_t uNames)
{
    for (uint32_t i = 0; i < uNames; i++) {
        std::unique_ptr<xpathcontext> pElem = SelectFirst(layout, wstr(pNames[i].pName) + L"[not(x) and not(y)]");
        wstr sStyle;
        if (!pElem || !pElem->GetText(L"style", sStyle))
            continue;
        const flexilayout* pStyle = pgOwner->GetStyle(*b.pCtx, sStyle);
        flexibtn* pBtn = FindButton(b.uBase + pNames[i].uId);
        if (pStyle != nullptr && pBtn != nullptr)
            pBtn->SetLayout(pStyle);
    }
}

// Takes the lowest wanted index and strikes it from the set, so none is given twice. From 0, 2 and
// 5 it hands out just these, then returns false, and uNext ends at 6. Without a set it counts up
// and never fails.
bool xmlmainpglayout::TakeNext(groupbuild& b, uint32_t& uId)
{
    if (b.pEnabled != nullptr) {
        uint32_t uLowest = 0;
        if (!b.pEnabled->FindFirst(uLowest))
            return false;
        b.uNext = uLowest;
        b.pEnabled->Clear(uLowest);
    }
    uId = b.uNext++;
    return true;
}

flexibtn* xmlmainpglayout::NewButton(const groupbuild& b, uint32_t uId, const flexilayout* pStyle, const flexiplace& pl)
{
    // The limit holds for the whole stack, not for one group. The flag keeps the warning to one
    // per load, as LoadLayouts resets it. Callers must be ready for null.
    if (vButtons.size() >= BTN_MAX) {
        if (!m_byCapLogged)
            Log(LOG_WARNING, "ui.xml: more than %u buttons on one stack, the rest left out", BTN_MAX);
        m_byCapLogged = 1;
        return nullptr;
    }
    vButtons.push_back(
        std::make_unique<flexibtn>(this, b.bDecorations ? MAINPG_TOUCH_DECORATION : MAINPG_TOUCH_ITEM, b.uBase + uId));
    ASSERT(vButtons.back());
    flexibtn* pBtn = vButtons.back().get();
    pBtn->SetLayout(pStyle);
    pBtn->SetGeometry(pl.iX, pl.iY, pl.iZ, pl.fScale, pl.byAlpha, pl.uAnchor);
    return pBtn;
}

void xmlmainpglayout::AddItem(xpathcontext& elem, groupbuild& b, uint32_t uId)
{
    const flexilayout* pStyle = b.pStyle;
    wstr sText;
    // The item's own style replaces the layout's for this button alone, since b.pStyle is not
    // changed.
    if (elem.GetText(L"style", sText))
        pStyle = pgOwner->GetStyle(*b.pCtx, sText);
    flexiplace pl = FLEXIPLACE_DEFAULT;
    ReadItem(&elem, pl);
    flexibtn* pBtn = NewButton(b, uId, pStyle, pl);
    if (pBtn == nullptr)
        return;
    if (elem.GetText(L"gfx", sText)) {
        const mainimg img = pgOwner->ResolveGfx(*b.pCtx, GetIndex(), sText);
        pBtn->SetPartImage(flexistate::GFX, img.uCat, img.uIdx);
    }
    pBtn->SetState(FLEXI_READY, false);
}

// Any mode other than even and evenstag counts as plain. Plain fills one column after another
// until the items run out; the even modes spread them over the columns. Five items in two columns
// of 4 slots stand 4 and 1 in plain mode, 3 and 2 in even mode.
void xmlmainpglayout::BuildCollimation(xpathcontext& coll, groupbuild& b)
{
    wstr sMode;
    coll.GetText(L"mode", sMode);
    const uint32_t uMode = sMode == L"even" ? COLL_EVEN : (sMode == L"evenstag" ? COLL_EVENSTAG : COLL_PLAIN);
    std::unique_ptr<xpathitt> pColumns(coll.Select(L"column"));
    // The cut to COLUMN_MAX keeps the arrays below within their bounds; further columns are
    // ignored.
    const uint32_t uColumns = pColumns ? static_cast<uint32_t>(std::min<int32_t>(pColumns->GetCount(), COLUMN_MAX)) : 0;
    if (uColumns == 0)
        return;
    int32_t aiSlots[COLUMN_MAX];
    int32_t iTotal = 0;
    pColumns->First();
    for (uint32_t c = 0; c < uColumns; c++, pColumns->Next()) {
        aiSlots[c] = ItemCount(*pColumns);
        iTotal += aiSlots[c];
    }
    if (uMode == COLL_PLAIN) {
        pColumns->First();
        for (uint32_t c = 0; c < uColumns; c++, pColumns->Next()) {
            uint32_t uN = static_cast<uint32_t>(aiSlots[c]);
            // Counted anew for each column, because BuildColumn takes indices out of the set.
            if (b.pEnabled != nullptr && b.pEnabled->Count() < uN)
                uN = b.pEnabled->Count();
            BuildColumn(*pColumns, b, false, uN);
        }
        return;
    }
    // Without slots there is nothing to place, and the ratio below would divide by zero.
    if (iTotal <= 0)
        return;
    // Items shared out in proportion to the slots; the largest fractions
    // (the earlier among equals) take what the whole parts leave.
    int32_t iItems = iTotal;
    if (b.pEnabled != nullptr && static_cast<int32_t>(b.pEnabled->Count()) < iItems)
        iItems = static_cast<int32_t>(b.pEnabled->Count());
    // With 3 and 4 slots and five items the ratio is 5 / 7: the shares are about 2.14 and 2.86,
    // the whole parts 2 and 2, and one item remains for the second column, which has the larger
    // fraction.
    const float fRatio = static_cast<float>(iItems) / static_cast<float>(iTotal);
    float afFrac[COLUMN_MAX];
    int32_t aiWhole[COLUMN_MAX];
    int32_t iRemainder = iItems;
    for (uint32_t c = 0; c < uColumns; c++) {
        const float fShare = static_cast<float>(aiSlots[c]) * fRatio;
        aiWhole[c] = static_cast<int32_t>(fShare);
        afFrac[c] = fShare - static_cast<float>(aiWhole[c]);
        iRemainder -= aiWhole[c];
    }
    pColumns->First();
    for (uint32_t c = 0; c < uColumns; c++, pColumns->Next()) {
        int32_t iN = aiWhole[c];
        // Only a column with a real fraction and no extra item is staggered; the threshold passes
        // over the tiny fractions that float rounding can leave on a whole share.
        bool bStagger = afFrac[c] > STAGGER_MIN;
        if (iRemainder > 0) {
            int32_t k = iRemainder;
            // Takes off one item for each later column with a larger fraction; if something is
            // left, this column gets one more. Earlier columns need no look, since iRemainder has
            // already paid for theirs.
            for (uint32_t j = c; j < uColumns && k > 0; j++)
                if (afFrac[j] > afFrac[c])
                    k--;
            if (k > 0) {
                iN++;
                iRemainder--;
                bStagger = false;
            }
        }
        BuildColumn(*pColumns, b, uMode == COLL_EVENSTAG && bStagger, static_cast<uint32_t>(iN));
    }
}

// Places uCount buttons on the line between the first and last elements, where t is 0 at first and
// 1 at last. The slot count sets the spacing even when fewer items come, and the justification
// decides where the empty slots go.
void xmlmainpglayout::BuildColumn(xpathcontext& column, groupbuild& b, bool bStagger, uint32_t uCount)
{
    const int32_t iSlots = ItemCount(column);
    if (uCount == 0 || iSlots == 0)
        return;
    const float fSlots = static_cast<float>(iSlots);
    const float fN = static_cast<float>(uCount);
    std::unique_ptr<xpathcontext> pFirst = SelectFirst(column, L"first");
    const flexilayout* pStyle = b.pStyle;
    wstr sText;
    if (pFirst && pFirst->GetText(L"style", sText))
        pStyle = pgOwner->GetStyle(*b.pCtx, sText);
    flexiplace first = FLEXIPLACE_DEFAULT;
    flexiplace last = FLEXIPLACE_DEFAULT;
    ReadItem(pFirst.get(), first);
    // The temporary from SelectFirst lives until the end of this statement, so its plain pointer
    // is valid during the call. Without a last element the line ends at the default place.
    ReadItem(SelectFirst(column, L"last").get(), last);

    wstr sJust;
    column.GetText(L"justification", sJust);
    // The test avoids a division by zero for a single slot.
    const float fSlotStep = iSlots > 1 ? 1.0f / (fSlots - 1.0f) : 1.0f;
    float fStep = fSlotStep;
    float fOffset = 0.0f;
    // With 5 slots and 3 items the step is 0.25: centred items stand at 0.25, 0.5 and 0.75, last
    // ones at 0.5, 0.75 and 1, and by default they stand at 0, 0.25 and 0.5.
    if (sJust == L"center") {
        fOffset = fStep * (fSlots - fN) * 0.5f;
    } else if (sJust == L"last") {
        fOffset = fStep * (fSlots - fN);
    } else if (sJust == L"full" && bStagger) {
        // Half a step is kept free at both ends: two staggered items stand at 0.25 and 0.75, in
        // the gaps of a full column whose three items stand at 0, 0.5 and 1.
        fStep = 1.0f / fN;
        fOffset = fStep * 0.5f;
    } else if (sJust == L"full") {
        // The items stretch over the whole line whatever the slot count; a single one stays at the
        // first place.
        fStep = uCount > 1 ? 1.0f / (fN - 1.0f) : 1.0f;
    }
    mainimg img = {0, 0};
    const bool bGfx = pFirst && pFirst->GetText(L"gfx", sText);
    if (bGfx)
        img = pgOwner->ResolveGfx(*b.pCtx, GetIndex(), sText);
    for (uint32_t i = 0; i < uCount; i++) {
        uint32_t uId = 0;
        if (!TakeNext(b, uId))
            return;
        const float t = fOffset + static_cast<float>(i) * fStep;
        // Copied first because the anchor is not interpolated: the one of the first element holds
        // for the whole column.
        flexiplace pl = first;
        pl.iX = Interpolate(first.iX, last.iX, t);
        pl.iY = Interpolate(first.iY, last.iY, t);
        pl.iZ = Interpolate(first.iZ, last.iZ, t);
        pl.byAlpha = static_cast<uint8_t>(Clamp(Interpolate(first.byAlpha, last.byAlpha, t), 0, ALPHA_FULL));
        pl.fScale = first.fScale + t * (last.fScale - first.fScale);
        flexibtn* pBtn = NewButton(b, uId, pStyle, pl);
        // Once the stack is full no further button could be built, so the rest of the column is
        // given up.
        if (pBtn == nullptr)
            return;
        if (bGfx)
            pBtn->SetPartImage(flexistate::GFX, img.uCat, img.uIdx);
        pBtn->SetState(FLEXI_READY, false);
    }
}
