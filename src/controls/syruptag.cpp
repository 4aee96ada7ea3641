/*
 * Shows a small tag with a name, a detail line and an icon for an item of the configuration.
 * Update turns a kind and an index into a valve where the kind calls for one, fills the parts
 * through ShowSyrup or ShowWater and then ShowValve, and ends with Layout. Layout asks whether the
 * icon is visible, so the visibility of the parts must be settled before it runs. A kind or index
 * that resolves to nothing hides the parts.
 */
#include "controls/syruptag.h"

#include <algorithm>
#include <string>

#include "cmnctl/direction.h"
#include "cmnctl/palette.h"
#include "config/cfgmodel.h"
#include "config/cfgsetting.h"
#include "config/cfgsyrup.h"
#include "config/cfgvalve.h"
#include "gfx/bmpfonts.h"
#include "images/images.h"
#include "text/uiphrases.h"

using namespace cmnctl;

namespace {

struct watershow {
    uint32_t uTextId;
    uint32_t uImage;
};

// By water type: still, carbonated, mid-carbonated, premix.
const watershow s_aWater[cfgvalve::WATERTYPE_COUNT] = {
    {syruptag::TEXT_STILL, syruptag::IMG_MENU_WATER},
    {syruptag::TEXT_CARB, syruptag::IMG_MENU_SODA},
    {syruptag::TEXT_MIDCARB, syruptag::IMG_MENU_MIDCARB},
    {syruptag::TEXT_PREMIX, syruptag::IMG_MENU_WATER},
};

constexpr int32_t LABEL_MARGIN_ALONG = 1;
constexpr int32_t LABEL_MARGIN_ACROSS = 2;

} // namespace

syruptag::syruptag(screenman* pScreen, uint32_t uDirection, control* pParent)
    : control(pParent, false), m_uDirection(uDirection), m_body(this), m_name(pScreen, uDirection, this),
      m_detail(pScreen, uDirection, this), m_icon(this, true), m_byIconShown(1), m_byNameOnly(0)
{
    m_body.SetZ(0);
    m_name.SetFont(&bmpfont43);
    m_detail.SetFont(&bmpfont33);
    for (txtlabel* p : {&m_name, &m_detail}) {
        p->SetMarginAlong(LABEL_MARGIN_ALONG);
        p->SetMarginAcross(LABEL_MARGIN_ACROSS);
    }
    ResetColour();
    // This already runs Layout, so the parts, the direction and m_byNameOnly must be set up by
    // now.
    SetRect({0, 0, SYRUPTAG_W, SYRUPTAG_H});
}

syruptag::~syruptag() = default;

void syruptag::SetColour(argb cText, argb cBody)
{
    m_body.SetColor(cBody, BLENDMODE_COPY);
    m_name.SetColour(cText);
    m_detail.SetColour(cText);
}

void syruptag::ResetColour()
{
    SetColour(PALETTE_TEXT_LIGHT, PALETTE_DARK);
}

void syruptag::ShowParts(bool bBody, bool bName, bool bDetail, bool bIcon)
{
    m_body.SetVisible(bBody);
    m_name.SetVisible(bName);
    m_detail.SetVisible(bDetail);
    m_icon.SetVisible(bIcon);
}

// bFlavor picks the database and the image set, both indexed by the valve's syrup number. Without
// a syrup the detail and icon are emptied, because ShowValve turns the parts visible afterwards
// and old content would show again.
void syruptag::ShowSyrup(int32_t iValve, bool bFlavor)
{
    const int32_t iSyrup = vCfgSetting.GetValve(uint32_t(iValve)).GetSyrup();
    const cfgsyrupdb& db = bFlavor ? static_cast<const cfgsyrupdb&>(vFlavorDb) : vBrandDb;
    if (iSyrup < 0) {
        m_detail.SetText(wstr());
        m_icon.SetSurface(nullptr);
        return;
    }
    m_detail.SetText(db.GetName(iSyrup));
    m_icon.SetImage(bFlavor ? IMGCAT_FLAVOR_MENU : IMGCAT_BRAND_MENU, uint32_t(iSyrup));
}

void syruptag::ShowWater(int32_t iValve, bool bButton, uint32_t uButton)
{
    uint32_t uType = vCfgSetting.GetValve(uint32_t(iValve)).GetWaterType();
    // The type indexes s_aWater, so a value beyond the table is replaced first.
    if (uType >= cfgvalve::WATERTYPE_COUNT) {
        uType = cfgvalve::NCARB;
    }
    m_detail.SetTextId(s_aWater[uType].uTextId);
    uint32_t uImage = s_aWater[uType].uImage;
    // A tag for a button takes the soda or water button picture instead of the one for the type;
    // the text still follows the type.
    if (bButton) {
        uImage = vCfgSetting.IsSodaWaterButton(uButton) ? IMG_SODA_BTN : IMG_WATER_BTN;
    }
    m_icon.SetImage(IMGCAT_FIXED, uImage);
}

void syruptag::ShowValve(int32_t iValve)
{
    // The icon obeys the choice last made through Relayout, so an Update does not bring back an
    // icon switched off there.
    ShowParts(true, true, true, m_byIconShown != 0);
    m_name.SetText(vCfgModel.GetValve(uint32_t(iValve)).sPhysical);
}

void syruptag::Update(uint32_t uKind, int32_t iIdx)
{
    // The test relies on the valve kinds lying together between these two values. A negative index
    // fails the next condition and ends in the last branch, with the parts hidden.
    const bool bValveKind = uKind >= SYRUPTAG_VALVE && uKind <= SYRUPTAG_FLAVOR_SLOT;
    if (bValveKind && iIdx >= 0) {
        const uint32_t uIdx = uint32_t(iIdx);
        int32_t iValve = -1;
        switch (uKind) {
        case SYRUPTAG_VALVE: iValve = uIdx <= SYRUPTAG_VALVE_MAX && uIdx < vCfgModel.GetValveCount() ? iIdx : -1; break;
        case SYRUPTAG_BRAND_BTN: iValve = vCfgSetting.GetBrandButtonValve(uIdx); break;
        case SYRUPTAG_WATER_BTN: iValve = vCfgSetting.GetWaterButtonValve(uIdx); break;
        default: iValve = vCfgSetting.GetFlavorSlotValve(uIdx); break;
        }
        if (iValve < 0) {
            ShowParts(false, false, false, false);
        } else {
            // For a valve tag the function set for the valve decides what to show; a button or
            // slot tag already tells it by its kind.
            uint32_t uShow = uKind;
            if (uKind == SYRUPTAG_VALVE) {
                switch (vCfgSetting.GetValve(uint32_t(iValve)).GetFunction()) {
                case cfgvalve::BRAND: uShow = SYRUPTAG_BRAND_BTN; break;
                case cfgvalve::FLAVOR: uShow = SYRUPTAG_FLAVOR_SLOT; break;
                case cfgvalve::WATER: uShow = SYRUPTAG_WATER_BTN; break;
                default: uShow = 0; break;
                }
            }
            switch (uShow) {
            case SYRUPTAG_BRAND_BTN: ShowSyrup(iValve, false); break;
            case SYRUPTAG_FLAVOR_SLOT: ShowSyrup(iValve, true); break;
            // uIdx is a button number only for SYRUPTAG_WATER_BTN. For a valve tag it is the valve
            // number, and the flag keeps ShowWater from using it as a button.
            case SYRUPTAG_WATER_BTN: ShowWater(iValve, uKind == SYRUPTAG_WATER_BTN, uIdx); break;
            default:
                m_detail.SetText(wstr());
                m_icon.SetSurface(nullptr);
                break;
            }
            ShowValve(iValve);
        }
    } else if (uKind == SYRUPTAG_SO_TARGET) {
        const wstr sName = cfgsetting::GetSOTargetName(iIdx);
        if (sName.IsEmpty()) {
            ShowParts(false, false, false, false);
        } else {
            m_name.SetText(sName);
            ShowParts(true, true, false, false);
        }
    } else if (uKind == SYRUPTAG_SO_INPUT) {
        m_name.SetTextId(TEXT_SO_INPUT);
        // The number shown starts at 1, so index 0 reads 1. Widening to 64 bits before adding
        // keeps the largest index from overflowing.
        m_name.SetParam(0, wstr(std::to_wstring(int64_t(iIdx) + 1).c_str()));
        ShowParts(true, true, false, false);
    } else {
        ShowParts(false, false, false, false);
    }
    Layout();
}

void syruptag::SetNameOnly(bool bNameOnly)
{
    if (uint8_t(bNameOnly) == m_byNameOnly) {
        return;
    }
    m_byNameOnly = bNameOnly ? 1 : 0;
    Layout();
}

void syruptag::Relayout(bool bIconShown)
{
    m_byIconShown = bIconShown ? 1 : 0;
    m_icon.SetVisible(bIconShown);
    Layout();
}

void syruptag::SetDirection(uint32_t uDirection)
{
    if (uDirection == m_uDirection) {
        return;
    }
    m_name.SetDirection(uDirection);
    m_detail.SetDirection(uDirection);
    m_uDirection = uDirection;
    Layout();
}

void syruptag::SetRect(const rect& r)
{
    control::SetRect(r);
    Layout();
}

// t is the thickness and l the length along the tag's direction. A visible icon takes a square of
// side t at the far end and the text gets the rest: a horizontal tag of 100 by 30 leaves a = 70,
// or all 100 with the icon hidden. A tag shorter than it is thick leaves 0.
void syruptag::Layout()
{
    const rect R = {0, 0, GetRect().w, GetRect().h};
    const bool bVertical = (m_uDirection & DIR_VERTICAL) != 0;
    const int32_t t = bVertical ? R.w : R.h;
    const int32_t l = bVertical ? R.h : R.w;
    m_body.SetRect(R);
    const bool bIcon = m_icon.IsVisible();
    const int32_t a = bIcon ? std::max(0, l - t) : l;
    if (m_byNameOnly) {
        SetRectInParent(m_uDirection, &m_name, 0, 0, a, t, ANCHOR_TL);
        // The detail gets no size instead of being hidden, since ShowParts sets its visibility on
        // each Update.
        SetRectInParent(m_uDirection, &m_detail, 0, 0, 0, 0, ANCHOR_TL);
    } else {
        // A detail height below zero (a tag thinner than the name strip) is none.
        SetRectInParent(m_uDirection, &m_name, 0, 0, a, SYRUPTAG_NAME_ACROSS, ANCHOR_TL);
        SetRectInParent(m_uDirection, &m_detail, 0, SYRUPTAG_NAME_ACROSS, a, std::max(t - SYRUPTAG_NAME_ACROSS, 0),
                        ANCHOR_TL);
    }
    if (bIcon) {
        rect rIcon;
        AlignInRect(rIcon, m_uDirection, R, ANCHOR_TR, t, t);
        GrowSecondary(rIcon, m_uDirection, rIcon, POS_MIDDLE, -SYRUPTAG_ICON_INSET);
        GrowPrimary(rIcon, m_uDirection, rIcon, POS_MIDDLE, -SYRUPTAG_ICON_INSET);
        m_icon.SetRect(rIcon);
    }
}
