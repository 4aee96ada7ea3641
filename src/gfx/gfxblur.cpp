/*
 * Turns the radius into three odd box widths, then sums every row and after that every column
 * three times over those boxes, which comes close to a Gaussian. Each channel of a line is summed
 * on its own and divided once by the product of the widths. The working arrays are shared by all
 * calls, so they must be long enough before a line is blurred and only one blur may run at a time.
 */
#include "gfx/gfxblur.h"

#include <cmath>
#include <vector>

namespace {

constexpr uint32_t BOX_PASS_CNT = 3;
constexpr uint32_t BOX_MAX = 255;
constexpr uint32_t CHANNEL_CNT = 4;

// Grown to the longest row or column asked for, kept until exit.
struct blurscratch {
    std::vector<uint64_t> vullIn;
    std::vector<uint64_t> vullOut;
    std::vector<argb> vcLine;
};
blurscratch g_scratch;

// One box pass: every element becomes the sum over the box around it, the
// ends repeated.
void BoxPass(const std::vector<uint64_t>& vIn, std::vector<uint64_t>& vOut, uint32_t uLen, uint32_t uBox)
{
    // Only an odd uBox adds exactly uBox elements, which the divisor in BlurLine counts on; a
    // width of 4 would add 5. For a box of 5 at i = 0 the elements are 0, 0, 0, 1, 2.
    int64_t iHalf = uBox / 2;
    int64_t iLast = int64_t(uLen) - 1;
    for (int64_t i = 0; i < int64_t(uLen); ++i) {
        uint64_t ullSum = 0;
        for (int64_t k = i - iHalf; k <= i + iHalf; ++k)
            ullSum += vIn[size_t(k < 0 ? 0 : (k > iLast ? iLast : k))];
        vOut[size_t(i)] = ullSum;
    }
}

// Blurs a line of pixels in place.
void BlurLine(argb* pLine, uint32_t uLen, const uint32_t auBox[BOX_PASS_CNT])
{
    blurscratch& s = g_scratch;
    uint64_t ullScale = uint64_t(auBox[0]) * auBox[1] * auBox[2];
    std::vector<argb> vcOut(pLine, pLine + uLen);
    for (uint32_t uCh = 0; uCh < CHANNEL_CNT; ++uCh) {
        uint32_t uShift = 8 * uCh;
        for (uint32_t i = 0; i < uLen; ++i)
            s.vullIn[i] = (pLine[i] >> uShift) & 0xFF;
        // The sums stay undivided between passes, so rounding happens once; the third pass leaves
        // the result in vullOut.
        BoxPass(s.vullIn, s.vullOut, uLen, auBox[0]);
        BoxPass(s.vullOut, s.vullIn, uLen, auBox[1]);
        BoxPass(s.vullIn, s.vullOut, uLen, auBox[2]);
        for (uint32_t i = 0; i < uLen; ++i) {
            // Half the divisor is added to round to nearest: with widths 3, 3, 5 a line of
            // constant 200 sums to 9000, and (9000 + 22) / 45 gives 200.
            uint64_t ullValue = (s.vullOut[i] + ullScale / 2) / ullScale;
            vcOut[i] = (vcOut[i] & ~(0xFFu << uShift)) | uint32_t(ullValue > 255 ? 255 : ullValue) << uShift;
        }
    }
    for (uint32_t i = 0; i < uLen; ++i)
        pLine[i] = vcOut[i];
}

} // namespace

void BlurBoxWidths(float fSigma, uint32_t auWidth[BOX_PASS_CNT])
{
    double dSigma2 = double(fSigma) * double(fSigma);
    double dIdeal = std::sqrt(12.0 * dSigma2 / BOX_PASS_CNT + 1.0);
    int64_t iLower = int64_t(std::floor(dIdeal));
    if (iLower % 2 == 0)
        --iLower;
    if (iLower < 1)
        iLower = 1;
    int64_t iUpper = iLower + 2;
    // How many passes take the smaller width so that the variances of the boxes add up to about
    // fSigma squared. For fSigma 2 the ideal width is 4.12, the odd widths around it are 3 and 5,
    // and dM = 1.5 rounds to 2, giving 3, 3, 5.
    double dM = (12.0 * dSigma2 - BOX_PASS_CNT * double(iLower * iLower) - 4.0 * BOX_PASS_CNT * double(iLower) -
                 BOX_PASS_CNT * BOX_PASS_CNT) /
                (-4.0 * double(iLower) - 4.0);
    int64_t iM = int64_t(std::llround(dM));
    for (uint32_t uPass = 0; uPass < BOX_PASS_CNT; ++uPass) {
        int64_t iWidth = int64_t(uPass) < iM ? iLower : iUpper;
        auWidth[uPass] = uint32_t(iWidth > int64_t(BOX_MAX) ? BOX_MAX : iWidth);
    }
}

void GfxBlur(gfxdc_vivante& dst, const gfxdc_vivante& src, int32_t x, int32_t y, const rect& rSrc, float fRadius)
{
    if (rSrc.w < 1 || rSrc.h < 1 || !(fRadius > 0.0f))
        return;
    rect rCut = rSrc;
    if (!IntersectRect(rCut, src.GetBounds()))
        return;
    // What was cut off at the left and top moves the target too: with rSrc.x = -3 and bounds from
    // 0, x grows by 3.
    x += rCut.x - rSrc.x;
    y += rCut.y - rSrc.y;
    if (rCut.w < 2) {
        if (&dst != &src) {
            rect rS = rCut;
            rect rD = {x, y, rCut.w, rCut.h};
            dst.Blit(GFXMOV, src, rS, rD, ALPHA_OPAQUE);
        }
        return;
    }
    uint32_t auBox[BOX_PASS_CNT];
    BlurBoxWidths(fRadius, auBox);
    uint32_t uLongest = uint32_t(rCut.w > rCut.h ? rCut.w : rCut.h);
    if (g_scratch.vullIn.size() < uLongest) {
        g_scratch.vullIn.resize(uLongest);
        g_scratch.vullOut.resize(uLongest);
        g_scratch.vcLine.resize(uLongest);
    }
    // Rows first into a copy (the destination may be the source), then columns.
    std::vector<argb> vcImage(size_t(rCut.w) * size_t(rCut.h));
    for (int32_t j = 0; j < rCut.h; ++j) {
        argb* pRow = &vcImage[size_t(j) * size_t(rCut.w)];
        for (int32_t i = 0; i < rCut.w; ++i)
            pRow[i] = src.GetPixel(rCut.x + i, rCut.y + j);
        BlurLine(pRow, uint32_t(rCut.w), auBox);
    }
    argb* pColumn = g_scratch.vcLine.data();
    for (int32_t i = 0; i < rCut.w; ++i) {
        for (int32_t j = 0; j < rCut.h; ++j)
            pColumn[j] = vcImage[size_t(j) * size_t(rCut.w) + size_t(i)];
        BlurLine(pColumn, uint32_t(rCut.h), auBox);
        for (int32_t j = 0; j < rCut.h; ++j)
            dst.SetPixel(x + i, y + j, pColumn[j]);
    }
}
