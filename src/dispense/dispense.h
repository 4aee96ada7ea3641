// The pour manager: one customer pour at a time on controller slot 0, from
// a brand, water or flavour selection to the controller's dispense and back,
// with portions (pour, settle, top-off), sold-out and flow-failure stops,
// the free-pour limit, the record of every pour and the end-of-pour event.
// Test and calibration pours of the service pages bypass its state.
#pragma once

#include <cstdint>

#include "dispctllib/ctl.h"

// Reasons of the end-of-pour page event (its a).
// A pour the controller link dropped when it lost the boards ends with its own.
enum : int32_t { POUREND_DONE = 0, POUREND_SOLDOUT = 1, POUREND_FLOWFAIL = 2, POUREND_LINKLOST = 3 };

// Flags of a pour (the controller link puts the slot in bits 0-1).
enum : uint32_t {
    POURFLAG_LIMITED = 0x4,    // a portion: the amount ends it
    POURFLAG_SPLIT = 0x8,      // the measured water splits by the ratio
    POURFLAG_VOLUMETRIC = 0x10 // the water module measures its volume
};

// Pour states.
enum : uint32_t {
    POUR_IDLE = 0,
    POUR_SINGLE = 1, // a single pour or the top-off
    POUR_FIRST = 2,  // the first pour of a portion that settles and tops off
    POUR_SETTLE = 3,
    POUR_HELD = 4
};

enum : uint32_t { POURTYPE_NORMAL = 0, POURTYPE_PURGE = 1, POURTYPE_CALIBRATION = 2, POURTYPE_CNT = 3 };

// Module list places: water, brand, then the additives.
enum : uint32_t { POURMOD_WATER = 0, POURMOD_BRAND = 1, POURMOD_FIRST_ADDITIVE = 2 };
constexpr uint32_t POUR_ADDITIVE_CNT = CTL_MODLIST_CNT - POURMOD_FIRST_ADDITIVE;

constexpr float POUR_ML_TO_OZ = 0.033814024f;
constexpr float POUR_OZ_TO_ML = 29.57353f;
constexpr float POUR_S_TO_MS = 1000.0f;
// An LVV brand valve's calibration to its flow.
constexpr float POUR_LVV_BRAND_FLOW = 197.15686f;

// A portion as the settings keep it: pour (ml), settle (s), top-off (ml).
struct pourportion {
    float fPour;
    float fSettle;
    float fTopOff;
};

struct pourstate {
    uint32_t uFlags;
    uint32_t uPourTime; // ms
    float fRatio;
    float afVolume[CTL_MODLIST_CNT]; // ml
    int32_t aiModule[CTL_MODLIST_CNT];
    uint32_t auTime[CTL_MODLIST_CNT]; // ms
    pourportion portion;
    uint32_t uState;
    uint32_t uStartMs;
    uint32_t uType;
    uint32_t uSize;
    uint8_t bRequest;
    uint8_t bSoldOut;
    uint8_t bFlowFail;
    uint8_t bLinkLost;
};

// Controller slots: every single pour (the customer's, test and calibration
// pours) runs on the first; a flow meter counts a calibration pour on the last.
constexpr uint32_t POUR_SLOT = 0;
constexpr uint32_t POUR_FM_SLOT = 3;

namespace dispense {

extern const wchar_t* const POURTYPE_NAMES[POURTYPE_CNT];

void Init();
// Portion null: a held pour until ClearRequest. Water type counts only with
// the override flag; otherwise the brand valve's own.
bool StartBrand(uint32_t uBrandBtn, uint32_t uFlavorMask, const pourportion* pPortion, uint32_t uSize,
                bool bOverrideWater, uint32_t uWaterType);
bool StartWater(uint32_t uWaterBtn, uint32_t uFlavorMask, const pourportion* pPortion, uint32_t uSize);
bool PurgeBrand(uint32_t uBrandBtn);
bool StartFlavor(uint32_t uFlavorMask);
void ClearRequest();
bool IsIdle();
bool IsAvailable();
// Checks, and unless only checking starts, a test pour of one valve on slot 0.
bool StartValveTest(int32_t iValve, bool bCheckOnly, bool bLimited, float fAmount);
// Millilitres per second of a timed valve; 0 when it has none.
float GetFlowRate(int32_t iValve);
void Tick();

// The current pour, for tests and the service pages.
const pourstate& GetState();

} // namespace dispense
