#include "runtime/assertfail.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

#include "runtime/logger.h"

void AssertFailure(const char* szExpr, const char* szFile, unsigned long ulLine)
{
    // A source is named without its extension: "linux/gpio", not "linux/gpio.cpp".
    const char* szName = szFile ? szFile : "";
    const char* pSlash = strrchr(szName, '/');
    const char* pBase = pSlash ? pSlash + 1 : szName;
    const char* pDot = strrchr(pBase, '.');
    size_t uLen = pDot && pDot != pBase ? static_cast<size_t>(pDot - szName) : strlen(szName);
    char acName[256];
    snprintf(acName, sizeof(acName), "%.*s", static_cast<int>(uLen), szName);
    Log(LOG_ERR, "%s:%lu Assertion failure %s\n", acName, ulLine, szExpr ? szExpr : "");
    if (syscall(SYS_gettid) == getpid()) {
        exit(-1);
    }
    // In a worker thread, exit() would run the static destructors while the
    // other threads still use what they destroy: the line is out, end now.
    fflush(stdout);
    fflush(stderr);
    _exit(-1);
}
