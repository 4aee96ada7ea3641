/*
 * Drives and samples the board's GPIO lines through sysfs files. GpioStart loads the line records,
 * exports the lines, opens their files, takes a first sample and starts the worker, which then
 * keeps sampling into the atomic uLevels and wakes the main loop on a change. The getters decode
 * that mask, while the setters write straight to the files, so a level just set shows in a getter
 * only after the next sample. A line has the same number in LINE_NAMES, aLines and uLevels, with
 * the button group starting at GPIO_OUTPUT_CNT.
 */
#include "linux/gpio.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "linux/linuxsyscfg.h"
#include "runtime/assertfail.h"
#include "runtime/logger.h"
#include "runtime/thread.h"
#include "services/wakeset.h"

namespace {

const wchar_t* const LINE_NAMES[GPIO_LINE_CNT] = {
    L"LCDEn", L"SO1",  L"SO2",     L"SO3",     L"SO4",     L"SO5",     L"SO6",     L"SO7",     L"SO8",
    L"SO9",   L"SO10", L"Button1", L"Button2", L"Button3", L"Button4", L"Button5", L"Button6",
};

// Key bit k of GpioButtonMask is button-group line BUTTON_MAP[k].
constexpr int BUTTON_MAP[GPIO_BUTTON_CNT] = {0, 3, 5, 2, 4, 1};

constexpr uint32_t EXPORT_ID_MAX = 254;

// A descriptor of -1 means not open; reading, writing and closing all pass such a line by.
struct gpioline {
    gpiorecord record;
    int fdDir = -1;
    int fdValue = -1;
};

struct gpiostate {
    gpioline aLines[GPIO_LINE_CNT];
    // Written by the worker only, read by the main thread.
    std::atomic<uint32_t> uLevels{0};
    // Tells the worker to go on and GpioStart that there is nothing left to start.
    std::atomic<bool> bRunning{false};
    threadhandle hWorker;
};

gpiostate& State()
{
    static gpiostate s_state;
    return s_state;
}

void CloseFd(int& fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

int OpenPath(const wstr& sPath, int iFlags)
{
    // A record without a path yields the same -1 as a failed open.
    if (sPath.IsEmpty()) {
        return -1;
    }
    return open(ustr(sPath).Str(), iFlags | O_CLOEXEC);
}

// Writes the line's export id into an export or unexport file.
void WriteExportId(const gpioline& line, const wstr& sPath, const char* szWhat)
{
    if (sPath.IsEmpty()) {
        return;
    }
    int fd = OpenPath(sPath, O_WRONLY);
    if (fd < 0) {
        Log(LOG_ERR, "%m %s", szWhat);
        return;
    }
    ustr sId(line.record.sExportId);
    uint32_t uLen = sId.GetLength();
    if (uLen > EXPORT_ID_MAX) {
        uLen = EXPORT_ID_MAX;
    }
    if (write(fd, sId.Str(), uLen) < 0) {
        Log(LOG_ERR, "%m %s", szWhat);
    }
    close(fd);
}

// One byte at offset 0: 1 or 0 for the level, -1 when nothing was read.
int ReadLevel(int fd)
{
    char c = 0;
    // Reading at offset 0 each time gets the current level; a plain read would go on behind the
    // byte already read.
    if (pread(fd, &c, 1, 0) != 1) {
        return -1;
    }
    return c == '1' ? 1 : 0;
}

void ReadAll(gpiostate& state)
{
    // Starts from the previous mask, so a line that cannot be read keeps its last level.
    uint32_t uLevels = state.uLevels.load();
    for (int i = 0; i < GPIO_LINE_CNT; ++i) {
        if (state.aLines[i].fdValue < 0) {
            continue;
        }
        int iLevel = ReadLevel(state.aLines[i].fdValue);
        if (iLevel == 1) {
            uLevels |= 1u << i;
        } else if (iLevel == 0) {
            uLevels &= ~(1u << i);
        }
    }
    // Sold-out inputs and keys are read by the main loop, which may be asleep.
    if (state.uLevels.exchange(uLevels) != uLevels) {
        // One signal covers the whole pass, however many lines changed in it.
        wakeset::Signal();
    }
}

int32_t Worker(void* pArg)
{
    gpiostate& state = *static_cast<gpiostate*>(pArg);
    if (g_pfnGpioWorkerEnter) {
        g_pfnGpioWorkerEnter();
    }
    // The flag is looked at once per pass, so a stop can wait for about one sleep period.
    while (state.bRunning.load()) {
        ReadAll(state);
        struct timespec ts = {0, static_cast<long>(GPIO_WORKER_PERIOD_MS) * 1000000L};
        nanosleep(&ts, nullptr);
    }
    return 0;
}

void WriteText(int fd, const char* pText, size_t uLen)
{
    if (fd >= 0 && write(fd, pText, uLen) < 0) {
        // sysfs refuses bad values with an error; nothing to fall back to
    }
}

void SetLevel(int iLine, bool bOn)
{
    // "1" or "0" with its terminator.
    WriteText(State().aLines[iLine].fdValue, bOn ? "1" : "0", 2);
}

void SetDir(int iLine, bool bOut)
{
    if (bOut) {
        WriteText(State().aLines[iLine].fdDir, "out", 4);
    } else {
        WriteText(State().aLines[iLine].fdDir, "in", 3);
    }
}

bool LevelBit(int iLine)
{
    return (State().uLevels.load() >> iLine) & 1u;
}

} // namespace

gpioworkerhook g_pfnGpioWorkerEnter = nullptr;

bool GpioStart()
{
    gpiostate& state = State();
    if (state.bRunning.load()) {
        return true;
    }
    for (int i = 0; i < GPIO_LINE_CNT; ++i) {
        SysCfgGetGpio(LINE_NAMES[i], state.aLines[i].record);
    }
    // The exports come before the opens because sysfs offers a line's direction and value files
    // only once it is exported.
    for (gpioline& line : state.aLines) {
        WriteExportId(line, line.record.sExport, "exporting gpio");
    }
    for (gpioline& line : state.aLines) {
        // Left open by a start whose worker did not run.
        CloseFd(line.fdDir);
        CloseFd(line.fdValue);
        line.fdDir = OpenPath(line.record.sDirection, O_WRONLY);
        line.fdValue = OpenPath(line.record.sValue, O_RDWR);
        // A value file that does not open is logged but does not stop the start; ReadAll leaves
        // that line out.
        if (!line.record.sValue.IsEmpty() && line.fdValue < 0) {
            Log(LOG_ERR, "%m opening gpio %s", ustr(line.record.sValue).Str());
        }
    }
    state.uLevels.store(0);
    // Sampled here so that the getters have levels as soon as GpioStart returns, and before the
    // worker exists, so the two never sample at once.
    ReadAll(state);
    // Set before the thread starts, or the worker could find it false on its first check and end
    // at once.
    state.bRunning.store(true);
    if (!ThreadStart(state.hWorker, Worker, &state, nullptr)) {
        state.bRunning.store(false);
        return false;
    }
    return true;
}

void GpioStop()
{
    gpiostate& state = State();
    if (!state.hWorker.IsNone()) {
        if (ThreadIsDone(state.hWorker)) {
            printf("!!! GPIO WORKER THREAD ALREADY DEAD !!!\n");
        } else {
            printf("Waiting on gpio worker thread\n");
        }
        fflush(stdout);
        // Cleared before the join, which would otherwise wait for a loop that does not end.
        state.bRunning.store(false);
        ThreadJoin(state.hWorker);
        ThreadRelease(state.hWorker);
    }
    state.bRunning.store(false);
    // Closed after the join, so the worker cannot read a descriptor that is closed or already
    // reused.
    for (gpioline& line : state.aLines) {
        CloseFd(line.fdDir);
        CloseFd(line.fdValue);
    }
    for (gpioline& line : state.aLines) {
        WriteExportId(line, line.record.sUnexport, "unexporting GPIO");
    }
}

// "iIdx>=0" without spaces: the expression text is the assertion's message.
void GpioSetOutput(int iIdx, bool bOn)
{
    ASSERT(iIdx>=0);
    // An index past the group is ignored; without this check 11 would reach the first button line.
    if (iIdx < GPIO_OUTPUT_CNT) {
        SetLevel(iIdx, bOn);
    }
}

void GpioSetButtonOutput(int iIdx, bool bOn)
{
    ASSERT(iIdx>=0);
    if (iIdx < GPIO_BUTTON_CNT) {
        SetLevel(GPIO_OUTPUT_CNT + iIdx, bOn);
    }
}

void GpioSetOutputDir(int iIdx, bool bOut)
{
    ASSERT(iIdx>=0);
    if (iIdx < GPIO_OUTPUT_CNT) {
        SetDir(iIdx, bOut);
    }
}

void GpioSetButtonDir(int iIdx, bool bOut)
{
    ASSERT(iIdx>=0);
    if (iIdx < GPIO_BUTTON_CNT) {
        SetDir(GPIO_OUTPUT_CNT + iIdx, bOut);
    }
}

bool GpioGetOutput(int iIdx)
{
    ASSERT(iIdx>=0);
    return iIdx < GPIO_OUTPUT_CNT && LevelBit(iIdx);
}

bool GpioGetButton(int iIdx)
{
    ASSERT(iIdx>=0);
    return iIdx < GPIO_BUTTON_CNT && LevelBit(GPIO_OUTPUT_CNT + iIdx);
}

void GpioButtonsAsInputs()
{
    for (int iKey : BUTTON_MAP) {
        GpioSetButtonDir(iKey, false);
    }
}

uint32_t GpioButtonMask()
{
    // Loaded once, so the six keys come from the same sample.
    uint32_t uLevels = State().uLevels.load();
    uint32_t uMask = 0;
    for (int k = 0; k < GPIO_BUTTON_CNT; ++k) {
        if (!((uLevels >> (GPIO_OUTPUT_CNT + BUTTON_MAP[k])) & 1u)) {
            uMask |= 1u << k;
        }
    }
    return uMask;
}

uint32_t GpioLevels()
{
    return State().uLevels.load();
}
