/*
 * Checks a set of bits held in 32-bit words that grows when a bit beyond its end is written, while
 * reading beyond the end just yields false. Searches report through a reference and return whether
 * anything was found. Copies are independent, and a moved-from set is empty.
 */
#include <gtest/gtest.h>

#include <utility>

#include "runtime/bitfield.h"

TEST(bitfield, EmptySetHasNoBits)
{
    bitfield Bits;
    uint32_t uIdx = 99;
    EXPECT_EQ(Bits.GetWordCount(), 0u);
    EXPECT_FALSE(Bits.IsSet(0));
    EXPECT_FALSE(Bits.IsSet(0xFFFFFFFF));
    EXPECT_EQ(Bits.Count(), 0u);
    EXPECT_FALSE(Bits.FindFirst(uIdx));
    EXPECT_FALSE(Bits.FindLast(uIdx));
    // A search that finds nothing leaves the caller's variable as it was.
    EXPECT_EQ(uIdx, 99u);
}

TEST(bitfield, GrowsByDoubling)
{
    struct growcase {
        uint32_t uStartBit; // set first, UINT32_MAX for none
        uint32_t uBit;
        uint32_t uWords;
    };
    // Growth starts at two words and doubles until the bit fits. Bit 200 lies in word 200 / 32 =
    // 6, so seven words are needed and 2, 4, 8 ends at eight.
    const growcase aCases[] = {
        {UINT32_MAX, 0, 2}, {UINT32_MAX, 63, 2}, {UINT32_MAX, 64, 4}, {UINT32_MAX, 70, 4}, {UINT32_MAX, 200, 8},
        {70, 200, 8},       {0, 64, 4},          {0, 128, 8},         {200, 3, 8},
    };
    for (const growcase& Case : aCases) {
        bitfield Bits;
        if (Case.uStartBit != UINT32_MAX) {
            Bits.Set(Case.uStartBit);
        }
        Bits.Set(Case.uBit);
        EXPECT_EQ(Bits.GetWordCount(), Case.uWords) << Case.uStartBit << " then " << Case.uBit;
        EXPECT_TRUE(Bits.IsSet(Case.uBit));
        // The neighbour may lie past the last word, as 64 does when 63 was set in two words.
        EXPECT_FALSE(Bits.IsSet(Case.uBit + 1));
        if (Case.uStartBit != UINT32_MAX) {
            EXPECT_TRUE(Bits.IsSet(Case.uStartBit)) << "kept across growing";
        }
    }
}

TEST(bitfield, FindCountAndClear)
{
    bitfield Bits;
    Bits.Set(3);
    Bits.Set(40);
    uint32_t uIdx = 0;
    EXPECT_TRUE(Bits.FindFirst(uIdx));
    EXPECT_EQ(uIdx, 3u);
    EXPECT_TRUE(Bits.FindLast(uIdx));
    EXPECT_EQ(uIdx, 40u);
    EXPECT_EQ(Bits.Count(), 2u);

    Bits.Clear(3);
    EXPECT_FALSE(Bits.IsSet(3));
    EXPECT_TRUE(Bits.FindFirst(uIdx));
    EXPECT_EQ(uIdx, 40u);
    // Clearing a bit beyond the words still grows, as setting does.
    Bits.Set(100, false);
    // Bit 100 is in word 3, so the two words become four.
    EXPECT_EQ(Bits.GetWordCount(), 4u);

    Bits.ClearAll();
    // Clearing all bits keeps the words.
    EXPECT_EQ(Bits.GetWordCount(), 4u);
    EXPECT_FALSE(Bits.FindFirst(uIdx));
    EXPECT_FALSE(Bits.FindLast(uIdx));
    EXPECT_EQ(Bits.Count(), 0u);
}

TEST(bitfield, TopBitOfAWord)
{
    bitfield Bits;
    Bits.Set(31);
    // Bits 31 and 95 are the highest of words 0 and 2, with an empty word between them.
    Bits.Set(95);
    uint32_t uIdx = 0;
    EXPECT_TRUE(Bits.FindLast(uIdx));
    EXPECT_EQ(uIdx, 95u);
    EXPECT_TRUE(Bits.FindFirst(uIdx));
    EXPECT_EQ(uIdx, 31u);
    EXPECT_EQ(Bits.Count(), 2u);
}

TEST(bitfield, CopiesOwnTheirWords)
{
    bitfield Bits;
    Bits.Set(5);
    bitfield Copy(Bits);
    Copy.Set(6);
    EXPECT_FALSE(Bits.IsSet(6));
    Bits = Copy;
    EXPECT_TRUE(Bits.IsSet(6));
    bitfield Moved(std::move(Copy));
    EXPECT_EQ(Copy.GetWordCount(), 0u);
    EXPECT_EQ(Moved.Count(), 2u);
    // Assigning an empty set gives up the words too, unlike ClearAll.
    Bits = bitfield();
    EXPECT_EQ(Bits.GetWordCount(), 0u);
}
