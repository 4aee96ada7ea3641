// Writes the boot splash's picture as C++: "Kelvro" in a TrueType font,
// anti-aliased into the 187 x 674 coverage mask the splash blends (4 bits a
// pixel, coverage 0 to 4, eight pixels a word with the first in the lowest
// bits, 24 words a row). The screen is shown turned a quarter to portrait,
// its last column being the top row, so the text runs down the buffer with
// its top towards the right edge.
//   splashgen FONT.ttf OUT.cpp
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

namespace {

// The mask as the buffer holds it: 187 across, 674 down.
constexpr int MASK_WIDTH = 187;
constexpr int MASK_HEIGHT = 674;
constexpr int WORDS_PER_ROW = 24;
constexpr int PIXELS_PER_WORD = 8;
constexpr int COVERAGE_FULL = 4;
// The picture as a customer sees it: the mask turned back.
constexpr int VIEW_WIDTH = MASK_HEIGHT;
constexpr int VIEW_HEIGHT = MASK_WIDTH;
constexpr int MARGIN_X = 40;
constexpr int MARGIN_Y = 24;
constexpr unsigned PPEM_MAX = 240;
constexpr unsigned PPEM_MIN = 16;
const char* const TEXT = "Kelvro";

[[noreturn]] void Fail(const std::string& sWhat)
{
    std::fprintf(stderr, "splashgen: %s\n", sWhat.c_str());
    std::exit(1);
}

// Grey 0..255 of the portrait picture.
struct picture {
    std::vector<uint8_t> vGrey = std::vector<uint8_t>(size_t(VIEW_WIDTH) * VIEW_HEIGHT);
    void Max(int x, int y, uint8_t uGrey)
    {
        if (x >= 0 && x < VIEW_WIDTH && y >= 0 && y < VIEW_HEIGHT) {
            uint8_t& u = vGrey[size_t(y) * VIEW_WIDTH + x];
            u = uGrey > u ? uGrey : u;
        }
    }
    uint8_t At(int x, int y) const { return vGrey[size_t(y) * VIEW_WIDTH + x]; }
};

struct inkbox {
    int iLeft = 0, iTop = 0, iRight = 0, iBottom = 0; // pen coordinates, y down; right and bottom excluded
};

// Walks the text's rendered glyphs at the present size: fn(bitmap, left, top) with the pen at
// the baseline origin; gives the ink box.
template <typename F> inkbox Layout(FT_Face face, F fn)
{
    inkbox box;
    bool bFirst = true;
    int iPen = 0;
    FT_UInt uPrev = 0;
    for (const char* p = TEXT; *p; ++p) {
        FT_UInt uIdx = FT_Get_Char_Index(face, FT_ULong(*p));
        if (uPrev && FT_HAS_KERNING(face)) {
            FT_Vector kern;
            if (FT_Get_Kerning(face, uPrev, uIdx, FT_KERNING_DEFAULT, &kern) == 0) {
                iPen += int(kern.x >> 6);
            }
        }
        if (FT_Load_Glyph(face, uIdx, FT_LOAD_RENDER) != 0) {
            Fail(std::string("cannot render '") + *p + "'");
        }
        const FT_GlyphSlot slot = face->glyph;
        int iLeft = iPen + slot->bitmap_left;
        int iTop = -slot->bitmap_top;
        int iRight = iLeft + int(slot->bitmap.width);
        int iBottom = iTop + int(slot->bitmap.rows);
        if (slot->bitmap.width > 0 && slot->bitmap.rows > 0) {
            if (bFirst) {
                box = {iLeft, iTop, iRight, iBottom};
                bFirst = false;
            }
            box.iLeft = iLeft < box.iLeft ? iLeft : box.iLeft;
            box.iTop = iTop < box.iTop ? iTop : box.iTop;
            box.iRight = iRight > box.iRight ? iRight : box.iRight;
            box.iBottom = iBottom > box.iBottom ? iBottom : box.iBottom;
        }
        fn(slot->bitmap, iLeft, iTop);
        iPen += int(slot->advance.x >> 6);
        uPrev = uIdx;
    }
    return box;
}

// The largest size whose ink fits inside the margins.
void FitSize(FT_Face face)
{
    for (unsigned uPpem = PPEM_MAX; uPpem >= PPEM_MIN; --uPpem) {
        if (FT_Set_Pixel_Sizes(face, 0, uPpem) != 0) {
            Fail("cannot set the size");
        }
        inkbox box = Layout(face, [](const FT_Bitmap&, int, int) {});
        if (box.iRight - box.iLeft <= VIEW_WIDTH - 2 * MARGIN_X &&
            box.iBottom - box.iTop <= VIEW_HEIGHT - 2 * MARGIN_Y) {
            return;
        }
    }
    Fail("the text does not fit");
}

picture Draw(FT_Face face)
{
    inkbox box = Layout(face, [](const FT_Bitmap&, int, int) {});
    // Ink centred in the picture.
    int iDx = (VIEW_WIDTH - (box.iRight - box.iLeft)) / 2 - box.iLeft;
    int iDy = (VIEW_HEIGHT - (box.iBottom - box.iTop)) / 2 - box.iTop;
    picture pic;
    Layout(face, [&](const FT_Bitmap& bitmap, int iLeft, int iTop) {
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
            Fail("the glyphs are not grey");
        }
        for (unsigned uRow = 0; uRow < bitmap.rows; ++uRow) {
            for (unsigned uCol = 0; uCol < bitmap.width; ++uCol) {
                pic.Max(iLeft + iDx + int(uCol), iTop + iDy + int(uRow), bitmap.buffer[uRow * bitmap.pitch + uCol]);
            }
        }
    });
    return pic;
}

// Mask pixel (u, v) is picture pixel (v, VIEW_HEIGHT - 1 - u).
std::vector<uint32_t> Mask(const picture& pic)
{
    std::vector<uint32_t> vuWords(size_t(MASK_HEIGHT) * WORDS_PER_ROW);
    for (int v = 0; v < MASK_HEIGHT; ++v) {
        for (int u = 0; u < MASK_WIDTH; ++u) {
            uint32_t uCoverage = (uint32_t(pic.At(v, VIEW_HEIGHT - 1 - u)) * COVERAGE_FULL + 127) / 255;
            vuWords[size_t(v) * WORDS_PER_ROW + u / PIXELS_PER_WORD] |= uCoverage << (4 * (u % PIXELS_PER_WORD));
        }
    }
    return vuWords;
}

void Write(const std::string& sOut, const std::string& sFont, const std::vector<uint32_t>& vuWords)
{
    std::string sTmp = sOut + ".tmp";
    FILE* pFile = std::fopen(sTmp.c_str(), "w");
    if (!pFile) {
        Fail("cannot write " + sTmp);
    }
    std::string sBase = sFont.substr(sFont.rfind('/') + 1);
    std::fprintf(pFile,
                 "// Generated by tools/splashgen from %s: \"%s\" as the boot splash's\n"
                 "// coverage mask. Not to be edited.\n"
                 "#include \"pages/splash.h\"\n\n"
                 "const uint32_t g_auSplashMask[SPLASH_MASK_WORDS] = {\n",
                 sBase.c_str(), TEXT);
    for (size_t i = 0; i < vuWords.size(); ++i) {
        std::fprintf(pFile, "%s0x%08X,%s", i % 8 == 0 ? "    " : " ", unsigned(vuWords[i]), i % 8 == 7 ? "\n" : "");
    }
    std::fprintf(pFile, "%s};\n", vuWords.size() % 8 == 0 ? "" : "\n");
    bool bOk = !std::ferror(pFile);
    bOk = std::fclose(pFile) == 0 && bOk;
    if (!bOk || std::rename(sTmp.c_str(), sOut.c_str()) != 0) {
        std::remove(sTmp.c_str());
        Fail("cannot write " + sOut);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: splashgen FONT.ttf OUT.cpp\n");
        return 2;
    }
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        Fail("cannot start FreeType");
    }
    // pinned, so that FREETYPE_PROPERTIES cannot change the output
    FT_UInt uInterpreter = TT_INTERPRETER_VERSION_40;
    FT_Property_Set(library, "truetype", "interpreter-version", &uInterpreter);
    FT_Face face = nullptr;
    if (FT_New_Face(library, argv[1], 0, &face) != 0) {
        Fail(std::string("cannot open ") + argv[1]);
    }
    FitSize(face);
    Write(argv[2], argv[1], Mask(Draw(face)));
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0;
}
