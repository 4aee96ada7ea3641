// The main screen's key cursor, driven by key presses through fake GPIO
// files: the first key only shows it, keys 1 to 4 move it over the groups
// and the buttons, key 6 presses the button under it (a held brand pours
// at the controller simulator until the release), and a touch or 8 s
// without keys hide it again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/cfgsetting.h"
#include "controls/flexibtn.h"
#include "dispense/dispense.h"
#include "dispense/so.h"
#include "linux/keystroke.h"
#include "mainrunrig.h"
#include "pages/xmlmainpgcursor.h"
#include "testutil.h"

namespace {

constexpr uint32_t ID_SODA = 200;
constexpr uint32_t ID_COLA = 100;
// Brands follow the two water buttons in group 0.
constexpr uint32_t IDX_COLA = 2;
constexpr unsigned POUR_BOUND_MS = 3000;
// Empty space, and the bottom-right cell of the hidden corner hold.
constexpr int32_t EMPTY_X = 300;
constexpr int32_t EMPTY_Y = 500;
constexpr int32_t CORNER_X = 948;
constexpr int32_t CORNER_Y = 690;

class MainCursor : public mainrunrig
{
protected:
    void SetUp() override
    {
        mainrunrig::SetUp();
        // The key machine starts once every key has been up for a while.
        Run(2 * keystroke::KEY_DEBOUNCE_MS);
    }
    // Shows the page and brings the cursor up with a first key.
    xmlmainpg& ShowWithCursor(const std::string& sSettings)
    {
        xmlmainpg& pg = Show(sSettings);
        Run(2 * keystroke::KEY_DEBOUNCE_MS);
        KeyTap(CURKEY_CLEAR);
        EXPECT_TRUE(pg.IsCursorShown());
        return pg;
    }
    bool Marked(uint32_t uGroup, uint32_t uIdx) const
    {
        const flexibtn* pBtn = pPage->CursorButton(uGroup, uIdx);
        return pBtn != nullptr && pBtn->GetPart(FLEXILOCCURSOR)->IsVisible();
    }
    // The flavour slots of the settings cut to the first n.
    void KeepFlavours(uint32_t n)
    {
        std::string sSettings = ReadFileBytes(rig.Dir().File("var/kelvro/settings.xml"));
        for (uint32_t u = n; u < RIG_FLAVOR_CNT; u++) {
            const std::string sFlavor = "<flavor>f" + std::to_string(u + 1) + "</flavor>";
            sSettings.erase(sSettings.find(sFlavor), sFlavor.size());
        }
        rig.Dir().Write("var/kelvro/settings.xml", sSettings);
        stdoutcapture out;
        ASSERT_TRUE(vCfgSetting.Load());
        ASSERT_EQ(vCfgSetting.GetFlavorSlotCount(), n);
        SettingsOfTheTests();
    }
    // Group and index after each tap of the key.
    std::vector<std::pair<uint32_t, uint32_t>> Trace(uint32_t uKey, unsigned uTaps)
    {
        std::vector<std::pair<uint32_t, uint32_t>> v;
        for (unsigned i = 0; i < uTaps; i++) {
            KeyTap(uKey);
            v.emplace_back(pPage->GetCursorGroup(), pPage->GetCursorIndex());
        }
        return v;
    }
};

using places = std::vector<std::pair<uint32_t, uint32_t>>;

} // namespace

TEST_F(MainCursor, TheFirstKeyOnlyShowsTheCursorAndItsRepeatsAreEaten)
{
    xmlmainpg& pg = Show("");
    Run(2 * keystroke::KEY_DEBOUNCE_MS);
    // The start placement: the first brand that is ready.
    EXPECT_EQ(pg.GetCursorGroup(), uint32_t(CURGRP_ITEMS));
    EXPECT_EQ(pg.GetCursorIndex(), IDX_COLA);
    EXPECT_FALSE(pg.IsCursorShown());
    EXPECT_FALSE(Marked(CURGRP_ITEMS, IDX_COLA));
    // Held past the repeat time: shown, and nothing moves.
    KeyDown(CURKEY_NEXT_BUTTON);
    Run(keystroke::KEY_LONG_MS + 3 * keystroke::KEY_REPEAT_LONG_MS);
    EXPECT_TRUE(pg.IsCursorShown());
    EXPECT_EQ(pg.GetCursorIndex(), IDX_COLA);
    EXPECT_TRUE(Marked(CURGRP_ITEMS, IDX_COLA));
    KeyUp(CURKEY_NEXT_BUTTON);
    Run(2 * keystroke::KEY_DEBOUNCE_MS + 10);
    EXPECT_EQ(pg.GetCursorIndex(), IDX_COLA);
    // The next press moves it, and only one button shows the mark.
    KeyTap(CURKEY_NEXT_BUTTON);
    EXPECT_EQ(pg.GetCursorIndex(), IDX_COLA + 1);
    EXPECT_TRUE(Marked(CURGRP_ITEMS, IDX_COLA + 1));
    EXPECT_FALSE(Marked(CURGRP_ITEMS, IDX_COLA));
}

TEST_F(MainCursor, ButtonKeysGoRoundTheItemsBothWays)
{
    ShowWithCursor("");
    // Two waters and four brands.
    EXPECT_EQ(Trace(CURKEY_NEXT_BUTTON, 5), (places{{0, 3}, {0, 4}, {0, 5}, {0, 0}, {0, 1}}));
    EXPECT_EQ(Trace(CURKEY_PREV_BUTTON, 3), (places{{0, 0}, {0, 5}, {0, 4}}));
}

TEST_F(MainCursor, Key4StepsTheFiveFlavoursAndTheNoFlavourButton)
{
    KeepFlavours(5);
    xmlmainpg& pg = ShowWithCursor("");
    ASSERT_TRUE(pg.HasNoFlavorButton());
    // A brand chosen: the cursor moves on to the flavours.
    Notice(CTLN_CLICK, ID_COLA);
    ASSERT_EQ(pg.GetCursorGroup(), uint32_t(CURGRP_FLAVORS));
    EXPECT_EQ(pg.GetCursorIndex(), 0u);
    EXPECT_EQ(Trace(CURKEY_NEXT_BUTTON, 6), (places{{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 8}, {1, 0}}));
    EXPECT_EQ(Trace(CURKEY_PREV_BUTTON, 2), (places{{1, 8}, {1, 4}}));
}

TEST_F(MainCursor, NoFlavourSlotsLeaveTheNoFlavourButtonAlone)
{
    KeepFlavours(0);
    xmlmainpg& pg = ShowWithCursor("");
    ASSERT_TRUE(pg.HasNoFlavorButton());
    pg.SetCursorForTest(CURGRP_FLAVORS, CURSOR_NOFLAV_IDX);
    EXPECT_EQ(Trace(CURKEY_NEXT_BUTTON, 1), (places{{1, 8}}));
    EXPECT_EQ(Trace(CURKEY_PREV_BUTTON, 1), (places{{1, 8}}));
    EXPECT_TRUE(Marked(CURGRP_FLAVORS, CURSOR_NOFLAV_IDX));
}

TEST_F(MainCursor, GroupKeysWrapAndSkipGroupsWithoutAButton)
{
    xmlmainpg& pg = ShowWithCursor("");
    // Nothing chosen: only the items take the cursor.
    EXPECT_EQ(Trace(CURKEY_NEXT_GROUP, 1), (places{{0, 2}}));
    EXPECT_EQ(Trace(CURKEY_PREV_GROUP, 1), (places{{0, 2}}));
    // A brand chosen: order 0, 1, 4, 2, 3 without a water selection and a
    // nutrition switch; the pour button stands for the sizes.
    Notice(CTLN_CLICK, ID_COLA);
    ASSERT_EQ(pg.GetCursorGroup(), uint32_t(CURGRP_FLAVORS));
    const uint32_t* puOrder = pg.GetGroupOrder();
    EXPECT_EQ(std::vector<uint32_t>(puOrder, puOrder + MAINPG_CURSOR_GRP_CNT), (std::vector<uint32_t>{0, 1, 4, 2, 3}));
    EXPECT_EQ(Trace(CURKEY_NEXT_GROUP, 3), (places{{2, 4}, {0, 2}, {1, 0}}));
    EXPECT_EQ(Trace(CURKEY_PREV_GROUP, 3), (places{{0, 2}, {2, 4}, {1, 0}}));
}

TEST_F(MainCursor, AChosenWaterKeepsTheCursorOnIt)
{
    xmlmainpg& pg = ShowWithCursor("");
    Notice(CTLN_CLICK, ID_SODA);
    ASSERT_EQ(pg.GetSel(), 1u);
    EXPECT_NE(pg.GetCursorGroup(), uint32_t(CURGRP_ITEMS));
    KeyTap(CURKEY_PREV_GROUP);
    EXPECT_EQ(pg.GetCursorGroup(), uint32_t(CURGRP_ITEMS));
    EXPECT_EQ(pg.GetCursorIndex(), 0u);
    EXPECT_TRUE(Marked(CURGRP_ITEMS, 0));
}

TEST_F(MainCursor, Key6OnASoldOutBrandDoesNothing)
{
    xmlmainpg& pg = ShowWithCursor("<brandact>self</brandact>");
    pg.SetCursorForTest(CURGRP_ITEMS, IDX_COLA);
    vCfgSetting.GetValve(RIG_COLA).SetSoldOutManager(cfgvalve::SO_OUT);
    so::Recompute();
    Run(5);
    ASSERT_GT(Look(ID_COLA), uint32_t(FLEXI_INACTIVE));
    KeyDown(CURKEY_SELECT);
    Run(200);
    EXPECT_FALSE(pg.IsKeyHeld());
    EXPECT_FALSE(SlotRuns());
    EXPECT_EQ(pg.GetSel(), 0u);
    KeyUp(CURKEY_SELECT);
}

TEST_F(MainCursor, Key6PoursASelfServeBrandWhileHeld)
{
    xmlmainpg& pg = ShowWithCursor("<brandact>self</brandact>");
    pg.SetCursorForTest(CURGRP_ITEMS, IDX_COLA);
    KeyDown(CURKEY_SELECT);
    EXPECT_TRUE(RunUntil([&] { return SlotRuns(); }, POUR_BOUND_MS));
    EXPECT_TRUE(pg.IsKeyHeld());
    EXPECT_EQ(pg.GetPourKind(), uint32_t(MAINPOUR_ITEM));
    // Held past the repeat time: one pour all along.
    Run(keystroke::KEY_LONG_MS + 2 * keystroke::KEY_REPEAT_LONG_MS);
    EXPECT_TRUE(SlotRuns());
    KeyUp(CURKEY_SELECT);
    EXPECT_TRUE(RunUntil([&] { return !SlotRuns() && dispense::IsIdle(); }, POUR_BOUND_MS));
    EXPECT_FALSE(pg.IsKeyHeld());
    EXPECT_TRUE(pg.IsCursorShown());
}

TEST_F(MainCursor, ATouchWhileKey6IsHeldHidesTheCursorAndEndsThePour)
{
    xmlmainpg& pg = ShowWithCursor("<brandact>self</brandact>");
    pg.SetCursorForTest(CURGRP_ITEMS, IDX_COLA);
    KeyDown(CURKEY_SELECT);
    ASSERT_TRUE(RunUntil([&] { return SlotRuns(); }, POUR_BOUND_MS));
    EXPECT_EQ(Press(EMPTY_X, EMPTY_Y), 1u);
    EXPECT_FALSE(pg.IsCursorShown());
    EXPECT_FALSE(Marked(CURGRP_ITEMS, IDX_COLA));
    // The key still down counts no more.
    EXPECT_TRUE(RunUntil([&] { return !SlotRuns() && dispense::IsIdle(); }, POUR_BOUND_MS));
    EXPECT_FALSE(pg.IsKeyHeld());
    KeyUp(CURKEY_SELECT);
    Run(100);
    EXPECT_FALSE(pg.IsCursorShown());
}

TEST_F(MainCursor, TheFirstTouchAfterTheCursorOnlyHidesIt)
{
    xmlmainpg& pg = ShowWithCursor("");
    uifinger finger(screen, bench.Clock());
    finger.Hold(CORNER_X, CORNER_Y, 5100);
    EXPECT_FALSE(pg.IsCursorShown());
    EXPECT_FALSE(PadOpen());
    finger.Hold(CORNER_X, CORNER_Y, 5100);
    EXPECT_TRUE(PadOpen());
}

TEST_F(MainCursor, TheCursorHidesAfterEightSecondsWithoutKeys)
{
    xmlmainpg& pg = ShowWithCursor("");
    Run(CURSOR_HIDE_MS - 100);
    EXPECT_TRUE(pg.IsCursorShown());
    Run(200);
    EXPECT_FALSE(pg.IsCursorShown());
    EXPECT_FALSE(Marked(pg.GetCursorGroup(), pg.GetCursorIndex()));
}
