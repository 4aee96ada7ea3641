/*
 * Drives the backlights, the nozzle light, the LCD enable line and the ribbon through PWM and
 * GPIO. Init notes which ribbon is fitted and has to come first, because the other functions
 * choose their outputs by those flags. SetState writes the fixed levels and switches the animation
 * on or off; Tick moves the phase on by the elapsed time and turns it into ribbon colours. A
 * preview holds Tick off until StopPreview or the next SetState.
 */
#include "dispense/lighting.h"

#include <cmath>
#include <cstring>

#include "config/cfgsetting.h"
#include "linux/gpio.h"
#include "linux/linuxsyscfg.h"
#include "linux/pwm.h"
#include "runtime/assertfail.h"
#include "runtime/thread.h"

namespace {

// The LCD enable line is GPIO output 0.
constexpr int GPIO_LCD_ENABLE = 0;
constexpr unsigned PERCENT_FULL = 100;
constexpr unsigned LEVEL_FULL = 255;
constexpr double PI = 3.14159265358979323846;

struct lightstate {
    bool bMono = false;
    bool bRGB = false;
    bool bPreview = false;
    bool bAnimating = false;
    uint32_t uLastTick = 0;
    // Position in the running program, below 1 after each Tick that advances it. Going dark does
    // not reset it, so the animation later resumes where it was.
    float fPhase = 0;
    // The ribbon's levels as last written through SetLevels; unknown after
    // any other write. Most passes of a slow program change nothing, and
    // each write reprograms an output.
    bool bLevelsKnown = false;
    uint8_t auLevels[3] = {};
};

lightstate s_light;

// With both ribbon features listed the RGB ribbon wins.
bool HasMonoOnly()
{
    return s_light.bMono && !s_light.bRGB;
}

void RibbonDark()
{
    // The duties below bypass SetLevels, so its remembered levels no longer hold. If they were
    // kept, the next Tick with the same colour would skip its write and leave the ribbon dark.
    s_light.bLevelsKnown = false;
    if (s_light.bRGB) {
        pwm::SetDuty(PWM_RED, 0);
        pwm::SetDuty(PWM_GREEN, 0);
        pwm::SetDuty(PWM_BLUE, 0);
    } else if (s_light.bMono) {
        pwm::SetDuty(PWM_RIBBON, 0);
    }
}

void SetLevels(uint8_t uRed, uint8_t uGreen, uint8_t uBlue)
{
    const uint8_t auNew[3] = {uRed, uGreen, uBlue};
    if (s_light.bLevelsKnown && memcmp(auNew, s_light.auLevels, sizeof(auNew)) == 0) {
        return;
    }
    memcpy(s_light.auLevels, auNew, sizeof(auNew));
    s_light.bLevelsKnown = true;
    pwm::SetLevel(PWM_RED, uRed);
    pwm::SetLevel(PWM_GREEN, uGreen);
    pwm::SetLevel(PWM_BLUE, uBlue);
}

unsigned Level(uint32_t uLight, uint32_t uState)
{
    unsigned uLevel = vCfgSetting.GetLightLevel(uLight, uState);
    return uLevel > PERCENT_FULL ? PERCENT_FULL : uLevel;
}

int32_t WheelChannel(int32_t iHue)
{
    // A triangle over the hue circle, lowered and clipped so that it has flat stretches at both
    // ends. A remainder of 0 gives 765 - 255 = 510, held to 255; 400 gives 110; 765 gives -255,
    // held to 0.
    int32_t iValue = std::abs(iHue % RGB_HUE_STEPS - 765) - 255;
    return iValue < 0 ? 0 : (iValue > 255 ? 255 : iValue);
}

void TickSequence(const cfglight& program)
{
    uint32_t uCount = program.GetActive();
    // With one colour or none there is nothing to fade, and a count of 0 must not reach the modulo
    // below.
    if (uCount <= 1) {
        rgbcolor color = program.GetColor(0);
        SetLevels(color.Red(), color.Green(), color.Blue());
        return;
    }
    // One turn of the phase covers the whole colour list. With three colours and a phase of 0.9
    // the position is 2.7, so colour 2 fades into colour 0; the modulo closes the circle.
    float fPos = static_cast<float>(uCount) * s_light.fPhase;
    uint32_t uIdx0 = static_cast<uint32_t>(fPos) % uCount;
    uint32_t uIdx1 = static_cast<uint32_t>(fPos + 1.0f) % uCount;
    rgbcolor c0 = program.GetColor(uIdx0);
    rgbcolor c1 = program.GetColor(uIdx1);
    float fFrac = fPos - std::floor(fPos);
    // Half a cosine wave makes each fade start and end gently: a fraction of 0.5 gives a weight of
    // 0.5, and 0.7 gives about 0.79.
    float fW = static_cast<float>((1.0 - std::cos(static_cast<double>(fFrac) * PI)) / 2.0);
    auto fnMix = [fW](uint8_t u0, uint8_t u1) {
        return static_cast<uint8_t>(static_cast<float>(u1) * fW + static_cast<float>(u0) * (1.0f - fW));
    };
    SetLevels(fnMix(c0.Red(), c1.Red()), fnMix(c0.Green(), c1.Green()), fnMix(c0.Blue(), c1.Blue()));
}

} // namespace

namespace lighting {

float PeriodMs(uint32_t uSpeed)
{
    if (uSpeed > PERCENT_FULL) {
        uSpeed = PERCENT_FULL;
    }
    // Speed works exponentially: 100 gives 1000 ms, 50 gives 10657 ms and 0 about 300 s. The
    // period is never below 1000 ms, so Tick can divide by it.
    double dExp = 2.0 * (1.0 - static_cast<double>(uSpeed) / 100.0);
    return static_cast<float>(LIGHT_PERIOD_BASE_MS + LIGHT_PERIOD_SCALE_MS * std::pow(LIGHT_PERIOD_RANGE, dExp));
}

void SpectrumLevels(float fPhase, uint32_t uBrightness, uint8_t* puLevels)
{
    int32_t iHue = static_cast<int32_t>(fPhase * static_cast<float>(RGB_HUE_STEPS));
    if (iHue < 0) {
        iHue = 0;
    } else if (iHue >= RGB_HUE_STEPS) {
        // A phase of exactly 1 stays on the last step instead of wrapping to the first hue.
        iHue = RGB_HUE_STEPS - 1;
    }
    const int32_t aiOffset[3] = {0, 1020, 510};
    for (int i = 0; i < 3; ++i) {
        // Brightness is a percentage but divides by 255: the spectrum peaks at level 100.
        puLevels[i] =
            static_cast<uint8_t>(static_cast<uint32_t>(WheelChannel(iHue + aiOffset[i])) * uBrightness / LEVEL_FULL);
    }
}

void Init()
{
    GpioSetOutputDir(GPIO_LCD_ENABLE, true);
    s_light = lightstate();
    s_light.bMono = SysCfgHasFeature(SYSCFG_PLATFORM, L"MonoRibbon");
    s_light.bRGB = SysCfgHasFeature(SYSCFG_PLATFORM, L"RGBRibbon");
    pwm::SetDuty(PWM_BACKLIGHT, PERCENT_FULL);
    pwm::SetDuty(PWM_AUXBACKLIGHT, 0);
    pwm::SetDuty(PWM_NOZZLE, 0);
    GpioSetOutput(GPIO_LCD_ENABLE, true);
    // Comes after the feature flags are read, since they decide which ribbon outputs are written.
    RibbonDark();
}

void Stop()
{
    GpioSetOutput(GPIO_LCD_ENABLE, true);
    pwm::SetDuty(PWM_BACKLIGHT, PERCENT_FULL);
    pwm::SetDuty(PWM_AUXBACKLIGHT, PERCENT_FULL);
    pwm::SetDuty(PWM_NOZZLE, 0);
    RibbonDark();
    s_light.bAnimating = false;
    s_light.bPreview = false;
}

void SetState(uint32_t uState)
{
    ASSERT(uState<LIGHTSTATE_CNT);
    s_light.bPreview = false;
    if (uState == LIGHTSTATE_IDLE || uState == LIGHTSTATE_DISPENSE) {
        pwm::SetDuty(PWM_BACKLIGHT, Level(LIGHT_SCREEN, uState));
        pwm::SetDuty(PWM_AUXBACKLIGHT, Level(LIGHT_ACCSCREEN, uState));
        pwm::SetDuty(PWM_NOZZLE, Level(LIGHT_NOZZLE, uState));
        GpioSetOutput(GPIO_LCD_ENABLE, true);
        if (HasMonoOnly()) {
            pwm::SetDuty(PWM_RIBBON, Level(LIGHT_RIBBON, uState));
        }
        // Between idle and dispense the animation runs on without a jump.
        if (!s_light.bAnimating) {
            s_light.bAnimating = true;
            // Without a fresh time here, the whole time the animation was off would count as
            // elapsed in the first Tick.
            s_light.uLastTick = NowMs();
        }
        return;
    }
    bool bScreen = uState == LIGHTSTATE_SCREEN;
    pwm::SetDuty(PWM_BACKLIGHT, bScreen ? PERCENT_FULL : 0);
    pwm::SetDuty(PWM_AUXBACKLIGHT, 0);
    pwm::SetDuty(PWM_NOZZLE, 0);
    GpioSetOutput(GPIO_LCD_ENABLE, bScreen);
    RibbonDark();
    s_light.bAnimating = false;
}

void Tick()
{
    // uLastTick is left alone on this return, so after a preview its whole length counts as
    // elapsed and the phase moves on as if the program had kept running.
    if (!s_light.bAnimating || !s_light.bRGB || s_light.bPreview) {
        return;
    }
    const cfglight& program = vCfgSetting.GetRibbonIdleLight(LIGHT_RIBBON, UI_IDLE);
    uint32_t uNow = NowMs();
    // Unsigned subtraction gives the right difference even when the 32-bit counter wraps between
    // two passes.
    uint32_t uElapsed = uNow - s_light.uLastTick;
    s_light.uLastTick = uNow;
    s_light.fPhase += static_cast<float>(uElapsed) / PeriodMs(program.GetSpeed());
    // A long pass only moves the phase further round.
    if (s_light.fPhase >= 1.0f) {
        s_light.fPhase -= std::floor(s_light.fPhase);
    }
    if (program.GetType() == cfglight::TYPE_SEQUENCE) {
        TickSequence(program);
        return;
    }
    uint8_t auLevels[3];
    SpectrumLevels(s_light.fPhase, program.GetBrightness(), auLevels);
    SetLevels(auLevels[0], auLevels[1], auLevels[2]);
}

void StartPreview(rgbcolor color)
{
    s_light.bPreview = true;
    if (s_light.bRGB) {
        SetLevels(color.Red(), color.Green(), color.Blue());
    } else if (s_light.bMono) {
        unsigned uMax = rgbcolor::Value(color);
        // Adding 127 before the division rounds to the nearest percent: 255 gives 100, 2 gives 1
        // and 1 gives 0.
        pwm::SetDuty(PWM_RIBBON, (uMax * PERCENT_FULL + 127) / LEVEL_FULL);
    }
}

void StopPreview()
{
    s_light.bPreview = false;
    // A mono ribbon gets its level back here because Tick does not serve it. An RGB ribbon needs
    // no write while the animation runs, as the next Tick sets its colours.
    if (HasMonoOnly()) {
        pwm::SetDuty(PWM_RIBBON, Level(LIGHT_RIBBON, UI_IDLE));
    }
}

bool IsAnimating()
{
    return s_light.bAnimating;
}

float GetPhase()
{
    return s_light.fPhase;
}

} // namespace lighting
