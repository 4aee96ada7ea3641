/*
 * Plays the touch hardware by writing Linux input event records into a FIFO that the real touch
 * source has opened as its device. Press and Release each write a full group of records and then
 * poll, so State() sees the result at once.
 */
#include "touchfeed.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "linux/linuxtouch.h"

touchfeed::touchfeed() : m_sPath(m_dir.File("event0")), m_fdWrite(-1)
{
    mkfifo(m_sPath.c_str(), 0600);
    // Read-write: the poll's reader never sees the FIFO without a writer.
    m_fdWrite = open(m_sPath.c_str(), O_RDWR | O_NONBLOCK);
    EXPECT_GE(m_fdWrite, 0);
    TouchSetScreenSize(0, 1024, 768);
    TouchOpen(0, wstr::FromUtf8(m_sPath.c_str()), 0, 0, 1024, 0, 768);
    TouchPoll();
    EXPECT_TRUE(GetTouchSource(0)->IsOpen());
}

touchfeed::~touchfeed()
{
    // The source is closed and polled before the write end goes, so the reader is not left polling
    // a FIFO without a writer.
    TouchClose(0);
    TouchPoll();
    if (m_fdWrite >= 0)
        close(m_fdWrite);
}

void touchfeed::Send(uint16_t uType, uint16_t uCode, int32_t iValue)
{
    struct input_event rec = {};
    rec.type = uType;
    rec.code = uCode;
    rec.value = iValue;
    ASSERT_EQ(write(m_fdWrite, &rec, sizeof(rec)), static_cast<ssize_t>(sizeof(rec)));
}

void touchfeed::Press(int32_t x, int32_t y)
{
    Send(EV_ABS, ABS_X, x);
    Send(EV_ABS, ABS_Y, y);
    Send(EV_KEY, BTN_TOUCH, 1);
    // The report record ends the group: position and button count as one change.
    Send(EV_SYN, SYN_REPORT, 0);
    TouchPoll();
}

void touchfeed::Release()
{
    Send(EV_KEY, BTN_TOUCH, 0);
    Send(EV_SYN, SYN_REPORT, 0);
    TouchPoll();
}

bool touchfeed::State(int32_t& iX, int32_t& iY)
{
    return GetTouchSource(0)->GetState(iX, iY);
}
