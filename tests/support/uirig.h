// The headless UI rig of the control tests: surfaces in memory and in video
// memory, frames of a control tree rendered through the real controlset,
// pixel probes that keep a PNG of the surface when they fail, crafted
// gesture events, a scripted finger driven through the real gesture manager
// on the fake clock, controls that record every notice, and the assertion
// handler as a death-test expectation.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fakeclock.h"
#include "gfx/bmpfont.h"
#include "gfx/gfxdc_vivante.h"
#include "linux/linuxtouch.h"
#include "winman/control.h"
#include "winman/gestureman.h"

// ---- Fixture ----

// Opens the 2D engine (the software GAL on this PC) so that video-memory
// surfaces can be made, and closes it afterwards; holds a fake clock.
class uitest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    fakeclock m_clock;
};

// ---- Surfaces ----

// A surface over memory of the test's own (never video memory).
class uisurface
{
public:
    uisurface(int32_t iWidth, int32_t iHeight, argb cFill = 0);
    uisurface(const uisurface&) = delete;
    uisurface& operator=(const uisurface&) = delete;

    gfxdc& DC() { return m_dc; }
    const gfxdc& DC() const { return m_dc; }
    argb At(int32_t x, int32_t y) const;
    void Fill(argb c);
    int32_t Width() const { return m_iWidth; }
    int32_t Height() const { return m_iHeight; }

private:
    int32_t m_iWidth;
    int32_t m_iHeight;
    std::vector<argb> m_vPixels;
    gfxdc m_dc;
};

// A video-memory canvas filled with one colour (the engine must be open).
std::unique_ptr<gfxdc> NewImage(int32_t iWidth, int32_t iHeight, argb cFill);

// ---- Rendering ----

// A root stack of the given size, the real root renderer and one target
// surface per buffer (1 to 3). Render draws frames the way the refresh loop
// does; Surface is the buffer drawn last.
class uiscreen
{
public:
    uiscreen(int32_t iWidth, int32_t iHeight, argb cBackground = 0, int32_t iBuffers = 1);
    ~uiscreen();
    uiscreen(const uiscreen&) = delete;
    uiscreen& operator=(const uiscreen&) = delete;

    controlstack& Root() { return m_root; }
    controlset& Set() { return m_set; }
    void Render(int32_t iFrames = 1);
    uisurface& Surface();
    uisurface& Buffer(int32_t iBuf) { return *m_vpSurfaces[size_t(iBuf)]; }
    argb At(int32_t x, int32_t y) { return Surface().At(x, y); }

private:
    controlstack m_root;
    controlset m_set;
    std::vector<std::unique_ptr<uisurface>> m_vpSurfaces;
};

// ---- Pixel probes ----

// Bounding box of the pixels inside rArea that differ from cBackground;
// {0, 0, 0, 0} when none does.
rect DrawnBounds(const gfxdc_sw& dc, argb cBackground);
rect DrawnBounds(const gfxdc_sw& dc, argb cBackground, const rect& rArea);
// Pixels inside rArea equal to c.
int32_t CountPixels(const gfxdc_sw& dc, const rect& rArea, argb c);

// Writes the surface's bounds as an 8-bit RGBA PNG with the alpha divided out.
bool SaveSurfacePng(const gfxdc_sw& dc, const std::string& sPath);
// Saves the surface as <running test>[_tag].png in the failure folder
// ($KELVRO_UI_FAILURES, else ui-failures in the working folder); the path.
std::string SaveFailurePng(const gfxdc_sw& dc, const std::string& sTag = "");

// Each channel within iTolerance; on failure the surface is saved.
::testing::AssertionResult PixelIs(const gfxdc_sw& dc, int32_t x, int32_t y, argb cExpected, int32_t iTolerance = 0);
// Every pixel of rArea is c; on failure the surface is saved.
::testing::AssertionResult AreaIs(const gfxdc_sw& dc, const rect& rArea, argb c);
// Pixels of rArea equal the other surface's at the same places.
::testing::AssertionResult SameArea(const gfxdc_sw& dc, const gfxdc_sw& other, const rect& rArea);

// The one-line box bmpfont::DrawText gives the text at (x, y), measured only.
rect TextBox(const wchar_t* pText, const bmpfont& font, textflags uFlags = 0, int32_t x = 0, int32_t y = 0);
// The box of the text wrapped at iWidth.
rect WrappedTextBox(const wchar_t* pText, const bmpfont& font, int32_t iWidth, textflags uFlags = 0);

::std::ostream& operator<<(::std::ostream& os, const rect& r);
bool operator==(const rect& a, const rect& b);
inline bool operator!=(const rect& a, const rect& b)
{
    return !(a == b);
}

// ---- Gestures ----

// A gesture event as the gesture manager hands it out.
gestureevent MakeGesture(uint32_t uType, float fX, float fY, uint32_t uFlags = 0, control* pTarget = nullptr);
// Hands one crafted event to the control's HandleGesture; its answer.
uint32_t SendGesture(control* pCtl, uint32_t uType, float fX, float fY, uint32_t uFlags = 0);

// A touch source reporting what the script last set.
class uitouchsrc : public gesttouchsrc
{
public:
    bool GetState(int32_t& iX, int32_t& iY) override;
    bool IsOpen() override { return m_bOpen; }

    bool m_bOpen = true;
    bool m_bDown = false;
    int32_t m_iX = 0;
    int32_t m_iY = 0;
};

// A finger on the screen: every step sets the touch source, advances the
// fake clock by one frame and polls the real gesture manager, which
// delivers to the screen's tree the way the refresh loop does.
class uifinger
{
public:
    static constexpr uint32_t FRAME_MS = 16;

    uifinger(uiscreen& screen, fakeclock& clock);
    uifinger(const uifinger&) = delete;
    uifinger& operator=(const uifinger&) = delete;

    void Down(int32_t x, int32_t y);
    void MoveTo(int32_t x, int32_t y);
    void Up();
    // Frames of uMs with the finger as it is.
    void Wait(uint32_t uMs);
    // Down, one frame, up: a tap well inside the tap time.
    void Tap(int32_t x, int32_t y);
    // Down, held uMs, up.
    void Hold(int32_t x, int32_t y, uint32_t uMs);
    gesturemanreal& Manager() { return m_man; }
    uitouchsrc& Source() { return m_src; }

private:
    void Step(uint32_t uMs);

    fakeclock& m_clock;
    uitouchsrc m_src;
    gesturemanreal m_man;
};

// ---- Notices ----

struct noticerec {
    control* pSender;
    uint32_t uCode;
    uint32_t uA;
    uint32_t uB;
};

// What a recording control saw, with what it answers.
struct noticebook {
    std::vector<noticerec> vNotices;
    // Answer to every notice (nonzero: handled, so bubbling stops here).
    uint32_t uResult = 1;
    // Runs after a notice is recorded (it may change the tree).
    std::function<void(const noticerec&)> fnOnNotice;

    uint32_t Record(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB);
    std::vector<uint32_t> Codes() const;
    int32_t Count(uint32_t uCode) const;
    // The last notice with that code; null when none came.
    const noticerec* Last(uint32_t uCode) const;
    void Clear() { vNotices.clear(); }
};

// A parent stack that records every notice reaching it.
class noticestack : public controlstack
{
public:
    explicit noticestack(control* pParent, const rect& r = {0, 0, 1000, 1000}, bool bHierarchical = false);
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;
    noticebook m_book;
};

// A leaf control that records every notice reaching it (answer 0 by default,
// so notices bubble on).
class noticectl : public control
{
public:
    explicit noticectl(control* pParent, const rect& r = {0, 0, 10, 10});
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;
    noticebook m_book;
};

// ---- Assertions ----

// The regular expression a death test matches the handler's line with.
std::string AssertionPattern(const char* szExpr);

// The statement ends the program through the assertion handler with szExpr.
#define EXPECT_ASSERTION(statement, szExpr)                                                                            \
    EXPECT_EXIT(statement, ::testing::ExitedWithCode(255), AssertionPattern(szExpr))
