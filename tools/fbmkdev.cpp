// Makes a simulated frame-buffer device file for the host build.
//   fbmkdev DEVICE [--yres N] [--panstep N] [--pan-delay-us N] [--no-alpha]
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fbsim.h"

namespace {

// Accepts a whole decimal number that fits 32 bits and writes uOut only on success. Empty text
// fails because nothing was parsed, and "12x" because parsing stopped at the x.
bool Number(const char* szText, uint32_t& uOut)
{
    char* pEnd = nullptr;
    unsigned long ulValue = std::strtoul(szText, &pEnd, 10);
    if (pEnd == szText || *pEnd != '\0' || ulValue > 0xFFFFFFFFul)
        return false;
    uOut = uint32_t(ulValue);
    return true;
}

} // namespace

int main(int iArgc, char** ppArgv)
{
    if (iArgc < 2) {
        std::fprintf(stderr, "usage: fbmkdev DEVICE [--yres N] [--panstep N] [--pan-delay-us N] [--no-alpha]\n");
        return 2;
    }
    // Options that are not given keep the values this struct starts with.
    fbsim::params prm;
    for (int iArg = 2; iArg < iArgc; ++iArg) {
        const char* szOpt = ppArgv[iArg];
        bool bOk = true;
        // An option that needs a value but comes last fails its iArg + 1 test and falls through to
        // the error branch.
        if (std::strcmp(szOpt, "--no-alpha") == 0)
            prm.bLocalAlpha = false;
        else if (iArg + 1 < iArgc && std::strcmp(szOpt, "--yres") == 0)
            bOk = Number(ppArgv[++iArg], prm.uYres);
        else if (iArg + 1 < iArgc && std::strcmp(szOpt, "--panstep") == 0)
            bOk = Number(ppArgv[++iArg], prm.uPanStep);
        else if (iArg + 1 < iArgc && std::strcmp(szOpt, "--pan-delay-us") == 0)
            bOk = Number(ppArgv[++iArg], prm.uPanDelayUs);
        else
            bOk = false;
        if (!bOk) {
            // szOpt was taken before the index moved on, so a bad value is reported under its
            // option's name.
            std::fprintf(stderr, "fbmkdev: bad option %s\n", szOpt);
            return 2;
        }
    }
    // Reached only once every option has parsed, so a bad command line creates nothing.
    return fbsim::Create(ppArgv[1], prm) ? 0 : 1;
}
