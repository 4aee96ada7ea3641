// The simulated frame-buffer device of the host build: a file holding a
// header page and the device memory (three 32-bit buffers), so that another
// process (the capture tool) can see what the screen shows. The header holds
// the driver's screen information, the shown offset, counters of the
// requests and failures to inject, as little-endian 32-bit words.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fbsim {

constexpr uint32_t MAGIC = 0x4246564B; // "KVFB"
constexpr uint32_t VERSION = 1;
// Device memory starts one page into the file, so it maps page-aligned.
constexpr uint32_t HEADER_BYTES = 4096;
constexpr uint32_t MAX_SIDE = 8192;

// Requests and calls a failure can be injected into.
enum fault : uint32_t { FAULT_OPEN, FAULT_GET_FIXED, FAULT_GET_VAR, FAULT_PUT_VAR, FAULT_PAN, FAULT_MAP, FAULT_COUNT };

enum headerword : uint32_t {
    HW_MAGIC,
    HW_VERSION,
    HW_XRES,
    HW_YRES,
    HW_XRES_VIRTUAL,
    HW_YRES_VIRTUAL,
    HW_DEPTH, // bits per pixel: the only depth this driver does
    HW_PANSTEP,
    HW_LINE_LENGTH, // bytes per row
    HW_SMEM_START,  // physical address of the memory
    HW_SMEM_LEN,
    HW_YOFFSET, // first row on the display
    HW_PAN_COUNT,
    HW_PUT_COUNT,
    HW_FLAGS,
    HW_PAN_DELAY_US, // a pan returns after this long (the wait for the frame)
    HW_FAULT_FIRST,  // per fault: 0 none, n: the n-th such call from now fails
    HW_COUNT = HW_FAULT_FIRST + FAULT_COUNT
};

constexpr uint32_t FLAG_LOCAL_ALPHA = 1;    // the driver knows the per-pixel alpha request
constexpr uint32_t FLAG_LOCAL_ALPHA_ON = 2; // and it was made

struct params {
    uint32_t uXres = 1024;
    uint32_t uYres = 768;
    uint32_t uPanStep = 1;
    uint32_t uDepth = 32;
    uint32_t uPhysical = 0x8C000000u;
    // Rows of device memory; 0: three buffers of yres rounded up to the pan step.
    uint32_t uMemoryRows = 0;
    bool bLocalAlpha = true;
    uint32_t uPanDelayUs = 0;
};

// Writes a new device file (the buffers zero); false with a log line.
bool Create(const char* szPath, const params& prm);

// The header's words, checked against the file's size.
struct header {
    uint32_t auWord[HW_COUNT];
    uint32_t Get(headerword eWord) const { return auWord[eWord]; }
};
bool ParseHeader(const uint8_t* pBytes, size_t uLen, uint64_t ullFileSize, header& hdr);

// Reading and changing a device file from outside (tests, the capture tool).
bool ReadHeader(const char* szPath, header& hdr);
bool SetWord(const char* szPath, headerword eWord, uint32_t uValue);
bool InjectFault(const char* szPath, fault eFault, uint32_t uNth = 1);

} // namespace fbsim
