// The constant tables of the security module: one row a user, the names of
// the permissions (also the element names of the security file) and of the
// entry modes.
#pragma once

#include <cstdint>

#include "appsvc/secureuser.h"

// The passcode hash: B to the power of the number whose base-65536 digits
// are the seed and the characters, modulo M. File-format constants: every
// build that shares security files uses these. M is a safe prime and B a
// primitive root of it, chosen so that every entry the pad can make (1 to 4
// of its 11 characters) hashes apart.
constexpr uint64_t SECURE_HASH_BASE = 5;
constexpr uint64_t SECURE_HASH_MODULUS = 0xE3C5A243u;
constexpr uint32_t SECURE_HASH_SEED = 0x5A3C;
static_assert(SECURE_HASH_MODULUS < SECURE_NO_PASSCODE, "no hash may read as no passcode");

struct secureuserrow {
    const wchar_t* pszName; // element name; null for users 0 and 8
    uint32_t uTextId;       // display text
    const wchar_t* pszArg;  // its {1}, or null
    uint32_t uDefaultWord;
    uint32_t uFixedMask; // bits no operation changes; loading forces the defaults
};

constexpr uint32_t SECURE_TEXT_NONE = 159;
constexpr uint32_t SECURE_TEXT_LOCK = 200;
constexpr uint32_t SECURE_TEXT_LEVEL = 201;

inline constexpr secureuserrow SECURE_USERS[SECUREUSER_COUNT] = {
    {nullptr, SECURE_TEXT_NONE, nullptr, 0x00000000u, 0xFFFFFFFFu},
    {L"lock", SECURE_TEXT_LOCK, nullptr, 0x80000001u, 0xFFFFFFFEu},
    {L"level1", SECURE_TEXT_LEVEL, L"1", 0x80000041u, 0x00000000u},
    {L"level2", SECURE_TEXT_LEVEL, L"2", 0x80000000u, 0x00000000u},
    {L"level3", SECURE_TEXT_LEVEL, L"3", 0x800003E7u, 0x00000000u},
    {L"level4", SECURE_TEXT_LEVEL, L"4", 0x00000000u, 0x00000000u},
    {L"level5", SECURE_TEXT_LEVEL, L"5", 0x00000000u, 0x00000000u},
    {L"level6", SECURE_TEXT_LEVEL, L"6", 0x000007FFu, 0xFFFFFFFFu},
    {nullptr, SECURE_TEXT_LEVEL, L"7", 0x800007FDu, 0xFFFFFFFFu},
};

inline constexpr const wchar_t* SECURE_PERMISSION_NAMES[SECPERM_COUNT] = {
    L"login", L"pwd", L"cfgpwd", L"cfgusr", L"tech", L"light", L"so", L"sizes", L"time", L"ss", L"payment",
};

constexpr uint32_t SECURE_ENTRY_COUNT = 2;
inline constexpr const wchar_t* SECURE_ENTRY_NAMES[SECURE_ENTRY_COUNT] = {L"normal", L"simple"};

// Keeps the changeable bits of a word and forces the fixed ones to the defaults.
constexpr uint32_t SecureCombine(uint32_t uWord, const secureuserrow& row)
{
    return (uWord & ~row.uFixedMask) | (row.uDefaultWord & row.uFixedMask);
}
