/*
 * Checks that the size a control reports through GetExtent is the size it needs to draw itself.
 * Each test walks a table of cases: it creates the control under a black screen, sets it up,
 * compares the reported rectangle with the expected numbers, then gives the control a rectangle of
 * that size and renders it. Labels are judged by the ink they show, the other controls by the
 * bounds of what they draw.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "cmnctl/direction.h"
#include "cmnctl/dropradio.h"
#include "cmnctl/numedit.h"
#include "cmnctl/radio.h"
#include "cmnctl/txtlabel.h"
#include "gfx/bmpfonts.h"
#include "uirig.h"

using namespace cmnctl;

namespace {

constexpr argb BLACK = 0xFF000000u;
constexpr argb INK = 0xFFFFFFFFu;
// Larger than the extents expected of the controls built in it, so one that merely handed back its
// own rectangle would report 300 x 300 and fail.
const rect AMPLE = {10, 10, 300, 300};

class Extent : public uitest
{};

// The x and y of the extent are dropped; only its size counts.
rect At10(const rect& rExtent)
{
    return rect{10, 10, rExtent.w, rExtent.h};
}

// Placed at (10, 10) with its extent, the control draws exactly that rectangle.
void ExpectDrawsItsExtent(uiscreen& screen, control& ctl, const rect& rExtent, const char* szWhat)
{
    ctl.SetRect(At10(rExtent));
    screen.Render();
    // The screen must have been created with BLACK, and the control must show another colour at
    // its edges, or the bounds come out too small.
    EXPECT_EQ(DrawnBounds(screen.Surface().DC(), BLACK), At10(rExtent)) << szWhat;
}

// A control of kind T under the parent, placed at r and set up; its extent.
template <typename T>
std::unique_ptr<control> Built(control* pParent, uint32_t uDirection, rect* prExtent, const rect& r = AMPLE,
                               const std::function<void(T&)>& fnSetUp = nullptr)
{
    auto pCtl = std::make_unique<T>(nullptr, uDirection, pParent, 1);
    pCtl->SetRect(r);
    if (fnSetUp)
        fnSetUp(*pCtl);
    // Asked after fnSetUp, so that a size set there is taken into account.
    pCtl->GetExtent(prExtent);
    return pCtl;
}

} // namespace

TEST_F(Extent, ALabelNeedsTheBoxOfItsText)
{
    const rect rPour = TextBox(L"Pour", bmpfont43);
    // The wrapped case has 80 pixels of room and a margin of 3 at both ends, which leaves 74 for
    // the words.
    const rect rWrapped = WrappedTextBox(L"Pour a cold drink now", bmpfont43, 80 - 6);
    struct labelcase {
        const char* szWhat;
        const wchar_t* pText;
        uint32_t uDirection;
        int32_t iWidth; // of the room it is measured in
        int32_t iAlong;
        // With the 5 of the font taken off, a margin of 10 adds 2 x (10 - 5) = 10, while the 3
        // along the text adds a full 6.
        int32_t iAcross;
        rect rWant;
    };
    // bmpfont43 with the centred anchor: the font's own room counts 5 toward the margin across.
    const labelcase CASES[] = {
        {"plain", L"Pour", 0, 300, 0, 0, {0, 0, rPour.w, rPour.h}},
        {"margins", L"Pour", 0, 300, 3, 10, {0, 0, rPour.w + 6, rPour.h + 10}},
        {"turned", L"Pour", DIR_SERVICE, 300, 3, 10, {0, 0, rPour.h + 10, rPour.w + 6}},
        {"wrapped", L"Pour a cold drink now", 0, 80, 3, 0, {0, 0, rWrapped.w + 6, rWrapped.h}},
    };
    for (const labelcase& c : CASES) {
        uiscreen screen(400, 400, BLACK);
        txtlabel label(nullptr, c.uDirection, &screen.Root());
        label.SetColour(INK);
        label.SetText(wstr(c.pText));
        label.SetMarginAlong(c.iAlong);
        label.SetMarginAcross(c.iAcross);
        // iWidth runs along the text, so a vertical label gets it as its height.
        const rect rRoom = (c.uDirection & DIR_VERTICAL) ? rect{10, 10, 300, c.iWidth} : rect{10, 10, c.iWidth, 300};
        label.SetRect(rRoom);
        rect rExtent;
        label.GetExtent(&rExtent);
        EXPECT_EQ(rExtent, c.rWant) << c.szWhat;
        screen.Render();
        // The ink in the first, roomy rectangle is the reference. The 80 wide room of the wrapped
        // case lies within AMPLE too, so one area serves all cases.
        const int32_t iInk = CountPixels(screen.Surface().DC(), AMPLE, INK);
        // In its extent the text is drawn whole: nothing clipped, no other line breaks.
        label.SetRect(At10(rExtent));
        screen.Render();
        EXPECT_EQ(CountPixels(screen.Surface().DC(), At10(rExtent), INK), iInk) << c.szWhat;
        // Two blank renders would agree as well, so some ink is required.
        EXPECT_GT(iInk, 0) << c.szWhat;
    }
}

TEST_F(Extent, ARadioGroupNeedsOneLineOfItsOptions)
{
    // An option is 150 long, with 1 pixel between neighbours.
    constexpr int32_t PITCH = 151;
    struct radiocase {
        const char* szWhat;
        uint32_t uDirection;
        std::function<void(radio&)> fnSetUp;
        rect rWant;
    };
    // A frame adds 1 on each side: n framed options take n x 151 + 1, so five take 756, and n
    // unframed ones n x 151 - 1, so three take 452. Each arrow adds another 51.
    const radiocase CASES[] = {
        {"new", 0, [](radio&) {}, {0, 0, 152, 52}},
        {"three, no frame",
         0,
         [](radio& r) {
             r.SetOptionCount(3);
             r.SetFramed(false);
         },
         {0, 0, 3 * PITCH - 1, 50}},
        {"turned", DIR_SERVICE, [](radio& r) { r.SetOptionCount(2); }, {0, 0, 52, 2 * PITCH + 1}},
        {"arrows shown",
         0,
         [](radio& r) {
             r.SetOptionCount(3);
             r.SetFramed(false);
             r.SetShowArrows(true);
         },
         {0, 0, 3 * PITCH - 1 + 2 * 51, 50}},
        // A paged group still needs the line it would size itself to.
        {"paged",
         0,
         [](radio& r) {
             r.SetOptionCount(5);
             r.SetPaged(true);
             r.SetRect({0, 0, 400, 52});
         },
         {0, 0, 5 * PITCH + 1, 52}},
    };
    for (const radiocase& c : CASES) {
        // Wide enough for the longest case, 756 pixels starting at x = 10.
        uiscreen screen(1024, 400, BLACK);
        radio r(nullptr, c.uDirection, &screen.Root(), 7);
        c.fnSetUp(r);
        rect rExtent;
        r.GetExtent(&rExtent);
        EXPECT_EQ(rExtent, c.rWant) << c.szWhat;
        // The extent was read before this call, so it cannot simply echo the size the group gives
        // itself here.
        r.SetAutoSize(true);
        EXPECT_EQ(r.GetRect().w, rExtent.w) << c.szWhat;
        EXPECT_EQ(r.GetRect().h, rExtent.h) << c.szWhat;
        ExpectDrawsItsExtent(screen, r, rExtent, c.szWhat);
    }
}

TEST_F(Extent, EditFieldsAndDropDownsNeedTheirOwnSize)
{
    struct fieldcase {
        const char* szWhat;
        // Hides the concrete type, so that one table can hold number fields and drop-downs; the
        // caller owns the result.
        std::function<std::unique_ptr<control>(control*, rect*)> fnMake;
        rect rWant;
    };
    const fieldcase CASES[] = {
        // The rectangle a field was given is not its own size.
        {"number field", [](control* p, rect* pr) { return Built<numedit>(p, 0, pr, AMPLE); }, {0, 0, 100, 50}},
        {"turned number field",
         [](control* p, rect* pr) { return Built<numedit>(p, DIR_SERVICE, pr); },
         {0, 0, 50, 100}},
        {"drop-down", [](control* p, rect* pr) { return Built<dropradio>(p, 0, pr); }, {0, 0, 150, 50}},
        {"sized drop-down",
         [](control* p, rect* pr) {
             // SetSize is in screen terms: 40 x 120 stays as given although the control is turned,
             // whereas the turned number field swaps its 100 x 50.
             return Built<dropradio>(p, DIR_SERVICE, pr, AMPLE, [](dropradio& d) { d.SetSize(40, 120); });
         },
         {0, 0, 40, 120}},
    };
    for (const fieldcase& c : CASES) {
        uiscreen screen(400, 400, BLACK);
        rect rExtent = {0, 0, 0, 0};
        // Declared after the screen, so the control is destroyed before the root it hangs under.
        std::unique_ptr<control> pCtl = c.fnMake(&screen.Root(), &rExtent);
        EXPECT_EQ(rExtent, c.rWant) << c.szWhat;
        ExpectDrawsItsExtent(screen, *pCtl, rExtent, c.szWhat);
    }
}
