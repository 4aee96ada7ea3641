// Hand-made TGA files for the decoder and loader tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Builds a TGA file in memory, byte by byte: the tgabuild constructor writes a tgaheader's fields
// in file order, then chained Put and Values calls append whatever follows. The data is not
// compared with the header, so a file can be cut short or contradict its own sizes.
struct tgaheader {
    uint8_t uIdLength = 0;
    uint8_t uMapType = 0;
    uint8_t uType = 2;
    uint16_t uFirst = 0;
    uint16_t uMapLength = 0;
    uint8_t uEntryBits = 0;
    uint16_t uWidth = 0;
    uint16_t uHeight = 0;
    uint8_t uDepth = 24;
    uint8_t uDesc = 0;
};

// An uncoloured-map header: image type, size, bits per pixel and descriptor.
inline tgaheader TgaHeader(uint8_t uType, uint16_t uWidth, uint16_t uHeight, uint8_t uDepth, uint8_t uDesc)
{
    tgaheader h;
    h.uType = uType;
    h.uWidth = uWidth;
    h.uHeight = uHeight;
    h.uDepth = uDepth;
    h.uDesc = uDesc;
    return h;
}

class tgabuild
{
public:
    explicit tgabuild(const tgaheader& h)
    {
        Put8(h.uIdLength);
        Put8(h.uMapType);
        Put8(h.uType);
        Put16(h.uFirst);
        Put16(h.uMapLength);
        Put8(h.uEntryBits);
        Put16(0x1234); // origins are ignored
        Put16(0x5678);
        Put16(h.uWidth);
        Put16(h.uHeight);
        Put8(h.uDepth);
        Put8(h.uDesc);
        // The image ID comes straight after the 18 header bytes; a length of 3 gives "abc".
        for (uint8_t u = 0; u < h.uIdLength; ++u) {
            Put8(static_cast<uint8_t>('a' + u));
        }
    }

    tgabuild& Put8(uint32_t u)
    {
        // The cast keeps the low 8 bits, so wider writers only shift: Put16(0x1234) appends 0x34,
        // then 0x12.
        m_v.push_back(static_cast<uint8_t>(u));
        return *this;
    }
    tgabuild& Put16(uint32_t u) { return Put8(u).Put8(u >> 8); }
    tgabuild& Put24(uint32_t u) { return Put16(u).Put8(u >> 16); }
    tgabuild& Put32(uint32_t u) { return Put16(u).Put16(u >> 16); }
    // Values of n bytes each, little-endian.
    tgabuild& Values(uint32_t uBytes, std::initializer_list<uint32_t> lValues)
    {
        for (uint32_t u : lValues) {
            // Values(3, {0x112233}) appends 0x33, 0x22, 0x11. uBytes must not exceed 4, as a
            // 32-bit value cannot be shifted by 32.
            for (uint32_t b = 0; b < uBytes; ++b) {
                Put8(u >> (8 * b));
            }
        }
        return *this;
    }

    const std::vector<uint8_t>& Bytes() const { return m_v; }
    std::string Text() const { return std::string(m_v.begin(), m_v.end()); }

private:
    std::vector<uint8_t> m_v;
};
