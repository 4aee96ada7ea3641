// The service tool of the security module, with the module's own functions:
//   seccode hash CODE                          the passcode hash, as the
//                                              security and product files hold it
//   seccode respond [--defaults FILE] CHALLENGE...
//                                              the response to each 4-digit
//                                              challenge, one a line
// The response key comes from the product file (FILE, or the installed one).
#include <cstdio>
#include <cstring>
#include <memory>

#include "appsvc/securedefaults.h"
#include "appsvc/secureresponse.h"
#include "appsvc/secureuser.h"
#include "runtime/strutil.h"
#include "storage/xpathdoc.h"

namespace {

constexpr int EXIT_USAGE = 2;
constexpr int EXIT_NO_KEY = 3;
constexpr size_t CHALLENGE_DIGITS_MAX = 4;

int Usage()
{
    fprintf(stderr, "usage: seccode hash CODE\n"
                    "       seccode respond [--defaults FILE] CHALLENGE...\n");
    return EXIT_USAGE;
}

bool ParseChallenge(const char* szText, uint32_t& uChallenge)
{
    const size_t uLen = strlen(szText);
    if (uLen == 0 || uLen > CHALLENGE_DIGITS_MAX || strspn(szText, "0123456789") != uLen) {
        return false;
    }
    uChallenge = 0;
    for (const char* p = szText; *p; ++p) {
        uChallenge = uChallenge * 10 + static_cast<uint32_t>(*p - '0');
    }
    return true;
}

bool LoadKey(const char* szFile, securedefaults& defaults)
{
    if (szFile == nullptr) {
        return defaults.Load() && defaults.bKey;
    }
    std::unique_ptr<xpathdoc> pDoc(xpathdoc::Load(szFile));
    if (!pDoc) {
        fprintf(stderr, "seccode: cannot read %s\n", szFile);
        return false;
    }
    defaults.Read(*pDoc);
    return defaults.bKey;
}

int Respond(int iArgc, char** ppArgv)
{
    int i = 2;
    const char* szFile = nullptr;
    if (i + 1 < iArgc && strcmp(ppArgv[i], "--defaults") == 0) {
        szFile = ppArgv[i + 1];
        i += 2;
    }
    if (i >= iArgc) {
        return Usage();
    }
    securedefaults defaults;
    if (!LoadKey(szFile, defaults)) {
        fprintf(stderr, "seccode: no challenge key\n");
        return EXIT_NO_KEY;
    }
    for (; i < iArgc; ++i) {
        uint32_t uChallenge = 0;
        if (!ParseChallenge(ppArgv[i], uChallenge)) {
            fprintf(stderr, "seccode: not a challenge: %s\n", ppArgv[i]);
            return EXIT_USAGE;
        }
        printf("%04u\n", secureresponse::Compute(uChallenge, defaults.key));
    }
    return fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int iArgc, char** ppArgv)
{
    if (iArgc == 3 && strcmp(ppArgv[1], "hash") == 0) {
        const wstr sCode = wstr::FromUtf8(ppArgv[2]);
        printf("%s\n", strutil::HexToAStr(secureuser::HashPasscode(sCode.Str())).Str());
        return 0;
    }
    if (iArgc >= 3 && strcmp(ppArgv[1], "respond") == 0) {
        return Respond(iArgc, ppArgv);
    }
    return Usage();
}
