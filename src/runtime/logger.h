// Logging: one wrapper over syslog. Every line also goes to standard error
// (as the board's log option does), and tests can capture lines in-process.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <syslog.h>

// Opens the system log under an identity (the main program uses "UI").
void LogOpen(const char* szIdent);
void LogClose();

// printf-style; "%m" is the system error text. A trailing newline is optional.
void Log(int iPriority, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
void LogV(int iPriority, const char* szFormat, va_list vaArgs);

// In-process capture for tests: called with every formatted line (no trailing newline).
// With bDropOutput the hook gets each line instead of syslog and standard error
// (fuzz runs log for most inputs and would flood both).
typedef void (*loghook)(int iPriority, const char* szLine);
void LogSetHook(loghook pfnHook, bool bDropOutput = false);

// A line (without its newline) that a layer prints in its own form on a
// stream of its own (the XML layer's diagnostics): written as it is, unless
// a dropping hook takes it instead.
void LogPrintLine(FILE* pStream, int iPriority, const char* szLine);
// printf-style text that a module prints exactly as it stands on a stream
// (the console traces of the link, the loaders and the video service):
// written unchanged, unless a dropping hook takes it instead (trailing line
// ends cut, as Log cuts them).
void LogPrintF(FILE* pStream, int iPriority, const char* szFormat, ...) __attribute__((format(printf, 3, 4)));
