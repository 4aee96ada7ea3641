// Stand-ins for the application services the passcode pad calls: the
// security service's code checks and the page manager's page switch. The
// checks go to a backend that a caller (tests, tools, later the security
// module itself) installs; without one every check refuses. No code of any
// kind is built in here.
#pragma once

#include <cstdint>

#include "runtime/wstr.h"

// Page ids the pad switches to.
constexpr uint32_t PAGE_OFF = 0;
constexpr uint32_t PAGE_MENU = 1;
constexpr uint32_t PAGE_MAIN = 27;

class secureuser
{
public:
    // Entry modes of a login.
    static constexpr uint32_t ENTRY_NORMAL = 0;
    static constexpr uint32_t ENTRY_SIMPLE = 1;

    static bool Login(const wstr& sCode, uint32_t uEntryMode, bool bCheckOnly);
    static bool Relogin(const wstr& sCode, bool bCheckOnly);
    static bool Lock(const wstr& sCode, bool bCheckOnly);
    static bool Unlock(const wstr& sCode, bool bCheckOnly);
    static bool IsServiceCode(const wstr& sCode);
    static wstr GetChallenge();
    static bool CheckChallengeResponse(const wstr& sResponse);
    static wstr GetIdentifiedName();
};

namespace pages {

void ShowPage(uint32_t uPage);

} // namespace pages

namespace securesink {

// What answers the security checks.
class backend
{
public:
    virtual ~backend() = default;
    virtual bool Login(const wstr& sCode, uint32_t uEntryMode, bool bCheckOnly) = 0;
    virtual bool Relogin(const wstr& sCode, bool bCheckOnly) = 0;
    virtual bool Lock(const wstr& sCode, bool bCheckOnly) = 0;
    virtual bool Unlock(const wstr& sCode, bool bCheckOnly) = 0;
    virtual bool IsServiceCode(const wstr& sCode) = 0;
    virtual wstr GetChallenge() = 0;
    virtual bool CheckChallengeResponse(const wstr& sResponse) = 0;
    virtual wstr GetIdentifiedName() = 0;
};

typedef void (*pageobserver)(uint32_t uPage);

// Null removes it (every check refuses then).
void SetBackend(backend* pBackend);
// Null stops the observing.
void SetPageObserver(pageobserver pfnObserver);

} // namespace securesink
