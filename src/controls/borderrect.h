// A filled rectangle with a one-pixel border, for frames and plain boxes.
#pragma once

#include <cstdint>

#include "gfx/gfxblend.h"
#include "winman/control.h"

class borderrect : public control
{
public:
    explicit borderrect(control* pParent);
    ~borderrect() override;

    void SetFill(argb cColour);
    void SetBorder(argb cColour);
    argb GetFill() const { return m_cFill; }
    argb GetBorder() const { return m_cBorder; }

    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;

private:
    argb m_cFill;
    argb m_cBorder;
};
