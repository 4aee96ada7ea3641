// The machine model: the hardware a dispenser model is built with, read
// once at start-up from "conf.xml" and never written.
#pragma once

#include <cstdint>

#include "config/cfgvalve.h"
#include "runtime/wstr.h"

class xpathcontext;

constexpr uint32_t MAX_VALVES = 32;
// Accepted configurations per valve position.
constexpr uint32_t CFG_ACCEPT_CNT = 12;
// Controller delays, in the order ctl::SetDelay numbers them.
constexpr uint32_t CFG_DELAY_CNT = 12;

// One configuration (function and technology) with its defaults.
class cfgaccept
{
public:
    uint32_t uFunction = cfgvalve::NONE;
    uint32_t uTech = cfgvalve::TECH_NONE;
    uint32_t uWater = cfgvalve::NCARB;
    float afCal[CFG_CAL_CNT] = {};
    float fFMCal = 0;
    bool bFlowMeter = false;

    // Reads the configuration children of one element (of conf.xml or
    // settings.xml); true when the result is a valid configuration.
    static bool Read(cfgaccept& accept, xpathcontext& ctx);
};

class cfgmodelvalve
{
public:
    int32_t iLogical = -1;
    int32_t iLogical2 = -1;
    int32_t iFlowMeter = -1;
    wstr sPhysical;
    uint32_t uDefFunction = cfgvalve::NONE;
    uint32_t uDefTech = cfgvalve::TECH_NONE;
    // Ends at the first entry whose function is none.
    cfgaccept aAccept[CFG_ACCEPT_CNT];

    // Null when the position does not accept the pair.
    const cfgaccept* FindAccept(uint32_t uFunction, uint32_t uTech) const;
    // A configuration's solenoids are wired on this position.
    bool IsWired(uint32_t uFunction, uint32_t uTech) const;
};

class cfgmodel
{
public:
    static constexpr uint16_t DEFAULT_DELAYS[CFG_DELAY_CNT] = {0, 0, 50, 0, 75, 0, 0, 0, 0, 0, 0, 0};
    static const wchar_t* const DELAY_NAMES[CFG_DELAY_CNT];

    // Reads conf.xml from the configuration folder.
    bool Load();
    // The same from a parsed document (the file's root is "machine").
    bool LoadDoc(xpathcontext& doc);

    const wstr& GetName() const { return m_sName; }
    uint32_t GetValveCtlCount() const { return m_uValveCtlCount; }
    uint32_t GetValveCount() const { return m_uValveCount; }
    const cfgmodelvalve& GetValve(uint32_t uIdx) const;
    int32_t FindValve(const wstr& sPhysical) const;
    uint16_t GetDelay(uint32_t uIdx) const;
    float GetRatioMin() const { return m_fRatioMin; }
    float GetRatioMax() const { return m_fRatioMax; }
    float GetFlavRatioMin() const { return m_fFlavRatioMin; }
    float GetFlavRatioMax() const { return m_fFlavRatioMax; }

    // 0 none; 2 a configuration driven by two solenoids; 1 otherwise.
    static uint32_t GetModClass(uint32_t uFunction, uint32_t uTech);
    static bool IsCalibrationValid(uint32_t uIdx, uint32_t uFunction, uint32_t uTech, float fValue);
    static bool IsFMCalibrationValid(uint32_t uFunction, uint32_t uTech, float fValue);

private:
    void LoadDelays(xpathcontext& doc);
    void LoadAttributes(xpathcontext& doc);
    void LoadValve(xpathcontext& doc, xpathcontext& valve, cfgmodelvalve& mv);

    wstr m_sName;
    uint32_t m_uValveCtlCount = 0;
    uint32_t m_uValveCount = 0;
    cfgmodelvalve m_avValve[MAX_VALVES];
    uint16_t m_auDelay[CFG_DELAY_CNT] = {0, 0, 50, 0, 75, 0, 0, 0, 0, 0, 0, 0};
    float m_fRatioMin = 2;
    float m_fRatioMax = 12;
    float m_fFlavRatioMin = 2;
    float m_fFlavRatioMax = 30;
};

extern cfgmodel vCfgModel;
