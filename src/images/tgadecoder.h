// The TGA decoder: colour-mapped, true-colour and greyscale images,
// uncompressed or run-length encoded, in any of the four pixel orders,
// decoded into premultiplied 0xAARRGGBB pixels.
#pragma once

#include <cstdint>

#include "images/tgadataaccess.h"

class gfxdc_sw;

// Where decoded pixels go. Points outside width x height are dropped.
struct tgatarget {
    uint32_t* pPixels = nullptr;
    int32_t iWidth = 0;
    int32_t iHeight = 0;
    int32_t iStride = 0; // pixels from one row to the next
};

// Image types of the header.
enum tgatype : uint8_t {
    TGA_TYPE_MAPPED = 1,
    TGA_TYPE_TRUECOLOR = 2,
    TGA_TYPE_GREY = 3,
    TGA_TYPE_RLE_MAPPED = 9,
    TGA_TYPE_RLE_TRUECOLOR = 10,
    TGA_TYPE_RLE_GREY = 11
};

// Channel indexes of the masks and shifts.
enum tgachannel { TGA_RED = 0, TGA_GREEN = 1, TGA_BLUE = 2, TGA_ALPHA = 3, TGA_CHANNEL_COUNT = 4 };

// The state of one decode.
struct tgadecoder {
    tgadataaccess* pAccess = nullptr;
    uint32_t uMapOffset = 0;
    uint32_t uDataOffset = 0; // of the next pixel data
    bool bHasMap = false;
    bool bRle = false;
    bool bMapped = false;
    bool bGrey = false;
    uint32_t uFirstIndex = 0;
    uint32_t uLastIndex = 0;
    uint32_t uEntryBytes = 0;
    uint32_t uWidth = 0;
    uint32_t uHeight = 0;
    uint32_t uPixelBytes = 0;
    int32_t iXStart = 0;
    int32_t iXStep = 1;
    int32_t iYStart = 0;
    int32_t iYStep = 1;
    uint32_t uAlphaBits = 0; // from the descriptor
    uint32_t auMask[TGA_CHANNEL_COUNT] = {};
    int32_t aiShift[TGA_CHANNEL_COUNT] = {}; // > 0 right, < 0 left, to put the top bit at bit 7
    uint32_t auBits[TGA_CHANNEL_COUNT] = {}; // bits per channel, up to 8 counted
    bool bDirect = false; // 8-bit blue, green, red from bit 0 and alpha (if any) above: the value is the colour
};

namespace tga {

// Header offsets and sizes.
const uint32_t HEADER_SIZE = 18;
const uint32_t SIZE_OFFSET = 12;
// Values are read into 32 bits.
const uint32_t MAX_VALUE_BITS = 32;

bool ReadU16(tgadataaccess& access, uint16_t& uValue);
// 0 to 4 bytes, little-endian.
bool ReadValue(tgadataaccess& access, uint32_t uBytes, uint32_t& uValue);

// Width and height from the header.
bool ReadSize(tgadecoder& dec, tgadataaccess& access, uint32_t& uWidth, uint32_t& uHeight);

// Reads and checks the header and works out the channel layout and the
// pixel order; false for a truncated header or one that is refused.
bool ReadHeader(tgadecoder& dec, tgadataaccess& access);
// Decodes every pixel after ReadHeader into the target; false on a failed
// read or seek, with the pixels set so far left in place.
bool DecodePixels(tgadecoder& dec, const tgatarget& target);
// Both steps; the size goes to the out values when given.
bool Decode(tgadecoder& dec, const tgatarget& target, tgadataaccess& access, uint32_t* pWidth, uint32_t* pHeight);

// The same into a surface, first resized to the image when asked.
bool Decode(tgadecoder& dec, gfxdc_sw& surface, bool bResize, tgadataaccess& access, uint32_t* pWidth,
            uint32_t* pHeight);

// The premultiplied colour of a raw pixel value (for colour-mapped images
// an index, read from the map). False when the map cannot be read.
bool ConvertPixel(tgadecoder& dec, uint32_t uRaw, uint32_t& uColor);

} // namespace tga
