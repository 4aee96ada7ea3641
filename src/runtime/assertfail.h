// The single assertion handler: every bound and invariant check ends here.
#pragma once

[[noreturn]] void AssertFailure(const char* szExpr, const char* szFile, unsigned long ulLine);

// __FILE__ is relative to src/ (see the build's macro prefix map), e.g. "linux/gpio.cpp".
#define ASSERT(expr) ((expr) ? (void)0 : AssertFailure(#expr, __FILE__, __LINE__))
