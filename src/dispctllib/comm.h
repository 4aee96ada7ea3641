// Frame layer of the serial link to the controller boards. One request is
// outstanding at a time; lost or corrupted replies are asked for again with
// the repeat request, wrong replies make the request go out again.
//
// Frame: B1 FB type len seq hsum payload[len] crc-lo crc-hi
//   hsum = bytes 0..4 added modulo 256
//   crc  = CRC-16 (poly 0x8005, init 0, unreflected, no final xor) of bytes 0..5+len
#pragma once

#include <cstddef>
#include <cstdint>

#include "linux/linuxserial.h"

constexpr uint8_t COMM_START0 = 0xB1;
constexpr uint8_t COMM_START1 = 0xFB;
constexpr unsigned COMM_HEADER_CNT = 6;
constexpr unsigned COMM_OVERHEAD_CNT = 8;
constexpr unsigned COMM_MAX_PAYLOAD = 255;
constexpr unsigned COMM_MAX_FRAME = COMM_OVERHEAD_CNT + COMM_MAX_PAYLOAD;
constexpr unsigned COMM_RING_SIZE = 264;
constexpr uint8_t COMM_TYPE_REPEAT = 1;
// Most bytes taken from the port in one pass: a port that delivers faster
// than the link reads must not hold the main loop.
constexpr unsigned COMM_READ_MAX = COMM_RING_SIZE;

// Most parser steps in one pass: a whole frame takes three (start, header,
// body); more allow a few dropped bytes or bad headers before it.
constexpr unsigned COMM_PARSE_STEPS_MAX = 8;

// Times of the link, in ms.
constexpr uint32_t COMM_INTERBYTE_MS = 100;
constexpr uint32_t COMM_REPLY_MS = 250;
// A port that does not drain within this time fails the request.
constexpr uint32_t COMM_DRAIN_MS = 1000;
constexpr unsigned COMM_RETRY_CNT = 3;
// A line that hung up is opened again at most this often.
constexpr uint32_t COMM_REOPEN_MS = 1000;
// Longest a request may take in all: past the four reply waits and three
// resends (each after the line went quiet) that the retries allow. Bytes
// that keep coming cannot hold the link beyond it.
constexpr uint32_t COMM_EXCHANGE_MS = 2500;

namespace comm {

enum : uint8_t { RESULT_NONE = 0, RESULT_REPLY = 1, RESULT_FAILED = 2 };

enum : uint16_t { TX_IDLE = 0, TX_WRITTEN = 2, TX_WAITING = 3, TX_REPEAT_DUE = 4, TX_RESEND_DUE = 5 };

struct commresult {
    uint8_t nCode;
    uint8_t nLen;
    uint8_t abData[COMM_MAX_PAYLOAD];
};

struct commframe {
    uint8_t nType;
    uint8_t nSeq;
    uint8_t nLen;
    uint8_t abPayload[COMM_MAX_PAYLOAD];
};

uint16_t Crc16(const uint8_t* pData, size_t uLen, uint16_t uCrc = 0);
uint8_t HeaderSum(const uint8_t* pHeader);
// Writes a whole frame (COMM_OVERHEAD_CNT + nLen bytes) to pOut; returns its length.
uint16_t BuildFrame(uint8_t nType, uint8_t nSeq, const uint8_t* pPayload, uint8_t nLen, uint8_t* pOut);

// Receive ring and frame parser, shared by the link and the board simulator.
class commrx
{
public:
    enum step : uint8_t { STEP_NONE, STEP_FRAME, STEP_HEADER_ERROR, STEP_CRC_ERROR };

    explicit commrx(bool bDiagnostics = true) : m_bDiagnostics(bDiagnostics) {}

    // Empties the ring; uNow stamps the activity time.
    void Reset(uint32_t uNow);
    // Stores one byte; the ring keeps the newest bytes when it overflows.
    // Only a byte that may belong to a frame (one inside a frame, or a
    // start byte) counts as activity: noise the parser will drop does not,
    // nor does a start byte right after one whose partner did not come.
    void Store(uint8_t nByte, uint32_t uNow);
    // Called after a burst of Store: resolves an overflow.
    void EndOfInput();
    // One parse step; STEP_FRAME fills frame.
    step Parse(uint32_t uNow, commframe& frame);
    // Drops a partial frame when nothing happened for uGap + 100 ms.
    // True when unread bytes were dropped.
    bool Expire(uint32_t uNow, uint32_t uGap);

    unsigned Unread() const { return (m_uWrite + COMM_RING_SIZE - m_uRead) % COMM_RING_SIZE; }
    // A frame may be on its way: a start byte waits for its partner, a frame
    // has begun, or one went by and the line has not been quiet since.
    bool IsReceiving() const { return m_bReceiving; }
    uint8_t ParseState() const { return m_nState; }

private:
    // A start byte means a frame may be on its way unless start bytes
    // turned out stray within the inter-byte time.
    bool StartCounts(uint32_t uNow) const { return !m_bStraySeen || uNow - m_uStrayMs >= COMM_INTERBYTE_MS; }
    void NoteStray(uint32_t uNow)
    {
        m_bStraySeen = true;
        m_uStrayMs = uNow;
    }
    uint8_t At(unsigned uOffset) const { return m_abRing[(m_uRead + uOffset) % COMM_RING_SIZE]; }
    void Skip(unsigned uCount) { m_uRead = static_cast<uint16_t>((m_uRead + uCount) % COMM_RING_SIZE); }

    uint8_t m_abRing[COMM_RING_SIZE] = {};
    uint16_t m_uRead = 0;
    uint16_t m_uWrite = 0;
    uint8_t m_nState = 0;
    uint8_t m_nLen = 0;
    bool m_bOverflow = false;
    bool m_bReceiving = false;
    bool m_bFrameSeen = false; // a frame start was found since the line went quiet
    bool m_bStraySeen = false;
    uint32_t m_uStrayMs = 0; // when the last start byte without its partner was dropped
    bool m_bDiagnostics;
    uint32_t m_uActivityMs = 0;
};

void Init(const serialio& io);
// Frames and writes one request; the count written. Type 1 fails at once.
uint16_t SendMsg(uint8_t nType, uint8_t nLen, const uint8_t* pPayload);
bool IsIdle();
// True while the line is hung up (the peer or the device gone) and the port
// is being opened again once a second.
bool IsLineDown();
// One poll step of the link; never blocks.
void DataSM();

const commresult& GetResult();
void ClearResult();
uint16_t GetTxState();

} // namespace comm
