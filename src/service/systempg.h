// The system options page (PAGE_SYSTEM): two-button radio rows switching
// crew service, nutrition information, the custom background, the volume
// unit and the clock format in the operator settings. Leaving it reloads
// the main screen's named images, so a changed background shows.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/radio.h"
#include "cmnctl/txtlabel.h"
#include "service/treelayout.h"

enum systemid : uint32_t {
    SYSTEM_NUTRITION_ID = 101,
    SYSTEM_CREW_ID = 102,
    SYSTEM_UI_ID = 103,
    SYSTEM_UNIT_ID = 104,
    SYSTEM_BACKGROUND_ID = 105,
    SYSTEM_CLOCK_ID = 108,
};

class systempg : public treelayout
{
public:
    explicit systempg(myscrnman* pScreen);
    ~systempg() override;

    uint32_t OnEvent(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;
    int32_t Item(uint32_t uDirection, uint32_t uItem, int32_t x, int32_t y, int32_t iAvail) override;

    cmnctl::radio& GetUI() { return *m_pUI; }
    cmnctl::radio& GetCrew() { return *m_pCrew; }
    cmnctl::txtlabel& GetNutNote() { return *m_pNutNote; }
    cmnctl::radio& GetNutrition() { return *m_pNutrition; }
    cmnctl::radio& GetUnit() { return *m_pUnit; }
    cmnctl::radio& GetClock() { return *m_pClock; }
    cmnctl::radio& GetBackground() { return *m_pBackground; }

private:
    uint32_t OnChoice(uint32_t uId, uint32_t uOption);
    uint32_t OnTrail(control* pSender, uint32_t uLevel);
    int32_t ShowNutrition(uint32_t uDirection, const cmnctl::point& pt, int32_t iAvail);

    std::unique_ptr<cmnctl::radio> m_pUI;
    std::unique_ptr<cmnctl::radio> m_pCrew;
    std::unique_ptr<cmnctl::txtlabel> m_pNutNote;
    std::unique_ptr<cmnctl::radio> m_pNutrition;
    std::unique_ptr<cmnctl::radio> m_pUnit;
    std::unique_ptr<cmnctl::radio> m_pClock;
    std::unique_ptr<cmnctl::radio> m_pBackground;
};
