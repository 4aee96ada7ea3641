// Blits of the software drawing context: six orientations, optional
// bilinear stretching, alpha; the clip region is walked once per blit.
#include "gfx/gfxdc_sw.h"

#include "runtime/assertfail.h"

namespace {

int64_t Min64(int64_t a, int64_t b)
{
    return a < b ? a : b;
}
int64_t Max64(int64_t a, int64_t b)
{
    return a > b ? a : b;
}

// How an orientation lays the source axes onto the destination: with a
// quarter turn the source's x runs along the destination's y; a flipped
// axis runs backwards.
struct orientation {
    bool bSwap;
    bool bFlipX; // the source's x axis runs backwards
    bool bFlipY; // the source's y axis runs backwards
};

constexpr uint32_t ORIENT_SHIFT = 5;
constexpr uint32_t ORIENT_VALID_CNT = 6;
const orientation s_aOrient[ORIENT_VALID_CNT] = {
    {false, false, false}, // upright
    {true, false, true},   // quarter turn clockwise
    {false, true, true},   // half turn
    {true, true, false},   // quarter turn anticlockwise
    {false, true, false},  // mirrored left to right
    {false, false, true},  // mirrored top to bottom
};

// The only pixel of the source of a stretched blit whose source is empty.
const gfxdc_sw& ClearPixelSurface()
{
    static argb s_cClear = ARGB_ZERO;
    static const gfxdc_sw s_Clear(&s_cClear, 1, 1, 1);
    return s_Clear;
}

bool MoveRect(rect& r, int32_t iDx, int32_t iDy)
{
    const int64_t iX = static_cast<int64_t>(r.x) + iDx;
    const int64_t iY = static_cast<int64_t>(r.y) + iDy;
    if (iX < INT32_MIN || iX > INT32_MAX || iY < INT32_MIN || iY > INT32_MAX)
        return false;
    r.x = static_cast<int32_t>(iX);
    r.y = static_cast<int32_t>(iY);
    return true;
}

// Edges of the part of a destination axis [iLo, iHi) that remains when its
// source axis of iSrcLen pixels loses iCutLo at its start and iCutHi at its
// end. Stretched axes lose their share, rounded.
void CutAxis(int64_t& iLo, int64_t& iHi, int64_t iSrcLen, int64_t iCutLo, int64_t iCutHi, bool bFlip, bool bStretch)
{
    const int64_t iLen = iHi - iLo;
    int64_t iDstLo = iCutLo, iDstHi = iCutHi;
    if (bStretch && iSrcLen > 0) {
        iDstLo = (iCutLo * iLen + iSrcLen / 2) / iSrcLen;
        iDstHi = (iCutHi * iLen + iSrcLen / 2) / iSrcLen;
    }
    if (bFlip) {
        const int64_t iT = iDstLo;
        iDstLo = iDstHi;
        iDstHi = iT;
    }
    iLo += iDstLo;
    iHi -= iDstHi;
    if (iHi < iLo)
        iHi = iLo;
}

// Cuts S to the source bounds and D with it. False when nothing is left.
bool CutToSource(rect& rSrc, rect& rDst, const rect& rBounds, const orientation& Or, bool bStretch)
{
    const int64_t iLeft = Max64(rSrc.x, rBounds.x);
    const int64_t iTop = Max64(rSrc.y, rBounds.y);
    const int64_t iRight = Min64(static_cast<int64_t>(rSrc.x) + rSrc.w, static_cast<int64_t>(rBounds.x) + rBounds.w);
    const int64_t iBottom = Min64(static_cast<int64_t>(rSrc.y) + rSrc.h, static_cast<int64_t>(rBounds.y) + rBounds.h);
    if (iRight <= iLeft || iBottom <= iTop)
        return false;
    const int64_t iCutL = iLeft - rSrc.x, iCutR = rSrc.x + static_cast<int64_t>(rSrc.w) - iRight;
    const int64_t iCutT = iTop - rSrc.y, iCutB = rSrc.y + static_cast<int64_t>(rSrc.h) - iBottom;
    if (iCutL == 0 && iCutR == 0 && iCutT == 0 && iCutB == 0)
        return true;
    int64_t iDx0 = rDst.x, iDx1 = static_cast<int64_t>(rDst.x) + rDst.w;
    int64_t iDy0 = rDst.y, iDy1 = static_cast<int64_t>(rDst.y) + rDst.h;
    // The source's x axis lies along the destination's x, or its y when turned.
    int64_t& iXa0 = Or.bSwap ? iDy0 : iDx0;
    int64_t& iXa1 = Or.bSwap ? iDy1 : iDx1;
    int64_t& iYa0 = Or.bSwap ? iDx0 : iDy0;
    int64_t& iYa1 = Or.bSwap ? iDx1 : iDy1;
    CutAxis(iXa0, iXa1, rSrc.w, iCutL, iCutR, Or.bFlipX, bStretch);
    CutAxis(iYa0, iYa1, rSrc.h, iCutT, iCutB, Or.bFlipY, bStretch);
    rSrc = rect{static_cast<int32_t>(iLeft), static_cast<int32_t>(iTop), static_cast<int32_t>(iRight - iLeft),
                static_cast<int32_t>(iBottom - iTop)};
    rDst = rect{static_cast<int32_t>(iDx0), static_cast<int32_t>(iDy0), static_cast<int32_t>(iDx1 - iDx0),
                static_cast<int32_t>(iDy1 - iDy0)};
    return !RectIsEmpty(rDst);
}

// The walk of one clip part C of D in destination memory: the first pixel,
// the step between neighbours of a source row, the adjustment after a row,
// the run length and row count, and C's offset within D in source axes.
struct blitwalk {
    int32_t iStartX, iStartY;
    int32_t iStep;
    int32_t iRowAdj;
    int32_t n, m;
    int64_t iSx0, iSy0; // 64 bits: a stretched D may reach past 2^31
};

blitwalk WalkFor(uint32_t uOrient, const rect& c, const rect& d, int32_t iStride)
{
    const int32_t iCRight = c.x + c.w, iCBottom = c.y + c.h; // inside the buffer
    const int64_t iDRight = static_cast<int64_t>(d.x) + d.w, iDBottom = static_cast<int64_t>(d.y) + d.h;
    const int64_t iFromLeft = static_cast<int64_t>(c.x) - d.x, iFromTop = static_cast<int64_t>(c.y) - d.y;
    const int64_t iFromRight = iDRight - iCRight, iFromBottom = iDBottom - iCBottom;
    switch (uOrient) {
    case 0: // rows down
        return {c.x, c.y, 1, iStride - c.w, c.w, c.h, iFromLeft, iFromTop};
    case 1: // rows leftward
        return {iCRight - 1, c.y, iStride, -1 - iStride * c.h, c.h, c.w, iFromTop, iFromRight};
    case 2: // rows up
        return {iCRight - 1, iCBottom - 1, -1, c.w - iStride, c.w, c.h, iFromRight, iFromBottom};
    case 3: // rows rightward
        return {c.x, iCBottom - 1, -iStride, 1 + iStride * c.h, c.h, c.w, iFromBottom, iFromLeft};
    case 4: // rows down, right to left
        return {iCRight - 1, c.y, -1, iStride + c.w, c.w, c.h, iFromRight, iFromTop};
    default: // rows up, left to right
        return {c.x, iCBottom - 1, 1, -iStride - c.w, c.w, c.h, iFromLeft, iFromBottom};
    }
}

// Columns are sampled the same way in every row: their positions and
// weights are worked out once per band of columns, on the stack. Within a
// band the rows go in order, so source and destination are read and
// written the way memory runs.
constexpr int32_t STRETCH_BAND_CHUNKS = 4;
constexpr int32_t STRETCH_BAND_MAX = STRETCH_BAND_CHUNKS * STRETCH_ROW_MAX;

void StretchPart(const blitwalk& w, argb* pDst, const gfxdc_sw& src, const rect& s, const stretchaxis& Xs,
                 const stretchaxis& Ys, uint32_t uOp, uint32_t uAlpha)
{
    const rowblitter pfnBlit = g_apfnRowBlit[uOp];
    const intptr_t iSrcStride = src.GetStride();
    const argb* pSrcOrigin = src.GetPixels() + static_cast<intptr_t>(s.y) * iSrcStride + s.x;
    const intptr_t iDstRow = static_cast<intptr_t>(w.iStep) * w.n + w.iRowAdj;
    const bool bDirect = uOp == BLENDOP_COPY && w.iStep == 1 && src.GetPixels() != pDst;
    int32_t aiIx[STRETCH_BAND_MAX];
    uint8_t abyTx[STRETCH_BAND_MAX];
    uint16_t auTxLanes[STRETCH_BAND_MAX * STRETCH_WEIGHT_LANES];
    argb acSamples[STRETCH_ROW_MAX];
    for (int32_t iBand = 0; iBand < w.n; iBand += STRETCH_BAND_MAX) {
        const int32_t iBandCols = w.n - iBand < STRETCH_BAND_MAX ? w.n - iBand : STRETCH_BAND_MAX;
        for (int32_t i = 0; i < iBandCols; ++i) {
            uint32_t tx;
            Xs.At(static_cast<int64_t>(w.iSx0) + iBand + i, aiIx[i], tx);
            abyTx[i] = static_cast<uint8_t>(tx);
        }
        StretchWeightLanes(abyTx, iBandCols, auTxLanes);
        for (int32_t j = 0; j < w.m; ++j) {
            int32_t iy;
            uint32_t ty;
            Ys.At(static_cast<int64_t>(w.iSy0) + j, iy, ty);
            const argb* pRow = pSrcOrigin + iy * iSrcStride;
            // The next row is read only when it weighs something.
            const argb* pNext = ty ? pRow + iSrcStride : pRow;
            for (int32_t i0 = 0; i0 < iBandCols; i0 += STRETCH_ROW_MAX) {
                const int32_t iCols = iBandCols - i0 < STRETCH_ROW_MAX ? iBandCols - i0 : STRETCH_ROW_MAX;
                const stretchrow Row{pRow,  pNext, ty, aiIx + i0, abyTx + i0, auTxLanes + i0 * STRETCH_WEIGHT_LANES,
                                     iCols, s.w};
                argb* pDstRun = pDst + iDstRow * j + static_cast<intptr_t>(w.iStep) * (iBand + i0);
                // Copied samples of an upright row go straight to the
                // destination; otherwise they blend like the pixels of a
                // plain blit.
                if (bDirect) {
                    StretchSamplesVector(Row, pDstRun);
                    continue;
                }
                StretchSamplesVector(Row, acSamples);
                pfnBlit(iCols, 1, 0, w.iStep, 0, pDstRun, acSamples, uAlpha);
            }
        }
    }
}

} // namespace

void gfxdc_sw::DrawImageTransformed(blitop uOp, const gfxdc_sw& src, rect rSrc, rect rDst, uint32_t uAlpha)
{
    const uint32_t uOrient = (uOp & GFXORIENT_MASK) >> ORIENT_SHIFT;
    ASSERT_TEXT(uOrient < ORIENT_VALID_CNT, "0");
    const uint32_t uPixelOp = BlitModeOp(uOp & BLENDMODE_MASK, uAlpha);
    const rowblitter pfnBlit = g_apfnRowBlit[uPixelOp];
    if (!pfnBlit || !m_pPixels || m_rgnClip.IsEmpty())
        return;
    const uint32_t uK = uAlpha > ALPHA_OPAQUE ? ALPHA_OPAQUE : uAlpha;
    const orientation& Or = s_aOrient[uOrient];
    const bool bStretch = (uOp & GFXSTRETCH) != 0;
    if (!MoveRect(rDst, m_iOriginX, m_iOriginY) || !MoveRect(rSrc, src.GetOriginX(), src.GetOriginY()))
        return;
    if (rSrc.w < 0 || rSrc.h < 0)
        return;
    const gfxdc_sw* pSrc = &src;
    if (bStretch && (rSrc.w == 0 || rSrc.h == 0)) {
        pSrc = &ClearPixelSurface();
        rSrc = pSrc->GetBounds();
    }
    if (!bStretch) {
        rDst.w = Or.bSwap ? rSrc.h : rSrc.w;
        rDst.h = Or.bSwap ? rSrc.w : rSrc.h;
    }
    if (RectIsEmpty(rDst) || RectIsEmpty(rSrc) || !pSrc->GetPixels())
        return;
    // Sizes before any cutting give the scale.
    stretchaxis Xs{0, 0}, Ys{0, 0};
    auto SetScale = [&]() {
        const int32_t iDstAlongX = Or.bSwap ? rDst.h : rDst.w;
        const int32_t iDstAlongY = Or.bSwap ? rDst.w : rDst.h;
        Xs = {static_cast<uint64_t>(rSrc.w - 1), static_cast<uint64_t>(iDstAlongX - 1)};
        Ys = {static_cast<uint64_t>(rSrc.h - 1), static_cast<uint64_t>(iDstAlongY - 1)};
    };
    if (bStretch)
        SetScale();
    // Callers keep S inside the source; should one not, S is cut to the
    // source and D with it, so nothing outside the source is read.
    const rect rSrcBefore = rSrc;
    if (!CutToSource(rSrc, rDst, pSrc->GetBounds(), Or, bStretch))
        return;
    if (bStretch && (rSrc.w != rSrcBefore.w || rSrc.h != rSrcBefore.h))
        SetScale();
    rectrgnitt Itt(m_rgnClip);
    rect c;
    while (NextClipRect(Itt, c)) {
        if (!IntersectRect(c, rDst))
            continue;
        const blitwalk w = WalkFor(uOrient, c, rDst, m_iStride);
        argb* pStart = PixelAt(w.iStartX, w.iStartY);
        if (bStretch)
            StretchPart(w, pStart, *pSrc, rSrc, Xs, Ys, uPixelOp, uK);
        else
            pfnBlit(w.n, w.m, w.iRowAdj, w.iStep, pSrc->GetStride(), pStart,
                    pSrc->GetPixels() + static_cast<intptr_t>(rSrc.y + w.iSy0) * pSrc->GetStride() + rSrc.x + w.iSx0,
                    uK);
    }
}

void gfxdc_sw::BlitCopy(blitop uOp, const gfxdc_sw& src, const rect& rSrc, int32_t x, int32_t y)
{
    ASSERT_TEXT(uOp == GFXMOV, "iOp==GFXMOV");
    DrawImageTransformed(GFXMOV, src, rSrc, rect{x, y, rSrc.w, rSrc.h}, ALPHA_OPAQUE);
}

void gfxdc_sw::BlitOver(const gfxdc_sw& src, const rect& rSrc, int32_t x, int32_t y)
{
    DrawImageTransformed(BLENDMODE_OVER, src, rSrc, rect{x, y, rSrc.w, rSrc.h}, ALPHA_OPAQUE);
}

namespace {

uint32_t ReverseByte(uint32_t u)
{
    uint32_t uOut = 0;
    for (uint32_t b = 0; b < 8; ++b)
        if (u & (1u << b))
            uOut |= 0x80u >> b;
    return uOut;
}

// Columns and rows counted from 1 are drawn unless their lowest set bit is in m.
bool DissolveShows(int64_t i, uint32_t uMask)
{
    return (static_cast<uint64_t>(i & -i) & uMask) == 0;
}

} // namespace

void gfxdc_sw::BlitDissolve(const gfxdc_sw& src, const rect& rSrc, int32_t x, int32_t y, float fAlpha)
{
    if (fAlpha >= 1.0f) {
        BlitOver(src, rSrc, x, y);
        return;
    }
    if (!(fAlpha > 0.0f) || !m_pPixels || !src.GetPixels() || m_rgnClip.IsEmpty())
        return;
    const uint32_t uMask = ReverseByte(static_cast<uint32_t>((1.0f - fAlpha) * 256.0f) & 255u);
    rect rS = rSrc, rD{x, y, rSrc.w, rSrc.h};
    if (RectIsEmpty(rS) || !MoveRect(rD, m_iOriginX, m_iOriginY) || !MoveRect(rS, src.GetOriginX(), src.GetOriginY()) ||
        !CutToSource(rS, rD, src.GetBounds(), s_aOrient[0], false))
        return;
    rectrgnitt Itt(m_rgnClip);
    rect c;
    while (NextClipRect(Itt, c)) {
        if (!IntersectRect(c, rD))
            continue;
        for (int32_t py = c.y; py < c.y + c.h; ++py) {
            const int64_t iRow = static_cast<int64_t>(py) - rD.y + 1;
            if (!DissolveShows(iRow, uMask))
                continue;
            const argb* s = src.GetPixels() + static_cast<intptr_t>(rS.y + (py - rD.y)) * src.GetStride() + rS.x;
            argb* d = PixelAt(0, py);
            for (int32_t px = c.x; px < c.x + c.w; ++px) {
                const int64_t iCol = static_cast<int64_t>(px) - rD.x + 1;
                const argb cPix = s[px - rD.x];
                if (DissolveShows(iCol, uMask) && cPix != ARGB_ZERO)
                    d[px] = cPix;
            }
        }
    }
}
