/*
 * Drives the screensaver overlay from its tick, which looks at wake keys first, then at
 * auto-sleep, and only then at slides. Putting up a slide asks for the next wallpaper to be loaded
 * on a later pass, so decoding and switching fall in different ticks once the first slide is up.
 * Being shown hands the hole's rectangle to ssman and then asks for play; a key or a press asks
 * for pause and lowers the overlay.
 */
#include "pages/sspg.h"

#include "appsvc/datalog.h"
#include "config/cfgsetting.h"
#include "gfx/gfxdc_vivante.h"
#include "images/images.h"
#include "linux/keystroke.h"
#include "pages/pages.h"
#include "pages/ssman.h"
#include "runtime/thread.h"
#include "winman/gestureman.h"
#include "winman/notice.h"

namespace {

constexpr argb HOLE_COLOUR = 0;
constexpr int32_t HOLE_Z = -1;
constexpr int32_t ICONS_Z = 1;
constexpr uint32_t ICONS_ANCHOR = 3;
constexpr uint32_t ICONS_COLUMNS = 8;
const rect SCREEN = {0, 0, 1024, 768};

} // namespace

sspg::sspg() : controlstack(nullptr, false, SCREEN)
{
    m_pSlide = std::make_unique<controlimg>(this);
    m_pHole = std::make_unique<controlfill>(this);
    m_pIcons = std::make_unique<msgcenter>(this, ICONS_ANCHOR, false, ICONS_COLUMNS);

    m_pSlide->SetRect(SCREEN);
    m_pHole->SetColor(HOLE_COLOUR, BLENDMODE_COPY);
    m_pHole->SetZ(HOLE_Z);
    m_pIcons->SetPos(0, SCREEN.h / 2);
    m_pIcons->SetZ(ICONS_Z);
}

sspg::~sspg() = default;

void sspg::Tick()
{
    // Tested before auto-sleep, so a key wins when both fall in the same pass.
    if (keystroke::GetKey() != 0) {
        keystroke::Reset();
        ssman::SetVideoStateB();
        pages::ShowScreensaver(false);
        return;
    }
    if (vCfgSetting.IsAutoSleepOn() && pages::GetIdleTime() >= vCfgSetting.GetAutoSleepDelay()) {
        pages::ShowSleep(true);
        return;
    }
    // Both flags start set, so the first pass loads and then shows; loading must stay above the
    // slide step.
    if (m_bPreload) {
        images::LoadWallpaper();
        m_bPreload = false;
    }
    if (m_bShowNow || ElapsedMs(m_uLastSlide) >= SLIDE_MS) {
        PutUpSlide();
    }
    controlstack::Tick();
}

void sspg::PutUpSlide()
{
    m_bShowNow = false;
    m_uLastSlide = NowMs();
    images::GetWallpaper();
    m_bPreload = true;
    // The control only draws the image; the library keeps it.
    gfxdc& image = const_cast<gfxdc&>(images::GetImage(IMGCAT_WALLPAPER, 0));
    int32_t iW = image.GetWidth();
    int32_t iH = image.GetHeight();
    m_pSlide->SetImage(&image);
    // An 800x600 image lands at (112, 84); one larger than the screen gets negative offsets and is
    // cropped evenly.
    m_pSlide->SetRect({(SCREEN.w - iW) / 2, (SCREEN.h - iH) / 2, iW, iH});
}

uint32_t sspg::HandleGesture(gestureevent* pEvent)
{
    if (pEvent->uType != GESTURE_PRESS) {
        return 0;
    }
    // The rest of this touch comes here, not to the page that reappears.
    pEvent->uFlags = GESTURE_WANT_TAP | GESTURE_WANT_HOLD;
    pEvent->pTarget = this;
    ssman::SetVideoStateB();
    pages::ShowScreensaver(false);
    return 1;
}

uint32_t sspg::OnMessage(control*, uint32_t uCode, uint32_t, uint32_t)
{
    if (uCode == CTLN_PAGE_SHOWN) {
        datalog::SetMode(datalog::MODE_IDLE, wstr(L"screensaver"));
        ssman::SetWindowRect(m_pHole->GetRect(), VIDEO_FLAGS);
        ssman::SetVideoStateA();
    }
    return 0;
}
