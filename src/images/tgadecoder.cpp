/*
 * Turns a TGA stream into premultiplied pixels in two steps. ReadHeader resets the tgadecoder,
 * checks the header and derives the channel layout, the data offsets and the pixel order;
 * DecodePixels depends on these, seeks to the pixel data and walks it raw or packet by packet. A
 * pixel is read as a little-endian number, turned into a colour by ConvertPixel and placed by a
 * pixelcursor, which counts in file order. uDataOffset advances with the reads, because a
 * colour-map lookup moves the shared access away and has to find its way back.
 */
#include "images/tgadecoder.h"

#include "gfx/gfxdc_sw.h"

namespace {

// Descriptor bits.
const uint8_t DESC_ALPHA_MASK = 0x0F;
const uint8_t DESC_RIGHT_TO_LEFT = 0x10;
const uint8_t DESC_TOP_TO_BOTTOM = 0x20;

// Run-length packet header bits.
const uint8_t RLE_RUN = 0x80;
const uint8_t RLE_COUNT_MASK = 0x7F;

// Colour-map entries below this size split their bits evenly.
const uint32_t MAP_FULL_BITS = 24;
const uint32_t CHANNEL_BITS = 8;

bool ReadU8(tgadataaccess& access, uint8_t& uValue)
{
    return access.Read(&uValue, 1);
}

// Describes a channel of uBits bits starting at bit uOffset. Five bits at offset 10 give the mask
// 0x7C00 and the shift 10 + 5 - 8 = 7, which brings bit 14 down to bit 7.
void SetChannel(tgadecoder& dec, int iChannel, uint32_t uOffset, uint32_t uBits)
{
    // A grey channel can be 32 bits wide and its empty alpha channel then starts at bit 32; both
    // shifts are defined only in 64 bits.
    uint64_t u64Mask = ((static_cast<uint64_t>(1) << uBits) - 1) << uOffset;
    dec.auMask[iChannel] = static_cast<uint32_t>(u64Mask);
    dec.aiShift[iChannel] = static_cast<int32_t>(uOffset + uBits) - static_cast<int32_t>(CHANNEL_BITS);
    dec.auBits[iChannel] = uBits;
}

// Blue lowest, then green, red, and alpha above them.
void SetLayout(tgadecoder& dec, uint32_t uColorBits, uint32_t uAlphaBits)
{
    SetChannel(dec, TGA_BLUE, 0, uColorBits);
    SetChannel(dec, TGA_GREEN, uColorBits, uColorBits);
    SetChannel(dec, TGA_RED, 2 * uColorBits, uColorBits);
    SetChannel(dec, TGA_ALPHA, 3 * uColorBits, uAlphaBits);
}

// The channel as 8 bits: its top bit moved to bit 7, fewer bits repeated
// to fill the byte (abcde -> abcdeabc). A 0-bit channel has no value.
uint32_t Channel(const tgadecoder& dec, int iChannel, uint32_t uValue, uint32_t uEmpty)
{
    uint32_t uBits = dec.auBits[iChannel];
    if (uBits == 0) {
        return uEmpty;
    }
    uint32_t uPart = uValue & dec.auMask[iChannel];
    int32_t iShift = dec.aiShift[iChannel];
    // Five bits at offset 0 have the shift -3, so 0x1F becomes 0xF8. A channel wider than 8 bits
    // loses its low bits here.
    uPart = (iShift >= 0 ? uPart >> iShift : uPart << -iShift) & 0xFF;
    if (uBits < CHANNEL_BITS) {
        // The filled part doubles with each pass, and so does the distance: a single set bit grows
        // through shifts of 1, 2 and 4 to 0xFF, so full intensity stays full at any width.
        for (uint32_t uRep = uBits; uRep <= CHANNEL_BITS; uRep *= 2) {
            uPart |= uPart >> uRep;
        }
    }
    return uPart;
}

// Takes the decoder to the next pixel of the target; false once every row is done.
struct pixelcursor {
    const tgadecoder& dec;
    const tgatarget& target;
    uint32_t uCol = 0;
    uint32_t uRow = 0;

    bool Done() const { return uRow >= dec.uHeight; }

    void Put(uint32_t uColor)
    {
        // With width 4 and right-to-left order the start is 3 and the step -1, so columns 0 to 3
        // of the file land on 3, 2, 1 and 0.
        int32_t iX = dec.iXStart + dec.iXStep * static_cast<int32_t>(uCol);
        int32_t iY = dec.iYStart + dec.iYStep * static_cast<int32_t>(uRow);
        // A pixel outside the target is dropped but still counted below, which keeps the cursor in
        // step with the file.
        if (iX >= 0 && iY >= 0 && iX < target.iWidth && iY < target.iHeight) {
            target.pPixels[static_cast<int64_t>(iY) * target.iStride + iX] = uColor;
        }
        if (++uCol == dec.uWidth) {
            uCol = 0;
            ++uRow;
        }
    }
};

bool ReadPixel(tgadecoder& dec, uint32_t& uColor)
{
    uint32_t uRaw = 0;
    if (!tga::ReadValue(*dec.pAccess, dec.uPixelBytes, uRaw)) {
        return false;
    }
    // Must come before ConvertPixel, which seeks back to this offset after a colour-map lookup.
    dec.uDataOffset += dec.uPixelBytes;
    return tga::ConvertPixel(dec, uRaw, uColor);
}

bool DecodeRaw(tgadecoder& dec, pixelcursor& cursor)
{
    while (!cursor.Done()) {
        uint32_t uColor = 0;
        if (!ReadPixel(dec, uColor)) {
            return false;
        }
        cursor.Put(uColor);
    }
    return true;
}

bool DecodeRle(tgadecoder& dec, pixelcursor& cursor)
{
    while (!cursor.Done()) {
        uint8_t uHeader = 0;
        if (!ReadU8(*dec.pAccess, uHeader)) {
            return false;
        }
        // The packet header counts too, or the seek after a map lookup would land one byte early.
        dec.uDataOffset += 1;
        // The low seven bits hold the count less one: 0x83 is a run of 4 pixels, 0x03 announces 4
        // separate ones.
        uint32_t uCount = (uHeader & RLE_COUNT_MASK) + 1u;
        if (uHeader & RLE_RUN) {
            uint32_t uColor = 0;
            if (!ReadPixel(dec, uColor)) {
                return false;
            }
            // A packet may cross into the next row, and one that claims more pixels than the image
            // has left is cut off by Done.
            for (uint32_t u = 0; u < uCount && !cursor.Done(); ++u) {
                cursor.Put(uColor);
            }
        } else {
            for (uint32_t u = 0; u < uCount && !cursor.Done(); ++u) {
                uint32_t uColor = 0;
                if (!ReadPixel(dec, uColor)) {
                    return false;
                }
                cursor.Put(uColor);
            }
        }
    }
    return true;
}

// The size is handed out before any pixel is decoded, so the caller has it even when the pixel
// data fails later. On a refused header the out values stay untouched.
bool ReadHeaderInto(tgadecoder& dec, tgadataaccess& access, uint32_t* pWidth, uint32_t* pHeight)
{
    if (!tga::ReadHeader(dec, access)) {
        return false;
    }
    if (pWidth) {
        *pWidth = dec.uWidth;
    }
    if (pHeight) {
        *pHeight = dec.uHeight;
    }
    return true;
}

} // namespace

namespace tga {

bool ReadU16(tgadataaccess& access, uint16_t& uValue)
{
    uint8_t abBytes[2];
    if (!access.Read(abBytes, 2)) {
        return false;
    }
    uValue = static_cast<uint16_t>(abBytes[0] | (abBytes[1] << 8));
    return true;
}

bool ReadValue(tgadataaccess& access, uint32_t uBytes, uint32_t& uValue)
{
    uint8_t abBytes[4] = {};
    // The size check comes first, so a larger count never reaches the 4-byte buffer. A count of 0
    // yields the value 0.
    if (uBytes > sizeof(abBytes) || !access.Read(abBytes, uBytes)) {
        return false;
    }
    uValue = 0;
    for (uint32_t u = 0; u < uBytes; ++u) {
        uValue |= static_cast<uint32_t>(abBytes[u]) << (8 * u);
    }
    return true;
}

// Sets nothing in the decoder but pAccess, so it does not replace ReadHeader before DecodePixels.
bool ReadSize(tgadecoder& dec, tgadataaccess& access, uint32_t& uWidth, uint32_t& uHeight)
{
    dec.pAccess = &access;
    uint16_t uW = 0;
    uint16_t uH = 0;
    if (!access.Seek(SIZE_OFFSET) || !ReadU16(access, uW) || !ReadU16(access, uH)) {
        return false;
    }
    uWidth = uW;
    uHeight = uH;
    return true;
}

bool ReadHeader(tgadecoder& dec, tgadataaccess& access)
{
    // The switch below only ever sets flags, so those of an earlier image have to be cleared here.
    dec = tgadecoder();
    dec.pAccess = &access;
    uint8_t uIdLength = 0;
    uint8_t uMapType = 0;
    uint8_t uType = 0;
    uint16_t uFirst = 0;
    uint16_t uMapLength = 0;
    uint8_t uEntryBits = 0;
    uint16_t uOrigin = 0;
    uint16_t uWidth = 0;
    uint16_t uHeight = 0;
    uint8_t uDepth = 0;
    uint8_t uDesc = 0;
    if (!access.Seek(0) || !ReadU8(access, uIdLength) || !ReadU8(access, uMapType) || uMapType > 1 ||
        !ReadU8(access, uType)) {
        return false;
    }
    switch (uType) {
    case TGA_TYPE_RLE_MAPPED:
        dec.bRle = true;
        // fall through
    case TGA_TYPE_MAPPED: dec.bMapped = true; break;
    case TGA_TYPE_RLE_TRUECOLOR: dec.bRle = true; break;
    case TGA_TYPE_TRUECOLOR: break;
    case TGA_TYPE_RLE_GREY:
        dec.bRle = true;
        // fall through
    case TGA_TYPE_GREY: dec.bGrey = true; break;
    default: return false;
    }
    // Both origin words go into the same variable just to step over them; they have no effect on
    // where pixels land.
    if (!ReadU16(access, uFirst) || !ReadU16(access, uMapLength) || !ReadU8(access, uEntryBits) ||
        !ReadU16(access, uOrigin) || !ReadU16(access, uOrigin) || !ReadU16(access, uWidth) ||
        !ReadU16(access, uHeight) || !ReadU8(access, uDepth) || !ReadU8(access, uDesc)) {
        return false;
    }
    dec.bHasMap = uMapType == 1;
    if (dec.bMapped && (!dec.bHasMap || uMapLength == 0)) {
        return false;
    }
    if (uDepth > MAX_VALUE_BITS || (dec.bHasMap && uEntryBits > MAX_VALUE_BITS)) {
        return false;
    }
    dec.uFirstIndex = uFirst;
    // Inclusive. With a first index and length of 0 it wraps, but mapped images, the ones that use
    // it, were refused above for an empty map.
    dec.uLastIndex = static_cast<uint32_t>(uFirst) + uMapLength - 1;
    dec.uEntryBytes = (uEntryBits + 7u) / 8u;
    dec.uWidth = uWidth;
    dec.uHeight = uHeight;
    // Rounded up to whole bytes: a depth of 15 takes (15 + 7) / 8 = 2.
    dec.uPixelBytes = (uDepth + 7u) / 8u;
    dec.uAlphaBits = uDesc & DESC_ALPHA_MASK;
    dec.uMapOffset = HEADER_SIZE + uIdLength;
    // A map is skipped even when the image type does not use it. An id of 5 bytes and 256 entries
    // of 3 bytes put the map at 23 and the pixels at 23 + 768 = 791.
    dec.uDataOffset = dec.uMapOffset + (dec.bHasMap ? static_cast<uint32_t>(uMapLength) * dec.uEntryBytes : 0);

    if (dec.bMapped) {
        if (uEntryBits < MAP_FULL_BITS) {
            // 16 bits split into three times 5 and one alpha bit, 15 bits into three times 5 and
            // none.
            SetLayout(dec, uEntryBits / 3u, uEntryBits % 3u);
        } else {
            SetLayout(dec, CHANNEL_BITS, uEntryBits - MAP_FULL_BITS);
        }
    } else {
        // More alpha bits than the pixel has leave no room for colour.
        if (dec.uAlphaBits > uDepth) {
            return false;
        }
        uint32_t uColorBits = uDepth - dec.uAlphaBits;
        if (dec.bGrey) {
            // The three colours share the same bits, so Channel returns the same grey for each of
            // them.
            SetChannel(dec, TGA_BLUE, 0, uColorBits);
            SetChannel(dec, TGA_GREEN, 0, uColorBits);
            SetChannel(dec, TGA_RED, 0, uColorBits);
            SetChannel(dec, TGA_ALPHA, uColorBits, dec.uAlphaBits);
        } else {
            // A 32-bit pixel whose descriptor counts no alpha bits is still
            // 8-8-8 colour; wider channels would garble it.
            uint32_t uEach = uColorBits / 3u;
            if (uEach > CHANNEL_BITS) {
                uEach = CHANNEL_BITS;
            }
            // Alpha takes the bits left over, which can be more than the descriptor counts: 16
            // bits with a count of 0 give 5-5-5 and one spare bit. ConvertPixel goes by the
            // descriptor and makes such pixels opaque.
            SetLayout(dec, uEach, uDepth - 3u * uEach);
        }
    }

    // Grey images fail this test, as their green mask equals the blue one, and take the general
    // path through Channel.
    dec.bDirect = dec.auBits[TGA_BLUE] == CHANNEL_BITS && dec.auMask[TGA_BLUE] == 0xFFu &&
                  dec.auMask[TGA_GREEN] == 0xFF00u && dec.auMask[TGA_RED] == 0xFF0000u &&
                  (dec.auBits[TGA_ALPHA] == 0 || dec.auMask[TGA_ALPHA] == 0xFF000000u);

    if (uDesc & DESC_RIGHT_TO_LEFT) {
        dec.iXStart = static_cast<int32_t>(dec.uWidth) - 1;
        dec.iXStep = -1;
    }
    // Rows are stored bottom-up unless the descriptor says otherwise.
    if (!(uDesc & DESC_TOP_TO_BOTTOM)) {
        dec.iYStart = static_cast<int32_t>(dec.uHeight) - 1;
        dec.iYStep = -1;
    }
    return true;
}

bool DecodePixels(tgadecoder& dec, const tgatarget& target)
{
    if (!dec.pAccess->Seek(dec.uDataOffset)) {
        return false;
    }
    // The cursor ends a row when the incremented column equals the width, which a width of 0 would
    // not give.
    if (dec.uWidth == 0 || dec.uHeight == 0) {
        return true;
    }
    pixelcursor cursor{dec, target};
    return dec.bRle ? DecodeRle(dec, cursor) : DecodeRaw(dec, cursor);
}

bool Decode(tgadecoder& dec, const tgatarget& target, tgadataaccess& access, uint32_t* pWidth, uint32_t* pHeight)
{
    return ReadHeaderInto(dec, access, pWidth, pHeight) && DecodePixels(dec, target);
}

bool Decode(tgadecoder& dec, gfxdc_sw& surface, bool bResize, tgadataaccess& access, uint32_t* pWidth,
            uint32_t* pHeight)
{
    if (!ReadHeaderInto(dec, access, pWidth, pHeight)) {
        return false;
    }
    if (bResize) {
        surface.Resize(static_cast<int32_t>(dec.uWidth), static_cast<int32_t>(dec.uHeight));
    }
    // Filled after the resize, so that it describes the surface as it is now. Without a resize the
    // image is clipped to the surface.
    tgatarget target;
    target.pPixels = surface.GetPixels();
    target.iWidth = surface.GetWidth();
    target.iHeight = surface.GetHeight();
    target.iStride = surface.GetStride();
    return DecodePixels(dec, target);
}

bool ConvertPixel(tgadecoder& dec, uint32_t uRaw, uint32_t& uColor)
{
    uint32_t uValue = uRaw;
    if (dec.bMapped) {
        // An index outside the map is no error: the pixel becomes fully transparent and decoding
        // goes on.
        if (uRaw < dec.uFirstIndex || uRaw > dec.uLastIndex) {
            uColor = 0;
            return true;
        }
        // With the map at 18, 3-byte entries and a first index of 10, index 12 is read from 18 + 3
        // * 2 = 24.
        uint32_t uEntry = dec.uMapOffset + dec.uEntryBytes * (uRaw - dec.uFirstIndex);
        // The map lies before the pixel data: go back there after the entry.
        if (!dec.pAccess->Seek(uEntry) || !ReadValue(*dec.pAccess, dec.uEntryBytes, uValue) ||
            !dec.pAccess->Seek(dec.uDataOffset)) {
            return false;
        }
    }
    if (dec.bDirect) {
        uint32_t uAlpha = (dec.uAlphaBits == 0 || dec.auBits[TGA_ALPHA] == 0) ? 0xFFu : uValue >> 24;
        if (uAlpha == 0xFF) {
            uColor = 0xFF000000u | (uValue & 0xFFFFFFu);
            return true;
        }
        // Each colour is scaled by alpha and rounded down: 0x80FF4000 has alpha 128, so red 255
        // becomes 128, green 64 becomes 32 and the result is 0x80802000.
        uColor = uAlpha << 24 | ((uValue >> 16) & 0xFF) * uAlpha / 255u << 16 |
                 ((uValue >> 8) & 0xFF) * uAlpha / 255u << 8 | (uValue & 0xFF) * uAlpha / 255u;
        return true;
    }
    uint32_t uRed = Channel(dec, TGA_RED, uValue, 0);
    uint32_t uGreen = Channel(dec, TGA_GREEN, uValue, 0);
    uint32_t uBlue = Channel(dec, TGA_BLUE, uValue, 0);
    if (dec.uAlphaBits == 0) {
        uColor = 0xFF000000u | uRed << 16 | uGreen << 8 | uBlue;
        return true;
    }
    // The descriptor may count alpha where the layout has no bits for it, as with 15-bit map
    // entries; 0xFF keeps those pixels opaque.
    uint32_t uAlpha = Channel(dec, TGA_ALPHA, uValue, 0xFF);
    uRed = uRed * uAlpha / 255u;
    uGreen = uGreen * uAlpha / 255u;
    uBlue = uBlue * uAlpha / 255u;
    uColor = uAlpha << 24 | uRed << 16 | uGreen << 8 | uBlue;
    return true;
}

} // namespace tga
