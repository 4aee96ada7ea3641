// The board description from arbitrary bytes: load it, apply it and ask it
// for every line and record the program uses. The same bytes also go
// through the MAC address parser.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzzquiet.h"
#include "linux/linuxsyscfg.h"
#include "linux/linuxtouch.h"

namespace {

const wchar_t* const NAMES[] = {L"LCDEn",     L"SO1",    L"SO10", L"Button6",
                                L"backlight", L"ribbon", L"red",  L"auxtsbacklight"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    char acMac[13];
    ParseMacAddress(reinterpret_cast<const char*>(pData), uSize, acMac);

    QuietLog();
    SysCfgLoadDocument(std::unique_ptr<xpathdoc>(xpathdoc::LoadMemory(pData, uSize)));
    SysCfgGetSetting(L"name");
    SysCfgGetSetting(L"usbpart");
    for (const wchar_t* pszName : NAMES) {
        gpiorecord gpio;
        SysCfgGetGpio(pszName, gpio);
        pwmrecord pwm;
        SysCfgGetPwm(pszName, pwm);
    }
    for (int i = 0; i < SYSCFG_CNT; ++i) {
        SysCfgIsPresent(i);
        SysCfgHasFeature(i, L"RGBRibbon");
    }
    int32_t iX = 0;
    int32_t iY = 0;
    GetTouchSource(0)->GetState(iX, iY);
    TouchClose(0);
    SysCfgFree();
    return 0;
}
