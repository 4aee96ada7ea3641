// The dispenser's lights: screen and accessory backlights, nozzle light,
// LCD enable, and a single-colour or RGB light ribbon. Each user-interface
// state has its levels from the settings; in the idle and dispense states
// an RGB ribbon plays the idle program every main-loop pass, writing its
// outputs only when the program's levels change.
#pragma once

#include <cstdint>

#include "config/rgbcolor.h"

enum : uint32_t {
    LIGHTSTATE_IDLE = 0,
    LIGHTSTATE_DISPENSE = 1,
    LIGHTSTATE_OFF = 2,
    LIGHTSTATE_SCREEN = 3,
    LIGHTSTATE_CNT = 4
};

// The animation's period at a program speed: 667 + 333 x 30^(2 (1 - s/100)) ms.
constexpr float LIGHT_PERIOD_BASE_MS = 667.0f;
constexpr float LIGHT_PERIOD_SCALE_MS = 333.0f;
constexpr float LIGHT_PERIOD_RANGE = 30.0f;

namespace lighting {

// Right after the PWM outputs open.
void Init();
// Right before they close: backlights on, nozzle and ribbon dark.
void Stop();
void SetState(uint32_t uState);
void Tick();
void StartPreview(rgbcolor color);
void StopPreview();

// Read-outs for the service pages and tests.
bool IsAnimating();
float GetPhase();
float PeriodMs(uint32_t uSpeed);
// The spectrum's red, green and blue levels at a phase and brightness.
void SpectrumLevels(float fPhase, uint32_t uBrightness, uint8_t* puLevels);

} // namespace lighting
