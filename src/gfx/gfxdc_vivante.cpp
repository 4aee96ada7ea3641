/*
 * Gives a drawing context its canvas in video memory and runs its fills and blits on the 2D
 * engine, handing what the engine path does not take to the software base class. GfxEngineOpen has
 * to succeed first, because allocation and drawing both go through the global engine objects it
 * makes. Sharers of a canvas are counted in the header before its pixels, and a session number
 * tells canvases of the running engine from those of one already closed. A drawing call cuts its
 * rectangles, sets up blending, issues one command for each clip rectangle it meets and ends in
 * Finish.
 */
#include "gfx/gfxdc_vivante.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "gal.h"
#include "runtime/assertfail.h"
#include "runtime/logger.h"

namespace {

// Equal to the row alignment, so the first pixel after the header is aligned just as the block
// itself is.
constexpr uint32_t CANVAS_HEADER_BYTES = 64;
constexpr uint32_t CANVAS_ROW_ALIGN = 64;
// Header words before the first pixel.
constexpr uint32_t HDR_NODE_LO = 0;
constexpr uint32_t HDR_NODE_HI = 1;
constexpr uint32_t HDR_GPU_ADDRESS = 2;
constexpr uint32_t HDR_SHARE_COUNT = 3;
// A byte offset, unlike the word indexes above: byte 16 is the first one after the four header
// words.
constexpr uint32_t HDR_ZERO_BYTE = 16;
constexpr uint32_t PIXEL_BYTES = 4;
constexpr uint32_t KERNEL_SIZE = 9;
constexpr argb GFXDC_TEST_FILL = 0xFFFF00FFu;

// These three are usable only while g_bOpen is true; GfxEngineOpen fills them before setting the
// flag and GfxEngineClose clears the flag before destroying them.
galos* g_pOs = nullptr;
galhal* g_pHal = nullptr;
gal2d* g_p2D = nullptr;
std::atomic<bool> g_bOpen{false};
// Canvases are stamped with the session that made them; 0 is none.
std::atomic<uint32_t> g_uSession{0};
// Kept across a close, so a hook registered once also runs at the close of a later session.
std::vector<gfxclosehook> g_vpfnCloseHooks;

// Pre-multiplies a source by a global alpha; only grows. Main thread only.
gfxdc g_dcAlphaScratch;

// Only for pixels that AllocBuffer made: a foreign buffer has no header in front of it.
uint32_t* CanvasHeader(argb* pPixels)
{
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pPixels) - CANVAS_HEADER_BYTES);
}

galrect ToGal(const rect& r)
{
    // Engine rectangles hold edges, not sizes, with right and bottom exclusive: {10, 20, 30, 40}
    // becomes {10, 20, 40, 60}.
    return galrect{r.x, r.y, r.x + r.w, r.y + r.h};
}

bool Empty(const rect& r)
{
    // Negative sizes count as empty too; the cuts at 0 produce them when a rectangle lies wholly
    // left of or above the canvas.
    return r.w <= 0 || r.h <= 0;
}

void Check(galstatus iStatus, const char* szCall)
{
    // A failed engine call is logged and nothing more: the caller carries on with its remaining
    // steps.
    if (iStatus != GAL_OK)
        Log(LOG_ERR, "linuxgfx: %s %d\n", szCall, iStatus);
}

// Engine blend factors for a per-pixel operation; false: blending off.
struct factors {
    bool bBlend;
    uint32_t uSrc;
    uint32_t uDst;
};

factors FillFactors(uint32_t uOp)
{
    // Colours are premultiplied, hence factor one for the source in the over operations. Fill
    // 0x80808080 over 0xFF000000: colour 0x80 + 0, alpha 0x80 + 0x7F = 0xFF. A fill has a single
    // colour and no extra alpha, so the ALPHA variants share the factors of the plain ones.
    // Operations not listed are written without blending.
    switch (uOp) {
    case BLENDOP_OVER:
    case BLENDOP_OVER_ALPHA:
    case BLENDOP_OVER_OPAQUE:
    case BLENDOP_OVER_ALPHA_OPAQUE: return {true, GAL_FACTOR_ONE, GAL_FACTOR_INVERSED};
    case BLENDOP_ATOP:
    case BLENDOP_ATOP_ALPHA:
    case BLENDOP_IN: return {true, GAL_FACTOR_STRAIGHT, GAL_FACTOR_INVERSED};
    case BLENDOP_MULTIPLY: return {true, GAL_FACTOR_COLOR, GAL_FACTOR_ZERO};
    default: return {false, 0, 0};
    }
}

factors BlitFactors(uint32_t uMode)
{
    // The same factors as for fills, keyed by the blit's mode bits. A mode that lands in the
    // default is a plain copy, for which Blit also ignores the alpha argument.
    switch (uMode) {
    case BLENDMODE_OVER:
    case BLENDMODE_OVER_OPAQUE: return {true, GAL_FACTOR_ONE, GAL_FACTOR_INVERSED};
    case BLENDMODE_ATOP:
    case BLENDMODE_IN: return {true, GAL_FACTOR_STRAIGHT, GAL_FACTOR_INVERSED};
    case BLENDMODE_MULTIPLY: return {true, GAL_FACTOR_COLOR, GAL_FACTOR_ZERO};
    default: return {false, 0, 0};
    }
}

void EnableBlend(const factors& f)
{
    // With blending off this does nothing and relies on the previous operation's Finish having
    // switched it off. Global alpha stays off here, which is why Blit has to work a constant alpha
    // into the source pixels beforehand.
    if (f.bBlend)
        Check(gco2D_EnableAlphaBlend(g_p2D, 0xFF, 0xFF, GAL_ALPHA_NORMAL, GAL_ALPHA_NORMAL, GAL_GLOBAL_ALPHA_OFF,
                                     GAL_GLOBAL_ALPHA_OFF, f.uSrc, f.uDst, GAL_COLOR_NORMAL, GAL_COLOR_NORMAL),
              "gco2D_EnableAlphaBlend");
}

void Finish(bool bBlend)
{
    // Blending is a state of the engine that would carry over into the next operation, so each
    // path that enabled it for drawing has to end here, even when nothing was drawn.
    if (bBlend)
        gco2D_DisableAlphaBlend(g_p2D);
    Check(gcoHAL_Commit(g_pHal, 1), "gcoHAL_Commit");
}

galstatus SetTarget(const gfxdc_vivante& dc, uint32_t uWidth, uint32_t uHeight)
{
    uint32_t uAddress = dc.GetGpuAddress();
    // The context counts its stride in pixels, the engine in bytes: 112 pixels are 448 bytes.
    uint32_t uStride = uint32_t(dc.GetStride()) * PIXEL_BYTES;
    return gco2D_SetGenericTarget(g_p2D, &uAddress, 1, &uStride, 1, GAL_TILING_LINEAR, GAL_FORMAT_A8R8G8B8, GAL_ROT_0,
                                  uWidth, uHeight);
}

uint32_t FullWidth(const gfxdc_sw& dc)
{
    // Measured from coordinate 0, not from the left edge of the bounds: bounds with x 4 and w 10
    // give 14.
    return uint32_t(dc.GetBounds().x + dc.GetBounds().w);
}

uint32_t FullHeight(const gfxdc_sw& dc)
{
    return uint32_t(dc.GetBounds().y + dc.GetBounds().h);
}

// The engine's rotation for an orientation code, and the source rectangle
// as the turned source sees it (W, H: the source's full size).
uint32_t TurnSource(blitop uOrient, rect& rS, int32_t iW, int32_t iH)
{
    // Worked example for a source of 100 x 50 and r = {10, 5, 20, 15}: clockwise gives {30, 10,
    // 15, 20}, a half turn {70, 30, 20, 15}, counter-clockwise {5, 70, 15, 20}. Quarter turns swap
    // width and height. The result has the orientation of the destination, so later cuts can treat
    // both rectangles alike.
    rect r = rS;
    switch (uOrient) {
    case GFXUPRIGHT: return GAL_ROT_0;
    // The engine counts its angles the other way round from the orientation codes: clockwise is
    // its 270, counter-clockwise its 90.
    case GFXROTCW: rS = rect{iH - (r.y + r.h), r.x, r.h, r.w}; return GAL_ROT_270;
    case GFXROT180: rS = rect{iW - (r.x + r.w), iH - (r.y + r.h), r.w, r.h}; return GAL_ROT_180;
    case GFXROTCCW: rS = rect{r.y, iW - (r.x + r.w), r.h, r.w}; return GAL_ROT_90;
    case GFXMIRRORX: rS.x = iW - (r.x + r.w); return GAL_FLIP_X;
    case GFXMIRRORY: rS.y = iH - (r.y + r.h); return GAL_FLIP_Y;
    default: ASSERT(0); return GAL_ROT_0;
    }
}

// Multiplies rS of src by the alpha into the scratch canvas; afterwards the
// source is the scratch and rS its corner rectangle.
void PremultiplyIntoScratch(const gfxdc_vivante& src, rect& rS, uint32_t uAlpha)
{
    rect rNeed = {0, 0, rS.w, rS.h};
    rect rGrown = g_dcAlphaScratch.GetBounds();
    // The union keeps the larger of each dimension, so alternating shapes do not reallocate each
    // time: a 200 x 50 scratch that needs 80 x 120 becomes 200 x 120.
    UnionRect(rGrown, rNeed);
    rect rHave = g_dcAlphaScratch.GetBounds();
    if (rGrown.x != rHave.x || rGrown.y != rHave.y || rGrown.w != rHave.w || rGrown.h != rHave.h)
        g_dcAlphaScratch.Resize(rGrown.w, rGrown.h);

    galstatus iStatus = SetTarget(g_dcAlphaScratch, FullWidth(g_dcAlphaScratch), FullHeight(g_dcAlphaScratch));
    if (iStatus != GAL_OK)
        Log(LOG_ERR, "linuxgfx: gco2D_SetGenericTarget(%08X,%08X,1,%08X,1...) %d\n",
            uint32_t(reinterpret_cast<uintptr_t>(g_p2D)), g_dcAlphaScratch.GetGpuAddress(),
            uint32_t(g_dcAlphaScratch.GetStride()) * PIXEL_BYTES, iStatus);
    // The scratch may be larger than this source; only the corner that is needed gets cleared and
    // drawn.
    galrect gNeed = ToGal(rNeed);
    Check(gco2D_SetClipping(g_p2D, &gNeed), "gco2D_SetClipping");
    // Leaves the constant alpha in the destination's alpha channel, where the blit below picks it
    // up as its source factor. Alpha 128 clears to 0x80000000.
    Check(gco2D_Clear(g_p2D, 1, &gNeed, uAlpha << 24, GAL_ROP_COPY, GAL_ROP_BACKGROUND, GAL_FORMAT_A8R8G8B8),
          "gco2D_Clear");
    uint32_t uAddress = src.GetGpuAddress();
    uint32_t uStride = uint32_t(src.GetStride()) * PIXEL_BYTES;
    Check(gco2D_SetGenericSource(g_p2D, &uAddress, 1, &uStride, 1, GAL_TILING_LINEAR, GAL_FORMAT_A8R8G8B8, GAL_ROT_0,
                                 FullWidth(src), FullHeight(src)),
          "gco2D_SetGenericSource");
    galrect gSrc = ToGal(rS);
    Check(gco2D_SetSource(g_p2D, &gSrc), "gco2D_SetSource");
    // Result = source times destination alpha, with the old destination dropped. At alpha 128 an
    // opaque white 0xFFFFFFFF becomes about 0x80808080, colour and alpha scaled together as
    // premultiplied pixels need. These factors stay set on return; Blit replaces them with its
    // own.
    EnableBlend({true, GAL_FACTOR_STRAIGHT, GAL_FACTOR_ZERO});
    Check(gco2D_Blit(g_p2D, 1, &gNeed, GAL_ROP_COPY, GAL_ROP_BACKGROUND, GAL_FORMAT_A8R8G8B8), "gco2D_Blit");
    rS = rNeed;
}

// Cuts a negative corner of D to 0, and the source with it: as much without
// stretching, in proportion with it.
void CutNegative(rect& rS, rect& rD, bool bStretch)
{
    if (rD.x < 0) {
        // The proportional cut is rounded to the nearest pixel, halves up, by doubling before the
        // division. With rS.w = 100, rD.x = -10 and rD.w = 50: 100 * 10 * 2 / 50 = 40, (40 + 1) /
        // 2 = 20, so a fifth goes from both. It must be computed before rD.w changes, and rD.w
        // must not be 0. The 64-bit product keeps large sizes from overflowing.
        int32_t iCut = bStretch ? int32_t((int64_t(rS.w) * -rD.x * 2 / rD.w + 1) / 2) : -rD.x;
        rS.x += iCut;
        rS.w -= iCut;
        rD.w += rD.x;
        rD.x = 0;
    }
    if (rD.y < 0) {
        int32_t iCut = bStretch ? int32_t((int64_t(rS.h) * -rD.y * 2 / rD.h + 1) / 2) : -rD.y;
        rS.y += iCut;
        rS.h -= iCut;
        rD.h += rD.y;
        rD.y = 0;
    }
}

} // namespace

gfxdc_vivante::gfxdc_vivante() : m_uGpuAddress(0), m_uSession(0) {}

gfxdc_vivante::gfxdc_vivante(argb* pPixels, int32_t iWidth, int32_t iHeight, int32_t iStride)
    : m_uGpuAddress(0), m_uSession(0)
{
    AttachBuffer(pPixels, iWidth, iHeight, iStride);
    ResetState();
}

gfxdc_vivante::gfxdc_vivante(int32_t iWidth, int32_t iHeight) : m_uGpuAddress(0), m_uSession(0)
{
    Resize(iWidth, iHeight);
}

// The base starts out empty instead of being copied, which leaves taking over the canvas to
// operator= alone.
gfxdc_vivante::gfxdc_vivante(const gfxdc_vivante& other) : gfxdc_sw(), m_uGpuAddress(0), m_uSession(0)
{
    *this = other;
}

gfxdc_vivante& gfxdc_vivante::operator=(const gfxdc_vivante& other)
{
    if (&other != this) {
        Assign(other);
        // ShareBuffer does not set the engine address, so it is copied here. The session comes
        // after Assign so that the other's stamp is the one that stays.
        m_uGpuAddress = other.m_uGpuAddress;
        m_uSession = other.m_uSession;
    }
    return *this;
}

gfxdc_vivante::~gfxdc_vivante()
{
    // Has to happen in this destructor: once the base destructor runs, virtual calls no longer
    // reach this class and its header handling.
    gfxdc_vivante::DropBuffer();
    // The buffer is given up: the software destructor has nothing to drop.
    m_uFlags = 0;
}

void gfxdc_vivante::AllocBuffer(int32_t iWidth, int32_t iHeight)
{
    ASSERT(iWidth >= 0);
    ASSERT(iHeight >= 0);
    // Rounds the row up to a multiple of 64 bytes: width 100 is 400 bytes, (400 + 63) & ~63 = 448,
    // so the stride becomes 112 pixels.
    uint32_t uRowBytes = (uint32_t(iWidth) * PIXEL_BYTES + CANVAS_ROW_ALIGN - 1) & ~(CANVAS_ROW_ALIGN - 1);
    // Summed in 64 bits because the request carries a 32-bit size; a larger total is refused below
    // instead of wrapping into a small block.
    uint64_t ullBytes = uint64_t(iHeight) * uRowBytes + CANVAS_HEADER_BYTES;
    m_pPixels = nullptr;
    // Stays null throughout, so each ASSERT(pCanvas) that is reached is a certain failure,
    // reported for an allocation that could not be made.
    argb* pCanvas = nullptr;
    galhal* pHal = g_bOpen.load(std::memory_order_acquire) ? g_pHal : nullptr;
    if (pHal == nullptr || ullBytes > 0xFFFFFFFFull)
        ASSERT(pCanvas);

    galhalinterface iface = {};
    iface.uCommand = GAL_CMD_ALLOCATE_LINEAR_VIDEO_MEMORY;
    iface.u.alloc.uBytes = uint32_t(ullBytes);
    iface.u.alloc.uAlignment = CANVAS_ROW_ALIGN;
    iface.u.alloc.uType = GAL_SURF_BITMAP;
    iface.u.alloc.uPool = GAL_POOL_DEFAULT;
    galstatus iStatus = gcoHAL_Call(pHal, &iface);
    if (iStatus != GAL_OK)
        ASSERT(pCanvas);
    galnode hNode = iface.u.alloc.hNode;

    iface = {};
    // Locking is what yields both addresses of the block: the pointer for the processor and the
    // address for the engine.
    iface.uCommand = GAL_CMD_LOCK_VIDEO_MEMORY;
    iface.u.lock.hNode = hNode;
    iStatus = gcoHAL_Call(pHal, &iface);
    if (iStatus != GAL_OK) {
        // The node is already allocated at this point, so a failed lock has to give it back.
        galhalinterface release = {};
        release.uCommand = GAL_CMD_RELEASE_VIDEO_MEMORY;
        release.u.release.hNode = hNode;
        gcoHAL_ScheduleEvent(pHal, &release);
        ASSERT(pCanvas);
    }
    uint8_t* pBlock = static_cast<uint8_t*>(iface.u.lock.pMemory);
    uint32_t* puHeader = reinterpret_cast<uint32_t*>(pBlock);
    // The 64-bit node handle is split over two words; DropBuffer joins them again to unlock and
    // release the block.
    puHeader[HDR_NODE_LO] = uint32_t(hNode);
    puHeader[HDR_NODE_HI] = uint32_t(hNode >> 32);
    puHeader[HDR_GPU_ADDRESS] = iface.u.lock.uAddress + CANVAS_HEADER_BYTES;
    puHeader[HDR_SHARE_COUNT] = 1;
    pBlock[HDR_ZERO_BYTE] = 0;

    m_pPixels = reinterpret_cast<argb*>(pBlock + CANVAS_HEADER_BYTES);
    m_uGpuAddress = iface.u.lock.uAddress + CANVAS_HEADER_BYTES;
    m_uSession = g_uSession.load(std::memory_order_acquire);
    m_rBounds = rect{0, 0, iWidth, iHeight};
    m_iStride = int32_t(uRowBytes / PIXEL_BYTES);
    m_uFlags = GFXDC_SHARED | GFXDC_VIDMEM;
}

void gfxdc_vivante::AttachBuffer(argb* pPixels, int32_t iWidth, int32_t iHeight, int32_t iStride)
{
    gfxdc_sw::AttachBuffer(pPixels, iWidth, iHeight, iStride);
    // An address left from an earlier canvas must not be taken for that of the foreign pixels.
    m_uGpuAddress = 0;
}

void gfxdc_vivante::ShareBuffer(argb* pPixels, const rect& rBounds, int32_t iStride, uint32_t uFlags)
{
    const uint32_t uCanvas = GFXDC_SHARED | GFXDC_VIDMEM;
    if ((uFlags & uCanvas) != uCanvas) {
        gfxdc_sw::ShareBuffer(pPixels, rBounds, iStride, uFlags);
        return;
    }
    // The canvas held before is not dropped here, and the engine address is left to the caller, as
    // operator= does it. With canvas flags, pPixels must be the first pixel behind a header, since
    // the count is found from it.
    m_pPixels = pPixels;
    m_rBounds = rBounds;
    m_iStride = iStride;
    m_uFlags = uFlags;
    if (pPixels == nullptr || !g_bOpen.load(std::memory_order_acquire)) {
        // A canvas of an engine that is gone: shared, but no longer counted.
        m_uFlags &= ~GFXDC_SHARED;
        return;
    }
    // Sharing is only sound with a canvas of the engine as it is now.
    m_uSession = g_uSession.load(std::memory_order_acquire);
    ++CanvasHeader(pPixels)[HDR_SHARE_COUNT];
}

void gfxdc_vivante::DropBuffer()
{
    const uint32_t uCanvas = GFXDC_SHARED | GFXDC_VIDMEM;
    if ((m_uFlags & uCanvas) != uCanvas) {
        gfxdc_sw::DropBuffer();
        m_uFlags &= ~GFXDC_SHARED;
        return;
    }
    // Cleared before anything else, so that a second call takes the software branch above and
    // cannot count the same share down twice.
    m_uFlags &= ~GFXDC_SHARED;
    if (m_pPixels == nullptr)
        return;
    // A canvas of session 1 that is dropped after the engine was closed and reopened meets session
    // 2: its header is gone, so only the pointer is forgotten.
    if (!g_bOpen.load(std::memory_order_acquire) || m_uSession != g_uSession.load(std::memory_order_acquire)) {
        // The engine took its memory back when it closed.
        m_pPixels = nullptr;
        return;
    }
    uint32_t* puHeader = CanvasHeader(m_pPixels);
    if (--puHeader[HDR_SHARE_COUNT] != 0)
        return;
    galnode hNode = galnode(puHeader[HDR_NODE_LO]) | galnode(puHeader[HDR_NODE_HI]) << 32;
    galhalinterface iface = {};
    iface.uCommand = GAL_CMD_UNLOCK_VIDEO_MEMORY;
    iface.u.unlock.hNode = hNode;
    iface.u.unlock.uType = GAL_SURF_BITMAP;
    iface.u.unlock.bAsynchronous = 1;
    // If the flag comes back set, the unlock still has a second half, which is scheduled with the
    // flag cleared. The release is scheduled after it, keeping the order unlock, then release.
    // Both wait for a later commit, from Finish or GfxEngineClose.
    if (gcoHAL_Call(g_pHal, &iface) == GAL_OK && iface.u.unlock.bAsynchronous) {
        iface.u.unlock.bAsynchronous = 0;
        gcoHAL_ScheduleEvent(g_pHal, &iface);
    }
    iface = {};
    iface.uCommand = GAL_CMD_RELEASE_VIDEO_MEMORY;
    iface.u.release.hNode = hNode;
    gcoHAL_ScheduleEvent(g_pHal, &iface);
    m_pPixels = nullptr;
}

uint32_t gfxdc_vivante::GetShareCount() const
{
    const uint32_t uCanvas = GFXDC_SHARED | GFXDC_VIDMEM;
    if ((m_uFlags & uCanvas) != uCanvas)
        return gfxdc_sw::GetShareCount();
    // Checked before the header is read, because the memory of an earlier session no longer
    // exists; such a canvas reports 0.
    if (m_pPixels == nullptr || !g_bOpen.load(std::memory_order_acquire) || m_uSession != g_uSession.load())
        return 0;
    return CanvasHeader(m_pPixels)[HDR_SHARE_COUNT];
}

void gfxdc_vivante::FillRect(rect& r)
{
    // This method hides the base's FillRect, which takes its rectangle by value, and does not
    // override it: a call through a gfxdc_sw reference fills in software.
    if ((m_uFlags & GFXDC_VIDMEM) == 0 || m_uFillOp == BLENDOP_MULTIPLY_ALPHA || !GfxEngineIsOpen()) {
        gfxdc_sw::FillRect(r);
        return;
    }
    if (m_uFillOp == BLENDOP_KEEP)
        return;
    r.x += m_iOriginX;
    r.y += m_iOriginY;
    // The engine path needs coordinates from 0 up. A rectangle at x = -5 with w = 20 becomes x = 0
    // with w = 15; one wholly outside ends with w <= 0 and is caught below.
    if (r.x < 0) {
        r.w += r.x;
        r.x = 0;
    }
    if (r.y < 0) {
        r.h += r.y;
        r.y = 0;
    }
    if (Empty(r))
        return;
    factors f = FillFactors(m_uFillOp);
    EnableBlend(f);
    Check(SetTarget(*this, 0, 0), "gco2D_SetGenericTarget");
    galrect gRect = ToGal(r);
    Check(gco2D_SetClipping(g_p2D, &gRect), "gco2D_SetClipping");
    rectrgnitt itt(m_rgnClip);
    rect rClip;
    while (itt.Next(rClip)) {
        if (!IntersectRect(rClip, r))
            continue;
        galrect gPart = ToGal(rClip);
        Check(gco2D_Clear(g_p2D, 1, &gPart, m_cFill, GAL_ROP_COPY, GAL_ROP_BACKGROUND, GAL_FORMAT_A8R8G8B8),
              "gco2D_Clear");
    }
    Finish(f.bBlend);
}

void gfxdc_vivante::Blit(blitop uOp, const gfxdc_vivante& src, rect& rSrc, rect& rDst, uint32_t uAlpha)
{
    uint32_t uMode = uOp & BLENDMODE_MASK;
    if ((m_uFlags & GFXDC_VIDMEM) == 0 || (src.m_uFlags & GFXDC_VIDMEM) == 0 || uMode == BLENDMODE_NONE_6 ||
        uMode == BLENDMODE_NONE_7 || !GfxEngineIsOpen()) {
        DrawImageTransformed(uOp, src, rSrc, rDst, uAlpha);
        return;
    }
    factors f = BlitFactors(uMode);
    if (uAlpha > ALPHA_OPAQUE)
        uAlpha = ALPHA_OPAQUE;
    // Blending at alpha 0 changes nothing; a plain copy goes on, as alpha has no part in it.
    if (f.bBlend && uAlpha == 0)
        return;
    bool bStretch = (uOp & GFXSTRETCH) != 0;

    // As in software, the source rectangle is in the source's own origin,
    // and nothing outside the source is read.
    rSrc.x += src.m_iOriginX;
    rSrc.y += src.m_iOriginY;
    // Keeps the rectangle as asked for, to find out later how far the cut moved its corner.
    rect rWhole = rSrc;
    // Height 0 marks a source rectangle wholly outside the source as empty, whatever IntersectRect
    // left in it.
    if (!Empty(rSrc) && !IntersectRect(rSrc, src.GetBounds()))
        rSrc.h = 0;

    const gfxdc_vivante* pSrc = &src;
    if (f.bBlend && uAlpha < ALPHA_OPAQUE && !Empty(rSrc)) {
        PremultiplyIntoScratch(src, rSrc, uAlpha);
        pSrc = &g_dcAlphaScratch;
        // The scratch holds just the cut rectangle at its corner, so from here on both rectangles
        // are in scratch coordinates.
        rWhole = rSrc;
    }
    // Must follow the premultiplying step, which leaves its own blend factors set.
    EnableBlend(f);

    int32_t iW = int32_t(FullWidth(*pSrc));
    int32_t iH = int32_t(FullHeight(*pSrc));
    uint32_t uRotation = TurnSource(uOp & GFXORIENT_MASK, rSrc, iW, iH);
    if (!bStretch && !Empty(rSrc)) {
        // Whatever the cut to the source took off moves the destination too.
        TurnSource(uOp & GFXORIENT_MASK, rWhole, iW, iH);
        // Both are compared after turning, so the shift is in destination directions. Upright, x =
        // -5 with w = 20 is cut to x = 0 with w = 15 and the destination moves right by 5.
        // Mirrored in a source 100 wide, both have x = 85, as the lost part is at the far end, and
        // nothing moves.
        rDst.x += rSrc.x - rWhole.x;
        rDst.y += rSrc.y - rWhole.y;
    }
    uint32_t uSrcAddress = pSrc->m_uGpuAddress;
    uint32_t uSrcStride = uint32_t(pSrc->m_iStride) * PIXEL_BYTES;
    uint32_t uDstAddress = m_uGpuAddress;
    uint32_t uDstStride = uint32_t(m_iStride) * PIXEL_BYTES;
    rectrgnitt itt(m_rgnClip);
    rect rClip;

    if (!bStretch) {
        rDst.x += m_iOriginX;
        rDst.y += m_iOriginY;
        if (!Empty(rSrc))
            CutNegative(rSrc, rDst, false);
        if (Empty(rSrc)) {
            Finish(f.bBlend);
            return;
        }
        // Without stretching the caller's destination size is ignored: the turned source gives it,
        // so 20 x 15 turned by a quarter covers 15 x 20.
        rDst.w = rSrc.w;
        rDst.h = rSrc.h;
        Check(SetTarget(*this, FullWidth(*this), FullHeight(*this)), "gco2D_SetGenericTarget");
        Check(gco2D_SetGenericSource(g_p2D, &uSrcAddress, 1, &uSrcStride, 1, GAL_TILING_LINEAR, GAL_FORMAT_A8R8G8B8,
                                     uRotation, uint32_t(iW), uint32_t(iH)),
              "gco2D_SetGenericSource");
        galrect gSrc = ToGal(rSrc);
        Check(gco2D_SetSource(g_p2D, &gSrc), "gco2D_SetSource");
        galrect gDst = ToGal(rDst);
        while (itt.Next(rClip)) {
            if (!IntersectRect(rClip, rDst))
                continue;
            galrect gPart = ToGal(rClip);
            // The pieces differ only in the clipping; source and destination stay whole, so each
            // piece shows the right part of the picture.
            Check(gco2D_SetClipping(g_p2D, &gPart), "gco2D_SetClipping");
            galstatus iStatus = gco2D_Blit(g_p2D, 1, &gDst, GAL_ROP_COPY, GAL_ROP_BACKGROUND, GAL_FORMAT_A8R8G8B8);
            if (iStatus != GAL_OK) {
                Log(LOG_ERR, "linuxgfx: Clip={%d,%d,%d,%d}\n", gPart.iLeft, gPart.iTop, gPart.iRight, gPart.iBottom);
                Log(LOG_ERR, "linuxgfx: gco2D_Blit(%08X,1,{%d,%d,%d,%d},0xCC,0xFF,%d) %d\n",
                    uint32_t(reinterpret_cast<uintptr_t>(g_p2D)), gDst.iLeft, gDst.iTop, gDst.iRight, gDst.iBottom,
                    GAL_FORMAT_A8R8G8B8, iStatus);
            }
        }
        Finish(f.bBlend);
        return;
    }

    if (Empty(rDst)) {
        Finish(f.bBlend);
        return;
    }
    rDst.x += m_iOriginX;
    rDst.y += m_iOriginY;
    if (Empty(rSrc)) {
        // A copy of nothing clears; blending nothing changes nothing.
        if (!f.bBlend) {
            // The source is empty, so only the destination's cut matters and no proportion is
            // needed.
            CutNegative(rSrc, rDst, false);
            Check(SetTarget(*this, FullWidth(*this), FullHeight(*this)), "gco2D_SetGenericTarget");
            galrect gDst = ToGal(rDst);
            while (itt.Next(rClip)) {
                if (Empty(rDst) || !IntersectRect(rClip, rDst))
                    continue;
                galrect gPart = ToGal(rClip);
                Check(gco2D_SetClipping(g_p2D, &gPart), "gco2D_SetClipping");
                Check(gco2D_Clear(g_p2D, 1, &gDst, ARGB_ZERO, GAL_ROP_COPY, GAL_ROP_BACKGROUND, GAL_FORMAT_A8R8G8B8),
                      "gco2D_Clear");
            }
        }
        Finish(f.bBlend);
        return;
    }
    CutNegative(rSrc, rDst, true);
    // The rounded cut can use up a small source: one pixel stretched to w = 2 at x = -1 loses (1 +
    // 1) / 2 = 1 and has width 0, so nothing is drawn.
    if (rSrc.w < 1 || rSrc.h < 1 || rDst.w < 1 || rDst.h < 1) {
        Finish(f.bBlend);
        return;
    }
    galrect gSrc = ToGal(rSrc);
    galrect gDst = ToGal(rDst);
    while (itt.Next(rClip)) {
        if (!IntersectRect(rClip, rDst))
            continue;
        // The part to draw is given relative to the destination's corner: a clip at x = 30, w = 5
        // in a destination at x = 10 gives 20 to 25. Passing the whole rectangles along keeps the
        // scale the same in all pieces.
        galrect gSub = {rClip.x - rDst.x, rClip.y - rDst.y, rClip.x - rDst.x + rClip.w, rClip.y - rDst.y + rClip.h};
        galstatus iStatus = gco2D_FilterBlitEx2(g_p2D, &uSrcAddress, 1, &uSrcStride, 1, GAL_TILING_LINEAR,
                                                GAL_FORMAT_A8R8G8B8, uRotation, uint32_t(iW), uint32_t(iH), &gSrc,
                                                &uDstAddress, 1, &uDstStride, 1, GAL_TILING_LINEAR, GAL_FORMAT_A8R8G8B8,
                                                GAL_ROT_0, FullWidth(*this), FullHeight(*this), &gDst, &gSub);
        if (iStatus != GAL_OK) {
            Log(LOG_ERR,
                "linuxgfx: gco2D_FilterBlitEx2(v2D,%08X,1,%08X,1,...,%d,%d,{%d,%d,%d,%d},%08X,1,%08X,1,...,%d,%d,"
                "{%d,%d,%d,%d},{%d,%d,%d,%d}\n",
                uSrcAddress, uSrcStride, iW, iH, gSrc.iLeft, gSrc.iTop, gSrc.iRight, gSrc.iBottom, uDstAddress,
                uDstStride, int32_t(FullWidth(*this)), int32_t(FullHeight(*this)), gDst.iLeft, gDst.iTop, gDst.iRight,
                gDst.iBottom, gSub.iLeft, gSub.iTop, gSub.iRight, gSub.iBottom);
            Log(LOG_ERR, "linuxgfx: gco2D_FilterBlitEx2 %d\n", iStatus);
        }
    }
    Finish(f.bBlend);
}

void gfxdc_vivante::BlitAt(blitop uOp, const gfxdc_vivante& src, const rect& rSrc, int32_t x, int32_t y)
{
    ASSERT_TEXT(uOp == GFXMOV, "iOp==GFXMOV");
    // Blit changes its rectangles in place, so it gets copies and the caller's stays as it was.
    rect rS = rSrc;
    rect rD = {x, y, rSrc.w, rSrc.h};
    Blit(GFXMOV, src, rS, rD, ALPHA_OPAQUE);
}

void gfxdc_vivante::BlitOverAt(const gfxdc_vivante& src, const rect& rSrc, int32_t x, int32_t y)
{
    rect rS = rSrc;
    rect rD = {x, y, rSrc.w, rSrc.h};
    Blit(BLENDMODE_OVER, src, rS, rD, ALPHA_OPAQUE);
}

gfxdc::gfxdc(int32_t iSize) : gfxdc_vivante(iSize, iSize)
{
    SetFillColor(GFXDC_TEST_FILL, BLENDMODE_COPY);
    // A copy again, since FillRect moves and cuts what it is given.
    rect r = GetBounds();
    FillRect(r);
}

bool GfxEngineOpen()
{
    if (g_bOpen.load(std::memory_order_acquire))
        return true;
    galstatus iStatus = gcoOS_Construct(nullptr, &g_pOs);
    const char* szFailed = nullptr;
    if (iStatus != GAL_OK) {
        szFailed = "gcoOS_Construct";
    } else if ((iStatus = gcoHAL_Construct(nullptr, g_pOs, &g_pHal)) != GAL_OK) {
        szFailed = "gcoHAL_Construct";
    } else if ((iStatus = gcoHAL_SetHardwareType(g_pHal, GAL_HARDWARE_2D)) != GAL_OK) {
        szFailed = "gcoHAL_SetHardwareType";
    } else if ((iStatus = gcoHAL_Get2DEngine(g_pHal, &g_p2D)) != GAL_OK) {
        szFailed = "gcoHAL_Get2DEngine";
    }
    // Undoes the steps in reverse order. The 2D engine comes from the last step, so a failure
    // leaves none to destroy, and the cleared pointers let a later call start afresh.
    if (szFailed != nullptr) {
        Log(LOG_CRIT, "linuxgfx: %s %d\n", szFailed, iStatus);
        if (g_pHal != nullptr)
            gcoHAL_Destroy(g_pHal);
        if (g_pOs != nullptr)
            gcoOS_Destroy(g_pOs);
        g_pHal = nullptr;
        g_pOs = nullptr;
        g_p2D = nullptr;
        return false;
    }
    Check(gco2D_SetKernelSize(g_p2D, KERNEL_SIZE, KERNEL_SIZE), "gco2D_SetKernelSize");
    Check(gco2D_SetFilterType(g_p2D, GAL_FILTER_DEFAULT), "gco2D_SetFilterType");
    // The new session number and the pointers are in place before the releasing store to g_bOpen,
    // so whoever sees the flag set sees them too.
    g_uSession.fetch_add(1, std::memory_order_acq_rel);
    g_bOpen.store(true, std::memory_order_release);
    return true;
}

void GfxEngineClose()
{
    if (!g_bOpen.load(std::memory_order_acquire))
        return;
    // Hooks run while the engine is still open, so canvases they drop are properly released. A
    // hook must not register a new one, as growing the vector would invalidate this loop.
    for (gfxclosehook pfnHook : g_vpfnCloseHooks)
        pfnHook();
    // Has to come before g_bOpen is cleared: afterwards DropBuffer would only forget the pointer
    // without scheduling a release.
    g_dcAlphaScratch = gfxdc();
    // Runs the scheduled releases while the engine is still there.
    Check(gcoHAL_Commit(g_pHal, 1), "gcoHAL_Commit");
    g_bOpen.store(false, std::memory_order_release);
    gco2D_Destroy(g_p2D);
    gcoHAL_Destroy(g_pHal);
    gcoOS_Destroy(g_pOs);
    g_p2D = nullptr;
    g_pHal = nullptr;
    g_pOs = nullptr;
}

bool GfxEngineIsOpen()
{
    return g_bOpen.load(std::memory_order_acquire);
}

void GfxAddCloseHook(gfxclosehook pfnHook)
{
    // Registering the same function twice has no effect, so it runs once per close; hooks run in
    // the order they were added.
    for (gfxclosehook pfn : g_vpfnCloseHooks)
        if (pfn == pfnHook)
            return;
    g_vpfnCloseHooks.push_back(pfnHook);
}
