// The security module: nine fixed user accounts, each with a passcode kept
// only as a 32-bit hash, eleven permissions and an entry mode, the current
// user, logging in and out, the dispenser lock and its marker file, and the
// service challenge through which the top user is reached.
//
// The accounts live in "security.xml" beside the marker "locked" (both in
// the folder of SYSPATH_VAR). Default passcodes, the service code and the
// challenge's response key come from the read-only product file
// "securitydefaults.xml" (SYSPATH_ETC); without it there are none.
//
// Weak by design, as the product has it: the hash is unsalted and covers at
// most four pad characters, a missing or broken security file brings the
// default passcodes back, and failed attempts are not counted.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/wstr.h"

// User indexes; a higher index is a higher user.
enum secureuserindex : uint32_t {
    SECUREUSER_NONE = 0, // nobody: current only while the dispenser is locked
    SECUREUSER_LOCK = 1, // its passcode locks; current while nobody is logged in
    SECUREUSER_LEVEL1 = 2,
    SECUREUSER_LEVEL2 = 3,
    SECUREUSER_LEVEL3 = 4,
    SECUREUSER_LEVEL4 = 5,
    SECUREUSER_LEVEL5 = 6,
    SECUREUSER_LEVEL6 = 7,
    SECUREUSER_TOP = 8, // reached only through the service challenge
    SECUREUSER_COUNT = 9,
    SECUREUSER_NOBODY = 9, // the identified user before anyone identified
};

// Permission bits of the permission word, and the two extra bit numbers of
// the rules: the entry mode and both user-changing permissions together.
enum securepermission : uint32_t {
    SECPERM_LOGIN = 0,
    SECPERM_PWD = 1,
    SECPERM_CFGPWD = 2,
    SECPERM_CFGUSR = 3,
    SECPERM_TECH = 4,
    SECPERM_LIGHT = 5,
    SECPERM_SO = 6,
    SECPERM_SIZES = 7,
    SECPERM_TIME = 8,
    SECPERM_SS = 9,
    SECPERM_PAYMENT = 10,
    SECPERM_COUNT = 11,
    SECPERM_ENTRY = 11,
    SECPERM_CFGBOTH = 12,
};

// The entry-mode bit of a permission word (set: simple).
constexpr uint32_t SECURE_ENTRY_BIT = 0x80000000u;
// The hash of "no passcode".
constexpr uint32_t SECURE_NO_PASSCODE = 0xFFFFFFFFu;

// Results of secureuser::Import.
constexpr uint32_t SECURE_IMPORT_DONE = 0;
constexpr uint32_t SECURE_IMPORT_NOT_PERMITTED = 3;
constexpr uint32_t SECURE_IMPORT_UNREADABLE = 4;

// The challenge lasts a day; a granted response serves one call for 10 s.
constexpr uint32_t SECURE_CHALLENGE_MS = 86400000u;
constexpr uint32_t SECURE_GRANT_MS = 10000u;
constexpr uint32_t SECURE_CHALLENGE_DIGITS = 4;

// One account. The nine objects exist for the whole run; callers hold plain
// pointers to them and never own them. Texts are NUL-terminated UTF-32.
class secureuser
{
public:
    // Entry modes of a login (the pad of the normal or the simple gesture).
    static constexpr uint32_t ENTRY_NORMAL = 0;
    static constexpr uint32_t ENTRY_SIMPLE = 1;

    virtual ~secureuser() = default;

    virtual uint32_t GetIndex() const = 0;
    // "Lock", "Level 1" ... "Level 7" in the current language; empty for user 0.
    virtual wstr GetDisplayName() const = 0;
    // The element name of the security file; empty for users 0 and 8.
    virtual wstr GetName() const = 0;
    // Removes the passcode and resets the changeable bits.
    virtual bool Clear() = 0;
    virtual bool HasPasscode() const = 0;
    // No other user has this passcode.
    virtual bool IsPasscodeFree(const wchar_t* pszCode) const = 0;
    // Null removes the passcode. Uniqueness is the caller's to ask first.
    virtual bool SetPasscode(const wchar_t* pszCode) = 0;
    virtual bool CheckPasscode(const wchar_t* pszCode) const = 0;
    virtual bool IsSimpleEntry() const = 0;
    virtual bool SetSimpleEntry(bool bSimple) = 0;
    // Bits 0 to 12 (see securepermission); any other is not held.
    virtual bool HasPermission(uint32_t uBit) const = 0;
    virtual bool SetPermission(uint32_t uBit, bool bAllow) = 0;
    // May this user change that bit of the target, or its passcode.
    virtual bool CanSetPermission(const secureuser* pTarget, uint32_t uBit) const = 0;
    virtual bool CanSetPasscode(const secureuser* pTarget) const = 0;

    // The hash of the code's characters up to the first whose low 16 bits
    // are zero (only those 16 bits count); always below the modulus.
    static uint32_t HashPasscode(const wchar_t* pszCode);

    // Below 2: no service login.
    static uint32_t GetCurrentIndex();
    static uint32_t GetCurrentEntryMode();
    static secureuser* GetCurrent();
    // An index above 8 gives user 0.
    static secureuser* GetByIndex(uint32_t uIndex);

    // Start-up: the product file's defaults, the marker, the security file;
    // installs the watchdog's user source. Close removes it.
    static void Load();
    static void Close();
    // The security file again; the current user, the challenge and the
    // marker stay.
    static void Reload();
    // Writes the security file (temporary file, rename, sync); false when
    // it could not be written, the old file then stays.
    static bool Save();
    // Users below the current one from a file (a stick's "security.xml"),
    // only with bits the current user may grant. SECURE_IMPORT_*.
    static uint32_t Import(const char* szPath);

    // With bCheckOnly only the answer: nothing changes, nothing is reported.
    static bool Login(const wchar_t* pszCode, uint32_t uEntryMode, bool bCheckOnly);
    static bool Relogin(const wchar_t* pszCode, bool bCheckOnly);
    static void Logout();
    // False also when the marker cannot be made (then nothing is locked).
    static bool Lock(const wchar_t* pszCode, bool bCheckOnly);
    // False also when the marker cannot be removed (then it stays locked).
    static bool Unlock(const wchar_t* pszCode, bool bCheckOnly);
    // Display name of the user who last logged in, locked or unlocked.
    static wstr GetIdentifiedName();
    // Exactly the four pad characters of the service code.
    static bool IsServiceCode(const wchar_t* pszCode);
    // Four digits, the same for a day after they were made.
    static wstr GetChallenge();
    // True for the response to the current challenge; it then lets the next
    // real Login, Relogin or Unlock (within 10 s) match the top user.
    static bool CheckChallengeResponse(const wchar_t* pszResponse);
};
