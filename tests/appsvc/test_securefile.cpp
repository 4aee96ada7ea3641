// The security file, the product file and the lock marker.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "appsvc/securedefaults.h"
#include "appsvc/securefile.h"
#include "appsvc/secureuser.h"
#include "boardroot.h"
#include "fakeclock.h"
#include "runtime/strutil.h"
#include "securerig.h"
#include "storage/xpathdoc.h"

namespace {

// Shorthand for the record at an index. The result is used without a null check, so u has to stay
// below SECUREUSER_COUNT.
secureuser* User(uint32_t u)
{
    return secureuser::GetByIndex(u);
}

// The permission bits 0 to 10 and the entry bit of a user, as a word.
uint32_t WordOf(uint32_t u)
{
    // Packing a whole record into one word lets a test compare all its flags at once. For example
    // 0x80000041 is simple entry plus permission bits 0 and 6, and 0x000007FF is normal entry with
    // all eleven permissions.
    uint32_t uWord = User(u)->IsSimpleEntry() ? SECURE_ENTRY_BIT : 0;
    for (uint32_t b = 0; b < SECPERM_COUNT; ++b) {
        uWord |= User(u)->HasPermission(b) ? 1u << b : 0;
    }
    return uWord;
}

// The argument goes in unescaped, so it has to be well-formed user elements. An empty string gives
// a valid file that names no user.
std::string UsersXml(const std::string& sUsers)
{
    return "<?xml version=\"1.0\"?>\n<security><users>" + sUsers + "</users></security>\n";
}

// Every test gets a fresh fixture, and so its own clock, board folder and started rig. Tests that
// need other records write a file and load again on top of that start.
class securefiletest : public ::testing::Test
{
protected:
    void SetUp() override { m_rig.Start(); }
    void WriteSecurity(const std::string& sXml) const { m_root.Dir().Write("var/kelvro/security.xml", sXml); }
    // Writing the file alone leaves the records in memory as they were; it is the Load that
    // replaces them, so the order matters.
    void LoadSecurity(const std::string& sXml) const
    {
        WriteSecurity(sXml);
        secureuser::Load();
    }

    // Members are built in this order and destroyed in reverse. The rig is initialised from
    // m_root.Dir(), so m_root has to be declared before it.
    fakeclock m_clock;
    boardroot m_root;
    securerig m_rig{m_root.Dir()};
};

TEST(securefile, PasswordTextsReadAsTheBoardReadsThem)
{
    struct hashcase {
        const wchar_t* pszText;
        uint32_t uHash;
    };
    // The cases fix the parsing rules: leading blanks, a sign and "0x" are taken, either letter
    // case works, and text after the digits is ignored, so "1A2BZZ" is 0x1A2B. Nine digits give no
    // passcode instead of a cut value, with or without a sign. A minus wraps in 32 bits: -2
    // becomes 0xFFFFFFFE and -0x10 becomes 0xFFFFFFF0. Text without a leading digit, empty text
    // and null all give SECURE_NO_PASSCODE.
    const hashcase aCases[] = {
        {L"1A2B3C4D", 0x1A2B3C4Du}, {L"1a2b3c4d", 0x1A2B3C4Du},    {L"  1A2B", 0x1A2Bu},
        {L"0x1A2B", 0x1A2Bu},       {L"1A2BZZ", 0x1A2Bu},          {L"123456789", SECURE_NO_PASSCODE},
        {L"", SECURE_NO_PASSCODE},  {L"G1", SECURE_NO_PASSCODE},   {L"-2", 0xFFFFFFFEu},
        {L"00000000", 0},           {L"FFFFFFFF", 0xFFFFFFFFu},    {L"-123456789", SECURE_NO_PASSCODE},
        {L" \t-0x10", 0xFFFFFFF0u}, {nullptr, SECURE_NO_PASSCODE},
    };
    for (const hashcase& c : aCases) {
        // A null pointer must not be streamed into the message, so that case prints a fixed word
        // instead.
        EXPECT_EQ(securefile::ParseHash(c.pszText), c.uHash) << (c.pszText ? c.pszText : L"(null)");
    }
}

TEST_F(securefiletest, NoFileGivesTheDefaultsAndSaveWritesSevenUsers)
{
    logcapture log;
    secureuser::Load();
    EXPECT_TRUE(log.Contains("Could not open security file"));
    // Both tables are indexed by user: 0 is SECUREUSER_NONE, 1 the lock user, 2 to 7 are level1 to
    // level6, and 8 is the top user. Adding a user shifts these positions.
    const bool abPasscode[SECUREUSER_COUNT] = {false, true, true, false, true, false, false, true, true};
    // Level3's 0x800003E7 is simple entry with bits 0 to 2 and 5 to 9. The top user's 0x800007FD
    // has every permission except bit 1.
    const uint32_t auWord[SECUREUSER_COUNT] = {0, 0x80000001u, 0x80000041u, 0x80000000u, 0x800003E7u,
                                               0, 0,           0x000007FFu, 0x800007FDu};
    for (uint32_t u = 0; u < SECUREUSER_COUNT; ++u) {
        EXPECT_EQ(User(u)->HasPasscode(), abPasscode[u]) << u;
        EXPECT_EQ(WordOf(u), auWord[u]) << u;
        // A null entry in TEST_DEFAULT_CODES stands for a user delivered without a passcode; for
        // those the HasPasscode check above is the whole test.
        if (TEST_DEFAULT_CODES[u] != nullptr) {
            EXPECT_TRUE(User(u)->CheckPasscode(TEST_DEFAULT_CODES[u])) << u;
        }
    }
    ASSERT_TRUE(secureuser::Save());
    // The comparison is byte for byte, so a change to the element order, the blanks or the line
    // ends of the written file fails here even if it would load the same.
    EXPECT_EQ(ReadFileBytes(m_rig.SecurityFile()),
              ReadFileBytes(std::string(KELVRO_TEST_DATA) + "/appsvc/security-defaults.xml"));
}

TEST_F(securefiletest, SaveThenReloadGivesTheSameRecords)
{
    // The login as level6 comes before the edits, and its survival over the reload is checked
    // further down.
    ASSERT_TRUE(secureuser::Login(L"8305", secureuser::ENTRY_NORMAL, false));
    // The edits cover each kind of change: a permission given and one taken away, a passcode set
    // and one removed, and an entry mode switched. A field lost in saving or loading shows up as a
    // difference in the words or passcodes below.
    ASSERT_TRUE(User(SECUREUSER_LEVEL2)->SetPermission(SECPERM_LOGIN, true));
    ASSERT_TRUE(User(SECUREUSER_LEVEL2)->SetPasscode(L"22"));
    ASSERT_TRUE(User(SECUREUSER_LEVEL4)->SetSimpleEntry(true));
    ASSERT_TRUE(User(SECUREUSER_LEVEL5)->SetPermission(SECPERM_PAYMENT, true));
    ASSERT_TRUE(User(SECUREUSER_LEVEL1)->SetPasscode(nullptr));
    ASSERT_TRUE(User(SECUREUSER_LOCK)->SetPermission(SECPERM_LOGIN, false));
    // The words are noted from memory before the save, so they tell what the user set, not what
    // the writer made of it.
    std::vector<uint32_t> vuSaved;
    for (uint32_t u = 0; u < SECUREUSER_COUNT; ++u) {
        vuSaved.push_back(WordOf(u));
    }
    ASSERT_TRUE(secureuser::Save());
    const std::string sSaved = ReadFileBytes(m_rig.SecurityFile());

    // Unsaved changes are thrown away; the login stays.
    ASSERT_TRUE(User(SECUREUSER_LEVEL3)->Clear());
    // Level2 now has "33" in memory and "22" in the file, so the check after the reload can tell
    // which of the two was kept.
    ASSERT_TRUE(User(SECUREUSER_LEVEL2)->SetPasscode(L"33"));
    secureuser::Reload();
    EXPECT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_LEVEL6));
    for (uint32_t u = 0; u < SECUREUSER_COUNT; ++u) {
        EXPECT_EQ(WordOf(u), vuSaved[u]) << u;
    }
    EXPECT_TRUE(User(SECUREUSER_LEVEL2)->CheckPasscode(L"22"));
    EXPECT_TRUE(User(SECUREUSER_LEVEL3)->CheckPasscode(L"9164"));
    // A removed passcode has to stay removed. Were the missing code filled in from the defaults,
    // level1 would have "947." again after a reload.
    EXPECT_FALSE(User(SECUREUSER_LEVEL1)->HasPasscode());
    ASSERT_TRUE(secureuser::Save());
    // Saving what was just loaded gives the same bytes, so repeated load and save rounds do not
    // let the file drift.
    EXPECT_EQ(ReadFileBytes(m_rig.SecurityFile()), sSaved);
    // Nothing but the file and its folder's own entries.
    EXPECT_FALSE(FileExists(m_rig.SecurityFile() + ".tmp"));
}

TEST_F(securefiletest, EntryAndPermissionTextsMatchExactly)
{
    // Only the exact words "allow" and "simple" count. "Allow", "yes" and " allow" with its
    // leading blank all read as not allowed, so of level2's five permissions just login, bit 0, is
    // set.
    LoadSecurity(UsersXml("<level2><entry>Simple</entry><permissions><login>allow</login><tech>Allow</tech>"
                          "<so>deny</so><light>yes</light><ss> allow</ss></permissions></level2>"
                          "<level4><entry>simple</entry><permissions><payment>allow</payment></permissions></level4>"
                          "<level5><entry>normal</entry></level5>"));
    // Level2 has simple entry by default, but "Simple" in the file turns it off: an entry text
    // that does not match means normal and does not fall back to the default.
    EXPECT_EQ(WordOf(SECUREUSER_LEVEL2), 0x00000001u);
    // Entry bit plus 0x400, which is payment, bit 10.
    EXPECT_EQ(WordOf(SECUREUSER_LEVEL4), 0x80000400u);
    EXPECT_EQ(WordOf(SECUREUSER_LEVEL5), 0u);
    // Users the file leaves out keep their defaults, passcode included.
    EXPECT_TRUE(User(SECUREUSER_LEVEL3)->CheckPasscode(L"9164"));
    EXPECT_EQ(WordOf(SECUREUSER_LEVEL3), 0x800003E7u);
}

TEST_F(securefiletest, TheFirstOfDuplicateElementsCounts)
{
    // The first level1 has no entry element, while the second one says simple. The word expected
    // below has no entry bit, so the two elements are not merged.
    LoadSecurity(UsersXml("<level1><password>0000ABCD</password><password>11111111</password>"
                          "<permissions><tech>allow</tech><tech>deny</tech></permissions></level1>"
                          "<level1><password>22222222</password><entry>simple</entry></level1>"));
    EXPECT_TRUE(User(SECUREUSER_LEVEL1)->HasPasscode());
    EXPECT_FALSE(User(SECUREUSER_LEVEL1)->CheckPasscode(L"947."));
    // Login is missing from the permissions and is off as well, although level1's default word
    // 0x80000041 has it. Once a user stands in the file, a permission left out counts as denied.
    EXPECT_EQ(WordOf(SECUREUSER_LEVEL1), 1u << SECPERM_TECH);
}

TEST_F(securefiletest, FixedBitsComeFromTheDefaults)
{
    // Each value given here contradicts the user's default, so every bit that ends up unchanged
    // proves that the file was not followed for it.
    LoadSecurity(UsersXml("<lock><entry>normal</entry><permissions><login>deny</login><tech>allow</tech>"
                          "</permissions></lock>"
                          "<level6><password>12345678</password><entry>simple</entry><permissions>"
                          "<login>deny</login><payment>deny</payment></permissions></level6>"));
    // lock: only "login" is its own; level6: nothing but its passcode.
    EXPECT_EQ(WordOf(SECUREUSER_LOCK), 0x80000000u);
    // Simple entry and both denials are ignored, leaving normal entry and all eleven bits.
    EXPECT_EQ(WordOf(SECUREUSER_LEVEL6), 0x000007FFu);
    EXPECT_FALSE(User(SECUREUSER_LEVEL6)->CheckPasscode(L"8305"));
    // The lock element has no password, so the lock user has no passcode, although its bits are
    // partly fixed.
    EXPECT_FALSE(User(SECUREUSER_LOCK)->HasPasscode());
}

TEST_F(securefiletest, AWrongRootReadsAsNoFileWithoutALogLine)
{
    logcapture log;
    // Had this file been accepted, level1 would hold only the tech bit and no passcode. The
    // default word and code below show that it was dropped as a whole.
    LoadSecurity("<?xml version=\"1.0\"?>\n<settings><users><level1><permissions><tech>allow</tech>"
                 "</permissions></level1></users></settings>\n");
    // The same capture serves both halves of the test. Finding nothing here makes sure that the
    // line found later comes from the broken XML.
    EXPECT_FALSE(log.Contains("security file"));
    EXPECT_EQ(WordOf(SECUREUSER_LEVEL1), 0x80000041u);
    EXPECT_TRUE(User(SECUREUSER_LEVEL1)->CheckPasscode(L"947."));
    // Broken XML does log, and reads the same.
    LoadSecurity("<security><users><level1>");
    EXPECT_TRUE(log.Contains("Could not open security file"));
    EXPECT_TRUE(User(SECUREUSER_LEVEL1)->CheckPasscode(L"947."));
}

TEST_F(securefiletest, AUserWithoutPasswordHasNone)
{
    // Level1 shows a missing password and level3 one that does not parse. Both end with no
    // passcode; neither falls back to the delivered code, which is kept only for users the file
    // leaves out.
    LoadSecurity(UsersXml("<level1><entry>simple</entry><permissions><login>allow</login></permissions></level1>"
                          "<level3><password>G1</password></level3>"));
    EXPECT_FALSE(User(SECUREUSER_LEVEL1)->HasPasscode());
    EXPECT_FALSE(User(SECUREUSER_LEVEL3)->HasPasscode());
    EXPECT_EQ(WordOf(SECUREUSER_LEVEL1), 0x80000001u);
    // Left out: the default passcode.
    EXPECT_TRUE(User(SECUREUSER_LEVEL6)->CheckPasscode(L"8305"));
}

TEST_F(securefiletest, AFailedSaveIsReportedAndKeepsTheOldFile)
{
    // A good save first, so that there is an old file to keep.
    ASSERT_TRUE(secureuser::Save());
    const std::string sOld = ReadFileBytes(m_rig.SecurityFile());
    // A folder where the temporary file goes.
    m_root.Dir().MakeDir("var/kelvro/security.xml.tmp/x");
    ASSERT_TRUE(secureuser::Login(L"8305", secureuser::ENTRY_NORMAL, false));
    // Memory must differ from the file here; otherwise a save that did go through would write the
    // same bytes and the last comparison could not notice it.
    ASSERT_TRUE(User(SECUREUSER_LEVEL1)->SetPasscode(L"1"));
    logcapture log;
    EXPECT_FALSE(secureuser::Save());
    EXPECT_TRUE(log.Contains("Could not save security file"));
    EXPECT_EQ(ReadFileBytes(m_rig.SecurityFile()), sOld);
}

// Import from a stick's file: only users below the current one, only the
// bits it may grant; results 0, 3 and 4.
TEST_F(securefiletest, ImportMasksUsersAndBits)
{
    // Stays in place for all imports of this test. It names the lock user, level2 and level4 to
    // level6 but not level1, so one file covers users that are replaced, missing or out of reach.
    const std::string sImport = m_root.Dir().Write(
        "usb/security.xml", UsersXml("<lock><password>00000001</password></lock>"
                                     "<level2><password>00000002</password><entry>simple</entry><permissions>"
                                     "<login>allow</login><pwd>allow</pwd><tech>allow</tech></permissions></level2>"
                                     "<level4><permissions><payment>allow</payment><pwd>allow</pwd></permissions>"
                                     "</level4>"
                                     "<level5><permissions><payment>allow</payment></permissions></level5>"
                                     "<level6><password>00000006</password></level6>"));
    // Nobody logged in: not permitted, nothing reported or changed.
    EXPECT_EQ(secureuser::Import(sImport.c_str()), SECURE_IMPORT_NOT_PERMITTED);
    // A refused import leaves no event, unlike the unreadable file at the end, which is reported
    // although nothing changes.
    EXPECT_TRUE(securerig::Events().empty());
    EXPECT_TRUE(User(SECUREUSER_LOCK)->CheckPasscode(L"4.86"));

    ASSERT_TRUE(secureuser::Login(L"8305", secureuser::ENTRY_NORMAL, false));
    EXPECT_EQ(secureuser::Import(sImport.c_str()), SECURE_IMPORT_DONE);
    EXPECT_EQ(securerig::Events(), (std::vector<securityevent>{{L"security", L"import", L""}}));
    EXPECT_FALSE(User(SECUREUSER_LOCK)->CheckPasscode(L"4.86"));
    // Level6 holds every permission, so nothing is masked: login, pwd and tech are bits 0, 1 and
    // 4, which makes 0x13, plus the entry bit.
    EXPECT_EQ(WordOf(SECUREUSER_LEVEL2), 0x80000013u);
    EXPECT_EQ(WordOf(SECUREUSER_LEVEL5), 0x00000400u);
    // Missing from the file: the defaults, passcode included.
    EXPECT_TRUE(User(SECUREUSER_LEVEL1)->CheckPasscode(L"947."));
    EXPECT_EQ(WordOf(SECUREUSER_LEVEL1), 0x80000041u);
    // level6 itself and above stay.
    EXPECT_TRUE(User(SECUREUSER_LEVEL6)->CheckPasscode(L"8305"));

    // A level5 with both user bits but not "payment" grants "pwd" and the
    // entry mode, never "payment".
    LoadSecurity(UsersXml("<level5><password>" +
                          std::string(strutil::HexToAStr(secureuser::HashPasscode(L"55")).Str()) +
                          "</password><entry>normal</entry><permissions><login>allow</login><cfgpwd>allow</cfgpwd>"
                          "<cfgusr>allow</cfgusr></permissions></level5>"));
    // The load replaced the records, so level5 is logged in with its new code "55". Its normal
    // entry calls for the normal pad.
    ASSERT_TRUE(secureuser::Login(L"55", secureuser::ENTRY_NORMAL, false));
    ASSERT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_LEVEL5));
    EXPECT_EQ(secureuser::Import(sImport.c_str()), SECURE_IMPORT_DONE);
    // The file asks for payment and pwd, 0x402. Payment is masked away because level5 lacks it;
    // pwd, bit 1, is granted although level5 does not hold that bit itself.
    EXPECT_EQ(WordOf(SECUREUSER_LEVEL4), 0x00000002u);
    // Tech, 0x10, is dropped for the same reason as payment: the same file gave 0x80000013 when
    // level6 imported it.
    EXPECT_EQ(WordOf(SECUREUSER_LEVEL2), 0x80000003u);
    // Login, bit 0, plus the two user bits, 0x0C. The file's level5 entry would have given 0x400,
    // so the importing user's own record is untouched.
    EXPECT_EQ(WordOf(SECUREUSER_LEVEL5), 0x0000000Du);

    // An unreadable file: reported, logged, nothing changed.
    securerig::Events().clear();
    logcapture log;
    EXPECT_EQ(secureuser::Import(m_root.Dir().File("usb/none.xml").c_str()), SECURE_IMPORT_UNREADABLE);
    EXPECT_TRUE(log.Contains("Could not open security file"));
    EXPECT_EQ(securerig::Events(), (std::vector<securityevent>{{L"security", L"import", L""}}));
    EXPECT_EQ(WordOf(SECUREUSER_LEVEL4), 0x00000002u);
}

TEST_F(securefiletest, ImportByTheTopUserMayChangeOnlyLevel6sPasscode)
{
    const std::string sImport = m_root.Dir().Write(
        "usb/security.xml", UsersXml("<level6><password>00000006</password><permissions><tech>deny</tech>"
                                     "</permissions></level6>"));
    // The top user stands above level6, so level6 falls within the import's reach here, which it
    // did not when level6 itself was importing.
    ASSERT_TRUE(LogInTopUser());
    EXPECT_EQ(secureuser::Import(sImport.c_str()), SECURE_IMPORT_DONE);
    EXPECT_FALSE(User(SECUREUSER_LEVEL6)->CheckPasscode(L"8305"));
    // Tech stays on although the file denies it, because level6's permissions are fixed; just its
    // passcode was taken over.
    EXPECT_EQ(WordOf(SECUREUSER_LEVEL6), 0x000007FFu);
    EXPECT_TRUE(User(SECUREUSER_TOP)->CheckPasscode(L"9053"));
}

// The product file: without it no default passcodes, no service code, no
// response; never values from the program.
TEST_F(securefiletest, AMissingProductFileGivesNoCodes)
{
    // The rig has already started with the file present, so it is the Load below that makes the
    // module notice the loss.
    m_rig.RemoveDefaults();
    logcapture log;
    secureuser::Load();
    EXPECT_TRUE(log.Contains("Could not read security defaults"));
    for (uint32_t u = 0; u < SECUREUSER_COUNT; ++u) {
        EXPECT_FALSE(User(u)->HasPasscode()) << u;
    }
    EXPECT_FALSE(secureuser::IsServiceCode(L"9053"));
    // Check-only calls are enough: with no passcode to match, even the question whether the code
    // would do is answered with no.
    EXPECT_FALSE(secureuser::Login(L"8305", secureuser::ENTRY_NORMAL, true));
    EXPECT_FALSE(secureuser::Lock(L"4.86", true));
    secureuser::GetChallenge();
    // Every seventh value is tried, which keeps the loop short and still spreads over the whole
    // range of responses.
    for (uint32_t r = 0; r < SECURE_CHALLENGE_RANGE; r += 7) {
        // ASSERT stops at the first accepted value instead of printing a failure for each one
        // after it.
        ASSERT_FALSE(secureuser::CheckChallengeResponse(std::to_wstring(r).c_str())) << r;
    }
}

TEST(securedefaults, BadValuesAreLeftOutWithAnErrorLine)
{
    // One value is good, level1's, and it must survive its bad neighbours. The top user's comes
    // from the service element, not from users. "12345" is refused for being short of eight
    // digits, although the lenient securefile::ParseHash would take it.
    const char* const szXml = "<securitydefaults><users><lock><password>4.86</password></lock>"
                              "<level1><password>0000ABCD</password></level1></users>"
                              "<service><password>12345</password></service>"
                              "<challenge><mask>0000FFFF</mask><exchange>0113</exchange></challenge>"
                              "</securitydefaults>";
    std::unique_ptr<xpathdoc> pDoc(xpathdoc::LoadMemory(szXml, strlen(szXml)));
    ASSERT_TRUE(pDoc);
    logcapture log;
    securedefaults defaults;
    defaults.Read(*pDoc);
    EXPECT_EQ(defaults.auHash[SECUREUSER_LOCK], SECURE_NO_PASSCODE);
    EXPECT_EQ(defaults.auHash[SECUREUSER_LEVEL1], 0x0000ABCDu);
    EXPECT_EQ(defaults.auHash[SECUREUSER_TOP], SECURE_NO_PASSCODE);
    EXPECT_FALSE(defaults.bKey);
    EXPECT_TRUE(log.Contains("users/lock/password is not a passcode hash"));
    EXPECT_TRUE(log.Contains("service/password is not a passcode hash"));
    EXPECT_TRUE(log.Contains("no challenge key"));
}

// The file the product installs holds the delivered codes and a key.
TEST(securedefaults, TheShippedProductFileHoldsTheDeliveredCodes)
{
    std::unique_ptr<xpathdoc> pDoc(xpathdoc::Load(KELVRO_PRODUCT_DATA "/securitydefaults.xml"));
    ASSERT_TRUE(pDoc);
    securedefaults defaults;
    defaults.Read(*pDoc);
    for (uint32_t u = 0; u < SECUREUSER_COUNT; ++u) {
        // The expected hashes are computed from the codes at run time, so this also fails if
        // HashPasscode changes and the shipped file is not regenerated.
        const uint32_t uExpected =
            TEST_DEFAULT_CODES[u] ? secureuser::HashPasscode(TEST_DEFAULT_CODES[u]) : SECURE_NO_PASSCODE;
        EXPECT_EQ(defaults.auHash[u], uExpected) << u;
    }
    EXPECT_TRUE(defaults.bKey);
    // No code stands in it as text.
    const std::string sText = ReadFileBytes(KELVRO_PRODUCT_DATA "/securitydefaults.xml");
    for (const char* szCode : {"4.86", "947.", "9164", "8305", "9053"}) {
        EXPECT_EQ(sText.find(szCode), std::string::npos) << szCode;
    }
}

TEST_F(securefiletest, TheMarkerSurvivesARestart)
{
    ASSERT_TRUE(secureuser::Lock(L"4.86", false));
    EXPECT_TRUE(FileExists(m_rig.Marker()));
    // The marker carries its meaning by existing; it has no content.
    EXPECT_EQ(ReadFileBytes(m_rig.Marker()), "");
    secureuser::Load();
    // SECUREUSER_NONE is the locked state. An unlocked board with nobody logged in has
    // SECUREUSER_LOCK as its current user, as the end of this test shows.
    EXPECT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_NONE));
    EXPECT_TRUE(secureuser::GetIdentifiedName().IsEmpty());
    // Logging out while locked leaves it locked.
    secureuser::Logout();
    EXPECT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_NONE));
    ASSERT_TRUE(secureuser::Unlock(L"4.86", false));
    EXPECT_FALSE(FileExists(m_rig.Marker()));
    // The second load proves that the unlocking lasts too: with the marker gone, the board starts
    // unlocked.
    secureuser::Load();
    EXPECT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_LOCK));
}

TEST_F(securefiletest, AFolderIsNoMarkerAndCannotBecomeOne)
{
    // Something by the marker's name exists, but it is not a regular file, so the load does not
    // take the board as locked.
    m_root.Dir().MakeDir("var/kelvro/locked");
    secureuser::Load();
    EXPECT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_LOCK));
    // A lock that would not survive a restart is refused, and said so.
    logcapture log;
    // Check-only looks at the code alone and does not try the marker, so it says yes where the
    // real call then fails.
    EXPECT_TRUE(secureuser::Lock(L"4.86", true));
    EXPECT_FALSE(secureuser::Lock(L"4.86", false));
    EXPECT_TRUE(log.Contains("Could not create the lock marker"));
    // The failed lock left the state as it was: not locked, and nobody identified.
    EXPECT_EQ(secureuser::GetCurrentIndex(), uint32_t(SECUREUSER_LOCK));
    EXPECT_TRUE(secureuser::GetIdentifiedName().IsEmpty());
    // Nothing to remove: unlocking works and leaves the folder.
    EXPECT_TRUE(secureuser::Unlock(L"4.86", false));
    struct stat st;
    ASSERT_EQ(stat(m_rig.Marker().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// Lists a folder in whatever order readdir gives, without the two dot entries. A folder that
// cannot be opened gives an empty list.
std::vector<std::string> FolderEntries(const std::string& sDir)
{
    std::vector<std::string> vs;
    if (DIR* pDir = opendir(sDir.c_str())) {
        while (struct dirent* pEnt = readdir(pDir)) {
            const std::string sName = pEnt->d_name;
            if (sName != "." && sName != "..") {
                vs.push_back(sName);
            }
        }
        closedir(pDir);
    }
    return vs;
}

// A child saving two alternating record sets in a loop, killed at random
// moments: the file is always one of the two, beside at most the one
// temporary file.
TEST_F(securefiletest, KilledDuringSavesLeavesTheOldOrTheNewFile)
{
    ASSERT_TRUE(secureuser::Login(L"8305", secureuser::ENTRY_NORMAL, false));
    ASSERT_TRUE(secureuser::Save());
    const std::string sA = ReadFileBytes(m_rig.SecurityFile());
    ASSERT_TRUE(User(SECUREUSER_LEVEL1)->SetPasscode(L"2"));
    ASSERT_TRUE(secureuser::Save());
    const std::string sB = ReadFileBytes(m_rig.SecurityFile());
    // Were both files equal, the check after each kill would prove nothing.
    ASSERT_NE(sA, sB);
    const std::string sFolder = m_root.Dir().File("var/kelvro");
    // The fixed seed repeats the same delays in each run; where in a save the kill lands still
    // depends on the scheduling.
    std::mt19937 rng(1227);
    constexpr int SAVES = 1000;
    constexpr int ROUNDS = 12;
    for (int iRound = 0; iRound < ROUNDS; ++iRound) {
        // Flushed before the fork, so the child does not inherit buffered output and print it a
        // second time.
        fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0; i < SAVES; ++i) {
                // Even turns write the set of sA and odd turns that of sB. The child works on its
                // own copy of the records, so the parent's stay unchanged over all rounds.
                User(SECUREUSER_LEVEL1)->SetPasscode(i % 2 ? L"2" : L"947.");
                secureuser::Save();
            }
            // Skips exit handlers and destructors, so a child that gets through all its saves does
            // not run the parent's test cleanup.
            _exit(0);
        }
        // Waits 1000 to 60999 microseconds, so the kill may come soon after the fork or well into
        // the loop.
        usleep(1000 + rng() % 60000);
        KillAndReap(pid);
        // Each round starts on whatever the last one left, so a leftover temporary file must not
        // keep later saves from working.
        const std::string sNow = ReadFileBytes(m_rig.SecurityFile());
        EXPECT_TRUE(sNow == sA || sNow == sB) << "round " << iRound << ": " << sNow;
        for (const std::string& sName : FolderEntries(sFolder)) {
            EXPECT_TRUE(sName == "security.xml" || sName == "security.xml.tmp") << sName;
        }
    }
}

} // namespace
