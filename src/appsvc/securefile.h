// The security file "security.xml": reading one user's record from a
// parsed document and building the document of all records. Every value
// is element text under /security/users/<name>: "password" (the hash as 8
// upper-case hexadecimal digits, absent without passcode), "entry"
// ("normal" or "simple") and "permissions/<name>" ("allow" or "deny").
#pragma once

#include <cstdint>
#include <memory>

#include "appsvc/secureuser.h"

class xpathcontext;
class xpathdoc;

extern const wchar_t* const SECURE_FILE_NAME;
extern const wchar_t* const SECURE_MARKER_NAME;

struct securerecord {
    uint32_t uHash = SECURE_NO_PASSCODE;
    uint32_t uWord = 0;
};

namespace securefile {

// A password text as the board's 32-bit unsigned hexadecimal conversion
// reads it; no digit at its start, or too large, gives no passcode.
uint32_t ParseHash(const wchar_t* pszText);

// User uIndex as the file has it, its fixed bits not yet forced: a user
// without element (or without name, or no document) gets uDefaultHash and
// its default word. When an element occurs twice the first counts.
securerecord ReadUser(xpathcontext* pDoc, uint32_t uIndex, uint32_t uDefaultHash);

// The document of users 1 to 7; null when the XML library fails.
std::unique_ptr<xpathdoc> Build(const securerecord aRecords[SECUREUSER_COUNT]);

} // namespace securefile
