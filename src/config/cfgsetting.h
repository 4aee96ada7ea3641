// The operator settings ("settings.xml" in the variable data folder): one
// parsed document with typed copies of every value. Setters change the
// typed value and edit the document at once; only Save writes the file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "config/cfglight.h"
#include "config/cfgmodel.h"
#include "config/cfgvalve.h"
#include "runtime/price.h"
#include "runtime/wstr.h"
#include "services/pageid.h"

class xpathdoc;

constexpr uint32_t SO_COUNT = 10;
constexpr uint32_t SO_EXTRA_TARGETS = 1;
constexpr uint32_t LIGHT_COUNT = 4;
enum : uint32_t { LIGHT_SCREEN = 0, LIGHT_NOZZLE = 1, LIGHT_RIBBON = 2, LIGHT_ACCSCREEN = 3 };
enum : uint32_t { UI_IDLE = 0, UI_DISPENSE = 1, UI_STATE_CNT = 2 };
constexpr uint32_t CFG_SIZE_CNT = 4;
enum : uint32_t { PORTION_POUR = 0, PORTION_SETTLE = 1, PORTION_TOPOFF = 2, PORTION_STEP_CNT = 3 };
constexpr uint32_t CFG_BRAND_BTN_CNT = 24;
constexpr uint32_t CFG_FLAVOR_SLOT_CNT = 8;
constexpr uint32_t CFG_WATER_BTN_CNT = 2;
enum : uint32_t { WATERBTN_SODA = 0, WATERBTN_WATER = 1 };
enum : uint32_t { UNIT_METRIC = 0, UNIT_US = 1, CFG_UNIT_VOL_CNT = 2 };
enum : uint32_t { RESTRICT_NONE = 0, RESTRICT_SELF = 1, RESTRICT_CREW = 2 };

// The named image set and entry of the custom background.
const uint32_t CFG_CUSTOM_BG_ENTRY = 0;

// Shows and enters amounts kept in millilitres.
struct cfgunit {
    uint32_t uShortText;
    uint32_t uLongText;
    float fFromMl;
    float fToMl;
    uint32_t uExtraDecimals; // amounts show one more than this
};
extern const cfgunit CFG_UNIT_VOL[CFG_UNIT_VOL_CNT];
extern const cfgunit CFG_UNIT_FLOW[CFG_UNIT_VOL_CNT];

// One screensaver playlist's time of day.
struct cfgdaypart {
    wstr sFile;
    bool bActive = false;
    uint32_t uFrom = 0; // seconds of the day
    uint32_t uTo = 0;
};

class cfgsetting
{
public:
    // Timing bounds of loader and setters alike.
    static constexpr uint32_t TIMING_MAX = 86400000;
    static constexpr float PORTION_MAX = 9999;
    static constexpr float SETTLE_MAX = 30;
    static constexpr uint32_t LIGHT_MAX = 100;
    // The screen backlight never goes this dark from the file.
    static constexpr uint32_t SCREEN_IDLE_MIN = 2;
    static constexpr float PRICE_FACTOR_MIN = 0.5f;
    static constexpr float PRICE_FACTOR_MAX = 3000;
    static constexpr float PRICE_FACTOR_DEFAULT = 10;
    static const wchar_t* const SIZE_NAMES[CFG_SIZE_CNT];
    static const wchar_t* const STEP_NAMES[PORTION_STEP_CNT];
    static const wchar_t* const LIGHT_NAMES[LIGHT_COUNT];
    static const float DEFAULT_POUR[CFG_SIZE_CNT];

    // Fractions as the document holds them ("%.7g"), and held to bounds (NaN to the lower one).
    static wstr FractionText(float fValue);
    static float ClampFraction(float fValue, float fMin, float fMax);

    cfgsetting();
    ~cfgsetting();
    cfgsetting(const cfgsetting&) = delete;
    cfgsetting& operator=(const cfgsetting&) = delete;

    // (Re)loads settings.xml; false only when no document can be made.
    bool Load();
    // The same from a parsed document (owned from here; null: none could
    // be read).
    bool LoadDocument(xpathdoc* pDoc);
    // The result of writing the file; the document stays as it is.
    bool Save();
    // The document in memory, for the service pages and tests; null before the first load.
    xpathdoc* GetDocument() const { return m_pDoc.get(); }

    cfgvalve& GetValve(uint32_t uIdx);

    // Button maps and flavour permissions.
    int32_t GetBrandButtonValve(uint32_t uIdx) const;
    int32_t GetFlavorSlotValve(uint32_t uIdx) const;
    int32_t GetWaterButtonValve(uint32_t uIdx) const;
    uint32_t GetBrandButtonCount() const { return m_uBrandBtnCnt; }
    uint32_t GetFlavorSlotCount() const { return m_uFlavorSlotCnt; }
    uint32_t GetWaterButtonCount() const { return m_uWaterBtnCnt; }
    bool IsSodaWaterButton(uint32_t uIdx) const;
    bool IsBrandFlavorAllowed(uint32_t uBrandBtn, uint32_t uSlot) const;
    bool IsWaterFlavorAllowed(uint32_t uWaterBtn, uint32_t uSlot) const;
    void BuildButtonMap();
    void RefreshValves();

    // Cup sizes and portions.
    bool IsSizeEnabled(uint32_t uSize) const;
    void SetSizeEnabled(uint32_t uSize, bool bEnable);
    const float* GetPortion(uint32_t uSize) const;
    void SetPortionStep(uint32_t uSize, uint32_t uStep, float fValue);

    // Sold-out targets: bit 0 the CO2 supply (target -1), bit k + 1 valve k.
    uint64_t GetSOTargets(uint32_t uSO) const;
    uint32_t GetSOTargetCount() const;
    static int32_t GetSOTargetId(uint32_t uBit);
    static uint64_t GetSOTargetBit(int32_t iTarget);
    bool IsSOTarget(uint32_t uSO, int32_t iTarget) const;
    void SetSOTarget(uint32_t uSO, int32_t iTarget, bool bOn);
    void ClearSOTargets();
    static uint32_t GetSOExtraTargetCount() { return SO_EXTRA_TARGETS; }
    static int32_t GetSOExtraTargetId(uint32_t uIdx);
    static wstr GetSOTargetName(int32_t iTarget);

    // Modes.
    bool GetIceMode() const { return m_bIce; }
    void SetIceMode(bool bOn);
    bool IsCrewMode() const { return m_bCrew; }
    void SetCrewMode(bool bCrew);
    bool IsCrewAllowed() const { return m_uRestriction != RESTRICT_SELF; }
    bool IsSelfAllowed() const { return m_uRestriction != RESTRICT_CREW; }
    void SetInterfaceRestriction(uint32_t uRestriction);
    bool HasCustomBackground() const { return m_bCustomBgAvailable; }
    void SetCustomBackgroundAvailable(bool bAvailable);
    bool IsCustomBackground() const { return m_bCustomBg; }
    void SetCustomBackground(bool bOn);
    uint32_t GetMainUI() const { return m_uMainUI; }
    void SetMainUI(uint32_t uIdx);
    bool IsNutritionOn() const { return m_bNutrition; }
    void SetNutritionOn(bool bOn);
    bool IsScreensaverOn() const { return m_bScreensaver; }
    void SetScreensaverOn(bool bOn);
    bool IsAutoSleepOn() const { return m_bAutoSleep; }
    void SetAutoSleepOn(bool bOn);
    bool IsBrandTimeoutOn() const { return m_bBrandTimeout; }
    void SetBrandTimeoutOn(bool bOn);
    bool IsDispenseTimeoutOn() const { return m_bDispenseTimeout; }
    void SetDispenseTimeoutOn(bool bOn);

    // Timings in milliseconds.
    uint32_t GetScreensaverDelay() const { return m_auTiming[TIMING_SS]; }
    void SetScreensaverDelay(uint32_t uMs) { SetTiming(TIMING_SS, uMs); }
    uint32_t GetAutoSleepDelay() const { return m_auTiming[TIMING_SLEEP]; }
    void SetAutoSleepDelay(uint32_t uMs) { SetTiming(TIMING_SLEEP, uMs); }
    uint32_t GetBrandTimeout() const { return m_auTiming[TIMING_BRAND]; }
    void SetBrandTimeout(uint32_t uMs) { SetTiming(TIMING_BRAND, uMs); }
    uint32_t GetDispenseTimeout() const { return m_auTiming[TIMING_DISPENSE]; }
    void SetDispenseTimeout(uint32_t uMs) { SetTiming(TIMING_DISPENSE, uMs); }

    // Screensaver dayparts.
    bool IsCustomDayparts() const { return m_bCustomDayparts; }
    void SetCustomDayparts(bool bOn);
    uint32_t GetDaypartCount() const { return static_cast<uint32_t>(m_vSSDP.size()); }
    const cfgdaypart& GetDaypart(uint32_t uIdx) const;
    bool FindDaypart(const wstr& sFile, bool& bActive, uint32_t& uFrom, uint32_t& uTo) const;
    void SetDaypart(const wstr& sFile, bool bActive, uint32_t uFrom, uint32_t uTo);
    void DeleteDaypart(const wstr& sFile);
    void ClearDayparts();

    // Lights (0..100 percent) and the ribbon's idle program.
    uint32_t GetLightLevel(uint32_t uLight, uint32_t uState) const;
    void SetLightLevel(uint32_t uLight, uint32_t uState, uint32_t uPercent);
    cfglight& GetRibbonIdleLight(uint32_t uLight, uint32_t uState);

    // Locale: the short reload only follows the language in the fixed images.
    uint32_t GetLocale() const { return m_uLocale; }
    void SetLocale(uint32_t uLocale, bool bShortReload);

    // Water sources and water buttons.
    int32_t GetBrandWaterValve(uint32_t uBrandValve, uint32_t uWater) const;
    uint32_t GetBrandWaterTypes(uint32_t uBrandValve, uint32_t* puTypes) const;
    uint32_t GetBrandWaterTypeCount(uint32_t uBrandValve) const;
    uint32_t GetWaterTypeCount(uint32_t uTech) const;
    uint32_t ChooseWaterType(uint32_t uBrandValve, uint32_t uWanted, uint32_t* puPosition) const;
    int32_t FindWaterValve(uint32_t uWater, uint32_t uTech) const;
    int32_t GetWaterBtnConfig(uint32_t uIdx) const;
    void SetWaterBtnConfig(uint32_t uIdx, int32_t iValve);
    // A water valve enters itself while its configuration loads.
    void SetWaterSource(uint32_t uTech, uint32_t uWater, int32_t iValve);
    int32_t GetWaterSource(uint32_t uTech, uint32_t uWater) const;

    // Units and time format.
    uint32_t GetVolumeUnit() const { return m_uVolumeUnit; }
    static uint32_t GetVolumeUnitName(uint32_t uUnit);
    void SetVolumeUnit(uint32_t uUnit);
    bool GetUse12Hour() const { return m_bUse12Hour; }
    static bool Is12HourAllowed();
    bool Use12Hour() const { return m_bUse12Hour && Is12HourAllowed(); }
    void SetUse12Hour(bool bOn);

    // Pricing.
    const price& GetDrinkGlobalPrice() const { return m_DrinkPrice; }
    void SetDrinkGlobalPrice(const price& Price);
    float GetDrinkPriceUnit() const { return m_fPriceUnit; }
    void SetDrinkPriceUnit(float fValue);
    float GetPriceTick() const { return m_fPriceTick; }
    void SetPriceTick(float fValue);
    const price& GetTransactionFee() const { return m_TransFee; }
    void SetTransactionFee(const price& Price);
    const price& GetPortionPrice(uint32_t uSize) const;
    void SetPortionPrice(uint32_t uSize, const price& Price);

private:
    enum : uint32_t { TIMING_SS = 0, TIMING_SLEEP = 1, TIMING_BRAND = 2, TIMING_DISPENSE = 3, TIMING_CNT = 4 };
    static const wchar_t* const TIMING_PATHS[TIMING_CNT];
    static const uint32_t TIMING_MIN[TIMING_CNT];
    static const uint32_t TIMING_DEFAULT[TIMING_CNT];

    // Drops every reference into the document before it goes.
    void UnbindAll();
    void LoadLocale();
    void LoadModes();
    void LoadLights();
    void LoadTimings();
    void LoadPortions();
    void LoadSOTargets();
    void LoadPricing();
    void LoadDayparts();
    void BindValves();
    void LoadWaterButtons();
    void SetTiming(uint32_t uIdx, uint32_t uMs);
    void SetPresence(const wchar_t* pPath, bool bPresent);
    bool Has(const wchar_t* pPath);
    void Write(const wstr& sPath, const wstr& sText);
    void Delete(const wstr& sPath);
    void WriteDaypart(const cfgdaypart& dp);
    void AssertBrandValve(uint32_t uBrandValve) const;
    uint32_t WaterRow(uint32_t uTech) const;

    int32_t m_aiBrandBtn[CFG_BRAND_BTN_CNT];
    int32_t m_aiFlavorSlot[CFG_FLAVOR_SLOT_CNT];
    int32_t m_aiWaterBtn[CFG_WATER_BTN_CNT];
    uint32_t m_uBrandBtnCnt = 0;
    uint32_t m_uFlavorSlotCnt = 0;
    uint32_t m_uWaterBtnCnt = 0;
    uint32_t m_uVolumeUnit = UNIT_METRIC;
    bool m_bUse12Hour = false;
    std::unique_ptr<xpathdoc> m_pDoc;
    cfgvalve m_avValve[MAX_VALVES];
    float m_afPortion[CFG_SIZE_CNT][PORTION_STEP_CNT];
    bool m_abSizeDisabled[CFG_SIZE_CNT] = {};
    uint64_t m_au64SOTargets[SO_COUNT] = {};
    bool m_bIce = false;
    bool m_bCrew = true;
    bool m_bNutrition = true;
    bool m_bCustomBg = false;
    uint32_t m_uMainUI = 0;
    bool m_bScreensaver = true;
    bool m_bAutoSleep = false;
    bool m_bBrandTimeout = true;
    bool m_bDispenseTimeout = true;
    uint32_t m_auTiming[TIMING_CNT];
    uint32_t m_auLight[LIGHT_COUNT][UI_STATE_CNT];
    uint32_t m_uLocale = 0;
    uint32_t m_uRestriction = RESTRICT_NONE;
    bool m_bCustomBgAvailable = false;
    int32_t m_aiWaterSource[cfgvalve::TECH_COUNT][cfgvalve::WATERTYPE_COUNT];
    int32_t m_aiWaterBtnConfig[CFG_WATER_BTN_CNT];
    price m_DrinkPrice;
    float m_fPriceUnit = PRICE_FACTOR_DEFAULT;
    float m_fPriceTick = PRICE_FACTOR_DEFAULT;
    price m_TransFee;
    price m_aPortionPrice[CFG_SIZE_CNT];
    cfglight m_RibbonIdle;
    std::vector<cfgdaypart> m_vSSDP;
    bool m_bCustomDayparts = false;
};

extern cfgsetting vCfgSetting;
