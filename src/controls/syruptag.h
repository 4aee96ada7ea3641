// The small label the service pages put on a valve, a brand, flavour or
// water button, or a sold-out input: a grey body with the valve's physical
// name and what it pours, and a square icon of the drink at its end. Read
// from the configuration when told which item to show.
#pragma once

#include <cstdint>

#include "cmnctl/txtlabel.h"
#include "controls/scaleimg.h"
#include "winman/simplecontrols.h"

namespace cmnctl {
class screenman;
}

enum syruptagkind : uint32_t {
    SYRUPTAG_VALVE = 1, // model valve 0 to 31
    SYRUPTAG_BRAND_BTN = 2,
    SYRUPTAG_WATER_BTN = 3,
    SYRUPTAG_FLAVOR_SLOT = 4,
    SYRUPTAG_SO_TARGET = 5,
    SYRUPTAG_SO_INPUT = 6,
};

class syruptag : public control
{
public:
    static constexpr int32_t SYRUPTAG_W = 72;
    static constexpr int32_t SYRUPTAG_H = 172;
    static constexpr int32_t SYRUPTAG_NAME_ACROSS = 16; // the name's strip
    static constexpr int32_t SYRUPTAG_ICON_INSET = 8;   // the icon's square shrinks by this
    static constexpr uint32_t SYRUPTAG_VALVE_MAX = 31;
    // Text ids.
    static constexpr uint32_t TEXT_SO_INPUT = 52; // "SO{1}"
    static constexpr uint32_t TEXT_STILL = 22;
    static constexpr uint32_t TEXT_CARB = 23;
    static constexpr uint32_t TEXT_MIDCARB = 119;
    static constexpr uint32_t TEXT_PREMIX = 159;
    // Fixed images.
    static constexpr uint32_t IMG_SODA_BTN = 33;
    static constexpr uint32_t IMG_WATER_BTN = 34;
    static constexpr uint32_t IMG_MENU_SODA = 20;
    static constexpr uint32_t IMG_MENU_WATER = 21;
    static constexpr uint32_t IMG_MENU_MIDCARB = 22;

    syruptag(cmnctl::screenman* pScreen, uint32_t uDirection, control* pParent);
    ~syruptag() override;

    void Update(uint32_t uKind, int32_t iIdx);
    void SetColour(argb cText, argb cBody);
    void ResetColour();
    void SetNameOnly(bool bNameOnly);
    void Relayout(bool bIconShown);
    void SetDirection(uint32_t uDirection);
    void SetRect(const rect& r) override;

    const controlfill& Body() const { return m_body; }
    const cmnctl::txtlabel& NameLabel() const { return m_name; }
    const cmnctl::txtlabel& DetailLabel() const { return m_detail; }
    const scaleimg& Icon() const { return m_icon; }

private:
    void Layout();
    void ShowParts(bool bBody, bool bName, bool bDetail, bool bIcon);
    // Detail text and icon of a valve's syrup in a database; false without a valve.
    void ShowSyrup(int32_t iValve, bool bFlavor);
    void ShowWater(int32_t iValve, bool bButton, uint32_t uButton);
    void ShowValve(int32_t iValve);

    uint32_t m_uDirection;
    controlfill m_body;
    cmnctl::txtlabel m_name;
    cmnctl::txtlabel m_detail;
    scaleimg m_icon;
    uint8_t m_byIconShown;
    uint8_t m_byNameOnly;
};
