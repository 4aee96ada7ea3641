// The measured-pour calibration sub-page: a test pour into a graduated
// cylinder while the controller counts, the collected volume typed, and the
// new value a pourer strategy computes from it shown against a legend of
// normal ranges. A child of the calibration page, which binds the strategy
// and descriptor for its valve and stores the value "Set Calibration" hands up.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/menubtn.h"
#include "cmnctl/numedit.h"
#include "cmnctl/txtlabel.h"
#include "controls/scaleimg.h"
#include "runtime/wstr.h"
#include "winman/control.h"

class myscrnman;

// One legend entry: a normal range (low <= v <= high) or a catch-all.
struct calrange {
    float fLow;
    float fHigh;
    float fTypical;
    uint32_t uTextId;
    uint32_t uImageSet;
    uint32_t uImageIdx;
    uint8_t byCatchAll;
};

// How a calibration value shows: decimals, unit and its legend.
struct calvaluedesc {
    uint32_t uDecimals;
    uint32_t uUnitTextId;
    uint32_t uEntryCount;
    const calrange* pEntries;
};

extern const calvaluedesc CALDESC_WATERMETER;
extern const calvaluedesc CALDESC_STROKE;
extern const calvaluedesc CALDESC_FLOWMETER;

// The first entry the value falls in, or null.
const calrange* CalFindRange(const calvaluedesc& desc, float fValue);

constexpr uint32_t CALMEAS_LEGEND_CNT = 3;
// Fewer counts than this: nothing flowed.
constexpr float CALMEAS_MIN_COUNTS = 10.0f;

class calmeasprsubpg : public controlstack
{
public:
    // How a test pour is made and what calibration follows from its volume.
    class pourer
    {
    public:
        virtual ~pourer() = default;
        virtual void Start() = 0;
        virtual void Stop() = 0;
        // True while the pour runs.
        virtual bool Poll() = 0;
        // True, with the error text, when the pour gave no usable result.
        virtual bool CheckResult(wstr& sError) = 0;
        virtual float Compute(float fMl) = 0;

        // The model valve to pour; the calibration page sets it before use.
        int32_t m_iModule = -1;
    };

    enum : uint32_t { ID_START = 1, ID_VOLUME = 2, ID_SET = 3 };

    calmeasprsubpg(myscrnman* pScreen, control* pParent, uint32_t uId, const rect& r);
    ~calmeasprsubpg() override;

    void Setup(pourer* pPourer, const calvaluedesc* pDesc, float fValue);
    float GetCurrentValue() const { return m_fCurrent; }
    void Cancel();

    void Tick() override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    bool IsRunning() const { return m_byRunning != 0; }
    float GetNewValue() const { return m_fNew; }
    cmnctl::menubtn& GetStart() { return *m_pStart; }
    cmnctl::menubtn& GetSet() { return *m_pSet; }
    cmnctl::numedit& GetVolume() { return *m_pVolume; }
    cmnctl::txtlabel& GetError() { return *m_pError; }
    cmnctl::txtlabel& GetCurrentLabel() { return *m_pCurrent; }
    cmnctl::txtlabel& GetNewLabel() { return *m_pNew; }
    cmnctl::txtlabel& GetVolumeUnit() { return *m_pVolumeUnit; }
    cmnctl::txtlabel& GetLegendRow(uint32_t uRow) { return *m_apLegend[uRow]; }
    scaleimg& GetCurrentIcon() { return *m_pCurrentIcon; }
    scaleimg& GetNewIcon() { return *m_pNewIcon; }
    scaleimg& GetLegendIcon(uint32_t uRow) { return *m_apLegendIcon[uRow]; }

private:
    uint32_t OnClick(uint32_t uId);
    uint32_t OnStart();
    uint32_t OnSet();
    uint32_t OnVolumeCommitted(uint32_t uId);
    void PourEnded();
    void SetCurrentValue(float fValue);
    void ShowValue(cmnctl::txtlabel& label, scaleimg& icon, int32_t iAcross, float fValue);
    // The range's image centred there in the frame, or none.
    void SetIcon(scaleimg& icon, const calrange* pRange, int32_t iAlong, int32_t iAcross);
    void HideEntry();
    void ShowLegend();

    myscrnman* m_pScreen;
    uint32_t m_uId;
    std::unique_ptr<cmnctl::txtlabel> m_pInstruction;
    std::unique_ptr<cmnctl::menubtn> m_pStart;
    std::unique_ptr<cmnctl::txtlabel> m_pError;
    std::unique_ptr<cmnctl::txtlabel> m_pCurrentTitle;
    std::unique_ptr<cmnctl::txtlabel> m_pCurrent;
    std::unique_ptr<scaleimg> m_pCurrentIcon;
    std::unique_ptr<cmnctl::txtlabel> m_pVolumeTitle;
    std::unique_ptr<cmnctl::numedit> m_pVolume;
    std::unique_ptr<cmnctl::txtlabel> m_pVolumeUnit;
    std::unique_ptr<cmnctl::txtlabel> m_pNew;
    std::unique_ptr<scaleimg> m_pNewIcon;
    std::unique_ptr<cmnctl::menubtn> m_pSet;
    std::unique_ptr<cmnctl::txtlabel> m_pLegendTitle;
    std::unique_ptr<cmnctl::txtlabel> m_apLegend[CALMEAS_LEGEND_CNT];
    std::unique_ptr<scaleimg> m_apLegendIcon[CALMEAS_LEGEND_CNT];
    float m_fCurrent;
    float m_fNew;
    uint8_t m_byRunning;
    pourer* m_pPourer;
    const calvaluedesc* m_pDesc;
};

namespace calpgclasses {

// A volumetric stroke module: two back-to-back default doses.
class vvsmpourer : public calmeasprsubpg::pourer
{
public:
    void Start() override;
    void Stop() override;
    bool Poll() override;
    bool CheckResult(wstr& sError) override;
    float Compute(float fMl) override;

private:
    uint8_t m_bySecondDose = 0;
    uint8_t m_byRunning = 0;
};

// Six seconds of one module, counted on the dispense slot.
class sixsecpourer : public calmeasprsubpg::pourer
{
public:
    void Start() override;
    void Stop() override;
    bool Poll() override;
    bool CheckResult(wstr& sError) override;

protected:
    float m_fCount = 0;
    uint8_t m_byRunning = 0;
};

// A volumetric module with a water meter: counts per US fluid ounce.
class vvwmpourer : public sixsecpourer
{
public:
    bool CheckResult(wstr& sError) override;
    float Compute(float fMl) override;
};

// A flow-control valve's flow meter, counting on its own slot: counts per ml.
class fcvfmpourer : public calmeasprsubpg::pourer
{
public:
    void Start() override;
    void Stop() override;
    bool Poll() override;
    bool CheckResult(wstr& sError) override;
    float Compute(float fMl) override;

    int32_t m_iFlowMeter = -1;

private:
    float m_fCount = 0;
    uint8_t m_byRunning = 0;
};

// One of each, for the program's life.
extern vvsmpourer g_strokePourer;
extern vvwmpourer g_waterMeterPourer;
extern fcvfmpourer g_flowMeterPourer;

} // namespace calpgclasses
