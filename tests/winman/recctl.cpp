/*
 * Turns what reaches the test controls into "name: text" lines in an event log that several
 * controls can share, so one log shows the order of calls across a tree. recctl and recstack pass
 * notices and ticks to their common recorder base, and answers come from fields the test sets. A
 * null log switches off the lines, not the answers.
 */
#include "recctl.h"

#include <algorithm>
#include <cstdio>

std::string GestureText(const gestureevent& ev)
{
    const char* szType = "?";
    switch (ev.uType) {
    case GESTURE_PRESS: szType = "press"; break;
    case GESTURE_MOVE: szType = "move"; break;
    case GESTURE_DRAG: szType = "drag"; break;
    case GESTURE_RELEASE: szType = "release"; break;
    case GESTURE_TAP: szType = "tap"; break;
    case GESTURE_HOLD: szType = "hold"; break;
    default: break;
    }
    char acText[80];
    // %g drops trailing zeros: a press at 12.5, 8 reads "press 12.5,8". An unlisted type reads
    // "?".
    std::snprintf(acText, sizeof(acText), "%s %g,%g", szType, double(ev.fX), double(ev.fY));
    return acText;
}

std::string NoticeLine(const std::string& sName, uint32_t uCode)
{
    return sName + ": " + std::to_string(uCode);
}

uint32_t recorder::RecordMessage(uint32_t uCode)
{
    if (m_pLog != nullptr)
        m_pLog->push_back(NoticeLine(m_sName, uCode));
    // The handler may destroy the control: nothing of it is read afterwards.
    uint32_t uResult = m_uMessageResult;
    // Runs from a copy, because destroying the control would also destroy m_fnOnMessage and its
    // captures in the middle of the call.
    std::function<void()> fn = m_fnOnMessage;
    if (fn)
        fn();
    return uResult;
}

void recorder::RecordTick()
{
    if (m_bLogTicks && m_pLog != nullptr)
        m_pLog->push_back(m_sName + ": tick");
}

recctl::recctl(control* pParent, const char* szName, eventlog* pLog, const rect& r, bool bDraws)
    : control(pParent, bDraws), recorder(szName, pLog)
{
    control::SetRect(r);
}

uint32_t recctl::HandleGesture(gestureevent* pEvent)
{
    if (m_pLog != nullptr)
        m_pLog->push_back(m_sName + ": " + GestureText(*pEvent));
    switch (pEvent->uType) {
    case GESTURE_PRESS:
        // A refused press keeps its flags as they were for the next control asked.
        if (m_uAcceptPress != 0)
            pEvent->uFlags = m_uPressFlags;
        return m_uAcceptPress;
    case GESTURE_MOVE: return m_uAcceptMove;
    case GESTURE_DRAG: return m_uAcceptDrag;
    case GESTURE_HOLD: return m_uAcceptHold;
    // Release, tap and unlisted types are accepted.
    default: return 1;
    }
}

uint32_t recctl::OnMessage(control*, uint32_t uCode, uint32_t, uint32_t)
{
    return RecordMessage(uCode);
}

void recctl::Tick()
{
    RecordTick();
}

void recctl::Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer)
{
    ++m_draw.iDraws;
    m_draw.iBuffer = pRenderer->GetBufferIndex();
    // Clips add up until ResetDraws, so the bounds cover all draws since then, while iBuffer tells
    // of the latest one.
    m_draw.rgnClip.AddRegion(pDC->GetClip());
    m_draw.rgnClip.GetBounds(m_draw.rClipBounds);
    pDC->SetFillColor(m_cColour, BLENDMODE_OVER);
    // Starts at 0, 0 and takes just the size from prScreen: the fill is in the control's own
    // coordinates.
    rect r = {0, 0, prScreen->w, prScreen->h};
    pDC->FillRect(r);
}

void recctl::CollectDamage(rectrgn* pRgn, int32_t iBuf, int32_t iBufCnt, controlrenderer* pRenderer, bool bHierarchical,
                           bool bNoDamage)
{
    ++m_iDamageVisits;
    control::CollectDamage(pRgn, iBuf, iBufCnt, pRenderer, bHierarchical, bNoDamage);
}

recstack::recstack(control* pParent, const char* szName, eventlog* pLog, bool bHierarchical, const rect& r)
    : controlstack(pParent, bHierarchical, r), recorder(szName, pLog)
{}

uint32_t recstack::OnMessage(control*, uint32_t uCode, uint32_t, uint32_t)
{
    return RecordMessage(uCode);
}

void recstack::Tick()
{
    // Logged before the base class passes the tick on, so a stack's line precedes those of its
    // entries.
    RecordTick();
    controlstack::Tick();
}

testsurface::testsurface(int32_t iWidth, int32_t iHeight, argb cFill)
    : m_iWidth(iWidth), m_vPixels(size_t(iWidth) * size_t(iHeight), cFill),
      m_dc(m_vPixels.data(), iWidth, iHeight, iWidth)
{}

void testsurface::Fill(argb c)
{
    std::fill(m_vPixels.begin(), m_vPixels.end(), c);
}
