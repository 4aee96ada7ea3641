// Little-endian field access for the controller link's payloads. Every
// multi-byte field on the wire goes through these, never through a cast.
#pragma once

#include <cstdint>
#include <cstring>

namespace wire {

inline void PutU16(uint8_t* p, uint16_t u)
{
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
}

inline void PutU32(uint8_t* p, uint32_t u)
{
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}

inline void PutF32(uint8_t* p, float f)
{
    static_assert(sizeof(float) == 4, "32-bit IEEE float");
    uint32_t u;
    memcpy(&u, &f, 4);
    PutU32(p, u);
}

inline uint16_t GetU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t GetU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline float GetF32(const uint8_t* p)
{
    uint32_t u = GetU32(p);
    float f;
    memcpy(&f, &u, 4);
    return f;
}

} // namespace wire
