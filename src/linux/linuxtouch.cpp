/*
 * Turns Linux input events into a touch position in screen pixels. Open, Close and SetScreenSize
 * only store settings and rebuild the matrix, while Poll owns the descriptor: it opens the stored
 * path, reads in batches and closes the device once the path is empty or a read fails. Bytes pass
 * through TakeBytes, which assembles whole records, to HandleEvent, which collects raw values and
 * publishes them at each synchronisation event for GetState. The free functions at the end forward
 * to one shared instance.
 */
#include "linux/linuxtouch.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include "runtime/assertfail.h"
#include "runtime/logger.h"
#include "services/wakeset.h"

namespace {

// Events are read in whole records of the native layout (16 bytes on the
// 32-bit board, 24 on a 64-bit host).
constexpr size_t EVENT_SIZE = sizeof(struct input_event);
// The header sizes m_acPartial without the kernel's header, so a mismatch here would let TakeBytes
// copy past that array.
static_assert(EVENT_SIZE == EVENT_RECORD_SIZE, "input_event layout");
constexpr size_t EVENT_BATCH = 64;
// Reads of one poll: a flooding device cannot hold the main loop, and a
// panel's real rate stays far below it.
constexpr unsigned READS_PER_POLL = 16;

// Truncates toward zero; values beyond 32 bits (absurd calibrations) saturate.
int32_t ToCoefficient(double dValue)
{
    // Written as a negated comparison so that NaN lands here too and becomes 0. Converting an
    // out-of-range double to an integer is undefined, hence both limits are handled before the
    // cast.
    if (!(dValue > INT32_MIN)) {
        return dValue != dValue ? 0 : INT32_MIN;
    }
    if (dValue >= static_cast<double>(INT32_MAX)) {
        return INT32_MAX;
    }
    return static_cast<int32_t>(dValue);
}

} // namespace

linuxtouch::~linuxtouch()
{
    CloseDevice();
}

bool linuxtouch::GetState(int32_t& iX, int32_t& iY)
{
    // The last published position is handed out even when the result is false.
    iX = m_iScreenX;
    iY = m_iScreenY;
    return m_bTouched;
}

void linuxtouch::Open(const wstr& sPath, int32_t iRot, int32_t iXMin, int32_t iXMax, int32_t iYMin, int32_t iYMax)
{
    m_iRot = iRot;
    m_iXMin = iXMin;
    m_iXMax = iXMax;
    m_iYMin = iYMin;
    m_iYMax = iYMax;
    BuildMatrix();
    m_sPath = sPath;
    m_bReadFailing = false; // a device newly given gets its own report
}

void linuxtouch::Close()
{
    // The descriptor stays open until the next Poll sees the empty path. Clearing both flags here
    // makes GetState report the release at once.
    m_sPath = L"";
    m_bTouching = false;
    m_bTouched = false;
}

void linuxtouch::SetScreenSize(int32_t iXRes, int32_t iYRes)
{
    m_iXRes = iXRes;
    m_iYRes = iYRes;
    // Open and SetScreenSize may come in either order, since each rebuilds from all stored values.
    BuildMatrix();
}

void linuxtouch::GetMatrix(int32_t aiOut[6]) const
{
    aiOut[0] = m_iA;
    aiOut[1] = m_iB;
    aiOut[2] = m_iC;
    aiOut[3] = m_iD;
    aiOut[4] = m_iE;
    aiOut[5] = m_iF;
}

void linuxtouch::BuildMatrix()
{
    // An empty calibration range would divide by zero below. With a zero matrix each touch maps to
    // 0,0. A reversed range is allowed and mirrors the axis.
    if (m_iXRes <= 0 || m_iYRes <= 0 || m_iXMin == m_iXMax || m_iYMin == m_iYMax) {
        m_iA = m_iB = m_iC = m_iD = m_iE = m_iF = 0;
        return;
    }
    // 64-bit differences: the calibration comes from outside.
    int64_t i64Dx = static_cast<int64_t>(m_iXMax) - m_iXMin;
    int64_t i64Dy = static_cast<int64_t>(m_iYMax) - m_iYMin;
    int32_t iCx = static_cast<int32_t>(m_iXMin + i64Dx / 2);
    int32_t iCy = static_cast<int32_t>(m_iYMin + i64Dy / 2);
    double dDx = static_cast<double>(i64Dx);
    double dDy = static_cast<double>(i64Dy);
    // At 90 degrees the cosine terms truncate to 0, so raw Y alone drives screen X and raw X alone
    // drives screen Y.
    double dRad = m_iRot * M_PI / 180.0;
    double dS = sin(dRad) * TOUCH_DIVISOR;
    double dC = cos(dRad) * TOUCH_DIVISOR;
    m_iA = ToCoefficient(dC * m_iXRes / dDx);
    m_iB = ToCoefficient(-(dS * m_iXRes / dDy));
    m_iD = ToCoefficient(dS * m_iYRes / dDx);
    m_iE = ToCoefficient(dC * m_iYRes / dDy);
    // Wrapping 32-bit arithmetic as on the board; unsigned avoids the UB.
    m_iC = static_cast<int32_t>(static_cast<uint32_t>(m_iXRes / 2) * static_cast<uint32_t>(TOUCH_DIVISOR) -
                                static_cast<uint32_t>(iCx) * static_cast<uint32_t>(m_iA) -
                                static_cast<uint32_t>(iCy) * static_cast<uint32_t>(m_iB));
    // Both offsets pin the panel's centre to the screen's centre at any angle. With no rotation,
    // raw X 0 to 4096 and 800 pixels, a is 800 and c is 400 * 4096 - 2048 * 800 = 0, so raw 2048
    // gives 1638400 / 4096 = 400.
    m_iF = static_cast<int32_t>(static_cast<uint32_t>(m_iYRes / 2) * static_cast<uint32_t>(TOUCH_DIVISOR) -
                                static_cast<uint32_t>(iCy) * static_cast<uint32_t>(m_iE) -
                                static_cast<uint32_t>(iCx) * static_cast<uint32_t>(m_iD));
}

void linuxtouch::CloseDevice()
{
    // A leftover piece would shift every record of the next device opened.
    m_uPartial = 0;
    m_bTouching = false;
    m_bTouched = false;
    if (m_fd >= 0) {
        // Must precede close, after which the system may give the same number to another file.
        wakeset::Unwatch(m_fd);
        close(m_fd);
        m_fd = -1;
    }
}

void linuxtouch::HandleEvent(uint16_t uType, uint16_t uCode, int32_t iValue)
{
    switch (uType) {
    case EV_ABS:
        // Raw values are only stored here, as a device may report just the axis that changed.
        // Publishing waits for EV_SYN, so GetState never pairs a new X with an old Y.
        if (uCode == ABS_X) {
            m_iRawX = iValue;
        } else if (uCode == ABS_Y) {
            m_iRawY = iValue;
        }
        break;
    case EV_KEY:
        if (uCode == BTN_TOUCH || uCode == BTN_LEFT) {
            m_bTouching = iValue != 0;
        }
        break;
    case EV_SYN: {
        // Sums wrap modulo 2^32 like c and f, so an overflow in between cancels out when the final
        // sum fits 32 bits.
        uint32_t uX = static_cast<uint32_t>(m_iA) * static_cast<uint32_t>(m_iRawX) +
                      static_cast<uint32_t>(m_iB) * static_cast<uint32_t>(m_iRawY) + static_cast<uint32_t>(m_iC);
        uint32_t uY = static_cast<uint32_t>(m_iD) * static_cast<uint32_t>(m_iRawX) +
                      static_cast<uint32_t>(m_iE) * static_cast<uint32_t>(m_iRawY) + static_cast<uint32_t>(m_iF);
        // Division truncates toward zero and nothing is clamped, so positions beyond the screen
        // edges can be published.
        m_iScreenX = static_cast<int32_t>(uX) / TOUCH_DIVISOR;
        m_iScreenY = static_cast<int32_t>(uY) / TOUCH_DIVISOR;
        m_bTouched = m_bTouching;
        break;
    }
    default: break;
    }
}

void linuxtouch::Poll()
{
    if (m_fd < 0) {
        if (m_sPath.IsEmpty()) {
            return;
        }
        // O_NONBLOCK is essential: the loop below reads until EAGAIN and would otherwise stall the
        // main loop.
        m_fd = open(ustr(m_sPath).Str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) {
            return; // tried again on the next poll
        }
        wakeset::Watch(m_fd);
    } else if (m_sPath.IsEmpty()) {
        CloseDevice();
        return;
    }
    if (!wakeset::MayRead(m_fd)) {
        if (m_bTouching)
            wakeset::Busy();
        return;
    }
    // A FIFO standing for the device may hand out part of a record; the
    // rest waits for the next read.
    unsigned char acBuf[EVENT_BATCH * EVENT_SIZE];
    for (unsigned uReads = 0;; ++uReads) {
        if (uReads == READS_PER_POLL) {
            return; // the rest waits for the next pass
        }
        // Room is left for the held bytes, so one read completes at most EVENT_BATCH records.
        ssize_t iRead = read(m_fd, acBuf, sizeof(acBuf) - m_uPartial);
        if (iRead < 0 && errno == EINTR) {
            continue;
        }
        if (iRead < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_bReadFailing = false;
            // A finger on the screen is a gesture under way.
            if (m_bTouching)
                wakeset::Busy();
            return;
        }
        // End of file, as from a FIFO without a writer, is treated like a read error.
        if (iRead <= 0) {
            break;
        }
        m_bReadFailing = false;
        TakeBytes(acBuf, static_cast<size_t>(iRead));
    }
    if (!m_bReadFailing) {
        m_bReadFailing = true;
        LogPrintF(stdout, LOG_ERR, "Error reading touchscreen\n");
        fflush(stdout);
    }
    // The path is kept, so the next Poll tries to reopen the device.
    CloseDevice();
}

void linuxtouch::TakeBytes(const unsigned char* pData, size_t uLen)
{
    while (uLen > 0) {
        // With 24-byte records, 10 bytes held and 30 arriving, 14 complete the record and the
        // other 16 are held.
        size_t uTake = uLen < EVENT_SIZE - m_uPartial ? uLen : EVENT_SIZE - m_uPartial;
        memcpy(m_acPartial + m_uPartial, pData, uTake);
        m_uPartial += uTake;
        pData += uTake;
        uLen -= uTake;
        if (m_uPartial == EVENT_SIZE) {
            m_uPartial = 0;
            struct input_event ev;
            // Copied rather than cast, because the byte array need not be aligned for the struct.
            memcpy(&ev, m_acPartial, EVENT_SIZE);
            HandleEvent(ev.type, ev.code, ev.value);
        }
    }
}

linuxtouch& TouchDevice()
{
    static linuxtouch s_touch;
    return s_touch;
}

bool TouchInit()
{
    return true;
}

void TouchShutdown() {}

gesttouchsrc* GetTouchSource(unsigned uIdx)
{
    // The index is only checked; the same device serves whichever screen is asked for.
    ASSERT(uIdx<SCREEN_CNT);
    return &TouchDevice();
}

void TouchOpen(unsigned uIdx, const wstr& sPath, int32_t iRot, int32_t iXMin, int32_t iXMax, int32_t iYMin,
               int32_t iYMax)
{
    ASSERT(uIdx<SCREEN_CNT);
    TouchDevice().Open(sPath, iRot, iXMin, iXMax, iYMin, iYMax);
}

void TouchClose(unsigned uIdx)
{
    ASSERT(uIdx<SCREEN_CNT);
    TouchDevice().Close();
}

void TouchSetScreenSize(unsigned uIdx, int32_t iXRes, int32_t iYRes)
{
    ASSERT(uIdx<SCREEN_CNT);
    TouchDevice().SetScreenSize(iXRes, iYRes);
}

void TouchPoll()
{
    TouchDevice().Poll();
}
