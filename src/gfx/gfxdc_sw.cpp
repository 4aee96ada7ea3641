#include "gfx/gfxdc_sw.h"

#include "assertfail.h"

gfxdc_sw::gfxdc_sw()
    : m_uFlags(0), m_pPixels(nullptr), m_iStride(1), m_rBounds{0, 0, 0, 0}, m_iOriginX(0),
      m_iOriginY(0), m_cFore(GFXDC_DEFAULT_FORE), m_cFill(GFXDC_DEFAULT_FILL),
      m_uForeOp(BLENDOP_OVER), m_uFillOp(BLENDOP_OVER)
{
}
gfxdc_sw::gfxdc_sw(argb* pPixels, int32_t iWidth, int32_t iHeight, int32_t iStride) : gfxdc_sw()
{
    gfxdc_sw::AttachBuffer(pPixels, iWidth, iHeight, iStride);
    ResetState();
}
gfxdc_sw::gfxdc_sw(int32_t iWidth, int32_t iHeight) : gfxdc_sw()
{
    gfxdc_sw::AllocBuffer(iWidth, iHeight);
    ResetState();
}
gfxdc_sw::gfxdc_sw(const gfxdc_sw& other) : gfxdc_sw() { Assign(other); }
gfxdc_sw& gfxdc_sw::operator=(const gfxdc_sw& other) { Assign(other); return *this; }
gfxdc_sw::~gfxdc_sw() { gfxdc_sw::DropBuffer(); }
void gfxdc_sw::AllocBuffer(int32_t, int32_t) {}
void gfxdc_sw::AttachBuffer(argb*, int32_t, int32_t, int32_t) {}
void gfxdc_sw::ShareBuffer(argb*, const rect&, int32_t, uint32_t) {}
void gfxdc_sw::DropBuffer() {}
void gfxdc_sw::Resize(int32_t, int32_t) {}
void gfxdc_sw::ResetState() {}
void gfxdc_sw::Assign(const gfxdc_sw&) {}
void gfxdc_sw::SetClipRect(rect&) {}
void gfxdc_sw::SetClipRegion(const rectrgn&) {}
void gfxdc_sw::SetOrigin(int32_t x, int32_t y) { m_iOriginX = x; m_iOriginY = y; }
void gfxdc_sw::SetForeColorDefault(argb) {}
void gfxdc_sw::SetFillColorDefault(argb) {}
void gfxdc_sw::SetForeColor(argb, uint32_t) {}
void gfxdc_sw::SetFillColor(argb, uint32_t) {}
void gfxdc_sw::BlendPixel(int32_t, int32_t) {}
bool gfxdc_sw::SetPixel(int32_t, int32_t, argb) { return false; }
argb gfxdc_sw::GetPixel(int32_t, int32_t) const { return 0; }
uint32_t gfxdc_sw::GetShareCount() const { return 0; }
