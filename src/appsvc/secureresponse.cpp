/*
 * Derives the answer to a challenge from a digit formula and a product key. Compute masks the
 * challenge, mixes its decimal digits and lets Exchange reorder the 4-bit groups. IsValidKey is
 * the check on the key, which Compute does not repeat.
 */
#include "appsvc/secureresponse.h"

namespace {

constexpr uint32_t NIBBLE_BITS = 4;
constexpr uint32_t NIBBLE_MASK = 0xF;
constexpr uint32_t LOW16_MASK = 0xFFFF;
constexpr uint32_t DECIMAL = 10;

// Weights of the digit formula.
constexpr uint32_t WEIGHT_NUMBER = 7919;
constexpr uint32_t WEIGHT_THOUSANDS = 613;
constexpr uint32_t WEIGHT_HUNDREDS = 97;
constexpr uint32_t WEIGHT_TENS = 31;
constexpr uint32_t WEIGHT_UNITS = 3;
constexpr uint32_t OFFSET = 40503;

// With auFrom {1, 0, 3, 2} the value 0x1234 becomes 0x2143.
uint32_t Exchange(uint32_t uValue, const responsekey& key)
{
    uint32_t uOut = 0;
    for (uint32_t n = 0; n < SECURE_NIBBLE_COUNT; ++n) {
        const uint32_t uGroup = (uValue >> (key.auFrom[n] * NIBBLE_BITS)) & NIBBLE_MASK;
        uOut |= uGroup << (n * NIBBLE_BITS);
    }
    return uOut;
}

} // namespace

bool secureresponse::IsValidKey(const responsekey& key)
{
    uint32_t uSeen = 0;
    for (uint8_t uFrom : key.auFrom) {
        if (uFrom >= SECURE_NIBBLE_COUNT) {
            return false;
        }
        uSeen |= 1u << uFrom;
    }
    // Four entries fill the four bits just when none repeats: {0, 1, 1, 3} gives 11, not 15.
    return uSeen == (1u << SECURE_NIBBLE_COUNT) - 1;
}

uint32_t secureresponse::Compute(uint32_t uChallenge, const responsekey& key)
{
    uChallenge %= SECURE_CHALLENGE_RANGE;
    const uint32_t x = (uChallenge ^ key.uMask) % SECURE_CHALLENGE_RANGE;
    const uint32_t uUnits = x % DECIMAL;
    const uint32_t uTens = x / DECIMAL % DECIMAL;
    const uint32_t uHundreds = x / (DECIMAL * DECIMAL) % DECIMAL;
    const uint32_t uThousands = x / (DECIMAL * DECIMAL * DECIMAL);
    // For x = 1234 the sum is 10082954; the largest, for 9999, is 84859563, so 32 bits suffice.
    uint32_t y = x * WEIGHT_NUMBER + uThousands * uTens * WEIGHT_THOUSANDS + uHundreds * uUnits * WEIGHT_HUNDREDS +
                 (uTens + uUnits) * WEIGHT_TENS * x + uUnits * WEIGHT_UNITS + OFFSET;
    const uint32_t uLast = uChallenge % DECIMAL;
    // A challenge ending in 0 skips the division.
    if (uLast != 0) {
        y /= uLast;
    }
    return Exchange(y & LOW16_MASK, key) % SECURE_CHALLENGE_RANGE;
}
