/*
 * Decides who may use the dispenser and keeps that decision in one static state. A passcode is
 * hashed and compared with the records, and a match moves the current user; the user objects check
 * their changes against that current user's rights. Load must run first, because the product
 * defaults it fetches fill in for users the security file lacks. Changes to records stay in memory
 * until Save, and a Reload before that discards them. The lock is also kept as a marker file,
 * which Load consults.
 */
#include "appsvc/secureuser.h"

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "appsvc/datalog.h"
#include "appsvc/securedefaults.h"
#include "appsvc/securefile.h"
#include "appsvc/securetable.h"
#include "runtime/logger.h"
#include "runtime/strutil.h"
#include "runtime/thread.h"
#include "services/watchdog.h"
#include "storage/filesys.h"
#include "storage/xpathdoc.h"
#include "text/uiphrases.h"

namespace {

constexpr uint32_t HASH_DIGIT_BITS = 16;
constexpr uint32_t HASH_DIGIT_MASK = 0xFFFF;

constexpr uint32_t ENTRY_SHIFT = 31;
// Bits that the Import may always grant: the entry mode and "pwd".
constexpr uint32_t IMPORT_GRANTABLE = SECURE_ENTRY_BIT | (1u << SECPERM_PWD);
constexpr uint32_t DECIMAL_BASE = 10;
const wchar_t* const PAD_CHARACTERS = L"0123456789.";

struct securestate {
    securerecord aRecords[SECUREUSER_COUNT];
    securedefaults defaults;
    // Whose rights apply, whereas uIdentified is who last gave a passcode. They differ after Lock
    // (0 and 1) and after an Unlock by level 2 (1 and 3).
    uint32_t uCurrent = SECUREUSER_LOCK;
    uint32_t uEntryMode = secureuser::ENTRY_SIMPLE;
    uint32_t uIdentified = SECUREUSER_NOBODY;
    bool bChallengeMade = false;
    uint32_t uChallengeMs = 0;
    uint32_t uChallenge = 0;
    // A response was accepted: the next real login may reach the top user.
    bool bGrant = false;
    uint32_t uGrantMs = 0;

    // The hashes keep their initial no-passcode value, so no login can match before Load.
    securestate()
    {
        for (uint32_t u = 0; u < SECUREUSER_COUNT; ++u) {
            aRecords[u].uWord = SECURE_USERS[u].uDefaultWord;
        }
    }
};

securestate s_sec;

uint32_t Bit(uint32_t uBit)
{
    return 1u << uBit;
}

void LogSecurityEvent(const wchar_t* pszType, const wstr& sDetails)
{
    datalog::LogEvent(wstr(L"security"), wstr(pszType), sDetails);
}

std::string VarPath(const wchar_t* pszName)
{
    const char* szPath = GetSysPath(SYSPATH_VAR, pszName);
    return szPath ? szPath : "";
}

// The grant serves one real call, and only within its 10 s.
bool TakeGrant()
{
    // At exactly 10000 ms the grant has expired. It is cleared below even when the passcode then
    // matches nobody, so a mistyped code costs a new response.
    const bool bValid = s_sec.bGrant && ElapsedMs(s_sec.uGrantMs) < SECURE_GRANT_MS;
    s_sec.bGrant = false;
    return bValid;
}

// Hashes stay below the modulus and so differ from SECURE_NO_PASSCODE; a user without passcode
// cannot match. A user with simple entry (1) passes in both modes, one with normal entry (0) just
// when uMode is ENTRY_NORMAL.
bool MayLogIn(uint32_t uIndex, uint32_t uHash, uint32_t uMode)
{
    const securerecord& rec = s_sec.aRecords[uIndex];
    return rec.uHash == uHash && (rec.uWord & Bit(SECPERM_LOGIN)) && (rec.uWord >> ENTRY_SHIFT) >= uMode;
}

// Highest user first; the top user only with the grant (or for an answer).
uint32_t FindLogin(const wchar_t* pszCode, uint32_t uMode, bool bCheckOnly)
{
    // A check does not call TakeGrant, so the grant stays for the real call.
    const bool bTopAllowed = bCheckOnly || TakeGrant();
    const uint32_t uHash = secureuser::HashPasscode(pszCode);
    // Stopping at level 1 keeps the lock user and user 0 from logging in. If two users share a
    // hash, the higher one that may log in wins.
    for (uint32_t u = SECUREUSER_TOP; u >= SECUREUSER_LEVEL1; --u) {
        if ((u != SECUREUSER_TOP || bTopAllowed) && MayLogIn(u, uHash, uMode)) {
            return u;
        }
    }
    return SECUREUSER_NOBODY;
}

bool MakeMarker()
{
    const std::string sPath = VarPath(SECURE_MARKER_NAME);
    // O_NOFOLLOW refuses a symbolic link at the name, and O_NONBLOCK keeps the open from waiting
    // on a pipe; fstat then rejects whatever is no regular file. An existing marker is simply
    // truncated, so locking again succeeds.
    const int fd = open(sPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    int iErr = errno;
    struct stat st;
    bool bOk = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (fd >= 0) {
        iErr = bOk ? 0 : EINVAL;
        // close comes first in the condition so that the descriptor is released even when the
        // check failed.
        bOk = close(fd) == 0 && bOk;
    }
    sync();
    if (!bOk) {
        Log(LOG_ERR, "Could not create the lock marker %s: %s\n", sPath.c_str(), strerror(iErr));
    }
    return bOk;
}

// Only a file is a marker, so a folder at its name is no lock to remove.
bool RemoveMarker()
{
    const std::string sPath = VarPath(SECURE_MARKER_NAME);
    // A marker that is already gone counts as removed; otherwise Unlock could not succeed without
    // one.
    if (!IsFile(sPath.c_str())) {
        return true;
    }
    const bool bOk = DeleteFile(sPath.c_str());
    const int iErr = errno;
    sync();
    if (!bOk) {
        Log(LOG_ERR, "Could not remove the lock marker %s: %s\n", sPath.c_str(), strerror(iErr));
    }
    return bOk;
}

// Users without a name keep their built-in records; the others are read
// from the document (null: all defaults).
void ReadUsers(xpathcontext* pDoc)
{
    for (uint32_t u = 0; u < SECUREUSER_COUNT; ++u) {
        const securerecord rec = securefile::ReadUser(pDoc, u, s_sec.defaults.auHash[u]);
        s_sec.aRecords[u].uHash = rec.uHash;
        // The lock user's mask 0xFFFFFFFE leaves just the login bit to the file: a word of
        // 0x00000002 becomes 0x80000000, with login denied and simple entry forced.
        s_sec.aRecords[u].uWord = SecureCombine(rec.uWord, SECURE_USERS[u]);
    }
}

void ReadSecurityFile()
{
    std::unique_ptr<xpathdoc> pDoc(xpathdoc::Load(VarPath(SECURE_FILE_NAME).c_str()));
    if (!pDoc) {
        Log(LOG_NOTICE, "Could not open security file\n");
    }
    // Runs without a document too, which puts the users back to their defaults, also on Reload.
    ReadUsers(pDoc.get());
}

// Holds nothing but the index and looks up row and record on each use. Pointers to these objects
// therefore stay good and show the new values after Reload or Import.
class secureuserpvt : public secureuser
{
public:
    explicit secureuserpvt(uint32_t uIndex) : m_uIndex(uIndex) {}

    uint32_t GetIndex() const override { return m_uIndex; }

    wstr GetDisplayName() const override
    {
        if (m_uIndex == SECUREUSER_NONE) {
            return wstr();
        }
        return g_UiPhrases.Format(Row().uTextId, Row().pszArg);
    }

    wstr GetName() const override { return Row().pszName ? wstr(Row().pszName) : wstr(); }

    bool Clear() override
    {
        if (!GetCurrent()->CanSetPermission(this, SECPERM_LOGIN)) {
            return false;
        }
        // Changeable bits become 0, not their defaults: level 1 goes from 0x80000041 to 0 and
        // loses its login right.
        const uint32_t uTarget = Row().uDefaultWord & Row().uFixedMask;
        if (Rec().uHash == SECURE_NO_PASSCODE && Rec().uWord == uTarget) {
            return true;
        }
        LogSecurityEvent(L"clearuser", OfName());
        Rec().uHash = SECURE_NO_PASSCODE;
        Rec().uWord = uTarget;
        return true;
    }

    bool HasPasscode() const override { return Rec().uHash != SECURE_NO_PASSCODE; }

    bool IsPasscodeFree(const wchar_t* pszCode) const override
    {
        if (pszCode == nullptr) {
            return false;
        }
        const uint32_t uHash = HashPasscode(pszCode);
        for (uint32_t u = 0; u < SECUREUSER_COUNT; ++u) {
            // The user's own record is skipped, so keeping the present passcode is allowed. Users
            // without passcode cannot collide, as no hash equals SECURE_NO_PASSCODE.
            if (u != m_uIndex && s_sec.aRecords[u].uHash == uHash) {
                return false;
            }
        }
        return true;
    }

    bool SetPasscode(const wchar_t* pszCode) override
    {
        if (!GetCurrent()->CanSetPasscode(this)) {
            return false;
        }
        if (pszCode != nullptr) {
            LogSecurityEvent(L"chgpwd", OfName());
            Rec().uHash = HashPasscode(pszCode);
        } else {
            LogSecurityEvent(L"resetpwd", OfName());
            Rec().uHash = SECURE_NO_PASSCODE;
        }
        return true;
    }

    bool CheckPasscode(const wchar_t* pszCode) const override
    {
        return pszCode != nullptr && HashPasscode(pszCode) == Rec().uHash;
    }

    bool IsSimpleEntry() const override { return (Rec().uWord & SECURE_ENTRY_BIT) != 0; }

    bool SetSimpleEntry(bool bSimple) override
    {
        if (!GetCurrent()->CanSetPermission(this, SECPERM_ENTRY)) {
            return false;
        }
        Rec().uWord = bSimple ? (Rec().uWord | SECURE_ENTRY_BIT) : (Rec().uWord & ~SECURE_ENTRY_BIT);
        return true;
    }

    bool HasPermission(uint32_t uBit) const override
    {
        if (uBit == SECPERM_CFGBOTH) {
            return HasPermission(SECPERM_CFGPWD) && HasPermission(SECPERM_CFGUSR);
        }
        return uBit < SECPERM_COUNT && (Rec().uWord & Bit(uBit)) != 0;
    }

    bool SetPermission(uint32_t uBit, bool bAllow) override
    {
        // CanSetPermission accepts the numbers 11 and 12 as well, which have no permission bit of
        // their own; the count test turns them away.
        if (!GetCurrent()->CanSetPermission(this, uBit) || uBit >= SECPERM_COUNT || (Row().uFixedMask & Bit(uBit))) {
            return false;
        }
        const uint32_t uWord = bAllow ? (Rec().uWord | Bit(uBit)) : (Rec().uWord & ~Bit(uBit));
        if (uWord == Rec().uWord) {
            return true;
        }
        LogSecurityEvent(L"chgperm", OfName());
        Rec().uWord = uWord;
        return true;
    }

    bool CanSetPermission(const secureuser* pTarget, uint32_t uBit) const override
    {
        // The target must be strictly lower, so users cannot change their own rights, and user 0
        // can change nobody's.
        if (pTarget == nullptr || uBit > SECPERM_CFGBOTH || !HasPermission(SECPERM_CFGUSR) ||
            m_uIndex <= pTarget->GetIndex()) {
            return false;
        }
        const bool bUserBit = uBit == SECPERM_LOGIN || uBit == SECPERM_PWD || uBit == SECPERM_ENTRY;
        // Login, pwd and entry mode ask for "cfgpwd"; any other bit must be held by the user who
        // sets it. The top user's word 0x800007FD lacks "pwd" but has "cfgpwd", so it may still
        // grant "pwd".
        if (!HasPermission(bUserBit ? SECPERM_CFGPWD : uBit)) {
            return false;
        }
        // The entry mode's own bit is the one fixed or not.
        const uint32_t uMaskBit = uBit == SECPERM_ENTRY ? SECURE_ENTRY_BIT : Bit(uBit);
        return (SECURE_USERS[pTarget->GetIndex()].uFixedMask & uMaskBit) == 0;
    }

    bool CanSetPasscode(const secureuser* pTarget) const override
    {
        if (pTarget == nullptr) {
            return false;
        }
        if (pTarget->GetIndex() == m_uIndex) {
            return HasPermission(SECPERM_PWD);
        }
        // With the default words level 3 may set the passcode of level 1, which holds login, but
        // not that of level 2 (0x80000000) until login is allowed there.
        return HasPermission(SECPERM_CFGPWD) && m_uIndex > pTarget->GetIndex() && pTarget->HasPermission(SECPERM_LOGIN);
    }

private:
    const secureuserrow& Row() const { return SECURE_USERS[m_uIndex]; }
    securerecord& Rec() const { return s_sec.aRecords[m_uIndex]; }
    wstr OfName() const { return wstr(L"of ") + GetName(); }

    uint32_t m_uIndex;
};

// Position and constructor index must agree, since GetCurrent and GetByIndex find a user by
// position.
secureuserpvt s_aUsers[SECUREUSER_COUNT] = {
    secureuserpvt(0), secureuserpvt(1), secureuserpvt(2), secureuserpvt(3), secureuserpvt(4),
    secureuserpvt(5), secureuserpvt(6), secureuserpvt(7), secureuserpvt(8),
};

uint32_t WatchdogUserIndex()
{
    return secureuser::GetCurrentIndex();
}

} // namespace

// Builds one large exponent digit by digit, lowest first: the seed, then the characters. For the
// code "1" it is 0x5A3C + 0x31 * 65536 = 0x00315A3C. Factors stay below the 32-bit modulus, so
// their products fit in 64 bits. Null hashes like an empty code.
uint32_t secureuser::HashPasscode(const wchar_t* pszCode)
{
    uint64_t r = 1;
    uint64_t b = SECURE_HASH_BASE;
    uint32_t uDigit = SECURE_HASH_SEED;
    const wchar_t* p = pszCode ? pszCode : L"";
    for (;;) {
        // r := r * b^d, square-and-multiply over the digit's 16 bits.
        uint64_t f = b;
        for (uint32_t d = uDigit; d != 0; d >>= 1) {
            if (d & 1) {
                r = r * f % SECURE_HASH_MODULUS;
            }
            f = f * f % SECURE_HASH_MODULUS;
        }
        // b := b^65536 for the next digit.
        for (uint32_t i = 0; i < HASH_DIGIT_BITS; ++i) {
            b = b * b % SECURE_HASH_MODULUS;
        }
        // Read after the seed's round, so an empty code still yields the hash of the seed.
        uDigit = static_cast<uint32_t>(*p) & HASH_DIGIT_MASK;
        if (uDigit == 0) {
            break;
        }
        ++p;
    }
    return static_cast<uint32_t>(r);
}

uint32_t secureuser::GetCurrentIndex()
{
    return s_sec.uCurrent;
}

uint32_t secureuser::GetCurrentEntryMode()
{
    return s_sec.uEntryMode;
}

secureuser* secureuser::GetCurrent()
{
    return &s_aUsers[s_sec.uCurrent];
}

secureuser* secureuser::GetByIndex(uint32_t uIndex)
{
    return &s_aUsers[uIndex < SECUREUSER_COUNT ? uIndex : SECUREUSER_NONE];
}

void secureuser::Load()
{
    s_sec.defaults.Load();
    for (uint32_t u = 0; u < SECUREUSER_COUNT; ++u) {
        s_sec.aRecords[u].uHash = s_sec.defaults.auHash[u];
        s_sec.aRecords[u].uWord = SECURE_USERS[u].uDefaultWord;
    }
    // The marker makes a lock outlast a restart: with it the run starts as user 0.
    s_sec.uCurrent = IsFile(VarPath(SECURE_MARKER_NAME).c_str()) ? SECUREUSER_NONE : SECUREUSER_LOCK;
    s_sec.uEntryMode = ENTRY_SIMPLE;
    s_sec.uIdentified = SECUREUSER_NOBODY;
    s_sec.bChallengeMade = false;
    s_sec.bGrant = false;
    ReadSecurityFile();
    WatchdogSetUserSource(WatchdogUserIndex);
}

void secureuser::Close()
{
    WatchdogSetUserSource(nullptr);
}

void secureuser::Reload()
{
    ReadSecurityFile();
}

bool secureuser::Save()
{
    std::unique_ptr<xpathdoc> pDoc(securefile::Build(s_sec.aRecords));
    if (!pDoc) {
        Log(LOG_ERR, "Could not create security document\n");
        return false;
    }
    const std::string sPath = VarPath(SECURE_FILE_NAME);
    const bool bOk = pDoc->Save(sPath.c_str());
    sync();
    if (!bOk) {
        Log(LOG_ERR, "Could not save security file %s\n", sPath.c_str());
    }
    return bOk;
}

uint32_t secureuser::Import(const char* szPath)
{
    const secureuser* pCurrent = GetCurrent();
    if (!pCurrent->HasPermission(SECPERM_CFGUSR) || !pCurrent->HasPermission(SECPERM_CFGPWD)) {
        return SECURE_IMPORT_NOT_PERMITTED;
    }
    LogSecurityEvent(L"import", wstr());
    // Keeps a file from granting more than the current user may. With a current word of 0x0000000F
    // the mask is 0x8000000F, and a file word of 0x800000FF shrinks to 0x8000000F for a user
    // without fixed bits.
    const uint32_t uGrantable = s_sec.aRecords[s_sec.uCurrent].uWord | IMPORT_GRANTABLE;
    std::unique_ptr<xpathdoc> pDoc(xpathdoc::Load(szPath));
    if (!pDoc) {
        Log(LOG_NOTICE, "Could not open security file\n");
        return SECURE_IMPORT_UNREADABLE;
    }
    // The current user and those above are left alone. A lower user missing from the file falls
    // back to the default hash and, within the mask, the default word.
    for (uint32_t u = 0; u < s_sec.uCurrent; ++u) {
        const secureuserrow& row = SECURE_USERS[u];
        const securerecord rec = securefile::ReadUser(pDoc.get(), u, s_sec.defaults.auHash[u]);
        s_sec.aRecords[u].uHash = rec.uHash;
        s_sec.aRecords[u].uWord = SecureCombine(rec.uWord & uGrantable, row);
    }
    return SECURE_IMPORT_DONE;
}

bool secureuser::Login(const wchar_t* pszCode, uint32_t uEntryMode, bool bCheckOnly)
{
    if (pszCode == nullptr) {
        return false;
    }
    const uint32_t uUser = FindLogin(pszCode, uEntryMode, bCheckOnly);
    if (uUser == SECUREUSER_NOBODY) {
        return false;
    }
    if (!bCheckOnly) {
        s_sec.uCurrent = uUser;
        s_sec.uIdentified = uUser;
        s_sec.uEntryMode = uEntryMode;
    }
    return true;
}

bool secureuser::Relogin(const wchar_t* pszCode, bool bCheckOnly)
{
    if (pszCode == nullptr) {
        return false;
    }
    // Uses the mode of the last real Login, or ENTRY_SIMPLE before there was one.
    const uint32_t uUser = FindLogin(pszCode, s_sec.uEntryMode, bCheckOnly);
    if (uUser == SECUREUSER_NOBODY) {
        return false;
    }
    if (!bCheckOnly) {
        s_sec.uCurrent = uUser;
        s_sec.uIdentified = uUser;
    }
    return true;
}

void secureuser::Logout()
{
    // While locked the current user is 0; without this test a logout would lift the lock in memory
    // while the marker stays.
    if (s_sec.uCurrent > SECUREUSER_LOCK) {
        s_sec.uCurrent = SECUREUSER_LOCK;
        s_sec.uIdentified = SECUREUSER_NOBODY;
    }
}

bool secureuser::Lock(const wchar_t* pszCode, bool bCheckOnly)
{
    const secureuser* pLock = GetByIndex(SECUREUSER_LOCK);
    if (!pLock->HasPermission(SECPERM_LOGIN) || !pLock->CheckPasscode(pszCode)) {
        return false;
    }
    if (bCheckOnly) {
        return true;
    }
    // A lock that would not survive a restart is refused.
    if (!MakeMarker()) {
        return false;
    }
    s_sec.uCurrent = SECUREUSER_NONE;
    s_sec.uIdentified = SECUREUSER_LOCK;
    return true;
}

bool secureuser::Unlock(const wchar_t* pszCode, bool bCheckOnly)
{
    if (pszCode == nullptr) {
        return false;
    }
    const bool bTopAllowed = bCheckOnly || TakeGrant();
    const uint32_t uHash = HashPasscode(pszCode);
    uint32_t uUser = SECUREUSER_NOBODY;
    // Searches upward, unlike FindLogin, and includes the lock user. ENTRY_NORMAL is 0, so both
    // entry modes pass. User 0 has no login bit and cannot match.
    for (uint32_t u = SECUREUSER_NONE; u < SECUREUSER_COUNT && uUser == SECUREUSER_NOBODY; ++u) {
        if ((u != SECUREUSER_TOP || bTopAllowed) && MayLogIn(u, uHash, ENTRY_NORMAL)) {
            uUser = u;
        }
    }
    if (uUser == SECUREUSER_NOBODY) {
        return false;
    }
    if (bCheckOnly) {
        return true;
    }
    // The state changes after the marker is gone; otherwise a failed removal would leave the
    // dispenser open now and locked again at the next start.
    if (!RemoveMarker()) {
        return false;
    }
    s_sec.uIdentified = uUser;
    // Even a higher user's passcode ends at the lock user; that user's rights need a separate
    // login.
    s_sec.uCurrent = SECUREUSER_LOCK;
    return true;
}

wstr secureuser::GetIdentifiedName()
{
    return s_sec.uIdentified < SECUREUSER_COUNT ? s_aUsers[s_sec.uIdentified].GetDisplayName() : wstr();
}

bool secureuser::IsServiceCode(const wchar_t* pszCode)
{
    const uint32_t uServiceHash = s_sec.defaults.auHash[SECUREUSER_TOP];
    if (pszCode == nullptr || uServiceHash == SECURE_NO_PASSCODE) {
        return false;
    }
    uint32_t uLength = 0;
    // The characters are checked because the hash uses their low 16 bits alone: 0x10031 would hash
    // like "1" (0x31).
    for (const wchar_t* p = pszCode; *p != 0; ++p, ++uLength) {
        if (wcschr(PAD_CHARACTERS, *p) == nullptr) {
            return false;
        }
    }
    return uLength == SECURE_CHALLENGE_DIGITS && HashPasscode(pszCode) == uServiceHash;
}

wstr secureuser::GetChallenge()
{
    if (!s_sec.bChallengeMade || ElapsedMs(s_sec.uChallengeMs) >= SECURE_CHALLENGE_MS) {
        s_sec.uChallengeMs = NowMs();
        s_sec.uChallenge = s_sec.uChallengeMs % SECURE_CHALLENGE_RANGE;
        s_sec.bChallengeMade = true;
    }
    wchar_t awcDigits[SECURE_CHALLENGE_DIGITS + 1];
    uint32_t uValue = s_sec.uChallenge;
    // Fills from the right, so 42 becomes "0042".
    for (uint32_t i = SECURE_CHALLENGE_DIGITS; i-- > 0;) {
        awcDigits[i] = static_cast<wchar_t>(L'0' + uValue % DECIMAL_BASE);
        uValue /= DECIMAL_BASE;
    }
    awcDigits[SECURE_CHALLENGE_DIGITS] = 0;
    return wstr(awcDigits);
}

bool secureuser::CheckChallengeResponse(const wchar_t* pszResponse)
{
    // Cleared first, so a wrong response also takes back an earlier grant.
    s_sec.bGrant = false;
    if (pszResponse == nullptr || !s_sec.bChallengeMade || !s_sec.defaults.bKey) {
        return false;
    }
    wchar_t* pEnd = nullptr;
    const uint32_t uResponse = strutil::ConvertULong(pszResponse, &pEnd, static_cast<int>(DECIMAL_BASE));
    // Compared as numbers, so leading zeros do not matter: "0042" and "42" are the same response.
    if (uResponse != secureresponse::Compute(s_sec.uChallenge, s_sec.defaults.key)) {
        return false;
    }
    s_sec.bGrant = true;
    s_sec.uGrantMs = NowMs();
    return true;
}
