/*
 * Checks the sysmanmsg datagram format in both directions, by comparing encoded messages with byte
 * lists and by decoding good, damaged and oversized datagrams. A message is 8 header bytes (two
 * marker bytes, a 16-bit little-endian total length, the two constructor values, the field count,
 * the parameter count), then the fields, then the parameters. Tests build a message, turn it into
 * bytes with EncodeBytes, often patch them, and decode them through rxcopy. Decoding writes
 * terminators into the receive buffer, so each decode gets a fresh copy, which has to outlive the
 * use of the decoded message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "services/sysmanmsg.h"
#include "testutil.h"

using sysman::sysmanmsg;
using sysman::SYSMANMSG_MAX;
using sysman::SYSMANMSG_ROOM;

namespace {

typedef std::vector<uint8_t> bytes;

// A refused message comes back as an empty vector. No good encoding looks like that, since even a
// message without fields and parameters takes 8 bytes.
bytes EncodeBytes(const sysmanmsg& msg)
{
    uint8_t acOut[SYSMANMSG_MAX];
    int32_t iLen = sysmanmsg::Encode(acOut, msg);
    if (iLen < 0) {
        return {};
    }
    return bytes(acOut, acOut + iLen);
}

// A received datagram in a buffer of exactly its size plus the room, so
// that AddressSanitizer sees any write past the room.
struct rxcopy {
    // operator new[] aligns for any type, so the UTF-32 texts are aligned.
    explicit rxcopy(const bytes& vu)
        : m_uCount(static_cast<uint32_t>(vu.size())), m_pBuf(new uint8_t[vu.size() + SYSMANMSG_ROOM])
    {
        // The filler is not 0, so a terminator that Decode fails to write shows up as a wrong text
        // or a failed comparison instead of passing by luck.
        memset(Data(), 0xEE, vu.size() + SYSMANMSG_ROOM);
        // An empty vector may return a null data(), which memcpy must not be given even for 0
        // bytes.
        if (!vu.empty()) {
            memcpy(Data(), vu.data(), vu.size());
        }
    }
    uint8_t* Data() { return m_pBuf.get(); }
    // Passes the datagram's own size without the room, so Decode has to refuse lengths that reach
    // into the room.
    bool Decode(sysmanmsg& msg) { return sysmanmsg::Decode(Data(), m_uCount, msg); }
    uint32_t m_uCount;
    std::unique_ptr<uint8_t[]> m_pBuf;
};

// Stores the low 16 bits, low byte first, and drops higher ones: 9000 (0x2328) becomes 0x28, 0x23.
// Both uAt and uAt + 1 must lie inside vu.
void Le16(bytes& vu, size_t uAt, uint32_t uValue)
{
    vu[uAt] = static_cast<uint8_t>(uValue);
    vu[uAt + 1] = static_cast<uint8_t>(uValue >> 8);
}

const uint8_t s_acFive[5] = {1, 2, 3, 4, 5};

} // namespace

// ---- Encoding: the wire layouts ----

struct goldencase {
    const char* szName;
    // A plain function pointer, so the lambdas below cannot capture anything and take their data
    // from constants at namespace scope.
    sysmanmsg (*pfnBuild)();
    bytes vuExpected;
};

class sysmanmsg_golden : public ::testing::TestWithParam<goldencase>
{};

// Compares the encoding with the expected bytes, then decodes it and compares the result with the
// message that was built. A mistake made alike in Encode and Decode would survive the round trip
// but not the byte comparison.
TEST_P(sysmanmsg_golden, EncodesAndDecodesBack)
{
    const goldencase& gc = GetParam();
    sysmanmsg msg = gc.pfnBuild();
    bytes vu = EncodeBytes(msg);
    EXPECT_EQ(vu, gc.vuExpected);

    rxcopy rx(vu);
    sysmanmsg back;
    ASSERT_TRUE(rx.Decode(back));
    EXPECT_EQ(back.m_uClass, msg.m_uClass);
    EXPECT_EQ(back.m_uCode, msg.m_uCode);
    // The counts must match before the loops run, because the loops index both messages by the
    // count of the built one.
    ASSERT_EQ(back.m_uFieldCnt, msg.m_uFieldCnt);
    ASSERT_EQ(back.m_uParamCnt, msg.m_uParamCnt);
    for (uint32_t u = 0; u < msg.m_uFieldCnt; ++u) {
        ASSERT_EQ(back.m_aField[u].uLen, msg.m_aField[u].uLen);
        EXPECT_EQ(0, memcmp(back.m_aField[u].pData, msg.m_aField[u].pData, msg.m_aField[u].uLen));
    }
    for (uint32_t u = 0; u < msg.m_uParamCnt; ++u) {
        // A null key or value is sent with length 0 and comes back as an empty text, never as
        // null.
        EXPECT_STREQ(back.m_aParam[u].pKey, msg.m_aParam[u].pKey ? msg.m_aParam[u].pKey : L"");
        EXPECT_STREQ(back.m_aParam[u].pValue, msg.m_aParam[u].pValue ? msg.m_aParam[u].pValue : L"");
    }
}

namespace {

// These constants have static storage, so the addresses given to AddField are still valid when the
// message is encoded after its builder has returned.
const uint32_t s_auWindow[4] = {1024, 768, 0, 0};
const uint8_t s_uRotation = 0;
const uint32_t s_uMask = 3;

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Layouts, sysmanmsg_golden,
    ::testing::Values(
        goldencase{"HeaderOnly", [] { return sysmanmsg(0x10, 1); }, {0xB1, 0xFB, 8, 0, 0x10, 1, 0, 0}},
        goldencase{"MaskRequest",
                   [] {
                       sysmanmsg msg(17, 1);
                       msg.AddField(&s_uMask, 4);
                       return msg;
                   },
                   {0xB1, 0xFB, 16, 0, 17, 1, 1, 0, 4, 0, 0, 0, 3, 0, 0, 0}},
        goldencase{"Window1024x768",
                   [] {
                       // Each 4-byte field takes 8 bytes with its length, and the 1-byte field
                       // also takes 8 because of its padding: 8 + 5 * 8 = 48.
                       sysmanmsg msg(0x20, 1);
                       for (const uint32_t& u : s_auWindow) {
                           msg.AddField(&u, 4);
                       }
                       msg.AddField(&s_uRotation, 1);
                       return msg;
                   },
                   {0xB1, 0xFB, 48, 0, 0x20, 1, 5, 0, 4, 0, 0, 0, 0x00, 0x04, 0, 0, 4, 0, 0, 0, 0x00, 0x03, 0, 0,
                    4,    0,    0,  0, 0,    0, 0, 0, 4, 0, 0, 0, 0,    0,    0, 0, 1, 0, 0, 0, 0,    0,    0, 0}},
        goldencase{"FiveByteFieldIsPadded",
                   [] {
                       // The field length says 5 while the total counts the 3 padding bytes too: 8
                       // + 4 + 5 + 3 = 20.
                       sysmanmsg msg(0x33, 2);
                       msg.AddField(s_acFive, 5);
                       return msg;
                   },
                   {0xB1, 0xFB, 20, 0, 0x33, 2, 1, 0, 5, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0}},
        goldencase{"TextField",
                   [] {
                       // A text travels as 4 bytes per character with its length in bytes, here
                       // 12, and without a terminator.
                       sysmanmsg msg(81, 2);
                       msg.AddText(L"UTC");
                       return msg;
                   },
                   {0xB1, 0xFB, 24, 0, 81, 2, 1, 0, 12, 0, 0, 0, 'U', 0, 0, 0, 'T', 0, 0, 0, 'C', 0, 0, 0}},
        goldencase{"FourCharKeyEmptyValue",
                   [] {
                       // Keys and values give their length in characters, not bytes: 4 here,
                       // though the key fills 16 bytes. The null value still needs its length
                       // word, so the total is 8 + 4 + 16 + 4 = 32.
                       sysmanmsg msg(18, 2);
                       msg.AddParam(L"xmin", nullptr);
                       return msg;
                   },
                   {0xB1, 0xFB, 32, 0, 18,  2, 0, 1, 4,   0, 0, 0, 'x', 0, 0, 0,
                    'm',  0,    0,  0, 'i', 0, 0, 0, 'n', 0, 0, 0, 0,   0, 0, 0}},
        goldencase{"FieldThenParam",
                   [] {
                       sysmanmsg msg(18, 2);
                       msg.AddField(s_acFive, 1);
                       msg.AddParam(L"r", L"90");
                       return msg;
                   },
                   {0xB1, 0xFB, 36,  0, 18, 2, 1, 1, 1, 0, 0,   0, 1, 0, 0,   0, 1, 0,
                    0,    0,    'r', 0, 0,  0, 2, 0, 0, 0, '9', 0, 0, 0, '0', 0, 0, 0}}),
    [](const ::testing::TestParamInfo<goldencase>& info) { return std::string(info.param.szName); });

TEST(sysmanmsg, EncodeLimits)
{
    static uint8_t s_acBig[SYSMANMSG_MAX];
    struct limitcase {
        const char* szWhat;
        uint16_t uFieldLen;
        int32_t iExpected;
    } aCases[] = {
        {"exactly 4096 bytes", SYSMANMSG_MAX - 12, 4096},
        {"one byte more", SYSMANMSG_MAX - 11, -1},
        {"the padding reaches the end", SYSMANMSG_MAX - 13, 4096},
    };
    // Header and field length take 12 bytes, so 4084 data bytes give exactly 4096. 4085 are padded
    // to 4088 and would need 4100, while 4083 are padded to 4084 and still fit.
    for (const limitcase& lc : aCases) {
        sysmanmsg msg(0x30, 1);
        msg.AddField(s_acBig, lc.uFieldLen);
        uint8_t acOut[SYSMANMSG_MAX];
        EXPECT_EQ(sysmanmsg::Encode(acOut, msg), lc.iExpected) << lc.szWhat;
    }

    // A parameter that alone is too long.
    std::wstring sLong(1020, L'a');
    sysmanmsg msgParam(0x30, 1);
    msgParam.AddParam(sLong.c_str(), L"");
    uint8_t acOut[SYSMANMSG_MAX];
    // The 1020 characters fill 4080 bytes; the header and the two length words add 16, which makes
    // 4096. The one-character value set next needs 4 more bytes and no longer fits.
    EXPECT_EQ(sysmanmsg::Encode(acOut, msgParam), 8 + 8 + 4 * 1020);
    msgParam.m_aParam[0].pValue = L"b";
    EXPECT_EQ(sysmanmsg::Encode(acOut, msgParam), -1);

    // Counts above the tables.
    sysmanmsg msgFields(0x30, 1);
    // Set directly because AddField stops at 16, so that Encode itself has to refuse the count.
    msgFields.m_uFieldCnt = 17;
    EXPECT_EQ(sysmanmsg::Encode(acOut, msgFields), -1);
    sysmanmsg msgParams(0x30, 1);
    msgParams.m_uParamCnt = 101;
    EXPECT_EQ(sysmanmsg::Encode(acOut, msgParams), -1);

    // The builders refuse a 17th field.
    sysmanmsg msgBuild(0x30, 1);
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(msgBuild.AddField(s_acFive, 1));
    }
    EXPECT_FALSE(msgBuild.AddField(s_acFive, 1));
}

// ---- Decoding: validation ----

namespace {

// A message with one 5-byte field and one parameter ("key" = "val").
bytes SampleMessage()
{
    // The patches in DecodeRejects rely on these offsets: field length at 8, data at 12 with
    // padding up to 20, key length at 20, key at 24, value length at 36, value at 40, end at 52.
    sysmanmsg msg(18, 2);
    msg.AddField(s_acFive, 5);
    msg.AddParam(L"key", L"val");
    return EncodeBytes(msg);
}

// A header that claims uTotal bytes over uSize zero bytes.
bytes ZerosClaiming(size_t uSize, uint32_t uTotal)
{
    // The counts at offsets 6 and 7 stay 0, so there is nothing to parse and only the claimed
    // total can get the message refused. uSize must be at least 4.
    bytes vu(uSize, 0);
    vu[0] = 0xB1;
    vu[1] = 0xFB;
    Le16(vu, 2, uTotal);
    return vu;
}

} // namespace

TEST(sysmanmsg, DecodeRejects)
{
    // The sample with one byte or one 16-bit word set.
    struct patchcase {
        const char* szWhat;
        size_t uAt;
        uint32_t uBytes;
        uint32_t uValue;
    } const PATCHES[] = {
        {"bad first byte", 0, 1, 0xB2},
        {"bad second byte", 1, 1, 0xFA},
        {"total length 7", 2, 2, 7},
        {"field data past the end", 8, 2, 41},
        {"more fields than fit", 6, 1, 3},
        {"key past the end", 20, 2, 20},
        {"value header past the end", 20, 2, 7},
        {"value past the end", 36, 2, 4},
        {"more parameters than fit", 7, 1, 2},
    };
    bytes vuShort = SampleMessage();
    vuShort.pop_back();
    const struct messagecase {
        const char* szWhat;
        bytes vu;
    } MESSAGES[] = {
        {"fewer than 8 bytes", {0xB1, 0xFB, 7, 0, 1, 1, 0}},
        {"empty", {}},
        {"total length 9000", ZerosClaiming(9000, 9000)},
        {"total beyond the received count", vuShort},
        {"over 4096 though received", ZerosClaiming(4100, 4097)},
        {"field header past the end", {0xB1, 0xFB, 10, 0, 1, 1, 1, 0, 0, 0}},
    };
    // Offsets and values in PATCHES are worked out for this size and have to be redone if the
    // sample changes.
    ASSERT_EQ(SampleMessage().size(), 52u);
    {
        rxcopy rx(SampleMessage());
        sysmanmsg msg;
        ASSERT_TRUE(rx.Decode(msg)); // the base case is sound
    }
    // Several values miss by little. A field length of 41 ends at 12 + 41 = 53, one past the end.
    // A key of 7 characters ends exactly at 52 and leaves no room for the value's length. With 3
    // fields, the key length 3 is read as the second field's length, and the third takes the
    // letter 'e' (101) as its own.
    for (const patchcase& pc : PATCHES) {
        bytes vu = SampleMessage();
        if (pc.uBytes == 1)
            vu[pc.uAt] = uint8_t(pc.uValue);
        else
            Le16(vu, pc.uAt, pc.uValue);
        rxcopy rx(vu);
        sysmanmsg msg;
        EXPECT_FALSE(rx.Decode(msg)) << pc.szWhat;
    }
    for (const messagecase& mc : MESSAGES) {
        rxcopy rx(mc.vu);
        sysmanmsg msg;
        EXPECT_FALSE(rx.Decode(msg)) << mc.szWhat;
    }
}

TEST(sysmanmsg, DecodeAcceptsPaddingPastTheEndAndIgnoresTrailingBytes)
{
    // One 5-byte field, total 17: the 3 padding bytes are not in the message.
    bytes vu = {0xB1, 0xFB, 17, 0, 0x40, 2, 1, 0, 5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e'};
    rxcopy rx(vu);
    sysmanmsg msg;
    ASSERT_TRUE(rx.Decode(msg));
    ASSERT_EQ(msg.m_uFieldCnt, 1);
    EXPECT_EQ(msg.m_aField[0].uLen, 5);
    EXPECT_EQ(0, memcmp(msg.m_aField[0].pData, "abcde", 5));

    bytes vuLonger = SampleMessage();
    vuLonger.insert(vuLonger.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    // The header still says 52 while 56 bytes are received: the total decides where the message
    // ends, and the surplus is no error.
    rxcopy rxLonger(vuLonger);
    ASSERT_TRUE(rxLonger.Decode(msg));
    EXPECT_STREQ(msg.m_aParam[0].pValue, L"val");
}

TEST(sysmanmsg, DecodeKeepsOnlyTheFirst16FieldsAnd100Params)
{
    // The total stays 0 until the size is known. Both counts lie beyond the tables, which hold 16
    // fields and 100 parameters.
    bytes vu = {0xB1, 0xFB, 0, 0, 0x40, 2, 20, 101};
    for (uint8_t u = 0; u < 20; ++u) {
        vu.insert(vu.end(), {1, 0, 0, 0, u, 0, 0, 0});
    }
    for (uint32_t u = 0; u < 101; ++u) {
        vu.insert(vu.end(), {1, 0, 0, 0, static_cast<uint8_t>('a' + u % 26), 0, 0, 0, 0, 0, 0, 0});
    }
    // 8 + 20 * 8 + 101 * 12 = 1380 bytes, well below the limit, so only the counts are unusual.
    Le16(vu, 2, static_cast<uint32_t>(vu.size()));
    rxcopy rx(vu);
    sysmanmsg msg;
    ASSERT_TRUE(rx.Decode(msg));
    EXPECT_EQ(msg.m_uFieldCnt, 16);
    EXPECT_EQ(msg.m_uParamCnt, 100);
    EXPECT_EQ(msg.m_aField[15].pData[0], 15);
    // Entry 99 has the letter 'a' + 99 % 26 = 'a' + 21, which is 'v'. The parameters are found
    // only if the 4 surplus fields are skipped by their lengths.
    EXPECT_STREQ(msg.m_aParam[99].pKey, L"v");
    EXPECT_STREQ(msg.m_aParam[99].pValue, L"");

    // All 20 were still checked: a 20th field cut short rejects the message.
    bytes vuShort(vu.begin(), vu.begin() + 8 + 19 * 8 + 4);
    // Without parameters, the missing data byte of the 20th field is the only reason left to
    // refuse the message.
    vuShort[7] = 0;
    Le16(vuShort, 2, static_cast<uint32_t>(vuShort.size()));
    rxcopy rxShort(vuShort);
    EXPECT_FALSE(rxShort.Decode(msg));
}

TEST(sysmanmsg, DecodeTerminatesInPlaceWithinTheRoom)
{
    // Totals that are and are not multiples of 4, the last field of every
    // length up to 7: each text ends with a 0 word, no write leaves the room.
    for (uint16_t uLen = 0; uLen < 8; ++uLen) {
        for (uint32_t uTrim = 0; uTrim < 4; ++uTrim) {
            sysmanmsg msgOut(0x50, 2);
            // Capped at 5, the size of s_acFive; the last field takes its up to 7 bytes from
            // acData instead.
            msgOut.AddField(s_acFive, uLen > 5 ? 5 : uLen);
            msgOut.AddText(L"zone");
            uint8_t acData[8] = {9, 9, 9, 9, 9, 9, 9, 9};
            msgOut.AddField(acData, uLen);
            bytes vu = EncodeBytes(msgOut);
            // Drop the padding bytes from the datagram that the length allows.
            uint32_t uPad = (4 - uLen % 4) % 4;
            // Only padding may go, never data: for length 5 up to 3 bytes are dropped, for length
            // 4 none, so there the four rounds are the same.
            uint32_t uDrop = uTrim < uPad ? uTrim : uPad;
            vu.resize(vu.size() - uDrop);
            Le16(vu, 2, static_cast<uint32_t>(vu.size()));
            rxcopy rx(vu);
            sysmanmsg msg;
            ASSERT_TRUE(rx.Decode(msg)) << uLen << "/" << uTrim;
            EXPECT_STREQ(msg.GetText(1), L"zone");
            // The next field's length directly follows the text, just where the text's 0 word
            // goes, so the length has to be taken out before it is overwritten.
            EXPECT_EQ(msg.GetFieldLen(2), uLen);
            // The 0 word belongs after the padded size even if the padding was dropped. For length
            // 5 without padding it starts at data byte 8, 3 bytes past the total, and ends 7 bytes
            // past it.
            const uint8_t* pEnd = msg.m_aField[2].pData + (uLen + 3) / 4 * 4;
            EXPECT_EQ(0, memcmp(pEnd, "\0\0\0\0", 4)) << uLen << "/" << uTrim;
        }
    }
}

TEST(sysmanmsg, Decoding4096BytesZeroesTheFourBytesBehind)
{
    static uint8_t s_acBig[SYSMANMSG_MAX];
    memset(s_acBig, 0x5A, sizeof(s_acBig));
    sysmanmsg msgOut(0x30, 1);
    msgOut.AddField(s_acBig, SYSMANMSG_MAX - 12);
    sysman::sysmanrxbuf buf;
    // With 0xFF everywhere, the zeros behind the message can only come from Decode, and byte 4100
    // shows that it writes no more than four.
    memset(buf.m_acData, 0xFF, sizeof(buf.m_acData));
    ASSERT_EQ(sysmanmsg::Encode(buf.m_acData, msgOut), 4096);
    sysmanmsg msg;
    ASSERT_TRUE(sysmanmsg::Decode(buf.m_acData, SYSMANMSG_MAX, msg));
    EXPECT_EQ(0, memcmp(buf.m_acData + 4096, "\0\0\0\0", 4));
    EXPECT_EQ(buf.m_acData[4100], 0xFF);
}

TEST(sysmanmsg, FieldReadersGiveZeroForMissingOrShortFields)
{
    const uint8_t acTwo[2] = {0x34, 0x12};
    const uint64_t u64 = 0x1122334455667788ull;
    sysmanmsg msgOut(33, 2);
    msgOut.AddField(acTwo, 2);
    msgOut.AddField(&u64, 8);
    rxcopy rx(EncodeBytes(msgOut));
    sysmanmsg msg;
    ASSERT_TRUE(rx.Decode(msg));
    EXPECT_EQ(msg.GetU8(0), 0x34);
    EXPECT_EQ(msg.GetU16(0), 0x1234);
    EXPECT_EQ(msg.GetU32(0), 0u); // short
    // A reader narrower than its field takes the low bytes, as the value is little-endian.
    EXPECT_EQ(msg.GetU32(1), 0x55667788u);
    EXPECT_EQ(msg.GetU64(1), u64);
    EXPECT_EQ(msg.GetU32(2), 0u); // missing
    EXPECT_STREQ(msg.GetText(5), L"");
}

TEST(sysmanmsg, DumpPrintsFieldsAndParams)
{
    // 0x0A shows that each byte prints as two digits, and the final 0x00 that the dump goes by the
    // length and does not stop at a zero.
    const uint8_t acData[3] = {0x0A, 0xFF, 0x00};
    sysmanmsg msgOut(18, 2);
    msgOut.AddField(acData, 3);
    msgOut.AddParam(L"rot", L"90");
    rxcopy rx(EncodeBytes(msgOut));
    sysmanmsg msg;
    ASSERT_TRUE(rx.Decode(msg));
    ::testing::internal::CaptureStderr();
    sysmanmsg::Dump(msg);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "-----Message(18,2)\nFld 0,3=0AFF00\nPrm 0 \"rot\"=\"90\"\n-----\n");
}
