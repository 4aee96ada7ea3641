// The drawing context whose pixels normally live in video memory of the 2D
// engine: fills and blits between video-memory surfaces run on the engine,
// everything else falls back to the software operations. gfxdc, the surface
// type handed around the whole program, is this context.
//
// A canvas is one block of video memory: a 64-byte header (the engine's
// node handle, the engine address of the first pixel, the share count) and
// rows of pixels 64-byte aligned after it.
#pragma once

#include <cstdint>

#include "gfx/gfxdc_sw.h"

class gfxdc_vivante : public gfxdc_sw
{
public:
    gfxdc_vivante();
    // Over a foreign buffer (not in video memory, not counted).
    gfxdc_vivante(argb* pPixels, int32_t iWidth, int32_t iHeight, int32_t iStride);
    // A new canvas in video memory (pixels not cleared).
    gfxdc_vivante(int32_t iWidth, int32_t iHeight);
    // Shares the other's canvas, its engine address too.
    gfxdc_vivante(const gfxdc_vivante& other);
    gfxdc_vivante& operator=(const gfxdc_vivante& other);
    ~gfxdc_vivante() override;

    void AllocBuffer(int32_t iWidth, int32_t iHeight) override;
    void AttachBuffer(argb* pPixels, int32_t iWidth, int32_t iHeight, int32_t iStride) override;
    void ShareBuffer(argb* pPixels, const rect& rBounds, int32_t iStride, uint32_t uFlags) override;
    void DropBuffer() override;
    uint32_t GetShareCount() const override;

    // On the engine when this canvas is in video memory; the rectangle is
    // moved by the origin and cut at 0 in place then. Fill operation 10 and
    // surfaces outside video memory go to software, leaving it alone.
    void FillRect(rect& r);
    // Copies or blends rSrc of src into rDst (blitop: mode, stretching,
    // orientation), alpha 0..255. Between two video-memory surfaces on the
    // engine, with both rectangles adjusted in place as drawn; else in
    // software, leaving them alone.
    void Blit(blitop uOp, const gfxdc_vivante& src, rect& rSrc, rect& rDst, uint32_t uAlpha);
    // Plain copy to a point; uOp must be GFXMOV.
    void BlitAt(blitop uOp, const gfxdc_vivante& src, const rect& rSrc, int32_t x, int32_t y);
    void BlitOverAt(const gfxdc_vivante& src, const rect& rSrc, int32_t x, int32_t y);

    // Engine address of the first pixel; meaningful while GFXDC_VIDMEM is set.
    uint32_t GetGpuAddress() const { return m_uGpuAddress; }

protected:
    uint32_t m_uGpuAddress;
    // The engine session that made the canvas: one made before the engine
    // was last closed is gone and must not be touched.
    uint32_t m_uSession;
};

class gfxdc : public gfxdc_vivante
{
public:
    using gfxdc_vivante::gfxdc_vivante;
    gfxdc() = default;
    // An n x n canvas filled with 0xFFFF00FF.
    explicit gfxdc(int32_t iSize);
};

// The engine's objects: made by GfxEngineOpen (false with a critical log
// line when the engine cannot be had), destroyed by GfxEngineClose, which
// first runs the close hooks and gives back the scratch canvas, so that no
// canvas outlives the engine.
bool GfxEngineOpen();
void GfxEngineClose();
bool GfxEngineIsOpen();
typedef void (*gfxclosehook)();
void GfxAddCloseHook(gfxclosehook pfnHook);
