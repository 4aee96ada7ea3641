// PNG fixtures written with libpng's simplified write interface.
#pragma once

#include <cstdint>
#include <cstring>
#include <png.h>
#include <vector>
#include <zlib.h>

// Straight (not premultiplied) 0xAARRGGBB pixels, top row first.
inline std::vector<uint8_t> WritePng(uint32_t uWidth, uint32_t uHeight, const std::vector<uint32_t>& vPixels)
{
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = uWidth;
    image.height = uHeight;
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t uSize = 0;
    if (!png_image_write_get_memory_size(image, uSize, 0, vPixels.data(), 0, nullptr)) {
        return {};
    }
    std::vector<uint8_t> vOut(uSize);
    if (!png_image_write_to_memory(&image, vOut.data(), &uSize, 0, vPixels.data(), 0, nullptr)) {
        return {};
    }
    vOut.resize(uSize);
    return vOut;
}

// A width x height image of one colour.
inline std::vector<uint8_t> WriteFlatPng(uint32_t uWidth, uint32_t uHeight, uint32_t uColor)
{
    return WritePng(uWidth, uHeight, std::vector<uint32_t>(static_cast<size_t>(uWidth) * uHeight, uColor));
}

// Rewrites the size in the header chunk and its check sum.
inline void PatchPngSize(std::vector<uint8_t>& vPng, uint32_t uWidth, uint32_t uHeight)
{
    // Signature (8), chunk length (4), "IHDR" (4), then width and height big-endian.
    const size_t uType = 12;
    const size_t uData = 16;
    const size_t uDataLen = 13;
    for (int i = 0; i < 4; ++i) {
        vPng[uData + i] = static_cast<uint8_t>(uWidth >> (24 - 8 * i));
        vPng[uData + 4 + i] = static_cast<uint8_t>(uHeight >> (24 - 8 * i));
    }
    uint32_t uCrc = static_cast<uint32_t>(crc32(0, vPng.data() + uType, static_cast<uInt>(4 + uDataLen)));
    for (int i = 0; i < 4; ++i) {
        vPng[uData + uDataLen + i] = static_cast<uint8_t>(uCrc >> (24 - 8 * i));
    }
}
