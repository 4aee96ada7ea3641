/*
 * Drives a drop-down of radio options with simulated taps on an 800 by 600 screen. Opening moves
 * the popup layer from the drop-down to the screen's root and tells the page; a choice or a press
 * outside moves it back, and a choice is reported only after the close. The page's book records
 * these notices, and tests clear it before a step so that the expected list holds that step alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cmnctl/dropradio.h"
#include "uirig.h"

using namespace cmnctl;

namespace {

// Size of the button, along and across, while no custom size is set; the width and height given to
// SetRect do not change it.
constexpr int32_t BP = 150;
constexpr int32_t BS = 50;

class DropRadio : public uitest
{
protected:
    // A page filling the screen with a drop-down of three options, the
    // middle one selected.
    DropRadio() : m_screen(800, 600), m_page(&m_screen.Root(), rect{0, 0, 800, 600}) {}

    std::unique_ptr<dropradio> MakeDrop(const rect& r, uint32_t uSelected)
    {
        auto pDrop = std::make_unique<dropradio>(nullptr, 0, &m_page, 9);
        pDrop->SetOptionCount(3);
        pDrop->SetButtonText(0, L"zero");
        pDrop->SetButtonText(1, L"one");
        pDrop->SetButtonText(2, L"two");
        pDrop->Select(uSelected);
        pDrop->SetRect(r);
        // Notices caused by the setup itself must not show up in the lists the tests compare.
        m_page.m_book.Clear();
        return pDrop;
    }
    static rect ScreenRect(const control* pCtl)
    {
        // GetRect is relative to the parent, so the conversion starts from the control's own area
        // with its origin at 0.
        rect r = {0, 0, pCtl->GetRect().w, pCtl->GetRect().h};
        rect rOut;
        control::LocalToScreenRect(&rOut, pCtl, &r);
        return rOut;
    }

    // Declared before m_page, which is built on this screen's root and has to be destroyed first.
    uiscreen m_screen;
    noticestack m_page;
};

} // namespace

TEST_F(DropRadio, OneOptionDisablesTheButtonAndNeverOpens)
{
    dropradio drop(nullptr, 0, &m_page, 9);
    EXPECT_EQ(drop.GetRect(), (rect{0, 0, BP, BS}));
    EXPECT_EQ(drop.GetButton()->GetRect(), (rect{0, 0, BP, BS}));
    EXPECT_EQ(drop.GetButton()->GetState(), uint32_t(MENUBTN_DISABLED));
    EXPECT_FALSE(drop.GetGroup()->IsVisible());
    drop.SetRect(rect{100, 100, 10, 10});
    m_page.m_book.Clear();
    uifinger finger(m_screen, m_clock);
    // The point lies outside the 10 by 10 passed above but within a button of 150 by 50 at (100,
    // 100), so it is the disabled state that is tested, not a miss.
    finger.Tap(150, 120);
    // This call goes round the button, so the drop-down itself has to refuse.
    drop.Open(true);
    EXPECT_FALSE(drop.IsOpen());
    EXPECT_TRUE(m_page.m_book.vNotices.empty());
    drop.SetOptionCount(2);
    EXPECT_EQ(drop.GetButton()->GetState(), uint32_t(MENUBTN_NORMAL));
}

TEST_F(DropRadio, PopupPutsTheSelectedOptionOverTheButton)
{
    auto pDrop = MakeDrop(rect{300, 250, 0, 0}, 1);
    EXPECT_EQ(pDrop->GetButton()->GetText(), wstr(L"one"));
    const rect rButton = ScreenRect(pDrop->GetButton());
    uifinger finger(m_screen, m_clock);
    finger.Tap(rButton.x + 10, rButton.y + 10);
    ASSERT_TRUE(pDrop->IsOpen());
    ASSERT_EQ(m_page.m_book.Codes(), (std::vector<uint32_t>{CTLN_POPUP_OPEN}));
    EXPECT_EQ(m_page.m_book.vNotices[0].uA, 9u);
    // The layer covers the whole screen from the topmost control.
    EXPECT_EQ(pDrop->GetPopup()->GetParent(), &m_screen.Root());
    EXPECT_EQ(pDrop->GetPopup()->GetRect(), (rect{0, 0, 800, 600}));
    EXPECT_EQ(pDrop->GetButton()->GetState(), uint32_t(MENUBTN_HIDDEN));
    EXPECT_TRUE(pDrop->GetGroup()->IsVisible());
    EXPECT_EQ(ScreenRect(pDrop->GetGroup()->GetOption(1)), rButton);

    // Choosing closes, then reports the choice.
    m_page.m_book.Clear();
    // Read while the popup is open, since closing takes the options off the screen.
    const rect rTwo = ScreenRect(pDrop->GetGroup()->GetOption(2));
    finger.Tap(rTwo.x + 10, rTwo.y + 10);
    EXPECT_FALSE(pDrop->IsOpen());
    ASSERT_EQ(m_page.m_book.Codes(), (std::vector<uint32_t>{CTLN_POPUP_CLOSE, CTLN_CLICK}));
    // The page sees the drop-down as sender, not the option tapped; uA carries the 9 given at
    // construction and uB the chosen index.
    EXPECT_EQ(m_page.m_book.vNotices[1].pSender, pDrop.get());
    EXPECT_EQ(m_page.m_book.vNotices[1].uA, 9u);
    EXPECT_EQ(m_page.m_book.vNotices[1].uB, 2u);
    EXPECT_EQ(pDrop->GetSelected(), 2u);
    EXPECT_EQ(pDrop->GetButton()->GetText(), wstr(L"two"));
    EXPECT_EQ(pDrop->GetButton()->GetState(), uint32_t(MENUBTN_NORMAL));
    EXPECT_FALSE(pDrop->GetGroup()->IsVisible());
    EXPECT_EQ(pDrop->GetPopup()->GetParent(), pDrop.get());
    EXPECT_EQ(pDrop->GetPopup()->GetRect().w, 0);
}

TEST_F(DropRadio, ChoosingTheSelectedOptionStillClosesAndReports)
{
    auto pDrop = MakeDrop(rect{300, 250, 0, 0}, 1);
    const rect rButton = ScreenRect(pDrop->GetButton());
    uifinger finger(m_screen, m_clock);
    finger.Tap(rButton.x + 10, rButton.y + 10);
    ASSERT_TRUE(pDrop->IsOpen());
    m_page.m_book.Clear();
    // The selected option lies where the button was.
    finger.Tap(rButton.x + 10, rButton.y + 10);
    EXPECT_FALSE(pDrop->IsOpen());
    ASSERT_EQ(m_page.m_book.Codes(), (std::vector<uint32_t>{CTLN_POPUP_CLOSE, CTLN_CLICK}));
    EXPECT_EQ(m_page.m_book.vNotices[1].uB, 1u);
}

TEST_F(DropRadio, PressOutsideClosesWithoutAChoice)
{
    auto pDrop = MakeDrop(rect{300, 250, 0, 0}, 0);
    pDrop->Open(true);
    ASSERT_TRUE(pDrop->IsOpen());
    m_page.m_book.Clear();
    uifinger finger(m_screen, m_clock);
    // The column is as wide as the button, x 300 to 449, so this point misses it whatever its
    // height.
    finger.Tap(790, 590);
    EXPECT_FALSE(pDrop->IsOpen());
    EXPECT_EQ(m_page.m_book.Codes(), (std::vector<uint32_t>{CTLN_POPUP_CLOSE}));
    EXPECT_EQ(pDrop->GetSelected(), 0u);
    EXPECT_EQ(pDrop->GetButton()->GetText(), wstr(L"zero"));
}

TEST_F(DropRadio, PopupNearTheEdgeStaysOnTheScreen)
{
    // At the bottom with the last option selected the column would hang
    // below the screen; it is pushed up inside.
    auto pDrop = MakeDrop(rect{600, 600 - BS, 0, 0}, 0);
    pDrop->Open(true);
    ASSERT_TRUE(pDrop->IsOpen());
    const rect rGroup = ScreenRect(pDrop->GetGroup());
    EXPECT_GE(rGroup.y, 0);
    EXPECT_LE(rGroup.y + rGroup.h, 600);
    EXPECT_LE(rGroup.x + rGroup.w, 800);
    // The column is moved no further than needed. Option 0 would lie over the button at y = 550,
    // and three rows of 50 would then reach 700 or lower.
    EXPECT_EQ(rGroup.y + rGroup.h, 600);
    pDrop->Open(false);
    EXPECT_FALSE(pDrop->IsOpen());
}

TEST_F(DropRadio, HandlerThatClosesOnOpenKeepsItClosed)
{
    auto pDrop = MakeDrop(rect{300, 250, 0, 0}, 0);
    dropradio* pRaw = pDrop.get();
    // The handler runs inside Open(true), so the opening code must notice on return that the popup
    // was closed meanwhile and not finish showing it. Reacting to the open notice alone keeps the
    // close notice from calling back in.
    m_page.m_book.fnOnNotice = [pRaw](const noticerec& n) {
        if (n.uCode == CTLN_POPUP_OPEN)
            pRaw->Open(false);
    };
    pDrop->Open(true);
    EXPECT_FALSE(pDrop->IsOpen());
    EXPECT_EQ(pDrop->GetPopup()->GetParent(), pDrop.get());
    EXPECT_FALSE(pDrop->GetGroup()->IsVisible());
}

TEST_F(DropRadio, CustomSizeSizesButtonAndOptions)
{
    auto pDrop = MakeDrop(rect{300, 250, 0, 0}, 0);
    pDrop->SetSize(200, 40);
    EXPECT_EQ(pDrop->GetRect(), (rect{300, 250, 200, 40}));
    EXPECT_EQ(pDrop->GetButton()->GetRect(), (rect{0, 0, 200, 40}));
    // The options take the new width even though the popup has not been opened yet.
    EXPECT_EQ(pDrop->GetGroup()->GetOption(2)->GetRect().w, 200);
    pDrop->ClearSize();
    EXPECT_EQ(pDrop->GetRect(), (rect{300, 250, BP, BS}));
    // A new label of the selected option reaches the button.
    pDrop->SetButtonText(0, L"nought");
    EXPECT_EQ(pDrop->GetButton()->GetText(), wstr(L"nought"));
}

TEST_F(DropRadio, DestroyedWhileOpenLeavesTheScreenClean)
{
    auto pDrop = MakeDrop(rect{300, 250, 0, 0}, 1);
    pDrop->Open(true);
    ASSERT_EQ(pDrop->GetPopup()->GetParent(), &m_screen.Root());
    m_page.m_book.Clear();
    // Counted while the popup hangs under the root. It is no longer below the drop-down there, so
    // the destructor has to take it out itself.
    const int32_t iBefore = m_screen.Root().GetCount();
    pDrop.reset();
    EXPECT_LT(m_screen.Root().GetCount(), iBefore);
    // Rendering and tapping walk the controls on the screen, so a popup left behind would be
    // touched here. The empty list also shows that destruction sends the page no close notice.
    m_screen.Render();
    uifinger finger(m_screen, m_clock);
    finger.Tap(310, 260);
    EXPECT_EQ(m_page.m_book.Codes(), (std::vector<uint32_t>{}));
}
