/*
 * Checks a cache that keeps a fixed number of archives open in slots, replaces the least recently
 * used one and falls back to a private open while another user holds it. MakeArchive() writes real
 * archives into a temporary directory, Read() fetches one entry as text, and SlotPaths() shows
 * which archive sits in which slot, so a test can compare the slots before and after a read. A
 * cache needs Init() before its first use, and an acquired slot keeps the cache busy until
 * Release(). The last test runs in a child process, because it limits the address space to make an
 * allocation fail.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "storage/arccache.h"
#include "testutil.h"

namespace {

// An archive whose entries are given texts.
std::string MakeArchive(const tempdir& dir, const std::string& sName, const std::vector<std::string>& vsEntries)
{
    // An entry's index is its position in vsEntries. The checks are EXPECT because ASSERT cannot
    // be used in a function that returns a value.
    std::string sPath = dir.File(sName);
    FILE* pOut = fopen(sPath.c_str(), "wb");
    EXPECT_NE(pOut, nullptr);
    resarcwriter w;
    w.Init(pOut);
    // The number of entries is given before the first Add(), so it has to match the loop below.
    EXPECT_TRUE(w.BeginIndexed(static_cast<uint32_t>(vsEntries.size())));
    for (const std::string& s : vsEntries) {
        EXPECT_TRUE(w.Add(s.data(), static_cast<uint32_t>(s.size())));
    }
    EXPECT_TRUE(w.Finish());
    fclose(pOut);
    return sPath;
}

// Turns a failed read into "<fail>", which keeps it apart from an empty entry, read as "". A
// failure must leave the buffer null; after a success the caller owns it and frees it with
// delete[].
std::string Read(arccache& cache, const std::string& sPath, uint32_t uEntry)
{
    unsigned char* pBuf = nullptr;
    uint32_t uSize = 0;
    if (!cache.ReadEntry(sPath.c_str(), uEntry, pBuf, uSize)) {
        EXPECT_EQ(pBuf, nullptr);
        return "<fail>";
    }
    std::string s(reinterpret_cast<char*>(pBuf), uSize);
    delete[] pBuf;
    return s;
}

// Keeps the slot order and puts "-" for a slot not in use, so tests can check positions as well as
// contents.
std::vector<std::string> SlotPaths(const arccache& cache)
{
    std::vector<std::string> vs;
    for (uint32_t u = 0; u < ARCCACHE_SLOT_COUNT; ++u) {
        const arccacheslot& slot = cache.GetSlot(u);
        vs.push_back(slot.bInUse ? slot.sPath.Str() : "-");
    }
    return vs;
}

} // namespace

TEST(ArcCache, ReadsEntriesAndCounts)
{
    tempdir dir;
    std::string sPath = MakeArchive(dir, "a.arc", {"alpha", "", "gamma"});
    arccache cache;
    cache.Init();
    uint32_t uCount = 0;
    ASSERT_TRUE(cache.GetEntryCount(sPath.c_str(), uCount));
    EXPECT_EQ(uCount, 3u);
    EXPECT_EQ(Read(cache, sPath, 0), "alpha");
    EXPECT_EQ(Read(cache, sPath, 1), "");
    EXPECT_EQ(Read(cache, sPath, 2), "gamma");
    // With three entries the last valid index is 2.
    EXPECT_EQ(Read(cache, sPath, 3), "<fail>");
    EXPECT_EQ(SlotPaths(cache)[0], sPath); // one slot for all of it
    EXPECT_EQ(SlotPaths(cache)[1], "-");
    EXPECT_FALSE(cache.GetEntryCount(dir.File("none.arc").c_str(), uCount));
    EXPECT_EQ(Read(cache, dir.File("none.arc"), 0), "<fail>");
    std::string sJunk = dir.Write("junk.arc", "not an archive at all");
    EXPECT_EQ(Read(cache, sJunk, 0), "<fail>");
    EXPECT_EQ(SlotPaths(cache)[1], "-"); // a failed open leaves the slot empty
    cache.CloseAll();
    EXPECT_EQ(SlotPaths(cache), std::vector<std::string>(ARCCACHE_SLOT_COUNT, "-"));
}

TEST(ArcCache, ArchivesKeptOpenAreNotPassedToChildPrograms)
{
    tempdir dir;
    std::string sPath = MakeArchive(dir, "kept.arc", {"alpha"});
    arccache cache;
    cache.Init();
    uint32_t uCount = 0;
    ASSERT_TRUE(cache.GetEntryCount(sPath.c_str(), uCount));
    ASSERT_NE(cache.GetSlot(0).pFile, nullptr); // still open
    EXPECT_FALSE(ChildInheritsFile(sPath));
    cache.CloseAll();
}

TEST(ArcCache, EvictsTheLeastRecentlyUsed)
{
    tempdir dir;
    std::vector<std::string> vsPaths;
    // The cache has six slots, so the seventh archive forces an eviction.
    for (int i = 0; i < 7; ++i) {
        vsPaths.push_back(MakeArchive(dir, "a" + std::to_string(i) + ".arc", {"entry of " + std::to_string(i)}));
    }
    // start near the top so that the counter wraps on the way
    for (uint32_t uStart : {0u, 0xFFFFFFFCu}) {
        arccache cache;
        cache.Init();
        // Each read counts one use, so from 0xFFFFFFFC four uses bring the counter to 0. Archives
        // read later then carry smaller numbers than older ones, and a plain comparison would
        // evict the wrong slot.
        cache.SetUseCounter(uStart);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(Read(cache, vsPaths[i], 0), "entry of " + std::to_string(i));
        }
        EXPECT_EQ(Read(cache, vsPaths[0], 0), "entry of 0"); // 0 is now the newest, 1 the oldest
        // Archive 6 takes slot 1 from archive 1, the oldest since 0 was read again.
        EXPECT_EQ(Read(cache, vsPaths[6], 0), "entry of 6");
        EXPECT_EQ(SlotPaths(cache),
                  (std::vector<std::string>{vsPaths[0], vsPaths[6], vsPaths[2], vsPaths[3], vsPaths[4], vsPaths[5]}));
        EXPECT_EQ(Read(cache, vsPaths[1], 0), "entry of 1"); // evicts 2
        EXPECT_EQ(SlotPaths(cache)[2], vsPaths[1]) << uStart;
        // a path that cannot be opened empties the slot it evicted, the rest stay
        EXPECT_EQ(Read(cache, dir.File("missing.arc"), 0), "<fail>");
        // After archive 2 went, archive 3 in slot 3 was the oldest, so the failed open cost that
        // slot.
        EXPECT_EQ(SlotPaths(cache),
                  (std::vector<std::string>{vsPaths[0], vsPaths[6], vsPaths[1], "-", vsPaths[4], vsPaths[5]}));
    }
}

TEST(ArcCache, TwoNamesForOneFileTakeTwoSlots)
{
    tempdir dir;
    std::string sPath = MakeArchive(dir, "a.arc", {"x"});
    // The same file under another spelling: slots are matched by the text of the path, not by the
    // file behind it.
    std::string sOther = dir.Path() + "/./a.arc";
    arccache cache;
    cache.Init();
    EXPECT_EQ(Read(cache, sPath, 0), "x");
    EXPECT_EQ(Read(cache, sOther, 0), "x");
    EXPECT_EQ(SlotPaths(cache)[0], sPath);
    EXPECT_EQ(SlotPaths(cache)[1], sOther);
}

TEST(ArcCache, EntriesUpToThreeMegabytes)
{
    tempdir dir;
    std::string sExact(ARCCACHE_MAX_ENTRY, 'e');
    // The limit is inclusive: exactly ARCCACHE_MAX_ENTRY bytes can be read, one more cannot.
    std::string sOver(ARCCACHE_MAX_ENTRY + 1, 'o');
    std::string sPath = MakeArchive(dir, "big.arc", {sExact, sOver});
    arccache cache;
    cache.Init();
    EXPECT_EQ(Read(cache, sPath, 0), sExact);
    EXPECT_EQ(Read(cache, sPath, 1), "<fail>");
}

TEST(ArcCache, ABusyCacheMeansAPrivateOpen)
{
    tempdir dir;
    std::string sPath = MakeArchive(dir, "a.arc", {"main thread", "worker thread"});
    std::string sOther = MakeArchive(dir, "b.arc", {"other archive"});
    arccache cache;
    cache.Init();

    // The main thread holds a slot while it reads; the worker must neither
    // wait nor touch the slots.
    arccacheslot* pSlot = cache.Acquire(sPath.c_str());
    ASSERT_NE(pSlot, nullptr);
    EXPECT_FALSE(pSlot->bPrivate);
    std::vector<std::string> vsBefore = SlotPaths(cache);
    uint32_t uCounter = cache.GetUseCounter();
    std::string sWorker;
    std::string sWorkerOther;
    std::thread worker([&] {
        sWorker = Read(cache, sPath, 1);
        sWorkerOther = Read(cache, sOther, 0);
    });
    // The slot is still held here, so a worker that waited for the cache would never finish and
    // join() would hang.
    worker.join();
    unsigned char* pBuf = nullptr;
    uint32_t uSize = 0;
    // Reads through the held slot's own reader, to show that the worker's reads of the same
    // archive did not disturb it.
    ASSERT_TRUE(pSlot->pReader->ReadEntry(RESARC_INDEXED, 0, pBuf, uSize, ARCCACHE_MAX_ENTRY));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pBuf), uSize), "main thread");
    delete[] pBuf;
    cache.Release(pSlot);
    EXPECT_EQ(sWorker, "worker thread");
    EXPECT_EQ(sWorkerOther, "other archive");
    EXPECT_EQ(SlotPaths(cache), vsBefore);
    // Private opens do not count as a use, so they cannot change which slot is evicted next.
    EXPECT_EQ(cache.GetUseCounter(), uCounter);

    // released: the next read uses the cache again
    EXPECT_EQ(Read(cache, sOther, 0), "other archive");
    EXPECT_EQ(SlotPaths(cache)[1], sOther);
}

TEST(ArcCache, TwoThreadsReadingAtOnceGetTheirOwnBytes)
{
    tempdir dir;
    std::vector<std::string> vsPaths;
    // Eight archives for six slots keep both threads evicting while they read.
    for (int i = 0; i < 8; ++i) {
        std::vector<std::string> vsEntries;
        for (int j = 0; j < 4; ++j) {
            // The letter names the archive, and the length and last digit name the entry, so bytes
            // from a wrong archive or entry cannot match.
            vsEntries.push_back(std::string(1000 + 37 * j, static_cast<char>('a' + i)) + std::to_string(j));
        }
        vsPaths.push_back(MakeArchive(dir, "t" + std::to_string(i) + ".arc", vsEntries));
    }
    arccache cache;
    cache.Init();
    std::atomic<int> iBad{0};
    auto fnReader = [&](int iSeed) {
        for (int n = 0; n < 400; ++n) {
            // 5 and 8 share no factor, so every archive comes up in eight steps. With seed 1 the
            // reads begin with archive 1 entry 1, archive 6 entry 2 and archive 3 entry 3.
            int i = (n * 5 + iSeed) % 8;
            int j = (n + iSeed) % 4;
            std::string sWant = std::string(1000 + 37 * j, static_cast<char>('a' + i)) + std::to_string(j);
            if (Read(cache, vsPaths[i], static_cast<uint32_t>(j)) != sWant) {
                ++iBad;
            }
        }
    };
    std::thread t1(fnReader, 1);
    std::thread t2(fnReader, 2);
    t1.join();
    t2.join();
    EXPECT_EQ(iBad.load(), 0);
}

TEST(ArcCache, TheGlobalCache)
{
    tempdir dir;
    std::string sPath = MakeArchive(dir, "g.arc", {"global"});
    g_arcCache.Init();
    EXPECT_EQ(Read(g_arcCache, sPath, 0), "global");
    // Empties the shared object, so that no slot still refers to this test's archive.
    g_arcCache.CloseAll();
}

namespace {

// The count includes "." and ".." and the descriptor that opendir() itself uses, so only the
// difference between two calls means anything. It is -1 if the directory cannot be opened.
int OpenFdCount()
{
    int iCount = 0;
    DIR* pDir = opendir("/proc/self/fd");
    if (!pDir) {
        return -1;
    }
    while (readdir(pDir)) {
        ++iCount;
    }
    closedir(pDir);
    return iCount;
}

// One read whose buffer cannot be allocated: true when it threw bad_alloc.
bool ReadThrows(arccache& cache, const std::string& sPath)
{
    unsigned char* pBuf = nullptr;
    uint32_t uSize = 0;
    bool bThrew = false;
    // If the cap cannot be set the result is false, which the caller treats like a read that did
    // not throw.
    if (!CapAddressSpace(1024 * 1024)) {
        return false;
    }
    try {
        cache.ReadEntry(sPath.c_str(), 1, pBuf, uSize);
    } catch (const std::bad_alloc&) {
        // Only a flag is set here; the cap is lifted first, before anything else may need memory.
        bThrew = true;
    }
    RestoreAddressSpace();
    // Frees the buffer if the read succeeded after all; deleting a null pointer does nothing.
    delete[] pBuf;
    return bThrew;
}

// Runs in a child. Entry 1 of the archive is too big for the capped address
// space; entry 0 is small.
int ThrowWhileLockedOrPrivate(const std::string& sPath)
{
    // The result becomes the exit code of the child: 0 when all went well, 10 to 16 for the step
    // that failed.
    arccache cache;
    cache.Init();
    uint32_t uCount = 0;
    // This also puts the archive into a slot, so the capped read below finds it already open.
    if (!cache.GetEntryCount(sPath.c_str(), uCount) || uCount != 2) {
        return 10;
    }
    // Through the shared slot: the lock must be free again afterwards, so
    // the next read uses the slot (and counts a use) rather than a private open.
    if (!ReadThrows(cache, sPath)) {
        return 11;
    }
    uint32_t uUses = cache.GetUseCounter();
    if (Read(cache, sPath, 0) != "small" || cache.GetUseCounter() != uUses + 1) {
        return 12;
    }
    // Through a private record while the slot is held: its file is closed.
    arccacheslot* pHeld = cache.Acquire(sPath.c_str());
    if (!pHeld || pHeld->bPrivate) {
        return 13;
    }
    // Taken with the slot already held, so the only file that can come and go before the second
    // count is the private one.
    int iFds = OpenFdCount();
    if (!ReadThrows(cache, sPath)) {
        return 14;
    }
    if (OpenFdCount() != iFds) {
        return 15;
    }
    cache.Release(pHeld);
    uUses = cache.GetUseCounter();
    // One more use shows that the read went through a slot again, so neither the throw nor the
    // held slot left the lock taken.
    if (Read(cache, sPath, 0) != "small" || cache.GetUseCounter() != uUses + 1) {
        return 16;
    }
    return 0;
}

} // namespace

TEST(ArcCacheDeathTest, AFailedAllocationLeavesNeitherLockNorRecord)
{
    if (TEST_ADDRESS_SANITIZER) {
        GTEST_SKIP() << "the sanitizer cannot run with a capped address space";
    }
    if (TEST_EMULATED) {
        GTEST_SKIP() << "qemu-user applies an address-space cap to the emulator, not to the program";
    }
    tempdir dir;
    std::string sPath = MakeArchive(dir, "big.arc", {"small", std::string(ARCCACHE_MAX_ENTRY, 'b')});
    // The cap and the failed allocation stay in the child. _exit() ends it without running
    // destructors, so its copy of dir is not destroyed there.
    EXPECT_EXIT(_exit(ThrowWhileLockedOrPrivate(sPath)), testing::ExitedWithCode(0), "");
}
