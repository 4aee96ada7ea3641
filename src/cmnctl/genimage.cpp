/*
 * Makes arrow images for a screen style on demand and keeps them in one list. A request runs
 * through Make, which returns a cached entry, runs a generator, or first makes the base image and
 * derives the new one from it. The recipe table decides which of these applies. The cache owns the
 * canvases and hands out plain pointers, which last until the style is purged or the whole cache
 * is cleared.
 */
#include "cmnctl/genimage.h"

#include <memory>
#include <vector>

#include "cmnctl/direction.h"
#include "cmnctl/palette.h"
#include "gfx/gfxdc_vivante.h"

namespace cmnctl {

namespace {

typedef void (*generatorfn)(gfxdc& out, uint32_t uIdx, const screenstyle& style);

// An image drawn by a generator, or derived from another of its set.
struct recipe {
    generatorfn pfnGenerate;
    uint32_t uBase;
    blitop uOrient;
};

// Only indices 0 and 4 are drawn; the others lead back to them. Each derived entry names a base
// with a smaller index, so the recursion in Make ends: 7 needs 5, which needs 4, and the cache
// receives them in the order 4, 5, 7.
const recipe RECIPES[GENIMG_SET_CNT][GENIMG_PER_SET] = {{
    {GenerateArrow, 0, GFXUPRIGHT}, // up
    {nullptr, 0, GFXUPRIGHT},       // up
    {nullptr, 0, GFXMIRRORY},       // down
    {nullptr, 2, GFXUPRIGHT},       // down
    {GenerateArrow, 4, GFXUPRIGHT}, // left
    {nullptr, 4, GFXMIRRORX},       // right
    {nullptr, 4, GFXUPRIGHT},       // left
    {nullptr, 5, GFXUPRIGHT},       // right
}};

struct genentry {
    uint32_t uSet;
    uint32_t uIdx;
    // Not owned and compared by address alone. A style block changed in place keeps getting its
    // old images until they are purged.
    const screenstyle* pStyle;
    std::unique_ptr<gfxdc> pSurface;
};

std::vector<genentry>& Entries()
{
    static std::vector<genentry> s_vEntries;
    return s_vEntries;
}

uint32_t g_uGeneratorRuns = 0;
bool g_bCloseHookAdded = false;

genentry* FindEntry(uint32_t uSet, uint32_t uIdx, const screenstyle* pStyle)
{
    for (genentry& e : Entries())
        if (e.uSet == uSet && e.uIdx == uIdx && e.pStyle == pStyle)
            return &e;
    return nullptr;
}

gfxdc* NewEntry(uint32_t uSet, uint32_t uIdx, const screenstyle* pStyle, std::unique_ptr<gfxdc> pSurface)
{
    // The cached canvases must go before the engine does.
    if (!g_bCloseHookAdded) {
        GfxAddCloseHook(ClearGeneratedImages);
        g_bCloseHookAdded = true;
    }
    // Growing the list moves the owning pointers but not the canvases, so images handed out
    // earlier stay valid. Pointers to genentry do not survive it.
    gfxdc* pResult = pSurface.get();
    Entries().push_back(genentry{uSet, uIdx, pStyle, std::move(pSurface)});
    return pResult;
}

bool IsEmpty(const gfxdc& dc)
{
    return dc.GetWidth() <= 0 || dc.GetHeight() <= 0 || dc.GetPixels() == nullptr;
}

// A quarter turn keeps the pixels' shape: lengths scale by the aspect.
void TurnedSize(const gfxdc& base, const screenstyle& style, int32_t& iW, int32_t& iH)
{
    // An aspect without a positive side counts as square.
    bool bValid = style.iAspectX > 0 && style.iAspectY > 0;
    int64_t llAx = bValid ? style.iAspectX : 1;
    int64_t llAy = bValid ? style.iAspectY : 1;
    // Width and height change places, and the products are formed in 64 bits before dividing. A 12
    // by 20 base with aspect 2:1 becomes 20 * 2 / 1 = 40 wide and 12 * 1 / 2 = 6 high.
    iW = int32_t(int64_t(base.GetHeight()) * llAx / llAy);
    iH = int32_t(int64_t(base.GetWidth()) * llAy / llAx);
}

gfxdc* Make(uint32_t uSet, uint32_t uIdx, const screenstyle* pStyle)
{
    if (genentry* pEntry = FindEntry(uSet, uIdx, pStyle))
        return pEntry->pSurface.get();
    const recipe& r = RECIPES[uSet][uIdx];
    if (r.pfnGenerate != nullptr) {
        gfxdc tmp;
        r.pfnGenerate(tmp, uIdx, *pStyle);
        ++g_uGeneratorRuns;
        return NewEntry(uSet, uIdx, pStyle, std::unique_ptr<gfxdc>(new gfxdc(tmp)));
    }
    // An entry without a generator that names itself as base has nothing to derive from, so it
    // gets an empty canvas instead of recursing forever.
    if (r.uBase == uIdx)
        return NewEntry(uSet, uIdx, pStyle, std::unique_ptr<gfxdc>(new gfxdc()));
    gfxdc* pBase = Make(uSet, r.uBase, pStyle);
    return NewEntry(uSet, uIdx, pStyle, DeriveImage(*pBase, r.uOrient, *pStyle));
}

// Scratch lines of the solid triangle, drawn twice the size of the result.
// Along: the axis the triangle's base runs on; apex and base across it.
void DrawTriangle(gfxdc& scratch, bool bSwapped, int32_t iA, int32_t iApex, int32_t iBase)
{
    // The lines fan out from two neighbouring apex positions, one for each half of the base. With
    // iA = 3, base positions 1 and 2 start from 2, and positions 3 and 4 start from 3. With iA = 1
    // no line is drawn.
    for (int32_t i = 1; i <= 2 * iA - 2; ++i) {
        int32_t iFrom = i < iA ? iA - 1 : iA;
        if (bSwapped)
            scratch.DrawLine(iApex, iFrom, iBase, i);
        else
            scratch.DrawLine(iFrom, iApex, i, iBase);
    }
}

} // namespace

std::unique_ptr<gfxdc> DeriveImage(const gfxdc& base, uint32_t uOrient, const screenstyle& style)
{
    if (uOrient == GFXUPRIGHT || IsEmpty(base))
        return std::unique_ptr<gfxdc>(new gfxdc(base));
    bool bQuarter = uOrient == GFXROTCW || uOrient == GFXROTCCW;
    int32_t iW = base.GetWidth();
    int32_t iH = base.GetHeight();
    if (bQuarter)
        TurnedSize(base, style, iW, iH);
    // The division in TurnedSize can round a thin image down to nothing.
    if (iW <= 0 || iH <= 0)
        return std::unique_ptr<gfxdc>(new gfxdc());
    std::unique_ptr<gfxdc> pOut(new gfxdc(iW, iH));
    rect rSrc = base.GetBounds();
    rect rDst = pOut->GetBounds();
    // A quarter turn may change the lengths by the aspect and so needs stretching; a mirror has
    // source and target of equal size.
    pOut->Blit(bQuarter ? (uOrient | GFXSTRETCH) : uOrient, base, rSrc, rDst, ALPHA_OPAQUE);
    return pOut;
}

void GenerateArrow(gfxdc& out, uint32_t uIdx, const screenstyle& style)
{
    constexpr int64_t ARROW_RATIO_NUM = 214;
    constexpr int64_t ARROW_RATIO_DEN = 128;
    bool bSwapped = (uIdx & DIR_VERTICAL) != 0;
    // Along: the arrow's width; across: the direction it points.
    int32_t iAlong = bSwapped ? style.iCellHeight : style.iCellWidth;
    int32_t iAcross = bSwapped ? style.iCellWidth : style.iCellHeight;
    int32_t iHalf = iAlong / 2;
    // Forces an odd width: a cell of 16 gives half 8 and so 7, a cell of 14 gives 7 directly.
    int32_t iA = (iHalf % 2 == 1) ? iHalf : iHalf - 1;
    // Cells of a pixel or less leave no room for a triangle.
    if (iA < 1 || iAcross < 1)
        return;
    // For a 16 by 16 cell, iA is 7 and iB = 16 * 214 * 7 / (16 * 128) + 1 = 12. The scratch is
    // then 14 by 12 and the upright arrow 7 by 6. Rounding iB down to the even iE keeps the
    // scratch exactly twice the result.
    int32_t iB = int32_t(int64_t(iAcross) * ARROW_RATIO_NUM * iA / (int64_t(iAlong) * ARROW_RATIO_DEN)) + 1;
    int32_t iE = iB & ~1;
    if (iB / 2 < 1 || iE < 2)
        return;
    gfxdc scratch = bSwapped ? gfxdc(iE, 2 * iA) : gfxdc(2 * iA, iE);
    scratch.SetFillColor(ARGB_ZERO, BLENDMODE_COPY);
    rect rAll = scratch.GetBounds();
    scratch.FillRect(rAll);
    scratch.SetForeColor(PALETTE_ARROW, BLENDMODE_COPY);
    // Up and left (bit 1 clear, bit 0 clear): the apex at the start.
    bool bTowardEnd = bSwapped ? (uIdx & DIR_X_REVERSED) != 0 : (uIdx & DIR_Y_REVERSED) != 0;
    int32_t iApex = bTowardEnd ? iE - 2 : 1;
    int32_t iBase = bTowardEnd ? 0 : iE - 1;
    DrawTriangle(scratch, bSwapped, iA, iApex, iBase);

    if (bSwapped)
        out.Resize(iB / 2, iA);
    else
        out.Resize(iA, iB / 2);
    rect rSrc = scratch.GetBounds();
    rect rDst = out.GetBounds();
    out.Blit(GFXSTRETCH, scratch, rSrc, rDst, ALPHA_OPAQUE);
}

gfxdc* GetGeneratedImage(uint32_t uSet, uint32_t uIdx, const screenstyle* pStyle)
{
    // Make indexes the recipe table and dereferences the style without further checks.
    if (uSet >= GENIMG_SET_CNT || uIdx >= GENIMG_PER_SET || pStyle == nullptr)
        return nullptr;
    return Make(uSet, uIdx, pStyle);
}

void PurgeGeneratedImages(const screenstyle* pStyle)
{
    std::vector<genentry>& v = Entries();
    for (size_t i = 0; i < v.size();) {
        // Erasing moves the next entry into position i, so the index advances only when an entry
        // is kept.
        if (v[i].pStyle == pStyle)
            v.erase(v.begin() + ptrdiff_t(i));
        else
            ++i;
    }
}

void ClearGeneratedImages()
{
    Entries().clear();
}

uint32_t GetGeneratedImageCount()
{
    return uint32_t(Entries().size());
}

bool GetGeneratedImageEntry(uint32_t uPos, uint32_t& uSet, uint32_t& uIdx, const screenstyle*& pStyle)
{
    if (uPos >= Entries().size())
        return false;
    const genentry& e = Entries()[uPos];
    uSet = e.uSet;
    uIdx = e.uIdx;
    pStyle = e.pStyle;
    return true;
}

uint32_t GetGeneratorRuns()
{
    return g_uGeneratorRuns;
}

} // namespace cmnctl
