// The characters every built-in bitmap font holds. Shared by the font
// generator and the tests that check the generated fonts.
#pragma once

#include <cstdint>
#include <vector>

// Every code point of the common repertoire, ascending: the line controls,
// Latin, Cyrillic, the Hangul syllables of KS X 1001, punctuation, the
// currency signs and U+FFFD. The per-font U+FFFE is not part of it.
std::vector<uint32_t> BmpRepertoire();

// True for the 2,350 Hangul syllables of the Korean national character set.
bool IsKsx1001Hangul(uint32_t uCode);
