// Sold-out sensors: the ten inputs SO1 to SO10, through the operator's
// assignment of inputs to targets, become sold-out flags of every valve, of
// the CO2 supply and of the main screen's buttons and flavour slots.
#pragma once

#include <cstdint>

#include "config/cfgsetting.h"

namespace so {

void Init();
// Reads the inputs; recomputes when any changed.
void Poll();
// Every flag again from the inputs, the targets and the valves' modes;
// posts the change event.
void Recompute();

bool GetInput(uint32_t uIdx);
bool IsTargetSoldOut(int32_t iValve);
bool IsSpecialSoldOut();
bool IsBrandButtonSoldOut(uint32_t uIdx);
bool IsWaterButtonSoldOut(uint32_t uIdx);
bool IsFlavorSlotSoldOut(uint32_t uIdx);
// Target: a model valve, or -1 for the CO2 supply.
bool IsItemSoldOut(int32_t iTarget);
bool IsItemConfigured(int32_t iTarget);

} // namespace so
