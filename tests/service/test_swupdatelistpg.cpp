// The update file list page on the service-page rig: which entries of the
// stick's root are listed and in what order, a choice opening the update
// page with that file at the list's trail level, and the page closing
// itself when the stick goes.
#include <gtest/gtest.h>

#include "appsvc/secureuser.h"
#include "pages/pages.h"
#include "service/menutemplate.h"
#include "service/swupdatelistpg.h"
#include "service/swupdatepg.h"
#include "svcrig.h"

namespace {

std::string Str(const wstr& s)
{
    return ustr(s).Str();
}

class SwUpdateListPage : public svcrig
{
protected:
    std::vector<uint32_t> RealSlots() const override { return {PAGE_SWUPDATE, PAGE_SWUPDATELIST}; }

    swupdatelistpg& List() { return *static_cast<swupdatelistpg*>(Slot(PAGE_SWUPDATELIST)); }
    swupdatepg& Update() { return *static_cast<swupdatepg*>(Slot(PAGE_SWUPDATE)->GetControl(PAGES_SCREEN)); }

    void SetUp() override
    {
        svcrig::SetUp();
        for (const char* szName :
             {"usb/a.UPDATE", "usb/B.update", "usb/c.txt", "usb/d.update/x", "usb/.update", "usb/\u00c4pfel.update"})
            Dir().Write(szName, "package");
        SetStick(true);
        ASSERT_TRUE(LogIn(SECUREUSER_LEVEL6));
        ShowPage(PAGE_MENU);
        g_menuTemplate.Push(PAGE_DATA);
        g_menuTemplate.Push(PAGE_SWUPDATELIST);
        Frame();
    }
};

TEST_F(SwUpdateListPage, FilesInCharacterCodeOrderWithoutFoldersOrOtherKinds)
{
    ASSERT_EQ(List().GetButtonCount(), 4u);
    EXPECT_EQ(Str(List().GetButton(0).GetText()), ".update");
    EXPECT_EQ(Str(List().GetButton(1).GetText()), "B.update");
    EXPECT_EQ(Str(List().GetButton(2).GetText()), "a.UPDATE");
    // The stick's UTF-8 name read as its letters.
    EXPECT_TRUE(List().GetButton(3).GetText() == L"\u00c4pfel.update");
    for (uint32_t u = 0; u < 4; ++u)
        EXPECT_EQ(List().GetButton(u).GetId(), SWUPDATELIST_FIRST_ID + u);
    // Stacked down the portrait screen, one below the other.
    const rect r0 = List().GetButton(0).GetRect();
    const rect r1 = List().GetButton(1).GetRect();
    EXPECT_EQ(r0.y, r1.y);
    EXPECT_EQ(r0.h, r1.h);
    EXPECT_GT(r0.x, r1.x + r1.w - 1);
}

TEST_F(SwUpdateListPage, ChoiceOpensTheUpdatePageAtTheListsLevel)
{
    const uint32_t uDepth = g_menuTemplate.GetDepth();
    TapCentre(List().GetButton(1));
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_SWUPDATE));
    EXPECT_EQ(Str(Update().GetFile()), "B.update");
    EXPECT_EQ(g_menuTemplate.GetDepth(), uDepth);
    g_menuTemplate.Back();
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_DATA));
}

TEST_F(SwUpdateListPage, StickGoneClosesThePage)
{
    SetStick(false);
    Frame();
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_DATA));
    g_menuTemplate.Push(PAGE_SWUPDATELIST);
    EXPECT_EQ(CurrentSlot(), uint32_t(PAGE_DATA));
}

} // namespace
