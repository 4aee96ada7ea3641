// Touches for the simulator: writes Linux input events into the touch FIFO
// that the board description names, at points of the screen as a customer
// sees it (portrait, 768 wide and 1024 high, 0,0 at the top left).
//   simtouch FIFO tap X Y
//   simtouch FIFO hold X Y MS
//   simtouch FIFO drag X1 Y1 X2 Y2 [MS]
//   simtouch FIFO login USER [loop|corner|open]
//   --long-bits 32|64 before FIFO: the reader's word size (the records hold
//   two longs), for a reader built for the 32-bit board; default this tool's.
//   --codes FILE before FIFO: the simulator's passcodes, "USER CODE" a line
//   (default: run/passcodes beside the root folder the FIFO lies in).
// login opens the passcode pad through a hidden gesture (the loop with a
// flick to the left; corner: the five-second hold in the bottom-right cell,
// which opens the simple pad; open: the pad is open already) and types the
// user's passcode with Enter. Its points are frame-buffer pixels, where the
// main screen's gestures and the pad's keys are defined.
// The simulator's board description calibrates the touch screen so that a
// raw value is a screen pixel (0 to 1024 across, 0 to 768 down the
// landscape frame buffer); the screen is turned a quarter turn from what the
// customer sees, its last column being the top row.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/input.h>
#include <string>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int VIEW_WIDTH = 768;
constexpr int VIEW_HEIGHT = 1024;
constexpr unsigned TAP_MS = 80;
constexpr unsigned DRAG_MS = 300;
constexpr unsigned MOVE_STEP_MS = 10;
constexpr unsigned END_REST_MS = 40;
constexpr unsigned MAX_MS = 60000;

// The hidden gestures, in frame-buffer pixels: the loop starts on empty
// space and goes clockwise round a point 125 right of and above it; the
// flick stays right of that point. The corner hold is in cell (6, 4) of
// the 146 x 154 cells, clear of the buttons.
constexpr float LOOP_X = 300.0f;
constexpr float LOOP_Y = 500.0f;
constexpr float LOOP_OFFSET = 125.0f;
constexpr float LOOP_RADIUS = 177.0f;
constexpr int LOOP_STEPS = 36;
constexpr float LOOP_TURN_DEG = -270.0f;
constexpr float LOOP_START_DEG = 45.0f;
constexpr float FLICK_XS[] = {100.0f, 70.0f, 40.0f};
constexpr int CORNER_X = 925;
constexpr int CORNER_Y = 758;
constexpr unsigned CORNER_HOLD_MS = 5300;
// The passcode pad's keys on the 1024 x 768 screen: digit 1 and the step
// to the next row and column of digits, key 0, the point and Enter.
constexpr int KEY1_X = 399;
constexpr int KEY1_Y = 222;
constexpr int KEY_STEP = 108;
constexpr int KEY0_X = 291;
constexpr int KEY0_Y = 276;
constexpr int KEYPOINT_X = 291;
constexpr int KEYPOINT_Y = 438;
constexpr int KEYENTER_X = 345;
constexpr int KEYENTER_Y = 546;
constexpr unsigned PAD_OPEN_MS = 400;
constexpr unsigned KEY_GAP_MS = 150;
constexpr size_t CODE_MAX = 4;

struct point {
    int iX;
    int iY;
};

// Customer view to the frame buffer's landscape pixels.
point ToScreen(point pt)
{
    return {VIEW_HEIGHT - 1 - pt.iY, pt.iX};
}

// Frame-buffer pixels to the customer view.
point FromScreen(int iX, int iY)
{
    return {iY, VIEW_HEIGHT - 1 - iX};
}

class touchwriter
{
public:
    touchwriter(int fd, unsigned uLongBytes) : m_fd(fd), m_uLongBytes(uLongBytes) {}

    bool Down(point pt)
    {
        return Event(EV_ABS, ABS_X, ToScreen(pt).iX) && Event(EV_ABS, ABS_Y, ToScreen(pt).iY) &&
               Event(EV_KEY, BTN_TOUCH, 1) && Sync();
    }
    bool Move(point pt)
    {
        return Event(EV_ABS, ABS_X, ToScreen(pt).iX) && Event(EV_ABS, ABS_Y, ToScreen(pt).iY) && Sync();
    }
    bool Up() { return Event(EV_KEY, BTN_TOUCH, 0) && Sync(); }

private:
    bool Sync() { return Event(EV_SYN, SYN_REPORT, 0); }
    bool Event(uint16_t uType, uint16_t uCode, int32_t iValue)
    {
        // struct input_event laid out for the reader: two longs of time,
        // type, code, value, in this machine's byte order.
        struct timeval tv;
        gettimeofday(&tv, nullptr);
        unsigned char acRecord[MAX_RECORD_SIZE];
        size_t uOff = 0;
        Put(acRecord, uOff, static_cast<uint64_t>(tv.tv_sec), m_uLongBytes);
        Put(acRecord, uOff, static_cast<uint64_t>(tv.tv_usec), m_uLongBytes);
        std::memcpy(acRecord + uOff, &uType, sizeof(uType));
        uOff += sizeof(uType);
        std::memcpy(acRecord + uOff, &uCode, sizeof(uCode));
        uOff += sizeof(uCode);
        std::memcpy(acRecord + uOff, &iValue, sizeof(iValue));
        uOff += sizeof(iValue);
        // One record is far below PIPE_BUF: it goes in whole or not at all.
        for (;;) {
            ssize_t iWritten = write(m_fd, acRecord, uOff);
            if (iWritten == static_cast<ssize_t>(uOff)) {
                return true;
            }
            if (iWritten < 0 && errno == EINTR) {
                continue;
            }
            std::fprintf(stderr, "simtouch: write: %s\n", std::strerror(errno));
            return false;
        }
    }

    static void Put(unsigned char* pOut, size_t& uOff, uint64_t u64Value, unsigned uBytes)
    {
        if (uBytes == sizeof(uint32_t)) {
            uint32_t u32 = static_cast<uint32_t>(u64Value);
            std::memcpy(pOut + uOff, &u32, sizeof(u32));
        } else {
            std::memcpy(pOut + uOff, &u64Value, sizeof(u64Value));
        }
        uOff += uBytes;
    }

    static constexpr size_t MAX_RECORD_SIZE = 2 * sizeof(uint64_t) + 2 * sizeof(uint16_t) + sizeof(int32_t);
    int m_fd;
    unsigned m_uLongBytes;
};

void SleepMs(unsigned uMs)
{
    usleep(uMs * 1000u);
}

bool Number(const char* sz, int iMin, int iMax, int& iOut)
{
    char* pEnd = nullptr;
    long lValue = std::strtol(sz, &pEnd, 10);
    if (pEnd == sz || *pEnd != '\0' || lValue < iMin || lValue > iMax) {
        return false;
    }
    iOut = static_cast<int>(lValue);
    return true;
}

bool Point(char** ppArgs, point& pt)
{
    return Number(ppArgs[0], 0, VIEW_WIDTH - 1, pt.iX) && Number(ppArgs[1], 0, VIEW_HEIGHT - 1, pt.iY);
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: simtouch [--long-bits 32|64] FIFO tap X Y\n"
                 "       simtouch [--long-bits 32|64] FIFO hold X Y MS\n"
                 "       simtouch [--long-bits 32|64] FIFO drag X1 Y1 X2 Y2 [MS]\n"
                 "       simtouch [--long-bits 32|64] [--codes FILE] FIFO login USER [loop|corner|open]\n"
                 "X 0..%d, Y 0..%d as the customer sees the screen; MS up to %u\n",
                 VIEW_WIDTH - 1, VIEW_HEIGHT - 1, MAX_MS);
    return 2;
}

bool Press(touchwriter& touch, point pt, unsigned uMs)
{
    if (!touch.Down(pt)) {
        return false;
    }
    SleepMs(uMs);
    return touch.Up();
}

bool Drag(touchwriter& touch, point ptFrom, point ptTo, unsigned uMs)
{
    if (!touch.Down(ptFrom)) {
        return false;
    }
    unsigned uSteps = uMs / MOVE_STEP_MS > 0 ? uMs / MOVE_STEP_MS : 1;
    for (unsigned u = 1; u <= uSteps; ++u) {
        SleepMs(MOVE_STEP_MS);
        point pt = {ptFrom.iX + (ptTo.iX - ptFrom.iX) * int(u) / int(uSteps),
                    ptFrom.iY + (ptTo.iY - ptFrom.iY) * int(u) / int(uSteps)};
        if (!touch.Move(pt)) {
            return false;
        }
    }
    // Rest on the end point a moment, as a finger does before it lifts.
    SleepMs(END_REST_MS);
    return touch.Up();
}

point Screen(float fX, float fY)
{
    return FromScreen(static_cast<int>(std::lround(fX)), static_cast<int>(std::lround(fY)));
}

// Clockwise round the reference point, then the flick to the left.
bool LoopAndFlick(touchwriter& touch)
{
    const float fRefX = LOOP_X + LOOP_OFFSET;
    const float fRefY = LOOP_Y - LOOP_OFFSET;
    if (!touch.Down(Screen(LOOP_X, LOOP_Y))) {
        return false;
    }
    for (int i = 1; i <= LOOP_STEPS; ++i) {
        const double dDeg = LOOP_START_DEG + LOOP_TURN_DEG * i / LOOP_STEPS;
        const double dRad = dDeg * M_PI / 180.0;
        SleepMs(MOVE_STEP_MS);
        if (!touch.Move(
                Screen(fRefX - LOOP_RADIUS * float(std::cos(dRad)), fRefY + LOOP_RADIUS * float(std::sin(dRad))))) {
            return false;
        }
    }
    for (float fDx : FLICK_XS) {
        SleepMs(MOVE_STEP_MS);
        if (!touch.Move(Screen(fRefX + fDx, fRefY + LOOP_OFFSET))) {
            return false;
        }
    }
    return touch.Up();
}

bool TapScreen(touchwriter& touch, int iX, int iY)
{
    if (!Press(touch, FromScreen(iX, iY), TAP_MS)) {
        return false;
    }
    SleepMs(KEY_GAP_MS);
    return true;
}

bool TypeCode(touchwriter& touch, const std::string& sCode)
{
    for (char c : sCode) {
        bool bOk = false;
        if (c == '.') {
            bOk = TapScreen(touch, KEYPOINT_X, KEYPOINT_Y);
        } else if (c == '0') {
            bOk = TapScreen(touch, KEY0_X, KEY0_Y);
        } else {
            const int d = c - '1';
            bOk = TapScreen(touch, KEY1_X + KEY_STEP * (d / 3), KEY1_Y + KEY_STEP * (d % 3));
        }
        if (!bOk) {
            return false;
        }
    }
    return TapScreen(touch, KEYENTER_X, KEYENTER_Y);
}

// run/passcodes of the simulator's folder: the FIFO is root/dev/input/event0 there.
std::string DefaultCodesFile(const std::string& sFifo)
{
    std::string s = sFifo;
    for (int i = 0; i < 4; ++i) {
        const size_t uSlash = s.rfind('/');
        s = uSlash == std::string::npos ? "." : s.substr(0, uSlash);
    }
    return s + "/run/passcodes";
}

// The user's code: up to four digits and points.
bool FindCode(const std::string& sFile, const std::string& sUser, std::string& sCode)
{
    std::ifstream in(sFile);
    if (!in) {
        std::fprintf(stderr, "simtouch: cannot read %s (was the simulator started?)\n", sFile.c_str());
        return false;
    }
    std::string sName;
    while (in >> sName >> sCode) {
        if (sName == sUser) {
            return !sCode.empty() && sCode.size() <= CODE_MAX &&
                   sCode.find_first_not_of("0123456789.") == std::string::npos;
        }
    }
    std::fprintf(stderr, "simtouch: no passcode for %s in %s\n", sUser.c_str(), sFile.c_str());
    return false;
}

bool Login(touchwriter& touch, const std::string& sCode, const std::string& sVia)
{
    bool bOpened = true;
    if (sVia == "loop") {
        bOpened = LoopAndFlick(touch);
    } else if (sVia == "corner") {
        bOpened = Press(touch, FromScreen(CORNER_X, CORNER_Y), CORNER_HOLD_MS);
    }
    if (!bOpened) {
        return false;
    }
    SleepMs(PAD_OPEN_MS);
    return TypeCode(touch, sCode);
}

} // namespace

int main(int iArgc, char** ppArgv)
{
    unsigned uLongBytes = sizeof(long);
    std::string sCodes;
    while (iArgc > 2 && std::strncmp(ppArgv[1], "--", 2) == 0) {
        if (std::strcmp(ppArgv[1], "--long-bits") == 0 && std::strcmp(ppArgv[2], "32") == 0) {
            uLongBytes = sizeof(uint32_t);
        } else if (std::strcmp(ppArgv[1], "--long-bits") == 0 && std::strcmp(ppArgv[2], "64") == 0) {
            uLongBytes = sizeof(uint64_t);
        } else if (std::strcmp(ppArgv[1], "--codes") == 0) {
            sCodes = ppArgv[2];
        } else {
            return Usage();
        }
        ppArgv += 2;
        iArgc -= 2;
    }
    if (iArgc < 4) {
        return Usage();
    }
    std::string sAction = ppArgv[2];
    point ptA = {0, 0};
    point ptB = {0, 0};
    int iMs = 0;
    std::string sCode;
    std::string sVia = "loop";
    bool bOk = sAction == "login" || (iArgc >= 5 && Point(ppArgv + 3, ptA));
    if (sAction == "tap") {
        bOk = bOk && iArgc == 5;
        iMs = TAP_MS;
    } else if (sAction == "hold") {
        bOk = bOk && iArgc == 6 && Number(ppArgv[5], 0, MAX_MS, iMs);
    } else if (sAction == "drag") {
        iMs = DRAG_MS;
        bOk = bOk && (iArgc == 7 || iArgc == 8) && Point(ppArgv + 5, ptB) &&
              (iArgc == 7 || Number(ppArgv[7], 0, MAX_MS, iMs));
    } else if (sAction == "login") {
        if (iArgc == 5) {
            sVia = ppArgv[4];
        }
        bOk = (iArgc == 4 || iArgc == 5) && (sVia == "loop" || sVia == "corner" || sVia == "open");
        if (bOk && !FindCode(sCodes.empty() ? DefaultCodesFile(ppArgv[1]) : sCodes, ppArgv[3], sCode)) {
            return 1;
        }
    } else {
        bOk = false;
    }
    if (!bOk) {
        return Usage();
    }

    // Non-blocking open: fails at once when nobody has the FIFO open for reading.
    int fd = open(ppArgv[1], O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "simtouch: %s: %s%s\n", ppArgv[1], std::strerror(errno),
                     errno == ENXIO ? " (is the simulator running?)" : "");
        return 1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    touchwriter touch(fd, uLongBytes);
    bool bDone = false;
    if (sAction == "login") {
        bDone = Login(touch, sCode, sVia);
    } else {
        bDone = sAction == "drag" ? Drag(touch, ptA, ptB, unsigned(iMs)) : Press(touch, ptA, unsigned(iMs));
    }
    std::fill(sCode.begin(), sCode.end(), '\0');
    close(fd);
    return bDone ? 0 : 1;
}
