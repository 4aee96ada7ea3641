/*
 * Feeds generated PNG data to the decoder and checks the premultiplied pixels it leaves in a load
 * context. The context keeps its pixel buffer from one decode to the next, so the tests also cover
 * when that buffer grows, when it is reused and that a refused size allocates none. The last test
 * compares the vector version of the premultiplication with the plain one pixel by pixel.
 */
#include <gtest/gtest.h>

#include <vector>

#include "images/imgpng.h"
#include "pngbuild.h"

namespace {

class PngDecode : public testing::Test
{
protected:
    // The context owns the pixel buffer across all decodes of a test, so it is freed once, at the
    // end.
    ~PngDecode() override { FreeLoadContext(m_ctx); }

    pngresult Decode(const std::vector<uint8_t>& vPng)
    {
        return DecodePng(m_ctx, vPng.data(), vPng.size(), m_uWidth, m_uHeight);
    }

    imgloadctx m_ctx;
    uint32_t m_uWidth = 0;
    uint32_t m_uHeight = 0;
};

struct premulcase {
    uint32_t uStraight;
    uint32_t uStored;
};

TEST_F(PngDecode, PremultipliesRoundedToNearest)
{
    const premulcase aCases[] = {
        {0xFFFFFFFF, 0xFFFFFFFF},                           // opaque stays as it is
        {0xFF123456, 0xFF123456}, {0x80FFFFFF, 0x80808080}, // white at alpha 128
        {0x00FFFFFF, 0x00000000},                           // fully transparent is all zero
        {0x00000000, 0x00000000}, {0xC8C80000, 0xC89D0000}, // 200 x 200 / 255 = 156.9 rounds up
        {0x80808080, 0x80404040},                           // 128 x 128 / 255 = 64.25 rounds down
        {0x01FFFFFF, 0x01010101}, {0xFE010101, 0xFE010101}, // 0.996 rounds to 1
        {0x7F010203, 0x7F000101},                           // 0.498, 0.996, 1.494
    };
    std::vector<uint32_t> vPixels;
    for (const premulcase& c : aCases) {
        vPixels.push_back(c.uStraight);
    }
    // All cases go in as a single row, so that pixel u of the buffer belongs to case u.
    ASSERT_EQ(Decode(WritePng(static_cast<uint32_t>(vPixels.size()), 1, vPixels)), PNG_DECODED);
    ASSERT_EQ(m_uWidth, vPixels.size());
    ASSERT_EQ(m_uHeight, 1u);
    for (size_t u = 0; u < vPixels.size(); ++u) {
        EXPECT_EQ(m_ctx.pBuffer[u], aCases[u].uStored) << std::hex << aCases[u].uStraight;
    }
}

TEST_F(PngDecode, RowsStayInOrder)
{
    std::vector<uint32_t> vPixels;
    for (uint32_t u = 0; u < 6; ++u) {
        // Opaque colours pass premultiplication unchanged and can be compared directly. Each pixel
        // differs: number 3, the first of the second row, is 0xFF03090F.
        vPixels.push_back(0xFF000000u | u * 0x010305u);
    }
    ASSERT_EQ(Decode(WritePng(3, 2, vPixels)), PNG_DECODED);
    EXPECT_EQ(std::vector<uint32_t>(m_ctx.pBuffer, m_ctx.pBuffer + 6), vPixels);
}

struct sizecase {
    uint32_t uWidth;
    uint32_t uHeight;
    pngresult eResult;
};

TEST_F(PngDecode, SizeLimitIsThePixelsOfTheScreen)
{
    // The limit applies to the product of the sides, 1024 * 768 = 786432. A single row of that
    // many pixels still passes, and one pixel more fails.
    const sizecase aCases[] = {
        {1024, 768, PNG_DECODED}, {768, 1024, PNG_DECODED},    {1025, 768, PNG_ERROR_SIZE},
        {786432, 1, PNG_DECODED}, {786433, 1, PNG_ERROR_SIZE},
    };
    for (const sizecase& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.uWidth << " x " << c.uHeight);
        EXPECT_EQ(Decode(WriteFlatPng(c.uWidth, c.uHeight, 0xFF336699)), c.eResult);
    }
}

// Headers whose 32-bit pixel count wraps to something small.
TEST_F(PngDecode, CraftedHeaderIsRefusedBeforeAnyAllocation)
{
    // In 32 bits 65536 x 65536 comes to 0, and 0x8000 x 0x20001 to 32768, which is below the
    // limit. The check has to multiply in a wider type to refuse them.
    const uint32_t aSizes[][2] = {{65536, 65536}, {65537, 65535}, {0x8000, 0x20001}, {1000000, 1000000}};
    for (const auto& size : aSizes) {
        SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
        std::vector<uint8_t> vPng = WriteFlatPng(4, 4, 0xFF000000);
        PatchPngSize(vPng, size[0], size[1]);
        EXPECT_EQ(Decode(vPng), PNG_ERROR_SIZE);
        // The context is shared by all rounds, so a buffer allocated in any one of them would show
        // here.
        EXPECT_EQ(m_ctx.pBuffer, nullptr);
        EXPECT_EQ(m_ctx.uCapacity, 0u);
    }
}

TEST_F(PngDecode, BufferGrowsOnlyForLargerImages)
{
    ASSERT_EQ(Decode(WriteFlatPng(20, 10, 0xFF000000)), PNG_DECODED);
    // Capacity is counted in pixels: 20 * 10 = 200. The 25 pixels decoded next fit into the same
    // buffer, while the 300 after that do not.
    EXPECT_EQ(m_ctx.uCapacity, 200u);
    uint32_t* pFirst = m_ctx.pBuffer;
    ASSERT_EQ(Decode(WriteFlatPng(5, 5, 0xFF000000)), PNG_DECODED);
    EXPECT_EQ(m_ctx.pBuffer, pFirst);
    EXPECT_EQ(m_ctx.uCapacity, 200u);
    ASSERT_EQ(Decode(WriteFlatPng(30, 10, 0xFF000000)), PNG_DECODED);
    EXPECT_EQ(m_ctx.uCapacity, 300u);
}

TEST_F(PngDecode, BrokenDataFails)
{
    std::vector<uint8_t> vGarbage = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
    EXPECT_EQ(Decode(vGarbage), PNG_ERROR_READ);
    EXPECT_EQ(Decode({}), PNG_ERROR_READ);

    // Header intact, pixel data cut off.
    std::vector<uint32_t> vPixels(64 * 64);
    for (size_t u = 0; u < vPixels.size(); ++u) {
        // The multiplication scatters the colours so that the data hardly compresses. Half of the
        // file is then sure to end within the pixel data, well behind the header.
        vPixels[u] = 0xFF000000u | static_cast<uint32_t>(u * 2654435761u);
    }
    std::vector<uint8_t> vPng = WritePng(64, 64, vPixels);
    vPng.resize(vPng.size() / 2);
    EXPECT_EQ(Decode(vPng), PNG_ERROR_DECODE);
    EXPECT_STREQ(PngResultText(PNG_ERROR_DECODE), "Mem error");
    EXPECT_STREQ(PngResultText(PNG_ERROR_SIZE), "Size error");
    EXPECT_STREQ(PngResultText(PNG_ERROR_READ), "Error reading");
}

} // namespace

// Every alpha with channels from 0 to 255 and the pixels that skip the
// arithmetic (opaque, transparent), at lengths and starts that leave the
// vector path partial groups: the same pixels as the plain path.
TEST(Premultiply, VectorMatchesPlain)
{
    // Gives 256 * (16 + 2) = 4608 pixels: for each alpha 16 channel steps of 17, then an opaque
    // grey and an opaque white.
    std::vector<uint32_t> vPixels;
    for (uint32_t uAlpha = 0; uAlpha < 256; ++uAlpha) {
        for (uint32_t uChannel = 0; uChannel < 256; uChannel += 17) {
            vPixels.push_back(uAlpha << 24 | uChannel << 16 | (255 - uChannel) << 8 | (uChannel ^ uAlpha));
        }
        vPixels.push_back(0xFF000000u | uAlpha * 0x010101u);
        vPixels.push_back(0xFFFFFFFFu);
    }
    const uint32_t aStarts[] = {0, 1, 3};
    const uint32_t aLengths[] = {0, 1, 3, 4, 7, 9, 16};
    for (uint32_t uStart : aStarts) {
        for (uint32_t uLen : aLengths) {
            // Each version works in place on its own copy. The start shifts which pixels share a
            // group, and the length decides how many are left over at the end; length 0 must leave
            // everything alone.
            std::vector<uint32_t> vVector(vPixels.begin() + uStart, vPixels.begin() + uStart + uLen);
            std::vector<uint32_t> vPlain = vVector;
            PremultiplyPixels(vVector.data(), uLen);
            PremultiplyPixelsPlain(vPlain.data(), uLen);
            EXPECT_EQ(vVector, vPlain) << "start " << uStart << " length " << uLen;
        }
    }
    // Leaving out the first pixel makes the length 4607, so that a long run also ends in a partial
    // group: 3 pixels remain after groups of four.
    std::vector<uint32_t> vVector(vPixels.begin() + 1, vPixels.end());
    std::vector<uint32_t> vPlain = vVector;
    PremultiplyPixels(vVector.data(), static_cast<uint32_t>(vVector.size()));
    PremultiplyPixelsPlain(vPlain.data(), static_cast<uint32_t>(vPlain.size()));
    EXPECT_EQ(vVector, vPlain);
}
