// The main page as the main loop runs it, for the tests of its gestures and
// its key cursor: the pour rig's configuration with the six key lines as
// files, the real pour manager and the controller link against the board
// simulator in this process, the page rooted in a headless screen, touches
// through the real gesture manager or crafted as the window manager hands
// them out, all on the link's fake clock.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "controls/security.h"
#include "imgtestenv.h"
#include "linkbench.h"
#include "pages/xmlmainpg.h"
#include "pourrig.h"
#include "uirig.h"
#include "winman/gestureman.h"

// The page manager's posts as the board has them: held until the end of
// the pass, then handed to every stack of the page.
namespace mainposts {
extern const appsink::pagehooks HOOKS;
void Clear();
// Empties the queue into the page; without a page the posts are dropped.
void Deliver(xmlmainpg* pPage);
} // namespace mainposts

// A ui.xml of separate waters with uBrands brand items and this content of
// the flavour layout.
std::string MainUiXml(const std::string& sSettings, unsigned uBrands, const std::string& sFlavors);
// Nine flavour items and the no-flavour button.
std::string NineFlavors();

class mainrunrig : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // What every test starts with; again after a test loads other settings.
    void SettingsOfTheTests();

    // ui.xml of the rig's buttons with these settings, loaded and shown.
    xmlmainpg& Show(const std::string& sSettings, const std::string& sFlavorItems = "");
    // Main-loop milliseconds: keys, the page's step, the pour manager, the
    // link, then the page events posted meanwhile.
    void Run(unsigned uMs);
    bool RunUntil(const std::function<bool()>& fnDone, unsigned uMaxMs);
    bool SlotRuns();

    // Key 1 to 6 down or up in its GPIO file, seen by the GPIO worker.
    void KeyDown(uint32_t uKey);
    void KeyUp(uint32_t uKey);
    // Down for uMs of the loop, then up and the release debounced.
    void KeyTap(uint32_t uKey, unsigned uMs = 60);

    // A gesture as the window manager delivers it: a press hit-tests the
    // page's tree, the later events go to the press's target.
    uint32_t Gesture(uint32_t uType, float fX, float fY);
    uint32_t Press(float fX, float fY) { return Gesture(GESTURE_PRESS, fX, fY); }
    const gestureevent& LastPress() const { return m_press; }
    // The page's notices to the tree of its main stack, as a button sends them.
    void Notice(uint32_t uCode, uint32_t uId);

    uint32_t Look(uint32_t uId) const;
    bool PadOpen() { return pPage->GetPad().IsVisible(); }

    imgtestenv env;
    linkbench bench;
    pourrig rig;
    uiscreen screen{1024, 768};
    std::unique_ptr<xmlmainpg> pPage;

private:
    void DeliverPosted() { mainposts::Deliver(pPage.get()); }
    gestureevent m_press{};
};
