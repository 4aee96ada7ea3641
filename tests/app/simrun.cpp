/*
 * Runs the simulator's run script as a child process in a temporary folder and judges it from
 * outside, by its frame buffer and its log files. Start may first write changed settings or a
 * changed description, then launches the script and waits for its ready line; the captures,
 * probes, touches and log checks need the root that this run makes. A capture turns the frame
 * buffer into a PNG, and Shows compares one pixel of it with the same spot in a picture file.
 * MainScreen and SecurityEvent repeat such checks until they hold or a bound passes.
 */
#include "simrun.h"

#include "mainproc.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr unsigned READY_BOUND_MS = 60000;
constexpr unsigned END_BOUND_MS = 15000;
constexpr unsigned CAPTURE_BOUND_MS = 10000;
// Probes stand off the picture's centre, where its orientation mark ends.
constexpr int32_t PROBE_OFFSET = 6;
constexpr int32_t PROBE_UP_DIVISOR = 4;
constexpr int32_t PROBE_TOLERANCE = 2;
constexpr unsigned SIMRUN_EVENT_BOUND_MS = 20000;
constexpr unsigned SIMRUN_SHOWN_BOUND_MS = 40000;
const char* const SIMRUN_SECURITY_EVENT = "<event><subsystem>security</subsystem>";
// The sample's banner, centred there in portrait coordinates, y upwards.
constexpr int32_t SIMRUN_BANNER_X = 384;
constexpr int32_t SIMRUN_BANNER_Y = 970;
const char* const SIMRUN_BANNER_PICTURE = "root/usr/kelvro/custom/banner.png";
constexpr unsigned TOUCH_BOUND_MS = 20000;
constexpr useconds_t TOUCH_GAP_US = 300000;

} // namespace

bool NearColour(uint32_t a, uint32_t b)
{
    // Compares the three low bytes and ignores the top one. A difference of 2 still passes:
    // 0x102030 matches 0x122030 but not 0x132030.
    for (int iShift = 0; iShift < 24; iShift += 8) {
        const int32_t iDiff = int32_t((a >> iShift) & 0xFF) - int32_t((b >> iShift) & 0xFF);
        if (iDiff > PROBE_TOLERANCE || iDiff < -PROBE_TOLERANCE)
            return false;
    }
    return true;
}

void simrun::TearDown()
{
    // Stays false when Start was skipped or gave up before the launch, so no signal goes to a
    // child that never ran. Only a negative wait result fails; the exit code itself is not
    // checked.
    if (m_bStarted) {
        m_run.Signal(SIGTERM);
        EXPECT_GE(m_run.Wait(END_BOUND_MS), 0);
    }
}

void simrun::Start(bool bCrew, const std::string& sUiSettings, const std::vector<std::string>& vsOptions)
{
#ifdef KELVRO_TESTS_EMULATED
    GTEST_SKIP() << "the run command runs on the build machine";
#endif
    if (bCrew) {
        std::string sSettings = ReadFileBytes(std::string(KELVRO_SIM_FILES) + "/var/kelvro/settings.xml");
        const std::string sSelf = "<interface>self</interface>";
        const size_t uAt = sSettings.find(sSelf);
        // A failed ASSERT leaves only Start; the calling test goes on unless it checks for a fatal
        // failure itself.
        ASSERT_NE(uAt, std::string::npos);
        sSettings.replace(uAt, sSelf.size(), "<interface>crew</interface>");
        m_dir.Write("root/var/kelvro/settings.xml", sSettings);
    }
    const std::string sScript = Script(sUiSettings);
    ASSERT_FALSE(sScript.empty());
    // After -c and its text, bash takes "run" as $0, the run script as $1 and the options from $2
    // on; the text from Script counts on these positions.
    std::vector<std::string> vsArgv = {"/bin/bash", "-c", sScript, "run", KELVRO_RUN_SCRIPT};
    vsArgv.insert(vsArgv.end(), vsOptions.begin(), vsOptions.end());
    ASSERT_TRUE(m_run.Start(vsArgv, {"KELVRO_SIM_DIR=" + m_dir.Path(), "KELVRO_SIM_BUILD=0",
                                     "KELVRO_BUILD_DIR=" + std::string(KELVRO_BUILD_ROOT), "KELVRO_CAPTURE_S=1"}));
    // Set before the wait for the ready line, so TearDown also stops a run that never gets ready.
    m_bStarted = true;
    std::string sLine;
    bool bReady = false;
    // The bound is given anew for each line, so a script that keeps printing may take longer in
    // total.
    while (!bReady && m_run.ReadLine(sLine, READY_BOUND_MS))
        bReady = sLine.find("[sim] Ready") != std::string::npos;
    ASSERT_TRUE(bReady) << Log("kelvromain");
}

// The run command; a description variant replaces the sample's once the root is made.

std::string simrun::Script(const std::string& sUiSettings)
{
    // exec puts the run script in place of bash in the same process, so TearDown's SIGTERM reaches
    // the script itself.
    if (sUiSettings.empty())
        return "exec \"$1\" \"${@:2}\"";
    std::string sUi = ReadFileBytes(std::string(KELVRO_SIM_FILES) + "/usr/kelvro/custom/ui.xml");
    const std::string sOpen = "<settings>";
    const size_t uAt = sUi.find(sOpen);
    if (uAt == std::string::npos)
        return "";
    sUi.insert(uAt + sOpen.size(), sUiSettings);
    const std::string sVariant = m_dir.Write("variant-ui.xml", sUi);
    // Sourcing defines the script's functions without exec. The original sim_make_root is copied
    // under a new name before it is redefined, so the new one can call it and then copy the
    // variant over the sample's ui.xml; copying earlier would let the sample overwrite it.
    return "source \"$1\"; eval \"$(declare -f sim_make_root | sed '1s/sim_make_root/sim_make_sample_root/')\"; "
           "sim_make_root() { sim_make_sample_root; cp \"" +
           sVariant + "\" \"$SIM_ROOT/usr/kelvro/custom/ui.xml\"; }; sim_main \"${@:2}\"";
}

bool simrun::Capture(rgbpicture& pic, const std::string& sName)
{
    const std::string sOut = m_dir.File(sName);
    const bool bOk = RunToExit({ToolPath("fbcapture"), m_dir.File("root/dev/fb0"), sOut}, CAPTURE_BOUND_MS) == 0 &&
                     ReadRgbPng(sOut, pic);
    const char* szKeep = getenv("KELVRO_TEST_CAPTURES");
    // The result of the copy is ignored: a folder that cannot be written does not fail the
    // capture.
    if (bOk && szKeep != nullptr)
        RunToExit({"/bin/cp", sOut, std::string(szKeep) + "/" + sName}, CAPTURE_BOUND_MS);
    return bOk;
}

bool simrun::CaptureAlpha(alphapicture& pic)
{
    const std::string sOut = m_dir.File("alpha.png");
    return RunToExit({ToolPath("fbcapture"), m_dir.File("root/dev/fb0"), sOut, "--alpha"}, CAPTURE_BOUND_MS) == 0 &&
           ReadAlphaPng(sOut, pic);
}

uint32_t simrun::PictureProbe(const std::string& sRel, int32_t* piUp)
{
    rgbpicture pic;
    EXPECT_TRUE(ReadRgbPng(m_dir.File(sRel), pic)) << sRel;
    const int32_t iUp = int32_t(pic.uHeight) / PROBE_UP_DIVISOR;
    if (piUp != nullptr)
        *piUp = iUp;
    // Rows count downwards, so going up subtracts: a picture 200 wide and 80 high is read at
    // column 106, row 40 - 20 = 20.
    return pic.uWidth == 0 ? 0 : pic.At(pic.uWidth / 2 + PROBE_OFFSET, pic.uHeight / 2 - uint32_t(iUp));
}

uint32_t simrun::ScreenProbe(const rgbpicture& screen, int32_t x, int32_t y, int32_t iUp)
{
    // Turns upward y into a row from the top: for y 970 and iUp 20 the row is 1023 - 990 = 33.
    return screen.At(uint32_t(x + PROBE_OFFSET), uint32_t(SIMRUN_PORTRAIT_HEIGHT - 1 - (y + iUp)));
}

bool simrun::Shows(const rgbpicture& screen, int32_t x, int32_t y, const std::string& sRel)
{
    int32_t iUp = 0;
    const uint32_t c = PictureProbe(sRel, &iUp);
    return NearColour(ScreenProbe(screen, x, y, iUp), c);
}

std::string simrun::Log(const std::string& sName) const
{
    return ReadFileBytes(m_dir.File("log/" + sName + ".log"));
}

void simrun::Touch(const std::vector<std::string>& vsArgs, const std::vector<std::string>& vsBefore)
{
    std::vector<std::string> vsArgv = {ToolPath("simtouch")};
    vsArgv.insert(vsArgv.end(), vsBefore.begin(), vsBefore.end());
    vsArgv.push_back(m_dir.File("root/dev/input/event0"));
    vsArgv.insert(vsArgv.end(), vsArgs.begin(), vsArgs.end());
    ASSERT_EQ(RunToExit(vsArgv, TOUCH_BOUND_MS), 0);
    usleep(TOUCH_GAP_US);
}

bool simrun::SecurityEvent(const std::string& sType, const std::string& sDetails, size_t uCount)
{
    // The details element is left open, so sDetails also matches when the logged details go on
    // after it.
    const std::string s = std::string(SIMRUN_SECURITY_EVENT) + "<type>" + sType + "</type><details>" + sDetails;
    return WaitFor([&] { return LinesWith(Log("fakedatalog"), s).size() >= uCount; }, SIMRUN_EVENT_BOUND_MS);
}

bool simrun::MainScreen(rgbpicture& screen, const std::string& sName)
{
    // Each try captures afresh under the same name, so on success screen holds the very capture
    // that matched.
    return WaitFor(
        [&] {
            return Capture(screen, sName) && Shows(screen, SIMRUN_BANNER_X, SIMRUN_BANNER_Y, SIMRUN_BANNER_PICTURE);
        },
        SIMRUN_SHOWN_BOUND_MS);
}
