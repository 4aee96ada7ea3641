/*
 * Builds the main page's state table for a set of feature words and checks it three ways: as text
 * against golden files, cell by cell against structural rules, and at chosen cells against values
 * worked out by hand. The cases go through Build, which returns one flat table, and At, which
 * reads a cell by row and column. When the golden files are being written, the first test compares
 * nothing, so only the other two tests judge the builder in that run.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pages/mainstates.h"
#include "pages/xmlmainpg.h"

namespace {

using table = std::vector<uint32_t>;

table Build(uint32_t uFeatures)
{
    // Prefilled with all ones, so a cell that the builder leaves unwritten can't pass for an empty
    // one, which is 0.
    table t(MAINPG_STATE_WORDS, 0xFFFFFFFFu);
    mainstates::Build(uFeatures, t.data());
    return t;
}

uint32_t At(const table& t, uint32_t r, uint32_t c)
{
    // The table is stored row by row, and neither index is checked: r must stay below
    // MAINPG_STATE_ROWS and c below MAINPG_STATE_COLS.
    return t[r * MAINPG_STATE_COLS + c];
}

std::string GoldenPath(uint32_t uFeatures)
{
    char sz[32];
    // At least four upper-case hex digits: 0x31 gives f0031.txt and 0x1249 gives f1249.txt. Even
    // eight digits need only 26 bytes with the end mark, so the name fits.
    snprintf(sz, sizeof(sz), "/mainstates/f%04X.txt", uFeatures);
    return std::string(KELVRO_TEST_DATA) + sz;
}

std::string Text(const table& t)
{
    std::ostringstream os;
    for (uint32_t r = 0; r < MAINPG_STATE_ROWS; r++) {
        // Decimal numbers, one space between them and none at the row's end. The goldens are
        // compared as whole strings, so a change of layout here fails each of them.
        for (uint32_t c = 0; c < MAINPG_STATE_COLS; c++)
            os << (c ? " " : "") << At(t, r, c);
        os << "\n";
    }
    return os.str();
}

// The fixed flags of every row, as the state groups give them.
uint32_t FixedFlags(uint32_t r)
{
    // Feature word 0 serves as the reference, which works because a row's flags must not depend on
    // the features.
    return At(Build(0), r, MAINCOL_FLAGS);
}

// Each word needs its own golden file, and the well-formedness test runs over the same list. A
// word added here fails until a run with KELVRO_WRITE_GOLDEN has written its file.
const uint32_t GOLDEN_WORDS[] = {0x11, 0x19, 0x31, 0x2F, 0x4B, 0xC9, 0x849, 0x1249, 0x0F, 0x1351, 0x00};

} // namespace

// The golden tables were written by this test with KELVRO_WRITE_GOLDEN set
// and checked against the hand-derived cells below.
TEST(MainStates, PrunedTablesMatchTheGoldens)
{
    // Only the variable's presence counts; an empty value switches writing on too.
    const bool bWrite = getenv("KELVRO_WRITE_GOLDEN") != nullptr;
    for (uint32_t f : GOLDEN_WORDS) {
        const std::string sText = Text(Build(f));
        if (bWrite) {
            std::ofstream(GoldenPath(f)) << sText;
            continue;
        }
        std::ifstream in(GoldenPath(f));
        ASSERT_TRUE(in.good()) << GoldenPath(f);
        std::stringstream ss;
        ss << in.rdbuf();
        EXPECT_EQ(ss.str(), sText) << std::hex << f;
    }
}

TEST(MainStates, EveryTableIsWellFormed)
{
    for (uint32_t f : GOLDEN_WORDS) {
        const table t = Build(f);
        // Row 0 is no state: even its flags are 0, so the rules for real rows start at row 1.
        for (uint32_t c = 0; c < MAINPG_STATE_COLS; c++)
            EXPECT_EQ(At(t, 0, c), 0u) << std::hex << f << " row 0";
        for (uint32_t r = 1; r < MAINPG_STATE_ROWS; r++) {
            EXPECT_EQ(At(t, r, MAINCOL_FLAGS), FixedFlags(r)) << std::hex << f << " row " << std::dec << r;
            EXPECT_EQ(At(t, r, MAINCOL_NONE), 0u);
            for (uint32_t c = 2; c < MAINPG_STATE_COLS; c++) {
                const uint32_t v = At(t, r, c);
                // The purge state may be entered only from idle, and there only in columns 8, 12
                // and 18. The 0x31 cases below show all three.
                const bool bPurgeCell = r == MAINST_IDLE && (c == 8 || c == 12 || c == 18);
                EXPECT_TRUE(v == 0 || (v == MAINST_PURGE && bPurgeCell) || (v != MAINST_PURGE && v <= MAINST_LAST))
                    << std::hex << f << std::dec << " T[" << r << "][" << c << "] = " << v;
            }
        }
    }
}

TEST(MainStates, HandDerivedCells)
{
    struct cellcase {
        uint32_t uFeatures;
        uint32_t uRow;
        uint32_t uCol;
        uint32_t uWant;
        const char* szWhy;
    };
    // The first case builds the table for 0x31 and wants 2 in row 1, column 8. Every word used
    // here is in GOLDEN_WORDS as well, so these cells vouch for the golden files of those words.
    const cellcase CASES[] = {
        {0x31, 1, 8, 2, "brand hold is cleared by controls activation, then a purge cell"},
        {0x31, 1, 12, 2, "the same for WSBRAND"},
        {0x31, 1, 18, 2, "no shots clear the flavour hold; blends allow its purge"},
        {0x31, 20, 7, 1, "brand first: deselecting a brand with a flavour drops it"},
        {0x31, 1, 14, 0, "brand first: no flavour before a brand"},
        {0x11, 21, 7, 1, "the same with several flavours"},
        {0x11, 1, 6, 19, "a click selects a brand"},
        {0x11, 1, 8, 0, "no hold without brandact self or canpurge"},
        {0x11, 3, 22, 0, "no shots: no pour of flavours alone"},
        {0x19, 1, 8, 22, "brandact self: the hold pours"},
        {0x19, 1, 6, 0, "and the click does not select"},
        {0x19, 20, 7, 3, "rule 6 needs brandact by controls"},
        {0x0F, 1, 18, 5, "shots poured by holding"},
        {0x0F, 3, 22, 0, "so not by the pour button"},
        {0x0F, 1, 14, 3, "a flavour alone may be chosen"},
        {0x2F, 1, 8, 22, "a brand hold pours: no purge"},
        {0x2F, 1, 18, 5, "a flavour hold pours: no purge"},
        {0x4B, 1, 25, 43, "a water selection alone"},
        {0x4B, 31, 27, 0, "the water selection is not held to pour"},
        {0xC9, 1, 25, 0, "brandwater: a water selection only with a WSBRAND brand"},
        {0xC9, 31, 25, 46, "which takes it"},
        {0xC9, 46, 11, 1, "deselecting the brand clears the selection too"},
        {0x849, 31, 27, 58, "water selections pour while held"},
        {0x849, 31, 25, 0, "and are not selected"},
        {0x849, 1, 12, 0, "WSBRAND hold only with a water selection"},
        {0x849, 31, 20, 0, "WSBRAND portion only with a water selection"},
        {0x1249, 31, 14, 0, "flavours for a WSBRAND after its water"},
        {0x1249, 47, 26, 31, "clearing the water of a flavoured WSBRAND drops the flavours"},
        {0x1249, 47, 11, 43, "and so does deselecting it"},
    };
    for (const cellcase& c : CASES)
        EXPECT_EQ(At(Build(c.uFeatures), c.uRow, c.uCol), c.uWant)
            << std::hex << c.uFeatures << std::dec << " T[" << c.uRow << "][" << c.uCol << "]: " << c.szWhy;
}
