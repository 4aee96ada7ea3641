// Rasterises outline fonts into one of the program's 1-bit strip fonts and
// writes it as a C++ source file that the build compiles in.
//
//   bmpfontgen NAME LATIN_FONT HANGUL_FONT OUT.cpp
//
// The Latin face supplies everything but Hangul syllables, the Hangul face
// those (each stands in for the other when a glyph is missing). Every face is
// scaled so that its capital H is exactly the font's cap height and ends on
// the baseline row, choosing among those sizes the one whose x-height comes
// closest. Glyphs are rendered in mono with the TrueType hinter pinned to one
// interpreter version, so the output depends only on the packages' fonts and
// FreeType, never on the machine or its environment.
#include "bmprepertoire.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct fontmetrics {
    const char* szName;
    uint8_t uHeight;
    int8_t iSpacing;
    uint32_t uBaseline;
    uint32_t uCapHeight;
    uint32_t uXHeight;
    uint32_t uDescent;
    uint32_t uRangeCnt;
    bool bNonCharacter; // holds a zero-width U+FFFE
};

// The fixed header values of the five fonts.
const fontmetrics s_aFonts[] = {
    {"bmpfont33", 33, 0, 25, 17, 12, 5, 1825, true},   {"bmpfont43", 43, 0, 33, 23, 16, 7, 1933, false},
    {"bmpfont61", 61, 1, 47, 33, 23, 10, 2063, false}, {"bmpfont71", 71, 1, 55, 39, 28, 12, 2100, false},
    {"bmpfont95", 95, 2, 74, 53, 37, 16, 2197, true},
};

constexpr int STRIP_COLUMNS = 1024;
constexpr int STRIP_WORDS = STRIP_COLUMNS / 32;
constexpr int MAX_GLYPH_WIDTH = 255;  // the width table holds bytes
constexpr int MAX_STRIP_ROWS = 65535; // range rows are 16-bit
// Tab is an empty glyph whose gap moves the pen: 31 columns at cap height 23,
// scaled with the cap height in the other sizes.
constexpr int TAB_GAP_REF = 31;
constexpr int TAB_CAP_REF = 23;
constexpr uint32_t ZERO_WIDTH_SPACE = 0x200B;
constexpr uint32_t NON_CHARACTER = 0xFFFE;

struct glyph {
    uint32_t uCode = 0;
    int iWidth = 0;
    int iAdjust = 0;
    int iGap = 0;
    std::vector<uint8_t> vbInk; // height rows of width cells, 1 = set
};

struct rangeout {
    uint32_t uFirst;
    uint32_t uLast;
    int iColumn;
    int iRow;
    int iAdjust;
    int iGap;
    int iWidthOfs;
};

struct faceinfo {
    FT_Face face = nullptr;
    std::string sFile;
    unsigned uPpem = 0;
    int iCap = 0;
    int iXHeight = 0;
};

[[noreturn]] void Fail(const std::string& sWhat)
{
    std::fprintf(stderr, "bmpfontgen: %s\n", sWhat.c_str());
    std::exit(1);
}

std::string Hex(uint32_t uCode)
{
    char ac[16];
    std::snprintf(ac, sizeof ac, "U+%04X", uCode);
    return ac;
}

bool BitAt(const FT_Bitmap& bitmap, unsigned uRow, unsigned uCol)
{
    const unsigned char* pRow = bitmap.buffer + static_cast<ptrdiff_t>(uRow) * bitmap.pitch;
    return (pRow[uCol / 8] >> (7 - uCol % 8)) & 1;
}

bool LoadMono(FT_Face face, uint32_t uCode)
{
    FT_UInt uIdx = FT_Get_Char_Index(face, uCode);
    if (uIdx == 0) {
        return false;
    }
    if (FT_Load_Glyph(face, uIdx, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
        return false;
    }
    return face->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
}

// Rows above the baseline of the glyph's top; false when it has no outline.
bool TopAndBottom(FT_Face face, uint32_t uCode, int& iTop, int& iBottom)
{
    if (!LoadMono(face, uCode) || face->glyph->bitmap.rows == 0) {
        return false;
    }
    iTop = face->glyph->bitmap_top;
    iBottom = iTop - static_cast<int>(face->glyph->bitmap.rows);
    return true;
}

void FitFace(faceinfo& info, const fontmetrics& font)
{
    const int iCapWant = static_cast<int>(font.uCapHeight);
    const int iXWant = static_cast<int>(font.uXHeight);
    int iBestScore = -1;
    for (unsigned uPpem = 4; uPpem <= 4 * font.uHeight; ++uPpem) {
        if (FT_Set_Pixel_Sizes(info.face, 0, uPpem) != 0) {
            continue;
        }
        int iCapTop = 0, iCapBottom = 0, iXTop = 0, iXBottom = 0;
        if (!TopAndBottom(info.face, 'H', iCapTop, iCapBottom) || !TopAndBottom(info.face, 'x', iXTop, iXBottom)) {
            continue;
        }
        // an exact cap height on the baseline comes first, then the x-height
        int iScore = 1000 * (std::abs(iCapTop - iCapWant) + std::abs(iCapBottom)) + std::abs(iXTop - iXWant);
        if (iBestScore < 0 || iScore < iBestScore) {
            iBestScore = iScore;
            info.uPpem = uPpem;
            info.iCap = iCapTop;
            info.iXHeight = iXTop;
        }
    }
    if (iBestScore < 0 || FT_Set_Pixel_Sizes(info.face, 0, info.uPpem) != 0) {
        Fail("no usable size in " + info.sFile);
    }
}

// An empty glyph of a given width and gap.
glyph Blank(uint32_t uCode, int iWidth, int iGap, const fontmetrics& font)
{
    glyph g;
    g.uCode = uCode;
    g.iWidth = iWidth;
    g.iGap = iGap;
    g.vbInk.assign(static_cast<size_t>(iWidth) * font.uHeight, 0);
    return g;
}

// The cell spans the advance and all ink: ink left of the pen start becomes a
// negative adjust, ink past the advance a negative gap, so that the pens of
// neighbours still land where the outline font puts them.
glyph Render(uint32_t uCode, FT_Face face, const fontmetrics& font, unsigned& uClipped)
{
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    const int iAdvance = static_cast<int>((slot->advance.x + 32) >> 6);
    int iInkLeft = INT32_MAX, iInkRight = INT32_MIN;
    for (unsigned uRow = 0; uRow < bitmap.rows; ++uRow) {
        for (unsigned uCol = 0; uCol < bitmap.width; ++uCol) {
            if (BitAt(bitmap, uRow, uCol)) {
                iInkLeft = std::min(iInkLeft, slot->bitmap_left + static_cast<int>(uCol));
                iInkRight = std::max(iInkRight, slot->bitmap_left + static_cast<int>(uCol) + 1);
            }
        }
    }
    int iLow = 0, iHigh = iAdvance;
    if (iInkLeft != INT32_MAX) {
        iLow = std::min(iLow, iInkLeft);
        iHigh = std::max(iHigh, iInkRight);
    }
    glyph g = Blank(uCode, iHigh - iLow, iAdvance - iHigh, font);
    g.iAdjust = iLow;
    if (g.iWidth > MAX_GLYPH_WIDTH) {
        Fail(Hex(uCode) + " is too wide");
    }
    const int iTopRow = static_cast<int>(font.uBaseline) + 1 - slot->bitmap_top;
    for (unsigned uRow = 0; uRow < bitmap.rows; ++uRow) {
        for (unsigned uCol = 0; uCol < bitmap.width; ++uCol) {
            if (!BitAt(bitmap, uRow, uCol)) {
                continue;
            }
            int iRow = iTopRow + static_cast<int>(uRow);
            int iCol = slot->bitmap_left + static_cast<int>(uCol) - iLow;
            if (iRow < 0 || iRow >= font.uHeight) {
                ++uClipped;
                continue;
            }
            g.vbInk[static_cast<size_t>(iRow) * g.iWidth + iCol] = 1;
        }
    }
    return g;
}

glyph MakeGlyph(uint32_t uCode, faceinfo& latin, faceinfo& hangul, const fontmetrics& font, unsigned& uClipped)
{
    switch (uCode) {
    case '\t':
        return Blank(uCode, 0, (TAB_GAP_REF * static_cast<int>(font.uCapHeight) + TAB_CAP_REF / 2) / TAB_CAP_REF, font);
    case '\n':
    case '\f':
    case '\r':
    case NON_CHARACTER: return Blank(uCode, 0, 0, font);
    case ZERO_WIDTH_SPACE: return Blank(uCode, 1, 0, font);
    default: break;
    }
    faceinfo* pFirst = IsKsx1001Hangul(uCode) ? &hangul : &latin;
    faceinfo* pSecond = pFirst == &latin ? &hangul : &latin;
    for (faceinfo* pFace : {pFirst, pSecond}) {
        if (LoadMono(pFace->face, uCode)) {
            return Render(uCode, pFace->face, font, uClipped);
        }
    }
    Fail("no glyph for " + Hex(uCode));
}

class strip
{
public:
    explicit strip(const fontmetrics& font) : m_font(font) {}

    void Add(const glyph& g)
    {
        if (m_iColumn + g.iWidth > STRIP_COLUMNS) {
            m_iColumn = 0;
            m_iRow += m_font.uHeight;
            m_bOpen = false;
        }
        if (m_iRow + m_font.uHeight > MAX_STRIP_ROWS) {
            Fail(std::string(m_font.szName) + ": strip too tall");
        }
        if (m_bOpen) {
            const rangeout& last = m_vRanges.back();
            m_bOpen = g.uCode == last.uLast + 1 && g.iAdjust == last.iAdjust && g.iGap == last.iGap;
        }
        if (m_bOpen) {
            m_vRanges.back().uLast = g.uCode;
        } else {
            m_vRanges.push_back(
                {g.uCode, g.uCode, m_iColumn, m_iRow, g.iAdjust, g.iGap, static_cast<int>(m_vuWidths.size())});
            m_bOpen = true;
        }
        m_vuWidths.push_back(static_cast<uint8_t>(g.iWidth));
        m_vuBits.resize(static_cast<size_t>(m_iRow + m_font.uHeight) * STRIP_WORDS, 0);
        for (int iRow = 0; iRow < m_font.uHeight; ++iRow) {
            for (int iCol = 0; iCol < g.iWidth; ++iCol) {
                if (g.vbInk[static_cast<size_t>(iRow) * g.iWidth + iCol]) {
                    int iX = m_iColumn + iCol;
                    m_vuBits[static_cast<size_t>(m_iRow + iRow) * STRIP_WORDS + iX / 32] |= 1u << (iX % 32);
                }
            }
        }
        m_iColumn += g.iWidth;
    }

    // Splits the longest ranges in two until the font has its fixed range
    // count; a split changes no glyph, only where lookups find it.
    void PadRanges(uint32_t uWant)
    {
        while (m_vRanges.size() < uWant) {
            auto itLongest =
                std::max_element(m_vRanges.begin(), m_vRanges.end(), [](const rangeout& a, const rangeout& b) {
                    return a.uLast - a.uFirst < b.uLast - b.uFirst;
                });
            if (itLongest->uLast == itLongest->uFirst) {
                return;
            }
            rangeout second = *itLongest;
            uint32_t uHalf = (itLongest->uLast - itLongest->uFirst + 1) / 2;
            second.uFirst = itLongest->uFirst + uHalf;
            second.iWidthOfs = itLongest->iWidthOfs + static_cast<int>(uHalf);
            for (uint32_t u = 0; u < uHalf; ++u) {
                second.iColumn += m_vuWidths[itLongest->iWidthOfs + u];
            }
            itLongest->uLast = second.uFirst - 1;
            m_vRanges.insert(itLongest + 1, second);
        }
    }

    const std::vector<rangeout>& Ranges() const { return m_vRanges; }
    const std::vector<uint8_t>& Widths() const { return m_vuWidths; }
    const std::vector<uint32_t>& Bits() const { return m_vuBits; }

private:
    const fontmetrics& m_font;
    std::vector<rangeout> m_vRanges;
    std::vector<uint8_t> m_vuWidths;
    std::vector<uint32_t> m_vuBits;
    int m_iColumn = 0;
    int m_iRow = 0;
    bool m_bOpen = false;
};

std::string BaseName(const std::string& sPath)
{
    size_t uSlash = sPath.rfind('/');
    return uSlash == std::string::npos ? sPath : sPath.substr(uSlash + 1);
}

void Write(const std::string& sOut, const fontmetrics& font, const strip& s, const faceinfo& latin,
           const faceinfo& hangul, unsigned uClipped)
{
    std::string sTmp = sOut + ".tmp";
    FILE* pFile = std::fopen(sTmp.c_str(), "w");
    if (!pFile) {
        Fail("cannot write " + sTmp);
    }
    std::fprintf(pFile,
                 "// Generated by bmpfontgen from %s (%u px, cap %d, x-height %d) and %s (%u px, cap %d).\n"
                 "// Do not edit; the build makes it again. Ink pixels cut at the cell's top or bottom: %u.\n"
                 "#include \"gfx/bmpfonts.h\"\n\nnamespace {\n\n",
                 BaseName(latin.sFile).c_str(), latin.uPpem, latin.iCap, latin.iXHeight, BaseName(hangul.sFile).c_str(),
                 hangul.uPpem, hangul.iCap, uClipped);
    std::fprintf(pFile, "const bmpfontrange s_aRanges[] = {\n");
    for (const rangeout& r : s.Ranges()) {
        std::fprintf(pFile, "    {0x%04X, 0x%04X, %d, %d, %d, %d, %d},\n", r.uFirst, r.uLast, r.iColumn, r.iRow,
                     r.iAdjust, r.iGap, r.iWidthOfs);
    }
    std::fprintf(pFile, "};\n\nconst uint8_t s_auWidths[] = {");
    for (size_t u = 0; u < s.Widths().size(); ++u) {
        std::fprintf(pFile, "%s%u,", u % 32 ? " " : "\n    ", s.Widths()[u]);
    }
    std::fprintf(pFile, "\n};\n\nconst uint32_t s_auBits[] = {");
    for (size_t u = 0; u < s.Bits().size(); ++u) {
        uint32_t uWord = s.Bits()[u];
        const char* szSep = u % STRIP_WORDS ? " " : "\n    ";
        if (uWord) {
            std::fprintf(pFile, "%s0x%X,", szSep, uWord);
        } else {
            std::fprintf(pFile, "%s0,", szSep);
        }
    }
    std::fprintf(pFile,
                 "\n};\n\n} // namespace\n\n"
                 "extern const bmpfont %s = {%u, %d, %d, %zu, s_aRanges, s_auWidths, s_auBits, %u, %u, %u, %u, %u};\n",
                 font.szName, font.uHeight, font.iSpacing, STRIP_WORDS, s.Ranges().size(), font.uBaseline,
                 font.uBaseline, font.uCapHeight, font.uXHeight, font.uDescent);
    bool bOk = std::fflush(pFile) == 0 && !std::ferror(pFile);
    bOk = std::fclose(pFile) == 0 && bOk;
    if (!bOk || std::rename(sTmp.c_str(), sOut.c_str()) != 0) {
        std::remove(sTmp.c_str());
        Fail("cannot write " + sOut);
    }
}

void OpenFace(FT_Library library, faceinfo& info, const char* szFile)
{
    info.sFile = szFile;
    if (FT_New_Face(library, szFile, 0, &info.face) != 0) {
        Fail(std::string("cannot open ") + szFile);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: bmpfontgen NAME LATIN_FONT HANGUL_FONT OUT.cpp\n");
        return 2;
    }
    const fontmetrics* pFont = nullptr;
    for (const fontmetrics& font : s_aFonts) {
        if (std::strcmp(font.szName, argv[1]) == 0) {
            pFont = &font;
        }
    }
    if (!pFont) {
        Fail(std::string("unknown font ") + argv[1]);
    }
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        Fail("cannot start FreeType");
    }
    // pinned, so that FREETYPE_PROPERTIES cannot change the output
    FT_UInt uInterpreter = TT_INTERPRETER_VERSION_40;
    FT_Property_Set(library, "truetype", "interpreter-version", &uInterpreter);

    faceinfo latin, hangul;
    OpenFace(library, latin, argv[2]);
    OpenFace(library, hangul, argv[3]);
    FitFace(latin, *pFont);
    FitFace(hangul, *pFont);

    std::vector<uint32_t> vuCodes = BmpRepertoire();
    if (pFont->bNonCharacter) {
        vuCodes.push_back(NON_CHARACTER);
    }
    strip s(*pFont);
    unsigned uClipped = 0;
    for (uint32_t uCode : vuCodes) {
        s.Add(MakeGlyph(uCode, latin, hangul, *pFont, uClipped));
    }
    s.PadRanges(pFont->uRangeCnt);
    if (s.Ranges().size() != pFont->uRangeCnt) {
        std::fprintf(stderr, "bmpfontgen: %s has %zu ranges, not %u\n", pFont->szName, s.Ranges().size(),
                     pFont->uRangeCnt);
    }
    Write(argv[4], *pFont, s, latin, hangul, uClipped);
    FT_Done_Face(latin.face);
    FT_Done_Face(hangul.face);
    FT_Done_FreeType(library);
    return 0;
}
