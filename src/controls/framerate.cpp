/*
 * Tick folds each frame's duration into m_fRate and asks for a repaint; Draw only formats the
 * value Tick left behind.
 */
#include "controls/framerate.h"

#include <cstdio>

#include "cmnctl/palette.h"
#include "gfx/bmpfonts.h"
#include "gfx/gfxdc_vivante.h"
#include "runtime/thread.h"

namespace {
constexpr float FRAMERATE_SMOOTH = 0.1f;
} // namespace

framerate::framerate(control* pParent, bool bDraws)
    : control(pParent, bDraws), m_uLastTickMs(NowMs()), m_fRate(-1.0f), m_uLastPrintMs(m_uLastTickMs)
{
    SetZ(FRAMERATE_Z);
    SetRect({0, 0, FRAMERATE_W, FRAMERATE_H});
}

framerate::~framerate() = default;

void framerate::Tick()
{
    uint32_t uNow = NowMs();
    // Unsigned subtraction stays right when the millisecond counter wraps.
    uint32_t uDelta = uNow - m_uLastTickMs;
    m_uLastTickMs = uNow;
    // Two ticks within one millisecond count as 1000 frames per second, which avoids dividing by
    // zero.
    float fInstant = uDelta == 0 ? 1000.0f : 1000.0f / float(uDelta);
    // The negative start value makes the first tick take its rate whole; later ones move a tenth
    // of the way, so 50 followed by an instant 20 gives 47.
    m_fRate = m_fRate < 0.0f ? fInstant : FRAMERATE_SMOOTH * fInstant + (1.0f - FRAMERATE_SMOOTH) * m_fRate;
    Invalidate();
    if (uNow - m_uLastPrintMs >= FRAMERATE_PRINT_MS) {
        m_uLastPrintMs = uNow;
        std::printf("FR=%1.1f\r\n", double(m_fRate));
    }
}

void framerate::Draw(gfxdc* pDC, const rect*, controlrenderer*)
{
    char szText[FRAMERATE_TEXT_CNT + 1];
    std::snprintf(szText, sizeof szText, "%1.1f", double(m_fRate));
    wchar_t wszText[FRAMERATE_TEXT_CNT + 1];
    size_t i = 0;
    for (; szText[i] != '\0'; ++i) {
        wszText[i] = wchar_t(szText[i]);
    }
    wszText[i] = L'\0';
    pDC->SetForeColor(PALETTE_FRAMERATE, BLENDMODE_OVER);
    rect rBox;
    bmpfont::DrawText(rBox, pDC, FRAMERATE_W - 1, 0, BMPFONT_DRAW_R, wszText, bmpfont43);
}
