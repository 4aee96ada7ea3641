// The colour picker (PAGE_COLOR): hue and saturation on a field, the value
// on a bar beside it, red, green and blue on scroll bars and number fields.
// A page asks for a colour with SetRequest and pushes this one; when the
// user leaves by the trail the request's callback hears the colour, once.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/menubtn.h"
#include "cmnctl/numedit.h"
#include "cmnctl/scrollbar.h"
#include "cmnctl/txtlabel.h"
#include "config/rgbcolor.h"
#include "controls/borderrect.h"
#include "controls/token.h"
#include "pages/pages.h"

class myscrnman;

// The field and the bar keep this margin inside their rectangles, so a
// marker at an edge stays inside them.
constexpr int32_t COLORPG_MARGIN = 20;

enum colorpgid : uint32_t {
    COLORPG_RED_BAR = 1,
    COLORPG_GREEN_BAR = 2,
    COLORPG_BLUE_BAR = 3,
    COLORPG_RED_EDIT = 4,
    COLORPG_GREEN_EDIT = 5,
    COLORPG_BLUE_EDIT = 6,
    COLORPG_RESET = 7,
    COLORPG_FIELD = 8,
    COLORPG_VALUE = 9,
};

typedef void (*colorchosenfunc)(rgbcolor color, uint32_t uContext);

// The hue (down) and saturation (across) field at full value. A hold and
// the drag after it send CTLN_CLICK with b = saturation | hue << 8.
class colorpgpicker : public control
{
public:
    colorpgpicker(control* pParent, uint32_t uId);
    ~colorpgpicker() override;

    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;
    uint32_t HandleGesture(gestureevent* pEvent) override;

private:
    uint32_t m_uId;
};

// The value ramp from black to white; a hold and its drag send CTLN_CLICK
// with b = the value.
class colorpgval : public control
{
public:
    colorpgval(control* pParent, uint32_t uId);
    ~colorpgval() override;

    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;
    uint32_t HandleGesture(gestureevent* pEvent) override;

private:
    uint32_t m_uId;
};

class colorpg : public page
{
public:
    explicit colorpg(myscrnman* pScreen);
    ~colorpg() override;

    // The next showing starts from the colour; the callback (or null) is
    // called once, when the page is left by the trail.
    static void SetRequest(rgbcolor start, colorchosenfunc pfnDone, uint32_t uContext, bool bPreview);
    // The colour as the screen shows it: through the lights' curve with
    // the preview, else itself, opaque.
    static argb DisplayColour(rgbcolor color);

    controlstack* GetControl(uint32_t uScreen) override;
    uint32_t OnEvent(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    void SetColour(rgbcolor color, bool bFromField);
    rgbcolor GetColour() const { return m_clrCur; }
    uint8_t GetHue() const { return m_uHue; }
    uint8_t GetSat() const { return m_uSat; }
    uint8_t GetVal() const { return m_uVal; }
    bool IsEditing() const { return m_bEditing != 0; }

    cmnctl::scrollbar& GetBar(uint32_t uChannel) { return *m_apBars[uChannel]; }
    cmnctl::numedit& GetEdit(uint32_t uChannel) { return *m_apEdits[uChannel]; }
    borderrect& GetOld() { return *m_pOld; }
    borderrect& GetNew() { return *m_pNew; }
    cmnctl::menubtn& GetReset() { return *m_pReset; }
    colorpgpicker& GetField() { return *m_pField; }
    colorpgval& GetValueBar() { return *m_pValue; }
    token& GetFieldMarker() { return *m_pFieldMark; }
    token& GetValueMarker() { return *m_pValueMark; }

private:
    uint32_t OnShown();
    uint32_t OnClick(uint32_t uId, uint32_t uB);
    uint32_t OnScroll(uint32_t uId, uint32_t uPos);
    uint32_t OnGrab();
    uint32_t OnTrail(uint32_t uLevel);
    uint32_t OnCommit(uint32_t uId, uint32_t uHow);
    uint32_t OnControlNotice(uint32_t uCode, uint32_t uA, uint32_t uB);
    // One channel replaced in the current colour.
    rgbcolor WithChannel(uint32_t uChannel, uint32_t uLevel) const;
    void PlaceMarkers();
    void EditingOn();
    void EditingOff();
    // The field, the bar and their markers, hidden while the keypad takes
    // their room.
    void ShowPickers(bool bShow);

    myscrnman* m_pScreen;
    std::unique_ptr<pagestack> m_pStack;
    std::unique_ptr<cmnctl::txtlabel> m_apLabels[3];
    std::unique_ptr<cmnctl::scrollbar> m_apBars[3];
    std::unique_ptr<cmnctl::numedit> m_apEdits[3];
    std::unique_ptr<borderrect> m_pOld;
    std::unique_ptr<borderrect> m_pNew;
    std::unique_ptr<cmnctl::menubtn> m_pReset;
    std::unique_ptr<colorpgpicker> m_pField;
    std::unique_ptr<colorpgval> m_pValue;
    std::unique_ptr<token> m_pFieldMark;
    std::unique_ptr<token> m_pValueMark;
    std::unique_ptr<token> m_pArrow;
    rgbcolor m_clrCur;
    uint8_t m_uHue;
    uint8_t m_uSat;
    uint8_t m_uVal;
    uint8_t m_bEditing;
};
