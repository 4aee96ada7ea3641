/*
 * Sends each log text either to syslog, standard error and an optional hook, or to the hook alone.
 * LogOpen and LogSetHook set the file-wide identity, hook and drop flag that the printing
 * functions read. Log only wraps LogV, which formats into a fixed buffer and cuts trailing line
 * ends; LogPrintLine and LogPrintF write to the caller's stream unless the drop flag is set.
 */
#include "runtime/logger.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

const char* s_szIdent = "UI";
loghook s_pfnHook = nullptr;
bool s_bDropOutput = false;

} // namespace

void LogOpen(const char* szIdent)
{
    // Only the pointer is kept, here and by openlog, so the string must outlive all later logging.
    s_szIdent = szIdent ? szIdent : "UI";
    openlog(s_szIdent, LOG_NDELAY, LOG_USER);
}

void LogClose()
{
    closelog();
}

void LogSetHook(loghook pfnHook, bool bDropOutput)
{
    s_pfnHook = pfnHook;
    // The flag is never set without a hook, so the printing functions call the hook on the flag
    // alone, with no null test.
    s_bDropOutput = pfnHook && bDropOutput;
}

void LogPrintLine(FILE* pStream, int iPriority, const char* szLine)
{
    if (s_bDropOutput) {
        s_pfnHook(iPriority, szLine);
        return;
    }
    fputs(szLine, pStream);
    fputc('\n', pStream);
    fflush(pStream);
}

void LogPrintF(FILE* pStream, int iPriority, const char* szFormat, ...)
{
    va_list vaArgs;
    va_start(vaArgs, szFormat);
    if (!s_bDropOutput) {
        vfprintf(pStream, szFormat, vaArgs);
        va_end(vaArgs);
        return;
    }
    char acLine[1024];
    int iLen = vsnprintf(acLine, sizeof(acLine), szFormat, vaArgs);
    va_end(vaArgs);
    if (iLen < 0) {
        return;
    }
    size_t uLen = strnlen(acLine, sizeof(acLine));
    while (uLen > 0 && (acLine[uLen - 1] == '\n' || acLine[uLen - 1] == '\r')) {
        acLine[--uLen] = 0;
    }
    s_pfnHook(iPriority, acLine);
}

void LogV(int iPriority, const char* szFormat, va_list vaArgs)
{
    int iErrno = errno; // "%m" must see the caller's error
    char acLine[1024];
    errno = iErrno;
    int iLen = vsnprintf(acLine, sizeof(acLine), szFormat, vaArgs);
    if (iLen < 0) {
        return;
    }
    size_t uLen = strnlen(acLine, sizeof(acLine));
    while (uLen > 0 && (acLine[uLen - 1] == '\n' || acLine[uLen - 1] == '\r')) {
        acLine[--uLen] = 0;
    }
    if (s_bDropOutput) {
        s_pfnHook(iPriority, acLine);
        errno = iErrno;
        return;
    }
    // The finished line goes through "%s" so that percent signs in it are not read as conversions.
    syslog(iPriority, "%s", acLine);

    // One write per line so lines of several processes do not interleave.
    char acErr[1100];
    int iErrLen = snprintf(acErr, sizeof(acErr), "%s: %s\n", s_szIdent, acLine);
    if (iErrLen > 0) {
        ssize_t iWritten = write(STDERR_FILENO, acErr, strnlen(acErr, sizeof(acErr)));
        (void)iWritten;
    }
    if (s_pfnHook) {
        s_pfnHook(iPriority, acLine);
    }
    errno = iErrno;
}

void Log(int iPriority, const char* szFormat, ...)
{
    va_list vaArgs;
    va_start(vaArgs, szFormat);
    LogV(iPriority, szFormat, vaArgs);
    va_end(vaArgs);
}
