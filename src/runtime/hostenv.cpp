/*
 * Keeps one process-wide set of values read from environment variables. The accessors go through
 * Values(), which runs Reload on first use; later changes to the environment show only after
 * another Reload. The returned char pointers refer to strings in that record, so don't hold them
 * across a Reload.
 */
#include "runtime/hostenv.h"

#include <cstdlib>
#include <cstring>
#include <syslog.h>

#include "runtime/logger.h"

namespace {

struct hostvalues {
    bool bLoaded = false;
    astr sRoot;
    astr sSuffix;
    astr sNtpAddress;
    uint16_t uNtpPort = 123;
};

hostvalues& RawValues()
{
    static hostvalues& s_values = *new hostvalues; // outlives static destruction
    return s_values;
}

hostvalues& Values()
{
    hostvalues& values = RawValues();
    if (!values.bLoaded) {
        hostenv::Reload();
    }
    return values;
}

} // namespace

namespace hostenv {

void Reload()
{
    // Taken from RawValues because Values() would call Reload again while bLoaded is false.
    hostvalues& values = RawValues();
    values.bLoaded = true;
    const char* szRoot = getenv("KELVRO_ROOT");
    values.sRoot = szRoot ? szRoot : "";
    // A trailing "/" would double the separator of every path.
    uint32_t uLen = values.sRoot.GetLength();
    // Stops at one character, so a root of "/" is kept.
    while (uLen > 1 && values.sRoot.Str()[uLen - 1] == '/') {
        --uLen;
    }
    if (uLen != values.sRoot.GetLength()) {
        values.sRoot = astr(values.sRoot.Str(), uLen);
    }
    const char* szSuffix = getenv("KELVRO_SOCKET_SUFFIX");
    values.sSuffix = szSuffix ? szSuffix : "";

    // Set first, so an unset or rejected variable falls back to these and not to the values of an
    // earlier load.
    values.sNtpAddress = "127.0.0.1";
    values.uNtpPort = 123;
    const char* szNtp = getenv("KELVRO_NTP");
    if (szNtp && *szNtp) {
        const char* szColon = strrchr(szNtp, ':');
        if (!szColon) {
            values.sNtpAddress = szNtp;
        } else {
            char* pEnd = nullptr;
            unsigned long ulPort = strtoul(szColon + 1, &pEnd, 10);
            // The whole rest must be a number in 1..65535: "12x" fails on the leftover x, "70000"
            // on the range. Either way the address is dropped along with the port.
            if (szColon[1] == 0 || *pEnd != 0 || ulPort == 0 || ulPort > 65535) {
                Log(LOG_ERR, "hostenv: bad KELVRO_NTP \"%s\", using 127.0.0.1:123", szNtp);
            } else {
                values.sNtpAddress = astr(szNtp, static_cast<uint32_t>(szColon - szNtp));
                values.uNtpPort = static_cast<uint16_t>(ulPort);
            }
        }
    }
}

const char* Root()
{
    return Values().sRoot.Str();
}

astr Path(const char* szAbsolute)
{
    // No separator is added, so szAbsolute must begin with "/".
    return Values().sRoot + szAbsolute;
}

const char* SocketSuffix()
{
    return Values().sSuffix.Str();
}

astr SocketName(const char* szBase)
{
    return astr(szBase) + Values().sSuffix.Str();
}

const char* NtpAddress()
{
    return Values().sNtpAddress.Str();
}
uint16_t NtpPort()
{
    return Values().uNtpPort;
}

} // namespace hostenv
