// The host build's 2D engine: objects, video memory with 32-bit engine
// addresses, scheduled events and the clear, blit and filtered blit done
// pixel by pixel. Everything that touches shared state holds one mutex, so
// allocation works from several threads at once.
#include "gal.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "galblend.h"
#include "galsim.h"
#include "pixel/stretchrow.h"

namespace {

// Engine addresses handed out to video memory; frame-buffer ranges are
// expected elsewhere in the 32-bit space.
constexpr uint32_t VIDMEM_BASE = 0x10000000u;
// First address past the range, which leaves 0x60000000 bytes, 1.5 GiB, to hand out.
constexpr uint32_t VIDMEM_END = 0x70000000u;
// Lower bound for a node's alignment and also the unit its size is rounded up to. It must be a
// power of two for AlignUp.
constexpr uint32_t MIN_ALIGNMENT = 64;
// 256 MiB, counted in rounded node sizes; SetMemoryLimit changes it.
constexpr uint64_t DEFAULT_MEMORY_LIMIT = 256ull << 20;
constexpr uint32_t PIXEL_BYTES = 4;

// A surface as the caller described it, with an engine address that is resolved anew at each
// drawing call. A width or height of 0 means not given: Pixels then checks against the memory
// alone.
struct surface {
    bool bSet = false;
    uint32_t uAddress = 0;
    uint32_t uStride = 0;
    uint32_t uRotation = GAL_ROT_0;
    uint32_t uWidth = 0;
    uint32_t uHeight = 0;
};

// Starts as a plain copy: source times one plus destination times zero. The factors count only
// while bOn is set.
struct blendstate {
    bool bOn = false;
    uint32_t uSrcFactor = GAL_FACTOR_ONE;
    uint32_t uDstFactor = GAL_FACTOR_ZERO;
};

// One piece of video memory. It owns pMemory, which FreeNode releases, and its address range stays
// taken for as long as the node lives. bLocked is true exactly while mapRegions holds uAddress for
// it.
struct vidnode {
    galhal* pHal = nullptr;
    uint8_t* pMemory = nullptr;
    uint32_t uBytes = 0;
    uint32_t uAddress = 0;
    bool bLocked = false;
};

// Memory the engine can reach, either a locked node or a range from MapPhysical. It borrows pHost
// and does not free it.
struct region {
    uint32_t uBytes;
    uint8_t* pHost;
};

// A failure to inject: the next uTimes matching calls return iStatus. uCommand 0 matches any
// command.
struct fault {
    galstatus iStatus = GAL_OK;
    uint32_t uTimes = 0;
    uint32_t uCommand = 0;
};

} // namespace

// Carries no state the engine needs; its address in setObjects is what makes it a live object.
struct galos {
    int iUnused = 0;
};

// p2D is the engine handed out by gcoHAL_Get2DEngine, or null; each of the two objects clears the
// other's pointer when it is destroyed. dqEvents holds copies of commands until a commit.
struct galhal {
    galos* pOs = nullptr;
    gal2d* p2D = nullptr;
    uint32_t uHardwareType = 0;
    std::deque<galhalinterface> dqEvents;
};

// The drawing state that calls leave for later ones. rcSource is in the turned view of the source,
// while rcClip is in target pixels.
struct gal2d {
    galhal* pHal = nullptr;
    surface target;
    surface source;
    galrect rcSource = {0, 0, 0, 0};
    bool bSourceRect = false;
    galrect rcClip = {0, 0, 0, 0};
    bool bClip = false;
    blendstate blend;
    uint8_t uKernelH = 1;
    uint8_t uKernelV = 1;
    uint32_t uFilter = GAL_FILTER_DEFAULT;
};

namespace {

// Never destroyed: surfaces released during exit may still call in.
struct galstate {
    std::mutex mtx;
    // Live OS, HAL and 2D objects together; Live looks a pointer up here before anyone follows it.
    std::set<const void*> setObjects;
    std::map<galnode, vidnode> mapNodes;
    std::map<uint32_t, region> mapRegions; // by engine address
    // Free address ranges as start to length. No two of them touch, because GiveAddress joins
    // neighbours; together with the live nodes they cover the whole video range.
    std::map<uint32_t, uint32_t> mapFree = {{VIDMEM_BASE, VIDMEM_END - VIDMEM_BASE}};
    galnode hNextNode = 1;
    uint64_t ullLiveBytes = 0;
    uint64_t ullLimit = DEFAULT_MEMORY_LIMIT;
    // Counts nodes that a HAL still owned when it was destroyed.
    uint32_t uFreedAtDestroy = 0;
    uint32_t uPendingEvents = 0;
    // One slot per kind of call, so a newer FailNext replaces the older one.
    fault aFaults[galsim::CALL_COUNT];
};

// The helpers that follow use this state without locking: their caller holds mtx. The mutex is not
// recursive, so a helper must not call one of the locking entry points.
galstate& G()
{
    static galstate* s_pState = new galstate;
    return *s_pState;
}

// Atomic so that CallCount and StaleCalls can read without taking the mutex.
std::atomic<uint32_t> g_auCalls[galsim::CALL_COUNT];
std::atomic<uint32_t> g_uStaleCalls{0};

// Counts the call; true (with the status in iStatus) when it is to fail.
bool Faulted(galsim::galcall eCall, galstatus& iStatus, uint32_t uCommand = 0)
{
    // Counted before the decision, so calls that fail on purpose show up in CallCount too.
    g_auCalls[eCall].fetch_add(1, std::memory_order_relaxed);
    fault& f = G().aFaults[eCall];
    // A call with another command passes and does not use up the failure.
    if (f.uTimes == 0 || (f.uCommand != 0 && f.uCommand != uCommand))
        return false;
    --f.uTimes;
    iStatus = f.iStatus;
    return true;
}

// Looks up the pointer's value without following it, so a destroyed object can be asked about.
// Null counts as a stale call as well.
bool Live(const void* pObject)
{
    if (pObject != nullptr && G().setObjects.count(pObject) != 0)
        return true;
    g_uStaleCalls.fetch_add(1, std::memory_order_relaxed);
    return false;
}

// The start of every call on an object: counted, maybe failed on purpose,
// refused when the object is gone.
galstatus Enter(galsim::galcall eCall, const void* pObject)
{
    galstatus iStatus = GAL_OK;
    if (Faulted(eCall, iStatus))
        return iStatus;
    return Live(pObject) ? GAL_OK : GAL_ERR_INVALID_OBJECT;
}

// Works for powers of two: 100 with 64 gives 163 with the low six bits cleared, 128.
uint32_t AlignUp(uint32_t uValue, uint32_t uAlign)
{
    return (uValue + uAlign - 1) & ~(uAlign - 1);
}

// First fit from the lowest address. A range starting at 0x10000040 and asked for 64 bytes aligned
// to 4096 yields 0x10001000; the 0xFC0 bytes in front and the rest from 0x10001040 go back as free
// ranges. uAddress is untouched on failure.
bool TakeAddress(uint32_t uBytes, uint32_t uAlign, uint32_t& uAddress)
{
    for (auto it = G().mapFree.begin(); it != G().mapFree.end(); ++it) {
        uint64_t ullStart = AlignUp(it->first, uAlign);
        uint64_t ullEnd = uint64_t(it->first) + it->second;
        if (ullStart + uBytes > ullEnd)
            continue;
        // Copied out because the erase ends the iterator's life.
        uint32_t uFreeStart = it->first;
        G().mapFree.erase(it);
        if (ullStart > uFreeStart)
            G().mapFree[uFreeStart] = uint32_t(ullStart - uFreeStart);
        if (ullStart + uBytes < ullEnd)
            G().mapFree[uint32_t(ullStart + uBytes)] = uint32_t(ullEnd - ullStart - uBytes);
        uAddress = uint32_t(ullStart);
        return true;
    }
    return false;
}

void GiveAddress(uint32_t uAddress, uint32_t uBytes)
{
    // The caller gives back exactly what TakeAddress handed out, so the start cannot already be in
    // the map.
    auto it = G().mapFree.emplace(uAddress, uBytes).first;
    auto itNext = std::next(it);
    // Joins the range behind first, then the one in front. If both touch, three entries become one
    // and later large requests still find room.
    if (itNext != G().mapFree.end() && uint64_t(it->first) + it->second == itNext->first) {
        it->second += itNext->second;
        G().mapFree.erase(itNext);
    }
    if (it != G().mapFree.begin()) {
        auto itPrev = std::prev(it);
        if (uint64_t(itPrev->first) + itPrev->second == it->first) {
            itPrev->second += it->second;
            G().mapFree.erase(it);
        }
    }
}

bool Overlaps(uint32_t uAddress, uint32_t uBytes)
{
    uint64_t ullEnd = uint64_t(uAddress) + uBytes;
    // Regions do not overlap one another, so two need looking at: the first that starts at or
    // after uAddress, and the one before it, which may reach into the range.
    auto it = G().mapRegions.lower_bound(uAddress);
    if (it != G().mapRegions.end() && it->first < ullEnd)
        return true;
    if (it != G().mapRegions.begin()) {
        --it;
        if (uint64_t(it->first) + it->second.uBytes > uAddress)
            return true;
    }
    return false;
}

// Host memory behind [uAddress, uAddress + ullBytes), or null.
uint8_t* Resolve(uint32_t uAddress, uint64_t ullBytes)
{
    // Steps back from the first region above uAddress to the last one starting at or below it. The
    // range must fit in that single region; two regions that happen to touch are not joined.
    auto it = G().mapRegions.upper_bound(uAddress);
    if (it == G().mapRegions.begin())
        return nullptr;
    --it;
    uint64_t ullOffset = uint64_t(uAddress) - it->first;
    if (ullOffset + ullBytes > it->second.uBytes)
        return nullptr;
    return it->second.pHost + ullOffset;
}

void FreeNode(std::map<galnode, vidnode>::iterator it)
{
    // A locked node still has its region, which must go before the memory it points to is freed.
    if (it->second.bLocked)
        G().mapRegions.erase(it->second.uAddress);
    GiveAddress(it->second.uAddress, it->second.uBytes);
    G().ullLiveBytes -= it->second.uBytes;
    std::free(it->second.pMemory);
    // Ends the iterator's life; a caller walking the map has to fetch the next one beforehand.
    G().mapNodes.erase(it);
}

galstatus Allocate(galhal* pHal, galhalinterface& iface)
{
    // Raises an alignment of 0 or any small one to 64; what is left must be a power of two.
    uint32_t uAlign = std::max(iface.u.alloc.uAlignment, MIN_ALIGNMENT);
    if ((uAlign & (uAlign - 1)) != 0 || iface.u.alloc.uBytes == 0)
        return GAL_ERR_INVALID_ARGUMENT;
    if (iface.u.alloc.uType != GAL_SURF_BITMAP || iface.u.alloc.uPool != GAL_POOL_DEFAULT)
        return GAL_ERR_NOT_SUPPORTED;
    uint64_t ullBytes = AlignUp(iface.u.alloc.uBytes, MIN_ALIGNMENT);
    // Compares the rounded size, so many small nodes reach the limit sooner than the sum of the
    // bytes asked for.
    if (ullBytes > 0xFFFFFFFFull || G().ullLiveBytes + ullBytes > G().ullLimit)
        return GAL_ERR_OUT_OF_MEMORY;
    uint32_t uAddress = 0;
    if (!TakeAddress(uint32_t(ullBytes), uAlign, uAddress))
        return GAL_ERR_OUT_OF_MEMORY;
    void* pMemory = std::aligned_alloc(uAlign, ullBytes);
    if (pMemory == nullptr) {
        // The address range was taken already and would be lost for good without this.
        GiveAddress(uAddress, uint32_t(ullBytes));
        return GAL_ERR_OUT_OF_MEMORY;
    }
    // Fresh video memory reads as zero here, so a blend onto a canvas that
    // nobody cleared gives the same pixels on every run.
    std::memset(pMemory, 0, ullBytes);
    vidnode node;
    node.pHal = pHal;
    node.pMemory = static_cast<uint8_t*>(pMemory);
    node.uBytes = uint32_t(ullBytes);
    node.uAddress = uAddress;
    // A fresh number for each node instead of a freed one's, so a late command with an old handle
    // finds nothing.
    galnode hNode = G().hNextNode++;
    G().mapNodes[hNode] = node;
    G().ullLiveBytes += ullBytes;
    // The caller gets the rounded size back: asking for 100 bytes reports 128.
    iface.u.alloc.uBytes = uint32_t(ullBytes);
    iface.u.alloc.hNode = hNode;
    return GAL_OK;
}

// One HAL command; bEvent when it runs as a scheduled event.
galstatus RunCommand(galhal* pHal, galhalinterface& iface, bool bEvent)
{
    switch (iface.uCommand) {
    // An allocation has to return its node, and an event has no caller waiting for one.
    case GAL_CMD_ALLOCATE_LINEAR_VIDEO_MEMORY: return bEvent ? GAL_ERR_NOT_SUPPORTED : Allocate(pHal, iface);
    case GAL_CMD_LOCK_VIDEO_MEMORY: {
        auto it = G().mapNodes.find(iface.u.lock.hNode);
        if (it == G().mapNodes.end())
            return GAL_ERR_INVALID_ARGUMENT;
        vidnode& node = it->second;
        // Locks are not counted: a second lock returns the same address, and a single unlock then
        // ends both.
        if (!node.bLocked) {
            G().mapRegions[node.uAddress] = region{node.uBytes, node.pMemory};
            node.bLocked = true;
        }
        iface.u.lock.uAddress = node.uAddress;
        iface.u.lock.pMemory = node.pMemory;
        return GAL_OK;
    }
    case GAL_CMD_UNLOCK_VIDEO_MEMORY: {
        auto it = G().mapNodes.find(iface.u.unlock.hNode);
        if (it == G().mapNodes.end())
            return GAL_ERR_INVALID_ARGUMENT;
        // Has its own status so that callers can tell an unlock too many from a bad handle.
        if (!it->second.bLocked)
            return GAL_ERR_MEMORY_UNLOCKED;
        // Work may still be queued on the node: a deferred unlock is left
        // to the caller to schedule.
        if (iface.u.unlock.bAsynchronous && !bEvent)
            return GAL_OK;
        G().mapRegions.erase(it->second.uAddress);
        it->second.bLocked = false;
        // Cleared to tell the caller that the unlock is done. When the flag is still set on
        // return, the node is still locked and the command has to be scheduled as an event.
        iface.u.unlock.bAsynchronous = 0;
        return GAL_OK;
    }
    case GAL_CMD_RELEASE_VIDEO_MEMORY: {
        auto it = G().mapNodes.find(iface.u.release.hNode);
        if (it == G().mapNodes.end())
            return GAL_ERR_INVALID_ARGUMENT;
        // A release queued with an unlock must therefore come after it, or it fails and the node
        // stays.
        if (it->second.bLocked)
            return GAL_ERR_MEMORY_LOCKED;
        FreeNode(it);
        return GAL_OK;
    }
    default: return GAL_ERR_NOT_SUPPORTED;
    }
}

void RunEvents(galhal* pHal)
{
    // Runs in the order the events were scheduled, which lets an unlock come before the release of
    // the same node. The status of an event is dropped, as nobody waits for it.
    while (!pHal->dqEvents.empty()) {
        galhalinterface iface = pHal->dqEvents.front();
        pHal->dqEvents.pop_front();
        --G().uPendingEvents;
        RunCommand(pHal, iface, true);
    }
}

// ---- pixels ----

inline uint32_t Mul(uint32_t uA, uint32_t uB)
{
    // Product of two bytes divided by 255 and rounded, without a division: 128 * 255 gives 128.
    // The largest case, 255 * 255, comes to 4286578433 after the rounding term and still fits 32
    // bits.
    return (uA * uB * 65793u + 8388608u) >> 24;
}

// Mixes the four bytes separately, uT being the weight of uA out of 255. With uT 64, bytes 200 and
// 100 give 50 + 75 = 125. The two weights add up to 255, so a byte cannot spill into the next.
uint32_t Lerp(uint32_t uA, uint32_t uB, uint32_t uT)
{
    uint32_t uOut = 0;
    for (uint32_t uShift = 0; uShift < 32; uShift += 8) {
        uint32_t uV = Mul(uT, (uA >> uShift) & 0xFF) + Mul(255 - uT, (uB >> uShift) & 0xFF);
        uOut |= (uV & 0xFF) << uShift;
    }
    return uOut;
}

// Right and bottom are exclusive, and a reversed rectangle counts as empty.
bool IsEmpty(const galrect& rc)
{
    return rc.iRight <= rc.iLeft || rc.iBottom <= rc.iTop;
}

// Rectangles that do not meet give a reversed one: columns 0 to 10 and 20 to 30 yield left 20,
// right 10. Callers test the result with IsEmpty.
galrect Intersect(const galrect& a, const galrect& b)
{
    return galrect{std::max(a.iLeft, b.iLeft), std::max(a.iTop, b.iTop), std::min(a.iRight, b.iRight),
                   std::min(a.iBottom, b.iBottom)};
}

bool QuarterTurn(uint32_t uRotation)
{
    return uRotation == GAL_ROT_90 || uRotation == GAL_ROT_270;
}

// Host pixels of rectangle rc of surface s (unturned coordinates), checked
// against the surface size (when given) and the memory behind the address.
uint32_t* Pixels(const surface& s, const galrect& rc)
{
    if (IsEmpty(rc) || rc.iLeft < 0 || rc.iTop < 0)
        return nullptr;
    // The cast is sound because the rectangle is not empty and starts at 0 or later.
    if (s.uWidth != 0 && uint32_t(rc.iRight) > s.uWidth)
        return nullptr;
    if (s.uHeight != 0 && uint32_t(rc.iBottom) > s.uHeight)
        return nullptr;
    // Byte span from the first pixel to the end of the last one. With stride 4096, columns 10 to
    // 20 of rows 2 and 3 run from 8232 to 12368. The last row counts just to its right edge, so
    // memory need not hold the rest of its stride.
    uint64_t ullFirst = uint64_t(rc.iTop) * s.uStride + uint64_t(rc.iLeft) * PIXEL_BYTES;
    uint64_t ullEnd = uint64_t(rc.iBottom - 1) * s.uStride + uint64_t(rc.iRight) * PIXEL_BYTES;
    if (uint64_t(s.uAddress) + ullFirst > 0xFFFFFFFFull)
        return nullptr;
    uint8_t* pFirst = Resolve(uint32_t(s.uAddress + ullFirst), ullEnd - ullFirst);
    if (pFirst == nullptr)
        return nullptr;
    // Row 0 of the surface: At() adds the rows and columns back.
    return reinterpret_cast<uint32_t*>(pFirst - ullFirst);
}

// The stride is in bytes, hence the byte pointer. Neither coordinate may be negative, as both are
// widened to unsigned, and they must stay inside the rectangle that Pixels checked.
inline uint32_t& At(uint32_t* pRow0, uint32_t uStride, int32_t iX, int32_t iY)
{
    return *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pRow0) + uint64_t(iY) * uStride +
                                        uint64_t(iX) * PIXEL_BYTES);
}

// The unturned rectangle behind rectangle rc of the turned view.
galrect Unturn(const galrect& rc, uint32_t uRotation, int32_t iW, int32_t iH)
{
    // iW and iH are the size of the surface as stored. For GAL_ROT_270 and iH 100, the rectangle
    // 10, 20, 30, 50 becomes 20, 70, 50, 90: 20 wide and 30 high turns into 30 wide and 20 high.
    switch (uRotation) {
    case GAL_ROT_270: return galrect{rc.iTop, iH - rc.iRight, rc.iBottom, iH - rc.iLeft};
    case GAL_ROT_180: return galrect{iW - rc.iRight, iH - rc.iBottom, iW - rc.iLeft, iH - rc.iTop};
    case GAL_ROT_90: return galrect{iW - rc.iBottom, rc.iLeft, iW - rc.iTop, rc.iRight};
    case GAL_FLIP_X: return galrect{iW - rc.iRight, rc.iTop, iW - rc.iLeft, rc.iBottom};
    case GAL_FLIP_Y: return galrect{rc.iLeft, iH - rc.iBottom, rc.iRight, iH - rc.iTop};
    default: return rc;
    }
}

// The unturned pixel behind pixel (iX, iY) of the turned view.
void UnturnPoint(uint32_t uRotation, int32_t iW, int32_t iH, int32_t iX, int32_t iY, int32_t& iSx, int32_t& iSy)
{
    // Must agree with Unturn, which works on edges where this works on pixels, hence the extra 1.
    // For GAL_ROT_90 and iW 100, pixel 0, 0 comes from 99, 0, and Unturn maps its one-pixel
    // rectangle to 99, 0, 100, 1.
    switch (uRotation) {
    case GAL_ROT_270:
        iSx = iY;
        iSy = iH - 1 - iX;
        break;
    case GAL_ROT_180:
        iSx = iW - 1 - iX;
        iSy = iH - 1 - iY;
        break;
    case GAL_ROT_90:
        iSx = iW - 1 - iY;
        iSy = iX;
        break;
    case GAL_FLIP_X:
        iSx = iW - 1 - iX;
        iSy = iY;
        break;
    case GAL_FLIP_Y:
        iSx = iX;
        iSy = iH - 1 - iY;
        break;
    default:
        iSx = iX;
        iSy = iY;
        break;
    }
}

galstatus SetSurface(surface& s, const uint32_t* puAddress, uint32_t uAddressCnt, const uint32_t* puStride,
                     uint32_t uStrideCnt, uint32_t uTiling, uint32_t uFormat, uint32_t uRotation, uint32_t uWidth,
                     uint32_t uHeight)
{
    // One address and one stride, since the single format accepted keeps a pixel in one plane.
    if (puAddress == nullptr || puStride == nullptr || uAddressCnt != 1 || uStrideCnt != 1)
        return GAL_ERR_INVALID_ARGUMENT;
    if (uTiling != GAL_TILING_LINEAR || uFormat != GAL_FORMAT_A8R8G8B8)
        return GAL_ERR_NOT_SUPPORTED;
    if (uRotation >= GAL_ROT_COUNT)
        return GAL_ERR_INVALID_ARGUMENT;
    if ((puAddress[0] % PIXEL_BYTES) != 0 || (puStride[0] % PIXEL_BYTES) != 0 || puStride[0] == 0)
        return GAL_ERR_NOT_ALIGNED;
    // Stored after every test has passed, so a refused call leaves the earlier surface in place.
    s.bSet = true;
    s.uAddress = puAddress[0];
    s.uStride = puStride[0];
    s.uRotation = uRotation;
    s.uWidth = uWidth;
    s.uHeight = uHeight;
    return GAL_OK;
}

// Turning and flipping count from the far edge, so they need the surface size; an upright surface
// does not.
bool Turnable(const surface& s)
{
    return s.uRotation == GAL_ROT_0 || (s.uWidth != 0 && s.uHeight != 0);
}

// Bilinear sampling along the source's own axes, with 8-bit weights, the
// way the software path samples a stretched blit.
struct sampler {
    uint32_t* pRow0;
    uint32_t uStride;
    galrect rcSrc; // unturned
    uint32_t uRotation;
    int32_t iDstW;
    int32_t iDstH;
    // The source's own axes, as the software path maps a stretch.
    stretchaxis Xs;
    stretchaxis Ys;

    uint32_t Pixel(int32_t iX, int32_t iY) const
    {
        // A sample at the last column or row asks for a neighbour one beyond it; the clamp repeats
        // the edge pixel instead of reading outside the source rectangle.
        iX = std::min(iX, rcSrc.iRight - rcSrc.iLeft - 1);
        iY = std::min(iY, rcSrc.iBottom - rcSrc.iTop - 1);
        return At(pRow0, uStride, rcSrc.iLeft + iX, rcSrc.iTop + iY);
    }

    // The source position along the axis that destination column iU feeds:
    // the source's x, or its y when the source is turned a quarter.
    int64_t FromColumn(int32_t iU) const
    {
        // The turns listed run against the source axis: with a destination 100 wide, column 0
        // takes position 99. The cases match the minus signs on iX in UnturnPoint.
        switch (uRotation) {
        case GAL_ROT_270:
        case GAL_ROT_180:
        case GAL_FLIP_X: return int64_t(iDstW) - 1 - iU;
        default: return iU;
        }
    }
    // The same for destination row iV: the source's y, or its x when turned.
    int64_t FromRow(int32_t iV) const
    {
        // The cases match the minus signs on iY in UnturnPoint.
        switch (uRotation) {
        case GAL_ROT_180:
        case GAL_ROT_90:
        case GAL_FLIP_Y: return int64_t(iDstH) - 1 - iV;
        default: return iV;
        }
    }

    // The bilinear sample at source column iIx + uTx / 255, row iIy + uTy / 255.
    uint32_t Sample(int32_t iIx, uint32_t uTx, int32_t iIy, uint32_t uTy) const
    {
        // Mixes down the rows first and then across the columns; each step rounds, so the order
        // affects the last bit. A weight of 0 skips the right-hand column altogether.
        uint32_t uLeft = Column(iIx, iIy, uTy);
        if (uTx == 0)
            return uLeft;
        return Lerp(Column(iIx + 1, iIy, uTy), uLeft, uTx);
    }

    // Mixes the pixel with the one below it, uTy being the weight of the lower one.
    uint32_t Column(int32_t iX, int32_t iY, uint32_t uTy) const
    {
        uint32_t uTop = Pixel(iX, iY);
        if (uTy == 0)
            return uTop;
        return Lerp(Pixel(iX, iY + 1), uTop, uTy);
    }
};

} // namespace

extern "C" {

galstatus gcoOS_Construct(void* /*pContext*/, galos** ppOs)
{
    std::lock_guard<std::mutex> lock(G().mtx);
    galstatus iStatus = GAL_OK;
    // Calls Faulted and not Enter, as there is no object to check yet.
    if (Faulted(galsim::CALL_OS_CONSTRUCT, iStatus))
        return iStatus;
    if (ppOs == nullptr)
        return GAL_ERR_INVALID_ARGUMENT;
    galos* pOs = new galos;
    G().setObjects.insert(pOs);
    *ppOs = pOs;
    return GAL_OK;
}

galstatus gcoOS_Destroy(galos* pOs)
{
    std::lock_guard<std::mutex> lock(G().mtx);
    galstatus iStatus = Enter(galsim::CALL_OS_DESTROY, pOs);
    if (iStatus != GAL_OK)
        return iStatus;
    // Out of the live set before it is deleted, so later calls with this pointer are refused.
    G().setObjects.erase(pOs);
    delete pOs;
    return GAL_OK;
}

galstatus gcoHAL_Construct(void* /*pContext*/, galos* pOs, galhal** ppHal)
{
    // Needs a live OS object. The new HAL has no hardware type, and gcoHAL_Get2DEngine refuses it
    // until one is set.
    std::lock_guard<std::mutex> lock(G().mtx);
    galstatus iStatus = Enter(galsim::CALL_HAL_CONSTRUCT, pOs);
    if (iStatus != GAL_OK)
        return iStatus;
    if (ppHal == nullptr)
        return GAL_ERR_INVALID_ARGUMENT;
    galhal* pHal = new galhal;
    pHal->pOs = pOs;
    G().setObjects.insert(pHal);
    *ppHal = pHal;
    return GAL_OK;
}

galstatus gcoHAL_Destroy(galhal* pHal)
{
    std::lock_guard<std::mutex> lock(G().mtx);
    galstatus iStatus = Enter(galsim::CALL_HAL_DESTROY, pHal);
    if (iStatus != GAL_OK)
        return iStatus;
    // Queued unlocks and releases run first, so the nodes they release are not counted as left
    // over.
    RunEvents(pHal);
    for (auto it = G().mapNodes.begin(); it != G().mapNodes.end();) {
        // Fetched now because FreeNode erases the current entry.
        auto itNext = std::next(it);
        if (it->second.pHal == pHal) {
            ++G().uFreedAtDestroy;
            FreeNode(it);
        }
        it = itNext;
    }
    // The 2D object is not deleted along with its HAL. It loses its way back, so that
    // gco2D_Destroy does not follow a pointer to a deleted HAL.
    if (pHal->p2D != nullptr && G().setObjects.count(pHal->p2D) != 0)
        pHal->p2D->pHal = nullptr;
    G().setObjects.erase(pHal);
    delete pHal;
    return GAL_OK;
}

galstatus gcoHAL_SetHardwareType(galhal* pHal, uint32_t uType)
{
    std::lock_guard<std::mutex> lock(G().mtx);
    galstatus iStatus = Enter(galsim::CALL_HAL_SET_HARDWARE_TYPE, pHal);
    if (iStatus != GAL_OK)
        return iStatus;
    if (uType != GAL_HARDWARE_2D)
        return GAL_ERR_NOT_SUPPORTED;
    pHal->uHardwareType = uType;
    return GAL_OK;
}

galstatus gcoHAL_Get2DEngine(galhal* pHal, gal2d** pp2D)
{
    std::lock_guard<std::mutex> lock(G().mtx);
    galstatus iStatus = Enter(galsim::CALL_HAL_GET_2D_ENGINE, pHal);
    if (iStatus != GAL_OK)
        return iStatus;
    if (pp2D == nullptr)
        return GAL_ERR_INVALID_ARGUMENT;
    // gcoHAL_SetHardwareType has to come first.
    if (pHal->uHardwareType != GAL_HARDWARE_2D)
        return GAL_ERR_NOT_SUPPORTED;
    // One engine per HAL: asking again returns the same object with its state. After gco2D_Destroy
    // the next call makes a new one with the defaults.
    if (pHal->p2D == nullptr) {
        pHal->p2D = new gal2d;
        pHal->p2D->pHal = pHal;
        G().setObjects.insert(pHal->p2D);
    }
    *pp2D = pHal->p2D;
    return GAL_OK;
}

galstatus gcoHAL_Call(galhal* pHal, galhalinterface* pIface)
{
    std::lock_guard<std::mutex> lock(G().mtx);
    galstatus iStatus = GAL_OK;
    // Enter is not used here because a failure may be tied to one command, which has to be passed
    // along. The status goes into the record as well as the return value, on this path and the
    // normal one.
    if (pIface != nullptr && Faulted(galsim::CALL_HAL_CALL, iStatus, pIface->uCommand)) {
        pIface->iStatus = iStatus;
        return iStatus;
    }
    if (!Live(pHal))
        return GAL_ERR_INVALID_OBJECT;
    if (pIface == nullptr)
        return GAL_ERR_INVALID_ARGUMENT;
    pIface->iStatus = RunCommand(pHal, *pIface, false);
    return pIface->iStatus;
}

galstatus gcoHAL_ScheduleEvent(galhal* pHal, galhalinterface* pIface)
{
    std::lock_guard<std::mutex> lock(G().mtx);
    galstatus iStatus = Enter(galsim::CALL_HAL_SCHEDULE_EVENT, pHal);
    if (iStatus != GAL_OK)
        return iStatus;
    if (pIface == nullptr)
        return GAL_ERR_INVALID_ARGUMENT;
    // These two need no answer. Whether the node exists or is locked is found out when the event
    // runs, not now.
    if (pIface->uCommand != GAL_CMD_UNLOCK_VIDEO_MEMORY && pIface->uCommand != GAL_CMD_RELEASE_VIDEO_MEMORY)
        return GAL_ERR_NOT_SUPPORTED;
    // A copy is queued, so the caller may reuse its record at once. It runs at the next commit or
    // when the HAL is destroyed.
    pHal->dqEvents.push_back(*pIface);
    ++G().uPendingEvents;
    return GAL_OK;
}

galstatus gcoHAL_Commit(galhal* pHal, int32_t /*bStall*/)
{
    std::lock_guard<std::mutex> lock(G().mtx);
    galstatus iStatus = Enter(galsim::CALL_HAL_COMMIT, pHal);
    if (iStatus != GAL_OK)
        return iStatus;
    // The engine works as it is told, so everything is done already.
    RunEvents(pHal);
    return GAL_OK;
}

galstatus gco2D_Destroy(gal2d* p2D)
{
    std::lock_guard<std::mutex> lock(G().mtx);
    galstatus iStatus = Enter(galsim::CALL_2D_DESTROY, p2D);
    if (iStatus != GAL_OK)
        return iStatus;
    // Lets the HAL build a fresh engine later; the pointer is null when the HAL went first.
    if (p2D->pHal != nullptr)
        p2D->pHal->p2D = nullptr;
    G().setObjects.erase(p2D);
    delete p2D;
    return GAL_OK;
}

galstatus gco2D_SetGenericTarget(gal2d* p2D, const uint32_t* puAddress, uint32_t uAddressCnt, const uint32_t* puStride,
                                 uint32_t uStrideCnt, uint32_t uTiling, uint32_t uFormat, uint32_t uRotation,
                                 uint32_t uWidth, uint32_t uHeight)
{
    std::lock_guard<std::mutex> lock(G().mtx);
    galstatus iStatus = Enter(galsim::CALL_2D_SET_GENERIC_TARGET, p2D);
    if (iStatus != GAL_OK)
        return iStatus;
    // The target is always upright, so Clear and Blit can use their rectangles as they are.
    if (uRotation != GAL_ROT_0)
        return GAL_ERR_NOT_SUPPORTED;
    return SetSurface(p2D->target, puAddress, uAddressCnt, puStride, uStrideCnt, uTiling, uFormat, uRotation, uWidth,
                      uHeight);
}

galstatus gco2D_SetGenericSource(gal2d* p2D, const uint32_t* puAddress, uint32_t uAddressCnt, const uint32_t* puStride,
                                 uint32_t uStrideCnt, uint32_t uTiling, uint32_t uFormat, uint32_t uRotation,
                                 uint32_t uWidth, uint32_t uHeight)
{
    std::lock_guard<std::mutex> lock(G().mtx);
    galstatus iStatus = Enter(galsim::CALL_2D_SET_GENERIC_SOURCE, p2D);
    if (iStatus != GAL_OK)
        return iStatus;
    // A turned source without a size is accepted here; gco2D_Blit refuses it through Turnable.
    return SetSurface(p2D->source, puAddress, uAddressCnt, puStride, uStrideCnt, uTiling, uFormat, uRotation, uWidth,
                      uHeight);
}

galstatus gco2D_SetSource(gal2d* p2D, const galrect* pRect)
{
    std::lock_guard<std::mutex> lock(G().mtx);
    galstatus iStatus = Enter(galsim::CALL_2D_SET_SOURCE, p2D);
    if (iStatus != GAL_OK)
        return iStatus;
    if (pRect == nullptr || IsEmpty(*pRect))
        return GAL_ERR_INVALID_ARGUMENT;
    // Given in the turned view. It is held against the surface at the blit, so the source and its
    // rectangle may be set in either order.
    p2D->rcSource = *pRect;
    p2D->bSourceRect = true;
    return GAL_OK;
}

galstatus gco2D_SetClipping(gal2d* p2D, const galrect* pRect)
{
    std::lock_guard<std::mutex> lock(G().mtx);
    galstatus iStatus = Enter(galsim::CALL_2D_SET_CLIPPING, p2D);
    if (iStatus != GAL_OK)
        return iStatus;
    if (pRect == nullptr)
        return GAL_ERR_INVALID_ARGUMENT;
    // An empty rectangle is accepted and makes Clear and Blit draw nothing. Clipping stays on once
    // it is set; a caller that wants the full target sets a rectangle that covers it.
    p2D->rcClip = *pRect;
    p2D->bClip = true;
    return GAL_OK;
}

galstatus gco2D_Clear(gal2d* p2D, uint32_t uRectCnt, const galrect* pRects, uint32_t uColor, uint8_t uFgRop,
                      uint8_t uBgRop, uint32_t uDstFormat)
{
    std::lock_guard<std::mutex> lock(G().mtx);
    galstatus iStatus = Enter(galsim::CALL_2D_CLEAR, p2D);
    if (iStatus != GAL_OK)
        return iStatus;
    if (pRects == nullptr || uRectCnt == 0 || !p2D->target.bSet)
        return GAL_ERR_INVALID_ARGUMENT;
    if (uFgRop != GAL_ROP_COPY || uBgRop != GAL_ROP_BACKGROUND || uDstFormat != GAL_FORMAT_A8R8G8B8)
        return GAL_ERR_NOT_SUPPORTED;
    // Rectangles are drawn one after another, so when one is refused those before it are already
    // on the target.
    for (uint32_t uRect = 0; uRect < uRectCnt; ++uRect) {
        // Clipped before the bounds test: a rectangle hanging over the edge is fine if the clip
        // brings it back inside.
        galrect rc = p2D->bClip ? Intersect(pRects[uRect], p2D->rcClip) : pRects[uRect];
        if (IsEmpty(rc))
            continue;
        uint32_t* pRow0 = Pixels(p2D->target, rc);
        if (pRow0 == nullptr)
            return GAL_ERR_INVALID_ARGUMENT;
        for (int32_t iY = rc.iTop; iY < rc.iBottom; ++iY) {
            uint32_t* puRow = &At(pRow0, p2D->target.uStride, rc.iLeft, iY);
            if (!p2D->blend.bOn) {
                std::fill(puRow, puRow + (rc.iRight - rc.iLeft), uColor);
                continue;
            }
            // The step of 0 keeps the source on the one colour for the whole row, where the blits
            // pass 1.
            GalBlendRow(&uColor, 0, puRow, size_t(rc.iRight - rc.iLeft), p2D->blend.uSrcFactor, p2D->blend.uDstFactor);
        }
    }
    return GAL_OK;
}

galstatus gco2D_Blit(gal2d* p2D, uint32_t uRectCnt, const galrect* pDstRects, uint8_t uFgRop, uint8_t uBgRop,
                     uint32_t uDstFormat)
{
    std::lock_guard<std::mutex> lock(G().mtx);
    galstatus iStatus = Enter(galsim::CALL_2D_BLIT, p2D);
    if (iStatus != GAL_OK)
        return iStatus;
    const surface& src = p2D->source;
    const surface& dst = p2D->target;
    if (pDstRects == nullptr || uRectCnt == 0 || !src.bSet || !dst.bSet || !p2D->bSourceRect || !Turnable(src))
        return GAL_ERR_INVALID_ARGUMENT;
    if (uFgRop != GAL_ROP_COPY || uBgRop != GAL_ROP_BACKGROUND || uDstFormat != GAL_FORMAT_A8R8G8B8)
        return GAL_ERR_NOT_SUPPORTED;
    const galrect& rcS = p2D->rcSource;
    int32_t iW = int32_t(src.uWidth);
    int32_t iH = int32_t(src.uHeight);
    galrect rcUnturned = Unturn(rcS, src.uRotation, iW, iH);
    // Checks the whole source rectangle even if the clip leaves little of it to draw.
    uint32_t* pSrc0 = Pixels(src, rcUnturned);
    if (pSrc0 == nullptr)
        return GAL_ERR_INVALID_ARGUMENT;
    int32_t iSw = rcS.iRight - rcS.iLeft;
    int32_t iSh = rcS.iBottom - rcS.iTop;
    // Source first, so that a blit within one surface reads what was there.
    std::vector<uint32_t> vuSrc(size_t(iSw) * size_t(iSh));
    for (int32_t iY = 0; iY < iSh; ++iY) {
        uint32_t* puOut = &vuSrc[size_t(iY) * size_t(iSw)];
        // An upright source can be copied a row at a time; the turned ones go pixel by pixel.
        if (src.uRotation == GAL_ROT_0) {
            const uint32_t* puIn = &At(pSrc0, src.uStride, rcS.iLeft, rcS.iTop + iY);
            std::copy(puIn, puIn + iSw, puOut);
            continue;
        }
        for (int32_t iX = 0; iX < iSw; ++iX) {
            int32_t iSx = 0;
            int32_t iSy = 0;
            // The buffer is filled in the turned view, so the drawing loop further down is the
            // same for each rotation.
            UnturnPoint(src.uRotation, iW, iH, rcS.iLeft + iX, rcS.iTop + iY, iSx, iSy);
            puOut[iX] = At(pSrc0, src.uStride, iSx, iSy);
        }
    }
    for (uint32_t uRect = 0; uRect < uRectCnt; ++uRect) {
        const galrect& rcD = pDstRects[uRect];
        // No scaling here: each destination has the size of the source rectangle as seen turned.
        // gco2D_FilterBlitEx2 does the stretching.
        if (rcD.iRight - rcD.iLeft != iSw || rcD.iBottom - rcD.iTop != iSh)
            return GAL_ERR_INVALID_ARGUMENT;
        galrect rc = p2D->bClip ? Intersect(rcD, p2D->rcClip) : rcD;
        if (IsEmpty(rc))
            continue;
        uint32_t* pDst0 = Pixels(dst, rc);
        if (pDst0 == nullptr)
            return GAL_ERR_INVALID_ARGUMENT;
        for (int32_t iY = rc.iTop; iY < rc.iBottom; ++iY) {
            uint32_t* puRow = &At(pDst0, dst.uStride, rc.iLeft, iY);
            // Skips what the clip cut off at the top and left: a destination at column 10 clipped
            // to start at 15 begins 5 pixels into the source row.
            const uint32_t* puSrc = &vuSrc[size_t(iY - rcD.iTop) * size_t(iSw) + size_t(rc.iLeft - rcD.iLeft)];
            int32_t iLen = rc.iRight - rc.iLeft;
            if (!p2D->blend.bOn) {
                std::copy(puSrc, puSrc + iLen, puRow);
                continue;
            }
            GalBlendRow(puSrc, 1, puRow, size_t(iLen), p2D->blend.uSrcFactor, p2D->blend.uDstFactor);
        }
    }
    return GAL_OK;
}

galstatus gco2D_FilterBlitEx2(gal2d* p2D, const uint32_t* puSrcAddress, uint32_t uSrcAddressCnt,
                              const uint32_t* puSrcStride, uint32_t uSrcStrideCnt, uint32_t uSrcTiling,
                              uint32_t uSrcFormat, uint32_t uSrcRotation, uint32_t uSrcWidth, uint32_t uSrcHeight,
                              const galrect* pSrcRect, const uint32_t* puDstAddress, uint32_t uDstAddressCnt,
                              const uint32_t* puDstStride, uint32_t uDstStrideCnt, uint32_t uDstTiling,
                              uint32_t uDstFormat, uint32_t uDstRotation, uint32_t uDstWidth, uint32_t uDstHeight,
                              const galrect* pDstRect, const galrect* pDstSubRect)
{
    std::lock_guard<std::mutex> lock(G().mtx);
    galstatus iStatus = Enter(galsim::CALL_2D_FILTER_BLIT, p2D);
    if (iStatus != GAL_OK)
        return iStatus;
    // The surfaces come with the call and live just for it; those set by the SetGeneric calls stay
    // as they are. Blending does come from the engine's state.
    surface src;
    surface dst;
    iStatus = SetSurface(src, puSrcAddress, uSrcAddressCnt, puSrcStride, uSrcStrideCnt, uSrcTiling, uSrcFormat,
                         uSrcRotation, uSrcWidth, uSrcHeight);
    if (iStatus != GAL_OK)
        return iStatus;
    iStatus = SetSurface(dst, puDstAddress, uDstAddressCnt, puDstStride, uDstStrideCnt, uDstTiling, uDstFormat,
                         uDstRotation, uDstWidth, uDstHeight);
    if (iStatus != GAL_OK)
        return iStatus;
    if (uDstRotation != GAL_ROT_0)
        return GAL_ERR_NOT_SUPPORTED;
    if (pSrcRect == nullptr || pDstRect == nullptr || pDstSubRect == nullptr || !Turnable(src))
        return GAL_ERR_INVALID_ARGUMENT;
    const galrect& rcD = *pDstRect;
    galrect rcSub = *pDstSubRect;
    // The sub-rectangle counts from the corner of the destination rectangle and must lie inside
    // it.
    if (IsEmpty(*pSrcRect) || IsEmpty(rcD) || IsEmpty(rcSub) || rcSub.iLeft < 0 || rcSub.iTop < 0 ||
        rcSub.iRight > rcD.iRight - rcD.iLeft || rcSub.iBottom > rcD.iBottom - rcD.iTop)
        return GAL_ERR_INVALID_ARGUMENT;
    galrect rcUnturned = Unturn(*pSrcRect, uSrcRotation, int32_t(uSrcWidth), int32_t(uSrcHeight));
    uint32_t* pSrc0 = Pixels(src, rcUnturned);
    // Moves the sub-rectangle to target coordinates: 0, 0, 40, 20 within a destination at 100, 50
    // becomes 100, 50, 140, 70. This alone limits the drawing; the clip rectangle is not used
    // here.
    galrect rcPart = {rcD.iLeft + rcSub.iLeft, rcD.iTop + rcSub.iTop, rcD.iLeft + rcSub.iRight,
                      rcD.iTop + rcSub.iBottom};
    // Just the part to be drawn must be inside the target; the full destination rectangle may
    // reach beyond it.
    uint32_t* pDst0 = Pixels(dst, rcPart);
    if (pSrc0 == nullptr || pDst0 == nullptr)
        return GAL_ERR_INVALID_ARGUMENT;

    sampler smp;
    smp.pRow0 = pSrc0;
    smp.uStride = src.uStride;
    smp.rcSrc = rcUnturned;
    smp.uRotation = uSrcRotation;
    smp.iDstW = rcD.iRight - rcD.iLeft;
    smp.iDstH = rcD.iBottom - rcD.iTop;
    // Destination pixels along the source's own x: the destination's height when the source is
    // turned a quarter.
    int32_t iAlongX = QuarterTurn(uSrcRotation) ? smp.iDstH : smp.iDstW;
    int32_t iAlongY = QuarterTurn(uSrcRotation) ? smp.iDstW : smp.iDstH;
    int32_t iUw = rcUnturned.iRight - rcUnturned.iLeft;
    int32_t iUh = rcUnturned.iBottom - rcUnturned.iTop;
    // Both counts are less one, being the steps between first and last pixel: 100 source pixels
    // over 200 give 99 and 199. A single destination pixel leaves 0 as the second number.
    smp.Xs = {uint64_t(iUw - 1), iAlongX > 1 ? uint64_t(iAlongX - 1) : 0};
    smp.Ys = {uint64_t(iUh - 1), iAlongY > 1 ? uint64_t(iAlongY - 1) : 0};

    // Each destination column's source position, worked out once a blit.
    const bool bTurned = QuarterTurn(uSrcRotation);
    // After a quarter turn, going right on the destination moves along the source's y.
    const stretchaxis& ColAxis = bTurned ? smp.Ys : smp.Xs;
    const stretchaxis& RowAxis = bTurned ? smp.Xs : smp.Ys;
    const size_t uPartW = size_t(rcPart.iRight - rcPart.iLeft);
    // Positions are worked out within the whole destination rectangle, so a stretch drawn in
    // several parts samples the same as one drawn at once.
    std::vector<int32_t> viColIdx(uPartW);
    std::vector<uint32_t> vuColFrac(uPartW);
    for (size_t u = 0; u < uPartW; ++u)
        ColAxis.At(smp.FromColumn(rcPart.iLeft + int32_t(u) - rcD.iLeft), viColIdx[u], vuColFrac[u]);
    std::vector<uint32_t> vuOut(uPartW);
    // A flipped or half-turned source gives column positions that fall from left to right.
    const bool bMirrored = !bTurned && uPartW > 1 && viColIdx[0] > viColIdx[uPartW - 1];
    std::vector<int32_t> viRowIx;
    std::vector<uint8_t> vbyRowTx;
    std::vector<uint16_t> vuRowTxLanes;
    std::vector<uint32_t> vuSamples;
    if (!bTurned) {
        // An upright source is sampled a row at a time as the software path
        // does, left to right along the source.
        viRowIx.resize(uPartW);
        vbyRowTx.resize(uPartW);
        vuSamples.resize(uPartW);
        for (size_t u = 0; u < uPartW; ++u) {
            // Puts mirrored columns in rising source order: with four columns, column 0 goes to
            // place 3. The finished row is turned round again before it is drawn.
            const size_t uAt = bMirrored ? uPartW - 1 - u : u;
            viRowIx[uAt] = viColIdx[u];
            vbyRowTx[uAt] = uint8_t(vuColFrac[u]);
        }
        vuRowTxLanes.resize((uPartW + 1) * size_t(STRETCH_WEIGHT_LANES));
        StretchWeightLanes(vbyRowTx.data(), int32_t(uPartW), vuRowTxLanes.data());
    }
    for (int32_t iY = rcPart.iTop; iY < rcPart.iBottom; ++iY) {
        uint32_t* pDstRow = &At(pDst0, dst.uStride, rcPart.iLeft, iY);
        int32_t iRowIdx = 0;
        uint32_t uRowFrac = 0;
        // One source position serves the whole destination row.
        RowAxis.At(smp.FromRow(iY - rcD.iTop), iRowIdx, uRowFrac);
        if (bTurned) {
            for (size_t u = 0; u < uPartW; ++u)
                vuOut[u] = smp.Sample(iRowIdx, uRowFrac, viColIdx[u], vuColFrac[u]);
        } else {
            // Copied upright samples of another surface go straight to the
            // destination.
            const bool bDirect = !p2D->blend.bOn && !bMirrored && pSrc0 != pDst0;
            // iRowIdx counts from the top of the source rectangle, and the column indexes from its
            // left edge, which is where this pointer stands.
            const argb* pRow = &At(pSrc0, src.uStride, rcUnturned.iLeft, rcUnturned.iTop + iRowIdx);
            // The next row is read only when it weighs something.
            const argb* pNext =
                uRowFrac != 0 ? &At(pSrc0, src.uStride, rcUnturned.iLeft, rcUnturned.iTop + iRowIdx + 1) : pRow;
            // Works in pieces of at most STRETCH_ROW_MAX columns. The index and weight arrays move
            // on with u0, but the row pointers do not, because the indexes count from the start of
            // the source row.
            for (size_t u0 = 0; u0 < uPartW; u0 += size_t(STRETCH_ROW_MAX)) {
                const int32_t iCols = int32_t(std::min(uPartW - u0, size_t(STRETCH_ROW_MAX)));
                const stretchrow Row{pRow,
                                     pNext,
                                     uRowFrac,
                                     viRowIx.data() + u0,
                                     vbyRowTx.data() + u0,
                                     vuRowTxLanes.data() + u0 * size_t(STRETCH_WEIGHT_LANES),
                                     iCols,
                                     iUw};
                StretchSamplesVector(Row, (bDirect ? pDstRow : vuSamples.data()) + u0);
            }
            if (bDirect)
                continue;
            // Back to destination order. Without mirroring the buffers are just swapped; both hold
            // uPartW pixels, so the other one serves the next row.
            if (bMirrored)
                std::reverse_copy(vuSamples.begin(), vuSamples.end(), vuOut.begin());
            else
                vuOut.swap(vuSamples);
        }
        // Rows still in vuOut are those of turned or mirrored sources, of blended blits and of
        // blits that share row 0 with the target.
        if (!p2D->blend.bOn) {
            memcpy(pDstRow, vuOut.data(), uPartW * sizeof(uint32_t));
            continue;
        }
        GalBlendRow(vuOut.data(), 1, pDstRow, uPartW, p2D->blend.uSrcFactor, p2D->blend.uDstFactor);
    }
    return GAL_OK;
}

galstatus gco2D_EnableAlphaBlend(gal2d* p2D, uint8_t uSrcGlobalAlpha, uint8_t uDstGlobalAlpha, uint32_t uSrcAlphaMode,
                                 uint32_t uDstAlphaMode, uint32_t uSrcGlobalAlphaMode, uint32_t uDstGlobalAlphaMode,
                                 uint32_t uSrcFactor, uint32_t uDstFactor, uint32_t uSrcColorMode,
                                 uint32_t uDstColorMode)
{
    std::lock_guard<std::mutex> lock(G().mtx);
    galstatus iStatus = Enter(galsim::CALL_2D_ENABLE_ALPHA_BLEND, p2D);
    if (iStatus != GAL_OK)
        return iStatus;
    // Only what premultiplied pixels need: no global alpha, no colour modes.
    (void)uSrcGlobalAlpha;
    (void)uDstGlobalAlpha;
    // Anything beyond this is refused instead of being ignored, so a caller does not get pixels it
    // did not ask for.
    if (uSrcAlphaMode != GAL_ALPHA_NORMAL || uDstAlphaMode != GAL_ALPHA_NORMAL ||
        uSrcGlobalAlphaMode != GAL_GLOBAL_ALPHA_OFF || uDstGlobalAlphaMode != GAL_GLOBAL_ALPHA_OFF ||
        uSrcColorMode != GAL_COLOR_NORMAL || uDstColorMode != GAL_COLOR_NORMAL)
        return GAL_ERR_NOT_SUPPORTED;
    if (uSrcFactor >= GAL_FACTOR_COUNT || uDstFactor >= GAL_FACTOR_COUNT)
        return GAL_ERR_INVALID_ARGUMENT;
    // Holds for clears, blits and filtered blits alike until gco2D_DisableAlphaBlend. A refused
    // call leaves the earlier setting in force.
    p2D->blend.bOn = true;
    p2D->blend.uSrcFactor = uSrcFactor;
    p2D->blend.uDstFactor = uDstFactor;
    return GAL_OK;
}

galstatus gco2D_DisableAlphaBlend(gal2d* p2D)
{
    std::lock_guard<std::mutex> lock(G().mtx);
    galstatus iStatus = Enter(galsim::CALL_2D_DISABLE_ALPHA_BLEND, p2D);
    if (iStatus != GAL_OK)
        return iStatus;
    // From here on drawing replaces the target's pixels. The factors stay stored, but enabling
    // again sets new ones.
    p2D->blend.bOn = false;
    return GAL_OK;
}

galstatus gco2D_SetKernelSize(gal2d* p2D, uint8_t uHorizontal, uint8_t uVertical)
{
    std::lock_guard<std::mutex> lock(G().mtx);
    galstatus iStatus = Enter(galsim::CALL_2D_SET_KERNEL_SIZE, p2D);
    if (iStatus != GAL_OK)
        return iStatus;
    // Odd sizes from 1 to GAL_KERNEL_MAX; both are tested before either is stored.
    auto bValid = [](uint8_t uSize) { return uSize >= 1 && uSize <= GAL_KERNEL_MAX && (uSize & 1) != 0; };
    if (!bValid(uHorizontal) || !bValid(uVertical))
        return GAL_ERR_INVALID_ARGUMENT;
    p2D->uKernelH = uHorizontal;
    p2D->uKernelV = uVertical;
    return GAL_OK;
}

galstatus gco2D_SetFilterType(gal2d* p2D, uint32_t uFilter)
{
    std::lock_guard<std::mutex> lock(G().mtx);
    galstatus iStatus = Enter(galsim::CALL_2D_SET_FILTER_TYPE, p2D);
    if (iStatus != GAL_OK)
        return iStatus;
    // The default filter is the one kind accepted.
    if (uFilter != GAL_FILTER_DEFAULT)
        return GAL_ERR_NOT_SUPPORTED;
    p2D->uFilter = uFilter;
    return GAL_OK;
}

} // extern "C"

namespace galsim {

// Lets the engine reach memory it did not allocate. The memory stays the caller's and must remain
// mapped until UnmapPhysical; false means nothing was registered.
bool MapPhysical(uint32_t uAddress, void* pHost, uint32_t uBytes)
{
    std::lock_guard<std::mutex> lock(G().mtx);
    if (pHost == nullptr || uBytes == 0 || uint64_t(uAddress) + uBytes > 0x100000000ull)
        return false;
    // Refuses a range that touches the video addresses, where a node locked later could claim the
    // same place. A range that starts at VIDMEM_END or ends at VIDMEM_BASE is accepted.
    if (uint64_t(uAddress) + uBytes > VIDMEM_BASE && uAddress < VIDMEM_END)
        return false;
    if (Overlaps(uAddress, uBytes))
        return false;
    G().mapRegions[uAddress] = region{uBytes, static_cast<uint8_t*>(pHost)};
    return true;
}

void UnmapPhysical(uint32_t uAddress)
{
    std::lock_guard<std::mutex> lock(G().mtx);
    // Regions inside the video range belong to locked nodes; erasing one here would leave its node
    // marked locked with no memory behind the address.
    if (uAddress < VIDMEM_BASE || uAddress >= VIDMEM_END)
        G().mapRegions.erase(uAddress);
}

// Makes the next uTimes calls of this kind return iStatus, in place of any failure still waiting
// there. A command other than 0 has meaning for CALL_HAL_CALL alone, as gcoHAL_Call is the one
// place that passes its command on.
void FailNext(galcall eCall, galstatus iStatus, uint32_t uTimes, uint32_t uCommand)
{
    std::lock_guard<std::mutex> lock(G().mtx);
    G().aFaults[eCall] = fault{iStatus, uTimes, uCommand};
}

// Takes back waiting failures; the call counters keep their values.
void ClearFaults()
{
    std::lock_guard<std::mutex> lock(G().mtx);
    for (fault& f : G().aFaults)
        f = fault{};
}

// Counts since the program started, with failed and refused calls included. Take the difference of
// two readings to measure a stretch of work.
uint32_t CallCount(galcall eCall)
{
    return g_auCalls[eCall].load(std::memory_order_relaxed);
}

// Calls made with a null pointer or one that is not a live object.
uint32_t StaleCalls()
{
    return g_uStaleCalls.load(std::memory_order_relaxed);
}

uint32_t LiveNodes()
{
    std::lock_guard<std::mutex> lock(G().mtx);
    return uint32_t(G().mapNodes.size());
}

// Counted from the nodes themselves, so ranges from MapPhysical are not included.
uint32_t LockedNodes()
{
    std::lock_guard<std::mutex> lock(G().mtx);
    uint32_t uCount = 0;
    for (const auto& entry : G().mapNodes)
        uCount += entry.second.bLocked ? 1 : 0;
    return uCount;
}

// Sums the queues of the live HALs; committing one HAL takes off just its own events.
uint32_t PendingEvents()
{
    std::lock_guard<std::mutex> lock(G().mtx);
    return G().uPendingEvents;
}

// A rise after gcoHAL_Destroy means that some nodes were not released by then.
uint32_t NodesFreedAtDestroy()
{
    std::lock_guard<std::mutex> lock(G().mtx);
    return G().uFreedAtDestroy;
}

// The sum of the rounded sizes, the same figure that Allocate holds against the limit.
uint64_t LiveBytes()
{
    std::lock_guard<std::mutex> lock(G().mtx);
    return G().ullLiveBytes;
}

// A limit below the bytes in use frees nothing; allocations fail until enough nodes are released.
void SetMemoryLimit(uint64_t ullBytes)
{
    std::lock_guard<std::mutex> lock(G().mtx);
    G().ullLimit = ullBytes;
}

} // namespace galsim
