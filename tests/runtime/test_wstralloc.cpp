// Replaces the global operator new to fail chosen allocations, so it lives in
// a program of its own: no other test runs with a replaced allocator.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>

#include "runtime/wstr.h"

namespace {

// Fails the Nth allocation from the time it is armed.
std::atomic<int> s_iFailAfter{-1};

// Every allocation that does not fail goes to the allocator that would have
// served it (the C++ runtime's, or a checker's when one is loaded), and so
// does every release: memory from inside the runtime and from here is freed
// by the matching call whichever side allocated it.
template <typename F> F Next(const char* szName)
{
    void* pSym = dlsym(RTLD_NEXT, szName);
    if (!pSym) {
        abort();
    }
    return reinterpret_cast<F>(pSym);
}

typedef void* (*newfunc)(size_t);

// The mangled names carry size_t's type: unsigned long here, unsigned int
// on the 32-bit board.
constexpr bool SIZE_IS_LONG = sizeof(size_t) == sizeof(unsigned long) && sizeof(unsigned long) != sizeof(unsigned int);
constexpr const char* NEW_NAME = SIZE_IS_LONG ? "_Znwm" : "_Znwj";
constexpr const char* NEW_ARRAY_NAME = SIZE_IS_LONG ? "_Znam" : "_Znaj";
typedef void (*deletefunc)(void*);
typedef void (*sizeddeletefunc)(void*, size_t);

newfunc NextNew()
{
    static std::atomic<newfunc> s_pfn{nullptr};
    if (!s_pfn) {
        s_pfn = Next<newfunc>(NEW_NAME);
    }
    return s_pfn;
}

newfunc NextNewArray()
{
    static std::atomic<newfunc> s_pfn{nullptr};
    if (!s_pfn) {
        s_pfn = Next<newfunc>(NEW_ARRAY_NAME);
    }
    return s_pfn;
}

deletefunc NextDelete()
{
    static std::atomic<deletefunc> s_pfn{nullptr};
    if (!s_pfn) {
        s_pfn = Next<deletefunc>("_ZdlPv");
    }
    return s_pfn;
}

deletefunc NextDeleteArray()
{
    static std::atomic<deletefunc> s_pfn{nullptr};
    if (!s_pfn) {
        s_pfn = Next<deletefunc>("_ZdaPv");
    }
    return s_pfn;
}

void CountDown()
{
    int iLeft = s_iFailAfter.load();
    if (iLeft == 0) {
        s_iFailAfter = -1;
        throw std::bad_alloc();
    }
    if (iLeft > 0) {
        s_iFailAfter = iLeft - 1;
    }
}

} // namespace

void* operator new(size_t uSize)
{
    CountDown();
    return NextNew()(uSize);
}

void* operator new[](size_t uSize)
{
    CountDown();
    return NextNewArray()(uSize);
}

void* operator new(size_t uSize, const std::nothrow_t&) noexcept
{
    try {
        return operator new(uSize);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](size_t uSize, const std::nothrow_t&) noexcept
{
    try {
        return operator new[](uSize);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* p) noexcept
{
    NextDelete()(p);
}
void operator delete(void* p, size_t) noexcept
{
    NextDelete()(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    NextDelete()(p);
}
void operator delete[](void* p) noexcept
{
    NextDeleteArray()(p);
}
void operator delete[](void* p, size_t) noexcept
{
    NextDeleteArray()(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    NextDeleteArray()(p);
}

TEST(wstr, FailedAllocationKeepsTheOldText)
{
    wstr sText(L"old");
    s_iFailAfter = 0;
    EXPECT_THROW(sText += L"new", std::bad_alloc);
    EXPECT_TRUE(sText == L"old");
    s_iFailAfter = 0;
    EXPECT_THROW(sText = L"other", std::bad_alloc);
    EXPECT_TRUE(sText == L"old");
    s_iFailAfter = 0;
    EXPECT_THROW(sText.GetBuffer(10), std::bad_alloc);
    EXPECT_TRUE(sText == L"old");
    s_iFailAfter = 0;
    EXPECT_THROW(wstr::FromUtf8("abc"), std::bad_alloc);
    s_iFailAfter = -1;
}
