// Any sequence of region operations and drawing calls, with any rectangles,
// origins and operations: the regions stay disjoint and no drawing reads or
// writes outside its surfaces (the sanitizer watches the buffers).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gfx/gfxdc_sw.h"

namespace {

// Runs the input as a small program: each step takes one byte modulo 16 as its operation and reads
// the operands it needs through the reader. Two regions and two surfaces, with their clip, origins
// and colours, live through all steps, so each operation works on what earlier ones left. After
// every step both regions and the target's clip are checked for overlaps. Past the end the reader
// returns zeros, so a step cut short still completes, and the loop stops after at most 199 steps.
class bytereader
{
public:
    bytereader(const uint8_t* pData, size_t uSize) : m_pData(pData), m_uSize(uSize) {}
    bool More() const { return m_uPos < m_uSize; }
    uint8_t Byte() { return m_uPos < m_uSize ? m_pData[m_uPos++] : 0; }
    uint32_t Word()
    {
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i)
            u = u << 8 | Byte();
        return u;
    }
    // Mostly small coordinates near the surfaces, now and then extreme ones.
    int32_t Coord()
    {
        // Kinds below 0xF0 give -32 to 31, a signed byte divided by four. The other sixteen index
        // the table, so 0xF0 gives INT32_MIN and 0xF5 gives INT32_MAX.
        const uint8_t byKind = Byte();
        if (byKind < 0xF0)
            return static_cast<int8_t>(Byte()) / 4;
        const int32_t aiExtreme[] = {INT32_MIN, INT32_MIN + 1, -65536, 65536, INT32_MAX - 1, INT32_MAX};
        return aiExtreme[byKind % 6];
    }
    // Braced initialisers are evaluated left to right, so the fields take their bytes in written
    // order.
    rect Rect() { return rect{Coord(), Coord(), Coord(), Coord()}; }

private:
    const uint8_t* m_pData;
    size_t m_uSize;
    size_t m_uPos = 0;
};

// Compares each pair of rectangles once and aborts on the first overlap.
void CheckDisjoint(const rectrgn& Rgn)
{
    for (uint32_t i = 0; i < Rgn.GetCount(); ++i)
        for (uint32_t j = i + 1; j < Rgn.GetCount(); ++j) {
            rect a = Rgn.GetRect(i);
            if (IntersectRect(a, Rgn.GetRect(j)))
                abort();
        }
}

// Three 32-bit words for 24 pixels makes four bits a pixel.
constexpr int32_t MASK_WORDS = 3; // 24 pixels a row
constexpr int32_t MASK_ROWS = 10;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    bytereader In(pData, uSize);
    gfxdc_sw Dst(16, 12), Src(9, 7);
    memset(Dst.GetPixels(), 0x55, 16 * 12 * sizeof(argb));
    // Every pixel differs, and no byte carries into the next: the last, 62, is 0xF8BA7C3E. The top
    // byte is the largest in each pixel, so no colour exceeds its alpha.
    for (int32_t i = 0; i < 9 * 7; ++i)
        Src.GetPixels()[i] = static_cast<argb>(i) * 0x04030201u;
    uint32_t auMask[MASK_WORDS * MASK_ROWS];
    for (uint32_t& u : auMask)
        u = 0x43210432u;
    rectrgn Rgn, Other;
    int iSteps = 0;
    while (In.More() && ++iSteps < 200) {
        switch (In.Byte() % 16) {
        case 0: Rgn.AddRect(In.Rect()); break;
        case 1: Rgn.SubtractRect(In.Rect()); break;
        case 2: Rgn.IntersectRect(In.Rect()); break;
        case 3: Other.AddRect(In.Rect()); break;
        case 4: Rgn.Intersect(Other); break;
        case 5:
            // After the subtraction the two regions share no pixels, so the union that follows
            // joins separate areas.
            Rgn.SubtractRegion(Other);
            Other.AddRegion(Rgn);
            break;
        case 6: Dst.SetClipRegion(Rgn); break;
        case 7: {
            rect r = In.Rect();
            Dst.SetClipRect(r);
            break;
        }
        case 8:
            Dst.SetOrigin(In.Coord(), In.Coord());
            Src.SetOrigin(In.Coord(), In.Coord());
            break;
        case 9:
            Dst.SetForeColor(In.Word(), In.Byte());
            Dst.SetFillColor(In.Word(), In.Byte());
            break;
        case 10: Dst.DrawLine(In.Coord(), In.Coord(), In.Coord(), In.Coord()); break;
        case 11: {
            rect r = In.Rect();
            Dst.FrameRect(r);
            Dst.FillRect(In.Rect());
            break;
        }
        case 12: {
            // orientations 0xC0 and 0xE0 end the process by design
            blitop uOp = In.Byte();
            // Clearing the top bit turns 0xC0 into 0x40 and 0xE0 into 0x60 and leaves the other
            // bits of the operation as read.
            if ((uOp & GFXORIENT_MASK) >= 0xC0)
                uOp &= ~0x80u;
            const rect rS = In.Rect(), rD = In.Rect();
            Dst.DrawImageTransformed(uOp, Src, rS, rD, In.Byte());
            break;
        }
        case 13: {
            // the mask rectangle lies inside the mask, as callers keep it
            const int32_t iX = In.Byte() % (MASK_WORDS * 8), iY = In.Byte() % MASK_ROWS;
            // The height depends on the row: row 0 allows 0 to 10 rows, row 9 only 0 or 1.
            const rect rM{iX, iY, In.Byte() % (MASK_WORDS * 8 + 4), In.Byte() % (MASK_ROWS - iY + 1)};
            Dst.DrawGlyphMask(auMask, MASK_WORDS, rM, In.Coord(), In.Coord());
            // With a stride of one word the same array is read as 32 one-bit pixels a row, so its
            // ten rows use only the first ten words.
            Dst.DrawBitMask(auMask, 1, rect{rM.x % 32, rM.y, rM.w, rM.h}, In.Coord(), In.Coord());
            break;
        }
        // The last argument runs from -0.5 to about 1.49, past both ends of 0 to 1; byte 64 gives
        // 0 and byte 192 gives 1.
        case 14: Dst.BlitDissolve(Src, In.Rect(), In.Coord(), In.Coord(), (In.Byte() - 64) / 128.0f); break;
        default: {
            rect r = In.Rect();
            Dst.DebugFillRect(r);
            Dst.BlendPixel(In.Coord(), In.Coord());
            break;
        }
        }
        CheckDisjoint(Rgn);
        CheckDisjoint(Other);
        CheckDisjoint(Dst.GetClip());
    }
    return 0;
}
