// The security module on a test root: a product file written from the
// delivered default codes (or none), the module loaded, and every data-log
// event it or the pad sends recorded.
#pragma once

#include <string>
#include <vector>

#include "appsvc/secureresponse.h"
#include "appsvc/secureuser.h"
#include "testutil.h"

// The delivered default codes by user index (null: none); user 8's is the
// service code.
extern const wchar_t* const TEST_DEFAULT_CODES[SECUREUSER_COUNT];
// The key the tests' product files carry.
extern const responsekey TEST_RESPONSE_KEY;

struct securityevent {
    std::wstring sSubsystem, sType, sDetails;
    bool operator==(const securityevent& o) const
    {
        return sSubsystem == o.sSubsystem && sType == o.sType && sDetails == o.sDetails;
    }
};

// The four digits the service tool answers to a challenge with the tests' key.
std::string TestResponse(const wstr& sChallenge);
// The pad's way to the top user: the response to the challenge shown, then
// a login with the service code.
bool LogInTopUser();

// A product file of those codes and key (null: no challenge element).
std::string SecurityDefaultsXml(const wchar_t* const apszCodes[SECUREUSER_COUNT], const responsekey* pKey);

class securerig
{
public:
    // The root is the folder KELVRO_ROOT names.
    explicit securerig(const tempdir& root);
    ~securerig();
    securerig(const securerig&) = delete;
    securerig& operator=(const securerig&) = delete;

    // The product file of the delivered codes and the tests' key.
    void WriteDefaults() const;
    void RemoveDefaults() const;
    // The folder of the security file, and secureuser::Load.
    void Load() const;
    // WriteDefaults and Load.
    void Start() const;

    std::string SecurityFile() const;
    std::string Marker() const;
    std::string DefaultsFile() const;

    static std::vector<securityevent>& Events();

private:
    const tempdir& m_root;
};
