// Logging in, locking and unlocking, the service challenge and its gate,
// and the service tool.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "appsvc/secureuser.h"
#include "boardroot.h"
#include "fakeclock.h"
#include "runtime/strutil.h"
#include "securerig.h"
#include "text/uiphrases.h"

namespace {

constexpr uint32_t HOUR_MS = 3600000;

// The hash in the hex text form that a password element holds. The tool's hash command prints the
// same form.
std::string Hash(const wchar_t* pszCode)
{
    return strutil::HexToAStr(secureuser::HashPasscode(pszCode)).Str();
}

// Builds one user element. A null code leaves out the password element, and such a user has no
// passcode. Login is the only permission written, so all others read as denied.
std::string User(const char* szName, const wchar_t* pszCode, const char* szEntry, bool bLogin)
{
    std::string s = std::string("<") + szName + ">";
    if (pszCode != nullptr) {
        s += "<password>" + Hash(pszCode) + "</password>";
    }
    s += std::string("<entry>") + szEntry + "</entry><permissions><login>" + (bLogin ? "allow" : "deny") +
         "</login></permissions></" + szName + ">";
    return s;
}

// The service tool from the tools folder (a cross build's tests use the
// native one, as they do the peers).
std::vector<std::string> ToolArgv(const std::vector<std::string>& vsArgs)
{
    // The program path comes first, since argv[0] belongs to the program itself.
    std::vector<std::string> vsArgv = {ToolPath("seccode")};
    vsArgv.insert(vsArgv.end(), vsArgs.begin(), vsArgs.end());
    return vsArgv;
}

std::wstring FourDigits(uint32_t uValue)
{
    // Room for seven digits and the terminator. Callers pass values already reduced modulo
    // SECURE_CHALLENGE_RANGE.
    wchar_t awc[8];
    swprintf(awc, 8, L"%04u", uValue);
    return awc;
}

std::wstring ResponseTo(const wstr& sChallenge)
{
    // Widening byte by byte is enough because a response is made of ASCII digits.
    const std::string sResponse = TestResponse(sChallenge);
    return std::wstring(sResponse.begin(), sResponse.end());
}

class securelogin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The user names compared in these tests, such as "Level 6", are phrase texts, so the
        // table is attached before anything asks for a name.
        g_UiPhrases.AttachStatic(g_aUiPhraseRows);
        // level2 normal with "login", level4 simple without, level5 simple with.
        m_root.Dir().Write("var/kelvro/security.xml",
                           "<?xml version=\"1.0\"?>\n<security><users>" + User("level2", L"1111", "normal", true) +
                               User("level4", L"2222", "simple", false) + User("level5", L"3333", "simple", true) +
                               "</users></security>\n");
        // Started after the file is written, because several tests log in without a Load of their
        // own and rely on these records.
        m_rig.Start();
    }
    // g_UiPhrases is global and outlives the fixture, so it is put back for the tests that follow.
    void TearDown() override { g_UiPhrases.Reset(); }

    // The pad's way to the top user: the service code would do, then the
    // response to the challenge.
    void Answer() { ASSERT_TRUE(secureuser::CheckChallengeResponse(ResponseTo(secureuser::GetChallenge()).c_str())); }

    // The declaration order counts: m_rig is built from m_root and has to be destroyed before it.
    fakeclock m_clock;
    boardroot m_root;
    securerig m_rig{m_root.Dir()};
};

enum loginop { OP_LOGIN_NORMAL, OP_LOGIN_SIMPLE, OP_RELOGIN, OP_LOCK, OP_UNLOCK };
// Where each case starts.
enum loginfrom { FROM_NOBODY, FROM_LOCKED, FROM_SIMPLE_LEVEL1, FROM_NORMAL_LEVEL6 };

// Everything a login operation could change, taken as one value. Comparing two snapshots then also
// catches side effects that a case does not mention.
struct loginstate {
    uint32_t uCurrent;
    uint32_t uEntryMode;
    std::wstring sIdentified;
    bool bMarker;
    size_t uEvents;
    bool operator==(const loginstate& o) const
    {
        return uCurrent == o.uCurrent && uEntryMode == o.uEntryMode && sIdentified == o.sIdentified &&
               bMarker == o.bMarker && uEvents == o.uEvents;
    }
};

// GoogleTest prints a failed comparison through this operator and finds it because it is in the
// same namespace as loginstate.
std::ostream& operator<<(std::ostream& os, const loginstate& s)
{
    return os << "current " << s.uCurrent << " entry " << s.uEntryMode << " identified '"
              << std::string(s.sIdentified.begin(), s.sIdentified.end()) << "' marker " << s.bMarker << " events "
              << s.uEvents;
}

// Gives the five calls one shape so that the table can drive them. Only the two logins name an
// entry mode; the others work without one.
bool RunOp(loginop op, const wchar_t* pszCode, bool bCheckOnly)
{
    switch (op) {
    case OP_LOGIN_NORMAL: return secureuser::Login(pszCode, secureuser::ENTRY_NORMAL, bCheckOnly);
    case OP_LOGIN_SIMPLE: return secureuser::Login(pszCode, secureuser::ENTRY_SIMPLE, bCheckOnly);
    case OP_RELOGIN: return secureuser::Relogin(pszCode, bCheckOnly);
    case OP_LOCK: return secureuser::Lock(pszCode, bCheckOnly);
    case OP_UNLOCK: return secureuser::Unlock(pszCode, bCheckOnly);
    }
    // Reached only with a value outside the enum.
    return false;
}

TEST_F(securelogin, CodesModesEntryBitsAndLoginOverEveryOperation)
{
    struct logincase {
        loginfrom from;
        loginop op;
        const wchar_t* pszCode;
        bool bResult;
        uint32_t uCurrent; // after a success
        uint32_t uEntryMode;
        const wchar_t* pszIdentified;
        // Only the real call needs the grant the response gives.
        bool bNeedsGrant = false;
    };
    // In the number columns 7 is level6, 4 is level3, 1 is the lock user, meaning unlocked with
    // nobody logged in, and 0 is locked. Entry mode 0 is normal and 1 is simple. For a failing
    // case the last three values are not looked at. Users not in the fixture's file have their
    // delivered codes.
    const logincase aCases[] = {
        // Normal pad: every user with "login"; simple pad: simple users only.
        {FROM_NOBODY, OP_LOGIN_NORMAL, L"8305", true, 7, 0, L"Level 6"},
        {FROM_NOBODY, OP_LOGIN_SIMPLE, L"8305", false, 0, 0, nullptr},
        {FROM_NOBODY, OP_LOGIN_NORMAL, L"9164", true, 4, 0, L"Level 3"},
        {FROM_NOBODY, OP_LOGIN_SIMPLE, L"9164", true, 4, 1, L"Level 3"},
        {FROM_NOBODY, OP_LOGIN_NORMAL, L"1111", true, 3, 0, L"Level 2"},
        {FROM_NOBODY, OP_LOGIN_SIMPLE, L"1111", false, 0, 0, nullptr},
        {FROM_NOBODY, OP_LOGIN_SIMPLE, L"3333", true, 6, 1, L"Level 5"},
        {FROM_NOBODY, OP_LOGIN_NORMAL, L"2222", false, 0, 0, nullptr},
        {FROM_NOBODY, OP_LOGIN_SIMPLE, L"2222", false, 0, 0, nullptr},
        // The lock user is never logged in; nor, without a response, the top user.
        {FROM_NOBODY, OP_LOGIN_NORMAL, L"4.86", false, 0, 0, nullptr},
        {FROM_NOBODY, OP_LOGIN_NORMAL, L"9053", false, 0, 0, nullptr, true},
        {FROM_NOBODY, OP_LOGIN_NORMAL, L"0000", false, 0, 0, nullptr},
        {FROM_NOBODY, OP_LOGIN_NORMAL, L"", false, 0, 0, nullptr},
        // Re-login keeps the entry mode of the login.
        {FROM_SIMPLE_LEVEL1, OP_RELOGIN, L"8305", false, 0, 0, nullptr},
        {FROM_SIMPLE_LEVEL1, OP_RELOGIN, L"9164", true, 4, 1, L"Level 3"},
        {FROM_NORMAL_LEVEL6, OP_RELOGIN, L"1111", true, 3, 0, L"Level 2"},
        {FROM_NORMAL_LEVEL6, OP_RELOGIN, L"2222", false, 0, 0, nullptr},
        // Only the lock user's code locks, from any state.
        {FROM_NOBODY, OP_LOCK, L"4.86", true, 0, 1, L"Lock"},
        {FROM_NORMAL_LEVEL6, OP_LOCK, L"4.86", true, 0, 0, L"Lock"},
        {FROM_NOBODY, OP_LOCK, L"8305", false, 0, 0, nullptr},
        {FROM_NOBODY, OP_LOCK, L"9053", false, 0, 0, nullptr},
        // Unlocking identifies the user and logs nobody in.
        {FROM_LOCKED, OP_UNLOCK, L"4.86", true, 1, 1, L"Lock"},
        {FROM_LOCKED, OP_UNLOCK, L"947.", true, 1, 1, L"Level 1"},
        {FROM_LOCKED, OP_UNLOCK, L"8305", true, 1, 1, L"Level 6"},
        {FROM_LOCKED, OP_UNLOCK, L"2222", false, 0, 0, nullptr},
        {FROM_LOCKED, OP_UNLOCK, L"9053", false, 0, 0, nullptr, true},
        {FROM_LOCKED, OP_UNLOCK, L"5", false, 0, 0, nullptr},
    };
    for (const logincase& c : aCases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " op " << c.op << " code "
                                        << std::string(c.pszCode, c.pszCode + wcslen(c.pszCode)));
        // The marker has to be set or removed before the Load, since that is when the module
        // decides whether the board starts locked.
        if (c.from == FROM_LOCKED) {
            m_root.Dir().Write("var/kelvro/locked", "");
        } else {
            // The result is ignored because the marker is often not there to begin with.
            unlink(m_rig.Marker().c_str());
        }
        secureuser::Load();
        // Level1 enters by the simple pad and level6 by the normal one, so the re-login cases can
        // show that the mode is carried on: "8305", a normal user's code, fails after the simple
        // login.
        if (c.from == FROM_SIMPLE_LEVEL1) {
            ASSERT_TRUE(secureuser::Login(L"947.", secureuser::ENTRY_SIMPLE, false));
        } else if (c.from == FROM_NORMAL_LEVEL6) {
            ASSERT_TRUE(secureuser::Login(L"8305", secureuser::ENTRY_NORMAL, false));
        }
        // Drops what the preparation reported. The count then starts at zero and is expected to
        // stay there, so none of these operations may report an event.
        securerig::Events().clear();
        const auto State = [&] {
            return loginstate{secureuser::GetCurrentIndex(), secureuser::GetCurrentEntryMode(),
                              secureuser::GetIdentifiedName().Str(), FileExists(m_rig.Marker()),
                              securerig::Events().size()};
        };
        const loginstate before = State();
        // Check-only has to run first, because a successful real call would change the state it is
        // asked about. For a case marked bNeedsGrant it says yes where the real call says no: the
        // code is right, just the grant is missing.
        EXPECT_EQ(RunOp(c.op, c.pszCode, true), c.bResult || c.bNeedsGrant);
        EXPECT_EQ(State(), before) << "check only";
        EXPECT_EQ(RunOp(c.op, c.pszCode, false), c.bResult);
        // Starting from the old state means that a failed call has to leave every field as it was,
        // the marker included.
        loginstate expected = before;
        if (c.bResult) {
            expected.uCurrent = c.uCurrent;
            expected.uEntryMode = c.uEntryMode;
            expected.sIdentified = c.pszIdentified;
            // The marker exists exactly when the result is the locked state. A lock creates it,
            // and an unlock removes it.
            expected.bMarker = c.uCurrent == SECUREUSER_NONE;
        }
        EXPECT_EQ(State(), expected);
    }
    // The last cases are failed unlocks, which leave the marker in place.
    unlink(m_rig.Marker().c_str());
}

TEST_F(securelogin, TwoUsersSharingACode)
{
    // Level1 has simple entry and level5 normal, so the pad decides who can match the shared code.
    m_root.Dir().Write("var/kelvro/security.xml", "<?xml version=\"1.0\"?>\n<security><users>" +
                                                      User("level1", L"55", "simple", true) +
                                                      User("level5", L"55", "normal", true) + "</users></security>\n");
    // The fixture has already loaded its own file, so the new one needs a second load.
    secureuser::Load();
    // Logging in takes the higher, unlocking the lower.
    EXPECT_TRUE(secureuser::Login(L"55", secureuser::ENTRY_NORMAL, false));
    EXPECT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_LEVEL5));
    // The simple pad passes over level5, whose entry is normal, which leaves level1.
    EXPECT_TRUE(secureuser::Login(L"55", secureuser::ENTRY_SIMPLE, false));
    EXPECT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_LEVEL1));
    // Unlocking does not ask for a locked board. It also ends the login of level1, as the current
    // index shows afterwards.
    EXPECT_TRUE(secureuser::Unlock(L"55", false));
    EXPECT_EQ(std::wstring(secureuser::GetIdentifiedName().Str()), L"Level 1");
    EXPECT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_LOCK));
}

TEST_F(securelogin, LockAfterLockLostLogin)
{
    ASSERT_TRUE(secureuser::Login(L"8305", secureuser::ENTRY_NORMAL, false));
    // Login is the one permission of the lock user that can be changed, and taking it away
    // disables its code for both locking and unlocking.
    ASSERT_TRUE(secureuser::GetByIndex(SECUREUSER_LOCK)->SetPermission(SECPERM_LOGIN, false));
    EXPECT_FALSE(secureuser::Lock(L"4.86", true));
    EXPECT_FALSE(secureuser::Lock(L"4.86", false));
    // The refused lock must not leave a marker, or the next start would come up locked.
    EXPECT_FALSE(FileExists(m_rig.Marker()));
    EXPECT_FALSE(secureuser::Unlock(L"4.86", false));
    secureuser::Logout();
    EXPECT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_LOCK));
    EXPECT_TRUE(secureuser::GetIdentifiedName().IsEmpty());
}

// The gate: the top user only right after an accepted response, once,
// within 10 s; check-only answers stay as they were.
TEST_F(securelogin, ThePadsSequenceReachesTheTopUser)
{
    EXPECT_TRUE(secureuser::IsServiceCode(L"9053"));
    // Check-only accepts the service code without a grant on either pad. This tells a caller that
    // the code is right and a challenge is due; nobody is logged in by it.
    EXPECT_TRUE(secureuser::Login(L"9053", secureuser::ENTRY_NORMAL, true));
    EXPECT_TRUE(secureuser::Login(L"9053", secureuser::ENTRY_SIMPLE, true));
    EXPECT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_LOCK));
    Answer();
    EXPECT_TRUE(secureuser::Login(L"9053", secureuser::ENTRY_NORMAL, false));
    EXPECT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_TOP));
    EXPECT_EQ(std::wstring(secureuser::GetIdentifiedName().Str()), L"Level 7");
    // A re-login as the top user needs a response of its own.
    ASSERT_TRUE(secureuser::Relogin(L"8305", false));
    // The first grant was used up by the login above, so the right code alone is not enough, even
    // shortly after a login as the top user.
    EXPECT_FALSE(secureuser::Relogin(L"9053", false));
    Answer();
    EXPECT_TRUE(secureuser::Relogin(L"9053", false));
    EXPECT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_TOP));
    // And an unlock.
    ASSERT_TRUE(secureuser::Lock(L"4.86", false));
    // The Lock before it involved no response, so there is no grant to use. After the refusal the
    // board can still be unlocked with a new answer.
    EXPECT_FALSE(secureuser::Unlock(L"9053", false));
    Answer();
    EXPECT_TRUE(secureuser::Unlock(L"9053", false));
    EXPECT_EQ(std::wstring(secureuser::GetIdentifiedName().Str()), L"Level 7");
}

TEST_F(securelogin, AGrantServesOneCallWithinTenSeconds)
{
    // Used by the next real call, even a failing one.
    Answer();
    // A wrong code uses up the grant as well, so one response never allows a second guess; the
    // right code on the next line comes too late.
    EXPECT_FALSE(secureuser::Login(L"0000", secureuser::ENTRY_NORMAL, false));
    EXPECT_FALSE(secureuser::Login(L"9053", secureuser::ENTRY_NORMAL, false));
    // Check-only calls do not use it.
    Answer();
    EXPECT_TRUE(secureuser::Login(L"9053", secureuser::ENTRY_NORMAL, true));
    EXPECT_TRUE(secureuser::Unlock(L"9053", true));
    // One millisecond short of the limit is still in time, while the full SECURE_GRANT_MS further
    // down is too late.
    m_clock.Advance(SECURE_GRANT_MS - 1);
    EXPECT_TRUE(secureuser::Login(L"9053", secureuser::ENTRY_NORMAL, false));
    secureuser::Logout();
    // Lapsed at 10 s.
    Answer();
    m_clock.Advance(SECURE_GRANT_MS);
    EXPECT_FALSE(secureuser::Login(L"9053", secureuser::ENTRY_NORMAL, false));
    // A wrong response takes a grant back.
    Answer();
    // An unusable answer counts as a wrong one and cancels the grant at once, without any time
    // passing.
    EXPECT_FALSE(secureuser::CheckChallengeResponse(L"x"));
    EXPECT_FALSE(secureuser::Login(L"9053", secureuser::ENTRY_NORMAL, false));
    EXPECT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_LOCK));
}

TEST_F(securelogin, TheServiceCodeIsExactlyItsFourPadCharacters)
{
    EXPECT_TRUE(secureuser::IsServiceCode(L"9053"));
    // Where wchar_t has 32 bits, the long escapes are characters whose low 16 bits equal the
    // digits: U+10039 ends in 0x0039, which is "9". A comparison cut to 16 bits would accept them,
    // and would take U+10000 for the end of the text.
    for (const wchar_t* psz :
         {L"905", L"90530", L"9054", L"", L"\U00010039\U00010030\U00010035\U00010033", L"9053\U00010000"}) {
        EXPECT_FALSE(secureuser::IsServiceCode(psz));
    }
    EXPECT_FALSE(secureuser::IsServiceCode(nullptr));
}

TEST_F(securelogin, TheChallengeLastsADay)
{
    // No challenge shown yet: no response counts.
    for (uint32_t r = 0; r < SECURE_CHALLENGE_RANGE; r += 101) {
        ASSERT_FALSE(secureuser::CheckChallengeResponse(std::to_wstring(r).c_str()));
    }
    // The challenge is the clock modulo SECURE_CHALLENGE_RANGE in four digits, so seven full
    // ranges plus 42 gives "0042".
    m_clock.Set(7 * SECURE_CHALLENGE_RANGE + 42);
    EXPECT_EQ(std::wstring(secureuser::GetChallenge().Str()), L"0042");
    // Still the same after 23 hours, because the age counts from when the challenge was made;
    // asking for it again does not renew it.
    m_clock.Advance(23 * HOUR_MS);
    EXPECT_EQ(std::wstring(secureuser::GetChallenge().Str()), L"0042");
    EXPECT_TRUE(secureuser::CheckChallengeResponse(ResponseTo(wstr(L"0042")).c_str()));
    // Makes 24 hours in all, at which point the challenge is replaced by one from the present
    // clock value.
    m_clock.Advance(HOUR_MS);
    const uint32_t uNow = m_clock.Now();
    EXPECT_EQ(std::wstring(secureuser::GetChallenge().Str()), FourDigits(uNow % SECURE_CHALLENGE_RANGE));

    // Across the wrap of the millisecond clock.
    m_clock.Set(0xFFFFFFFFu - HOUR_MS);
    const wstr sMade = secureuser::GetChallenge();
    EXPECT_EQ(std::wstring(sMade.Str()), FourDigits((0xFFFFFFFFu - HOUR_MS) % SECURE_CHALLENGE_RANGE));
    m_clock.Advance(23 * HOUR_MS);
    EXPECT_TRUE(secureuser::GetChallenge() == sMade);
    m_clock.Advance(HOUR_MS);
    EXPECT_FALSE(secureuser::GetChallenge() == sMade);
    // Decimal as the board reads it: leading zeros and blanks, trailing text.
    const std::wstring sResponse = ResponseTo(secureuser::GetChallenge());
    // Blanks and zeros in front do not change the number, and reading stops at the x. An appended
    // 0 is different: it becomes part of the number and makes it ten times as large.
    EXPECT_TRUE(secureuser::CheckChallengeResponse((L"  000" + sResponse + L"x").c_str()));
    EXPECT_FALSE(secureuser::CheckChallengeResponse((sResponse + L"0").c_str()));
}

// The tool answers every challenge as the module checks it, and hashes as
// the module does.
TEST_F(securelogin, TheToolAgreesWithTheModule)
{
    childproc tool;
    // The code has a point in it, so the check covers more than digits.
    ASSERT_TRUE(tool.Start(ToolArgv({"hash", "9.5"})));
    std::string sLine;
    ASSERT_TRUE(tool.ReadLine(sLine, 20000));
    EXPECT_EQ(sLine, Hash(L"9.5"));
    EXPECT_EQ(tool.Wait(20000), 0);

    // All challenges go to one process as separate arguments, which saves starting the tool once
    // for each. It answers with one line per argument in the same order, and the loop below relies
    // on that.
    std::vector<std::string> vsArgs = {"respond", "--defaults", m_rig.DefaultsFile()};
    for (uint32_t c = 0; c < SECURE_CHALLENGE_RANGE; ++c) {
        vsArgs.push_back(std::to_string(c));
    }
    childproc respond;
    ASSERT_TRUE(respond.Start(ToolArgv(vsArgs)));
    uint32_t uClock = m_clock.Now();
    for (uint32_t c = 0; c < SECURE_CHALLENGE_RANGE; ++c) {
        ASSERT_TRUE(respond.ReadLine(sLine, 20000)) << c;
        // Responses always have four characters, padded with zeros where needed.
        ASSERT_EQ(sLine.size(), 4u);
        // A new challenge of value c: a day later, on a clock ending in c.
        uClock += SECURE_CHALLENGE_MS;
        // Moves forward by the smallest step that makes the clock end in c. From remainder 42 to c
        // = 5 the step is the range less 37, which gives remainder 5. Adding the range before
        // subtracting keeps the unsigned value from going below zero.
        uClock += (c + SECURE_CHALLENGE_RANGE - uClock % SECURE_CHALLENGE_RANGE) % SECURE_CHALLENGE_RANGE;
        m_clock.Set(uClock);
        // Makes sure the module really shows challenge c; otherwise the response would be checked
        // against another challenge and a mismatch would blame the tool.
        ASSERT_EQ(std::stoul(std::wstring(secureuser::GetChallenge().Str())), c);
        ASSERT_TRUE(secureuser::CheckChallengeResponse(std::wstring(sLine.begin(), sLine.end()).c_str())) << c;
    }
    EXPECT_EQ(respond.Wait(20000), 0);
}

TEST_F(securelogin, TheToolRefusesWithoutAKey)
{
    m_rig.RemoveDefaults();
    // Looks for the product file under the root given in the environment; the next call names the
    // file directly. Either way the missing key ends in exit code 3.
    EXPECT_EQ(RunToExit(ToolArgv({"respond", "1234"}), 20000, {"KELVRO_ROOT=" + m_root.Dir().Path()}), 3);
    EXPECT_EQ(RunToExit(ToolArgv({"respond", "--defaults", m_rig.DefaultsFile(), "1"}), 20000), 3);
    // An unknown command has its own exit code, so a caller can tell wrong usage from a missing
    // key.
    EXPECT_EQ(RunToExit(ToolArgv({"frobnicate"}), 20000), 2);
}

} // namespace
