// Users and permissions: the rules over the default records, the change
// events, the passcode hash.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "appsvc/securetable.h"
#include "appsvc/secureuser.h"
#include "boardroot.h"
#include "fakeclock.h"
#include "securerig.h"
#include "text/uiphrases.h"

namespace {

secureuser* User(uint32_t u)
{
    return secureuser::GetByIndex(u);
}

class secureusers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_UiPhrases.AttachStatic(g_aUiPhraseRows);
        m_rig.Start();
    }
    void TearDown() override { g_UiPhrases.Reset(); }

    void LogInTop()
    {
        ASSERT_TRUE(LogInTopUser());
        ASSERT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_TOP));
    }

    fakeclock m_clock;
    boardroot m_root;
    securerig m_rig{m_root.Dir()};
};

// What the defaults give: the top user changes every changeable bit of
// users 1 to 7, level6 those of users 1 to 6, nobody else anything. Of
// lock only "login" changes, of level6 nothing; bit 12 stands for both
// user-changing permissions.
TEST_F(secureusers, CanSetPermissionOverActorTargetAndBit)
{
    const auto Changeable = [](uint32_t t, uint32_t b) {
        if (t == SECUREUSER_LOCK) {
            return b == SECPERM_LOGIN;
        }
        return t >= SECUREUSER_LEVEL1 && t <= SECUREUSER_LEVEL5;
    };
    for (uint32_t a = 0; a < SECUREUSER_COUNT; ++a) {
        for (uint32_t t = 0; t < SECUREUSER_COUNT; ++t) {
            for (uint32_t b = 0; b <= SECPERM_CFGBOTH; ++b) {
                const bool bTop = a == SECUREUSER_TOP && t >= SECUREUSER_LOCK && t <= SECUREUSER_LEVEL6;
                const bool bLevel6 = a == SECUREUSER_LEVEL6 && t >= SECUREUSER_LOCK && t <= SECUREUSER_LEVEL5;
                const bool bExpected = (bTop || bLevel6) && Changeable(t, b);
                EXPECT_EQ(User(a)->CanSetPermission(User(t), b), bExpected) << a << " on " << t << " bit " << b;
            }
        }
    }
    EXPECT_FALSE(User(SECUREUSER_TOP)->CanSetPermission(User(SECUREUSER_LEVEL1), 13));
    EXPECT_FALSE(User(SECUREUSER_TOP)->CanSetPermission(nullptr, 0));
}

TEST_F(secureusers, CanSetPasscodeOverActorAndTarget)
{
    // Targets each actor may give a passcode, as bits of the target index.
    struct passcodecase {
        uint32_t uActor;
        uint32_t uTargets;
    };
    const passcodecase aCases[] = {
        {SECUREUSER_NONE, 0},
        {SECUREUSER_LOCK, 0},
        {SECUREUSER_LEVEL1, 0},
        {SECUREUSER_LEVEL2, 0},
        // Its own, and lock and level1 (level2 lacks "login").
        {SECUREUSER_LEVEL3, 1u << 4 | 1u << 1 | 1u << 2},
        {SECUREUSER_LEVEL4, 0},
        {SECUREUSER_LEVEL5, 0},
        {SECUREUSER_LEVEL6, 1u << 7 | 1u << 1 | 1u << 2 | 1u << 4},
        // Not its own (no "pwd"), but level6's.
        {SECUREUSER_TOP, 1u << 1 | 1u << 2 | 1u << 4 | 1u << 7},
    };
    for (const passcodecase& c : aCases) {
        for (uint32_t t = 0; t < SECUREUSER_COUNT; ++t) {
            EXPECT_EQ(User(c.uActor)->CanSetPasscode(User(t)), ((c.uTargets >> t) & 1) != 0) << c.uActor << " on " << t;
        }
    }
}

TEST_F(secureusers, NamesAndTheUnknownIndex)
{
    const std::vector<std::wstring> vsDisplay = {L"",        L"Lock",    L"Level 1", L"Level 2", L"Level 3",
                                                 L"Level 4", L"Level 5", L"Level 6", L"Level 7"};
    const std::vector<std::wstring> vsName = {L"",       L"lock",   L"level1", L"level2", L"level3",
                                              L"level4", L"level5", L"level6", L""};
    for (uint32_t u = 0; u < SECUREUSER_COUNT; ++u) {
        EXPECT_EQ(User(u)->GetIndex(), u);
        EXPECT_EQ(std::wstring(User(u)->GetDisplayName().Str()), vsDisplay[u]);
        EXPECT_EQ(std::wstring(User(u)->GetName().Str()), vsName[u]);
    }
    EXPECT_EQ(secureuser::GetByIndex(9), User(0));
    EXPECT_EQ(secureuser::GetByIndex(0xFFFFFFFFu), User(0));
    // Nobody logged in: the lock user is current, and it holds "login".
    EXPECT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_LOCK));
    EXPECT_EQ(secureuser::GetCurrent(), User(SECUREUSER_LOCK));
    EXPECT_TRUE(secureuser::GetCurrent()->HasPermission(SECPERM_LOGIN));
    EXPECT_EQ(secureuser::GetCurrentEntryMode(), secureuser::ENTRY_SIMPLE);
}

TEST_F(secureusers, PermissionTwelveNeedsBothUserChangingBits)
{
    EXPECT_TRUE(User(SECUREUSER_LEVEL6)->HasPermission(SECPERM_CFGBOTH));
    EXPECT_TRUE(User(SECUREUSER_TOP)->HasPermission(SECPERM_CFGBOTH));
    // level3 holds "cfgpwd" only.
    EXPECT_TRUE(User(SECUREUSER_LEVEL3)->HasPermission(SECPERM_CFGPWD));
    EXPECT_FALSE(User(SECUREUSER_LEVEL3)->HasPermission(SECPERM_CFGBOTH));
    EXPECT_FALSE(User(SECUREUSER_TOP)->HasPermission(SECPERM_ENTRY));
    EXPECT_FALSE(User(SECUREUSER_TOP)->HasPermission(13));
}

TEST_F(secureusers, SetPermissionReportsOnlyRealChanges)
{
    LogInTop();
    secureuser* pLevel2 = User(SECUREUSER_LEVEL2);
    // Bits 11 and 12 are never set this way, even by the top user.
    EXPECT_FALSE(pLevel2->SetPermission(SECPERM_ENTRY, true));
    EXPECT_FALSE(pLevel2->SetPermission(SECPERM_CFGBOTH, true));
    // A fixed bit, and a user the top user cannot change.
    EXPECT_FALSE(User(SECUREUSER_LOCK)->SetPermission(SECPERM_TECH, true));
    EXPECT_FALSE(User(SECUREUSER_LEVEL6)->SetPermission(SECPERM_TECH, false));
    EXPECT_TRUE(securerig::Events().empty());

    // Revoking a bit that is clear: true, no event.
    EXPECT_TRUE(pLevel2->SetPermission(SECPERM_TECH, false));
    EXPECT_TRUE(securerig::Events().empty());
    EXPECT_TRUE(pLevel2->SetPermission(SECPERM_TECH, true));
    EXPECT_TRUE(pLevel2->HasPermission(SECPERM_TECH));
    EXPECT_TRUE(pLevel2->SetPermission(SECPERM_TECH, true));
    EXPECT_TRUE(pLevel2->SetSimpleEntry(false));
    EXPECT_FALSE(pLevel2->IsSimpleEntry());
    const std::vector<securityevent> vExpected = {{L"security", L"chgperm", L"of level2"}};
    EXPECT_EQ(securerig::Events(), vExpected);

    // Nobody logged in: the lock user may change nothing.
    secureuser::Logout();
    EXPECT_FALSE(pLevel2->SetPermission(SECPERM_TECH, false));
    EXPECT_FALSE(pLevel2->SetSimpleEntry(true));
    EXPECT_TRUE(pLevel2->HasPermission(SECPERM_TECH));
}

TEST_F(secureusers, ClearLeavesDefaultsWithinTheFixedMask)
{
    LogInTop();
    secureuser* pLock = User(SECUREUSER_LOCK);
    ASSERT_TRUE(pLock->HasPasscode());
    EXPECT_TRUE(pLock->Clear());
    EXPECT_FALSE(pLock->HasPasscode());
    EXPECT_FALSE(pLock->HasPermission(SECPERM_LOGIN));
    EXPECT_TRUE(pLock->IsSimpleEntry());
    for (uint32_t b = 0; b < SECPERM_COUNT; ++b) {
        EXPECT_FALSE(pLock->HasPermission(b)) << b;
    }
    // Already clear: true, no second event.
    EXPECT_TRUE(pLock->Clear());
    // level3 loses its passcode, its permissions and the simple entry.
    secureuser* pLevel3 = User(SECUREUSER_LEVEL3);
    EXPECT_TRUE(pLevel3->Clear());
    EXPECT_FALSE(pLevel3->HasPasscode());
    EXPECT_FALSE(pLevel3->IsSimpleEntry());
    EXPECT_FALSE(pLevel3->HasPermission(SECPERM_LOGIN));
    EXPECT_FALSE(User(SECUREUSER_LEVEL6)->Clear());
    const std::vector<securityevent> vExpected = {{L"security", L"clearuser", L"of lock"},
                                                  {L"security", L"clearuser", L"of level3"}};
    EXPECT_EQ(securerig::Events(), vExpected);
}

TEST_F(secureusers, PasscodesChangeCheckAndStayUnique)
{
    secureuser* pLevel1 = User(SECUREUSER_LEVEL1);
    secureuser* pLevel2 = User(SECUREUSER_LEVEL2);
    // Nobody logged in may set nothing.
    EXPECT_FALSE(pLevel1->SetPasscode(L"1234"));
    ASSERT_TRUE(secureuser::Login(L"8305", secureuser::ENTRY_NORMAL, false));
    // A user without passcode never matches, whatever is typed.
    EXPECT_FALSE(pLevel2->HasPasscode());
    EXPECT_FALSE(pLevel2->CheckPasscode(L""));
    EXPECT_FALSE(pLevel2->CheckPasscode(L"0"));
    EXPECT_FALSE(pLevel2->CheckPasscode(nullptr));
    EXPECT_TRUE(pLevel1->CheckPasscode(L"947."));
    EXPECT_TRUE(pLevel1->IsPasscodeFree(L"947."));
    EXPECT_FALSE(pLevel1->IsPasscodeFree(L"8305"));
    EXPECT_FALSE(pLevel1->IsPasscodeFree(L"9053"));
    EXPECT_FALSE(pLevel1->IsPasscodeFree(nullptr));
    EXPECT_TRUE(pLevel1->IsPasscodeFree(L"1234"));

    EXPECT_TRUE(pLevel1->SetPasscode(L"1234"));
    EXPECT_TRUE(pLevel1->CheckPasscode(L"1234"));
    EXPECT_FALSE(pLevel1->CheckPasscode(L"947."));
    EXPECT_TRUE(pLevel1->SetPasscode(nullptr));
    EXPECT_FALSE(pLevel1->HasPasscode());
    // Without "login" its passcode is no longer level6's to change.
    EXPECT_FALSE(pLevel2->SetPasscode(L"5678"));
    EXPECT_TRUE(User(SECUREUSER_LEVEL6)->SetPasscode(L"8306"));
    const std::vector<securityevent> vExpected = {{L"security", L"chgpwd", L"of level1"},
                                                  {L"security", L"resetpwd", L"of level1"},
                                                  {L"security", L"chgpwd", L"of level6"}};
    EXPECT_EQ(securerig::Events(), vExpected);
}

// B^E mod M with E as a big number of base-65536 digits, by plain
// square-and-multiply over its bits from the top.
uint32_t ReferenceHash(const std::vector<uint32_t>& vuDigits)
{
    uint64_t r = 1;
    for (size_t i = vuDigits.size(); i-- > 0;) {
        for (int iBit = 15; iBit >= 0; --iBit) {
            r = r * r % SECURE_HASH_MODULUS;
            if ((vuDigits[i] >> iBit) & 1) {
                r = r * SECURE_HASH_BASE % SECURE_HASH_MODULUS;
            }
        }
    }
    return static_cast<uint32_t>(r);
}

TEST(securehash, MatchesABigNumberPowerOnRandomTexts)
{
    std::mt19937 rng(20261227);
    std::uniform_int_distribution<uint32_t> chars(1, 0x10FFFF);
    std::uniform_int_distribution<uint32_t> lengths(0, 12);
    for (int iCase = 0; iCase < 2000; ++iCase) {
        std::wstring sText;
        const uint32_t uLen = lengths(rng);
        for (uint32_t i = 0; i < uLen; ++i) {
            uint32_t c = chars(rng);
            // Now and then a character whose low 16 bits are zero.
            if (rng() % 16 == 0) {
                c &= 0xFFFF0000u;
                c = c ? c : 0x10000;
            }
            sText += static_cast<wchar_t>(c);
        }
        std::vector<uint32_t> vuDigits = {SECURE_HASH_SEED};
        for (wchar_t c : sText) {
            if ((static_cast<uint32_t>(c) & 0xFFFF) == 0) {
                break;
            }
            vuDigits.push_back(static_cast<uint32_t>(c) & 0xFFFF);
        }
        EXPECT_EQ(secureuser::HashPasscode(sText.c_str()), ReferenceHash(vuDigits)) << iCase;
    }
    EXPECT_EQ(secureuser::HashPasscode(L""), ReferenceHash({SECURE_HASH_SEED}));
    // Only the low 16 bits count, and such a zero ends the code.
    EXPECT_EQ(secureuser::HashPasscode(L"\U00010031\U00020032"), secureuser::HashPasscode(L"12"));
    EXPECT_EQ(secureuser::HashPasscode(L"12\U00030000"
                                       L"3"),
              secureuser::HashPasscode(L"12"));
}

TEST(securehash, EveryPadEntryHashesApart)
{
    const std::wstring sKeys = L"0123456789.";
    std::set<uint32_t> seHashes;
    size_t uEntries = 0;
    std::wstring sEntry;
    // Every entry of 1 to 4 characters, as an odometer over the keys.
    for (size_t uLen = 1; uLen <= 4; ++uLen) {
        std::vector<size_t> vuAt(uLen, 0);
        for (;;) {
            sEntry.clear();
            for (size_t k : vuAt) {
                sEntry += sKeys[k];
            }
            const uint32_t uHash = secureuser::HashPasscode(sEntry.c_str());
            EXPECT_LT(uHash, SECURE_HASH_MODULUS);
            seHashes.insert(uHash);
            ++uEntries;
            size_t i = 0;
            while (i < uLen && ++vuAt[i] == sKeys.size()) {
                vuAt[i++] = 0;
            }
            if (i == uLen) {
                break;
            }
        }
    }
    EXPECT_EQ(uEntries, 16104u);
    EXPECT_EQ(seHashes.size(), uEntries);
}

} // namespace
