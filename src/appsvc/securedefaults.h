// The product's security settings, read from the read-only product file
// "securitydefaults.xml" in the folder of SYSPATH_ETC: the default passcode
// hash of each named user, the service code (the top user's code) and the
// key of the challenge response, all as the security file writes values:
//   /securitydefaults/users/<name>/password   8 hexadecimal digits
//   /securitydefaults/service/password        8 hexadecimal digits
//   /securitydefaults/challenge/mask          8 hexadecimal digits
//   /securitydefaults/challenge/exchange      4 digits, a permutation of 0 to 3
// No code stands in the program: without the file there are no default
// passcodes, no service code and no response.
#pragma once

#include <cstdint>

#include "appsvc/secureresponse.h"
#include "appsvc/secureuser.h"

class xpathcontext;

extern const wchar_t* const SECURE_DEFAULTS_NAME;

struct securedefaults {
    // SECURE_NO_PASSCODE where a user has no default; user 8's is the service code.
    uint32_t auHash[SECUREUSER_COUNT];
    bool bKey;
    responsekey key;

    securedefaults();

    // From a parsed product file; every value that cannot be read is left
    // out with an error line.
    void Read(xpathcontext& doc);
    // The installed product file; false (with an error line, nothing set)
    // when it is missing or broken.
    bool Load();
};
