// A control's text: a literal, or a phrase-table id with up to four
// substitution parameters (literals or ids), formatted again when the
// language changes, and drawn into a box in any of the four rotations.
#pragma once

#include <cstdint>

#include "gfx/bmpfont.h"
#include "gfx/gfxblend.h"
#include "runtime/wstr.h"
#include "winman/control.h"

class gfxdc;

namespace cmnctl {

constexpr uint32_t TXTCTL_PARAM_CNT = 4;

// How DrawInRect places the text in its box.
enum txtdrawmode : int32_t {
    TXTDRAW_POINT = 0,     // one line at the box's corner, flags unchanged
    TXTDRAW_ANCHORED = 1,  // start point from the justification, no width rules
    TXTDRAW_WRAPPED = 2,   // justified within the width and wrapped
    TXTDRAW_JUSTIFIED = 3, // justified within the width, lines break at line feeds
};

// Text rotation and justification of a layout direction, shared by labels,
// long texts and buttons.
uint32_t DirectionRotation(uint32_t uDirection);
bool DirectionMirrorsJustify(uint32_t uDirection);
// An alignment (0 start, 1 centre, 2 end) as the justification bits.
uint32_t DirectionJustify(uint32_t uDirection, uint32_t uAlign);

class txtctl : public control
{
public:
    txtctl(control* pParent, const bmpfont* pFont);

    void SetText(const wstr& sText);
    void SetTextId(uint32_t uId);
    void SetParam(uint32_t uIdx, const wstr& sText);
    void SetParamId(uint32_t uIdx, uint32_t uId);
    const wstr& GetText() const { return m_sFormatted; }
    void SetFont(const bmpfont* pFont);
    const bmpfont* GetFont() const { return m_pFont; }

    // Reads the text again (in the current language); CTLN_TEXT_CHANGED when it changed.
    void Reformat();

    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    // Draws the formatted text into the box, or only measures it without a
    // context; prOut receives the text's extent.
    void DrawInRect(rect* prOut, gfxdc* pDC, const rect* prBox, int32_t iMode, uint32_t uFlags) const;

private:
    static constexpr uint8_t ID_MAIN = 1;
    static uint8_t ParamFlag(uint32_t uIdx) { return static_cast<uint8_t>(2u << uIdx); }
    void NotifyChanged();

    wstr m_sText;
    wstr m_asParam[TXTCTL_PARAM_CNT];
    uint32_t m_uTextId;
    uint32_t m_auParamId[TXTCTL_PARAM_CNT];
    wstr m_sFormatted;
    const bmpfont* m_pFont;
    uint8_t m_byIdFlags;
};

} // namespace cmnctl
