// Per-valve settings. The valve enumerations are shared by the machine
// model and the operator settings.
#pragma once

#include <cstdint>

// Calibration values per valve configuration.
constexpr uint32_t CFG_CAL_CNT = 3;

class cfgvalve
{
public:
    // Valve function; XML texts "none", "water", "brand", "flavor".
    enum : uint32_t { NONE = 0, WATER = 1, BRAND = 2, FLAVOR = 3, FUNC_COUNT = 4 };
    // Valve technology; XML texts "", "FCV", "LVV", "LCV". 0 is none.
    enum : uint32_t { TECH_NONE = 0, FCV = 1, LVV = 2, LCV = 3, TECH_COUNT = 4 };
    // Water type of a water valve; XML texts "ncarb", "carb", "midcarb".
    enum : uint32_t { NCARB = 0, CARB = 1, MIDCARB = 2, WATER_COUNT = 3 };

    // The XML texts in enumeration order.
    static const wchar_t* const FUNC_NAMES[FUNC_COUNT];
    static const wchar_t* const TECH_NAMES[TECH_COUNT];
    static const wchar_t* const WATER_NAMES[WATER_COUNT];
};
