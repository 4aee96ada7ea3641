#include "winman/refresh.h"

#include <memory>

#include "linux/linuxgfx.h"
#include "linux/linuxtouch.h"
#include "runtime/assertfail.h"
#include "runtime/thread.h"
#include "services/wakeset.h"

namespace {

constexpr uint32_t MS_PER_SECOND = 1000;

struct screenrecord {
    controlset renderer;
    refresh::gesturefilter pfnFilter = nullptr;
    void* pFilterContext = nullptr;
    uint32_t uFrameRate = refresh::DEFAULT_FRAME_RATE;
    uint32_t uLastFrameMs = 0;
    // Frames still flipped after one that drew, whatever they draw: until
    // every buffer has caught up, the shown one may lag the tree.
    int32_t iFlipsOwed = 0;
    // Frames in a row that drew and flipped nothing with nothing under way.
    uint32_t uQuietFrames = 0;
    gfxfb* pScreen = nullptr;
    std::unique_ptr<gestureman> pGestures;
};

screenrecord g_screen0;

screenrecord& Screen(uint32_t uIdx)
{
    ASSERT(uIdx<WINMAN_SCREEN_CNT);
    return g_screen0;
}

uint32_t DefaultDelivery(uint32_t uIdx, gestureevent* pEvent)
{
    return refresh::DeliverGesture(&Screen(uIdx).renderer, pEvent);
}

uint32_t ScreenGesture(void* pContext, gestureevent* pEvent)
{
    uint32_t uIdx = uint32_t(reinterpret_cast<uintptr_t>(pContext));
    screenrecord& scr = Screen(uIdx);
    if (scr.pfnFilter != nullptr)
        return scr.pfnFilter(scr.pFilterContext, pEvent, DefaultDelivery, uIdx);
    return refresh::DeliverGesture(&scr.renderer, pEvent);
}

// (rate + 999) / rate: 10 ms at 100 frames a second, 17 ms at 60.
uint32_t FrameIntervalMs(uint32_t uRate)
{
    return uint32_t((uint64_t(uRate) + MS_PER_SECOND - 1) / uRate);
}

// Input, a busy module, a worker's wake-up or a changed tree: the frames
// follow the frame rate again from this pass on.
void NoteActivity(screenrecord& scr)
{
    if (wakeset::IsBusy() || wakeset::WasWoken() || control::TakeTreeChanged())
        scr.uQuietFrames = 0;
}

uint32_t PaceMs(const screenrecord& scr)
{
    const uint32_t uInterval = FrameIntervalMs(scr.uFrameRate);
    if (scr.uQuietFrames < refresh::QUIET_FRAMES_BEFORE_IDLE)
        return uInterval;
    return uInterval > refresh::IDLE_FRAME_MS ? uInterval : refresh::IDLE_FRAME_MS;
}

// When the next frame is due, from the last one. Backed off, a frame asks
// for no wake-up of its own: it comes with the first pass IDLE_FRAME_MS
// after the last one, and the loop never sleeps past its idle limit (the
// controller poll and the watchdog wake it about as often anyway).
void ReportDue(const screenrecord& scr)
{
    if (scr.uQuietFrames >= refresh::QUIET_FRAMES_BEFORE_IDLE)
        return;
    const uint32_t uPace = PaceMs(scr);
    const uint32_t uElapsed = ElapsedMs(scr.uLastFrameMs);
    wakeset::DueIn(uElapsed < uPace ? uPace - uElapsed : 0);
}

} // namespace

namespace refresh {

void Init()
{
    g_screen0.uFrameRate = DEFAULT_FRAME_RATE;
    g_screen0.uLastFrameMs = NowMs();
    g_screen0.iFlipsOwed = 0;
    g_screen0.uQuietFrames = 0;
    g_screen0.pScreen = nullptr;
    g_screen0.pGestures.reset();
    g_screen0.pfnFilter = nullptr;
    g_screen0.pFilterContext = nullptr;
}

void SetScreen(uint32_t uIdx, gfxfb* pScreen, gesttouchsrc* pTouch)
{
    screenrecord& scr = Screen(uIdx);
    // What the renderer recorded was drawn into other buffers, if any.
    if (pScreen != nullptr)
        scr.renderer.Restart(int32_t(pScreen->GetDrawIndex() % uint32_t(scr.renderer.GetBufferCount())));
    scr.pScreen = pScreen;
    scr.pGestures.reset();
    if (pTouch != nullptr)
        scr.pGestures = gesturemanreal::Create(pTouch, ScreenGesture, reinterpret_cast<void*>(uintptr_t(uIdx)));
}

void SetFrameRate(uint32_t uFramesPerSecond)
{
    if (uFramesPerSecond != 0)
        g_screen0.uFrameRate = uFramesPerSecond;
}

uint32_t GetFrameRate()
{
    return g_screen0.uFrameRate;
}

controlstack* GetRoot(uint32_t uIdx)
{
    return Screen(uIdx).renderer.GetRoot();
}

void SetRoot(uint32_t uIdx, controlstack* pRoot)
{
    Screen(uIdx).renderer.SetRoot(pRoot);
    Screen(uIdx).uQuietFrames = 0;
}

void SetGestureFilter(uint32_t uIdx, gesturefilter pfnFilter, void* pContext)
{
    screenrecord& scr = Screen(uIdx);
    scr.pfnFilter = pfnFilter;
    scr.pFilterContext = pContext;
}

void Tick()
{
    screenrecord& scr = g_screen0;
    NoteActivity(scr);
    if (ElapsedMs(scr.uLastFrameMs) < PaceMs(scr)) {
        ReportDue(scr);
        return;
    }
    // One frame in flight: the buffer drawn next must no longer be waiting
    // to be shown. The pan thread wakes the loop when it is.
    if (scr.pScreen != nullptr && !scr.pScreen->IsFlipDone())
        return;
    scr.uLastFrameMs = NowMs();
    // Every touch event of the frame is delivered before it is drawn.
    if (scr.pGestures)
        scr.pGestures->Poll();
    if (scr.pScreen == nullptr) {
        ReportDue(scr);
        return;
    }
    scr.pScreen->BeginFrame();
    int32_t iRendererBuffer = scr.renderer.GetNextIndex();
    int32_t iScreenBuffer = int32_t(scr.pScreen->GetDrawIndex());
    ASSERT(iRendererBuffer==iScreenBuffer);
    // An unchanged tree is not flipped again.
    bool bFlip = true;
    if (scr.renderer.Render(scr.pScreen, nullptr, scr.iFlipsOwed == 0)) {
        scr.iFlipsOwed = scr.renderer.GetBufferCount() - 1;
    } else if (scr.iFlipsOwed > 0) {
        --scr.iFlipsOwed;
    } else {
        bFlip = false;
    }
    // What the frame's own ticks changed it has drawn.
    control::TakeTreeChanged();
    if (bFlip)
        scr.uQuietFrames = 0;
    else if (scr.uQuietFrames < QUIET_FRAMES_BEFORE_IDLE)
        ++scr.uQuietFrames;
    ReportDue(scr);
    if (bFlip)
        scr.pScreen->Flip();
}

void EndPass()
{
    screenrecord& scr = g_screen0;
    if (scr.uQuietFrames == 0)
        return;
    NoteActivity(scr);
    if (scr.uQuietFrames == 0)
        ReportDue(scr);
}

void Term()
{
    g_screen0.pGestures.reset();
}

uint32_t DeliverGesture(controlset* pScreen, gestureevent* pEvent)
{
    if (pEvent->uType == GESTURE_PRESS) {
        controlstack* pRoot = pScreen->GetRoot();
        return pRoot != nullptr ? pRoot->HandleGesture(pEvent) : 0;
    }
    return pEvent->pTarget != nullptr ? pEvent->pTarget->HandleGesture(pEvent) : 0;
}

controlset& GetRenderer(uint32_t uIdx)
{
    return Screen(uIdx).renderer;
}

gestureman* GetGestureManager(uint32_t uIdx)
{
    return Screen(uIdx).pGestures.get();
}

} // namespace refresh
