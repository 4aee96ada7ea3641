// Pixels and their exact per-channel products: a * b / 255 rounded to
// nearest, one channel, four channels of a word, and four pixels at once
// (SSE2 where the compiler has it). The bottom layer: it includes nothing
// of the project.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// 0xAARRGGBB, premultiplied by alpha; in memory B, G, R, A (little endian).
typedef uint32_t argb;

// a * b / 255 rounded to nearest, for a, b in 0..255; never overflows 32 bits.
inline uint32_t mul(uint32_t a, uint32_t b)
{
    return (a * b * 65793u + 8388608u) >> 24;
}

// Every byte of the word (all four channels) times k, each rounded as mul
// rounds: two channels at a time in 16-bit lanes, where a * b + 128 fits and
// (t + (t >> 8)) >> 8 is exactly a * b / 255 rounded.
inline argb MulPixel(argb c, uint32_t uK)
{
    uint32_t uRB = (c & 0x00FF00FFu) * uK + 0x00800080u;
    uRB = ((uRB + ((uRB >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t uAG = ((c >> 8) & 0x00FF00FFu) * uK + 0x00800080u;
    uAG = (uAG + ((uAG >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    return uRB | uAG;
}

#if defined(__SSE2__)
// Every byte of four pixels times a factor 0..255, rounded as mul does. vK
// holds each pixel's factor in both 16-bit halves of its 32-bit lane; the
// bytes are taken two a pixel at a time in 16-bit lanes (blue and red, green
// and alpha), t = a * b + 128, then (t * 257) >> 16, which equals
// (t + (t >> 8)) >> 8 for every t below 65536.
inline __m128i MulPixels(__m128i v, __m128i vK)
{
    const __m128i vHalf = _mm_set1_epi16(128);
    const __m128i v257 = _mm_set1_epi16(257);
    __m128i vBR = _mm_and_si128(v, _mm_set1_epi32(0x00FF00FF));
    __m128i vGA = _mm_srli_epi16(v, 8);
    vBR = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(vBR, vK), vHalf), v257);
    vGA = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(vGA, vK), vHalf), v257);
    return _mm_or_si128(vBR, _mm_slli_epi16(vGA, 8));
}

// Eight channels held one a 16-bit lane (each 0..255), each times its own
// lane of vK (0..255), rounded as mul does.
inline __m128i MulLanes(__m128i v, __m128i vK)
{
    return _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(v, vK), _mm_set1_epi16(128)), _mm_set1_epi16(257));
}
#endif
