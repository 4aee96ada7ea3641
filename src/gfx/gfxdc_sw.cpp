/*
 * Manages the pixel buffer and drawing state of a context. A counted buffer keeps its share count
 * in the word before the first pixel: allocating sets it to 1, sharing raises it, dropping lowers
 * it and frees the buffer at 0. The clip is held in buffer coordinates and taken from the bounds,
 * so the state is reset after a new buffer is set.
 */
#include "gfx/gfxdc_sw.h"

#include <new>

#include "runtime/assertfail.h"

// The count of a video-memory buffer lives in its canvas header and belongs
// to the video-memory context; a plain software context never touches it.
static bool IsCountedHere(uint32_t uFlags)
{
    return (uFlags & (GFXDC_SHARED | GFXDC_VIDMEM)) == GFXDC_SHARED;
}

gfxdc_sw::gfxdc_sw()
    : m_uFlags(0), m_pPixels(nullptr), m_iStride(1), m_rBounds{0, 0, 0, 0}, m_iOriginX(0), m_iOriginY(0),
      m_cFore(GFXDC_DEFAULT_FORE), m_cFill(GFXDC_DEFAULT_FILL), m_uForeOp(BLENDOP_OVER), m_uFillOp(BLENDOP_OVER)
{
    m_rgnClip.SetRect(m_rBounds);
}

gfxdc_sw::gfxdc_sw(argb* pPixels, int32_t iWidth, int32_t iHeight, int32_t iStride) : gfxdc_sw()
{
    gfxdc_sw::AttachBuffer(pPixels, iWidth, iHeight, iStride);
    // Must follow the attach, since the clip is taken from the bounds just set.
    ResetState();
}

gfxdc_sw::gfxdc_sw(int32_t iWidth, int32_t iHeight) : gfxdc_sw()
{
    gfxdc_sw::AllocBuffer(iWidth, iHeight);
    ResetState();
}

gfxdc_sw::gfxdc_sw(const gfxdc_sw& other) : gfxdc_sw()
{
    // The delegated constructor has left a null pixel pointer, so the drop inside Assign does
    // nothing. During construction the virtual calls there reach this class's versions, even for a
    // descendant.
    Assign(other);
}

gfxdc_sw& gfxdc_sw::operator=(const gfxdc_sw& other)
{
    Assign(other);
    return *this;
}

gfxdc_sw::~gfxdc_sw()
{
    // A descendant's part is already gone here, so its own DropBuffer cannot run; a video-memory
    // buffer is left alone by this one.
    gfxdc_sw::DropBuffer();
}

// The previous buffer is not released here; a context that holds a share has to drop it first, as
// Resize does.
void gfxdc_sw::AllocBuffer(int32_t iWidth, int32_t iHeight)
{
    ASSERT(iWidth >= 0 && iHeight >= 0);
    // The share count sits in the word right before the first pixel. The
    // size is checked in 64 bits: width x height can pass a 32-bit size_t.
    const uint64_t uWords = static_cast<uint64_t>(iWidth) * static_cast<uint64_t>(iHeight) + 1;
    uint32_t* pBuffer = nullptr;
    if (uWords <= SIZE_MAX / sizeof(uint32_t))
        pBuffer = new (std::nothrow) uint32_t[static_cast<size_t>(uWords)];
    ASSERT(pBuffer);
    pBuffer[0] = 1;
    // The pixel pointer is not the start of the allocation; freeing has to step back one word, as
    // DropBuffer does.
    m_pPixels = pBuffer + 1;
    m_uFlags = GFXDC_SHARED;
    m_rBounds = rect{0, 0, iWidth, iHeight};
    m_iStride = iWidth;
}

void gfxdc_sw::AttachBuffer(argb* pPixels, int32_t iWidth, int32_t iHeight, int32_t iStride)
{
    m_pPixels = pPixels;
    // Without the shared flag the word before pPixels is never read or written, as it need not be
    // a count.
    m_uFlags = 0;
    m_rBounds = rect{0, 0, iWidth, iHeight};
    m_iStride = iStride;
}

void gfxdc_sw::ShareBuffer(argb* pPixels, const rect& rBounds, int32_t iStride, uint32_t uFlags)
{
    m_pPixels = pPixels;
    m_rBounds = rBounds;
    m_iStride = iStride;
    m_uFlags = uFlags;
    if (!IsCountedHere(uFlags) || !pPixels)
        return;
    ++pPixels[-1];
}

void gfxdc_sw::DropBuffer()
{
    if (!m_pPixels || !IsCountedHere(m_uFlags))
        return;
    uint32_t* pCount = m_pPixels - 1;
    if (--*pCount == 0)
        delete[] pCount;
    // Whoever calls this gives the context a new buffer right away.
    m_uFlags &= ~GFXDC_SHARED;
}

uint32_t gfxdc_sw::GetShareCount() const
{
    return m_pPixels && IsCountedHere(m_uFlags) ? m_pPixels[-1] : 0;
}

void gfxdc_sw::Resize(int32_t iWidth, int32_t iHeight)
{
    // Other holders keep the old buffer: with a count of 2 it falls to 1, and this context goes on
    // with a new buffer of its own.
    DropBuffer();
    AllocBuffer(iWidth, iHeight);
    ResetState();
}

void gfxdc_sw::ResetState()
{
    m_rgnClip.SetRect(m_rBounds);
    m_iOriginX = 0;
    m_iOriginY = 0;
    m_cFore = GFXDC_DEFAULT_FORE;
    m_uForeOp = BLENDOP_OVER;
    m_cFill = GFXDC_DEFAULT_FILL;
    m_uFillOp = BLENDOP_OVER;
}

void gfxdc_sw::Assign(const gfxdc_sw& other)
{
    // On self-assignment the drop could free the very buffer about to be shared. Two contexts
    // already sharing one buffer are fine: the count goes 2, 1, 2.
    if (&other == this)
        return;
    DropBuffer();
    ShareBuffer(other.m_pPixels, other.m_rBounds, other.m_iStride, other.m_uFlags);
    m_rgnClip = other.m_rgnClip;
    m_iOriginX = other.m_iOriginX;
    m_iOriginY = other.m_iOriginY;
    m_cFore = other.m_cFore;
    m_cFill = other.m_cFill;
}

void gfxdc_sw::SetClipRect(rect& r)
{
    IntersectRect(r, m_rBounds);
    m_rgnClip.SetRect(r);
}

void gfxdc_sw::SetClipRegion(const rectrgn& rgn)
{
    m_rgnClip = rgn;
    m_rgnClip.IntersectRect(m_rBounds);
}

void gfxdc_sw::SetOrigin(int32_t x, int32_t y)
{
    // The clip stays where it is in the buffer; only the coordinates of later drawing move.
    m_iOriginX = x;
    m_iOriginY = y;
}

void gfxdc_sw::SetForeColorDefault(argb cColour)
{
    m_cFore = cColour;
    m_uForeOp = BLENDOP_OVER;
}

void gfxdc_sw::SetFillColorDefault(argb cColour)
{
    m_cFill = cColour;
    m_uFillOp = BLENDOP_OVER;
}

void gfxdc_sw::SetForeColor(argb cColour, uint32_t uMode)
{
    m_cFore = cColour;
    m_uForeOp = ModeOp(uMode);
}

void gfxdc_sw::SetFillColor(argb cColour, uint32_t uMode)
{
    m_cFill = cColour;
    m_uFillOp = ModeOp(uMode);
}

void gfxdc_sw::BlendPixel(int32_t x, int32_t y)
{
    if (m_rgnClip.IsEmpty())
        return;
    // Added in 64 bits, since a coordinate near the 32-bit limit plus the origin could overflow.
    const int64_t iX = static_cast<int64_t>(x) + m_iOriginX;
    const int64_t iY = static_cast<int64_t>(y) + m_iOriginY;
    if (iX < INT32_MIN || iX > INT32_MAX || iY < INT32_MIN || iY > INT32_MAX)
        return;
    if (!m_rgnClip.ContainsPoint(static_cast<int32_t>(iX), static_cast<int32_t>(iY)))
        return;
    // PixelAt checks no bounds; the clip test above stands in for that, as long as the clip lies
    // inside the current buffer.
    argb* p = PixelAt(static_cast<int32_t>(iX), static_cast<int32_t>(iY));
    *p = BlendPixelOp(m_uForeOp, m_cFore, *p, ALPHA_OPAQUE);
}

bool gfxdc_sw::SetPixel(int32_t x, int32_t y, argb cColour)
{
    if (!m_pPixels || !PtInRect(m_rBounds, x, y))
        return false;
    *PixelAt(x, y) = cColour;
    return true;
}

argb gfxdc_sw::GetPixel(int32_t x, int32_t y) const
{
    // A stored pixel of 0 gives the same result as a point outside, so callers cannot tell the two
    // apart.
    if (!m_pPixels || !PtInRect(m_rBounds, x, y))
        return 0;
    return *PixelAt(x, y);
}
