/*
 * Sets up the security module from files in a test folder and records the data-log events it
 * queues. Start writes a defaults file holding hashed codes and the challenge key, then loads the
 * module; a test wanting no defaults calls Load alone. TestResponse computes the answer to a
 * challenge with that same key, which is what lets LogInTopUser through. The recorded events sit
 * in one static list shared by all rigs.
 */
#include "securerig.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "appsvc/datalog.h"
#include "runtime/strutil.h"

const wchar_t* const TEST_DEFAULT_CODES[SECUREUSER_COUNT] = {
    nullptr, L"4.86", L"947.", nullptr, L"9164", nullptr, nullptr, L"8305", L"9053",
};

const responsekey TEST_RESPONSE_KEY = {0x2D61B0E9u, {1, 3, 0, 2}};

namespace {

// Indexes must line up with TEST_DEFAULT_CODES. A null name gets no element under users; the top
// user's code goes into the service element instead.
const char* const USER_NAMES[SECUREUSER_COUNT] = {nullptr,  "lock",   "level1", "level2", "level3",
                                                  "level4", "level5", "level6", nullptr};

std::string HashText(const wchar_t* pszCode)
{
    return strutil::HexToAStr(secureuser::HashPasscode(pszCode)).Str();
}

std::wstring W(const wstr& s)
{
    return std::wstring(s.Str());
}

std::wstring TextOf(xpathdoc& doc, const char* szPath)
{
    wstr sText;
    doc.GetText(xpathstr(szPath), sText);
    return W(sText);
}

// The events as the data log queues them.
void OnQueued(xpathdoc& doc, uint32_t)
{
    securerig::Events().push_back(
        {TextOf(doc, "/event/subsystem"), TextOf(doc, "/event/type"), TextOf(doc, "/event/details")});
}

} // namespace

// The challenge must be a decimal number, or stoul throws. The answer is padded to four digits, so
// 57 becomes 0057.
std::string TestResponse(const wstr& sChallenge)
{
    const uint32_t uChallenge = static_cast<uint32_t>(std::stoul(std::wstring(sChallenge.Str())));
    char acDigits[8];
    snprintf(acDigits, sizeof(acDigits), "%04u", secureresponse::Compute(uChallenge, TEST_RESPONSE_KEY));
    return acDigits;
}

// The response has to be accepted first; if it is refused, no login is attempted.
bool LogInTopUser()
{
    const std::string sResponse = TestResponse(secureuser::GetChallenge());
    return secureuser::CheckChallengeResponse(std::wstring(sResponse.begin(), sResponse.end()).c_str()) &&
           secureuser::Login(TEST_DEFAULT_CODES[SECUREUSER_TOP], secureuser::ENTRY_NORMAL, false);
}

std::string SecurityDefaultsXml(const wchar_t* const apszCodes[SECUREUSER_COUNT], const responsekey* pKey)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<securitydefaults>\n  <users>\n";
    for (uint32_t u = 0; u < SECUREUSER_COUNT; ++u) {
        if (USER_NAMES[u] != nullptr && apszCodes[u] != nullptr) {
            s += std::string("    <") + USER_NAMES[u] + "><password>" + HashText(apszCodes[u]) + "</password></" +
                 USER_NAMES[u] + ">\n";
        }
    }
    s += "  </users>\n";
    if (apszCodes[SECUREUSER_TOP] != nullptr) {
        s += "  <service><password>" + HashText(apszCodes[SECUREUSER_TOP]) + "</password></service>\n";
    }
    if (pKey != nullptr) {
        std::string sExchange;
        // One digit for each position, so {1, 3, 0, 2} is written as 1302.
        for (uint8_t u : pKey->auFrom) {
            sExchange += char('0' + u);
        }
        s += "  <challenge><mask>" + std::string(strutil::HexToAStr(pKey->uMask).Str()) + "</mask><exchange>" +
             sExchange + "</exchange></challenge>\n";
    }
    return s + "</securitydefaults>\n";
}

// Only a reference to the folder is kept, so it must outlive the rig.
securerig::securerig(const tempdir& root) : m_root(root)
{
    Events().clear();
    datalog::SetQueueHook(OnQueued);
}

securerig::~securerig()
{
    // Closed while the hook is still on; anything this queues goes with the final clear.
    secureuser::Close();
    datalog::SetQueueHook(nullptr);
    // Nothing the tests queued stays for the next.
    datalog::Shutdown();
    Events().clear();
}

std::vector<securityevent>& securerig::Events()
{
    static std::vector<securityevent> s_vEvents;
    return s_vEvents;
}

void securerig::WriteDefaults() const
{
    m_root.Write("etc/kelvro/securitydefaults.xml", SecurityDefaultsXml(TEST_DEFAULT_CODES, &TEST_RESPONSE_KEY));
}

void securerig::RemoveDefaults() const
{
    unlink(DefaultsFile().c_str());
}

void securerig::Load() const
{
    m_root.MakeDir("var/kelvro");
    secureuser::Load();
}

void securerig::Start() const
{
    WriteDefaults();
    Load();
}

std::string securerig::SecurityFile() const
{
    return m_root.File("var/kelvro/security.xml");
}

std::string securerig::Marker() const
{
    return m_root.File("var/kelvro/locked");
}

std::string securerig::DefaultsFile() const
{
    return m_root.File("etc/kelvro/securitydefaults.xml");
}
