/*
 * Paints four anti-aliased corner images over the screen. MakeTable works out the edge alphas of
 * one corner from a few fixed rows, corners::Build turns them into the top-left image and mirrors
 * that into the other three, and Draw blits all four. Table and images live in function-local
 * statics shared by every vframe; the images are built at the first call of Corner.
 */
#include "controls/vframe.h"

#include <algorithm>
#include <cstring>

#include "cmnctl/palette.h"
#include "gfx/gfxdc_vivante.h"
#include "runtime/assertfail.h"

namespace {

// Rows whose values are fixed exactly.
struct fixedrow {
    int32_t iRow;
    int32_t iOpaque;    // leading 255s
    uint8_t abyEdge[3]; // then these (0 ends the list), then zeros
};
// Rows must ascend, start at 0 and end at the last band row, since MakeTable fills only these and
// the rows between them. Opaque count plus edge values must not exceed VFRAME_BAND_DEPTH; rows 0
// and 1 use all 30.
const fixedrow FIXED_ROWS[] = {
    {0, 29, {181, 0, 0}}, {1, 28, {181, 9, 0}}, {10, 20, {205, 10, 0}}, {30, 8, {172, 1, 0}}, {50, 1, {247, 25, 0}},
    {60, 0, {81, 0, 0}},  {64, 0, {20, 0, 0}},  {65, 0, {7, 0, 0}},     {66, 0, {1, 0, 0}},
};
constexpr size_t FIXED_CNT = sizeof(FIXED_ROWS) / sizeof(FIXED_ROWS[0]);

struct cornertable {
    uint8_t aby[VFRAME_BAND_ROWS][VFRAME_BAND_DEPTH];
};

// How deep the black reaches into a row, in 1/255 pixel: its alphas summed.
int32_t Depth(const fixedrow& f)
{
    int32_t iDepth = f.iOpaque * 255;
    for (int32_t k = 0; k < 3 && f.abyEdge[k] != 0; k++)
        iDepth += f.abyEdge[k];
    return iDepth;
}

// Between the fixed rows the edge's depth runs straight from one to the
// next (the arc is nearly straight over so few pixels); a row of a given
// depth is opaque up to the edge pixel, which takes the remainder.
void FillRow(uint8_t* pRow, int32_t iDepth)
{
    std::memset(pRow, 0, VFRAME_BAND_DEPTH);
    // The cap keeps both the fill and the edge pixel inside the row.
    const int32_t iFull = std::min(iDepth / 255, VFRAME_BAND_DEPTH);
    std::memset(pRow, 255, size_t(iFull));
    if (iFull < VFRAME_BAND_DEPTH)
        pRow[iFull] = static_cast<uint8_t>(iDepth % 255);
}

cornertable MakeTable()
{
    cornertable t;
    for (size_t k = 0; k + 1 < FIXED_CNT; k++) {
        const fixedrow& a = FIXED_ROWS[k];
        const fixedrow& b = FIXED_ROWS[k + 1];
        const int32_t iSpan = b.iRow - a.iRow;
        for (int32_t i = a.iRow + 1; i < b.iRow; i++) {
            const int32_t iStep = i - a.iRow;
            // Weighted mean of the two depths, with half the span added to round. Row 20 lies
            // midway between row 10 (20 * 255 + 215 = 5315) and row 30 (8 * 255 + 173 = 2213),
            // which gives 3764: 14 opaque pixels and an edge alpha of 194.
            FillRow(t.aby[i], (Depth(a) * (iSpan - iStep) + Depth(b) * iStep + iSpan / 2) / iSpan);
        }
    }
    // The fixed rows are copied as listed, because going through FillRow would merge their edge
    // values into a single pixel.
    for (const fixedrow& f : FIXED_ROWS) {
        uint8_t* pRow = t.aby[f.iRow];
        std::memset(pRow, 0, VFRAME_BAND_DEPTH);
        std::memset(pRow, 255, size_t(f.iOpaque));
        for (int32_t k = 0; k < 3 && f.abyEdge[k] != 0; k++)
            pRow[f.iOpaque + k] = f.abyEdge[k];
    }
    return t;
}

constexpr int32_t CORNER_PIXELS = VFRAME_CORNER * VFRAME_CORNER;

// The drawing contexts point into aPixels of the same object, so it must not be copied or moved;
// Corners keeps the one instance in place.
struct corners {
    argb aPixels[VFRAME_CORNER_CNT][CORNER_PIXELS];
    gfxdc aDC[VFRAME_CORNER_CNT];
    uint32_t uBuilt = 0;

    corners()
    {
        for (uint32_t c = 0; c < VFRAME_CORNER_CNT; c++) {
            aDC[c].AttachBuffer(aPixels[c], VFRAME_CORNER, VFRAME_CORNER, VFRAME_CORNER);
            aDC[c].ResetState();
        }
    }

    void Build()
    {
        const auto& table = vframe::AlphaTable();
        gfxdc& tl = aDC[VFRAME_TOP_LEFT];
        for (int32_t i = 0; i < VFRAME_BAND_ROWS; i++)
            for (int32_t j = 0; j < VFRAME_BAND_DEPTH; j++) {
                // The alpha goes into the top byte and the colour stays 0, which is black: 181
                // becomes 0xB5000000.
                const argb c = argb(table[i][j]) << 24;
                tl.SetPixel(VFRAME_BAND_START + i, j, c);
                // The same value mirrored about the diagonal. The two bands overlap in the 2 by 2
                // square at 28, where rows 0 and 1 agree (181 at both mixed pixels), so the order
                // of writing doesn't matter.
                tl.SetPixel(j, VFRAME_BAND_START + i, c);
            }
        // The square the bands leave free towards the screen's corner is solid; the one on the
        // inner side is cleared below. With the bands they cover all 95 by 95 pixels.
        rect rOpaque = {0, 0, VFRAME_BAND_START, VFRAME_BAND_START};
        tl.SetFillColor(PALETTE_FRAME, BLENDMODE_COPY);
        tl.FillRect(rOpaque);
        rect rInside = {VFRAME_BAND_DEPTH, VFRAME_BAND_DEPTH, VFRAME_CORNER - VFRAME_BAND_DEPTH,
                        VFRAME_CORNER - VFRAME_BAND_DEPTH};
        tl.SetFillColor(ARGB_ZERO, BLENDMODE_COPY);
        tl.FillRect(rInside);

        const argb* pTL = aPixels[VFRAME_TOP_LEFT];
        argb* pBL = aPixels[VFRAME_BOTTOM_LEFT];
        argb* pTR = aPixels[VFRAME_TOP_RIGHT];
        argb* pBR = aPixels[VFRAME_BOTTOM_RIGHT];
        // Flips the rows, so row 0 of the bottom-left image is row 94 of the top-left one. This
        // has to come before the next loop, which makes the bottom-right image from it.
        for (int32_t y = 0; y < VFRAME_CORNER; y++)
            std::memcpy(pBL + y * VFRAME_CORNER, pTL + (VFRAME_CORNER - 1 - y) * VFRAME_CORNER,
                        sizeof(argb) * VFRAME_CORNER);
        for (int32_t y = 0; y < VFRAME_CORNER; y++)
            for (int32_t x = 0; x < VFRAME_CORNER; x++) {
                pTR[y * VFRAME_CORNER + x] = pTL[y * VFRAME_CORNER + VFRAME_CORNER - 1 - x];
                pBR[y * VFRAME_CORNER + x] = pBL[y * VFRAME_CORNER + VFRAME_CORNER - 1 - x];
            }
        uBuilt++;
    }
};

corners& Corners()
{
    static corners s_corners;
    return s_corners;
}

// Where each corner goes on the screen.
struct cornerpos {
    int32_t x;
    int32_t y;
};
// In the order of vframecorner, clockwise from the top left, as Draw uses one index for image and
// position. The right corners start at x 929, the lower ones at y 673.
const cornerpos CORNER_POS[VFRAME_CORNER_CNT] = {
    {0, 0},
    {VFRAME_SCREEN_W - VFRAME_CORNER, 0},
    {VFRAME_SCREEN_W - VFRAME_CORNER, VFRAME_SCREEN_H - VFRAME_CORNER},
    {0, VFRAME_SCREEN_H - VFRAME_CORNER},
};

} // namespace

vframe::vframe(control* pParent) : control(pParent, true)
{
    // CORNER_POS holds screen coordinates, so the control starts at 0, 0 and spans the whole
    // screen.
    control::SetRect(rect{0, 0, VFRAME_SCREEN_W, VFRAME_SCREEN_H});
    control::SetZ(VFRAME_Z);
}

vframe::~vframe() = default;

const uint8_t (&vframe::AlphaTable())[VFRAME_BAND_ROWS][VFRAME_BAND_DEPTH]
{
    // Made at the first call and kept for the life of the program, so the returned reference stays
    // valid.
    static const cornertable s_table = MakeTable();
    return s_table.aby;
}

const gfxdc& vframe::Corner(uint32_t uCorner)
{
    ASSERT(uCorner < VFRAME_CORNER_CNT);
    corners& c = Corners();
    // Building waits until a corner is asked for, and uBuilt then prevents a second run.
    if (c.uBuilt == 0)
        c.Build();
    return c.aDC[uCorner];
}

uint32_t vframe::BuildCount()
{
    // Creates the holder if needed but doesn't build, so asking leaves the count unchanged.
    return Corners().uBuilt;
}

void vframe::Draw(gfxdc* pDC, const rect*, controlrenderer*)
{
    for (uint32_t c = 0; c < VFRAME_CORNER_CNT; c++) {
        const gfxdc& corner = Corner(c);
        rect rSrc = corner.GetBounds();
        rect rDst = {CORNER_POS[c].x, CORNER_POS[c].y, VFRAME_CORNER, VFRAME_CORNER};
        // Blended over what is already there, so the edge pixels mix with the page and the clear
        // inner part leaves it visible.
        pDC->Blit(BLENDMODE_OVER, corner, rSrc, rDst, ALPHA_OPAQUE);
    }
}
