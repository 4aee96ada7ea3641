/*
 * Checks the message box as a user meets it: its layout, its captions, its answer and its drawing.
 * The fixture adds the box and a scripted finger to the page rig, so taps pass through the refresh
 * loop and its gesture handling. ShowMessageBox opens the one shared box for an owner with a
 * cookie, and a tapped button closes it and sends that owner the cookie and the side. Expected
 * rectangles are worked out here from the margins, the button size and measured text, not read
 * from the box.
 */
#include <gtest/gtest.h>

#include <string>

#include "cmnctl/menubtn.h"
#include "cmnctl/palette.h"
#include "cmnctl/txtlabel.h"
#include "gfx/bmpfonts.h"
#include "pagerig.h"
#include "pages/dlgmsgbox.h"
#include "uirig.h"
#include "winman/refresh.h"
#include "winman/simplecontrols.h"

namespace {

// M1 and B1 run along the text lines, which is down the screen; M2 and B2 run across them. TW is
// the longest a line may get before it wraps.
constexpr int32_t M1 = 10;
constexpr int32_t M2 = 10;
constexpr int32_t B1 = 175;
constexpr int32_t B2 = 75;
constexpr int32_t TW = 555;
constexpr int32_t TEXT_MARGIN = 5;
const wchar_t* const SHORT_TEXT = L"Save?";

std::wstring W(const wstr& s)
{
    // Turned into a standard string so that the checks compare characters, not pointers.
    return std::wstring(s.Str());
}

class MsgBox : public pagerig
{
protected:
    void SetUp() override
    {
        pagerig::SetUp();
        CreateMessageBox();
        // The box is created before the pages start, and the touch source is connected after that.
        // The one frame with the finger up lets the gesture manager see a release before the first
        // tap.
        pages::Start();
        refresh::SetScreen(PAGES_SCREEN, nullptr, &m_touch);
        Frame();
    }
    void TearDown() override
    {
        // The finger is a member of this fixture, so the screen must let go of it before it is
        // destroyed.
        refresh::SetScreen(PAGES_SCREEN, nullptr, nullptr);
        DestroyMessageBox();
        pagerig::TearDown();
    }
    dlgmsgbox& Box() { return *GetMessageBox(); }
    void Frame()
    {
        m_clock.Advance(20);
        refresh::Tick();
    }
    void Tap(const rect& r)
    {
        m_touch.m_bDown = true;
        // Aims at the middle: a button at y 204 and 175 high is touched at 204 + 87 = 291.
        m_touch.m_iX = r.x + r.w / 2;
        m_touch.m_iY = r.y + r.h / 2;
        // Press and release each need a frame of their own, or the change would never be seen.
        Frame();
        m_touch.m_bDown = false;
        Frame();
    }
    uitouchsrc m_touch;
};

TEST_F(MsgBox, MetricsOfTheServiceScreen)
{
    EXPECT_EQ(Box().GetMarginAlong(), M1);
    EXPECT_EQ(Box().GetMarginAcross(), M2);
    EXPECT_EQ(Box().GetButtonLength(), B1);
    EXPECT_EQ(Box().GetButtonThickness(), B2);
    EXPECT_EQ(Box().GetTextWidth(), TW);
    EXPECT_EQ(Box().GetRect(), (rect{0, 0, 1024, 768}));
    EXPECT_EQ(Box().GetDimmer().GetColor(), PALETTE_DIM);
    EXPECT_EQ(Box().GetDimmer().GetZ(), -2);
}

// One message box type with the captions it must show.
struct typecase {
    uint32_t uType;
    const wchar_t* pszLeft; // null: hidden
    const wchar_t* pszRight;
};

// Direction 5: text lines run down the screen, the buttons sit at its left.
TEST_F(MsgBox, TypesGiveButtonsCaptionsAndRectangles)
{
    const typecase CASES[] = {
        {0, nullptr, L"Continue"}, {1, L"Cancel", L"Continue"}, {2, L"Cancel", L"Accept"}, {3, L"No", L"Yes"},
        {4, nullptr, L"Continue"}, {5, nullptr, L"Continue"},   {6, nullptr, L"Continue"}, {7, nullptr, L"Continue"},
        {8, nullptr, L"Continue"}, {9, L"Cancel", L"Continue"},
    };
    const rect rOneLine = TextBox(SHORT_TEXT, bmpfont43);
    // The text must be shorter than one button, so that the buttons alone set the length of the
    // box in the sums below.
    ASSERT_LT(rOneLine.w, B1);
    // Thickness across the lines: text with its margins, then the gap, then the buttons. A text 45
    // high gives 45 + 10 + 10 + 75 = 140, and X is then 512 - 70 = 442.
    const int32_t T = rOneLine.h + 2 * TEXT_MARGIN + M2 + B2;
    const int32_t X = 512 - T / 2;
    for (const typecase& c : CASES) {
        SCOPED_TRACE(c.uType);
        // A new owner for each type, so the answer found below can't be one from an earlier round.
        noticectl owner(nullptr);
        ASSERT_TRUE(ShowMessageBox(&owner, 4, c.uType, wstr(SHORT_TEXT)));
        EXPECT_EQ(pages::GetDialogHost()->GetDialogControl(), &Box());
        EXPECT_EQ(Box().GetOwner(), &owner);
        EXPECT_EQ(W(Box().GetTextLabel().GetText()), SHORT_TEXT);
        const bool bTwo = c.pszLeft != nullptr;
        // Two buttons and their gap make 10 + 350 = 360, which puts Y at 384 - 180 = 204. One
        // button gives 175 and Y = 384 - 87 = 297.
        const int32_t L = bTwo ? M1 + 2 * B1 : B1;
        const int32_t Y = 384 - L / 2;
        EXPECT_EQ(Box().GetTextLabel().GetRect(), (rect{X + M2 + B2, Y, T - M2 - B2, L}));
        // The background reaches two margins past the content on each side, so it is 40 larger in
        // both directions.
        EXPECT_EQ(Box().GetBackground().GetRect(), (rect{X - 2 * M2, Y - 2 * M1, T + 4 * M2, L + 4 * M1}));
        cmnctl::menubtn& left = Box().GetButton(MSGBOX_LEFT);
        cmnctl::menubtn& right = Box().GetButton(MSGBOX_RIGHT);
        EXPECT_EQ(W(right.GetText()), c.pszRight);
        EXPECT_EQ(right.GetState(), uint32_t(cmnctl::MENUBTN_NORMAL));
        if (bTwo) {
            EXPECT_EQ(W(left.GetText()), c.pszLeft);
            EXPECT_EQ(left.GetState(), uint32_t(cmnctl::MENUBTN_NORMAL));
            EXPECT_EQ(left.GetRect(), (rect{X, Y, B2, B1}));
            // The right button ends where the content ends: 204 + 360 - 175 = 389, which is 10
            // below the end of the left one at 379.
            EXPECT_EQ(right.GetRect(), (rect{X, Y + L - B1, B2, B1}));
        } else {
            EXPECT_EQ(left.GetState(), uint32_t(cmnctl::MENUBTN_HIDDEN));
            EXPECT_FALSE(left.IsVisible());
            EXPECT_EQ(right.GetRect(), (rect{X, Y, B2, B1}));
        }
        // The single button answers as the right one.
        Tap(right.GetRect());
        EXPECT_FALSE(pages::IsDialogOpen());
        // Stops the test if no answer came, because the next line reads through this pointer.
        ASSERT_NE(owner.m_book.Last(CTLN_MSGBOX_ANSWER), nullptr);
        EXPECT_EQ(owner.m_book.Last(CTLN_MSGBOX_ANSWER)->uB, uint32_t(MSGBOX_RIGHT));
    }
}

// The box is closed before the owner hears the answer, so the owner may
// ask again from its handler; nobody else hears it.
TEST_F(MsgBox, ATappedButtonClosesTheBoxBeforeTheOwnerHears)
{
    // Parent of the owner, there to catch an answer that is wrongly passed up the tree.
    noticestack parent(nullptr, {0, 0, 1024, 768});
    noticectl owner(&parent);
    bool bOpenWhenHeard = true;
    bool bReopened = false;
    owner.m_book.fnOnNotice = [&](const noticerec& n) {
        // Reacts to the first box alone. The second carries cookie 8, so its answer does not open
        // a third.
        if (n.uCode != CTLN_MSGBOX_ANSWER || n.uA != 7)
            return;
        bOpenWhenHeard = pages::IsDialogOpen();
        bReopened = ShowMessageBox(&owner, 8, MSGBOX_CONTINUE, wstr(L"Done."));
    };
    ASSERT_TRUE(ShowMessageBox(&owner, 7, MSGBOX_NO_YES, wstr(SHORT_TEXT)));
    // Empties the page log so that the check of Receivers covers just what the tap causes.
    Clear();
    Tap(Box().GetButton(MSGBOX_LEFT).GetRect());

    ASSERT_EQ(owner.m_book.Count(CTLN_MSGBOX_ANSWER), 1);
    const noticerec* pAnswer = owner.m_book.Last(CTLN_MSGBOX_ANSWER);
    EXPECT_EQ(pAnswer->pSender, &Box());
    EXPECT_EQ(pAnswer->uA, 7u);
    EXPECT_EQ(pAnswer->uB, uint32_t(MSGBOX_LEFT));
    EXPECT_FALSE(bOpenWhenHeard);
    EXPECT_TRUE(bReopened);
    EXPECT_TRUE(pages::IsDialogOpen());
    // The cookie and text of the second box show that the reopening inside the handler was not
    // undone when the first tap finished.
    EXPECT_EQ(Box().GetCookie(), 8u);
    EXPECT_EQ(W(Box().GetTextLabel().GetText()), L"Done.");
    EXPECT_EQ(parent.m_book.Count(CTLN_MSGBOX_ANSWER), 0);
    EXPECT_TRUE(Receivers(CTLN_MSGBOX_ANSWER).empty());

    // The reopened box must work like any other: it answers with its own cookie and then closes.
    Tap(Box().GetButton(MSGBOX_RIGHT).GetRect());
    EXPECT_EQ(owner.m_book.Last(CTLN_MSGBOX_ANSWER)->uA, 8u);
    EXPECT_FALSE(pages::IsDialogOpen());
}

TEST_F(MsgBox, ASecondBoxWhileOneIsOpenChangesNothing)
{
    noticectl first(nullptr);
    noticectl second(nullptr);
    ASSERT_TRUE(ShowMessageBox(&first, 1, MSGBOX_CANCEL_ACCEPT, wstr(SHORT_TEXT)));
    // Remembered so that a refused call which still laid out its longer text would be noticed.
    const rect rText = Box().GetTextLabel().GetRect();
    EXPECT_FALSE(ShowMessageBox(&second, 2, MSGBOX_CONTINUE, wstr(L"Something else entirely")));
    EXPECT_EQ(Box().GetOwner(), &first);
    EXPECT_EQ(Box().GetCookie(), 1u);
    EXPECT_EQ(W(Box().GetTextLabel().GetText()), SHORT_TEXT);
    EXPECT_EQ(Box().GetTextLabel().GetRect(), rText);
    // The refused type has one button, so a visible left button shows that the type was kept as
    // well.
    EXPECT_TRUE(Box().GetButton(MSGBOX_LEFT).IsVisible());
    // The owners are locals, so the box is closed while they still exist.
    pages::CloseDialog();
}

TEST_F(MsgBox, ALongTextWrapsAtTheTextWidthAndGrowsTheBox)
{
    std::wstring sLong;
    for (int i = 0; i < 12; ++i)
        sLong += L"The settings could not be copied to the stick. ";
    noticectl owner(nullptr);
    ASSERT_TRUE(ShowMessageBox(&owner, 1, MSGBOX_CONTINUE, wstr(sLong.c_str())));
    const rect rWrapped = WrappedTextBox(sLong.c_str(), bmpfont43, TW);
    const rect rOneLine = TextBox(L"The", bmpfont43);
    // Makes sure the sample text really wraps to more than four lines in this font; otherwise the
    // checks below would prove little.
    ASSERT_GT(rWrapped.h, 4 * rOneLine.h);
    const rect rLabel = Box().GetTextLabel().GetRect();
    // Along the lines: as long as the longest wrapped line, never past 555.
    EXPECT_LE(rLabel.h, TW);
    // Lines break between words, so the longest one may fall short of 555, but by less than 100
    // with these short words.
    EXPECT_GT(rLabel.h, TW - 100);
    // The label is turned: its width holds the stacked lines plus a margin of 5 on both sides.
    EXPECT_EQ(rLabel.w, rWrapped.h + 2 * TEXT_MARGIN);
    EXPECT_EQ(rLabel.y, 384 - rLabel.h / 2);
    // Every line of the label fits: the label draws no line outside it.
    rect rExtent;
    Box().GetTextLabel().GetExtent(&rExtent);
    EXPECT_LE(rExtent.h, rLabel.h);
    pages::CloseDialog();
}

TEST_F(MsgBox, TheBoxDrawsOverTheDimmedPage)
{
    const argb PAGE_WHITE = 0xFFFFFFFFu;
    // Lies in the main page's own tree, so it gives the dimmer a known white to darken.
    controlfill fill(Slot(PAGE_MAIN)->GetControl(PAGES_SCREEN));
    fill.SetColor(PAGE_WHITE, BLENDMODE_COPY);
    noticectl owner(nullptr);
    ASSERT_TRUE(ShowMessageBox(&owner, 1, MSGBOX_CANCEL_CONTINUE, wstr(SHORT_TEXT)));
    uisurface surface(1024, 768);
    refresh::GetRenderer(PAGES_SCREEN).Render(&surface.DC(), nullptr);

    const rect rBack = Box().GetBackground().GetRect();
    const rect rText = Box().GetTextLabel().GetRect();
    const rect rLeft = Box().GetButton(MSGBOX_LEFT).GetRect();
    // Outside the box the page shows at half brightness.
    EXPECT_TRUE(PixelIs(surface.DC(), 20, 20, 0xFF7F7F7Fu, 1));
    // The margin between the background's edge and the content.
    EXPECT_TRUE(PixelIs(surface.DC(), rBack.x + 2, rBack.y + 2, PALETTE_BACKDROP));
    // An empty rectangle would mean that nothing but backdrop colour lies there. Any other result
    // shows that the text, and below it the button, were drawn on top.
    EXPECT_NE(DrawnBounds(surface.DC(), PALETTE_BACKDROP, rText), (rect{0, 0, 0, 0}));
    EXPECT_NE(DrawnBounds(surface.DC(), PALETTE_BACKDROP, rLeft), (rect{0, 0, 0, 0}));
    pages::CloseDialog();
}

// Shut-down with the box still open leaves no dialog behind.
TEST_F(MsgBox, DestroyedWhileOpen)
{
    noticectl owner(nullptr);
    ASSERT_TRUE(ShowMessageBox(&owner, 1, MSGBOX_CONTINUE, wstr(SHORT_TEXT)));
    // Called while the dialog is open, and again later by TearDown, so a second call has to be
    // accepted as well.
    DestroyMessageBox();
    EXPECT_FALSE(pages::IsDialogOpen());
    EXPECT_EQ(pages::GetDialogHost()->GetDialogControl(), nullptr);
    EXPECT_EQ(RootedSlot(), uint32_t(PAGE_MAIN));
    // Without a box the request is refused rather than failing.
    EXPECT_FALSE(ShowMessageBox(&owner, 1, MSGBOX_CONTINUE, wstr(SHORT_TEXT)));
}

} // namespace
