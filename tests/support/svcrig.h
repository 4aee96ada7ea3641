// The service-page rig: what every test of a service page stands on. The
// two real screen managers, the service frame docked in manager 0, the page
// manager with the real pages of the slots a test names and recording
// stand-ins in every other slot, the security module on a test product
// file with a login as any user, the operator settings of a test file, and
// touches through the window manager's real gesture path in buffer
// coordinates on the fake clock. Each frame is rendered into software
// surfaces for pixel probes. What the pages and services do is traced in
// one list, in order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fakeclock.h"
#include "imgtestenv.h"
#include "linux/pwm.h"
#include "securerig.h"
#include "service/menulinks.h"
#include "uirig.h"

class myscrnman;
class page;

// One event or notice a stand-in page heard.
struct svccall {
    uint32_t uSlot;
    uint32_t uSource;
    uint32_t uCode;
    uint32_t uA;
    uint32_t uB;
};

class svcrig : public ::testing::Test
{
protected:
    static constexpr uint32_t FRAME_MS = 10;

    // The slots that get their real page; the others record.
    virtual std::vector<uint32_t> RealSlots() const { return {}; }
    void SetUp() override;
    void TearDown() override;

    // Login through the security module with the user's default passcode
    // (user 8 through the service challenge); the pad is not involved.
    bool LogIn(uint32_t uUser);
    // The page shown as after a login on the pad.
    void ShowPage(uint32_t uPage);
    uint32_t CurrentSlot() const;
    page* Slot(uint32_t uSlot) const;

    // One frame: the clock moves on, the touch is polled and delivered,
    // the tree ticks and is drawn.
    void Frame(uint32_t uCount = 1);
    // The finger, in buffer coordinates.
    void Down(int32_t x, int32_t y);
    void Up();
    void Tap(int32_t x, int32_t y);
    void TapCentre(const control& ctl);
    // The keypad of screen manager 0, as its keys send.
    void TypeKeys(const wchar_t* pszKeys);
    void PressEnter();

    // The surface drawn last.
    const gfxdc_sw& Surface() const;
    // Writes it as a PNG (buffer orientation).
    bool SavePng(const std::string& sPath) const;
    // The settings document as text.
    std::string SettingsDump() const;
    // The same without the indentation, for goldens on one line.
    std::string SettingsCompact() const;
    // A settings file for the next load.
    void WriteSettings(const std::string& sXml) const;
    // A locale list with a flag each, loaded, and every image reloaded as
    // at start-up; false when the list did not load.
    bool LoadLocales(const std::vector<std::string>& vsIds) const;

    // Events and notices of stand-in pages, security events, data-log and
    // screensaver calls, settings reports: one line each, in order.
    static std::vector<std::string>& Trace();
    static std::vector<svccall>& Calls();
    // Those of one code, in order.
    static std::vector<svccall> CallsOf(uint32_t uCode);
    // A stand-in's answer to what it heard (default 0, not handled).
    static std::function<uint32_t(const svccall&)>& OnCall();
    // Data-logging connection state that the menu reads.
    static bool& DataLogConnected();

    // The fake system manager as a child with these arguments, the client
    // connected and the manager's identity in the board records; false when
    // it did not come within the bound.
    bool StartSysman(const std::vector<std::string>& vsArgs);
    // The fake data-logging service as a child and the client connected to
    // it; ServiceLine then reads what it received.
    bool StartDatalog(const std::vector<std::string>& vsArgs = {});
    // The first line of the data-logging service holding every part, the
    // client polled meanwhile; empty when none came within the bound.
    std::string ServiceLine(const std::vector<std::string>& vsParts);

    // A board description with every light output on a file below the root
    // and these platform features ("RGBRibbon", "MonoRibbon"), the outputs
    // open and the lights started; TakePwm gives what an output (pwm.h) was
    // sent since the last look, so a test looks between actions.
    void StartLights(const std::vector<std::string>& vsFeatures);
    std::string TakePwm(int iChannel);
    // The stick's folder KELVRO_ROOT/usb, listed in the mount table or not.
    void SetStick(bool bMounted) const;

    myscrnman& Screen0() const;
    const tempdir& Dir() const { return m_env.Dir(); }

    imgtestenv m_env;
    fakeclock m_clock;
    securerig m_secure{m_env.Dir()};
    uitouchsrc m_touch;
    std::vector<std::unique_ptr<uisurface>> m_vpSurfaces;
    int32_t m_iLastDrawn = 0;
    std::string m_sSuffix = UniqueSuffix();
    childproc m_sysman;
    childproc m_datalog;
    bool m_bSysman = false;
    bool m_bDatalog = false;
    bool m_bLights = false;
    size_t m_auPwmSeen[PWMCOUNT] = {};

private:
    void UseSocketSuffix();
    bool StartPeer(childproc& peer, const char* szTool, const std::vector<std::string>& vsArgs);
};
