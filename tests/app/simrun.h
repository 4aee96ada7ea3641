// The run command's dispenser as a test fixture: started on its own root
// (crew service or the sample's self-serve, optionally with settings added
// to the main-screen description), its screen captured in portrait and
// probed beside the centres of buttons and pictures, stopped at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../gfx/surfacepng.h"
#include "testutil.h"

constexpr int32_t SIMRUN_PORTRAIT_HEIGHT = 1024;

// Two colours alike within the probes' tolerance in each channel.
bool NearColour(uint32_t a, uint32_t b);

class simrun : public ::testing::Test
{
protected:
    void TearDown() override;
    // sUiSettings goes at the start of the description's settings; vsOptions
    // are the run command's own (--short-idle, --locked).
    void Start(bool bCrew, const std::string& sUiSettings = "", const std::vector<std::string>& vsOptions = {});
    // KELVRO_TEST_CAPTURES names a folder that keeps a copy of each capture.
    bool Capture(rgbpicture& pic, const std::string& sName = "probe.png");
    // The shown buffer's transparency, portrait like the captures.
    bool CaptureAlpha(alphapicture& pic);
    // A picture's own pixel at its probe: a little right of its centre and a
    // quarter of its height above it, clear of a label across the middle;
    // *piUp gets that height. The path is below the simulator's folder.
    uint32_t PictureProbe(const std::string& sRel, int32_t* piUp = nullptr);
    // The screen at the probe of a picture centred on a point in portrait
    // coordinates, y upwards.
    static uint32_t ScreenProbe(const rgbpicture& screen, int32_t x, int32_t y, int32_t iUp);
    // The screen shows the picture centred there, at its probe.
    bool Shows(const rgbpicture& screen, int32_t x, int32_t y, const std::string& sRel);
    std::string Log(const std::string& sName) const;
    // The data-logging service has heard the security event uCount times.
    bool SecurityEvent(const std::string& sType, const std::string& sDetails, size_t uCount = 1);
    // A capture that shows the main screen's banner, within the bound.
    bool MainScreen(rgbpicture& screen, const std::string& sName);
    // The touch tool on the simulator's touch device ("tap X Y", "login
    // USER", ...; customer-view points, y downwards; vsBefore are its
    // options, which go before the device), then a pause: a loaded program
    // that read the next press in the pass that reads this release would
    // take both for one touch.
    void Touch(const std::vector<std::string>& vsArgs, const std::vector<std::string>& vsBefore = {});

    tempdir m_dir;
    childproc m_run;
    bool m_bStarted = false;

private:
    std::string Script(const std::string& sUiSettings);
};
