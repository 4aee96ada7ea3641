// A dispenser of many drinks for the service pages' tests, written into a
// test's root folder and loaded into the global configuration: two waters
// (W1 the soda, W2 still), brand valves B1.. on carbonated water, flavour
// valves F1.. and spare brand valves U1.. without a syrup, in that order,
// with the brand and flavour files and a flat picture of its own colour
// for each brand and flavour. Every valve's flavours are as the rules give
// them: brand 1 takes flavour 1 alone, the others and the waters all.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/gfxblend.h"
#include "testutil.h"

struct drinkset {
    uint32_t uBrands;
    uint32_t uFlavors;
    uint32_t uSpare = 0;
};

constexpr uint32_t DRINK_WATER_CNT = 2;

// sSettingsExtra goes inside the settings root. False when the model or
// the settings did not load as written.
bool LoadDrinks(const tempdir& dir, const drinkset& set, const std::string& sSettingsExtra = "");
// The model valves of brand b and flavour f (from 0).
uint32_t DrinkBrandValve(uint32_t uBrand);
uint32_t DrinkFlavorValve(const drinkset& set, uint32_t uFlavor);
// The colour of flavour f's picture, opaque.
argb DrinkFlavorColour(uint32_t uFlavor);
