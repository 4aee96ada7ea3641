// The rig of the idle pages: the real locked, screensaver and sleep pages
// in the real page manager, with a main-page stand-in that counts every
// gesture it gets; the screensaver manager and the video state started; a
// scripted finger through the real gesture manager and the manager's
// gesture filter; a hardware key by its mask; the touch device open or
// not; the screen backlight on its PWM file; fake clocks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fakeclock.h"
#include "fakewallclock.h"
#include "imgtestenv.h"
#include "uirig.h"

class idlerig : public ::testing::Test
{
protected:
    static constexpr uint32_t FRAME_MS = 16;
    // The backlight's idle level in the rig's settings.
    static constexpr uint32_t BACKLIGHT_IDLE = 80;

    void SetUp() override;
    void TearDown() override;
    // Settings before the pages are built (body of <settings>).
    virtual std::string Settings() const { return ""; }

    // One frame: keys, gestures, then the tree on the screen ticks.
    void Frame(uint32_t uMs = FRAME_MS);
    void Frames(uint32_t uMs);
    void Down(int32_t x, int32_t y);
    void Up();
    void Tap(int32_t x, int32_t y);
    // A hardware key held (its mask bit) or none.
    static void HoldKey(bool bDown);
    // The touch device of screen 0 opened or closed.
    void SetTouchOpen(bool bOpen);
    // Gestures the main-page stand-in received since the start.
    static uint32_t MainGestures();
    // What went to the backlight's PWM file since the last look ("" when
    // nothing did; every light change writes it once).
    std::string TakeBacklight();
    // The page whose tree the window manager shows: the main page, the
    // overlays or PAGE_OFF; "" for any other.
    static std::string Shown();

    imgtestenv m_env;
    fakeclock m_clock{1000};
    fakewallclock m_wall;
    uitouchsrc m_touch;
    std::string m_sBacklight;
    size_t m_uBacklightSeen = 0;
    int m_fdTouchWriter = -1;
};
