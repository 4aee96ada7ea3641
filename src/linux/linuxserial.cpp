/*
 * Runs two raw terminal ports behind tables of plain function pointers. Such pointers carry no
 * context, so the port number is a template argument and each port gets its own set of functions.
 * SerialOpen notes path and speed before it tries the device, which lets PortReopen repeat the
 * call after a hang-up or a failed open. PortHungUp closes a dead port, and the other operations
 * then treat it as having no data and nothing queued. The destructor of the shared record closes
 * what is left at exit.
 */
#include "linux/linuxserial.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "runtime/assertfail.h"
#include "services/wakeset.h"

namespace {

// The terminal's exclusive lock belongs to the terminal, not to our
// descriptor: while the other end stays open it would outlive us and keep
// a restarted program (not root) out. It goes before the descriptor does.
void ClosePort(int& fd)
{
    // Takes the descriptor by reference and leaves -1, so closing twice does nothing.
    if (fd >= 0) {
        ioctl(fd, TIOCNXCL);
        close(fd);
        fd = -1;
    }
}

// Closes the ports when the process ends.
struct serialports {
    int aFd[SERIAL_PORT_CNT] = {-1, -1};
    // What each port was last opened with, for opening it again.
    std::string asPath[SERIAL_PORT_CNT];
    unsigned anBaudIdx[SERIAL_PORT_CNT] = {0, 0};
    ~serialports()
    {
        for (int& fd : aFd) {
            ClosePort(fd);
        }
    }
};

serialports s_ports;

// Indexed by the baud index, so the order matters: 3 is 9600, 7 is 115200.
const speed_t s_aBaud[SERIAL_BAUD_COUNT] = {B1200, B2400, B4800, B9600, B19200, B38400, B57600, B115200};

speed_t BaudOf(unsigned nBaudIdx)
{
    if (nBaudIdx >= SERIAL_BAUD_COUNT) {
        ASSERT(0);
    }
    return s_aBaud[nBaudIdx];
}

// Sets eight data bits, no parity, one stop bit and no flow control, and turns off translation,
// echo and signal characters so that binary bytes pass unchanged. CLOCAL ignores the modem lines.
bool MakeRaw(int fd, speed_t nSpeed)
{
    struct termios tio;
    if (tcgetattr(fd, &tio) != 0) {
        return false;
    }
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON | IXOFF | IXANY);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    // With both at 0 a read returns at once with whatever is there, even nothing.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, nSpeed) != 0 || cfsetospeed(&tio, nSpeed) != 0) {
        return false;
    }
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

template <unsigned P> void PortFlushInput()
{
    if (s_ports.aFd[P] >= 0) {
        tcflush(s_ports.aFd[P], TCIFLUSH);
    }
}

template <unsigned P> void PortFlushOutput()
{
    if (s_ports.aFd[P] >= 0) {
        tcflush(s_ports.aFd[P], TCOFLUSH);
    }
}

template <unsigned P> uint16_t PortRead(uint8_t* pBuf, uint16_t uCount)
{
    if (s_ports.aFd[P] < 0 || !wakeset::MayRead(s_ports.aFd[P])) {
        return 0;
    }
    ssize_t iRead = read(s_ports.aFd[P], pBuf, uCount);
    if (iRead > 0) {
        return static_cast<uint16_t>(iRead);
    }
    // A hang-up (EIO) is the hang-up query's to report.
    if (iRead < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != EIO) {
        // Saved first, because the printing calls may change errno.
        int iErr = errno;
        printf("%d ", iErr);
        fflush(stdout);
        fprintf(stderr, "Read error: %s\n", strerror(iErr));
    }
    return 0;
}

template <unsigned P> uint16_t PortWrite(const uint8_t* pBuf, uint16_t uCount)
{
    if (s_ports.aFd[P] < 0) {
        return 0;
    }
    // The descriptor does not block, so fewer bytes than asked may be taken; the caller must send
    // the rest. A full queue gives 0, like an error.
    ssize_t iWritten = write(s_ports.aFd[P], pBuf, uCount);
    return iWritten > 0 ? static_cast<uint16_t>(iWritten) : 0;
}

template <unsigned P> bool PortInputEmpty()
{
    int iWaiting = 0;
    // On a closed port the query fails on descriptor -1 and the port counts as empty.
    if (ioctl(s_ports.aFd[P], FIONREAD, &iWaiting) != 0) {
        return true;
    }
    return iWaiting == 0;
}

template <unsigned P> bool PortOutputDrained()
{
    int iQueued = 0;
    if (ioctl(s_ports.aFd[P], TIOCOUTQ, &iQueued) != 0) {
        return true;
    }
    return iQueued == 0;
}

template <unsigned P> bool PortHungUp()
{
    int& fd = s_ports.aFd[P];
    if (fd < 0) {
        return true;
    }
    // A hang-up makes the port readable to the main loop's wait.
    if (!wakeset::MayRead(fd)) {
        return false;
    }
    struct pollfd pfd = {fd, POLLIN, 0};
    // The zero timeout makes this a pure query. Hang-up and error flags are reported without being
    // asked for.
    if (poll(&pfd, 1, 0) <= 0 || !(pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        return false;
    }
    ClosePort(fd);
    return true;
}

template <unsigned P> bool PortReopen()
{
    // A copy, because SerialOpen assigns to the stored path while it still uses the pointer it was
    // given. An empty path means the port was never opened.
    std::string sPath = s_ports.asPath[P];
    return !sPath.empty() && SerialOpen(s_ports.anBaudIdx[P], sPath.c_str(), P);
}

template <unsigned P> void FillTable(serialio& io)
{
    io.pfnFlushInput = PortFlushInput<P>;
    io.pfnFlushOutput = PortFlushOutput<P>;
    io.pfnRead = PortRead<P>;
    io.pfnWrite = PortWrite<P>;
    io.pfnInputEmpty = PortInputEmpty<P>;
    io.pfnOutputDrained = PortOutputDrained<P>;
    io.pfnHungUp = PortHungUp<P>;
    io.pfnReopen = PortReopen<P>;
}

} // namespace

bool SerialOpen(unsigned nBaudIdx, const char* szPath, unsigned nPort)
{
    ASSERT(nPort<=1);
    speed_t nSpeed = BaudOf(nBaudIdx);
    ClosePort(s_ports.aFd[nPort]);
    // Stored before the open, so a device that is absent now can be tried again later.
    s_ports.asPath[nPort] = szPath;
    s_ports.anBaudIdx[nPort] = nBaudIdx;
    // O_NONBLOCK also keeps the open from waiting for a carrier, O_NOCTTY keeps the port from
    // becoming the controlling terminal, and O_CLOEXEC keeps it out of programs started later.
    int fd = open(szPath, O_RDWR | O_EXCL | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // O_EXCL means nothing to a terminal; the terminal's own lock keeps
    // other openers out.
    bool bOk = fcntl(fd, F_SETFL, O_NONBLOCK) == 0 && ioctl(fd, TIOCEXCL) == 0 && MakeRaw(fd, nSpeed);
    if (!bOk) {
        ClosePort(fd);
        return false;
    }
    // Published only when fully set up; the flush then drops bytes queued before that.
    s_ports.aFd[nPort] = fd;
    tcflush(fd, TCIOFLUSH);
    return true;
}

void SerialGetInterface(unsigned nInterface, serialio& io)
{
    ASSERT(nInterface<2);
    if (nInterface == 0) {
        FillTable<0>(io);
    } else {
        FillTable<1>(io);
    }
}

int SerialGetFd()
{
    return s_ports.aFd[0];
}

void SerialClose() {}
