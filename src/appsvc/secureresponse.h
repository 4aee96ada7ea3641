// The response to a service challenge: what service staff type after the
// challenge the passcode pad shows. The digit formula is code; the mask
// and the exchange of the 4-bit groups are the product's key, read from
// its product file, so the same tool and module agree.
#pragma once

#include <cstdint>

constexpr uint32_t SECURE_CHALLENGE_RANGE = 10000;
constexpr uint32_t SECURE_NIBBLE_COUNT = 4;

struct responsekey {
    uint32_t uMask = 0;
    // Result group n is taken from group auFrom[n] (a permutation of 0 to 3).
    uint8_t auFrom[SECURE_NIBBLE_COUNT] = {0, 1, 2, 3};
};

namespace secureresponse {

// A permutation of the four groups.
bool IsValidKey(const responsekey& key);
// 0 to 9999 for a challenge of 0 to 9999 (others are taken modulo 10000).
uint32_t Compute(uint32_t uChallenge, const responsekey& key);

} // namespace secureresponse
