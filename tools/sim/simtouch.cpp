// Touches for the simulator: writes Linux input events into the touch FIFO
// that the board description names, at points of the screen as a customer
// sees it (portrait, 768 wide and 1024 high, 0,0 at the top left).
//   simtouch FIFO tap X Y
//   simtouch FIFO hold X Y MS
//   simtouch FIFO drag X1 Y1 X2 Y2 [MS]
//   --long-bits 32|64 before FIFO: the reader's word size (the records hold
//   two longs), for a reader built for the 32-bit board; default this tool's.
// The simulator's board description calibrates the touch screen so that a
// raw value is a screen pixel (0 to 1024 across, 0 to 768 down the
// landscape frame buffer); the screen is turned a quarter turn from what the
// customer sees, its last column being the top row.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

struct point {
    int iX;
    int iY;
};

// Customer view to the frame buffer's landscape pixels.
point ToScreen(point pt)
{
    return {VIEW_HEIGHT - 1 - pt.iY, pt.iX};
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

} // namespace

int main(int iArgc, char** ppArgv)
{
    unsigned uLongBytes = sizeof(long);
    if (iArgc > 2 && std::strcmp(ppArgv[1], "--long-bits") == 0) {
        if (std::strcmp(ppArgv[2], "32") == 0) {
            uLongBytes = sizeof(uint32_t);
        } else if (std::strcmp(ppArgv[2], "64") == 0) {
            uLongBytes = sizeof(uint64_t);
        } else {
            return Usage();
        }
        ppArgv += 2;
        iArgc -= 2;
    }
    if (iArgc < 5) {
        return Usage();
    }
    std::string sAction = ppArgv[2];
    point ptA;
    point ptB;
    int iMs = 0;
    bool bOk = Point(ppArgv + 3, ptA);
    if (sAction == "tap") {
        bOk = bOk && iArgc == 5;
        iMs = TAP_MS;
    } else if (sAction == "hold") {
        bOk = bOk && iArgc == 6 && Number(ppArgv[5], 0, MAX_MS, iMs);
    } else if (sAction == "drag") {
        iMs = DRAG_MS;
        bOk = bOk && (iArgc == 7 || iArgc == 8) && Point(ppArgv + 5, ptB) &&
              (iArgc == 7 || Number(ppArgv[7], 0, MAX_MS, iMs));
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
    bool bDone = sAction == "drag" ? Drag(touch, ptA, ptB, unsigned(iMs)) : Press(touch, ptA, unsigned(iMs));
    close(fd);
    return bDone ? 0 : 1;
}
