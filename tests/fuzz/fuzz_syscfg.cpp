// The board description from arbitrary bytes: load it, apply it and ask it
// for every line and record the program uses. The same bytes also go
// through the MAC address parser.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "linux/linuxsyscfg.h"
#include "linux/linuxtouch.h"
#include "runtime/hostenv.h"

namespace {

char g_acRoot[] = "/tmp/kelvro-fuzz-syscfg-XXXXXX";

void RemoveRoot()
{
    unlink((std::string(g_acRoot) + "/var/system.xml").c_str());
    rmdir((std::string(g_acRoot) + "/var").c_str());
    rmdir(g_acRoot);
}

std::string& RootFile()
{
    static std::string s_sFile;
    if (s_sFile.empty()) {
        if (!mkdtemp(g_acRoot)) {
            abort();
        }
        atexit(RemoveRoot);
        setenv("KELVRO_ROOT", g_acRoot, 1);
        hostenv::Reload();
        mkdir((std::string(g_acRoot) + "/var").c_str(), 0700);
        s_sFile = std::string(g_acRoot) + "/var/system.xml";
    }
    return s_sFile;
}

const wchar_t* const NAMES[] = {L"LCDEn",     L"SO1",    L"SO10", L"Button6",
                                L"backlight", L"ribbon", L"red",  L"auxtsbacklight"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    char acMac[13];
    ParseMacAddress(reinterpret_cast<const char*>(pData), uSize, acMac);

    FILE* pFile = fopen(RootFile().c_str(), "wb");
    if (!pFile) {
        return 0;
    }
    fwrite(pData, 1, uSize, pFile);
    fclose(pFile);
    SysCfgLoad();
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
