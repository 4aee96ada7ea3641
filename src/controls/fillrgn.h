// Fills a region (a set of rectangles, in screen coordinates) with one
// colour: a background that leaves holes for the controls drawn over it.
#pragma once

#include <cstdint>

#include "gfx/gfxblend.h"
#include "gfx/rectrgn.h"
#include "winman/control.h"

class fillrgn : public control
{
public:
    explicit fillrgn(control* pParent);
    ~fillrgn() override;

    void SetColour(argb cColour, uint16_t uBlendMode);
    // The region is copied.
    void SetRegion(const rectrgn& rgn);
    const rectrgn& GetRegion() const { return m_rgn; }
    argb GetColour() const { return m_cColour; }
    uint16_t GetBlendMode() const { return m_uBlendMode; }

    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;

private:
    argb m_cColour;
    uint16_t m_uBlendMode;
    rectrgn m_rgn;
    rectrgn m_rgnScratch;
};
