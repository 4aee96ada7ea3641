/*
 * Turns the sold-out sensor inputs into flags for valves, buttons and flavour slots. Poll reads
 * the inputs and calls Recompute when one has changed. Recompute goes from inputs to target masks,
 * from masks to valve flags, lays the valves' manual modes over them, derives the buttons and
 * posts an event. The queries only read the stored result, so changed settings show once Recompute
 * runs again, which Poll does only for a changed input.
 */
#include "dispense/so.h"

#include "config/cfgmodel.h"
#include "linux/gpio.h"
#include "runtime/assertfail.h"
#include "services/appsink.h"

namespace {

// Input i is GPIO line i + 1 (line 0 is the LCD enable).
constexpr int SO_FIRST_GPIO = 1;

struct sostate {
    uint8_t abInput[SO_COUNT];
    uint8_t abTarget[MAX_VALVES];
    uint8_t bSpecial;
    // Both masks hold what sensors and settings give, before the manual modes are applied.
    uint64_t u64Active;
    uint64_t u64Configured;
    uint8_t abBrandBtn[CFG_BRAND_BTN_CNT];
    uint8_t abWaterBtn[CFG_WATER_BTN_CNT];
    uint8_t abFlavorSlot[CFG_FLAVOR_SLOT_CNT];
};

sostate s_so = {};

// An index outside the table, such as -1 for no valve, counts as not sold out.
bool ValveFlag(int32_t iValve)
{
    return iValve >= 0 && iValve < static_cast<int32_t>(MAX_VALVES) && s_so.abTarget[iValve] != 0;
}

// Has to run after the sensors' flags are set, because it overrides them: SO_READY clears the
// flag, SO_OUT sets it, and with another mode the sensors decide.
void ApplyModes()
{
    uint32_t uCount = vCfgModel.GetValveCount();
    for (uint32_t u = 0; u < uCount && u < MAX_VALVES; ++u) {
        uint32_t uMode = vCfgSetting.GetValve(u).GetSoldOutManager();
        if (uMode == cfgvalve::SO_READY) {
            s_so.abTarget[u] = 0;
        } else if (uMode == cfgvalve::SO_OUT) {
            s_so.abTarget[u] = 1;
        }
    }
}

// Reads the finished valve flags, so it has to follow ApplyModes; otherwise a forced valve would
// not show on its button.
void ApplyButtons()
{
    for (uint32_t u = 0; u < CFG_WATER_BTN_CNT; ++u) {
        int32_t iValve = vCfgSetting.GetWaterButtonValve(u);
        if (iValve >= 0) {
            s_so.abWaterBtn[u] = ValveFlag(iValve);
        }
    }
    uint32_t uBrands = vCfgSetting.GetBrandButtonCount();
    for (uint32_t u = 0; u < uBrands && u < CFG_BRAND_BTN_CNT; ++u) {
        int32_t iValve = vCfgSetting.GetBrandButtonValve(u);
        if (iValve < 0) {
            continue;
        }
        bool bOut = ValveFlag(iValve);
        if (!bOut) {
            // A brand is out when the water that serves it is.
            const cfgvalve& valve = vCfgSetting.GetValve(static_cast<uint32_t>(iValve));
            uint32_t uWater = valve.GetWaterType();
            if (valve.GetFunction() == cfgvalve::BRAND && uWater < cfgvalve::WATER_COUNT) {
                bOut = ValveFlag(vCfgSetting.GetBrandWaterValve(static_cast<uint32_t>(iValve), uWater));
            }
        }
        s_so.abBrandBtn[u] = bOut;
    }
    uint32_t uSlots = vCfgSetting.GetFlavorSlotCount();
    for (uint32_t u = 0; u < uSlots && u < CFG_FLAVOR_SLOT_CNT; ++u) {
        int32_t iValve = vCfgSetting.GetFlavorSlotValve(u);
        if (iValve >= 0) {
            s_so.abFlavorSlot[u] = ValveFlag(iValve);
        }
    }
}

} // namespace

namespace so {

void Init()
{
    s_so = sostate();
}

void Poll()
{
    bool bChanged = false;
    for (uint32_t u = 0; u < SO_COUNT; ++u) {
        // A sensor pulls its line low when its supply runs out.
        uint8_t bOut = GpioGetOutput(static_cast<int>(u) + SO_FIRST_GPIO) ? 0 : 1;
        // Init leaves the inputs at 0, so the first Poll recomputes only if a sensor already
        // reports sold out.
        if (bOut != s_so.abInput[u]) {
            s_so.abInput[u] = bOut;
            bChanged = true;
        }
    }
    if (bChanged) {
        Recompute();
    }
}

void Recompute()
{
    for (uint8_t& b : s_so.abTarget) {
        b = 0;
    }
    s_so.bSpecial = 0;
    s_so.u64Active = 0;
    s_so.u64Configured = 0;
    for (uint32_t u = 0; u < SO_COUNT; ++u) {
        uint64_t u64Mask = vCfgSetting.GetSOTargets(u);
        s_so.u64Configured |= u64Mask;
        // Inputs may share a target; one that reports sold out is enough to mark it.
        if (s_so.abInput[u]) {
            s_so.u64Active |= u64Mask;
        }
    }
    uint32_t uBits = vCfgSetting.GetSOTargetCount();
    // The limit of 64 keeps the shift within the mask, as shifting by the full width is undefined.
    for (uint32_t uBit = 0; uBit < uBits && uBit < 64; ++uBit) {
        if ((s_so.u64Active & (uint64_t(1) << uBit)) == 0) {
            continue;
        }
        int32_t iTarget = cfgsetting::GetSOTargetId(uBit);
        if (iTarget == -1) {
            s_so.bSpecial = 1;
        } else if (iTarget >= 0 && iTarget < static_cast<int32_t>(MAX_VALVES)) {
            s_so.abTarget[iTarget] = 1;
        }
    }
    ApplyModes();
    ApplyButtons();
    // Posted on every call, even when no flag has changed.
    appsink::PostEvent(pages::PAGE_ALL, PAGEEVENT_SOLDOUT_CHANGED, 0, 0);
}

// The expressions are written without spaces: their text is the message.
bool GetInput(uint32_t uIdx)
{
    ASSERT(uIdx<SO_COUNT);
    return s_so.abInput[uIdx] != 0;
}

bool IsTargetSoldOut(int32_t iValve)
{
    return ValveFlag(iValve);
}

bool IsSpecialSoldOut()
{
    return s_so.bSpecial != 0;
}

bool IsBrandButtonSoldOut(uint32_t uIdx)
{
    return uIdx < CFG_BRAND_BTN_CNT && s_so.abBrandBtn[uIdx] != 0;
}

bool IsWaterButtonSoldOut(uint32_t uIdx)
{
    return uIdx < CFG_WATER_BTN_CNT && s_so.abWaterBtn[uIdx] != 0;
}

bool IsFlavorSlotSoldOut(uint32_t uIdx)
{
    return uIdx < CFG_FLAVOR_SLOT_CNT && s_so.abFlavorSlot[uIdx] != 0;
}

bool IsItemSoldOut(int32_t iTarget)
{
    // Goes by the sensor mask alone, so a valve forced ready or out by its mode can differ here
    // from IsTargetSoldOut.
    return (s_so.u64Active & cfgsetting::GetSOTargetBit(iTarget)) != 0;
}

bool IsItemConfigured(int32_t iTarget)
{
    return (s_so.u64Configured & cfgsetting::GetSOTargetBit(iTarget)) != 0;
}

} // namespace so
