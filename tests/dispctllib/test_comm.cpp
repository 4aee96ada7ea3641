#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "ctlsim.h"
#include "dispctllib/comm.h"
#include "fakeclock.h"
#include "fakeserial.h"
#include "services/wakeset.h"
#include "testutil.h"

namespace {

typedef std::vector<uint8_t> bytes;

bytes Frame(uint8_t nType, uint8_t nSeq, const bytes& vPayload = {})
{
    uint8_t ab[COMM_MAX_FRAME];
    uint16_t uLen = comm::BuildFrame(nType, nSeq, vPayload.data(), static_cast<uint8_t>(vPayload.size()), ab);
    return bytes(ab, ab + uLen);
}

bytes Cat(std::initializer_list<bytes> l)
{
    bytes v;
    for (const bytes& b : l) {
        v.insert(v.end(), b.begin(), b.end());
    }
    return v;
}

TEST(commframe, CrcCheckValue)
{
    const char* sz = "123456789";
    EXPECT_EQ(comm::Crc16(reinterpret_cast<const uint8_t*>(sz), 9), 0xFEE8);
}

TEST(commframe, GoldenFrames)
{
    struct golden {
        const char* szName;
        uint8_t nType;
        uint8_t nSeq;
        bytes vPayload;
        bytes vWire;
    };
    const golden aCase[] = {
        {"repeat request", 1, 0, {}, {0xB1, 0xFB, 0x01, 0x00, 0x00, 0xAD, 0x9E, 0xC6}},
        {"hello", 0, 1, {}, {0xB1, 0xFB, 0x00, 0x00, 0x01, 0xAD, 0x9E, 0xD4}},
        {"status", 2, 2, {}, {0xB1, 0xFB, 0x02, 0x00, 0x02, 0xB0, 0xD3, 0x76}},
        {"stop slot 2", 6, 3, {0x02}, {0xB1, 0xFB, 0x06, 0x01, 0x03, 0xB6, 0x02, 0xCF, 0x53}},
        {"status seq 255", 2, 255, {}, {0xB1, 0xFB, 0x02, 0x00, 0xFF, 0xAD, 0x91, 0x78}},
        {"status reply",
         2,
         1,
         {0x0F, 0, 0, 0},
         {0xB1, 0xFB, 0x02, 0x04, 0x01, 0xB3, 0x0F, 0x00, 0x00, 0x00, 0xA3, 0x76}},
    };
    for (const golden& c : aCase) {
        EXPECT_EQ(Frame(c.nType, c.nSeq, c.vPayload), c.vWire) << c.szName;
    }
}

// ---- the parser on its own ----

struct parsed {
    std::vector<bytes> vFrames; // type, seq, payload...
    unsigned uHeaderErrors = 0;
    unsigned uCrcErrors = 0;
};

void Drain(comm::commrx& rx, parsed& out)
{
    comm::commframe frame;
    for (int i = 0; i < 1000; ++i) {
        comm::commrx::step eStep = rx.Parse(0, frame);
        if (eStep == comm::commrx::STEP_FRAME) {
            bytes v = {frame.nType, frame.nSeq};
            v.insert(v.end(), frame.abPayload, frame.abPayload + frame.nLen);
            out.vFrames.push_back(v);
        } else if (eStep == comm::commrx::STEP_HEADER_ERROR) {
            ++out.uHeaderErrors;
        } else if (eStep == comm::commrx::STEP_CRC_ERROR) {
            ++out.uCrcErrors;
        }
    }
}

parsed Feed(comm::commrx& rx, const std::vector<bytes>& vChunks)
{
    parsed out;
    for (const bytes& vChunk : vChunks) {
        for (uint8_t n : vChunk) {
            rx.Store(n, 0);
        }
        rx.EndOfInput();
        Drain(rx, out);
    }
    return out;
}

TEST(commrx, ParserCases)
{
    const bytes vReply = Frame(2, 7, {0x01, 0x02, 0x03, 0x04});
    const bytes vReplyDecoded = {2, 7, 0x01, 0x02, 0x03, 0x04};
    bytes vBadCrc = vReply;
    vBadCrc.back() ^= 0x01;
    // A header whose sum is wrong, with a good frame starting at its third byte.
    bytes vBadHeader = Cat({{0xB1, 0xFB}, vReply});
    // A frame with a good header whose CRC is wrong and whose payload is a
    // whole good frame: only the two start bytes are skipped.
    bytes vOuter = Frame(7, 5, vReply);
    vOuter.back() ^= 0xFF;
    bytes vSplit;
    struct parsecase {
        const char* szName;
        std::vector<bytes> vChunks;
        std::vector<bytes> vFrames;
        unsigned uHeaderErrors;
        unsigned uCrcErrors;
    };
    std::vector<bytes> vOneByOne;
    for (uint8_t n : vReply) {
        vOneByOne.push_back({n});
    }
    const parsecase aCase[] = {
        {"whole frame", {vReply}, {vReplyDecoded}, 0, 0},
        {"a byte per pass", vOneByOne, {vReplyDecoded}, 0, 0},
        {"split inside the header",
         {bytes(vReply.begin(), vReply.begin() + 4), bytes(vReply.begin() + 4, vReply.end())},
         {vReplyDecoded},
         0,
         0},
        {"noise before the start", {Cat({{0x00, 0xFB, 0x17, 0xB1, 0x12, 0xB1}, vReply})}, {vReplyDecoded}, 0, 0},
        {"lone start byte at the end waits",
         {{0x55, 0xAA, 0xB1}, bytes(vReply.begin() + 1, vReply.end())},
         {vReplyDecoded},
         0,
         0},
        {"header sum error", {vBadHeader}, {vReplyDecoded}, 1, 0},
        {"crc error", {vBadCrc}, {}, 0, 1},
        {"crc error with a frame inside", {vOuter}, {vReplyDecoded}, 0, 1},
        {"two frames back to back", {Cat({vReply, Frame(0, 8)})}, {vReplyDecoded, {0, 8}}, 0, 0},
        {"empty payload", {Frame(20, 1)}, {{20, 1}}, 0, 0},
    };
    for (const parsecase& c : aCase) {
        comm::commrx rx(false);
        rx.Reset(0);
        parsed out = Feed(rx, c.vChunks);
        EXPECT_EQ(out.vFrames, c.vFrames) << c.szName;
        EXPECT_EQ(out.uHeaderErrors, c.uHeaderErrors) << c.szName;
        EXPECT_EQ(out.uCrcErrors, c.uCrcErrors) << c.szName;
    }
}

TEST(commrx, FrameAcrossTheRingEnd)
{
    bytes vPayload(200);
    for (size_t u = 0; u < vPayload.size(); ++u) {
        vPayload[u] = static_cast<uint8_t>(u * 7);
    }
    bytes vDecoded = {9, 3};
    vDecoded.insert(vDecoded.end(), vPayload.begin(), vPayload.end());
    comm::commrx rx(false);
    rx.Reset(0);
    // 208 bytes each: the second frame runs over the end of the 264-byte ring.
    parsed out = Feed(rx, {Frame(9, 3, vPayload), Frame(9, 3, vPayload), Frame(9, 3, vPayload)});
    EXPECT_EQ(out.vFrames, (std::vector<bytes>{vDecoded, vDecoded, vDecoded}));
    EXPECT_EQ(out.uCrcErrors, 0u);
}

TEST(commrx, OverflowKeepsTheNewestBytes)
{
    comm::commrx rx(false);
    rx.Reset(0);
    bytes vReply = Frame(2, 1, {1, 2, 3, 4});
    parsed out = Feed(rx, {Cat({bytes(400, 0x42), vReply})});
    EXPECT_EQ(out.vFrames, (std::vector<bytes>{{2, 1, 1, 2, 3, 4}}));

    // The oldest bytes of an overlong burst are lost: a frame at its start is not found.
    comm::commrx rx2(false);
    rx2.Reset(0);
    parsed out2 = Feed(rx2, {Cat({vReply, bytes(300, 0x42)})});
    EXPECT_TRUE(out2.vFrames.empty());
    EXPECT_EQ(rx2.Unread(), 0u);
}

TEST(commrx, ExpiresAfterTheGapPlusInterbyteTime)
{
    comm::commrx rx(false);
    rx.Reset(1000);
    rx.Store(0xB1, 1000);
    EXPECT_FALSE(rx.Expire(1099, 0));
    EXPECT_FALSE(rx.Expire(1149, 50));
    EXPECT_TRUE(rx.IsReceiving());
    EXPECT_TRUE(rx.Expire(1150, 50));
    EXPECT_FALSE(rx.IsReceiving());
    EXPECT_EQ(rx.Unread(), 0u);
}

TEST(commrx, OnlyBytesThatMayBelongToAFrameCountAsReceiving)
{
    struct receivecase {
        const char* szName;
        bytes vBytes;
        bool bReceiving;
    };
    const bytes vReply = Frame(2, 1, {1, 2, 3, 4});
    const receivecase aCase[] = {
        {"noise", {0x00, 0x55, 0xFB, 0x13}, false},
        {"a start byte whose partner did not come", {0xB1, 0x55}, false},
        {"a start byte still waiting", {0x55, 0xB1}, true},
        {"a frame begun", {0x55, 0xB1, 0xFB, 0x02}, true},
        {"a whole frame, then noise", Cat({vReply, {0x55, 0x00}}), true},
        {"a bad header, then noise", {0xB1, 0xFB, 0x02, 0x04, 0x09, 0x00, 0x55}, true},
    };
    for (const receivecase& c : aCase) {
        comm::commrx rx(false);
        rx.Reset(1000);
        for (uint8_t n : c.vBytes) {
            rx.Store(n, 1010);
            rx.EndOfInput();
            comm::commframe frame;
            for (int i = 0; i < 8; ++i) {
                rx.Parse(1010, frame);
            }
        }
        EXPECT_EQ(rx.IsReceiving(), c.bReceiving) << c.szName;
        // Quiet for the inter-byte time: nothing is in progress any more.
        rx.Expire(1010 + COMM_INTERBYTE_MS, 0);
        EXPECT_FALSE(rx.IsReceiving()) << c.szName;
    }
}

// ---- the link over the fake port ----

class commlink : public testing::Test
{
protected:
    void SetUp() override
    {
        fakeserial::Reset();
        comm::Init(fakeserial::Table());
    }

    // One DataSM per millisecond.
    void Pump(unsigned uMs)
    {
        for (unsigned u = 0; u < uMs; ++u) {
            clock.Advance(1);
            comm::DataSM();
        }
    }

    // Pumps until the link is idle; the ms it took.
    unsigned PumpUntilIdle(unsigned uMaxMs)
    {
        for (unsigned u = 0; u < uMaxMs; ++u) {
            if (comm::IsIdle()) {
                return u;
            }
            Pump(1);
        }
        return uMaxMs;
    }

    fakeclock clock{5000};
};

TEST_F(commlink, RequestsCarryRisingSequenceNumbers)
{
    EXPECT_EQ(comm::SendMsg(0, 0, nullptr), 8);
    uint8_t nSlot = 2;
    comm::SendMsg(2, 0, nullptr);
    comm::SendMsg(6, 1, &nSlot);
    std::vector<bytes> vWrites = fakeserial::TakeWrites();
    ASSERT_EQ(vWrites.size(), 3u);
    EXPECT_EQ(vWrites[0], (bytes{0xB1, 0xFB, 0x00, 0x00, 0x01, 0xAD, 0x9E, 0xD4}));
    EXPECT_EQ(vWrites[1], (bytes{0xB1, 0xFB, 0x02, 0x00, 0x02, 0xB0, 0xD3, 0x76}));
    EXPECT_EQ(vWrites[2], (bytes{0xB1, 0xFB, 0x06, 0x01, 0x03, 0xB6, 0x02, 0xCF, 0x53}));
}

TEST_F(commlink, SequenceSkipsZeroAfter255)
{
    for (int i = 1; i <= 256; ++i) {
        comm::SendMsg(2, 0, nullptr);
    }
    std::vector<bytes> vWrites = fakeserial::TakeWrites();
    EXPECT_EQ(vWrites[254][4], 255);
    EXPECT_EQ(vWrites[255][4], 1);
}

TEST_F(commlink, ReplySplitOverPassesIsDelivered)
{
    comm::SendMsg(2, 0, nullptr);
    Pump(3);
    bytes vReply = Frame(2, 1, {0x0F, 0x00, 0x10, 0x00, 0x11});
    for (uint8_t n : vReply) {
        fakeserial::Queue({n});
        Pump(2);
    }
    Pump(5);
    ASSERT_TRUE(comm::IsIdle());
    const comm::commresult& result = comm::GetResult();
    EXPECT_EQ(result.nCode, comm::RESULT_REPLY);
    ASSERT_EQ(result.nLen, 5);
    EXPECT_EQ(bytes(result.abData, result.abData + 5), (bytes{0x0F, 0x00, 0x10, 0x00, 0x11}));
}

// A whole reply is taken in the pass that reads it, also when that pass is
// the one that sees the request drained, and the loop may then sleep.
TEST_F(commlink, WholeReplyIsTakenInThePassThatReadsIt)
{
    for (unsigned uPassesBefore : {0u, 3u}) {
        comm::SendMsg(2, 0, nullptr);
        const uint8_t nSeq = fakeserial::TakeWrites().at(0)[4];
        Pump(uPassesBefore);
        fakeserial::Queue(Frame(2, nSeq, {0x0F, 0x00, 0x10, 0x00}));
        wakeset::TakeWaitUs(0);
        Pump(1);
        ASSERT_TRUE(comm::IsIdle()) << uPassesBefore;
        EXPECT_EQ(comm::GetResult().nCode, comm::RESULT_REPLY);
        EXPECT_EQ(wakeset::TakeWaitUs(0), long(wakeset::WAKESET_IDLE_MAX_MS) * 1000);
        comm::ClearResult();
    }
}

TEST_F(commlink, GapInsideAFrameDiscardsIt)
{
    comm::SendMsg(2, 0, nullptr);
    Pump(2);
    bytes vReply = Frame(2, 1, {1, 2, 3, 4});
    stdoutcapture out;
    fakeserial::Queue(bytes(vReply.begin(), vReply.begin() + 7));
    Pump(95);
    EXPECT_EQ(fakeserial::InputFlushes(), 0u);
    Pump(10);
    EXPECT_NE(out.Take().find("comm: Message timeout\r"), std::string::npos);
    EXPECT_EQ(fakeserial::InputFlushes(), 1u);
    // The rest arriving later is no frame; the whole reply after the repeat request is.
    fakeserial::Queue(bytes(vReply.begin() + 7, vReply.end()));
    Pump(200);
    EXPECT_FALSE(comm::IsIdle());
    fakeserial::TakeWrites();
    fakeserial::Queue(vReply);
    EXPECT_LT(PumpUntilIdle(10), 10u);
    EXPECT_EQ(comm::GetResult().nCode, comm::RESULT_REPLY);
}

TEST_F(commlink, NoReplyRepeatsThreeTimesThenFails)
{
    const bytes vRepeat = {0xB1, 0xFB, 0x01, 0x00, 0x00, 0xAD, 0x9E, 0xC6};
    uint32_t uStart = clock.Now();
    comm::SendMsg(2, 0, nullptr);
    fakeserial::TakeWrites();
    std::vector<uint32_t> vWriteMs;
    stdoutcapture out;
    for (int i = 0; i < 2000 && !comm::IsIdle(); ++i) {
        Pump(1);
        std::vector<bytes> vWrites = fakeserial::TakeWrites();
        for (const bytes& v : vWrites) {
            EXPECT_EQ(v, vRepeat);
            vWriteMs.push_back(clock.Now() - uStart);
        }
    }
    std::string sOut = out.Take();
    ASSERT_EQ(vWriteMs.size(), 3u);
    // 250 ms counted from when the output drained, each time.
    EXPECT_GE(vWriteMs[0], 250u);
    EXPECT_LE(vWriteMs[0], 252u);
    EXPECT_GE(vWriteMs[1] - vWriteMs[0], 250u);
    EXPECT_LE(vWriteMs[1] - vWriteMs[0], 252u);
    EXPECT_GE(vWriteMs[2] - vWriteMs[1], 250u);
    EXPECT_EQ(comm::GetResult().nCode, comm::RESULT_FAILED);
    EXPECT_GE(clock.Now() - uStart, 1000u);
    EXPECT_LE(clock.Now() - uStart, 1010u);
    EXPECT_NE(sOut.find("Fail\r"), std::string::npos);
}

// One stray byte every 50 ms while the boards stay silent: none of them
// starts a frame, so the repeat requests and the failure keep their times.
TEST_F(commlink, StrayBytesDoNotHoldOffTheReplyTimeout)
{
    const bytes vNoise = {0x00, 0xB1, 0x55, 0xFB, 0xAA, 0xB1, 0x13};
    uint32_t uStart = clock.Now();
    comm::SendMsg(2, 0, nullptr);
    fakeserial::TakeWrites();
    std::vector<uint32_t> vRepeatMs;
    for (unsigned u = 0; u < 3000 && !comm::IsIdle(); ++u) {
        if (u % 50 == 10) {
            fakeserial::Queue({vNoise[(u / 50) % vNoise.size()]});
        }
        Pump(1);
        for (const bytes& v : fakeserial::TakeWrites()) {
            EXPECT_EQ(v[2], COMM_TYPE_REPEAT);
            vRepeatMs.push_back(clock.Now() - uStart);
        }
    }
    // A start byte still waiting for its partner may hold a step for up to
    // 50 ms; nothing longer.
    ASSERT_EQ(vRepeatMs.size(), 3u);
    EXPECT_LE(vRepeatMs[0], 252u + 50);
    EXPECT_LE(vRepeatMs[2], 3 * 252u + 50);
    EXPECT_TRUE(comm::IsIdle());
    EXPECT_EQ(comm::GetResult().nCode, comm::RESULT_FAILED);
    EXPECT_LE(clock.Now() - uStart, 4 * 252u + 50);
}

// A header that announces a long frame, then a byte every 50 ms: each byte
// belongs to the frame, which would take 13 s to fill. The exchange ends at
// its deadline and the link takes the next request.
TEST_F(commlink, EveryRequestEndsByItsDeadline)
{
    bytes vHeader = {0xB1, 0xFB, 0x02, 0xFF, 0x01, 0x00};
    vHeader[5] = comm::HeaderSum(vHeader.data());
    uint32_t uStart = clock.Now();
    comm::SendMsg(2, 0, nullptr);
    Pump(2);
    stdoutcapture out;
    fakeserial::Queue(vHeader);
    for (unsigned u = 0; u < 5000 && !comm::IsIdle(); ++u) {
        if (u % 50 == 0) {
            fakeserial::Queue({0x42});
        }
        Pump(1);
    }
    EXPECT_TRUE(comm::IsIdle());
    EXPECT_EQ(comm::GetResult().nCode, comm::RESULT_FAILED);
    EXPECT_GE(clock.Now() - uStart, COMM_EXCHANGE_MS);
    EXPECT_LE(clock.Now() - uStart, COMM_EXCHANGE_MS + 5);
    std::string sOut = out.Take();
    EXPECT_NE(sOut.find("comm: Exchange timeout\r"), std::string::npos);
    EXPECT_NE(sOut.find("Fail\r"), std::string::npos);

    // What was left of the endless frame does not swallow the next reply.
    fakeserial::TakeWrites();
    comm::SendMsg(2, 0, nullptr);
    Pump(2);
    fakeserial::Queue(Frame(2, 2, {7, 0, 0, 0}));
    EXPECT_LT(PumpUntilIdle(10), 10u);
    EXPECT_EQ(comm::GetResult().nCode, comm::RESULT_REPLY);
    EXPECT_EQ(comm::GetResult().abData[0], 7);
}

TEST_F(commlink, RepeatedReplyIsTaken)
{
    comm::SendMsg(0, 0, nullptr);
    Pump(300);
    std::vector<bytes> vWrites = fakeserial::TakeWrites();
    ASSERT_EQ(vWrites.size(), 2u);
    EXPECT_EQ(vWrites[1][2], COMM_TYPE_REPEAT);
    fakeserial::Queue(Frame(0, 1));
    EXPECT_LT(PumpUntilIdle(10), 10u);
    EXPECT_EQ(comm::GetResult().nCode, comm::RESULT_REPLY);
    EXPECT_EQ(comm::GetResult().nLen, 0);
}

TEST_F(commlink, WrongRepliesResendThenFail)
{
    struct wrongcase {
        const char* szName;
        unsigned uWrong; // wrong replies before the right one (4: none)
        uint8_t nCode;
        size_t uWrites;
    };
    const wrongcase aCase[] = {
        {"one wrong sequence", 1, comm::RESULT_REPLY, 2},
        {"three wrong", 3, comm::RESULT_REPLY, 4},
        {"four wrong", 4, comm::RESULT_FAILED, 4},
    };
    for (const wrongcase& c : aCase) {
        fakeserial::Reset();
        comm::Init(fakeserial::Table());
        comm::SendMsg(2, 0, nullptr);
        Pump(2);
        for (unsigned u = 0; u < c.uWrong; ++u) {
            // Another sequence number, then another type.
            fakeserial::Queue(u % 2 ? Frame(3, 1, {0}) : Frame(2, 9, {0, 0, 0, 0}));
            // The resend waits until the line has been quiet for 100 ms.
            Pump(120);
        }
        if (c.uWrong < 4) {
            fakeserial::Queue(Frame(2, 1, {1, 0, 0, 0}));
            Pump(5);
        }
        EXPECT_TRUE(comm::IsIdle()) << c.szName;
        EXPECT_EQ(comm::GetResult().nCode, c.nCode) << c.szName;
        std::vector<bytes> vWrites = fakeserial::TakeWrites();
        EXPECT_EQ(vWrites.size(), c.uWrites) << c.szName;
        for (const bytes& v : vWrites) {
            EXPECT_EQ(v, vWrites[0]) << c.szName << ": the request goes out unchanged";
        }
    }
}

TEST_F(commlink, ShortWriteFailsTheRequest)
{
    logcapture log;
    fakeserial::LimitWrite(3);
    uint32_t uStart = clock.Now();
    EXPECT_EQ(comm::SendMsg(2, 0, nullptr), 3);
    EXPECT_EQ(fakeserial::OutputFlushes(), 1u);
    // Lost like a frame on the line: the repeat requests go the same way, then the request fails.
    stdoutcapture out;
    PumpUntilIdle(2000);
    EXPECT_NE(out.Take().find("Fail\r"), std::string::npos);
    EXPECT_EQ(comm::GetResult().nCode, comm::RESULT_FAILED);
    EXPECT_GE(clock.Now() - uStart, 1000u);
    EXPECT_LE(clock.Now() - uStart, 1010u);
    EXPECT_EQ(fakeserial::TakeWrites().size(), 4u);
    EXPECT_EQ(fakeserial::OutputFlushes(), 4u);
    size_t uLogged = 0;
    for (const std::string& sLine : log.Lines()) {
        uLogged += sLine.find("comm: serial write failed (3 of 8 bytes)") != std::string::npos;
    }
    EXPECT_EQ(uLogged, 1u);

    // The link works again as soon as the port does.
    fakeserial::LimitWrite(-1);
    comm::SendMsg(2, 0, nullptr);
    EXPECT_TRUE(log.Contains("comm: serial writes work again"));
    Pump(2);
    fakeserial::Queue(Frame(2, 2, {0, 0, 0, 0}));
    Pump(5);
    EXPECT_EQ(comm::GetResult().nCode, comm::RESULT_REPLY);
}

TEST_F(commlink, FailedRequestWriteIsResentAfterAStaleReply)
{
    fakeserial::LimitWrite(0);
    comm::SendMsg(2, 0, nullptr);
    fakeserial::LimitWrite(-1);
    Pump(COMM_REPLY_MS + 5);
    std::vector<bytes> vWrites = fakeserial::TakeWrites();
    ASSERT_EQ(vWrites.size(), 2u);
    EXPECT_EQ(vWrites[1][2], COMM_TYPE_REPEAT);
    // The boards answer the repeat with their last reply, to an older request.
    fakeserial::Queue(Frame(0, 0));
    Pump(120);
    vWrites = fakeserial::TakeWrites();
    ASSERT_EQ(vWrites.size(), 1u);
    EXPECT_EQ(vWrites[0], Frame(2, 1));
    fakeserial::Queue(Frame(2, 1, {1, 0, 0, 0}));
    Pump(5);
    EXPECT_EQ(comm::GetResult().nCode, comm::RESULT_REPLY);
}

TEST_F(commlink, OutputThatNeverDrainsFails)
{
    fakeserial::SetDrained(false);
    comm::SendMsg(2, 0, nullptr);
    Pump(COMM_DRAIN_MS - 1);
    EXPECT_EQ(comm::GetTxState(), comm::TX_WRITTEN);
    Pump(1);
    EXPECT_TRUE(comm::IsIdle());
    EXPECT_EQ(comm::GetResult().nCode, comm::RESULT_FAILED);
}

TEST_F(commlink, ReplyTimerStartsWhenTheOutputDrained)
{
    fakeserial::SetDrained(false);
    comm::SendMsg(2, 0, nullptr);
    Pump(200);
    fakeserial::SetDrained(true);
    Pump(249);
    EXPECT_EQ(comm::GetTxState(), comm::TX_WAITING);
    Pump(2);
    EXPECT_EQ(comm::GetTxState(), comm::TX_REPEAT_DUE);
}

TEST_F(commlink, CorruptFramesAreReported)
{
    comm::SendMsg(2, 0, nullptr);
    Pump(2);
    bytes vReply = Frame(2, 1, {1, 2, 3, 4});
    bytes vBadHeader = vReply;
    vBadHeader[5] ^= 0x01;
    bytes vBadCrc = vReply;
    vBadCrc[6] ^= 0x01;
    stdoutcapture out;
    fakeserial::Queue(Cat({vBadHeader, vBadCrc, vReply}));
    EXPECT_LT(PumpUntilIdle(100), 100u);
    EXPECT_EQ(comm::GetResult().nCode, comm::RESULT_REPLY);
    EXPECT_EQ(out.Take(), "comm: Checksum error\rcomm: CRC failure\r");
}

TEST_F(commlink, RepeatTypeIsNotSent)
{
    EXPECT_EQ(comm::SendMsg(COMM_TYPE_REPEAT, 0, nullptr), 0);
    EXPECT_TRUE(fakeserial::TakeWrites().empty());
    EXPECT_EQ(comm::GetResult().nCode, comm::RESULT_FAILED);
}

TEST_F(commlink, FramesWhileIdleAreDropped)
{
    fakeserial::Queue(Frame(2, 0, {1, 2, 3, 4}));
    Pump(10);
    EXPECT_EQ(comm::GetResult().nCode, comm::RESULT_NONE);
}

TEST_F(commlink, LongGapBetweenCallsIsReported)
{
    stdoutcapture out;
    clock.Advance(150);
    comm::DataSM();
    EXPECT_NE(out.Take().find("comm::DataSM: unexpectedly long period between calls 150ms\r\n"), std::string::npos);
}

TEST_F(commlink, LongGapDoesNotExpireAFrameInFlight)
{
    comm::SendMsg(2, 0, nullptr);
    Pump(2);
    bytes vReply = Frame(2, 1, {1, 2, 3, 4});
    fakeserial::Queue(bytes(vReply.begin(), vReply.begin() + 5));
    Pump(1);
    // The main loop stalled; the rest came in meanwhile.
    clock.Advance(180);
    fakeserial::Queue(bytes(vReply.begin() + 5, vReply.end()));
    comm::DataSM();
    Pump(5);
    EXPECT_EQ(comm::GetResult().nCode, comm::RESULT_REPLY);
}

TEST_F(commlink, RightReplyWhileTheResendWaitsIsTaken)
{
    comm::SendMsg(2, 0, nullptr);
    Pump(2);
    fakeserial::TakeWrites();
    // The right reply follows a wrong one before the line went quiet.
    fakeserial::Queue(Cat({Frame(2, 9, {0, 0, 0, 0}), Frame(2, 1, {1, 0, 0, 0})}));
    Pump(6);
    EXPECT_EQ(comm::GetTxState(), comm::TX_IDLE);
    EXPECT_EQ(comm::GetResult().nCode, comm::RESULT_REPLY);
    EXPECT_EQ(comm::GetResult().abData[0], 1);
    Pump(200);
    EXPECT_TRUE(fakeserial::TakeWrites().empty());
}

TEST_F(commlink, RetryCountersStartAgainForEachRequest)
{
    // The first request uses up its three repeat requests and three resends.
    comm::SendMsg(2, 0, nullptr);
    Pump(2);
    for (unsigned u = 0; u < COMM_RETRY_CNT; ++u) {
        Pump(COMM_REPLY_MS + 5);
        ASSERT_EQ(comm::GetTxState(), comm::TX_WAITING);
    }
    for (unsigned u = 0; u < COMM_RETRY_CNT; ++u) {
        fakeserial::Queue(Frame(2, 9, {0, 0, 0, 0}));
        Pump(120);
    }
    fakeserial::Queue(Frame(2, 1, {0, 0, 0, 0}));
    Pump(5);
    ASSERT_EQ(comm::GetResult().nCode, comm::RESULT_REPLY);
    Pump(200);
    fakeserial::TakeWrites();

    // The next one still has all of its own.
    comm::SendMsg(2, 0, nullptr);
    Pump(2);
    fakeserial::Queue(Frame(2, 9, {0, 0, 0, 0}));
    Pump(120);
    EXPECT_FALSE(comm::IsIdle());
    Pump(COMM_REPLY_MS + 5);
    EXPECT_FALSE(comm::IsIdle());
    std::vector<bytes> vWrites = fakeserial::TakeWrites();
    ASSERT_EQ(vWrites.size(), 3u);
    EXPECT_EQ(vWrites[1], vWrites[0]);
    EXPECT_EQ(vWrites[2][2], COMM_TYPE_REPEAT);
    fakeserial::Queue(Frame(2, 2, {0, 0, 0, 0}));
    Pump(5);
    EXPECT_EQ(comm::GetResult().nCode, comm::RESULT_REPLY);
}

} // namespace

namespace {

uint16_t (*s_pfnPortRead)(uint8_t*, uint16_t) = nullptr;
unsigned s_uBytesRead = 0;

uint16_t CountingRead(uint8_t* pBuf, uint16_t uCount)
{
    uint16_t uRead = s_pfnPortRead(pBuf, uCount);
    s_uBytesRead += uRead;
    return uRead;
}

unsigned Waiting(int fd)
{
    int iWaiting = 0;
    return ioctl(fd, FIONREAD, &iWaiting) == 0 ? static_cast<unsigned>(iWaiting) : 0;
}

// A peer that has sent more than the link can take in one pass: the pass
// takes a ring's worth and leaves the rest for the next.
TEST(commport, FloodedPortIsReadABoundedAmountAPass)
{
    fakeclock clock{5000};
    ctlsim peer;
    ASSERT_TRUE(peer.Open());
    ASSERT_TRUE(SerialOpen(7, peer.SlavePath().c_str(), 0));
    const bytes vNoise(4 * COMM_RING_SIZE, 0x55);
    ASSERT_EQ(write(peer.MasterFd(), vNoise.data(), vNoise.size()), static_cast<ssize_t>(vNoise.size()));
    ASSERT_TRUE(WaitFor([] { return Waiting(SerialGetFd()) == 4 * COMM_RING_SIZE; }, 2000));

    serialio io;
    SerialGetInterface(0, io);
    s_pfnPortRead = io.pfnRead;
    io.pfnRead = CountingRead;
    comm::Init(io);
    s_uBytesRead = 0;
    comm::DataSM();
    EXPECT_EQ(s_uBytesRead, COMM_READ_MAX);
    EXPECT_EQ(Waiting(SerialGetFd()), 4 * COMM_RING_SIZE - COMM_READ_MAX);
}

// Points the port's path at a peer's pty, as a device node that comes back would.
void PointAt(const std::string& sLink, const ctlsim& peer)
{
    std::string sTemp = sLink + ".new";
    unlink(sTemp.c_str());
    ASSERT_EQ(symlink(peer.SlavePath().c_str(), sTemp.c_str()), 0);
    ASSERT_EQ(rename(sTemp.c_str(), sLink.c_str()), 0);
}

size_t CountLines(const logcapture& log, const std::string& sPart)
{
    size_t uCount = 0;
    for (const std::string& sLine : log.Lines()) {
        uCount += sLine.find(sPart) != std::string::npos;
    }
    return uCount;
}

// The peer goes away (the pty's master closed): the request in flight
// fails, the line is down with one log line and nothing to wait on, and it
// is opened again once a second until a peer is back at the path.
TEST(commport, HungUpLineIsReportedOnceAndOpenedAgain)
{
    fakeclock clock{5000};
    tempdir dir;
    std::string sPath = dir.File("ttyctl");
    auto pPeer = std::make_unique<ctlsim>();
    ASSERT_TRUE(pPeer->Open());
    PointAt(sPath, *pPeer);
    ASSERT_TRUE(SerialOpen(7, sPath.c_str(), 0));
    serialio io;
    SerialGetInterface(0, io);
    comm::Init(io);
    logcapture log;
    stdoutcapture out;

    comm::SendMsg(0, 0, nullptr);
    pPeer.reset();
    // The path goes with the peer, as a pulled adapter's device node does:
    // the pty's number may soon belong to another test's peer.
    ASSERT_EQ(unlink(sPath.c_str()), 0);
    for (unsigned u = 0; u < 3; ++u) {
        clock.Advance(1);
        comm::DataSM();
    }
    EXPECT_TRUE(comm::IsLineDown());
    EXPECT_TRUE(comm::IsIdle());
    EXPECT_EQ(comm::GetResult().nCode, comm::RESULT_FAILED);
    EXPECT_EQ(SerialGetFd(), -1);

    // Requests go on failing; the line stays down with nothing more logged.
    for (unsigned u = 0; u < 3000; ++u) {
        if (comm::IsIdle()) {
            comm::SendMsg(0, 0, nullptr);
        }
        clock.Advance(1);
        comm::DataSM();
    }
    EXPECT_TRUE(comm::IsLineDown());
    EXPECT_EQ(CountLines(log, "comm: serial line hung up"), 1u);
    EXPECT_LE(log.Lines().size(), 2u);

    ctlsim peer;
    ASSERT_TRUE(peer.Open());
    PointAt(sPath, peer);
    for (unsigned u = 0; u < COMM_REOPEN_MS && comm::IsLineDown(); ++u) {
        clock.Advance(1);
        comm::DataSM();
    }
    EXPECT_FALSE(comm::IsLineDown());
    EXPECT_GE(SerialGetFd(), 0);
    EXPECT_EQ(CountLines(log, "comm: serial line open again after 4 tries"), 1u);
    // The new peer answers.
    ASSERT_TRUE(WaitFor(
        [&] {
            if (comm::IsIdle() && comm::GetResult().nCode != comm::RESULT_REPLY) {
                comm::SendMsg(0, 0, nullptr);
            }
            peer.Step();
            clock.Advance(1);
            comm::DataSM();
            return comm::GetResult().nCode == comm::RESULT_REPLY;
        },
        2000));
}

} // namespace
