/*
 * Keeps one icon per status bit and rearranges them only when the polled faults change. Tick
 * compares fresh bits with m_uStatus, logs touch and controller changes, stores the bits and calls
 * Layout, which places the shown icons without gaps. Since the icons start hidden and the status
 * starts at 0, a fault-free start needs no layout.
 */
#include "controls/msgcenter.h"

#include <syslog.h>

#include "dispctllib/ctl.h"
#include "dispense/so.h"
#include "images/images.h"
#include "linux/linuxtouch.h"
#include "runtime/logger.h"

namespace {

const uint32_t ICON_IMAGES[MSGC_ICON_CNT] = {16, 17, 18, 27};
// Row and column exchanged: the anchor a vertical strip grows from.
const uint32_t TRANSPOSED_ANCHOR[SCALEIMG_ANCHOR_CNT] = {0, 3, 6, 1, 4, 7, 2, 5, 8};
constexpr uint32_t ANCHOR_COLUMNS = 3;
constexpr uint32_t ANCHOR_LAST = 2;
constexpr uint32_t ANCHOR_MIDDLE = 1;

// Halving that rounds towards minus infinity, as an arithmetic shift does.
int32_t HalfDown(int32_t i)
{
    // -3 gives -2 here, where plain division would give -1.
    return i >= 0 ? i / 2 : -((1 - i) / 2);
}

const char* OnOff(bool bOn)
{
    return bOn ? "ON" : "off";
}

} // namespace

uint32_t msgcenter::IconImage(uint32_t uBit)
{
    return ICON_IMAGES[uBit];
}

// Zero columns becomes one because Layout divides by the count.
msgcenter::msgcenter(control* pParent, uint32_t uAnchor, bool bVertical, uint32_t uColumns)
    : control(pParent, false), m_byVertical(bVertical ? 1 : 0), m_uColumns(uColumns == 0 ? 1 : uColumns), m_uStatus(0),
      m_uAnchor(uAnchor)
{
    m_vpIcons.reserve(MSGC_INITIAL_CAPACITY);
    for (uint32_t i = 0; i < MSGC_ICON_CNT; i++) {
        m_vpIcons.push_back(std::make_unique<scaleimg>(this, true));
        scaleimg* pIcon = m_vpIcons.back().get();
        pIcon->SetImage(IMGCAT_FIXED, ICON_IMAGES[i]);
        pIcon->SetAnchored(m_uAnchor, 0, 0, 1.0f);
        pIcon->SetVisible(false);
    }
}

msgcenter::~msgcenter()
{
    // The icons are destroyed while their parent is still whole.
    m_vpIcons.clear();
}

uint32_t msgcenter::ReadConditions()
{
    uint32_t uBits = 0;
    gesttouchsrc* pTouch = GetTouchSource(0);
    // A missing touch source counts as a fault, just like one that is not open.
    if (pTouch == nullptr || !pTouch->IsOpen())
        uBits |= 1u << MSGC_NO_TOUCH;
    if (ctl::GetStatus() != 0)
        uBits |= 1u << MSGC_CONTROLLER;
    if (so::IsSpecialSoldOut())
        uBits |= 1u << MSGC_LOW_CO2;
    return uBits;
}

void msgcenter::Tick()
{
    const uint32_t uBits = ReadConditions();
    if (uBits == m_uStatus)
        return;
    const uint32_t uChanged = uBits ^ m_uStatus;
    if (uChanged & (1u << MSGC_NO_TOUCH))
        Log(LOG_INFO, "msgcenter: Touch Error %s\n", OnOff(uBits & (1u << MSGC_NO_TOUCH)));
    if (uChanged & (1u << MSGC_CONTROLLER))
        Log(LOG_INFO, "msgcenter: dispctl Error %s\n", OnOff(uBits & (1u << MSGC_CONTROLLER)));
    // Layout reads m_uStatus, so the new bits are stored first.
    m_uStatus = uBits;
    Layout();
}

void msgcenter::Layout()
{
    uint32_t uShown = 0;
    for (uint32_t i = 0; i < MSGC_ICON_CNT; i++)
        if (m_uStatus & (1u << i))
            uShown++;
    if (uShown == 0) {
        for (std::unique_ptr<scaleimg>& pIcon : m_vpIcons)
            pIcon->SetVisible(false);
        return;
    }
    const int32_t iColumns = int32_t(m_uColumns);
    const int32_t iFull = int32_t(uShown / m_uColumns);
    const int32_t iRem = int32_t(uShown % m_uColumns);
    // Anchor codes are row * 3 + column. Swapping the two lets the same sign and centring code
    // serve both directions: code 2 (row 0, column 2) becomes 6, so iAlong, which is x when
    // vertical, grows towards smaller x.
    const uint32_t uAnchor =
        (m_byVertical && m_uAnchor < SCALEIMG_ANCHOR_CNT) ? TRANSPOSED_ANCHOR[m_uAnchor] : m_uAnchor;
    const uint32_t uColumn = uAnchor % ANCHOR_COLUMNS;
    const uint32_t uRow = uAnchor / ANCHOR_COLUMNS;
    const int32_t iSignAcross = uColumn == ANCHOR_LAST ? -1 : 1;
    const int32_t iSignAlong = uRow == ANCHOR_LAST ? -1 : 1;
    const int32_t iStep = m_byVertical ? MSGC_ROW_STEP : MSGC_ICON_STEP;
    const int32_t iRowStep = m_byVertical ? MSGC_ICON_STEP : MSGC_ROW_STEP;
    int32_t iBase = 0;
    int32_t iShift = 0;
    // Runs are centred on the anchor. With 3 columns and a step of 76, iBase is -76, giving -76, 0
    // and 76; a last run of two is shifted by 38 to stand at -38 and 38.
    if (uRow == ANCHOR_MIDDLE) {
        iBase = HalfDown((1 - iColumns) * iStep);
        iShift = HalfDown((iColumns - iRem) * iStep);
    }
    int32_t k = 0;
    for (uint32_t i = 0; i < MSGC_ICON_CNT; i++) {
        scaleimg* pIcon = m_vpIcons[i].get();
        if (!(m_uStatus & (1u << i))) {
            pIcon->SetVisible(false);
            continue;
        }
        // k counts only shown icons, so bits 0 and 2 alone take slots 0 and 1.
        const int32_t q = k / iColumns;
        const int32_t r = k % iColumns;
        int32_t iAlong = iSignAlong * iStep * r + iBase;
        if (q >= iFull)
            iAlong += iShift;
        const int32_t iAcross = iSignAcross * iRowStep * q;
        pIcon->SetVisible(true);
        if (m_byVertical)
            pIcon->SetAnchored(m_uAnchor, iAlong, iAcross, 1.0f);
        else
            pIcon->SetAnchored(m_uAnchor, iAcross, iAlong, 1.0f);
        k++;
    }
}
