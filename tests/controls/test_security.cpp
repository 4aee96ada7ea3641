/*
 * Drives a passcode pad from opening with a set of mode bits, through simulated finger taps on its
 * keys, to its end by success, by a press beside it or by the expiry of a failure display. Results
 * are read from three records: notices sent to the parent control, the list of security events,
 * and page changes caught by a hook. The event and page lists are global, so cases that need a
 * fresh count clear them first. Time comes from a fake clock, and the pad reacts to it when the
 * screen renders. Separate layout tests build pads without a parent and check their rectangles on
 * many screen sizes.
 */
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cmnctl/direction.h"
#include "cmnctl/menubtn.h"
#include "cmnctl/screenman.h"
#include "controls/security.h"
#include "controls/token.h"
#include "fakeclock.h"
#include "gfx/gfxdc_vivante.h"
#include "images/images.h"
#include "imgtestenv.h"
#include "securerig.h"
#include "services/appsink.h"
#include "services/pageid.h"
#include "uirig.h"

using namespace cmnctl;

namespace {

// Global because the page hook is a plain function and cannot reach the fixture.
std::vector<uint32_t> g_vPages;

void OnPage(uint32_t uPage)
{
    g_vPages.push_back(uPage);
}
const appsink::pagehooks PAGE_HOOKS = {nullptr, OnPage, nullptr};

std::vector<securityevent>& Events()
{
    return securerig::Events();
}

// Takes presses and records them: the control beneath the pad.
class gesturerec : public control
{
public:
    // Made as large as the parent by the fixture, so a press that the pad lets through lands here
    // wherever it falls.
    gesturerec(control* pParent, const rect& r) : control(pParent, false) { SetRect(r); }
    // Answers 1 to every gesture, so it takes whatever reaches it, but counts presses alone. One
    // tap therefore adds one, not one for each gesture of the tap.
    uint32_t HandleGesture(gestureevent* pEvent) override
    {
        if (pEvent->uType == GESTURE_PRESS)
            ++m_iPresses;
        return 1;
    }
    int m_iPresses = 0;
};

// Works on a copy of the application style, so the global one stays as it is for other tests.
screenstyle StyleOf(int32_t iW, int32_t iH)
{
    screenstyle st = g_AppScreenStyle;
    st.iScreenWidth = iW;
    st.iScreenHeight = iH;
    return st;
}

// Members are built in the order of their declaration and depend on it: the rig needs the
// directory of the environment, the manager needs the style, and the recorder needs its parent.
// The pad comes last, in the constructor body, once images, users and page hook are ready.
class Security : public ::testing::Test
{
protected:
    Security() : Security(1024, 768, DIR_SERVICE) {}
    Security(int32_t iW, int32_t iH, uint32_t uDir)
        : m_style(StyleOf(iW, iH)), m_screen(iW, iH, 0xFF000080u), m_man(m_style, uDir),
          m_parent(&m_screen.Root(), {0, 0, iW, iH}), m_beneath(&m_parent, {0, 0, iW, iH})
    {
        images::CreateSets(1);
        g_vPages.clear();
        m_rig.Start();
        appsink::SetPageHooks(&PAGE_HOOKS);
        m_pPad.reset(new security(&m_man, &m_parent));
    }
    ~Security() override
    {
        // The pad goes first, while the manager and parent it was built with still exist. The lock
        // marker is a file, so it is removed to keep a locked state from reaching the next test.
        m_pPad.reset();
        appsink::SetPageHooks(nullptr);
        unlink(m_rig.Marker().c_str());
    }
    // Starts from a rectangle at the key's own origin, because the conversion expects local
    // coordinates while the finger needs screen ones.
    rect KeyOnScreen(uint32_t k)
    {
        control* pKey = m_pPad->GetKey(k);
        rect rLocal = {0, 0, pKey->GetRect().w, pKey->GetRect().h};
        rect r;
        control::LocalToScreenRect(&r, pKey, &rLocal);
        return r;
    }
    // Rendering comes before the touch, and rendering is also what ends an expired failure
    // display. A tap made after that time therefore meets a pad that is already closed.
    void Tap(int32_t x, int32_t y)
    {
        m_screen.Render();
        uifinger finger(m_screen, m_clock);
        finger.Tap(x, y);
    }
    void TapKey(uint32_t k)
    {
        const rect r = KeyOnScreen(k);
        Tap(r.x + r.w / 2, r.y + r.h / 2);
    }
    // Digits and points as they stand, C Clear, E Enter.
    void Type(const char* szKeys)
    {
        // Keys 0 to 9 carry the digits, 10 the point, 11 Clear and 12 Enter. Other characters are
        // not checked and would give an index out of range.
        for (const char* p = szKeys; *p != 0; ++p)
            TapKey(*p == '.' ? 10 : *p == 'C' ? 11 : *p == 'E' ? 12 : uint32_t(*p - '0'));
    }
    int VisibleMarks() const
    {
        int n = 0;
        for (uint32_t i = 0; i < SECURITY_CODE_LEN; ++i)
            n += m_pPad->GetMark(i)->IsVisible() ? 1 : 0;
        return n;
    }
    // Looks through the type and details of the recorded events for the typed text. It proves
    // something only if the list has not been cleared since the typing.
    bool CodeLogged(const std::wstring& sCode) const
    {
        for (const securityevent& e : Events())
            if (e.sDetails.find(sCode) != std::wstring::npos || e.sType.find(sCode) != std::wstring::npos)
                return true;
        return false;
    }

    imgtestenv m_env;
    // The challenge made first shows "0421".
    fakeclock m_clock{10421};
    securerig m_rig{m_env.Dir()};
    screenstyle m_style;
    uiscreen m_screen;
    screenman m_man;
    noticestack m_parent;
    gesturerec m_beneath;
    // Held by pointer so that it can be built after the setup in the constructor and destroyed
    // before the teardown.
    std::unique_ptr<security> m_pPad;
};

class SecuritySmall : public Security
{
protected:
    SecuritySmall() : Security(640, 480, DIR_SERVICE) {}
};

} // namespace

TEST_F(Security, BuiltClosedAndOpenZeroChangesNothing)
{
    EXPECT_FALSE(m_pPad->IsVisible());
    // The control covers the whole parent and not just the visible pad, which lets it see presses
    // beside the pad. The high Z puts it over its sibling, and the fill lies at -1, behind the
    // keys.
    EXPECT_EQ(m_pPad->GetRect(), (rect{0, 0, 1024, 768}));
    EXPECT_EQ(m_pPad->GetZ(), 1000);
    EXPECT_EQ(m_pPad->GetExtentPrimary(), 1);
    EXPECT_EQ(m_pPad->GetExtentSecondary(), 1);
    EXPECT_EQ(m_pPad->GetFill().GetZ(), -1);
    m_pPad->Open(0);
    EXPECT_FALSE(m_pPad->IsVisible());
    EXPECT_EQ(m_pPad->GetModes(), 0u);
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(m_pPad->GetKey(11)->GetText() == wstr(L"Clear"));
    EXPECT_TRUE(m_pPad->GetKey(12)->GetText() == wstr(L"Enter"));
    EXPECT_TRUE(m_pPad->GetKey(10)->GetText() == wstr(L"."));
    // Invisible: no gesture is taken, none is reported.
    EXPECT_EQ(SendGesture(m_pPad.get(), GESTURE_PRESS, 5, 5), 0u);
    EXPECT_EQ(m_parent.m_book.Count(CTLN_LOGIN_FAIL), 0);
}

TEST_F(Security, LayoutOnTheTurnedServiceScreen)
{
    m_pPad->Open(SECMODE_NORM);
    // On the turned service screen the primary extent runs down and the secondary across. Down:
    // margins of 30 twice, four keys of 107 and three gaps of 1 make 491. Across: 60 of margin,
    // 431 of keys, a gap of 10 and a box of 107 make 608.
    EXPECT_EQ(m_pPad->GetExtentPrimary(), 491);
    EXPECT_EQ(m_pPad->GetExtentSecondary(), 608);
    EXPECT_EQ(m_pPad->GetPadRect(), (rect{208, 139, 608, 491}));
    EXPECT_FALSE(m_pPad->GetTitle().IsVisible());

    m_pPad->Open(SECMODE_NORM | SECMODE_OVERRIDE);
    // The title adds a gap of 10 and its own width of 71 to the 608. Centring rounds the half
    // pixel up: (1024 - 689) / 2 is 167.5 and the pad starts at 168.
    EXPECT_EQ(m_pPad->GetExtentSecondary(), 689);
    ASSERT_EQ(m_pPad->GetPadRect(), (rect{168, 139, 689, 491}));
    struct keycase {
        uint32_t uKey;
        rect r;
    };
    // Keys repeat every 108 pixels, 107 plus the gap. A double key swallows the gap between two
    // cells: 107 + 1 + 107 is 215.
    const keycase aCases[] = {
        {0, {198, 169, 107, 215}}, {1, {306, 169, 107, 107}},  {3, {306, 385, 107, 107}},  {7, {522, 169, 107, 107}},
        {9, {522, 385, 107, 107}}, {10, {198, 385, 107, 107}}, {11, {414, 493, 215, 107}}, {12, {198, 493, 215, 107}},
    };
    for (const keycase& c : aCases)
        EXPECT_EQ(m_pPad->GetKey(c.uKey)->GetRect(), c.r) << "key " << c.uKey;
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(m_pPad->GetBox(uint32_t(i))->GetRect(), (rect{639, 169 + 108 * i, 107, 107})) << i;
    EXPECT_TRUE(m_pPad->GetTitle().IsVisible());
    EXPECT_EQ(m_pPad->GetTitle().GetRect(), (rect{756, 169, 71, 431}));
    EXPECT_TRUE(m_pPad->GetTitle().GetText() == wstr(L"0421"));
    EXPECT_EQ(m_pPad->GetFill().GetRect(), m_pPad->GetPadRect());
    // The fill leaves holes for the keys, boxes and title.
    const rectrgn& rgn = m_pPad->GetFill().GetRegion();
    // The first three points lie in key 0, the first box and the title, which draw themselves. The
    // fill must leave them out, or its translucent colour would be painted beneath them too.
    EXPECT_FALSE(rgn.ContainsPoint(250, 200));
    EXPECT_FALSE(rgn.ContainsPoint(700, 200));
    EXPECT_FALSE(rgn.ContainsPoint(800, 300));
    EXPECT_TRUE(rgn.ContainsPoint(170, 141));
    EXPECT_TRUE(rgn.ContainsPoint(305, 300)); // the gap between two key rows
    EXPECT_FALSE(rgn.ContainsPoint(160, 141));
}

TEST(SecurityLayout, NothingOverlapsOnSmallerScreens)
{
    struct screencase {
        int32_t iW;
        int32_t iH;
        uint32_t uDir;
    };
    const screencase aCases[] = {
        {640, 480, DIR_SERVICE}, {800, 600, DIR_SERVICE}, {640, 480, 0}, {800, 600, 0}, {1024, 768, 0},
    };
    // There is no fixture here, so the image environment and sets have to be made before the first
    // pad.
    imgtestenv env;
    images::CreateSets(1);
    for (const screencase& c : aCases) {
        const screenstyle st = StyleOf(c.iW, c.iH);
        screenman man(st, c.uDir);
        security pad(&man, nullptr);
        // The override mode adds the title, so the pad is tested with the largest number of parts
        // to fit in.
        pad.Open(SECMODE_NORM | SECMODE_OVERRIDE);
        const rect rPad = pad.GetPadRect();
        const auto Inside = [](const rect& in, const rect& out) {
            return in.x >= out.x && in.y >= out.y && in.x + in.w <= out.x + out.w && in.y + in.h <= out.y + out.h;
        };
        EXPECT_TRUE(Inside(rPad, rect{0, 0, c.iW, c.iH})) << c.iW << " dir " << c.uDir << " " << rPad;
        std::vector<rect> vRects;
        for (uint32_t k = 0; k < SECURITY_KEY_CNT; ++k)
            vRects.push_back(pad.GetKey(k)->GetRect());
        for (uint32_t i = 0; i < SECURITY_CODE_LEN; ++i)
            vRects.push_back(pad.GetBox(i)->GetRect());
        vRects.push_back(pad.GetTitle().GetRect());
        for (size_t i = 0; i < vRects.size(); ++i) {
            EXPECT_TRUE(Inside(vRects[i], rPad)) << c.iW << " dir " << c.uDir << " part " << i << " " << vRects[i];
            EXPECT_GT(vRects[i].w, 0);
            EXPECT_GT(vRects[i].h, 0);
            for (size_t j = i + 1; j < vRects.size(); ++j) {
                // The intersection gets a copy, so the list keeps its rectangle for the following
                // pairs whatever the call leaves in its first argument.
                rect r = vRects[i];
                EXPECT_FALSE(IntersectRect(r, vRects[j]))
                    << c.iW << " dir " << c.uDir << " parts " << i << " and " << j;
            }
        }
    }
}

// Screens where the lengths must shrink to fit: narrow ones where the
// columns bind first, and small ones where every step of the row fitting
// runs. The pad is laid out along the screen (direction 0) with the title;
// rectangles are given inside the pad rectangle. The mark image is empty.
TEST(SecurityLayout, FittingOnSmallScreens)
{
    struct fitscreen {
        int32_t iW, iH, iAspectX, iAspectY, iCell, iSpacing;
    };
    // Four rectangles are enough to pin the layout down: a double key along each direction, the
    // digit at the far end of its row, and the last code box.
    struct fitpad {
        int32_t iExtentP, iExtentS;
        rect rWideKey, rTopRightDigit, rEnter, rLastBox;
    };
    struct fitcase {
        fitscreen scr;
        fitpad pad;
    };
    // The first case can be added up: the margin is 1, the double key is 48 + 1 + 48 = 97 wide,
    // and Enter is 50 + 1 + 50 = 101 high. Enter ends at 148 + 48 = 196, and one more pixel of
    // margin gives the extent of 197. Lengths have a lower limit, so the pad can come out larger
    // than the screen, as with 121 x 154 on 60 x 60.
    const fitcase aCases[] = {
        // Columns first; every column step, no row step.
        {{200, 300, 123, 123, 50, 1},
         {197, 287, {1, 236, 97, 50}, {99, 83, 48, 50}, {148, 185, 48, 101}, {148, 34, 48, 48}}},
        // Columns first on tall pixels; the row steps but the first and last.
        {{60, 140, 100, 160, 20, 2},
         {134, 173, {2, 140, 64, 31}, {68, 41, 31, 31}, {101, 107, 31, 64}, {101, 35, 31, 4}}},
        // Rows first; every row step down to the smallest keys.
        {{60, 60, 123, 123, 50, 1}, {121, 154, {1, 124, 59, 29}, {61, 34, 29, 29}, {91, 94, 29, 59}, {91, 31, 29, 2}}},
        // Rows first with small cells: the first column step runs too.
        {{160, 220, 123, 123, 20, 1},
         {157, 220, {1, 177, 77, 42}, {79, 48, 38, 42}, {118, 134, 38, 85}, {118, 31, 38, 16}}},
        // Steps that take half or a quarter of an odd deficit round it up.
        {{233, 324, 123, 123, 50, 1},
         {233, 323, {11, 260, 105, 52}, {117, 101, 52, 52}, {170, 207, 52, 105}, {170, 47, 52, 52}}},
        {{100, 163, 123, 123, 50, 1},
         {121, 162, {1, 130, 59, 31}, {61, 34, 29, 31}, {91, 98, 29, 63}, {91, 31, 29, 2}}},
        {{207, 289, 123, 123, 50, 1},
         {205, 288, {1, 228, 101, 53}, {103, 66, 50, 53}, {154, 174, 50, 107}, {154, 37, 50, 28}}},
        {{216, 282, 123, 123, 50, 1},
         {215, 282, {2, 225, 105, 53}, {108, 63, 52, 53}, {161, 171, 52, 107}, {161, 34, 52, 28}}},
    };
    imgtestenv env;
    images::CreateSets(1);
    for (const fitcase& c : aCases) {
        const fitscreen& scr = c.scr;
        SCOPED_TRACE(testing::Message() << scr.iW << " x " << scr.iH << " aspect " << scr.iAspectX << ":"
                                        << scr.iAspectY);
        screenstyle st = StyleOf(scr.iW, scr.iH);
        st.iAspectX = scr.iAspectX;
        st.iAspectY = scr.iAspectY;
        st.iCellWidth = scr.iCell;
        st.iCellHeight = scr.iCell;
        st.iSpacing = scr.iSpacing;
        screenman man(st, 0);
        security pad(&man, nullptr);
        pad.Open(SECMODE_NORM | SECMODE_OVERRIDE);
        // In direction 0 the primary extent is the width and the secondary the height, the reverse
        // of the turned service screen.
        EXPECT_EQ(pad.GetExtentPrimary(), c.pad.iExtentP);
        EXPECT_EQ(pad.GetExtentSecondary(), c.pad.iExtentS);
        const rect rPad = pad.GetPadRect();
        EXPECT_EQ(rPad.w, c.pad.iExtentP);
        EXPECT_EQ(rPad.h, c.pad.iExtentS);
        // Subtracting the pad's corner keeps the expected values free of the centring on the
        // screen.
        const auto InPad = [&](const rect& r) { return rect{r.x - rPad.x, r.y - rPad.y, r.w, r.h}; };
        EXPECT_EQ(InPad(pad.GetKey(0)->GetRect()), c.pad.rWideKey);
        EXPECT_EQ(InPad(pad.GetKey(9)->GetRect()), c.pad.rTopRightDigit);
        EXPECT_EQ(InPad(pad.GetKey(12)->GetRect()), c.pad.rEnter);
        EXPECT_EQ(InPad(pad.GetBox(3)->GetRect()), c.pad.rLastBox);
    }
}

// Each mode with a code that the real module takes for it; the first
// mode that succeeds wins, in the order unlock, lock, re-login, login.
TEST_F(Security, OutcomesOfACorrectCode)
{
    // The states are set up through the marker file and a login. The user index reads
    // SECUREUSER_LOCK when the machine is unlocked with nobody logged in, and SECUREUSER_NONE
    // after a lock.
    enum start { NOBODY, LOCKED, LOGGED_IN };
    struct outcomecase {
        uint32_t uModes;
        start from;
        const char* szCode;
        const wchar_t* pszLog;
        const wchar_t* pszAs;
        int iPage; // -1: no page change
        uint32_t uCurrent;
    };
    // With SIMPLE and SLEEP both open, the code decides. 4.86 is accepted for locking, which is
    // tried first, so the machine sleeps; 9164 is refused there and goes on to the login.
    const outcomecase aCases[] = {
        // Unlocking would also log in: the unlock wins.
        {SECMODE_WAKE | SECMODE_NORM, LOCKED, "8305", L"wake", L"as Level 6", int(PAGE_MAIN), SECUREUSER_LOCK},
        {SECMODE_WAKE, LOCKED, "4.86", L"wake", L"as Lock", int(PAGE_MAIN), SECUREUSER_LOCK},
        {SECMODE_NORM, NOBODY, "8305", L"login", L"as Level 6", int(PAGE_MENU), SECUREUSER_LEVEL6},
        {SECMODE_SIMPLE | SECMODE_SLEEP, NOBODY, "9164", L"login", L"as Level 3", int(PAGE_MENU), SECUREUSER_LEVEL3},
        {SECMODE_SIMPLE | SECMODE_SLEEP, NOBODY, "4.86", L"sleep", L"as Lock", int(PAGE_OFF), SECUREUSER_NONE},
        {SECMODE_RELOG, LOGGED_IN, "947.", L"relogin", L"as Level 1", -1, SECUREUSER_LEVEL1},
    };
    for (const outcomecase& c : aCases) {
        SCOPED_TRACE(c.szCode);
        if (c.from == LOCKED) {
            // The marker must be in place, or gone, before the rig loads, since the loaded state
            // follows from it.
            m_env.Dir().Write("var/kelvro/locked", "");
        } else {
            unlink(m_rig.Marker().c_str());
        }
        m_rig.Load();
        if (c.from == LOGGED_IN) {
            ASSERT_TRUE(secureuser::Login(L"8305", secureuser::ENTRY_NORMAL, false));
        }
        // Cleared after the preparing login, so that what is counted below comes from the pad
        // alone: one event for opening and one for the outcome.
        Events().clear();
        g_vPages.clear();
        m_parent.m_book.Clear();
        m_pPad->Open(c.uModes);
        ASSERT_TRUE(m_pPad->IsVisible());
        Type((std::string(c.szCode) + "E").c_str());
        EXPECT_FALSE(m_pPad->IsVisible());
        EXPECT_EQ(m_pPad->GetModes(), 0u);
        EXPECT_EQ(m_parent.m_book.Count(CTLN_LOGIN_OK), 1);
        EXPECT_EQ(m_parent.m_book.Count(CTLN_LOGIN_FAIL), 0);
        EXPECT_EQ(m_parent.m_book.Last(CTLN_LOGIN_OK)->pSender, m_pPad.get());
        EXPECT_EQ(secureuser::GetCurrentIndex(), c.uCurrent);
        ASSERT_EQ(Events().size(), 2u);
        EXPECT_EQ(Events()[1].sSubsystem, L"security");
        EXPECT_EQ(Events()[1].sType, c.pszLog);
        EXPECT_EQ(Events()[1].sDetails, c.pszAs);
        if (c.iPage < 0)
            EXPECT_TRUE(g_vPages.empty());
        else
            EXPECT_EQ(g_vPages, (std::vector<uint32_t>{uint32_t(c.iPage)}));
        EXPECT_EQ(m_pPad->GetCodeLength(), 0u);
        // The log may name the user who was let in but not the code that was typed.
        EXPECT_FALSE(CodeLogged(std::wstring(c.szCode, c.szCode + strlen(c.szCode))));
    }
}

TEST_F(Security, OpeningLogsItsModeNames)
{
    m_pPad->Open(SECMODE_NORM | SECMODE_SLEEP);
    m_pPad->Open(SECMODE_WAKE);
    // The bits carry no order, so the names come out in the pad's own fixed order, each followed
    // by a space. Opening a pad that is already open is logged again.
    m_pPad->Open(SECMODE_RELOG | SECMODE_OVERRIDE | SECMODE_SIMPLE);
    ASSERT_EQ(Events().size(), 3u);
    EXPECT_EQ(Events()[0].sType, L"keypad");
    EXPECT_EQ(Events()[0].sDetails, L"NORM SLEEP ");
    EXPECT_EQ(Events()[1].sDetails, L"WAKE ");
    EXPECT_EQ(Events()[2].sDetails, L"OVERRIDE SIMPLE RELOG ");
}

TEST_F(Security, FourCharactersAtMostAndClear)
{
    m_pPad->Open(SECMODE_NORM);
    Type("1.");
    EXPECT_EQ(m_pPad->GetCodeLength(), 2u);
    EXPECT_EQ(VisibleMarks(), 2);
    // Two characters are already in, so 3 and 4 fill the code while 5 and the point are dropped
    // without an error.
    Type("345.");
    EXPECT_EQ(m_pPad->GetCodeLength(), 4u);
    EXPECT_EQ(VisibleMarks(), 4);
    // Each mark sits centred in its box.
    for (uint32_t i = 0; i < SECURITY_CODE_LEN; ++i) {
        const rect& rBox = m_pPad->GetBox(i)->GetRect();
        const rect& rMark = m_pPad->GetMark(i)->GetRect();
        // Halves of odd sizes are cut, so the two centres may differ by one pixel.
        EXPECT_NEAR(rMark.x + rMark.w / 2, rBox.x + rBox.w / 2, 1) << i;
        EXPECT_NEAR(rMark.y + rMark.h / 2, rBox.y + rBox.h / 2, 1) << i;
    }
    Type("C");
    EXPECT_EQ(m_pPad->GetCodeLength(), 0u);
    EXPECT_EQ(VisibleMarks(), 0);
    // Characters are shown as marks only: no key or label shows the digits.
    EXPECT_TRUE(m_pPad->GetBox(0)->GetText().IsEmpty());
}

TEST_F(Security, AFailureIsShownForThreeSecondsSwallowingTouches)
{
    m_pPad->Open(SECMODE_NORM);
    Type("999E");
    ASSERT_TRUE(m_pPad->IsFailing());
    // Taken right after Enter, because the limits below are counted from this moment. Setting the
    // clock to absolute values later makes the time used by further taps irrelevant.
    const uint32_t uFailed = m_clock.Now();
    EXPECT_TRUE(m_pPad->IsVisible());
    ASSERT_EQ(Events().size(), 2u);
    EXPECT_EQ(Events()[1].sType, L"loginfail");
    // The failure is logged without details, so a mistyped code leaves no trace in the log.
    EXPECT_EQ(Events()[1].sDetails, L"");
    for (uint32_t k = 0; k < SECURITY_KEY_CNT; ++k)
        EXPECT_EQ(m_pPad->GetKey(k)->GetState(), uint32_t(MENUBTN_DISABLED));
    EXPECT_EQ(m_pPad->GetMark(0)->GetColourA(), 0xFFFF7F7Fu);
    EXPECT_EQ(m_pPad->GetFill().GetColour(), 0xC0844242u);
    EXPECT_EQ(VisibleMarks(), 3);

    // Keys, the pad and the screen beside it swallow every touch.
    Type("8305E");
    // The same touch would cancel an ordinary open pad and reach the control beneath. During the
    // failure display it does neither.
    Tap(5, 5);
    EXPECT_EQ(m_beneath.m_iPresses, 0);
    EXPECT_EQ(m_parent.m_book.Count(CTLN_LOGIN_OK), 0);
    // The parent hears of the failure when the display ends, not when the code is refused.
    EXPECT_EQ(m_parent.m_book.Count(CTLN_LOGIN_FAIL), 0);
    EXPECT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_LOCK));

    // The limit is exact: one millisecond earlier the pad still stands, and at the full time the
    // next render closes it and sends the single notice.
    m_clock.Set(uFailed + SECURITY_FAIL_MS - 1);
    m_screen.Render();
    EXPECT_TRUE(m_pPad->IsVisible());
    m_clock.Set(uFailed + SECURITY_FAIL_MS);
    m_screen.Render();
    EXPECT_FALSE(m_pPad->IsVisible());
    EXPECT_FALSE(m_pPad->IsFailing());
    EXPECT_EQ(m_parent.m_book.Count(CTLN_LOGIN_FAIL), 1);
    EXPECT_EQ(m_pPad->GetCodeLength(), 0u);
    m_clock.Advance(5000);
    m_screen.Render();
    EXPECT_EQ(m_parent.m_book.Count(CTLN_LOGIN_FAIL), 1);
    EXPECT_FALSE(CodeLogged(L"999"));

    // Opened again: keys, colours and code are reset.
    m_pPad->Open(SECMODE_NORM);
    EXPECT_EQ(m_pPad->GetKey(5)->GetState(), uint32_t(MENUBTN_NORMAL));
    EXPECT_EQ(m_pPad->GetMark(0)->GetColourA(), 0xFFFFFFFFu);
    Type("8305E");
    EXPECT_EQ(m_parent.m_book.Count(CTLN_LOGIN_OK), 1);
}

TEST_F(Security, ClosedDuringTheFailureDisplayItReportsNothingLater)
{
    m_pPad->Open(SECMODE_NORM);
    Type("12E");
    ASSERT_TRUE(m_pPad->IsFailing());
    // Closing by call drops the pending failure along with the code. The later render finds
    // nothing to report, so the parent gets neither kind of notice.
    m_pPad->Close();
    EXPECT_FALSE(m_pPad->IsFailing());
    EXPECT_EQ(m_pPad->GetCodeLength(), 0u);
    m_clock.Advance(SECURITY_FAIL_MS + 100);
    m_screen.Render();
    EXPECT_EQ(m_parent.m_book.Count(CTLN_LOGIN_FAIL), 0);
    EXPECT_EQ(m_parent.m_book.Count(CTLN_LOGIN_OK), 0);
}

TEST_F(Security, APressBesideThePadCancelsOnceAndGoesThrough)
{
    m_pPad->Open(SECMODE_NORM);
    Type("12");
    // Inside the pad but on no key: taken, nothing happens.
    Tap(210, 141);
    EXPECT_TRUE(m_pPad->IsVisible());
    EXPECT_EQ(m_beneath.m_iPresses, 0);
    Tap(5, 5);
    EXPECT_FALSE(m_pPad->IsVisible());
    EXPECT_EQ(m_pPad->GetModes(), 0u);
    EXPECT_EQ(m_parent.m_book.Count(CTLN_LOGIN_FAIL), 1);
    EXPECT_EQ(m_parent.m_book.Last(CTLN_LOGIN_FAIL)->pSender, m_pPad.get());
    EXPECT_EQ(m_beneath.m_iPresses, 1);
    EXPECT_EQ(m_pPad->GetCodeLength(), 0u);
    // A closed pad takes no part any more: no second notice is sent and the press goes straight to
    // the control beneath.
    Tap(5, 5);
    EXPECT_EQ(m_parent.m_book.Count(CTLN_LOGIN_FAIL), 1);
    EXPECT_EQ(m_beneath.m_iPresses, 2);
    EXPECT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_LOCK));
    // Just the opening is logged; cancelling is not an event.
    EXPECT_EQ(Events().size(), 1u);
}

// Even where a user's passcode is the empty text.
TEST_F(Security, AnEmptyCodeIsNeverPutToTheService)
{
    ASSERT_TRUE(secureuser::Login(L"8305", secureuser::ENTRY_NORMAL, false));
    // With an empty passcode stored, asking the service about an empty entry could match. Locking
    // afterwards leaves both open modes something to try, so the failure must come from the pad's
    // own check.
    ASSERT_TRUE(secureuser::GetByIndex(SECUREUSER_LEVEL1)->SetPasscode(L""));
    ASSERT_TRUE(secureuser::Lock(L"4.86", false));
    Events().clear();
    m_pPad->Open(SECMODE_NORM | SECMODE_WAKE);
    Type("E");
    EXPECT_TRUE(m_pPad->IsFailing());
    EXPECT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_NONE));
    ASSERT_EQ(Events().size(), 2u);
    EXPECT_EQ(Events()[1].sType, L"loginfail");
}

TEST_F(Security, TheServiceCodeGoesThroughTheChallenge)
{
    // Made now, shown while it lasts.
    ASSERT_TRUE(secureuser::GetChallenge() == wstr(L"0421"));
    m_pPad->Open(SECMODE_NORM);
    Type("9053E");
    // Would succeed: the pad reopens with the challenge and an empty code.
    EXPECT_TRUE(m_pPad->IsVisible());
    // Override is added to the modes already open, so the pad still knows what to perform once the
    // response is right.
    EXPECT_EQ(m_pPad->GetModes(), uint32_t(SECMODE_NORM | SECMODE_OVERRIDE));
    EXPECT_TRUE(m_pPad->GetTitle().IsVisible());
    EXPECT_TRUE(m_pPad->GetTitle().GetText() == wstr(L"0421"));
    EXPECT_EQ(m_pPad->GetCodeLength(), 0u);
    EXPECT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_LOCK));
    ASSERT_EQ(Events().size(), 2u);
    EXPECT_EQ(Events()[1].sDetails, L"OVERRIDE NORM ");

    // The right response performs the mode with the service code.
    const std::string sResponse = TestResponse(m_pPad->GetTitle().GetText());
    Type((sResponse + "E").c_str());
    EXPECT_EQ(m_parent.m_book.Count(CTLN_LOGIN_OK), 1);
    EXPECT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_TOP));
    EXPECT_EQ(g_vPages, (std::vector<uint32_t>{PAGE_MENU}));
    // Opening, reopening for the challenge and the login make three events.
    ASSERT_EQ(Events().size(), 3u);
    EXPECT_EQ(Events()[2].sDetails, L"as Level 7");
    EXPECT_FALSE(CodeLogged(L"9053"));
    EXPECT_FALSE(CodeLogged(std::wstring(sResponse.begin(), sResponse.end())));
}

TEST_F(Security, AWrongResponseOrANeedlessServiceCodeFails)
{
    m_pPad->Open(SECMODE_NORM);
    Type("9053E");
    const std::string sResponse = TestResponse(m_pPad->GetTitle().GetText());
    // The right response is not known beforehand, so a second value stands ready in case it
    // happens to be the first.
    const std::string sWrong = sResponse == "1111" ? "2222" : "1111";
    Type((sWrong + "E").c_str());
    EXPECT_TRUE(m_pPad->IsFailing());
    EXPECT_EQ(m_parent.m_book.Count(CTLN_LOGIN_OK), 0);
    EXPECT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_LOCK));
    m_pPad->Close();

    // No open mode takes the service code: it is emptied, and fails.
    m_pPad->Open(SECMODE_SLEEP);
    Type("9053E");
    EXPECT_TRUE(m_pPad->IsFailing());
    // An ordinary refused code stays visible as marks while the failure shows; the service code is
    // wiped at once.
    EXPECT_EQ(m_pPad->GetCodeLength(), 0u);
    EXPECT_FALSE(m_pPad->GetTitle().IsVisible());
    EXPECT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_LOCK));
    // The service code alone never reaches the top user.
    m_pPad->Close();
    EXPECT_FALSE(secureuser::Login(L"9053", secureuser::ENTRY_NORMAL, false));
}

// Set 1 is the failure look and also puts the keys in their disabled state; set 0 restores both. A
// set number of 2 or more stops at an assertion.
TEST_F(SecuritySmall, ColourSetsAndTheirCheck)
{
    m_pPad->Open(SECMODE_NORM);
    m_pPad->SetColourSet(1);
    EXPECT_EQ(m_pPad->GetKey(0)->GetState(), uint32_t(MENUBTN_DISABLED));
    EXPECT_EQ(m_pPad->GetFill().GetColour(), 0xC0844242u);
    EXPECT_EQ(m_pPad->GetFill().GetBlendMode(), uint16_t(BLENDMODE_OVER));
    m_pPad->SetColourSet(0);
    EXPECT_EQ(m_pPad->GetKey(0)->GetState(), uint32_t(MENUBTN_NORMAL));
    EXPECT_EQ(m_pPad->GetFill().GetColour(), 0xC0848484u);
    EXPECT_EQ(m_pPad->GetMark(3)->GetColourA(), 0xFFFFFFFFu);
    EXPECT_ASSERTION(m_pPad->SetColourSet(2), "uSet<2");
}

TEST_F(Security, DrawsNoCharacterAndFillsBetweenTheKeys)
{
    m_pPad->Open(SECMODE_NORM);
    Type("12");
    m_screen.Render();
    const gfxdc& dc = m_screen.Surface().DC();
    // Boxes show their colour and at most a mark: no typed glyph anywhere.
    const rect& rBox0 = m_pPad->GetBox(0)->GetRect();
    // Two pixels in from the corner lies clear of the centred mark, so it gives the plain colour
    // of the box.
    const argb cBox = dc.GetPixel(rBox0.x + 2, rBox0.y + 2);
    EXPECT_NE(cBox, 0xFF000080u);
    for (uint32_t i = 0; i < SECURITY_CODE_LEN; ++i) {
        const rect& rBox = m_pPad->GetBox(i)->GetRect();
        const rect& rMark = m_pPad->GetMark(i)->GetRect();
        const int32_t iMarkPixels = m_pPad->GetMark(i)->IsVisible() ? rMark.w * rMark.h : 0;
        // Pixels of another colour may come from a visible mark and nothing else. A hidden mark
        // allows none, so a drawn digit would push the count below the limit.
        EXPECT_GE(CountPixels(dc, rBox, cBox), rBox.w * rBox.h - iMarkPixels) << i;
    }
    EXPECT_TRUE(m_pPad->GetMark(1)->IsVisible());
    EXPECT_FALSE(m_pPad->GetMark(2)->IsVisible());
    // The fill shows between two keys and in the pad's margin, the screen beside it.
    const argb cFill = dc.GetPixel(210, 141);
    EXPECT_NE(cFill, 0xFF000080u);
    EXPECT_NE(cFill, cBox);
    // Without the title the pad starts at 208 and the first key at 238. That key ends after 107
    // pixels, which makes x 345 the one pixel gap before the next key at 346.
    EXPECT_TRUE(PixelIs(dc, 345, 300, cFill));
    EXPECT_TRUE(PixelIs(dc, 100, 100, 0xFF000080u));
}
