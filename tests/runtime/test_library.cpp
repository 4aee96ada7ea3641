/*
 * Checks an array that owns the objects its pointers lead to: indexing past the end extends it,
 * and its destruction deletes what it still holds.
 */
#include <gtest/gtest.h>

#include "runtime/library.h"

namespace {

// Counts live objects through a pointer, so the counter must outlive the array; hence the inner
// scope in the test.
struct counted {
    explicit counted(int* piLive) : m_piLive(piLive) { ++*m_piLive; }
    ~counted() { --*m_piLive; }
    int* m_piLive;
};

} // namespace

TEST(vppArray, IndexingBeyondTheEndExtendsWithNulls)
{
    vppArray<int> vpArr;
    EXPECT_EQ(vpArr.GetCount(), 0u);
    EXPECT_EQ(vpArr.Get(3), nullptr);
    vpArr[25] = new int(7);
    EXPECT_EQ(vpArr.GetCount(), 26u);
    for (uint32_t u = 0; u < 25; ++u) {
        EXPECT_EQ(vpArr[u], nullptr);
    }
    EXPECT_EQ(*vpArr.Get(25), 7);
    vpArr.Append(new int(8));
    EXPECT_EQ(*vpArr[26], 8);
}

TEST(vppArray, DeletesWhatItOwns)
{
    int iLive = 0;
    {
        vppArray<counted> vpArr;
        for (uint32_t u = 0; u < 100; ++u) {
            vpArr[u] = new counted(&iLive);
        }
        EXPECT_EQ(iLive, 100);
        // Detach hands ownership to the caller, who must delete the object; the array then deletes
        // the other 99.
        counted* pKept = vpArr.Detach(5);
        delete pKept;
        EXPECT_EQ(iLive, 99);
    }
    EXPECT_EQ(iLive, 0);
}

TEST(vppArrayDeathTest, RoomThatCannotBeHadIsTheAssertion)
{
    // Doubling from 10 past the top index needs more than 32 bits of room.
    EXPECT_EXIT(
        {
            vppArray<int> vpArr;
            vpArr[UINT32_MAX] = nullptr;
        },
        testing::ExitedWithCode(255), ": library:[0-9]+ Assertion failure vppArray");
}
