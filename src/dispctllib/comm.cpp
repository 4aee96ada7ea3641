#include "dispctllib/comm.h"

#include <cstdio>
#include <cstring>

#include "runtime/assertfail.h"
#include "runtime/logger.h"
#include "runtime/thread.h"
#include "services/wakeset.h"

namespace comm {

namespace {

struct crctable {
    uint16_t au[256];
    crctable()
    {
        for (unsigned uIdx = 0; uIdx < 256; ++uIdx) {
            uint16_t uReg = static_cast<uint16_t>(uIdx << 8);
            for (int iBit = 0; iBit < 8; ++iBit) {
                uReg = static_cast<uint16_t>((uReg & 0x8000) ? (uReg << 1) ^ 0x8005 : (uReg << 1));
            }
            au[uIdx] = uReg;
        }
    }
};

const crctable s_crc;

uint16_t CrcByte(uint16_t uCrc, uint8_t nByte)
{
    return static_cast<uint16_t>(s_crc.au[(nByte ^ (uCrc >> 8)) & 0xFF] ^ (uCrc << 8));
}

} // namespace

uint16_t Crc16(const uint8_t* pData, size_t uLen, uint16_t uCrc)
{
    for (size_t uIdx = 0; uIdx < uLen; ++uIdx) {
        uCrc = CrcByte(uCrc, pData[uIdx]);
    }
    return uCrc;
}

uint8_t HeaderSum(const uint8_t* pHeader)
{
    unsigned uSum = 0;
    for (unsigned uIdx = 0; uIdx < 5; ++uIdx) {
        uSum += pHeader[uIdx];
    }
    return static_cast<uint8_t>(uSum);
}

uint16_t BuildFrame(uint8_t nType, uint8_t nSeq, const uint8_t* pPayload, uint8_t nLen, uint8_t* pOut)
{
    pOut[0] = COMM_START0;
    pOut[1] = COMM_START1;
    pOut[2] = nType;
    pOut[3] = nLen;
    pOut[4] = nSeq;
    pOut[5] = HeaderSum(pOut);
    if (nLen) {
        memcpy(pOut + COMM_HEADER_CNT, pPayload, nLen);
    }
    uint16_t uCrc = Crc16(pOut, COMM_HEADER_CNT + nLen);
    pOut[COMM_HEADER_CNT + nLen] = static_cast<uint8_t>(uCrc);
    pOut[COMM_HEADER_CNT + nLen + 1] = static_cast<uint8_t>(uCrc >> 8);
    return static_cast<uint16_t>(COMM_OVERHEAD_CNT + nLen);
}

// ---- commrx ----

void commrx::Reset(uint32_t uNow)
{
    m_uActivityMs = uNow;
    m_uRead = 0;
    m_uWrite = 0;
    m_nState = 0;
    m_nLen = 0;
    m_bOverflow = false;
    m_bReceiving = false;
    m_bFrameSeen = false;
    m_bStraySeen = false;
}

void commrx::Store(uint8_t nByte, uint32_t uNow)
{
    m_abRing[m_uWrite] = nByte;
    m_uWrite = static_cast<uint16_t>((m_uWrite + 1) % COMM_RING_SIZE);
    if (m_uWrite == m_uRead) {
        m_bOverflow = true;
    }
    if (m_nState != 0 || (nByte == COMM_START0 && StartCounts(uNow))) {
        m_bReceiving = true;
        m_uActivityMs = uNow;
    }
}

void commrx::EndOfInput()
{
    if (m_bOverflow) {
        m_bOverflow = false;
        m_nState = 0;
        m_uRead = static_cast<uint16_t>((m_uWrite + 1) % COMM_RING_SIZE);
    }
}

commrx::step commrx::Parse(uint32_t uNow, commframe& frame)
{
    switch (m_nState) {
    case 0:
        while (Unread() > 0) {
            if (At(0) != COMM_START0) {
                Skip(1);
                continue;
            }
            if (Unread() < 2) {
                break; // a start byte at the end waits for the next one
            }
            if (At(1) != COMM_START1) {
                NoteStray(uNow);
                Skip(1);
                continue;
            }
            m_nState = 1;
            m_bReceiving = true;
            m_bFrameSeen = true;
            m_uActivityMs = uNow;
            return STEP_NONE;
        }
        // Dropped bytes are no reply in progress: unless a frame went by
        // lately, only a start byte still waiting for its partner is, and
        // not one among stray start bytes.
        if (!m_bFrameSeen) {
            m_bReceiving = Unread() > 0 && StartCounts(uNow);
        }
        return STEP_NONE;
    case 1: {
        if (Unread() < COMM_HEADER_CNT) {
            return STEP_NONE;
        }
        m_bReceiving = true;
        m_uActivityMs = uNow;
        uint8_t abHeader[5];
        for (unsigned uIdx = 0; uIdx < 5; ++uIdx) {
            abHeader[uIdx] = At(uIdx);
        }
        if (HeaderSum(abHeader) != At(5)) {
            if (m_bDiagnostics) {
                LogPrintF(stdout, LOG_INFO, "comm: Checksum error\r");
            }
            Skip(2);
            m_nState = 0;
            return STEP_HEADER_ERROR;
        }
        m_nLen = At(3);
        m_nState = 2;
        return STEP_NONE;
    }
    case 2: {
        unsigned uFrameLen = COMM_OVERHEAD_CNT + m_nLen;
        if (Unread() < uFrameLen) {
            return STEP_NONE;
        }
        m_bReceiving = true;
        m_uActivityMs = uNow;
        m_nState = 0;
        uint16_t uCrc = 0;
        for (unsigned uIdx = 0; uIdx < COMM_HEADER_CNT + m_nLen; ++uIdx) {
            uCrc = CrcByte(uCrc, At(uIdx));
        }
        uint16_t uGot = static_cast<uint16_t>(At(COMM_HEADER_CNT + m_nLen) | (At(COMM_HEADER_CNT + m_nLen + 1) << 8));
        if (uCrc != uGot) {
            if (m_bDiagnostics) {
                LogPrintF(stdout, LOG_INFO, "comm: CRC failure\r");
            }
            Skip(2);
            return STEP_CRC_ERROR;
        }
        frame.nType = At(2);
        frame.nLen = m_nLen;
        frame.nSeq = At(4);
        for (unsigned uIdx = 0; uIdx < m_nLen; ++uIdx) {
            frame.abPayload[uIdx] = At(COMM_HEADER_CNT + uIdx);
        }
        Skip(uFrameLen);
        return STEP_FRAME;
    }
    default: ASSERT(0); return STEP_NONE;
    }
}

bool commrx::Expire(uint32_t uNow, uint32_t uGap)
{
    if (uNow - m_uActivityMs < uGap + COMM_INTERBYTE_MS) {
        return false;
    }
    bool bDropped = Unread() > 0;
    if (bDropped && m_nState == 0) {
        NoteStray(uNow);
    }
    m_bReceiving = false;
    m_bFrameSeen = false;
    m_uRead = 0;
    m_uWrite = 0;
    m_nState = 0;
    return bDropped;
}

// ---- the link ----

namespace {

struct commlink {
    serialio io = {};
    commrx rx;
    uint32_t uLastCallMs = 0;
    uint8_t abTx[COMM_MAX_FRAME] = {};
    uint16_t uTxLen = 0;
    uint8_t nSeq = 0;
    uint16_t nTxState = TX_IDLE;
    uint32_t uWrittenMs = 0;
    uint32_t uSentMs = 0;
    uint32_t uExchangeMs = 0; // when the request was first written
    uint8_t nTimeouts = 0;
    uint8_t nUnmatched = 0;
    bool bWriteFailing = false;
    bool bLineDown = false;
    uint32_t uReopenMs = 0; // the last try to open the line again
    unsigned uReopenTries = 0;
    commresult result = {};
    commframe frame = {};
};

commlink s_link;

void Fail()
{
    LogPrintF(stdout, LOG_INFO, "Fail\r");
    s_link.result.nCode = RESULT_FAILED;
    s_link.nTxState = TX_IDLE;
}

// A port that takes less than the whole frame (a USB adapter pulled out, a
// full queue) must not end the program. The frame counts as lost on the
// line: the reply time-out and its repeat requests follow, and then the
// request fails, so the controller recovery runs at its own pace. One log
// line while writes keep failing.
uint16_t WriteWhole(const uint8_t* pFrame, uint16_t uLen)
{
    uint16_t uWritten = s_link.io.pfnWrite ? s_link.io.pfnWrite(pFrame, uLen) : 0;
    uint32_t uNow = NowMs();
    s_link.uWrittenMs = uNow;
    if (uWritten == uLen) {
        if (s_link.bWriteFailing) {
            Log(LOG_NOTICE, "comm: serial writes work again");
            s_link.bWriteFailing = false;
        }
        s_link.nTxState = TX_WRITTEN;
        return uWritten;
    }
    if (!s_link.bWriteFailing) {
        Log(LOG_ERR, "comm: serial write failed (%u of %u bytes)", uWritten, uLen);
        s_link.bWriteFailing = true;
    }
    if (s_link.io.pfnFlushOutput) {
        s_link.io.pfnFlushOutput();
    }
    s_link.uSentMs = uNow;
    s_link.nTxState = TX_WAITING;
    return uWritten;
}

// A hung-up line reads as no data for ever: the request on it fails at
// once, and the port is opened again at a bounded rate. One log line for
// the hang-up, one when the line is back.
void LineHungUp(uint32_t uNow)
{
    Log(LOG_ERR, "comm: serial line hung up");
    s_link.bLineDown = true;
    s_link.uReopenMs = uNow;
    s_link.uReopenTries = 0;
    s_link.rx.Reset(uNow);
    if (s_link.nTxState != TX_IDLE) {
        Fail();
    }
}

void ReopenLine(uint32_t uNow)
{
    if (uNow - s_link.uReopenMs < COMM_REOPEN_MS) {
        return;
    }
    s_link.uReopenMs = uNow;
    ++s_link.uReopenTries;
    if (s_link.io.pfnReopen && s_link.io.pfnReopen()) {
        Log(LOG_NOTICE, "comm: serial line open again after %u tries", s_link.uReopenTries);
        s_link.bLineDown = false;
        s_link.rx.Reset(uNow);
    }
}

void Deliver(const commframe& frame)
{
    s_link.result.nCode = RESULT_REPLY;
    s_link.result.nLen = frame.nLen;
    memcpy(s_link.result.abData, frame.abPayload, frame.nLen);
    s_link.nTxState = TX_IDLE;
}

void MatchReply(const commframe& frame)
{
    bool bMatch = frame.nType == s_link.abTx[2] && frame.nSeq == s_link.abTx[4];
    if ((s_link.nTxState == TX_WAITING || s_link.nTxState == TX_RESEND_DUE) && bMatch) {
        Deliver(frame);
    } else if (s_link.nTxState == TX_WAITING) {
        if (s_link.nUnmatched < COMM_RETRY_CNT) {
            ++s_link.nUnmatched;
            s_link.nTxState = TX_RESEND_DUE;
        } else {
            Fail();
        }
    }
}

// The reply time-out counts from the moment the request left the port.
void NoteDrained(uint32_t uNow)
{
    if (s_link.nTxState == TX_WRITTEN && (!s_link.io.pfnOutputDrained || s_link.io.pfnOutputDrained())) {
        s_link.uSentMs = uNow;
        s_link.nTxState = TX_WAITING;
    }
}

// A reply that arrived whole is parsed in the pass that read it, not one
// parser step a pass: the state machine then moves on in the same pass and
// the loop goes back to sleep. At most one frame a pass, and every step
// either consumes bytes or moves the parser on, so the work stays bounded.
void ParseArrived(uint32_t uNow)
{
    for (unsigned u = 0; u < COMM_PARSE_STEPS_MAX; ++u) {
        const uint8_t nState = s_link.rx.ParseState();
        const unsigned uUnread = s_link.rx.Unread();
        const commrx::step eStep = s_link.rx.Parse(uNow, s_link.frame);
        if (eStep == commrx::STEP_FRAME) {
            MatchReply(s_link.frame);
            return;
        }
        if (eStep == commrx::STEP_NONE && s_link.rx.ParseState() == nState && s_link.rx.Unread() == uUnread) {
            return; // waits for more bytes
        }
    }
}

// Bytes in the ring and the steps of an exchange run at the 1 ms pace; a
// reply is awaited until its time-out, its bytes waking the loop through
// the port as new bytes between exchanges do; a line that is down is
// tried again on its own timer.
void ReportDue(uint32_t uNow)
{
    if (s_link.rx.Unread() > 0 || (s_link.nTxState != TX_IDLE && s_link.nTxState != TX_WAITING)) {
        wakeset::Step();
    } else if (s_link.nTxState == TX_WAITING) {
        uint32_t uSince = uNow - s_link.uSentMs;
        wakeset::DueIn(s_link.rx.IsReceiving() ? COMM_INTERBYTE_MS
                                               : (uSince < COMM_REPLY_MS ? COMM_REPLY_MS - uSince : 0));
    } else if (s_link.bLineDown) {
        uint32_t uSince = uNow - s_link.uReopenMs;
        wakeset::DueIn(uSince < COMM_REOPEN_MS ? COMM_REOPEN_MS - uSince : 0);
    }
}

} // namespace

void Init(const serialio& io)
{
    s_link.io = io;
    s_link.nTxState = TX_IDLE;
    s_link.nSeq = 0;
    s_link.uTxLen = 0;
    s_link.nTimeouts = 0;
    s_link.nUnmatched = 0;
    s_link.bWriteFailing = false;
    s_link.bLineDown = false;
    s_link.result.nCode = RESULT_NONE;
    s_link.result.nLen = 0;
    uint32_t uNow = NowMs();
    s_link.uLastCallMs = uNow;
    s_link.rx.Reset(uNow);
}

uint16_t SendMsg(uint8_t nType, uint8_t nLen, const uint8_t* pPayload)
{
    if (nType == COMM_TYPE_REPEAT) {
        Fail();
        return 0;
    }
    s_link.nSeq = static_cast<uint8_t>(s_link.nSeq == 255 ? 1 : s_link.nSeq + 1);
    s_link.uTxLen = BuildFrame(nType, s_link.nSeq, pPayload, nLen, s_link.abTx);
    s_link.nTimeouts = 0;
    s_link.nUnmatched = 0;
    s_link.uExchangeMs = NowMs();
    return WriteWhole(s_link.abTx, s_link.uTxLen);
}

bool IsIdle()
{
    return s_link.nTxState == TX_IDLE;
}

bool IsLineDown()
{
    return s_link.bLineDown;
}

void DataSM()
{
    uint32_t uNow = NowMs();
    uint32_t uGap = uNow - s_link.uLastCallMs;
    if (uGap > 100) {
        LogPrintF(stdout, LOG_INFO, "comm::DataSM: unexpectedly long period between calls %ums\r\n", uGap);
    }
    s_link.uLastCallMs = uNow;

    if (s_link.bLineDown) {
        ReopenLine(uNow);
    } else if (s_link.io.pfnRead) {
        // One read takes what has arrived, up to a ring's worth.
        uint8_t anBytes[COMM_READ_MAX];
        const unsigned uCount = s_link.io.pfnRead(anBytes, uint16_t(COMM_READ_MAX));
        for (unsigned u = 0; u < uCount; ++u) {
            s_link.rx.Store(anBytes[u], uNow);
        }
        s_link.rx.EndOfInput();
        // Nothing read: no data yet, or a line that hung up.
        if (uCount == 0 && s_link.io.pfnHungUp && s_link.io.pfnHungUp()) {
            LineHungUp(uNow);
        }
    }

    // Before the reply is matched: a reply to a request can come in the pass
    // that sees its output drained.
    NoteDrained(uNow);
    ParseArrived(uNow);

    if (s_link.rx.Expire(uNow, uGap)) {
        LogPrintF(stdout, LOG_INFO, "comm: Message timeout\r");
        if (s_link.io.pfnFlushInput) {
            s_link.io.pfnFlushInput();
        }
    }

    if (s_link.nTxState != TX_IDLE && uNow - s_link.uExchangeMs >= COMM_EXCHANGE_MS) {
        // Whatever holds the line (a frame that never ends, bytes that keep
        // coming) is dropped with the request.
        LogPrintF(stdout, LOG_INFO, "comm: Exchange timeout\r");
        s_link.rx.Reset(uNow);
        if (s_link.io.pfnFlushInput) {
            s_link.io.pfnFlushInput();
        }
        if (s_link.io.pfnFlushOutput) {
            s_link.io.pfnFlushOutput();
        }
        Fail();
    }

    switch (s_link.nTxState) {
    case TX_IDLE: break;
    case TX_WRITTEN:
        // Not drained yet (NoteDrained ran in this pass).
        if (uNow - s_link.uWrittenMs >= COMM_DRAIN_MS) {
            // A port that never drains would hold the link forever.
            Log(LOG_ERR, "comm: serial output did not drain");
            if (s_link.io.pfnFlushOutput) {
                s_link.io.pfnFlushOutput();
            }
            Fail();
        }
        break;
    case TX_WAITING:
        if (s_link.rx.IsReceiving()) {
            break;
        }
        if (uNow - s_link.uSentMs >= COMM_REPLY_MS) {
            if (s_link.nTimeouts < COMM_RETRY_CNT) {
                ++s_link.nTimeouts;
                s_link.nTxState = TX_REPEAT_DUE;
            } else {
                Fail();
            }
        }
        break;
    case TX_REPEAT_DUE:
        if (!s_link.rx.IsReceiving()) {
            uint8_t abRepeat[COMM_OVERHEAD_CNT];
            uint16_t uLen = BuildFrame(COMM_TYPE_REPEAT, 0, nullptr, 0, abRepeat);
            WriteWhole(abRepeat, uLen);
        }
        break;
    case TX_RESEND_DUE:
        if (!s_link.rx.IsReceiving()) {
            WriteWhole(s_link.abTx, s_link.uTxLen);
        }
        break;
    default: ASSERT(0); break;
    }
    ReportDue(uNow);
}

const commresult& GetResult()
{
    return s_link.result;
}

void ClearResult()
{
    s_link.result.nCode = RESULT_NONE;
}

uint16_t GetTxState()
{
    return s_link.nTxState;
}

} // namespace comm
