/*
 * Turns a literal, or a phrase id with parameters, into one formatted string and draws or measures
 * it in a box under four rotations. The text setters store their input and go through Reformat,
 * which refreshes m_sFormatted and sends CTLN_TEXT_CHANGED when the result differs; a language
 * message takes the same path. DrawInRect works on that string: it finds a start point along and
 * across the lines, then maps the two onto x and y according to the rotation.
 */
#include "cmnctl/txtctl.h"

#include "gfx/gfxdc_vivante.h"
#include "runtime/assertfail.h"
#include "text/uiphrases.h"

namespace cmnctl {

namespace {

// The coordinate across the lines where the text starts: rows are the
// vertical anchor (top, centre, bottom groups), columns the rotation.
int32_t AcrossStart(const rect& r, uint32_t uRot, uint32_t uVAnchor)
{
    if (uVAnchor > BMPFONT_VALIGN_BOTTOM) {
        ASSERT(0);
    }
    // The comparison relies on the order of the anchor values: up to BMPFONT_VALIGN_CAPS they hang
    // from the first edge, and past it everything but the centre hangs from the last.
    const int32_t iGroup = uVAnchor <= BMPFONT_VALIGN_CAPS ? 0 : (uVAnchor == BMPFONT_VALIGN_CENTRE ? 1 : 2);
    // Reversed axes round the middle the other way, so that it lies equally far from the edge
    // where the lines begin: with y = 0 and h = 10, unrotated text gets 4 and text turned by 180
    // gets 5, both 4 pixels from their own first row.
    switch (uRot) {
    case BMPFONT_ROT_0: return iGroup == 0 ? r.y : (iGroup == 1 ? r.y + (r.h - 1) / 2 : r.y + r.h - 1);
    case BMPFONT_ROT_CW: return iGroup == 0 ? r.x + r.w - 1 : (iGroup == 1 ? r.x + r.w / 2 : r.x);
    case BMPFONT_ROT_180: return iGroup == 0 ? r.y + r.h - 1 : (iGroup == 1 ? r.y + r.h / 2 : r.y);
    default: return iGroup == 0 ? r.x : (iGroup == 1 ? r.x + (r.w - 1) / 2 : r.x + r.w - 1);
    }
}

// The coordinate along the lines for an anchored text: the justification
// picks the start, middle or end of the box in reading order.
int32_t AlongAnchored(const rect& r, uint32_t uRot, uint32_t uJustify)
{
    // Keeps uJustify within the three-entry arrays below.
    if (uJustify > BMPFONT_DRAW_R) {
        return 0;
    }
    switch (uRot) {
    case BMPFONT_ROT_0: {
        const int32_t ai[3] = {r.x, r.x + (r.w - 1) / 2, r.x + r.w - 1};
        return ai[uJustify];
    }
    case BMPFONT_ROT_180: {
        const int32_t ai[3] = {r.x + r.w - 1, r.x + r.w / 2, r.x};
        return ai[uJustify];
    }
    case BMPFONT_ROT_CW: {
        const int32_t ai[3] = {r.y, r.y + (r.h - 1) / 2, r.y + r.h - 1};
        return ai[uJustify];
    }
    default: {
        const int32_t ai[3] = {r.y + r.h - 1, r.y + r.h / 2, r.y};
        return ai[uJustify];
    }
    }
}

// The box edge where reading starts.
int32_t AlongReadingStart(const rect& r, uint32_t uRot)
{
    switch (uRot) {
    case BMPFONT_ROT_0: return r.x;
    case BMPFONT_ROT_CW: return r.y;
    case BMPFONT_ROT_180: return r.x + r.w - 1;
    default: return r.y + r.h - 1;
    }
}

bool RunsAlongY(uint32_t uRot)
{
    return uRot == BMPFONT_ROT_CW || uRot == BMPFONT_ROT_CCW;
}

struct directiontext {
    uint32_t uRotation;
    bool bMirrored;
};

constexpr uint32_t DIRECTION_MASK = 7;

// Indexed by the low three bits of a direction; each rotation occurs twice, once plain and once
// mirrored.
const directiontext s_aDirectionText[DIRECTION_MASK + 1] = {
    {BMPFONT_ROT_0, false},  {BMPFONT_ROT_0, true},   {BMPFONT_ROT_180, true},  {BMPFONT_ROT_180, false},
    {BMPFONT_ROT_CCW, true}, {BMPFONT_ROT_CW, false}, {BMPFONT_ROT_CCW, false}, {BMPFONT_ROT_CW, true},
};

} // namespace

uint32_t DirectionRotation(uint32_t uDirection)
{
    return s_aDirectionText[uDirection & DIRECTION_MASK].uRotation;
}

bool DirectionMirrorsJustify(uint32_t uDirection)
{
    return s_aDirectionText[uDirection & DIRECTION_MASK].bMirrored;
}

uint32_t DirectionJustify(uint32_t uDirection, uint32_t uAlign)
{
    if (uAlign > BMPFONT_DRAW_R) {
        return uAlign & BMPFONT_JUSTIFY_MASK;
    }
    // Mirroring swaps start and end: 0 becomes BMPFONT_DRAW_R and BMPFONT_DRAW_R becomes 0.
    return DirectionMirrorsJustify(uDirection) ? BMPFONT_DRAW_R - uAlign : uAlign;
}

txtctl::txtctl(control* pParent, const bmpfont* pFont)
    : control(pParent, true), m_uTextId(0), m_auParamId{0, 0, 0, 0}, m_pFont(pFont), m_byIdFlags(0)
{}

void txtctl::NotifyChanged()
{
    control::Broadcast(this, BCAST_BUBBLE, this, CTLN_TEXT_CHANGED, 0, 0);
}

void txtctl::SetText(const wstr& sText)
{
    // An equal text is skipped only while a literal is showing. After SetTextId it must still go
    // through to clear ID_MAIN, or the next Reformat would bring the phrase back.
    if (!(m_byIdFlags & ID_MAIN) && m_sText == sText) {
        return;
    }
    m_byIdFlags = static_cast<uint8_t>(m_byIdFlags & ~ID_MAIN);
    m_sText = sText;
    Reformat();
    // Owners learn of every new literal, even one that formats the same.
    NotifyChanged();
}

void txtctl::SetTextId(uint32_t uId)
{
    m_uTextId = uId;
    m_byIdFlags = static_cast<uint8_t>(m_byIdFlags | ID_MAIN);
    Reformat();
}

// Parameters show only within a phrase; under a literal main text they are just kept for a later
// SetTextId.
void txtctl::SetParam(uint32_t uIdx, const wstr& sText)
{
    ASSERT(uIdx<4);
    m_asParam[uIdx] = sText;
    m_byIdFlags = static_cast<uint8_t>(m_byIdFlags & ~ParamFlag(uIdx));
    Reformat();
}

void txtctl::SetParamId(uint32_t uIdx, uint32_t uId)
{
    ASSERT(uIdx<4);
    m_auParamId[uIdx] = uId;
    m_byIdFlags = static_cast<uint8_t>(m_byIdFlags | ParamFlag(uIdx));
    Reformat();
}

void txtctl::SetFont(const bmpfont* pFont)
{
    m_pFont = pFont;
    Invalidate();
}

void txtctl::Reformat()
{
    const wstr sBefore = m_sFormatted;
    if (m_byIdFlags & ID_MAIN) {
        const phrasetable& table = g_UiPhrases;
        for (uint32_t u = 0; u < TXTCTL_PARAM_CNT; ++u) {
            if (m_byIdFlags & ParamFlag(u)) {
                m_asParam[u] = table.GetString(m_auParamId[u]);
            }
        }
        // The phrase overwrites m_sText, so an earlier literal is gone, while literal parameters
        // stay in m_asParam for the next language.
        m_sText =
            table.Format(m_uTextId, m_asParam[0].Str(), m_asParam[1].Str(), m_asParam[2].Str(), m_asParam[3].Str());
    }
    m_sFormatted = m_sText;
    if (m_sFormatted != sBefore) {
        NotifyChanged();
    }
}

uint32_t txtctl::OnMessage(control* /*pSender*/, uint32_t uCode, uint32_t /*uA*/, uint32_t /*uB*/)
{
    if (uCode == CTLN_LANGUAGE) {
        Reformat();
        return 1;
    }
    return 0;
}

void txtctl::DrawInRect(rect* prOut, gfxdc* pDC, const rect* prBox, int32_t iMode, uint32_t uFlags) const
{
    rect rOut = {0, 0, 0, 0};
    const rect& r = *prBox;
    if (!m_pFont) {
        if (prOut) {
            *prOut = {r.x, r.y, 0, 0};
        }
        return;
    }
    if (iMode == TXTDRAW_POINT) {
        bmpfont::DrawText(rOut, pDC, r.x, r.y, uFlags, m_sFormatted.Str(), *m_pFont);
        if (prOut) {
            *prOut = rOut;
        }
        return;
    }
    const uint32_t uRot = uFlags & BMPFONT_ROT_MASK;
    const int32_t iAcross = AcrossStart(r, uRot, uFlags & BMPFONT_VALIGN_MASK);
    int32_t iAlong;
    constexpr textflags WIDTH_BITS = BMPFONT_JUSTIFY_WIDTH | BMPFONT_WRAP;
    if (iMode == TXTDRAW_ANCHORED) {
        iAlong = AlongAnchored(r, uRot, uFlags & BMPFONT_JUSTIFY_MASK);
        // The start point already carries the justification, so the width rules must not apply as
        // well.
        uFlags &= ~WIDTH_BITS;
    } else {
        iAlong = AlongReadingStart(r, uRot);
        // Clearing both bits first lets the mode alone decide them, whatever the caller passed.
        uFlags = (uFlags & ~WIDTH_BITS) | (iMode == TXTDRAW_WRAPPED ? WIDTH_BITS : BMPFONT_JUSTIFY_WIDTH);
    }
    const bool bAlongY = RunsAlongY(uRot);
    // For a 100 by 20 box at (0, 0), turned clockwise with a top anchor and start justification, x
    // is 99, y is 0 and the line length is the height, 20.
    const int32_t x = bAlongY ? iAcross : iAlong;
    const int32_t y = bAlongY ? iAlong : iAcross;
    const int32_t iWidth = bAlongY ? r.h : r.w;
    bmpfont::DrawTextEx(rOut, pDC, x, y, iWidth, uFlags, m_sFormatted.Str(), *m_pFont, 0);
    if (prOut) {
        *prOut = rOut;
    }
}

} // namespace cmnctl
