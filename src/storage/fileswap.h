// Replaces an installed folder or file by a copy from elsewhere (the USB
// stick) so that a failure or a crash at any point leaves the old one or
// the new one in place, never a half-copied or missing one. The copy goes
// to a sibling with a fixed name ("<target>.new"; one left over from a crash
// is removed first), is checked, and is then swapped in.
#pragma once

#include <cstdint>

namespace fileswap {

enum swapresult : uint32_t {
    SWAP_DONE = 0,
    SWAP_CLEAR_FAILED = 1, // a leftover sibling could not be removed
    SWAP_COPY_FAILED = 2,  // the copy failed; its partial sibling is gone
    SWAP_REJECTED = 3,     // the check refused the copy; it is gone
    SWAP_MOVE_FAILED = 4,  // the copy could not be moved in; the old stays
};

// The fixed sibling name the copy goes to.
constexpr const char* SWAP_SUFFIX = ".new";
// Where the old one waits on a file system that cannot exchange two names.
constexpr const char* SWAP_OLD_SUFFIX = ".old";

// A check of the copied file before it replaces anything; true to accept.
typedef bool (*pfncheck)(const char* szPath);

// The folder szSrc as szDest ("/bin/cp -r -f", then an exchange of names).
swapresult SwapInTree(const char* szDest, const char* szSrc);
// The file szSrc as szDest ("/bin/cp", the check when given, a rename).
swapresult SwapInFile(const char* szDest, const char* szSrc, pfncheck pfnCheck);

} // namespace fileswap
