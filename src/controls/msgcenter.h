// The strip of warning icons on every customer page and the service
// frame: each frame it polls the touch screen, the controller link and the
// CO2 supply, shows one icon per fault, lays the shown icons out in rows
// from an anchor point, and logs when a touch or controller fault starts
// or ends.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "controls/scaleimg.h"

// Status bits, in icon order.
enum msgcenterbit : uint32_t {
    MSGC_NO_TOUCH = 0,
    MSGC_CONTROLLER = 1,
    MSGC_LOW_CO2 = 2,
    MSGC_NO_PAYMENT = 3, // no condition sets it
    MSGC_ICON_CNT = 4,
};

// Icon spacing along a row and between rows (across the row when vertical).
constexpr int32_t MSGC_ICON_STEP = 76;
constexpr int32_t MSGC_ROW_STEP = 26;
constexpr uint32_t MSGC_INITIAL_CAPACITY = 10;

class msgcenter : public control
{
public:
    msgcenter(control* pParent, uint32_t uAnchor, bool bVertical, uint32_t uColumns);
    ~msgcenter() override;

    void Tick() override;

    uint32_t GetStatus() const { return m_uStatus; }
    uint32_t GetColumns() const { return m_uColumns; }
    scaleimg* GetIcon(uint32_t uBit) const { return m_vpIcons[uBit].get(); }

    // The fixed image of each icon.
    static uint32_t IconImage(uint32_t uBit);

private:
    static uint32_t ReadConditions();
    void Layout();

    uint8_t m_byVertical;
    uint32_t m_uColumns;
    uint32_t m_uStatus;
    uint32_t m_uAnchor;
    std::vector<std::unique_ptr<scaleimg>> m_vpIcons;
};
