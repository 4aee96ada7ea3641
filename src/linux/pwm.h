// The seven light outputs: a percentage or a 0-255 level scaled into the
// range the board description gives and written to the brightness file.
#pragma once

#include <cstdint>

constexpr int PWMCOUNT = 7;

enum pwmchannel {
    PWM_BACKLIGHT = 0,
    PWM_NOZZLE = 1,
    PWM_RIBBON = 2,
    PWM_RED = 3,
    PWM_GREEN = 4,
    PWM_BLUE = 5,
    PWM_AUXBACKLIGHT = 6
};

namespace pwm {

void Open();
void Close();
void SetDuty(int iIdx, unsigned nPercent);
// Level 0 to 255 (callers keep it in range).
void SetLevel(int iIdx, unsigned nLevel);

} // namespace pwm
