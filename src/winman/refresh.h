// The refresh loop: ties the control tree to the screen and the main loop.
// Per screen it holds the root renderer, the frame-buffer screen, the gesture
// manager and an optional gesture filter; its tick polls the gestures and
// renders a frame whenever the frame interval has passed and the screen has
// shown the previous one. After QUIET_FRAMES_BEFORE_IDLE frames in a row
// that drew nothing while nothing was under way, a frame comes with the
// first pass at least IDLE_FRAME_MS after the last one, and the loop is not
// woken for it: it sleeps at most its idle limit (services/wakeset), so
// while idle, control ticks run up to that late. Input, a busy module, a
// worker's wake-up or any change to the tree brings back the frame rate
// from the pass that sees it.
#pragma once

#include <cstdint>

#include "winman/control.h"
#include "winman/gestureman.h"

class gfxfb;
class gesttouchsrc;

constexpr uint32_t WINMAN_SCREEN_CNT = 1;

namespace refresh {

constexpr uint32_t DEFAULT_FRAME_RATE = 60;
constexpr uint32_t QUIET_FRAMES_BEFORE_IDLE = 3;
constexpr uint32_t IDLE_FRAME_MS = 50;

// Delivers an event to the control tree of screen uIdx.
typedef uint32_t (*defaultdelivery)(uint32_t uIdx, gestureevent* pEvent);
// Decides itself whether and when to call the default delivery.
typedef uint32_t (*gesturefilter)(void* pContext, gestureevent* pEvent, defaultdelivery pfnDefault, uint32_t uIdx);

// Start-up: frame rate 60, no screen, no gestures, no filter.
void Init();
// The screen to draw on and the touch source of its gestures (either may be
// null). Drawing resumes in the screen's draw buffer with a full repaint.
void SetScreen(uint32_t uIdx, gfxfb* pScreen, gesttouchsrc* pTouch);
// 0 keeps the current rate.
void SetFrameRate(uint32_t uFramesPerSecond);
controlstack* GetRoot(uint32_t uIdx);
// The whole screen is repainted under the new root.
void SetRoot(uint32_t uIdx, controlstack* pRoot);
// A null filter restores direct delivery.
void SetGestureFilter(uint32_t uIdx, gesturefilter pfnFilter, void* pContext);
// Every pass of the main loop.
void Tick();
// Last in every pass: what later modules did this pass still quickens the
// next frame.
void EndPass();
// Shut-down: the gesture manager goes.
void Term();

// The default delivery: a press is hit-tested from the root, every later
// event goes to the control that accepted the press.
uint32_t DeliverGesture(controlset* pScreen, gestureevent* pEvent);

// For tests and diagnostics.
controlset& GetRenderer(uint32_t uIdx);
gestureman* GetGestureManager(uint32_t uIdx);
uint32_t GetFrameRate();

} // namespace refresh
