// The font generator: the same output on every run whatever the environment
// says, and a clean failure on bad arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testutil.h"

namespace {

// Runs the generator as a separate process and judges it by its exit code and by the file it
// writes, compared byte for byte with the font source from the build.
constexpr unsigned GENERATOR_TIMEOUT_MS = 60000;

int RunGenerator(const std::vector<std::string>& vsArgs, const std::vector<std::string>& vsEnv = {})
{
    std::vector<std::string> vsArgv = {ToolPath("fontgen/bmpfontgen")};
    vsArgv.insert(vsArgv.end(), vsArgs.begin(), vsArgs.end());
    return RunToExit(vsArgv, GENERATOR_TIMEOUT_MS, vsEnv);
}

TEST(BmpFontGen, OutputIsTheBuildsWhateverTheFreeTypeProperties)
{
    tempdir tmp;
    std::string sPlain = tmp.File("plain.cpp");
    std::string sOther = tmp.File("other.cpp");
    ASSERT_EQ(RunGenerator({"bmpfont33", KELVRO_FONT_LATIN, KELVRO_FONT_HANGUL, sPlain}), 0);
    // This FreeType variable selects another TrueType hinting interpreter, which can change glyph
    // shapes, so the output stays equal only if the generator does not let it take effect.
    ASSERT_EQ(RunGenerator({"bmpfont33", KELVRO_FONT_LATIN, KELVRO_FONT_HANGUL, sOther},
                           {"FREETYPE_PROPERTIES=truetype:interpreter-version=35"}),
              0);
    std::string sBuilt = ReadFileBytes(std::string(KELVRO_GENERATED_FONTS) + "/bmpfont33.cpp");
    // Two empty strings would compare equal, so an empty reference must stop the test here.
    ASSERT_FALSE(sBuilt.empty());
    EXPECT_TRUE(ReadFileBytes(sPlain) == sBuilt);
    EXPECT_TRUE(ReadFileBytes(sOther) == sBuilt);
}

TEST(BmpFontGen, BadArgumentsFailWithoutLeavingAFile)
{
    tempdir tmp;
    std::string sOut = tmp.File("out.cpp");
    struct {
        std::vector<std::string> vsArgs;
        int iExit;
    } aCases[] = {
        {{"bmpfont34", KELVRO_FONT_LATIN, KELVRO_FONT_HANGUL, sOut}, 1},
        {{"bmpfont33", tmp.File("none.ttf"), KELVRO_FONT_HANGUL, sOut}, 1},
        {{"bmpfont33", KELVRO_FONT_LATIN, KELVRO_FONT_HANGUL, tmp.File("no/such/folder/out.cpp")}, 1},
        {{"bmpfont33"}, 2},
    };
    // Exit code 1 covers an unknown font name, a missing font file and an output folder that does
    // not exist; 2 means too few arguments.
    for (const auto& c : aCases) {
        EXPECT_EQ(RunGenerator(c.vsArgs), c.iExit) << c.vsArgs[0] << " " << (c.vsArgs.size() > 1 ? c.vsArgs[1] : "");
        EXPECT_FALSE(FileExists(sOut));
    }
}

} // namespace
