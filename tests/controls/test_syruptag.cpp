/*
 * Checks what a syruptag shows for a given kind and index, and how it divides its rectangle
 * between name, detail and icon. The fixture prepares the rig's configuration and the phrase table
 * before a test body runs, and many expected names are read back from that same configuration
 * instead of being written out. Update chooses the content and lays the tag out; later calls to
 * Relayout, SetNameOnly and SetRect change the same tag, so the steps in the layout test build on
 * one another.
 */
#include <gtest/gtest.h>

#include <string>

#include "cmnctl/direction.h"
#include "cmnctl/palette.h"
#include "config/cfgmodel.h"
#include "config/cfgsetting.h"
#include "config/cfgsyrup.h"
#include "config/cfgvalve.h"
#include "controls/syruptag.h"
#include "images/images.h"
#include "pourrig.h"
#include "text/uiphrases.h"
#include "uirig.h"

namespace {

// The rig's configuration with the compiled-in texts.
class SyrupTag : public uitest
{
protected:
    void SetUp() override
    {
        uitest::SetUp();
        // A fatal failure here makes googletest skip the test body, so no test runs against a
        // configuration that did not load. TearDown still runs.
        ASSERT_TRUE(m_rig.IsLoaded());
        g_UiPhrases.AttachStatic(g_aUiPhraseRows);
    }
    void TearDown() override
    {
        // The phrase table is global and outlives the fixture, so it is reset here, in the reverse
        // order of SetUp.
        g_UiPhrases.Reset();
        uitest::TearDown();
    }
    pourrig m_rig;
};

// Cuts each wide character down to one char, which keeps ASCII text exact and lets results be
// compared with plain string literals.
std::string Narrow(const wstr& s)
{
    std::string sOut;
    for (const wchar_t* p = s.Str(); *p != 0; ++p) {
        sOut += char(*p);
    }
    return sOut;
}

// A marker for the table below: the tag itself reports a missing icon as a null image, not as this
// index.
constexpr uint32_t NO_ICON = 0xFFFFFFFFu;

} // namespace

TEST_F(SyrupTag, KindTable)
{
    // A brand valve without a syrup (it loses its button too).
    const int32_t iBare = vCfgSetting.GetBrandButtonValve(RIG_BTN_LEMON);
    // Checked before the cast, as -1 would turn into a huge unsigned index.
    ASSERT_GE(iBare, 0);
    vCfgSetting.GetValve(uint32_t(iBare)).SetSyrup(-1);
    const std::string sBare = Narrow(vCfgModel.GetValve(uint32_t(iBare)).sPhysical);
    const std::string sCola = Narrow(vBrandDb.GetName(vCfgSetting.GetValve(RIG_COLA).GetSyrup()));
    const int32_t iFlavor0 = vCfgSetting.GetValve(RIG_FLAVOR0).GetSyrup();
    ASSERT_GE(iFlavor0, 0);
    const std::string sFlavor0 = Narrow(vFlavorDb.GetName(iFlavor0));
    // An empty name here would let a blank detail label pass as correct.
    ASSERT_FALSE(sCola.empty());
    struct kindcase {
        const char* szWhat;
        // As the rows show: 1 is a valve, 2 a brand button, 3 a water button, 4 a flavour slot, 5
        // a sold-out target and 6 a sold-out input. A valve row for cola expects the same name,
        // text and icon as the cola button.
        uint32_t uKind;
        // The meaning depends on the kind: -1 names the CO2 target for kind 5 but hides the tag
        // for kind 2. Sold-out inputs count from 0 while their names count from 1, so 9 gives
        // SO10.
        int32_t iIdx;
        bool bShown;  // body and name
        bool bDetail; // detail label and icon
        std::string sName;
        std::string sDetail;
        // Brand and flavour icons use the syrup number as index into their menu set. Waters use
        // fixed images, with different ones for button and valve: soda is 33 as a button and 20 as
        // a valve.
        uint32_t uIconSet;
        uint32_t uIconIdx; // NO_ICON: no image
    } aCases[] = {
        {"brand button", 2, RIG_BTN_COLA, true, true, "B1", sCola, IMGCAT_BRAND_MENU,
         uint32_t(vCfgSetting.GetValve(RIG_COLA).GetSyrup())},
        {"brand valve without a syrup", 1, iBare, true, true, sBare, "", 0, NO_ICON},
        {"brand button without a valve", 2, 30, false, false, "", "", 0, NO_ICON},
        {"soda water button", 3, RIG_WBTN_SODA, true, true, "W1", "Carbonated Water", IMGCAT_FIXED, 33},
        {"plain water button", 3, RIG_WBTN_LVV, true, true, "W3", "Still Water", IMGCAT_FIXED, 34},
        {"flavour slot", 4, 0, true, true, "F1", sFlavor0, IMGCAT_FLAVOR_MENU, uint32_t(iFlavor0)},
        {"valve: brand", 1, RIG_COLA, true, true, "B1", sCola, IMGCAT_BRAND_MENU,
         uint32_t(vCfgSetting.GetValve(RIG_COLA).GetSyrup())},
        {"valve: still water", 1, RIG_STILL, true, true, "W2", "Still Water", IMGCAT_FIXED, 21},
        {"valve: soda", 1, RIG_SODA, true, true, "W1", "Carbonated Water", IMGCAT_FIXED, 20},
        {"valve: flavour", 1, RIG_FLAVOR0, true, true, "F1", sFlavor0, IMGCAT_FLAVOR_MENU, uint32_t(iFlavor0)},
        {"valve beyond the model", 1, 20, false, false, "", "", 0, NO_ICON},
        {"valve 32", 1, 32, false, false, "", "", 0, NO_ICON},
        {"negative index", 2, -1, false, false, "", "", 0, NO_ICON},
        {"sold-out target CO2", 5, -1, true, false, Narrow(cfgsetting::GetSOTargetName(-1)), "", 0, NO_ICON},
        {"sold-out target without a name", 5, 3, false, false, "", "", 0, NO_ICON},
        {"sold-out input 0", 6, 0, true, false, "SO1", "", 0, NO_ICON},
        {"sold-out input 9", 6, 9, true, false, "SO10", "", 0, NO_ICON},
        {"unknown kind", 7, 0, false, false, "", "", 0, NO_ICON},
    };
    // Each row gets a new page and tag, so nothing shown for one row can carry over to the next.
    for (const kindcase& c : aCases) {
        controlstack page(nullptr, false, {0, 0, 400, 400});
        syruptag tag(nullptr, 0, &page);
        tag.Update(c.uKind, c.iIdx);
        EXPECT_EQ(tag.Body().IsVisible(), c.bShown) << c.szWhat;
        EXPECT_EQ(tag.NameLabel().IsVisible(), c.bShown) << c.szWhat;
        EXPECT_EQ(tag.DetailLabel().IsVisible(), c.bDetail) << c.szWhat;
        EXPECT_EQ(tag.Icon().IsVisible(), c.bDetail) << c.szWhat;
        if (!c.bShown) {
            continue;
        }
        EXPECT_EQ(Narrow(tag.NameLabel().GetText()), c.sName) << c.szWhat;
        if (!c.bDetail) {
            continue;
        }
        EXPECT_EQ(Narrow(tag.DetailLabel().GetText()), c.sDetail) << c.szWhat;
        if (c.uIconIdx == NO_ICON) {
            EXPECT_EQ(tag.Icon().GetImage(), nullptr) << c.szWhat;
        } else {
            EXPECT_EQ(tag.Icon().GetImageSet(), c.uIconSet) << c.szWhat;
            EXPECT_EQ(tag.Icon().GetImageIndex(), c.uIconIdx) << c.szWhat;
        }
    }
}

TEST_F(SyrupTag, LayoutWithAndWithoutTheIcon)
{
    controlstack page(nullptr, false, {0, 0, 400, 400});
    syruptag tag(nullptr, cmnctl::DIR_VERTICAL, &page);
    EXPECT_FALSE(tag.DrawsItself());
    // Vertical: the tag is 72 thick and 172 long; text runs along y.
    tag.Update(2, RIG_BTN_COLA);
    EXPECT_EQ(tag.GetRect(), (rect{0, 0, 72, 172}));
    EXPECT_EQ(tag.Body().GetRect(), (rect{0, 0, 72, 172}));
    // The icon takes a square as long as the tag is thick, leaving 172 - 72 = 100 for text. Across
    // the tag, the name strip takes 16 and the detail the other 56.
    EXPECT_EQ(tag.NameLabel().GetRect(), (rect{0, 0, 16, 100}));
    EXPECT_EQ(tag.DetailLabel().GetRect(), (rect{16, 0, 56, 100}));
    // A 72 square at the end of the text, shrunk by 8 about its centre.
    EXPECT_EQ(tag.Icon().GetRect(), (rect{4, 104, 64, 64}));

    // Without the icon its 72 goes back to the text, so both labels grow from 100 to the full 172.
    tag.Relayout(false);
    EXPECT_FALSE(tag.Icon().IsVisible());
    EXPECT_EQ(tag.NameLabel().GetRect(), (rect{0, 0, 16, 172}));
    EXPECT_EQ(tag.DetailLabel().GetRect(), (rect{16, 0, 56, 172}));

    tag.SetNameOnly(true);
    EXPECT_EQ(tag.NameLabel().GetRect(), (rect{0, 0, 72, 172}));
    EXPECT_EQ(tag.DetailLabel().GetRect().w, 0);

    // Thinner than the name strip: the detail gets no room, not a negative one.
    tag.SetNameOnly(false);
    // SetRect lays out again by itself. 10 - 16 would be -6, so the width is held at 0, while the
    // length is the whole 80 because the icon is still off.
    tag.SetRect({0, 0, 10, 80});
    EXPECT_EQ(tag.DetailLabel().GetRect().w, 0);
    EXPECT_EQ(tag.DetailLabel().GetRect().h, 80);

    syruptag flat(nullptr, 0, &page);
    flat.SetRect({0, 0, 200, 40});
    flat.Update(3, RIG_WBTN_SODA);
    EXPECT_EQ(flat.NameLabel().GetRect(), (rect{0, 0, 160, 16}));
    EXPECT_EQ(flat.DetailLabel().GetRect(), (rect{0, 16, 160, 24}));
    // The same rule turned sideways: a 40 square starts at x 160, and shrinking it by 8 moves it
    // in by 4, giving 32 x 32 at (164, 4).
    EXPECT_EQ(flat.Icon().GetRect(), (rect{164, 4, 32, 32}));
}

TEST_F(SyrupTag, ColoursAndSoldOutInputsLayOutWithoutTheIcon)
{
    controlstack page(nullptr, false, {0, 0, 400, 400});
    syruptag tag(nullptr, 0, &page);
    tag.SetRect({0, 0, 200, 40});
    EXPECT_EQ(tag.Body().GetColor(), PALETTE_DARK);
    EXPECT_EQ(tag.Body().GetMode(), 0u);
    // The body takes the second colour, not the first.
    tag.SetColour(0xFF000000u, 0xFFFF0000u);
    EXPECT_EQ(tag.Body().GetColor(), 0xFFFF0000u);
    tag.ResetColour();
    EXPECT_EQ(tag.Body().GetColor(), PALETTE_DARK);
    tag.Update(6, 0);
    // A sold-out input has no icon, so Update gives the name the full 200 instead of 160. The
    // strip stays 16 high, unlike in name-only mode.
    EXPECT_EQ(tag.NameLabel().GetRect(), (rect{0, 0, 200, 16}));
}
