// The simulated frame-buffer device behind the device seam: the kernel's
// screen-information, pan and per-pixel alpha requests answered from the
// file's header, and its memory mapped shared, and made known to the host
// 2D engine at the device's physical address.
#include "fbsim.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fb.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "fbdev.h"
#include "galsim.h"
#include "runtime/logger.h"

// Plays a frame-buffer device out of a plain file whose first page holds 32-bit state words and
// whose rest is the screen memory. Create writes such a file; FbDevOpen checks it, maps the header
// page shared and files it under the descriptor, where the later requests look it up. Requests
// read and change the header words with atomic operations, because another process may have the
// same page mapped. FbDevMap needs a descriptor that FbDevOpen gave out, and makes the memory
// known to galsim until FbDevUnmap. One mutex guards the tables of descriptors and mappings.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the device file holds little-endian words");

namespace fbsim {

namespace {

// The board driver's per-pixel alpha request: enable, alpha from the
// pixels, two addresses.
constexpr unsigned long FBIO_LOCAL_ALPHA = 0xC0104626ul;
constexpr uint32_t BYTES_PER_PIXEL = 4;

struct device {
    uint32_t* puHeader; // the header page, shared
};

struct mapping {
    uint32_t uPhysical;
};

// Never destroyed: the pan thread may still pan while the program exits.
struct simstate {
    std::mutex mtx;
    std::map<int, device> mapDevices;
    std::map<void*, mapping> mapMappings;
};

// Built at the first call; C++ runs the initialiser of a local static once even when several
// threads arrive together.
simstate& S()
{
    static simstate* s_pState = new simstate;
    return *s_pState;
}

// The acquire pairs with the release in Store: whoever sees a new word also sees what its writer
// stored before it.
uint32_t Load(const uint32_t* puHeader, headerword eWord)
{
    return __atomic_load_n(&puHeader[eWord], __ATOMIC_ACQUIRE);
}

void Store(uint32_t* puHeader, headerword eWord, uint32_t uValue)
{
    __atomic_store_n(&puHeader[eWord], uValue, __ATOMIC_RELEASE);
}

// Counts a call of one kind down to its injected failure.
bool Fails(uint32_t* puHeader, fault eFault)
{
    uint32_t* puCount = &puHeader[HW_FAULT_FIRST + eFault];
    uint32_t uCount = __atomic_load_n(puCount, __ATOMIC_ACQUIRE);
    while (uCount != 0) {
        // A lost race reloads uCount and tries again, so two callers cannot use up the same count.
        // With 2 in the word, the first call takes it to 1 and succeeds, the second takes it to 0
        // and fails.
        if (__atomic_compare_exchange_n(puCount, &uCount, uCount - 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            return uCount == 1;
    }
    return false;
}

// The lock covers just the lookup, so a pan that sleeps holds up no other descriptor. The pointer
// is used after the lock is gone: a descriptor must stay open while a request on it runs.
uint32_t* FindHeader(int iFd)
{
    std::lock_guard<std::mutex> lock(S().mtx);
    auto it = S().mapDevices.find(iFd);
    return it == S().mapDevices.end() ? nullptr : it->second.puHeader;
}

void FillFixed(const uint32_t* puHeader, fb_fix_screeninfo& fix)
{
    std::memset(&fix, 0, sizeof(fix));
    // The record was zeroed and the copy stops a byte short of the field, so the name stays
    // terminated.
    std::strncpy(fix.id, "kelvro-fbsim", sizeof(fix.id) - 1);
    fix.smem_start = Load(puHeader, HW_SMEM_START);
    fix.smem_len = Load(puHeader, HW_SMEM_LEN);
    fix.type = FB_TYPE_PACKED_PIXELS;
    fix.visual = FB_VISUAL_TRUECOLOR;
    fix.ypanstep = Load(puHeader, HW_PANSTEP);
    fix.line_length = Load(puHeader, HW_LINE_LENGTH);
}

void FillVariable(const uint32_t* puHeader, fb_var_screeninfo& var)
{
    std::memset(&var, 0, sizeof(var));
    var.xres = Load(puHeader, HW_XRES);
    var.yres = Load(puHeader, HW_YRES);
    var.xres_virtual = Load(puHeader, HW_XRES_VIRTUAL);
    var.yres_virtual = Load(puHeader, HW_YRES_VIRTUAL);
    var.yoffset = Load(puHeader, HW_YOFFSET);
    var.bits_per_pixel = Load(puHeader, HW_DEPTH);
    // Each field is bit offset, length and a zero for the usual bit order. At 32 bits blue sits
    // lowest and alpha in the top byte; the other depth ParseHeader accepts is 16, with 5, 6 and 5
    // bits and no alpha.
    if (var.bits_per_pixel == 32) {
        var.blue = {0, 8, 0};
        var.green = {8, 8, 0};
        var.red = {16, 8, 0};
        var.transp = {24, 8, 0};
    } else {
        var.blue = {0, 5, 0};
        var.green = {5, 6, 0};
        var.red = {11, 5, 0};
    }
}

// The whole visible screen must lie inside the virtual height: with 768 rows shown of 2304, offset
// 1536 ends at 2304 and fits, 1537 does not. A pan step of 0 means no panning, so just offset 0
// passes. The sum is 64-bit so that a huge offset cannot wrap into range.
bool OffsetFits(const uint32_t* puHeader, uint32_t uYoffset, uint32_t uYresVirtual)
{
    uint32_t uStep = Load(puHeader, HW_PANSTEP);
    uint64_t ullEnd = uint64_t(uYoffset) + Load(puHeader, HW_YRES);
    return ullEnd <= uYresVirtual && (uStep == 0 ? uYoffset == 0 : uYoffset % uStep == 0);
}

// As the driver takes a new variable record: the depth stays its own, the
// virtual height is cut to the memory, the offset must fit.
int PutVariable(uint32_t* puHeader, fb_var_screeninfo& var)
{
    uint32_t uLine = Load(puHeader, HW_LINE_LENGTH);
    // Whole rows the memory holds: 9437184 bytes at 4096 a row give 2304. ParseHeader took no line
    // shorter than a row of pixels, so a header that passed it has no zero here.
    uint32_t uRows = Load(puHeader, HW_SMEM_LEN) / uLine;
    uint32_t uYresVirtual = var.yres_virtual < uRows ? var.yres_virtual : uRows;
    // A request below the visible height is raised to it rather than refused.
    if (uYresVirtual < Load(puHeader, HW_YRES))
        uYresVirtual = Load(puHeader, HW_YRES);
    // Tested before anything is stored, so a refused record leaves the header as it was.
    if (!OffsetFits(puHeader, var.yoffset, uYresVirtual)) {
        errno = EINVAL;
        return -1;
    }
    Store(puHeader, HW_YRES_VIRTUAL, uYresVirtual);
    Store(puHeader, HW_YOFFSET, var.yoffset);
    __atomic_add_fetch(&puHeader[HW_PUT_COUNT], 1, __ATOMIC_ACQ_REL);
    // The record goes back with the values in force, so the caller learns of a cut height or a
    // depth that was not taken.
    FillVariable(puHeader, var);
    return 0;
}

// Takes just yoffset from the record; the virtual height it is held against is the header's, as
// the last PutVariable left it.
int Pan(uint32_t* puHeader, const fb_var_screeninfo& var)
{
    if (!OffsetFits(puHeader, var.yoffset, Load(puHeader, HW_YRES_VIRTUAL))) {
        errno = EINVAL;
        return -1;
    }
    uint32_t uDelayUs = Load(puHeader, HW_PAN_DELAY_US);
    if (uDelayUs != 0) {
        // Splits microseconds into seconds and nanoseconds: 16667 becomes 0 s and 16667000 ns.
        // nanosleep writes the time left back into ts, so after a signal the loop sleeps just the
        // rest.
        timespec ts = {time_t(uDelayUs / 1000000), long(uDelayUs % 1000000) * 1000};
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
    // The display takes the new offset at the end of the frame.
    Store(puHeader, HW_YOFFSET, var.yoffset);
    // Raised after the offset is stored, so a reader that sees the new count also sees the new
    // offset.
    __atomic_add_fetch(&puHeader[HW_PAN_COUNT], 1, __ATOMIC_ACQ_REL);
    return 0;
}

// Next multiple of the step: 768 with step 100 gives 867 / 100 * 100 = 800. Step 0 leaves the
// value alone and avoids the division.
uint32_t RoundUp(uint32_t uValue, uint32_t uStep)
{
    return uStep == 0 ? uValue : (uValue + uStep - 1) / uStep * uStep;
}

} // namespace

// Decodes the words byte by byte, so pBytes needs no alignment, then tests them against each other
// and the file size. hdr is already overwritten when a later test fails, so its content counts
// only on true.
bool ParseHeader(const uint8_t* pBytes, size_t uLen, uint64_t ullFileSize, header& hdr)
{
    if (pBytes == nullptr || uLen < sizeof(hdr.auWord))
        return false;
    for (uint32_t uWord = 0; uWord < HW_COUNT; ++uWord) {
        const uint8_t* p = pBytes + 4 * uWord;
        hdr.auWord[uWord] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    uint32_t uXres = hdr.Get(HW_XRES);
    uint32_t uYres = hdr.Get(HW_YRES);
    uint32_t uDepth = hdr.Get(HW_DEPTH);
    uint64_t ullLine = hdr.Get(HW_LINE_LENGTH);
    uint64_t ullMem = hdr.Get(HW_SMEM_LEN);
    if (hdr.Get(HW_MAGIC) != MAGIC || hdr.Get(HW_VERSION) != VERSION)
        return false;
    if (uXres == 0 || uYres == 0 || uXres > MAX_SIDE || uYres > MAX_SIDE)
        return false;
    // A row must hold its pixels and be whole 32-bit words: 1024 pixels at 32 bits need at least
    // 4096 bytes.
    if ((uDepth != 16 && uDepth != 32) || ullLine < uint64_t(uXres) * (uDepth / 8) || ullLine % 4 != 0)
        return false;
    // The virtual width equals the visible one, as there is no sideways panning here.
    if (hdr.Get(HW_XRES_VIRTUAL) != uXres || hdr.Get(HW_YRES_VIRTUAL) < uYres)
        return false;
    // The products and sums are 64-bit, so large words cannot wrap and pass. A file cut short
    // while being written is caught here.
    if (uint64_t(hdr.Get(HW_YRES_VIRTUAL)) * ullLine > ullMem || uint64_t(HEADER_BYTES) + ullMem > ullFileSize)
        return false;
    if (uint64_t(hdr.Get(HW_YOFFSET)) + uYres > hdr.Get(HW_YRES_VIRTUAL))
        return false;
    // The memory may end exactly at the top of the 32-bit address space, but not beyond it.
    if (uint64_t(hdr.Get(HW_SMEM_START)) + ullMem > 0x100000000ull)
        return false;
    return true;
}

// The memory is written out, not left a hole: a board's frame-buffer memory
// exists before any program maps it.
bool WriteZeros(int iFd, uint64_t ullBytes)
{
    static const uint8_t ZEROS[64 * 1024] = {};
    while (ullBytes > 0) {
        size_t uChunk = size_t(std::min<uint64_t>(ullBytes, sizeof(ZEROS)));
        ssize_t iWritten = ::write(iFd, ZEROS, uChunk);
        if (iWritten < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure too; otherwise the loop could go round without end.
        if (iWritten <= 0)
            return false;
        ullBytes -= uint64_t(iWritten);
    }
    return true;
}

bool Create(const char* szPath, const params& prm)
{
    uint32_t uLine = prm.uXres * BYTES_PER_PIXEL;
    // The defaults give 3 * 768 = 2304 rows, which at 4096 bytes each make 9437184 bytes.
    uint32_t uRows = prm.uMemoryRows != 0 ? prm.uMemoryRows : 3 * RoundUp(prm.uYres, prm.uPanStep);
    uint64_t ullMem = uint64_t(uRows) * uLine;
    if (prm.uXres == 0 || prm.uYres == 0 || prm.uXres > MAX_SIDE || prm.uYres > MAX_SIDE || uRows < prm.uYres ||
        ullMem > 0xFFFFFFFFull || uint64_t(prm.uPhysical) + ullMem > 0x100000000ull) {
        Log(LOG_ERR, "fbsim: bad device parameters for %s", szPath);
        return false;
    }
    // The whole page starts zero, so the offset, the counters and the fault words need no lines of
    // their own.
    uint32_t auWord[HEADER_BYTES / 4] = {};
    auWord[HW_MAGIC] = MAGIC;
    auWord[HW_VERSION] = VERSION;
    auWord[HW_XRES] = prm.uXres;
    auWord[HW_YRES] = prm.uYres;
    auWord[HW_XRES_VIRTUAL] = prm.uXres;
    // Starts at a single screen: a program has to raise it with FBIOPUT_VSCREENINFO before it can
    // pan to a second buffer.
    auWord[HW_YRES_VIRTUAL] = prm.uYres;
    auWord[HW_DEPTH] = prm.uDepth;
    auWord[HW_PANSTEP] = prm.uPanStep;
    auWord[HW_LINE_LENGTH] = uLine;
    auWord[HW_SMEM_START] = prm.uPhysical;
    auWord[HW_SMEM_LEN] = uint32_t(ullMem);
    auWord[HW_FLAGS] = prm.bLocalAlpha ? FLAG_LOCAL_ALPHA : 0;
    auWord[HW_PAN_DELAY_US] = prm.uPanDelayUs;
    int iFd = ::open(szPath, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (iFd < 0) {
        Log(LOG_ERR, "fbsim: %m creating %s", szPath);
        return false;
    }
    bool bOk = ::write(iFd, auWord, sizeof(auWord)) == ssize_t(sizeof(auWord)) && WriteZeros(iFd, ullMem);
    if (!bOk)
        Log(LOG_ERR, "fbsim: %m writing %s", szPath);
    ::close(iFd);
    return bOk;
}

// Gives a copy of the words at one moment; call again to see later pans and counts.
bool ReadHeader(const char* szPath, header& hdr)
{
    int iFd = ::open(szPath, O_RDONLY | O_CLOEXEC);
    if (iFd < 0)
        return false;
    uint8_t abHeader[HEADER_BYTES];
    struct stat st;
    bool bOk = ::fstat(iFd, &st) == 0 && ::pread(iFd, abHeader, sizeof(abHeader), 0) == ssize_t(sizeof(abHeader)) &&
               ParseHeader(abHeader, sizeof(abHeader), uint64_t(st.st_size), hdr);
    ::close(iFd);
    return bOk;
}

// Writes through a shared mapping, so a program that has the device open sees the new word at its
// next Load. The mapping outlives the descriptor closed right after it.
bool SetWord(const char* szPath, headerword eWord, uint32_t uValue)
{
    int iFd = ::open(szPath, O_RDWR | O_CLOEXEC);
    if (iFd < 0)
        return false;
    void* p = ::mmap(nullptr, HEADER_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, iFd, 0);
    ::close(iFd);
    if (p == MAP_FAILED)
        return false;
    Store(static_cast<uint32_t*>(p), eWord, uValue);
    ::munmap(p, HEADER_BYTES);
    return true;
}

// Replaces a count still pending: 1 fails the next such call, 0 takes the failure back.
bool InjectFault(const char* szPath, fault eFault, uint32_t uNth)
{
    return SetWord(szPath, headerword(HW_FAULT_FIRST + eFault), uNth);
}

} // namespace fbsim

using namespace fbsim;

int FbDevOpen(const char* szPath)
{
    int iFd = ::open(szPath, O_RDWR | O_CLOEXEC);
    if (iFd < 0)
        return -1;
    uint8_t abHeader[HEADER_BYTES];
    struct stat st;
    header hdr;
    if (::fstat(iFd, &st) != 0 || ::pread(iFd, abHeader, sizeof(abHeader), 0) != ssize_t(sizeof(abHeader)) ||
        !ParseHeader(abHeader, sizeof(abHeader), uint64_t(st.st_size), hdr)) {
        ::close(iFd);
        errno = ENODEV; // not a frame-buffer device
        return -1;
    }
    void* p = ::mmap(nullptr, HEADER_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, iFd, 0);
    if (p == MAP_FAILED) {
        // Kept because close may set errno itself.
        int iErr = errno;
        ::close(iFd);
        errno = iErr;
        return -1;
    }
    uint32_t* puHeader = static_cast<uint32_t*>(p);
    // Asked after the mapping is made, since the count lives in the shared header.
    if (Fails(puHeader, FAULT_OPEN)) {
        ::munmap(p, HEADER_BYTES);
        ::close(iFd);
        errno = EIO;
        return -1;
    }
    std::lock_guard<std::mutex> lock(S().mtx);
    // Assigned rather than inserted, so an entry left under a reused descriptor number is
    // replaced.
    S().mapDevices[iFd] = device{puHeader};
    return iFd;
}

int FbDevIoctl(int iFd, unsigned long ulRequest, void* pArg)
{
    uint32_t* puHeader = FindHeader(iFd);
    if (puHeader == nullptr) {
        errno = EBADF;
        return -1;
    }
    if (pArg == nullptr) {
        errno = EFAULT;
        return -1;
    }
    // FAULT_COUNT stands for a request without a fault word, such as the per-pixel alpha one.
    fault eFault = FAULT_COUNT;
    switch (ulRequest) {
    case FBIOGET_FSCREENINFO: eFault = FAULT_GET_FIXED; break;
    case FBIOGET_VSCREENINFO: eFault = FAULT_GET_VAR; break;
    case FBIOPUT_VSCREENINFO: eFault = FAULT_PUT_VAR; break;
    case FBIOPAN_DISPLAY: eFault = FAULT_PAN; break;
    default: break;
    }
    // Comes before the work, so a request failed on purpose changes nothing but its own count.
    if (eFault != FAULT_COUNT && Fails(puHeader, eFault)) {
        errno = EIO;
        return -1;
    }
    switch (ulRequest) {
    case FBIOGET_FSCREENINFO: FillFixed(puHeader, *static_cast<fb_fix_screeninfo*>(pArg)); return 0;
    case FBIOGET_VSCREENINFO: FillVariable(puHeader, *static_cast<fb_var_screeninfo*>(pArg)); return 0;
    case FBIOPUT_VSCREENINFO: return PutVariable(puHeader, *static_cast<fb_var_screeninfo*>(pArg));
    case FBIOPAN_DISPLAY: return Pan(puHeader, *static_cast<const fb_var_screeninfo*>(pArg));
    case FBIO_LOCAL_ALPHA:
        // Without the flag the request leaves the switch and ends in ENOTTY, like a request the
        // driver does not know.
        if ((Load(puHeader, HW_FLAGS) & FLAG_LOCAL_ALPHA) == 0)
            break;
        // Just the first word, the enable, is looked at. The bit is changed atomically so that the
        // other flag bits survive a change made by another process at the same time.
        if (static_cast<const uint32_t*>(pArg)[0] != 0)
            __atomic_or_fetch(&puHeader[HW_FLAGS], FLAG_LOCAL_ALPHA_ON, __ATOMIC_ACQ_REL);
        else
            __atomic_and_fetch(&puHeader[HW_FLAGS], ~FLAG_LOCAL_ALPHA_ON, __ATOMIC_ACQ_REL);
        return 0;
    default: break;
    }
    errno = ENOTTY;
    return -1;
}

void* FbDevMap(int iFd, size_t uLength)
{
    uint32_t* puHeader = FindHeader(iFd);
    if (puHeader == nullptr) {
        errno = EBADF;
        return MAP_FAILED;
    }
    if (Fails(puHeader, FAULT_MAP)) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    // Also keeps the length within 32 bits for the cast passed to MapPhysical.
    if (uLength == 0 || uLength > Load(puHeader, HW_SMEM_LEN)) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    // Mapped in whole at once, as a device's memory is, rather than page by
    // page at each page's first touch.
    void* p = ::mmap(nullptr, uLength, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, iFd, HEADER_BYTES);
    if (p == MAP_FAILED)
        return p;
    uint32_t uPhysical = Load(puHeader, HW_SMEM_START);
    // A refusal is logged and no more: the program can still draw through the mapping, but the
    // engine will not find the address.
    if (!galsim::MapPhysical(uPhysical, p, uint32_t(uLength)))
        Log(LOG_WARNING, "fbsim: memory at %08X is not reachable for the 2D engine", uPhysical);
    std::lock_guard<std::mutex> lock(S().mtx);
    S().mapMappings[p] = mapping{uPhysical};
    return p;
}

int FbDevUnmap(void* pAddress, size_t uLength)
{
    {
        std::lock_guard<std::mutex> lock(S().mtx);
        auto it = S().mapMappings.find(pAddress);
        if (it != S().mapMappings.end()) {
            // The engine forgets the address before the memory goes, so it cannot resolve to
            // unmapped pages. This takes the engine's mutex while holding this one; nothing in
            // galsim may call back here.
            galsim::UnmapPhysical(it->second.uPhysical);
            S().mapMappings.erase(it);
        }
    }
    return ::munmap(pAddress, uLength);
}

int FbDevClose(int iFd)
{
    {
        std::lock_guard<std::mutex> lock(S().mtx);
        auto it = S().mapDevices.find(iFd);
        if (it != S().mapDevices.end()) {
            ::munmap(it->second.puHeader, HEADER_BYTES);
            // The entry goes before the descriptor closes, since another thread's open may get the
            // same number at once. Mappings made by FbDevMap stay valid.
            S().mapDevices.erase(it);
        }
    }
    return ::close(iFd);
}
