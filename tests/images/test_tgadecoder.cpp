/*
 * Builds small TGA files in memory and checks the verdict, size and pixels that tga::Decode gives
 * for them. Cases() is a table of file bytes with expected results; ExpectCase compares an entry
 * with what DecodeMemory and DecodeFile return, both of which go through DecodeWith, so the same
 * bytes pass through both data accesses. Targets are prefilled with UNSET, which tells a pixel
 * left alone from a decoded one. The tests after the table cover a large mapped image, targets
 * smaller than the image, surfaces, size-only reads and the bounds of the two access classes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "gfx/gfxdc_sw.h"
#include "images/tgadecoder.h"
#include "testutil.h"
#include "tgabuild.h"

namespace {

// Pixels the decoder did not write.
const uint32_t UNSET = 0xDEADBEEF;

// A file and what decoding it must give. uWidth and uHeight also size the target buffer, so
// vPixels needs exactly uWidth * uHeight entries. Refused headers use 0 x 0 and no pixels, as
// nothing is to be drawn. szName is kept as a pointer and has to outlive the table, which the
// literals in Cases() do.
struct tgacase {
    const char* szName;
    std::vector<uint8_t> vFile;
    bool bOk;
    uint32_t uWidth;
    uint32_t uHeight;
    std::vector<uint32_t> vPixels; // top row first, as the surface shows them
};

// Parameters print by name (their padding bytes are nobody's business).
void PrintTo(const tgacase& c, std::ostream* pOut)
{
    *pOut << c.szName;
}

// The defaults describe a decode that did not run: failed, 0 x 0, no pixels. DecodeFile returns
// them when its file cannot be opened.
struct decoded {
    bool bOk = false;
    uint32_t uWidth = 0;
    uint32_t uHeight = 0;
    std::vector<uint32_t> vPixels;
};

// Decodes into a buffer of exactly uWidth x uHeight with no gap between rows. The target borrows
// d.vPixels, so the vector must not be resized before Decode returns.
decoded DecodeWith(tgadataaccess& access, uint32_t uWidth, uint32_t uHeight)
{
    decoded d;
    // The cast comes before the multiplication so that the product is formed in size_t and not in
    // 32 bits.
    d.vPixels.assign(static_cast<size_t>(uWidth) * uHeight, UNSET);
    tgatarget target;
    target.pPixels = d.vPixels.data();
    target.iWidth = static_cast<int32_t>(uWidth);
    target.iHeight = static_cast<int32_t>(uHeight);
    target.iStride = static_cast<int32_t>(uWidth);
    tgadecoder dec;
    d.bOk = tga::Decode(dec, target, access, &d.uWidth, &d.uHeight);
    return d;
}

decoded DecodeMemory(const std::vector<uint8_t>& vFile, uint32_t uWidth, uint32_t uHeight)
{
    TGAMemAccess access(vFile.data(), static_cast<uint32_t>(vFile.size()));
    return DecodeWith(access, uWidth, uHeight);
}

decoded DecodeFile(const tempdir& dir, const std::vector<uint8_t>& vFile, uint32_t uWidth, uint32_t uHeight)
{
    std::string sPath = dir.Write("image.tga", std::string(vFile.begin(), vFile.end()));
    FILE* pFile = fopen(sPath.c_str(), "rb");
    // A function that returns a value cannot use ASSERT_NE, so the failure is only recorded here
    // and the check below keeps a null FILE* away from the access.
    EXPECT_NE(pFile, nullptr);
    decoded d;
    if (pFile) {
        TGABufferedAccess access(pFile);
        d = DecodeWith(access, uWidth, uHeight);
        // Closed only after DecodeWith has returned, because the access reads from the file while
        // decoding.
        fclose(pFile);
    }
    return d;
}

// Header of a colour-mapped image with 8-bit indexes. uFirst is the index that the first stored
// entry answers to: with uFirst 16 and uLength 2, pixel values 16 and 17 are in the map, 15 and 18
// are not.
tgaheader Mapped(uint8_t uType, uint16_t uWidth, uint16_t uHeight, uint16_t uFirst, uint16_t uLength,
                 uint8_t uEntryBits, uint8_t uDesc)
{
    tgaheader h = TgaHeader(uType, uWidth, uHeight, 8, uDesc);
    h.uMapType = 1;
    h.uFirst = uFirst;
    h.uMapLength = uLength;
    h.uEntryBits = uEntryBits;
    return h;
}

// Four distinct opaque colours of a 2 x 2 image, in data order.
const uint32_t P0 = 0x102030;
const uint32_t P1 = 0x405060;
const uint32_t P2 = 0x708090;
const uint32_t P3 = 0xA0B0C0;

// An uncompressed 2 x 2 image whose data order is fixed, so that uDesc alone decides where each
// colour lands: 0x20 puts the first data row at the top, 0x10 fills rows from right to left.
std::vector<uint8_t> Quad(uint8_t uDesc)
{
    return tgabuild(TgaHeader(2, 2, 2, 24, uDesc)).Values(3, {P0, P1, P2, P3}).Bytes();
}

// Expected value of a pixel that carries no alpha of its own: the decoder fills the top byte with
// 0xFF.
uint32_t Opaque(uint32_t u)
{
    return 0xFF000000u | u;
}

// Expected pixels are premultiplied 0xAARRGGBB. For 0xC8C80000, alpha and red are both 200, and
// 200 * 200 / 255 = 156.9 is cut to 156, giving 0xC89C0000; at alpha 0 the colour vanishes, so
// 0x00FFFFFF becomes 0. Names must stay distinct after CaseName has replaced their punctuation, as
// gtest needs unique test names.
std::vector<tgacase> Cases()
{
    std::vector<tgacase> v;
    // Pixel orders.
    v.push_back({"bottom-up", Quad(0x00), true, 2, 2, {Opaque(P2), Opaque(P3), Opaque(P0), Opaque(P1)}});
    v.push_back({"top-down", Quad(0x20), true, 2, 2, {Opaque(P0), Opaque(P1), Opaque(P2), Opaque(P3)}});
    // Each row is mirrored but the rows keep their order: P0 P1 shows as P1 P0.
    v.push_back({"top-down right-to-left", Quad(0x30), true, 2, 2, {Opaque(P1), Opaque(P0), Opaque(P3), Opaque(P2)}});
    // Both directions are reversed, so the data order runs backwards: P3, P2, P1, P0.
    v.push_back({"bottom-up right-to-left", Quad(0x10), true, 2, 2, {Opaque(P3), Opaque(P2), Opaque(P1), Opaque(P0)}});
    {
        tgaheader h = TgaHeader(2, 2, 1, 24, 0x20);
        // The pixels come out right only if the decoder steps over 5 bytes between header and
        // pixel data.
        h.uIdLength = 5;
        v.push_back(
            {"id field skipped", tgabuild(h).Values(3, {P0, P1}).Bytes(), true, 2, 1, {Opaque(P0), Opaque(P1)}});
    }
    // True colour with alpha: premultiplied, rounded down.
    v.push_back({"32-bit alpha",
                 tgabuild(TgaHeader(2, 3, 1, 32, 0x28)).Values(4, {0xC8C80000, 0xFF112233, 0x00FFFFFF}).Bytes(),
                 true,
                 3,
                 1,
                 {0xC89C0000, 0xFF112233, 0x00000000}});
    // The low four descriptor bits count the alpha bits. Here they are 0, so the top byte of each
    // pixel is ignored, though it is stored as 0x00, and the result is opaque.
    v.push_back({"32-bit without alpha bits is opaque",
                 tgabuild(TgaHeader(2, 1, 1, 32, 0x20)).Values(4, {0x00112233}).Bytes(),
                 true,
                 1,
                 1,
                 {0xFF112233}});
    // 5-5-5 with the top bit as alpha or ignored; 5 bits abcde become abcdeabc.
    v.push_back({"16-bit no alpha",
                 tgabuild(TgaHeader(2, 3, 1, 16, 0x20)).Values(2, {0x7FFF, 0x8000, 0x0010}).Bytes(),
                 true,
                 3,
                 1,
                 {0xFFFFFFFF, 0xFF000000, 0xFF000084}});
    // With one alpha bit, 0x7FFF is white with alpha 0 and premultiplies to 0, while 0x801F has
    // the top bit set and gives opaque blue. The case before has the same kind of pixels with no
    // alpha bits, where 0x7FFF is opaque white.
    v.push_back({"16-bit alpha bit",
                 tgabuild(TgaHeader(2, 3, 1, 16, 0x21)).Values(2, {0x7FFF, 0x801F, 0xFC00}).Bytes(),
                 true,
                 3,
                 1,
                 {0x00000000, 0xFF0000FF, 0xFFFF0000}});
    // A 15-bit pixel still takes two bytes. 0x03E0 sets the five middle bits, which are green.
    v.push_back(
        {"15-bit", tgabuild(TgaHeader(2, 1, 1, 15, 0x20)).Values(2, {0x03E0}).Bytes(), true, 1, 1, {0xFF00FF00}});
    // Only alpha: colour channels of 0 bits give 0.
    v.push_back({"8-bit all alpha",
                 tgabuild(TgaHeader(2, 2, 1, 8, 0x28)).Values(1, {0x80, 0xFF}).Bytes(),
                 true,
                 2,
                 1,
                 {0x80000000, 0xFF000000}});
    // Greyscale.
    v.push_back({"grey 8-bit",
                 tgabuild(TgaHeader(3, 2, 1, 8, 0x20)).Values(1, {0x80, 0x00}).Bytes(),
                 true,
                 2,
                 1,
                 {0xFF808080, 0xFF000000}});
    // The high byte is alpha and the low byte grey: 0x80FF is grey 255 at alpha 128, premultiplied
    // to 128 in each channel, hence 0x80808080.
    v.push_back({"grey 16-bit with alpha",
                 tgabuild(TgaHeader(3, 2, 1, 16, 0x28)).Values(2, {0x80FF, 0xFF40}).Bytes(),
                 true,
                 2,
                 1,
                 {0x80808080, 0xFF404040}});
    // Without alpha bits all 16 bits are grey and the upper 8 are kept: 0xAB12 becomes 0xAB.
    v.push_back({"grey 16-bit keeps the top bits",
                 tgabuild(TgaHeader(3, 1, 1, 16, 0x20)).Values(2, {0xAB12}).Bytes(),
                 true,
                 1,
                 1,
                 {0xFFABABAB}});
    // Colour maps: an index outside the map is transparent black.
    v.push_back({"map from index 16",
                 tgabuild(Mapped(1, 4, 1, 16, 2, 24, 0x20)).Values(3, {P0, P1}).Values(1, {15, 16, 17, 18}).Bytes(),
                 true,
                 4,
                 1,
                 {0, Opaque(P0), Opaque(P1), 0}});
    // For mapped images the alpha bits describe the map entries, not the 8-bit indexes. 0x7C00 is
    // red with the top bit clear and so turns into 0.
    v.push_back({"map 16-bit entries, alpha bit used",
                 tgabuild(Mapped(1, 2, 1, 0, 2, 16, 0x21)).Values(2, {0x7C00, 0x801F}).Values(1, {0, 1}).Bytes(),
                 true,
                 2,
                 1,
                 {0x00000000, 0xFF0000FF}});
    // The same map with no alpha bits in the descriptor: the red entry now shows as opaque.
    v.push_back({"map 16-bit entries, alpha bit ignored",
                 tgabuild(Mapped(1, 2, 1, 0, 2, 16, 0x20)).Values(2, {0x7C00, 0x801F}).Values(1, {0, 1}).Bytes(),
                 true,
                 2,
                 1,
                 {0xFFFF0000, 0xFF0000FF}});
    // Entries are premultiplied as direct pixels are: red 255 at alpha 128 gives 128, so
    // 0x80FF0000 becomes 0x80800000.
    v.push_back({"map 32-bit entries with alpha",
                 tgabuild(Mapped(1, 1, 1, 0, 1, 32, 0x28)).Values(4, {0x80FF0000}).Values(1, {0}).Bytes(),
                 true,
                 1,
                 1,
                 {0x80800000}});
    // The descriptor claims 8 alpha bits, but a 24-bit entry has no room for them. The entry must
    // come out opaque rather than with alpha 0.
    v.push_back({"map 24-bit entries, descriptor alpha, no alpha bits",
                 tgabuild(Mapped(1, 1, 1, 0, 1, 24, 0x28)).Values(3, {P0}).Values(1, {0}).Bytes(),
                 true,
                 1,
                 1,
                 {Opaque(P0)}});
    {
        // A true-colour image may still carry a map. Its 2 entries of 16 bits take 4 bytes, which
        // have to be passed over before the pixels are read.
        tgaheader h = TgaHeader(2, 1, 1, 24, 0x20);
        h.uMapType = 1;
        h.uMapLength = 2;
        h.uEntryBits = 16;
        v.push_back({"true colour skips an unused map",
                     tgabuild(h).Values(2, {0xFFFF, 0xFFFF}).Values(3, {P2}).Bytes(),
                     true,
                     1,
                     1,
                     {Opaque(P2)}});
    }
    // Run-length: a run of 6 over two rows, a raw packet of 3.
    v.push_back(
        {"rle true colour",
         tgabuild(TgaHeader(10, 3, 3, 24, 0x20)).Put8(0x85).Put24(P0).Put8(0x02).Values(3, {P1, P2, P3}).Bytes(),
         true,
         3,
         3,
         {Opaque(P0), Opaque(P0), Opaque(P0), Opaque(P0), Opaque(P0), Opaque(P0), Opaque(P1), Opaque(P2), Opaque(P3)}});
    // A packet header holds the count less one in its low 7 bits, and bit 7 marks a run. 0x02 is
    // thus 3 raw pixels, of which the third starts the second row, and 0x80 is a run of one.
    v.push_back(
        {"rle raw packet across a row end",
         tgabuild(TgaHeader(10, 2, 2, 24, 0x20)).Put8(0x02).Values(3, {P0, P1, P2}).Put8(0x80).Put24(P3).Bytes(),
         true,
         2,
         2,
         {Opaque(P0), Opaque(P1), Opaque(P2), Opaque(P3)}});
    // 0xFF is a run of 128 for an image of 4 pixels. The surplus is dropped and the decode still
    // succeeds.
    v.push_back({"rle run past the last row",
                 tgabuild(TgaHeader(10, 2, 2, 24, 0x20)).Put8(0xFF).Put24(P1).Bytes(),
                 true,
                 2,
                 2,
                 {Opaque(P1), Opaque(P1), Opaque(P1), Opaque(P1)}});
    // The map starts at index 4, so value 5 is P1 and value 4 is P0. 0x81 repeats one index twice;
    // the colour is looked up after the packet is unpacked.
    v.push_back(
        {"rle mapped",
         tgabuild(Mapped(9, 3, 1, 4, 2, 24, 0x20)).Values(3, {P0, P1}).Put8(0x81).Put8(5).Put8(0x00).Put8(4).Bytes(),
         true,
         3,
         1,
         {Opaque(P1), Opaque(P1), Opaque(P0)}});
    // Packets arrive in data order, so 0x10 belongs to the bottom row and ends up as the last
    // expected pixel.
    v.push_back({"rle grey bottom-up",
                 tgabuild(TgaHeader(11, 1, 2, 8, 0x00)).Put8(0x00).Put8(0x10).Put8(0x80).Put8(0x20).Bytes(),
                 true,
                 1,
                 2,
                 {0xFF202020, 0xFF101010}});
    // Empty images.
    v.push_back({"0 x 0", tgabuild(TgaHeader(2, 0, 0, 24, 0)).Bytes(), true, 0, 0, {}});
    // No packet follows the header, so success depends on the decoder reading none when a row has
    // no pixels. The size is still reported as 0 x 5.
    v.push_back({"0 wide", tgabuild(TgaHeader(10, 0, 5, 24, 0)).Bytes(), true, 0, 5, {}});
    // Truncation keeps the rows already decoded.
    v.push_back({"cut in the pixel data",
                 tgabuild(TgaHeader(2, 2, 2, 24, 0x20)).Values(3, {P0, P1, P2}).Put8(0x11).Bytes(),
                 false,
                 2,
                 2,
                 {Opaque(P0), Opaque(P1), Opaque(P2), UNSET}});
    // The raw packet announces two pixels and holds one. P0 stays although its row is incomplete,
    // so even part of a row survives.
    v.push_back({"cut in an rle packet",
                 tgabuild(TgaHeader(10, 2, 1, 24, 0x20)).Put8(0x01).Put24(P0).Bytes(),
                 false,
                 2,
                 1,
                 {Opaque(P0), UNSET}});
    // The run header has no colour after it, so nothing may be written.
    v.push_back({"cut after a packet header",
                 tgabuild(TgaHeader(10, 2, 1, 24, 0x20)).Put8(0x81).Bytes(),
                 false,
                 2,
                 1,
                 {UNSET, UNSET}});
    // The map should take 4 * 3 = 12 bytes and only 3 are there. The decode fails before any pixel
    // is written.
    v.push_back({"cut in the colour map",
                 tgabuild(Mapped(1, 1, 1, 0, 4, 24, 0x20)).Values(3, {P0}).Bytes(),
                 false,
                 1,
                 1,
                 {UNSET}});
    {
        std::vector<uint8_t> vHeader = Quad(0x20);
        // A TGA header has 18 bytes, and 11 of them end before the width field.
        vHeader.resize(11);
        v.push_back({"cut in the header", vHeader, false, 0, 0, {}});
    }
    // Refused headers.
    {
        // Each refused case from here on is followed by enough bytes for its pixel, so that the
        // failure comes from the header and not from running out of data.
        tgaheader h = TgaHeader(2, 1, 1, 24, 0);
        h.uMapType = 2;
        v.push_back({"map type 2", tgabuild(h).Put24(P0).Bytes(), false, 0, 0, {}});
    }
    v.push_back({"type 4", tgabuild(TgaHeader(4, 1, 1, 24, 0)).Put24(P0).Bytes(), false, 0, 0, {}});
    v.push_back({"type 0", tgabuild(TgaHeader(0, 1, 1, 24, 0)).Put24(P0).Bytes(), false, 0, 0, {}});
    // Type 1 needs a map, but map type 0 says that there is none.
    v.push_back({"mapped without map", tgabuild(TgaHeader(1, 1, 1, 8, 0)).Put8(0).Bytes(), false, 0, 0, {}});
    // The map type is valid here, but a length of 0 leaves no entry to look up.
    v.push_back({"mapped with empty map", tgabuild(Mapped(1, 1, 1, 0, 0, 24, 0)).Put8(0).Bytes(), false, 0, 0, {}});
    // 33 bits round up to 5 bytes, which is why Put32 and Put8 are both needed to complete the
    // pixel.
    v.push_back({"depth 33", tgabuild(TgaHeader(2, 1, 1, 33, 0)).Put32(0).Put8(0).Bytes(), false, 0, 0, {}});
    // Five bytes for the entry and one for the index.
    v.push_back(
        {"entry size 33", tgabuild(Mapped(1, 1, 1, 0, 1, 33, 0)).Put32(0).Put8(0).Put8(0).Bytes(), false, 0, 0, {}});
    // 0x09 asks for 9 alpha bits out of an 8-bit pixel.
    v.push_back({"alpha bits above the depth", tgabuild(TgaHeader(2, 1, 1, 8, 0x09)).Put8(0).Bytes(), false, 0, 0, {}});
    v.push_back(
        {"grey alpha bits above the depth", tgabuild(TgaHeader(3, 1, 1, 8, 0x0F)).Put8(0).Bytes(), false, 0, 0, {}});
    return v;
}

class TgaDecodeCase : public testing::TestWithParam<tgacase>
{};

// Returns void so that ASSERT_EQ can leave it early. The trace names the case and the access,
// since both accesses run within one test.
void ExpectCase(const tgacase& c, const decoded& d, const char* szAccess)
{
    SCOPED_TRACE(std::string(c.szName) + " through " + szAccess);
    EXPECT_EQ(d.bOk, c.bOk);
    // The reported size counts only on success; a failed decode may leave anything in it as far as
    // these cases are concerned.
    if (c.bOk) {
        EXPECT_EQ(d.uWidth, c.uWidth);
        EXPECT_EQ(d.uHeight, c.uHeight);
    }
    // Stops on a mismatch because the loop below indexes both vectors by the expected length.
    ASSERT_EQ(d.vPixels.size(), c.vPixels.size());
    for (size_t u = 0; u < c.vPixels.size(); ++u) {
        EXPECT_EQ(d.vPixels[u], c.vPixels[u]) << "pixel " << u;
    }
}

// Both results are held against the same expected entry, so agreement between the two accesses
// follows without comparing them directly.
TEST_P(TgaDecodeCase, MemoryAndFileAgree)
{
    const tgacase& c = GetParam();
    ExpectCase(c, DecodeMemory(c.vFile, c.uWidth, c.uHeight), "memory");
    tempdir dir;
    ExpectCase(c, DecodeFile(dir, c.vFile, c.uWidth, c.uHeight), "file");
}

// gtest test names may not hold spaces or punctuation: "0 x 0" becomes "0_x_0".
std::string CaseName(const testing::TestParamInfo<tgacase>& info)
{
    std::string s;
    // The cast matters because isalnum is undefined for negative char values.
    for (const char* p = info.param.szName; *p; ++p) {
        s += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return s;
}

INSTANTIATE_TEST_SUITE_P(Files, TgaDecodeCase, testing::ValuesIn(Cases()), CaseName);

// A colour-mapped image larger than the file buffer: every pixel seeks into
// the map and back across blocks.
TEST(TgaDecode, LargeMappedImageSameThroughBothAccesses)
{
    const uint16_t uW = 37;
    const uint16_t uH = 23;
    // Indexes 3 to 202 are in the map. Below 3 and above 202 the pixel must be transparent, and
    // the indexes written below, 0 to 209, reach both sides.
    tgabuild b(Mapped(9, uW, uH, 3, 200, 24, 0x00));
    for (uint32_t u = 0; u < 200; ++u) {
        // The largest value, 199 * 0x010203, still fits in 24 bits.
        b.Put24(u * 0x010203u);
    }
    uint32_t uLeft = uW * uH;
    // Packet 0 is raw with the single index 0. In bottom-up order it is the first pixel of the
    // bottom row, 22 * 37 = 814, which the transparency check below looks at.
    uint32_t uIdx = 0;
    while (uLeft > 0) {
        // Packets of 1 to 5 pixels, raw for even uIdx and runs for odd, do not line up with the
        // width of 37, so some cross row ends.
        uint32_t uCount = 1 + uIdx % 5;
        // Shortens the last packet so that the counts add up to exactly 37 * 23 = 851 pixels.
        if (uCount > uLeft) {
            uCount = uLeft;
        }
        if (uIdx % 2) {
            b.Put8(0x80 | (uCount - 1)).Put8(uIdx % 210);
        } else {
            b.Put8(uCount - 1);
            for (uint32_t u = 0; u < uCount; ++u) {
                b.Put8((uIdx + u * 7) % 210);
            }
        }
        uLeft -= uCount;
        ++uIdx;
    }
    decoded dMem = DecodeMemory(b.Bytes(), uW, uH);
    tempdir dir;
    decoded dFile = DecodeFile(dir, b.Bytes(), uW, uH);
    ASSERT_TRUE(dMem.bOk);
    ASSERT_TRUE(dFile.bOk);
    EXPECT_EQ(dMem.vPixels, dFile.vPixels);
    // Index 0 lies before the map's first index 3: transparent.
    EXPECT_EQ(dMem.vPixels[(uH - 1) * uW], 0u);
    // UNSET cannot be a decoded colour here: pixels in the map have alpha 0xFF and the others are
    // 0. Finding it would mean a gap.
    for (uint32_t u : dMem.vPixels) {
        EXPECT_NE(u, UNSET);
    }
}

// The buffer is 3 x 3 but the target claims only 1 x 1 of it. Without clipping, P1 would land at
// offset 1, P2 at 3 and P3 at 4, all inside the buffer, where the UNSET check finds them. Null
// size pointers are accepted.
TEST(TgaDecode, PointsOutsideTheTargetAreDropped)
{
    std::vector<uint8_t> vFile = Quad(0x20);
    std::vector<uint32_t> vPixels(3 * 3, UNSET);
    tgatarget target;
    target.pPixels = vPixels.data();
    target.iWidth = 1;
    target.iHeight = 1;
    target.iStride = 3;
    TGAMemAccess access(vFile.data(), static_cast<uint32_t>(vFile.size()));
    tgadecoder dec;
    EXPECT_TRUE(tga::Decode(dec, target, access, nullptr, nullptr));
    EXPECT_EQ(vPixels[0], Opaque(P0));
    for (size_t u = 1; u < vPixels.size(); ++u) {
        EXPECT_EQ(vPixels[u], UNSET);
    }
}

// The same access and decoder serve both decodes, so the second call must start again at the
// beginning of the file and not where the first one stopped.
TEST(TgaDecode, IntoASurfaceResizedOrAsItIs)
{
    std::vector<uint8_t> vFile = Quad(0x20);
    TGAMemAccess access(vFile.data(), static_cast<uint32_t>(vFile.size()));
    tgadecoder dec;
    gfxdc_sw resized;
    uint32_t uW = 0;
    uint32_t uH = 0;
    ASSERT_TRUE(tga::Decode(dec, resized, true, access, &uW, &uH));
    EXPECT_EQ(uW, 2u);
    EXPECT_EQ(uH, 2u);
    ASSERT_EQ(resized.GetWidth(), 2);
    EXPECT_EQ(resized.GetPixel(1, 1), Opaque(P3));

    // Kept at its size: the image's pixels beyond it are dropped.
    gfxdc_sw narrow(1, 3);
    // Marks the row below the image: the surface has three rows, the image two, so this pixel has
    // to survive.
    narrow.SetPixel(0, 2, UNSET);
    ASSERT_TRUE(tga::Decode(dec, narrow, false, access, nullptr, nullptr));
    EXPECT_EQ(narrow.GetWidth(), 1);
    EXPECT_EQ(narrow.GetPixel(0, 0), Opaque(P0));
    EXPECT_EQ(narrow.GetPixel(0, 1), Opaque(P2));
    EXPECT_EQ(narrow.GetPixel(0, 2), UNSET);
}

// The header has type 77 and no pixels, which shows that ReadSize checks neither. 300 needs both
// bytes of the width field.
TEST(TgaDecode, ReadSizeReadsOnlyTheSize)
{
    std::vector<uint8_t> vFile = tgabuild(TgaHeader(77, 300, 100, 24, 0)).Bytes();
    TGAMemAccess access(vFile.data(), static_cast<uint32_t>(vFile.size()));
    tgadecoder dec;
    uint32_t uW = 0;
    uint32_t uH = 0;
    ASSERT_TRUE(tga::ReadSize(dec, access, uW, uH));
    EXPECT_EQ(uW, 300u);
    EXPECT_EQ(uH, 100u);
    // 15 bytes hold the whole width but only the first byte of the height, so the size cannot be
    // read.
    TGAMemAccess shortAccess(vFile.data(), 15);
    EXPECT_FALSE(tga::ReadSize(dec, shortAccess, uW, uH));
}

TEST(TgaMemAccess, ReadAndSeekBounds)
{
    const uint8_t abData[4] = {1, 2, 3, 4};
    TGAMemAccess access(abData, 4);
    uint8_t abOut[4] = {};
    EXPECT_TRUE(access.Read(abOut, 3));
    // One byte is left, so reading two fails and must not move the position: the next read still
    // gets the 4.
    EXPECT_FALSE(access.Read(abOut, 2));
    EXPECT_TRUE(access.Read(abOut, 1));
    EXPECT_EQ(abOut[0], 4);
    // The end is a valid position to seek to, one past it is not.
    EXPECT_TRUE(access.Seek(4));
    EXPECT_FALSE(access.Seek(5));
    EXPECT_TRUE(access.Seek(1));
    EXPECT_TRUE(access.Read(abOut, 3));
    EXPECT_EQ(abOut[2], 4);
}

// Sizes around the 32-byte block: the end is a valid position, beyond it is not.
TEST(TgaBufferedAccess, SeekAndReadAroundBlocks)
{
    // The positions below are tried in each file, so the same seek is valid in one size and beyond
    // the end in another.
    for (uint32_t uSize : {0u, 1u, 31u, 32u, 33u, 64u, 65u, 100u}) {
        SCOPED_TRACE(uSize);
        std::string sData;
        for (uint32_t u = 0; u < uSize; ++u) {
            sData += static_cast<char>(u);
        }
        tempdir dir;
        FILE* pFile = fopen(dir.Write("f", sData).c_str(), "rb");
        ASSERT_NE(pFile, nullptr);
        TGABufferedAccess access(pFile);
        for (uint32_t uPos : {0u, 1u, 31u, 32u, 33u, 63u, 64u, 65u, 96u, 99u, 100u, 101u, 128u}) {
            SCOPED_TRACE(uPos);
            EXPECT_EQ(access.Seek(uPos), uPos <= uSize);
            if (uPos <= uSize) {
                uint8_t abOut[40] = {};
                // Up to 40 bytes is more than one block: from position 31 in the 100-byte file the
                // read touches three blocks. At the end the count is 0, and reading nothing has to
                // succeed.
                uint32_t uCount = uSize - uPos < 40 ? uSize - uPos : 40;
                EXPECT_TRUE(access.Read(abOut, uCount));
                for (uint32_t u = 0; u < uCount; ++u) {
                    EXPECT_EQ(abOut[u], static_cast<uint8_t>(uPos + u));
                }
                // One more byte exists only if more than 40 were left, as from position 0 of the
                // 100-byte file.
                EXPECT_EQ(access.Read(abOut, 1), uSize - uPos > 40);
            }
        }
        // Backwards into an earlier block.
        if (uSize > 40) {
            uint8_t uByte = 0;
            // For sizes 64, 65 and 100 the last byte lies in a later block than byte 3, so the
            // second seek has to bring the first block back.
            ASSERT_TRUE(access.Seek(uSize - 1));
            ASSERT_TRUE(access.Seek(3));
            EXPECT_TRUE(access.Read(&uByte, 1));
            EXPECT_EQ(uByte, 3);
        }
        fclose(pFile);
    }
}

} // namespace
