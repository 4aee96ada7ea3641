/*
 * Loads the default passcode hashes and the challenge key from an XML file. Load resets the
 * object, parses the file and hands it to Read, which fills one hash for each named user, the top
 * user's hash from the service element, and the key. Each hash is checked on its own, so a bad one
 * does not stop the rest.
 */
#include "appsvc/securedefaults.h"

#include <cwctype>
#include <memory>
#include <string>

#include "appsvc/securefile.h"
#include "appsvc/securetable.h"
#include "runtime/logger.h"
#include "runtime/strutil.h"
#include "storage/filesys.h"
#include "storage/xpathdoc.h"

const wchar_t* const SECURE_DEFAULTS_NAME = L"securitydefaults.xml";

namespace {

constexpr uint32_t HASH_DIGITS = 8;
constexpr int HEX_BASE = 16;

// Exactly 8 hexadecimal digits.
bool ReadHex(xpathcontext& doc, const wchar_t* pszPath, uint32_t& uValue)
{
    wstr sText;
    if (!doc.GetText(xpathstr(pszPath), sText) || sText.GetLength() != HASH_DIGITS) {
        return false;
    }
    wchar_t* pEnd = nullptr;
    uValue = strutil::ConvertULong(sText.Str(), &pEnd, HEX_BASE);
    // The end pointer must have passed all eight characters; the test of the first one turns away
    // a leading blank or sign, as in "-1234567".
    return pEnd == sText.Str() + HASH_DIGITS && iswxdigit(sText.Str()[0]);
}

bool ReadExchange(xpathcontext& doc, responsekey& key)
{
    wstr sText;
    if (!doc.GetText(xpathstr(L"/securitydefaults/challenge/exchange"), sText) ||
        sText.GetLength() != SECURE_NIBBLE_COUNT) {
        return false;
    }
    for (uint32_t n = 0; n < SECURE_NIBBLE_COUNT; ++n) {
        const wchar_t c = sText.Str()[n];
        if (c < L'0' || c > L'9') {
            return false;
        }
        key.auFrom[n] = static_cast<uint8_t>(c - L'0');
    }
    // The loop admits any decimal digit; IsValidKey has the final say on the set.
    return secureresponse::IsValidKey(key);
}

void ReadHash(xpathcontext& doc, const wstr& sElement, uint32_t& uHash)
{
    const wstr sPath = sElement + L"/password";
    wstr sText;
    // A missing element leaves uHash as it was, without a log line.
    if (!doc.GetText(xpathstr(sPath), sText)) {
        return;
    }
    if (!ReadHex(doc, sPath.Str(), uHash)) {
        uHash = SECURE_NO_PASSCODE;
        Log(LOG_ERR, "Security defaults: %ls is not a passcode hash\n", sPath.Str());
    }
}

} // namespace

securedefaults::securedefaults() : bKey(false)
{
    for (uint32_t& uHash : auHash) {
        uHash = SECURE_NO_PASSCODE;
    }
}

void securedefaults::Read(xpathcontext& doc)
{
    for (uint32_t u = 0; u < SECUREUSER_COUNT; ++u) {
        if (SECURE_USERS[u].pszName != nullptr) {
            ReadHash(doc, wstr(L"/securitydefaults/users/") + SECURE_USERS[u].pszName, auHash[u]);
        }
    }
    ReadHash(doc, wstr(L"/securitydefaults/service"), auHash[SECUREUSER_TOP]);
    responsekey keyRead;
    // Read into a local, so a mask without a valid exchange never reaches key.
    bKey = ReadHex(doc, L"/securitydefaults/challenge/mask", keyRead.uMask) && ReadExchange(doc, keyRead);
    key = bKey ? keyRead : responsekey();
    if (!bKey) {
        Log(LOG_ERR, "Security defaults: no challenge key\n");
    }
}

bool securedefaults::Load()
{
    *this = securedefaults();
    const std::string sPath(GetSysPath(SYSPATH_ETC, SECURE_DEFAULTS_NAME));
    std::unique_ptr<xpathdoc> pDoc(xpathdoc::Load(sPath.c_str()));
    if (!pDoc) {
        Log(LOG_ERR, "Could not read security defaults %s: no default passcodes, no service code\n", sPath.c_str());
        return false;
    }
    Read(*pDoc);
    // True means only that the file was parsed; a missing key shows in bKey.
    return true;
}
