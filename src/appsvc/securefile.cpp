/*
 * Turns the security document into per-user records and back. ReadUser selects one user's element
 * and yields its hash and permission word, and Build writes the same values for the users that
 * have a name. The texts must match in both directions, since reading takes an unknown permission
 * or entry text as a clear bit. Forcing the fixed bits is left to the caller, and nothing here
 * touches the disk.
 */
#include "appsvc/securefile.h"

#include <new>

#include "appsvc/securetable.h"
#include "runtime/strutil.h"
#include "storage/xpathdoc.h"

const wchar_t* const SECURE_FILE_NAME = L"security.xml";
const wchar_t* const SECURE_MARKER_NAME = L"locked";

namespace {

constexpr int HEX_BASE = 16;
const wchar_t* const USERS_PATH = L"/security/users/";
const wchar_t* const ALLOW = L"allow";
const wchar_t* const DENY = L"deny";

uint32_t Bit(uint32_t uBit)
{
    return 1u << uBit;
}

// Text is compared exactly, so a missing element or a word other than "allow" leaves its bit
// clear. Entry "simple" with "login" and "light" allowed gives 0x80000000 + 0x1 + 0x20 =
// 0x80000021.
uint32_t ReadWord(xpathcontext& user)
{
    uint32_t uWord = 0;
    wstr sText;
    if (user.GetText(xpathstr(L"entry"), sText) && sText == wstr(SECURE_ENTRY_NAMES[1])) {
        uWord |= SECURE_ENTRY_BIT;
    }
    for (uint32_t b = 0; b < SECPERM_COUNT; ++b) {
        const wstr sPath = wstr(L"permissions/") + SECURE_PERMISSION_NAMES[b];
        if (user.GetText(xpathstr(sPath), sText) && sText == wstr(ALLOW)) {
            uWord |= Bit(b);
        }
    }
    return uWord;
}

} // namespace

uint32_t securefile::ParseHash(const wchar_t* pszText)
{
    if (pszText == nullptr) {
        return SECURE_NO_PASSCODE;
    }
    wchar_t* pEnd = nullptr;
    const uint32_t uValue = strutil::ConvertULong(pszText, &pEnd, HEX_BASE);
    return pEnd == pszText ? SECURE_NO_PASSCODE : uValue;
}

securerecord securefile::ReadUser(xpathcontext* pDoc, uint32_t uIndex, uint32_t uDefaultHash)
{
    const secureuserrow& row = SECURE_USERS[uIndex];
    securerecord rec;
    rec.uHash = uDefaultHash;
    rec.uWord = row.uDefaultWord;
    if (pDoc == nullptr || row.pszName == nullptr) {
        return rec;
    }
    std::unique_ptr<xpathitt> pUser(pDoc->Select(xpathstr(wstr(USERS_PATH) + row.pszName)));
    if (!pUser || !pUser->IsValid()) {
        return rec;
    }
    wstr sText;
    // Once the element exists the defaults no longer count: a missing password means no passcode,
    // not uDefaultHash.
    rec.uHash = pUser->GetText(xpathstr(L"password"), sText) ? ParseHash(sText.Str()) : SECURE_NO_PASSCODE;
    rec.uWord = ReadWord(*pUser);
    return rec;
}

std::unique_ptr<xpathdoc> securefile::Build(const securerecord aRecords[SECUREUSER_COUNT])
{
    std::unique_ptr<xpathdoc> pDoc;
    try {
        pDoc.reset(xpathdoc::Create(xpathstr(L"security")));
        for (uint32_t u = 0; u < SECUREUSER_COUNT; ++u) {
            const secureuserrow& row = SECURE_USERS[u];
            if (row.pszName == nullptr) {
                continue;
            }
            const securerecord& rec = aRecords[u];
            const wstr sUser = wstr(USERS_PATH) + row.pszName;
            bool bOk = true;
            // Without a passcode the element is left out, while the entry below is still written.
            // The user element therefore exists, and ReadUser reports no passcode instead of the
            // default hash.
            if (rec.uHash != SECURE_NO_PASSCODE) {
                bOk = pDoc->SetValue(xpathstr(sUser + L"/password"), xpathstr(strutil::HexToWStr(rec.uHash)));
            }
            const uint32_t uEntry = (rec.uWord & SECURE_ENTRY_BIT) ? 1 : 0;
            bOk = bOk && pDoc->SetValue(xpathstr(sUser + L"/entry"), xpathstr(SECURE_ENTRY_NAMES[uEntry]));
            for (uint32_t b = 0; b < SECPERM_COUNT && bOk; ++b) {
                const wstr sPath = sUser + L"/permissions/" + SECURE_PERMISSION_NAMES[b];
                bOk = pDoc->SetValue(xpathstr(sPath), xpathstr((rec.uWord & Bit(b)) ? ALLOW : DENY));
            }
            // A half-filled document is dropped, so the caller gets complete records or null.
            if (!bOk) {
                return nullptr;
            }
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return pDoc;
}
