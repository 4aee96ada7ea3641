// The valve-type page (PAGE_VTYPE): what one valve position is used for,
// its function, its valve technology and, for a water valve, its water,
// offered only as the machine model accepts them for that position. The
// choice lives in the radios until a trail button commits it.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/radio.h"
#include "cmnctl/txtlabel.h"
#include "winman/control.h"

class myscrnman;

constexpr uint32_t VTYPE_FUNCTION_ID = 1;
constexpr uint32_t VTYPE_TYPE_ID = 2;
constexpr uint32_t VTYPE_WATER_ID = 3;
constexpr uint32_t VTYPE_OPTION_MAX = 4;

class vtypepg : public controlstack
{
public:
    explicit vtypepg(myscrnman* pScreen);
    ~vtypepg() override;

    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    cmnctl::radio& GetFunctions() { return *m_pFunctions; }
    cmnctl::radio& GetTypes() { return *m_pTypes; }
    cmnctl::radio& GetWaters() { return *m_pWaters; }
    cmnctl::txtlabel& GetWarning() { return *m_pWarning; }
    cmnctl::txtlabel& GetTypeHeading() { return *m_pTypeHeading; }
    cmnctl::txtlabel& GetWaterHeading() { return *m_pWaterHeading; }
    // The function and tech of each option, in option order.
    int32_t GetOptionFunction(uint32_t uIdx) const { return m_aiFunctions[uIdx]; }
    int32_t GetOptionTech(uint32_t uIdx) const { return m_aiTypes[uIdx]; }

private:
    uint32_t OnShown();
    uint32_t OnFunction(uint32_t uOption);
    uint32_t OnType(uint32_t uOption);
    uint32_t OnTrail(uint32_t uLevel);
    void OfferTypes(uint32_t uFunction);
    void ShowWarning(uint32_t uFunction, uint32_t uTech);
    void ShowWater(bool bShow);
    uint32_t SelectedFunction() const;
    uint32_t SelectedTech() const;

    std::unique_ptr<cmnctl::txtlabel> m_pWarning;
    std::unique_ptr<cmnctl::txtlabel> m_pFunctionHeading;
    std::unique_ptr<cmnctl::txtlabel> m_pTypeHeading;
    std::unique_ptr<cmnctl::txtlabel> m_pWaterHeading;
    std::unique_ptr<cmnctl::radio> m_pFunctions;
    std::unique_ptr<cmnctl::radio> m_pTypes;
    std::unique_ptr<cmnctl::radio> m_pWaters;
    int32_t m_iValve;
    uint32_t m_uFunctionCount;
    uint32_t m_uTypeCount;
    int32_t m_aiFunctions[VTYPE_OPTION_MAX];
    int32_t m_aiTypes[VTYPE_OPTION_MAX];
};
