// The local-service message: the envelope both local services (system
// manager, video) speak, one message per sequenced-packet datagram.
//   0xB1 0xFB, u16 total length, class, code, field count, parameter count,
//   then the fields (u16 length, u16 0, data padded to 4) and the parameters
//   (key item, value item: u16 character count, u16 0, UTF-32 characters).
// Every number is little-endian.
#pragma once

#include <cstdint>

#include "runtime/wstr.h"

// Texts travel as the host's wchar_t bytes and are decoded in place.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && sizeof(wchar_t) == 4,
              "the message format needs little-endian UTF-32 wchar_t");

namespace sysman {

enum sysmancode : uint8_t {
    SYSMAN_REQUEST = 1,
    SYSMAN_DONE = 2,    // carried out, or a notification
    SYSMAN_UNKNOWN = 3, // the receiver does not know the class
    SYSMAN_BADPARAM = 5,
};

constexpr uint32_t SYSMANMSG_MAX = 4096;
constexpr uint32_t SYSMANMSG_HEADER = 8;
constexpr uint32_t SYSMANMSG_FIELD_CNT = 16;
constexpr uint32_t SYSMANMSG_PARAM_CNT = 100;
// Bytes the decoder may write behind the received count: the terminating
// word goes where the next item would start, which padding can put up to 3
// bytes past the end of the message.
constexpr uint32_t SYSMANMSG_ROOM = 8;

struct sysmanfield {
    uint16_t uLen;
    const uint8_t* pData;
};

struct sysmanparam {
    const wchar_t* pKey;
    const wchar_t* pValue;
};

// A receive buffer with the room decoding needs, aligned for the UTF-32
// texts the decoded message points at.
struct alignas(8) sysmanrxbuf {
    uint8_t m_acData[SYSMANMSG_MAX + SYSMANMSG_ROOM];
};

// Decoded or to-be-encoded message. It owns nothing: decoded pointers point
// into the receive buffer, encoded ones must stay valid during Encode.
class sysmanmsg
{
public:
    uint8_t m_uClass = 0;
    uint8_t m_uCode = 0;
    uint8_t m_uFieldCnt = 0;
    uint8_t m_uParamCnt = 0;
    sysmanfield m_aField[SYSMANMSG_FIELD_CNT] = {};
    sysmanparam m_aParam[SYSMANMSG_PARAM_CNT] = {};

    sysmanmsg() = default;
    sysmanmsg(uint8_t uClass, uint8_t uCode) : m_uClass(uClass), m_uCode(uCode) {}

    // Builders for encoding; false (nothing added) when the table is full.
    // The data is not copied.
    bool AddField(const void* pData, uint16_t uLen);
    bool AddText(const wchar_t* pText); // UTF-32 without terminator
    bool AddParam(const wchar_t* pKey, const wchar_t* pValue);

    // Readers for decoded fields: a missing or short field gives 0, a
    // missing text the empty text.
    uint8_t GetU8(uint32_t uIdx) const;
    uint16_t GetU16(uint32_t uIdx) const;
    uint32_t GetU32(uint32_t uIdx) const;
    uint64_t GetU64(uint32_t uIdx) const;
    const wchar_t* GetText(uint32_t uIdx) const;
    uint16_t GetFieldLen(uint32_t uIdx) const { return uIdx < m_uFieldCnt ? m_aField[uIdx].uLen : 0; }

    // The wire form into pOut (SYSMANMSG_MAX bytes); its length, or -1 when
    // the message does not fit or has too many fields or parameters.
    static int32_t Encode(uint8_t* pOut, const sysmanmsg& msg);
    // Validates and decodes in place. pIn must be 4-byte aligned, writable,
    // and have SYSMANMSG_ROOM bytes behind uCount (see sysmanrxbuf). Item
    // headers are zeroed so that every text ends with a 0 character.
    static bool Decode(uint8_t* pIn, uint32_t uCount, sysmanmsg& msg);
    // Prints the message on standard error.
    static void Dump(const sysmanmsg& msg);
};

} // namespace sysman
