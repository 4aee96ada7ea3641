// Per-valve settings: what the operator made of one valve of the machine
// model. Each record is bound to its own "valve" element of settings.xml and
// every setter edits that element at once. The valve enumerations are shared
// by the machine model and the operator settings.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/bitfield.h"
#include "runtime/price.h"
#include "runtime/wstr.h"

class xpathcontext;
class cfgaccept;
class cfgmodelvalve;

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
    // A brand valve may also pour premixed drink without a water valve.
    enum : uint32_t { PREMIX = 3, WATERTYPE_COUNT = 4 };
    // Sold-out management; XML texts "auto", "ready", "out".
    enum : uint32_t { SO_AUTO = 0, SO_READY = 1, SO_OUT = 2, SO_MODE_COUNT = 3 };
    // Drink price modes; "global", "free", "independent".
    enum : uint32_t { PRICE_GLOBAL = 0, PRICE_FREE = 1, PRICE_INDEPENDENT = 2, PRICE_MODE_COUNT = 3 };

    // The XML texts in enumeration order.
    static const wchar_t* const FUNC_NAMES[FUNC_COUNT];
    static const wchar_t* const TECH_NAMES[TECH_COUNT];
    static const wchar_t* const WATER_NAMES[WATER_COUNT];
    static const wchar_t* const WATERTYPE_NAMES[WATERTYPE_COUNT];
    static const wchar_t* const SO_MODE_NAMES[SO_MODE_COUNT];
    static const wchar_t* const PRICE_MODE_NAMES[PRICE_MODE_COUNT];
    // Index of the first name equal to the text (exact, case-sensitive), or -1.
    static int32_t FindName(const wstr& sText, const wchar_t* const* ppNames, uint32_t uCount);

    // Image categories of a brand's and a flavour's graphics.
    static const uint32_t IMAGE_MASK_BRAND;
    static const uint32_t IMAGE_MASK_FLAVOR;

    // Ratio of a valve without its own.
    static constexpr float DEFAULT_RATIO = 5.0f;

    cfgvalve();
    ~cfgvalve();
    cfgvalve(const cfgvalve&) = delete;
    cfgvalve& operator=(const cfgvalve&) = delete;

    // Takes ownership of the context (or none) on the valve's element.
    void SetContext(xpathcontext* pContext, int32_t iIndex);
    // Unbound: no context, index -1, no allowed flavours.
    void Reset();
    int32_t GetIndex() const { return m_iIndex; }

    // Configuration and calibration; sends the module to the controller.
    void LoadConfig();
    // Syrup, ratio, water, sold-out manager, prices and allowed flavours.
    void Load();

    uint32_t GetFunction() const { return m_uFunction; }
    uint32_t GetTech() const { return m_uTech; }
    int32_t GetSyrup() const { return m_iSyrup; }
    float GetRatio() const { return m_fRatio; }
    float GetCalibration(uint32_t uIdx) const;
    float GetFMCalibration() const { return m_fFMCal; }
    bool HasFlowMeter() const { return m_bFlowMeter; }
    uint32_t GetSoldOutManager() const { return m_uSOManager; }
    uint32_t GetWaterType() const;
    bool IsXCarb() const { return m_uFunction == BRAND && m_bXCarb; }
    bool IsFlavorAllowed(uint32_t uFlavorValve) const { return m_vAllowed.IsSet(uFlavorValve); }
    uint32_t GetModClass() const;
    bool HasCompatibleWater() const;
    uint32_t GetDrinkPriceMode() const { return m_uDrinkPriceMode; }
    const price& GetDrinkPrice() const { return m_DrinkPrice; }
    uint32_t GetPortionPriceMode() const { return m_uPortionPriceMode; }

    // False (nothing changed) when the mount does not accept the pair.
    bool SetConfig(uint32_t uFunction, uint32_t uTech);
    void SetSyrup(int32_t iSyrup);
    void SetRatio(float fRatio);
    void ResetRatio();
    void SetWaterType(uint32_t uWater);
    void SetXCarb(bool bOn);
    void SetSoldOutManager(uint32_t uMode);
    // False (nothing stored or sent) for a value that is not a positive
    // finite number.
    bool SetCalibration(uint32_t uIdx, float fValue);
    bool SetFMCalibration(float fValue);
    void SetFlavorAllowed(uint32_t uFlavorValve, bool bAllowed);
    void ApplyFlavorRules();
    void ApplyFlavorRule(uint32_t uFlavorValve);
    void SetDrinkPriceMode(uint32_t uMode);
    void SetDrinkPrice(const price& Price);
    void SetPortionPriceMode(uint32_t uMode);
    static price GetZeroPrice() { return price(); }

private:
    void SetUnconfigured();
    const cfgmodelvalve& ModelValve() const;
    void SendModule();
    void LoadCalibration(const cfgaccept& accept);
    void LoadSyrup();
    float ClampRatio(float fRatio) const;
    float SyrupRatio() const;
    // Drops a "calibration" element written for another configuration.
    void CheckCalibrationElement();
    void WriteCalibrationOwner();
    bool WriteText(const wchar_t* pPath, const wchar_t* pText);
    void DeleteChild(const wchar_t* pPath);

    std::unique_ptr<xpathcontext> m_pContext;
    int32_t m_iIndex = -1;
    int32_t m_iSyrup = -1;
    float m_afCal[CFG_CAL_CNT] = {};
    float m_fFMCal = 0;
    float m_fRatio = DEFAULT_RATIO;
    uint32_t m_uWater = CARB;
    bool m_bXCarb = false;
    bool m_bFlowMeter = false;
    uint32_t m_uSOManager = SO_AUTO;
    uint32_t m_uFunction = NONE;
    uint32_t m_uTech = TECH_NONE;
    bitfield m_vAllowed;
    uint32_t m_uDrinkPriceMode = PRICE_GLOBAL;
    price m_DrinkPrice;
    uint32_t m_uPortionPriceMode = PRICE_GLOBAL;
};
