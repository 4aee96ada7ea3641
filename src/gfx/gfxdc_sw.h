// The software drawing context: a rectangle of 32-bit premultiplied pixels
// with the state every drawing operation consults (clip region, origin,
// foreground and fill colours with their blend operations), and the drawing
// operations done by the processor. The root of the drawing-context family;
// the video-memory context replaces the four buffer operations.
#pragma once

#include <cstdint>

#include "gfx/gfxblend.h"
#include "gfx/rectrgn.h"

// The operation word of a blit: a blend mode in bits 0-2, stretching in
// bit 4, the orientation in bits 5-7.
typedef uint32_t blitop;
constexpr blitop GFXMOV = 0;
constexpr blitop GFXSTRETCH = 0x10;
constexpr blitop GFXORIENT_MASK = 0xE0;
// Orientation codes: how the source rectangle maps onto the destination.
constexpr blitop GFXUPRIGHT = 0x00;
constexpr blitop GFXROTCW = 0x20;   // quarter turn clockwise
constexpr blitop GFXROT180 = 0x40;  // half turn
constexpr blitop GFXROTCCW = 0x60;  // quarter turn anticlockwise
constexpr blitop GFXMIRRORX = 0x80; // mirrored left to right
constexpr blitop GFXMIRRORY = 0xA0; // mirrored top to bottom

// Buffer flags.
constexpr uint32_t GFXDC_SHARED = 1; // counted buffer, this context holds a share
constexpr uint32_t GFXDC_VIDMEM = 2; // buffer lies in video memory

// Default colours and operations.
constexpr argb GFXDC_DEFAULT_FORE = 0xFFFFFFFFu;
constexpr argb GFXDC_DEFAULT_FILL = 0xFF000000u;

// Coverage masks: 4 bits a pixel, eight a word, the leftmost pixel in the
// least significant nibble; coverage 0..4 in the low 3 bits.
constexpr uint32_t GLYPH_PIXELS_PER_WORD = 8;
constexpr uint32_t GLYPH_COVERAGE_FULL = 4;
// The alpha of a coverage value: 0, 64, 128, 192, 255.
inline uint32_t GlyphCoverageAlpha(uint32_t uCoverage)
{
    return (64u * uCoverage - uCoverage / 4u) & 255u;
}

class gfxdc_sw
{
public:
    // Empty: no buffer, stride 1, bounds {0, 0, 0, 0}.
    gfxdc_sw();
    // Over a buffer that belongs to somebody else.
    gfxdc_sw(argb* pPixels, int32_t iWidth, int32_t iHeight, int32_t iStride);
    // With a new counted buffer of its own (pixels not cleared).
    gfxdc_sw(int32_t iWidth, int32_t iHeight);
    // An empty context followed by Assign: shares the other's buffer.
    gfxdc_sw(const gfxdc_sw& other);
    gfxdc_sw& operator=(const gfxdc_sw& other);
    virtual ~gfxdc_sw();

    // Buffer operations, replaced by the video-memory context.
    // A new counted buffer of width x height pixels, share count 1.
    virtual void AllocBuffer(int32_t iWidth, int32_t iHeight);
    // A buffer that belongs to somebody else; never freed by this context.
    virtual void AttachBuffer(argb* pPixels, int32_t iWidth, int32_t iHeight, int32_t iStride);
    // Another context's buffer; with GFXDC_SHARED the share count rises.
    virtual void ShareBuffer(argb* pPixels, const rect& rBounds, int32_t iStride, uint32_t uFlags);
    // Gives up this context's share (and clears GFXDC_SHARED, so a second
    // drop does nothing); the pixel pointer stays as it was. The software
    // versions count only buffers without GFXDC_VIDMEM: a video-memory
    // canvas keeps its count in its own header.
    virtual void DropBuffer();

    // A new buffer (through the virtual operations) and the default state.
    void Resize(int32_t iWidth, int32_t iHeight);
    void ResetState();
    // Shares the other's buffer and copies clip, origin and colours; the
    // blend operations stay this context's own.
    void Assign(const gfxdc_sw& other);

    // The caller's rectangle is cut to the bounds; the clip becomes it.
    void SetClipRect(rect& r);
    void SetClipRegion(const rectrgn& rgn);
    void SetOrigin(int32_t x, int32_t y);
    void SetForeColorDefault(argb cColour);
    void SetFillColorDefault(argb cColour);
    // Mode in the low 3 bits (blendmode).
    void SetForeColor(argb cColour, uint32_t uMode);
    void SetFillColor(argb cColour, uint32_t uMode);

    // Blends the foreground colour into one pixel (origin and clip apply).
    void BlendPixel(int32_t x, int32_t y);
    // Stores a pixel inside the bounds: no origin, no clip, no blending.
    bool SetPixel(int32_t x, int32_t y, argb cColour);
    // The pixel inside the bounds, else 0.
    argb GetPixel(int32_t x, int32_t y) const;

    // Drawing. Every operation walks the clip region.
    void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // Spans in device coordinates, both ends included.
    void HLine(int32_t x1, int32_t x2, int32_t y);
    void VLine(int32_t x, int32_t y1, int32_t y2);
    // Outline in the foreground colour; r is moved by the origin in place.
    void FrameRect(rect& r);
    // Fill in the fill colour and operation.
    void FillRect(rect r);
    // Blit of the source rectangle S onto the destination rectangle D with
    // orientation, optional stretching and alpha 0..255 (above 255 is full).
    void DrawImageTransformed(blitop uOp, const gfxdc_sw& src, rect rSrc, rect rDst, uint32_t uAlpha);
    // Blends the foreground colour through a 4-bit coverage mask; mask pixel
    // (rMask.x + u, rMask.y + v) goes to (x + u, y + v).
    void DrawGlyphMask(const uint32_t* puMask, int32_t iWordsPerRow, const rect& rMask, int32_t x, int32_t y);
    // The same through a text mask before its reduction: each cell holds
    // the four sub-pixel bits whose number is its coverage.
    void DrawSubPixelMask(const uint32_t* puMask, int32_t iWordsPerRow, const rect& rMask, int32_t x, int32_t y);
    // Plain copy to a point; uOp must be GFXMOV.
    void BlitCopy(blitop uOp, const gfxdc_sw& src, const rect& rSrc, int32_t x, int32_t y);
    void BlitOver(const gfxdc_sw& src, const rect& rSrc, int32_t x, int32_t y);
    // Screen-door blit showing about fAlpha of the source pixels.
    void BlitDissolve(const gfxdc_sw& src, const rect& rSrc, int32_t x, int32_t y, float fAlpha);
    // One bit a pixel, least significant first; set bits store the foreground colour.
    void DrawBitMask(const uint32_t* puBits, int32_t iWordsPerRow, const rect& rMask, int32_t x, int32_t y);
    // Straight-alpha R, G, B, A bytes into premultiplied pixels at (0, 0).
    void LoadRGBA(const uint8_t* pbyRGBA, int32_t iWidth, int32_t iHeight, int32_t iBytesPerRow);
    // Diagnostic fill, a different colour for every clip rectangle.
    void DebugFillRect(rect& r);
    // Replaces every pixel by a scrambled value.
    void Scramble();

    // State.
    argb* GetPixels() const { return m_pPixels; }
    int32_t GetStride() const { return m_iStride; }
    const rect& GetBounds() const { return m_rBounds; }
    int32_t GetWidth() const { return m_rBounds.w; }
    int32_t GetHeight() const { return m_rBounds.h; }
    uint32_t GetFlags() const { return m_uFlags; }
    const rectrgn& GetClip() const { return m_rgnClip; }
    int32_t GetOriginX() const { return m_iOriginX; }
    int32_t GetOriginY() const { return m_iOriginY; }
    argb GetForeColor() const { return m_cFore; }
    argb GetFillColor() const { return m_cFill; }
    uint32_t GetForeOp() const { return m_uForeOp; }
    uint32_t GetFillOp() const { return m_uFillOp; }
    // Share count of a counted buffer (GFXDC_SHARED), else 0.
    virtual uint32_t GetShareCount() const;

protected:
    // The next clip rectangle, cut to the bounds, skipping empty ones: the
    // clip always lies inside the bounds, but a descendant may change the
    // buffer without resetting it, and no drawing may leave the buffer.
    bool NextClipRect(rectrgnitt& Itt, rect& rOut) const
    {
        while (Itt.Next(rOut))
            if (IntersectRect(rOut, m_rBounds))
                return true;
        return false;
    }
    // The pixel at (x, y) of the buffer (bounds not checked).
    argb* PixelAt(int32_t x, int32_t y) const { return m_pPixels + static_cast<intptr_t>(y) * m_iStride + x; }

    uint32_t m_uFlags;
    argb* m_pPixels;
    int32_t m_iStride;
    rect m_rBounds;
    rectrgn m_rgnClip;
    int32_t m_iOriginX;
    int32_t m_iOriginY;
    argb m_cFore;
    argb m_cFill;
    uint32_t m_uForeOp;
    uint32_t m_uFillOp;

private:
    // The foreground colour into every pixel of r (device coordinates) that
    // a clip rectangle holds: the spans of HLine and VLine.
    void BlendForeRect(const rect& r);
    // Every pixel a mask of BITS bits a pixel covers at (x, y), clipped.
    template <uint32_t BITS, typename PIXELFN>
    void WalkMask(const uint32_t* puMask, int32_t iWordsPerRow, const rect& rMask, int32_t x, int32_t y, PIXELFN Fn);
    // The same walk a run at a time: Fn(first pixel, count, mask row, mask
    // column of the first pixel).
    template <uint32_t BITS, typename RUNFN>
    void WalkMaskRuns(const uint32_t* puMask, int32_t iWordsPerRow, const rect& rMask, int32_t x, int32_t y, RUNFN Fn);
    // DrawGlyphMask and DrawSubPixelMask: the cells' coverage by their value.
    void DrawCoverageCells(const uint32_t* puMask, int32_t iWordsPerRow, const rect& rMask, int32_t x, int32_t y,
                           bool bSubPixels);
};
