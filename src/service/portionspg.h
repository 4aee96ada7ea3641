// The portions page (PAGE_PORTIONS, 4): the four cup sizes the main
// screen's size buttons pour, one panel each with its pour, settle time and
// top-off. Amounts are entered in the settings' volume unit and stored in
// millilitres; every committed value goes into the in-memory settings at
// once. The selected panel carries the keypad's "Disable" key.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/numedit.h"
#include "config/cfgsetting.h"
#include "winman/control.h"

class myscrnman;

// The settle time's unit: seconds, shown as stored.
extern const cfgunit PORTION_SETTLE_UNIT;

// One cup size: its three fields over a face that shows the size's
// picture, the steps' pictures and their units.
class portionpgsub : public control
{
public:
    static constexpr uint32_t DISABLE_KEY_ID = 3;
    static constexpr int32_t WIDTH = 174;
    static constexpr int32_t HEIGHT = 354;
    // Stored amounts below these count as none.
    static constexpr float AMOUNT_NONE = 0.5f;
    static constexpr float SETTLE_NONE = 0.05f;

    portionpgsub(myscrnman* pScreen, control* pParent, uint32_t uSize);
    ~portionpgsub() override;

    void Load();
    void Select();

    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;
    uint32_t HandleGesture(gestureevent* pEvent) override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    bool IsSelected() const { return m_bySelected != 0; }
    bool IsDisabled() const { return m_byDisabled != 0; }
    cmnctl::numedit& GetField(uint32_t uStep) { return *m_apFields[uStep]; }
    const cfgunit& GetUnit(uint32_t uStep) const { return *m_apUnits[uStep]; }
    // Whether a stored value of the step counts as none.
    static bool IsNone(uint32_t uStep, float fStored);

private:
    uint32_t OnCommit(uint32_t uStep, uint32_t uHow);
    void Deselect();
    void Disable();
    void Enable();
    // Settle and top-off enabled by the stored pour and settle.
    void EnableByThresholds();
    void Done(uint32_t uHow);
    void DrawCross(gfxdc* pDC);

    myscrnman* m_pScreen;
    uint32_t m_uSize;
    uint8_t m_bySelected;
    uint8_t m_byDisabled;
    std::unique_ptr<cmnctl::numedit> m_apFields[PORTION_STEP_CNT];
    const cfgunit* m_apUnits[PORTION_STEP_CNT];
};

class portionspg : public controlstack
{
public:
    explicit portionspg(myscrnman* pScreen);
    ~portionspg() override;

    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    portionpgsub& GetPanel(uint32_t uSize) { return *m_apPanels[uSize]; }

private:
    uint32_t OnShown();
    uint32_t OnPanelDone(uint32_t uSize);
    uint32_t OnTrail(uint32_t uLevel);
    void DeselectAll();

    myscrnman* m_pScreen;
    std::unique_ptr<portionpgsub> m_apPanels[CFG_SIZE_CNT];
};
