// Test controls that record what reaches them: gestures, notices, ticks,
// damage visits and the clip of every draw.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gfx/gfxdc_vivante.h"
#include "winman/control.h"
#include "winman/gestureman.h"

typedef std::vector<std::string> eventlog;

std::string GestureText(const gestureevent& ev);
// The line a recording control logs for a notice.
std::string NoticeLine(const std::string& sName, uint32_t uCode);

// Per-frame facts a control keeps about its draws.
struct drawrecord {
    int iDraws = 0;
    int32_t iBuffer = -1;
    rect rClipBounds = {0, 0, 0, 0};
    rectrgn rgnClip;
};

// What both recording controls log and answer to messages and ticks.
struct recorder {
    recorder(const char* szName, eventlog* pLog) : m_sName(szName), m_pLog(pLog) {}
    // Logs the notice and runs m_fnOnMessage; gives m_uMessageResult.
    uint32_t RecordMessage(uint32_t uCode);
    void RecordTick();

    std::string m_sName;
    eventlog* m_pLog;
    uint32_t m_uMessageResult = 0;
    std::function<void()> m_fnOnMessage;
    bool m_bLogTicks = false;
};

class recctl : public control, public recorder
{
public:
    recctl(control* pParent, const char* szName, eventlog* pLog, const rect& r = {0, 0, 0, 0}, bool bDraws = true);

    uint32_t HandleGesture(gestureevent* pEvent) override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;
    void Tick() override;
    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;
    void CollectDamage(rectrgn* pRgn, int32_t iBuf, int32_t iBufCnt, controlrenderer* pRenderer, bool bHierarchical,
                       bool bNoDamage) override;

    // Content change, as a derived control's setter would do it.
    void SetColour(argb cColour)
    {
        if (cColour != m_cColour) {
            m_cColour = cColour;
            Invalidate();
        }
    }
    argb Colour() const { return m_cColour; }
    // Forgets the draw records.
    void ResetDraws() { m_draw = drawrecord(); }
    const drawrecord& Draws() const { return m_draw; }

    // What HandleGesture answers, by event type (press, move, drag, release, tap, hold).
    uint32_t m_uAcceptPress = 1;
    uint32_t m_uAcceptMove = 1;
    uint32_t m_uAcceptHold = 1;
    uint32_t m_uAcceptDrag = 1;
    uint32_t m_uPressFlags = GESTURE_WANT_TAP;
    int m_iDamageVisits = 0;

private:
    argb m_cColour = 0xFF808080u;
    drawrecord m_draw;
};

class recstack : public controlstack, public recorder
{
public:
    recstack(control* pParent, const char* szName, eventlog* pLog, bool bHierarchical, const rect& r);
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;
    void Tick() override;
};

// A surface over memory of the test's own (not video memory).
class testsurface
{
public:
    testsurface(int32_t iWidth, int32_t iHeight, argb cFill = 0);
    gfxdc& DC() { return m_dc; }
    argb At(int32_t x, int32_t y) const { return m_vPixels[size_t(y) * size_t(m_iWidth) + size_t(x)]; }
    const std::vector<argb>& Pixels() const { return m_vPixels; }
    void Fill(argb c);

private:
    int32_t m_iWidth;
    std::vector<argb> m_vPixels;
    gfxdc m_dc;
};
