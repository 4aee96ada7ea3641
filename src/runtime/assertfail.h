// The single assertion handler: every bound and invariant check ends here.
#pragma once

[[noreturn]] void AssertFailure(const char* szExpr, const char* szFile, unsigned long ulLine);

// __FILE__ is relative to src/ (see the build's macro prefix map), e.g. "linux/gpio.cpp".
#define ASSERT(expr) ((expr) ? (void)0 : AssertFailure(#expr, __FILE__, __LINE__))

// For a check whose logged text is fixed elsewhere (a name the code spells differently, or "0" for
// a value no case handles): the condition is tested, szText is what the log shows.
#define ASSERT_TEXT(expr, szText) ((expr) ? (void)0 : AssertFailure(szText, __FILE__, __LINE__))
