// Writes what the simulated screen shows as a PNG, turned a quarter turn
// anticlockwise to portrait as a customer sees it. By default the colours
// are those on the display (premultiplied pixels over black); --alpha keeps
// the transparency as straight RGBA.
//   fbcapture DEVICE OUT.png [--alpha]
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fbsim.h"

namespace {

// Bytes per output pixel. They size the output buffer, so they must match both the bytes the pixel
// loop appends and the PNG format chosen in main.
constexpr uint32_t CHANNELS_RGB = 3;
constexpr uint32_t CHANNELS_RGBA = 4;

// Divides the alpha back out, adding half of it first to round to nearest: channel 64 at alpha 128
// gives (16320 + 64) / 128 = 128. A channel larger than its alpha would exceed 255, so the result
// is clamped before the cast can wrap it.
uint8_t Unpremultiply(uint32_t uChannel, uint32_t uAlpha)
{
    if (uAlpha == 0)
        return 0;
    uint32_t uValue = (uChannel * 255 + uAlpha / 2) / uAlpha;
    return uint8_t(uValue > 255 ? 255 : uValue);
}

// Fills vuRows with the visible rows packed without line padding, xres pixels each, so main can
// index them as y * xres + x. On false a message has already been printed and vuRows may be partly
// filled.
bool ReadShown(const char* szDevice, fbsim::header& hdr, std::vector<uint32_t>& vuRows)
{
    int iFd = ::open(szDevice, O_RDONLY | O_CLOEXEC);
    if (iFd < 0) {
        std::fprintf(stderr, "fbcapture: cannot open %s: %s\n", szDevice, std::strerror(errno));
        return false;
    }
    uint8_t abHeader[fbsim::HEADER_BYTES];
    struct stat st;
    bool bOk = ::fstat(iFd, &st) == 0 && ::pread(iFd, abHeader, sizeof(abHeader), 0) == ssize_t(sizeof(abHeader)) &&
               fbsim::ParseHeader(abHeader, sizeof(abHeader), uint64_t(st.st_size), hdr);
    if (!bOk) {
        std::fprintf(stderr, "fbcapture: %s is not a simulated frame buffer\n", szDevice);
    } else if (hdr.Get(fbsim::HW_DEPTH) != 32) {
        std::fprintf(stderr, "fbcapture: %s is not set to 32 bits per pixel\n", szDevice);
        bOk = false;
    }
    if (bOk) {
        // The header was checked against the file size: these rows exist.
        uint32_t uXres = hdr.Get(fbsim::HW_XRES);
        uint32_t uYres = hdr.Get(fbsim::HW_YRES);
        uint64_t ullLine = hdr.Get(fbsim::HW_LINE_LENGTH);
        // The visible picture starts yoffset lines into the pixel data. Lines are stepped by the
        // line length, which need not equal xres * 4, and in 64 bits so that the product cannot
        // wrap.
        uint64_t ullFirst = fbsim::HEADER_BYTES + uint64_t(hdr.Get(fbsim::HW_YOFFSET)) * ullLine;
        vuRows.resize(size_t(uXres) * uYres);
        for (uint32_t uY = 0; uY < uYres && bOk; ++uY) {
            size_t uBytes = size_t(uXres) * 4;
            // A short read counts as failure and ends the loop through bOk.
            bOk = ::pread(iFd, &vuRows[size_t(uY) * uXres], uBytes, off_t(ullFirst + uY * ullLine)) == ssize_t(uBytes);
        }
        if (!bOk)
            std::fprintf(stderr, "fbcapture: cannot read %s\n", szDevice);
    }
    ::close(iFd);
    return bOk;
}

} // namespace

int main(int iArgc, char** ppArgv)
{
    // The flag is recognised only as the third argument; anything else there leads to the usage
    // message.
    bool bAlpha = iArgc == 4 && std::strcmp(ppArgv[3], "--alpha") == 0;
    if (iArgc != 3 && !bAlpha) {
        std::fprintf(stderr, "usage: fbcapture DEVICE OUT.png [--alpha]\n");
        return 2;
    }
    fbsim::header hdr;
    std::vector<uint32_t> vuShown;
    if (!ReadShown(ppArgv[1], hdr, vuShown))
        return 1;
    uint32_t uXres = hdr.Get(fbsim::HW_XRES);
    uint32_t uYres = hdr.Get(fbsim::HW_YRES);
    // Portrait: yres wide, xres high; the screen's last column is the top row.
    uint32_t uChannels = bAlpha ? CHANNELS_RGBA : CHANNELS_RGB;
    std::vector<uint8_t> vbOut(size_t(uXres) * uYres * uChannels);
    uint8_t* pOut = vbOut.data();
    for (uint32_t uPy = 0; uPy < uXres; ++uPy)
        for (uint32_t uPx = 0; uPx < uYres; ++uPx) {
            // With xres 800 and yres 480, output pixel (0, 0) reads index 799, the end of the
            // first screen row, and the next one across reads 1599, one screen row down. The
            // bottom output row reads column 0.
            uint32_t uPixel = vuShown[size_t(uPx) * uXres + (uXres - 1 - uPy)];
            uint32_t uA = uPixel >> 24;
            uint32_t uR = (uPixel >> 16) & 0xFF;
            uint32_t uG = (uPixel >> 8) & 0xFF;
            uint32_t uB = uPixel & 0xFF;
            // Over black, a premultiplied channel is already the displayed colour, so only the
            // alpha output needs the division.
            if (bAlpha) {
                *pOut++ = Unpremultiply(uR, uA);
                *pOut++ = Unpremultiply(uG, uA);
                *pOut++ = Unpremultiply(uB, uA);
                *pOut++ = uint8_t(uA);
            } else {
                *pOut++ = uint8_t(uR);
                *pOut++ = uint8_t(uG);
                *pOut++ = uint8_t(uB);
            }
        }
    png_image img;
    // libpng's simplified API needs the unused fields, its opaque pointer among them, to be zero
    // before the write.
    std::memset(&img, 0, sizeof(img));
    img.version = PNG_IMAGE_VERSION;
    img.width = uYres;
    img.height = uXres;
    img.format = bAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // A row stride of 0 tells libpng that the rows are packed, as the loop above wrote them.
    if (!png_image_write_to_file(&img, ppArgv[2], 0, vbOut.data(), 0, nullptr)) {
        std::fprintf(stderr, "fbcapture: cannot write %s: %s\n", ppArgv[2], img.message);
        return 1;
    }
    return 0;
}
