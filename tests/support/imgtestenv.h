// A root folder for the image library and the locale list: install
// folders under a temp KELVRO_ROOT, the engine open, the UI phrase table
// attached, and every page event and data-log language update recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boardroot.h"
#include "services/appsink.h"
#include "tgabuild.h"

struct postedevent {
    uint32_t uPage;
    uint32_t uCode;
    int32_t iA;
    int32_t iB;
};

class imgtestenv
{
public:
    imgtestenv();
    ~imgtestenv();
    imgtestenv(const imgtestenv&) = delete;
    imgtestenv& operator=(const imgtestenv&) = delete;

    const tempdir& Dir() const { return m_root.Dir(); }
    // A file below KELVRO_ROOT ("usr/kelvro/images/flags/us.tga").
    std::string Write(const std::string& sRel, const std::vector<uint8_t>& vBytes) const;

    std::vector<postedevent> Events() const;
    void ClearEvents();
    uint32_t LanguageUpdates() const;
    // What the environment installs: events recorded, page switches ignored.
    // A test that watches the switches too installs a copy with its own.
    static const appsink::pagehooks& PageHooks();

private:
    boardroot m_root;
};

// Folders below KELVRO_ROOT by path id.
extern const char* const IMG_DIR_IMAGES;  // 1
extern const char* const IMG_DIR_BRANDS;  // 2
extern const char* const IMG_DIR_CUSTOM;  // 3
extern const char* const IMG_DIR_SS;      // 4
extern const char* const IMG_DIR_FLAGS;   // 6
extern const char* const IMG_DIR_FLAVORS; // 7

// A top-down 32-bit TGA of one colour (premultiplied form given, alpha 255 or 0).
std::vector<uint8_t> FlatTga(uint16_t uWidth, uint16_t uHeight, uint32_t uColor);
