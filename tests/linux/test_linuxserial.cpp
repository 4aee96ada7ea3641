#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "linux/linuxserial.h"
#include "services/wakeset.h"
#include "testutil.h"
#include "wakeprobe.h"

namespace {

// The master side of a fresh pty; the port under test opens the slave.
struct ptymaster {
    int fd = -1;
    std::string sSlave;
    ptymaster()
    {
        fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0 && grantpt(fd) == 0 && unlockpt(fd) == 0) {
            sSlave = ptsname(fd);
        }
    }
    ~ptymaster()
    {
        if (fd >= 0) {
            close(fd);
        }
    }
    std::string ReadAll(unsigned uExpect)
    {
        std::string s;
        WaitFor(
            [&] {
                char ac[64];
                ssize_t i = read(fd, ac, sizeof(ac));
                if (i > 0) {
                    s.append(ac, static_cast<size_t>(i));
                }
                return s.size() >= uExpect;
            },
            2000);
        return s;
    }
};

uint16_t ReadPort(const serialio& io, std::string& s, unsigned uExpect)
{
    WaitFor(
        [&] {
            uint8_t ab[64];
            uint16_t u = io.pfnRead(ab, sizeof(ab));
            s.append(reinterpret_cast<char*>(ab), u);
            return s.size() >= uExpect;
        },
        2000);
    return static_cast<uint16_t>(s.size());
}

// The terminal's exclusive flag as anyone opening the slave now sees it.
int ExclusiveFlag(const std::string& sSlave)
{
    int fd = open(sSlave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    int iExcl = -1;
    if (ioctl(fd, TIOCGEXCL, &iExcl) != 0) {
        iExcl = -1;
    }
    close(fd);
    return iExcl;
}

// Runs fn in a child process and gives its exit status (-1 when it did not
// exit). As root the child first becomes an ordinary user, whom a left-over
// lock keeps out; the slave is opened up to that user.
int InChild(const std::string& sSlave, bool bOrdinaryUser, bool (*pfn)(const char* szSlave))
{
    const uid_t uidNobody = 65534;
    if (bOrdinaryUser && geteuid() == 0 && chmod(sSlave.c_str(), 0666) != 0) {
        return -1;
    }
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        if (bOrdinaryUser && geteuid() == 0 && (setgid(uidNobody) != 0 || setuid(uidNobody) != 0)) {
            _exit(3);
        }
        // The parent's port is not the child's to close (nor to unlock).
        if (SerialGetFd() >= 0) {
            close(SerialGetFd());
        }
        // exit, not _exit: the process ends the ordinary way, destructors and all.
        exit(pfn(sSlave.c_str()) ? 0 : 1);
    }
    int iStatus = 0;
    while (waitpid(pid, &iStatus, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

bool OpenPort(const char* szSlave)
{
    return SerialOpen(7, szSlave, 0);
}

TEST(linuxserial, ClosingAPortLiftsItsLock)
{
    if (TEST_EMULATED) {
        GTEST_SKIP() << "qemu-user does not pass the terminal lock ioctls on";
    }
    if (TestUnderValgrind() || TEST_ADDRESS_SANITIZER) {
        // The child ends through exit() on purpose. The leak checkers look at a
        // forked child without the parent's worker threads: memcheck's decides
        // its exit code, and the sanitizer's can hang.
        GTEST_SKIP() << "a forked child's exit() belongs to the leak checker here";
    }
    ptymaster pty1, pty2;
    ASSERT_TRUE(SerialOpen(7, pty1.sSlave.c_str(), 0));
    EXPECT_EQ(ExclusiveFlag(pty1.sSlave), 1);
    // Opened again elsewhere: the first terminal is free for anyone.
    ASSERT_TRUE(SerialOpen(7, pty2.sSlave.c_str(), 0));
    EXPECT_EQ(ExclusiveFlag(pty1.sSlave), 0);
    EXPECT_EQ(InChild(pty1.sSlave, true, OpenPort), 0);
    // Opened again on the same terminal: locked again, by us only.
    ASSERT_TRUE(SerialOpen(7, pty2.sSlave.c_str(), 0));
    EXPECT_EQ(ExclusiveFlag(pty2.sSlave), 1);
    EXPECT_EQ(InChild(pty2.sSlave, true, OpenPort), 1);
}

TEST(linuxserial, ASecondProcessOpensThePortAfterTheFirstEnded)
{
    if (TEST_EMULATED) {
        GTEST_SKIP() << "qemu-user does not pass the terminal lock ioctls on";
    }
    if (TestUnderValgrind() || TEST_ADDRESS_SANITIZER) {
        // The child ends through exit() on purpose. The leak checkers look at a
        // forked child without the parent's worker threads: memcheck's decides
        // its exit code, and the sanitizer's can hang.
        GTEST_SKIP() << "a forked child's exit() belongs to the leak checker here";
    }
    ptymaster pty;
    ASSERT_FALSE(pty.sSlave.empty());
    // The first program opens the port and ends; the other end stays open.
    ASSERT_EQ(InChild(pty.sSlave, false, OpenPort), 0);
    EXPECT_EQ(ExclusiveFlag(pty.sSlave), 0);
    // A restarted program that is not root gets the port.
    EXPECT_EQ(InChild(pty.sSlave, true, OpenPort), 0);
}

TEST(linuxserial, MissingPathLeavesPortClosed)
{
    tempdir dir;
    EXPECT_FALSE(SerialOpen(7, dir.File("nope").c_str(), 0));
    EXPECT_EQ(SerialGetFd(), -1);
}

TEST(linuxserial, OpensRawExclusiveNonBlocking)
{
    ptymaster pty;
    ASSERT_FALSE(pty.sSlave.empty());
    ASSERT_TRUE(SerialOpen(7, pty.sSlave.c_str(), 0));
    int fd = SerialGetFd();
    ASSERT_GE(fd, 0);

    struct termios tio;
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_NE(tio.c_cflag & CREAD, 0u);
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    if (TEST_EMULATED) {
        GTEST_SKIP() << "qemu-user does not pass TIOCGEXCL on: the exclusive flag is not read back";
    }
    int iExcl = 0;
    ASSERT_EQ(ioctl(fd, TIOCGEXCL, &iExcl), 0);
    EXPECT_NE(iExcl, 0);
}

TEST(linuxserial, EveryBaudIndex)
{
    const speed_t aSpeed[SERIAL_BAUD_COUNT] = {B1200, B2400, B4800, B9600, B19200, B38400, B57600, B115200};
    ptymaster pty;
    for (unsigned uIdx = 0; uIdx < SERIAL_BAUD_COUNT; ++uIdx) {
        ASSERT_TRUE(SerialOpen(uIdx, pty.sSlave.c_str(), 0)) << uIdx;
        struct termios tio;
        ASSERT_EQ(tcgetattr(SerialGetFd(), &tio), 0);
        EXPECT_EQ(cfgetispeed(&tio), aSpeed[uIdx]) << uIdx;
        EXPECT_EQ(cfgetospeed(&tio), aSpeed[uIdx]) << uIdx;
    }
}

TEST(linuxserial, ReopenClosesTheOldDescriptor)
{
    ptymaster pty1, pty2;
    ASSERT_TRUE(SerialOpen(7, pty1.sSlave.c_str(), 0));
    int fdOld = SerialGetFd();
    ASSERT_TRUE(SerialOpen(7, pty2.sSlave.c_str(), 0));
    if (fdOld != SerialGetFd()) {
        EXPECT_EQ(fcntl(fdOld, F_GETFD), -1);
    }
    // Nothing else holds the first pty's slave now.
    char ac[4];
    EXPECT_EQ(read(pty1.fd, ac, sizeof(ac)), -1);
    EXPECT_EQ(errno, EIO);
}

TEST(linuxserial, ReadWriteAndQueueTests)
{
    ptymaster pty;
    ASSERT_TRUE(SerialOpen(7, pty.sSlave.c_str(), 0));
    serialio io;
    SerialGetInterface(0, io);

    // Nothing waiting: 0, and not a word on either stream.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    uint8_t ab[16];
    EXPECT_EQ(io.pfnRead(ab, sizeof(ab)), 0);
    EXPECT_TRUE(io.pfnInputEmpty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Every byte value passes unchanged in both directions (raw mode).
    std::string sAll;
    for (int i = 0; i < 256; ++i) {
        sAll.push_back(static_cast<char>(i));
    }
    EXPECT_EQ(io.pfnWrite(reinterpret_cast<const uint8_t*>(sAll.data()), 256), 256);
    EXPECT_EQ(pty.ReadAll(256), sAll);
    EXPECT_TRUE(io.pfnOutputDrained());

    ASSERT_EQ(write(pty.fd, sAll.data(), sAll.size()), 256);
    ASSERT_TRUE(WaitFor([&] { return !io.pfnInputEmpty(); }, 5000));
    std::string sGot;
    ReadPort(io, sGot, 256);
    EXPECT_EQ(sGot, sAll);
    EXPECT_TRUE(io.pfnInputEmpty());

    // Flushing input drops what is waiting.
    ASSERT_EQ(write(pty.fd, "abc", 3), 3);
    ASSERT_TRUE(WaitFor([&] { return !io.pfnInputEmpty(); }, 5000));
    io.pfnFlushInput();
    EXPECT_TRUE(io.pfnInputEmpty());
    EXPECT_EQ(io.pfnRead(ab, sizeof(ab)), 0);
}

TEST(linuxserial, PortOneWorksBesidePortZero)
{
    ptymaster pty0, pty1;
    ASSERT_TRUE(SerialOpen(7, pty0.sSlave.c_str(), 0));
    ASSERT_TRUE(SerialOpen(3, pty1.sSlave.c_str(), 1));
    serialio io0, io1;
    SerialGetInterface(0, io0);
    SerialGetInterface(1, io1);
    const uint8_t abOne[] = {'o', 'n', 'e'};
    EXPECT_EQ(io1.pfnWrite(abOne, 3), 3);
    EXPECT_EQ(pty1.ReadAll(3), "one");
    char ac[8];
    EXPECT_EQ(read(pty0.fd, ac, sizeof(ac)), -1);

    ASSERT_EQ(write(pty0.fd, "zero", 4), 4);
    std::string s1, s0;
    ReadPort(io0, s0, 4);
    EXPECT_EQ(s0, "zero");
    uint8_t ab[8];
    EXPECT_EQ(io1.pfnRead(ab, sizeof(ab)), 0);
}

TEST(linuxserial, ReadErrorIsReportedAndCountsAsNoData)
{
    ptymaster pty;
    ASSERT_TRUE(SerialOpen(7, pty.sSlave.c_str(), 0));
    serialio io;
    SerialGetInterface(0, io);
    // The port's descriptor now refuses reads (EBADF).
    int fdWriteOnly = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fdWriteOnly, 0);
    ASSERT_EQ(dup2(fdWriteOnly, SerialGetFd()), SerialGetFd());
    close(fdWriteOnly);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    uint8_t ab[4];
    EXPECT_EQ(io.pfnRead(ab, sizeof(ab)), 0);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::to_string(EBADF) + " ");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("Read error: ") + strerror(EBADF) + "\n");
}

TEST(linuxserialDeathTest, BoundsAreInvariants)
{
    struct boundcase {
        const char* szName;
        void (*pfn)();
        const char* szText;
    };
    const boundcase aCase[] = {
        {"port 2", [] { SerialOpen(7, "/dev/null", 2); }, "Assertion failure nPort<=1"},
        {"interface 2",
         [] {
             serialio io;
             SerialGetInterface(2, io);
         },
         "Assertion failure nInterface<2"},
        {"baud index 8", [] { SerialOpen(8, "/dev/null", 0); }, "Assertion failure 0"},
    };
    for (const boundcase& c : aCase) {
        EXPECT_EXIT(c.pfn(), testing::ExitedWithCode(255), c.szText) << c.szName;
    }
}

TEST(linuxserial, HungUpPeerReadsAsNoData)
{
    serialio io;
    {
        ptymaster pty;
        ASSERT_TRUE(SerialOpen(7, pty.sSlave.c_str(), 0));
        SerialGetInterface(0, io);
    }
    uint8_t ab[4];
    EXPECT_EQ(io.pfnRead(ab, sizeof(ab)), 0);
    EXPECT_TRUE(io.pfnInputEmpty());
    EXPECT_TRUE(io.pfnOutputDrained());
}

} // namespace

TEST(linuxserial, AControllerReplyWhileIdleIsReadAtOnce)
{
    ptymaster pty;
    ASSERT_FALSE(pty.sSlave.empty());
    ASSERT_TRUE(SerialOpen(7, pty.sSlave.c_str(), 0));
    serialio io;
    SerialGetInterface(0, io);
    ASSERT_TRUE(wakeset::Open());
    // The main loop hands the port to each wait, as it may be opened again.
    const long long llUs = BestIdleWakeLatencyUs(
        5, SerialGetFd(), [&] { ASSERT_EQ(write(pty.fd, "\x02", 1), 1); },
        [&] {
            uint8_t b = 0;
            return io.pfnRead(&b, 1) == 1;
        });
    if (!TestUnderValgrind() && !TEST_EMULATED) {
        EXPECT_LT(llUs, WAKE_LATENCY_US);
    }
    wakeset::Close();
}
