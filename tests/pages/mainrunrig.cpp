/*
 * Runs the main page together with the pour manager, the GPIO keys and a simulated board, one
 * main-loop pass at a time. SetUp starts the layers from the hardware lines upward, and Show then
 * writes a ui.xml, builds the page and delivers its first events. RunUntil is the heart: each pass
 * steps keys, page and pour manager and then hands over the events posted meanwhile, while the
 * bench moves time. Key changes go through files that the GPIO worker reads, so they are waited
 * for in real time.
 */
#include "mainrunrig.h"

#include <vector>

#include "config/cfgsetting.h"
#include "controls/flexibtn.h"
#include "controls/security.h"
#include "dispense/dispense.h"
#include "dispense/so.h"
#include "images/images.h"
#include "linux/gpio.h"
#include "linux/keystroke.h"
#include "pages/myscrnman.h"
#include "testutil.h"

namespace {

constexpr unsigned GPIO_SEEN_MS = 2000;
// Key number n is line "Button" + KEY_LINES[n - 1] + 1.
constexpr uint32_t KEY_LINES[GPIO_BUTTON_CNT] = {0, 3, 5, 2, 4, 1};

struct posted {
    uint32_t uCode;
    int32_t iA;
};
std::vector<posted> s_vPosted;
// The second value of a post is not kept; Deliver passes 0 in its place.
void Post(uint32_t, uint32_t uCode, int32_t iA, int32_t)
{
    s_vPosted.push_back(posted{uCode, iA});
}

std::string Items(unsigned n)
{
    std::string s;
    for (unsigned i = 0; i < n; i++)
        s += "<item/>";
    return s;
}

std::string KeyFile(uint32_t uKey)
{
    // Keys count from 1. Key 2 reads KEY_LINES[1], which is 3, and so lives in
    // "gpio/Button4/value"; 0 or a number above the key count would read outside the table.
    return "gpio/Button" + std::to_string(KEY_LINES[uKey - 1] + 1) + "/value";
}

} // namespace

const appsink::pagehooks mainposts::HOOKS = {Post, nullptr, nullptr};

void mainposts::Clear()
{
    s_vPosted.clear();
}

void mainposts::Deliver(xmlmainpg* pPage)
{
    std::vector<posted> v;
    // Swapped out before the loop, so an event posted by a handler waits for the next pass and
    // cannot disturb the vector being walked. The swap comes before the null check, which is how
    // posts are dropped without a page.
    v.swap(s_vPosted);
    if (pPage == nullptr)
        return;
    for (const posted& e : v)
        for (uint32_t uSource = 0; uSource <= xmlmainpg::MAINPG_STACK_OVER; uSource++)
            pPage->OnEvent(uSource, nullptr, e.uCode, static_cast<uint32_t>(e.iA), 0);
}

std::string MainUiXml(const std::string& sSettings, unsigned uBrands, const std::string& sFlavors)
{
    // The two waters, eight sizes and three water-sell items are fixed; just brands and flavours
    // vary by test.
    return "<ui><settings><water>separate</water>" + sSettings +
           "</settings><configlist><config><brandlayout>b</brandlayout><waterlayout>w</waterlayout>"
           "<flavorlayout>f</flavorlayout><sizelayout>s</sizelayout><watersellayout>x</watersellayout>"
           "</config></configlist><layouts><layout id='b'>" +
           Items(uBrands) + "</layout><layout id='w'>" + Items(2) + "</layout><layout id='f'>" + sFlavors +
           "</layout><layout id='s'>" + Items(8) + "</layout><layout id='x'>" + Items(3) + "</layout></layouts></ui>";
}

std::string NineFlavors()
{
    return Items(9) + "<noflavor><x>700</x><y>9</y></noflavor>";
}

void mainrunrig::SetUp()
{
    images::CreateSets(1);
    {
        stdoutcapture out;
        images::EndBatch();
    }
    ASSERT_TRUE(bench.IsOpen());
    ASSERT_TRUE(rig.IsLoaded());
    // The sensor lines and the six keys, every key up.
    std::string sLines = rig.GpioLines();
    std::string sKeys;
    for (uint32_t k = 0; k < GPIO_BUTTON_CNT; k++) {
        const std::string sName = "Button" + std::to_string(k + 1);
        // A key line reads "1" when up and "0" when down, so all keys start released.
        sKeys += "<gpio><name>" + sName + "</name><exportid>" + std::to_string(60 + k) + "</exportid><export>" +
                 rig.Dir().File("sys/export") + "</export><unexport>" + rig.Dir().File("sys/unexport") +
                 "</unexport><direction>" + rig.Dir().Write("gpio/" + sName + "/direction", "in") +
                 "</direction><value>" + rig.Dir().Write("gpio/" + sName + "/value", "1") + "</value></gpio>";
    }
    // The keys go in just before the closing tag. The rig's text must contain that tag, or the
    // insert throws.
    sLines.insert(sLines.rfind("</gpiolist>"), sKeys);
    rig.LoadBoard(sLines);
    {
        stdoutcapture out;
        ASSERT_TRUE(GpioStart());
    }
    keystroke::Init();
    so::Init();
    so::Recompute();
    dispense::Init();
    ASSERT_TRUE(bench.Settle());
    bench.Sim().SetFlowRate(20.0f);
    // Drops posts left from an earlier test before the hooks start to collect new ones.
    mainposts::Clear();
    appsink::SetPageHooks(&mainposts::HOOKS);
    SettingsOfTheTests();
    CreateScreenManagers();
}

// Self-serve, no timeouts, and every brand takes every flavour.
void mainrunrig::SettingsOfTheTests()
{
    vCfgSetting.SetCrewMode(false);
    vCfgSetting.SetBrandTimeoutOn(false);
    vCfgSetting.SetDispenseTimeoutOn(false);
    vCfgSetting.SetScreensaverOn(false);
    vCfgSetting.SetAutoSleepOn(false);
    // Allows each flavour for each of the three brands, so no test fails on a forbidden pair.
    for (int32_t iBrand : {RIG_COLA, RIG_LVV_COLA, RIG_LEMON})
        for (uint32_t f = 0; f < RIG_FLAVOR_CNT; f++)
            vCfgSetting.GetValve(static_cast<uint32_t>(iBrand)).SetFlavorAllowed(RIG_FLAVOR0 + f, true);
}

void mainrunrig::TearDown()
{
    // The page was built on a screen manager, so it goes before the managers are destroyed.
    pPage.reset();
    DestroyScreenManagers();
    appsink::SetPageHooks(nullptr);
    stdoutcapture out;
    GpioStop();
}

xmlmainpg& mainrunrig::Show(const std::string& sSettings, const std::string& sFlavorItems)
{
    // Must be on disk before the new page is built and shown. An empty flavour text stands for the
    // nine default flavours.
    rig.Dir().Write("usr/kelvro/custom/ui.xml",
                    MainUiXml(sSettings, 4, sFlavorItems.empty() ? NineFlavors() : sFlavorItems));
    pPage = std::make_unique<xmlmainpg>(GetScreenManager(0), MAINPG_GFX_BASE, MAINPG_FILE);
    pPage->GetControl(PAGES_SCREEN)->SetParent(&screen.Root());
    stdoutcapture out;
    pPage->OnEvent(PAGESRC_MANAGER, nullptr, CTLN_PAGE_SHOWN, 0, 0);
    // Posts made while the page was being shown are handled before the first drawing, so the
    // caller gets a settled page.
    DeliverPosted();
    screen.Render();
    return *pPage;
}

bool mainrunrig::RunUntil(const std::function<bool()>& fnDone, unsigned uMaxMs)
{
    stdoutcapture out;
    return bench.RunUntil(
        [&] {
            // Asked before any work, so a condition that already holds runs no further step.
            if (fnDone())
                return true;
            keystroke::Tick();
            if (pPage)
                pPage->OnIdle(xmlmainpg::MAINPG_STACK_MAIN);
            dispense::Tick();
            DeliverPosted();
            return false;
        },
        uMaxMs);
}

void mainrunrig::Run(unsigned uMs)
{
    // The condition never holds, so the loop uses up the full time; the false result is expected
    // and dropped.
    RunUntil([] { return false; }, uMs);
}

bool mainrunrig::SlotRuns()
{
    return bench.Sim().Slot(0).bActive;
}

void mainrunrig::KeyDown(uint32_t uKey)
{
    rig.Dir().Write(KeyFile(uKey), "0");
    // Key n is bit n - 1 of the mask: key 3 is waited for as 1 << 2 = 4. The worker must have seen
    // the file before the loop runs on.
    ASSERT_TRUE(WaitFor([&] { return (GpioButtonMask() & (1u << (uKey - 1))) != 0; }, GPIO_SEEN_MS)) << uKey;
}

void mainrunrig::KeyUp(uint32_t uKey)
{
    rig.Dir().Write(KeyFile(uKey), "1");
    ASSERT_TRUE(WaitFor([&] { return (GpioButtonMask() & (1u << (uKey - 1))) == 0; }, GPIO_SEEN_MS)) << uKey;
}

void mainrunrig::KeyTap(uint32_t uKey, unsigned uMs)
{
    KeyDown(uKey);
    Run(uMs);
    KeyUp(uKey);
    // The release debounce, and all keys up long enough for the next press.
    Run(2 * keystroke::KEY_DEBOUNCE_MS + 10);
}

uint32_t mainrunrig::Gesture(uint32_t uType, float fX, float fY)
{
    if (uType == GESTURE_PRESS) {
        m_press = MakeGesture(GESTURE_PRESS, fX, fY);
        // The saved press is passed itself, not a copy, because the control that takes it writes
        // its target and flags there.
        return screen.Root().HandleGesture(&m_press);
    }
    // A copy, so that moves and releases leave the press as it was for LastPress and for later
    // gestures.
    gestureevent ev = m_press;
    ev.uType = uType;
    ev.fX = fX;
    ev.fY = fY;
    return ev.pTarget != nullptr ? ev.pTarget->HandleGesture(&ev) : 0;
}

void mainrunrig::Notice(uint32_t uCode, uint32_t uId)
{
    pPage->OnEvent(xmlmainpg::MAINPG_STACK_MAIN, nullptr, uCode, uId, 0);
}

uint32_t mainrunrig::Look(uint32_t uId) const
{
    const flexibtn* pBtn = pPage->GetMainLayout().FindButton(uId);
    // 0xFF marks an id that has no button in the main layout.
    return pBtn ? pBtn->GetState() : 0xFFu;
}
