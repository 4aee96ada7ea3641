// A one-dimensional kinetic motion with limits: a position and a velocity
// that slow down under a constant deceleration, stopped or bounced at hard
// limits and brought to rest points or a grid when they come to a stop.
#pragma once

#include <cstdint>

// Flags of CPhys::uFlags.
constexpr uint32_t CPHYS_LOWER = 0x1;          // the lower side is used
constexpr uint32_t CPHYS_LOWER_BOUNCE = 0x2;   // reverse at the lower hard limit
constexpr uint32_t CPHYS_LOWER_EXACT = 0x4;    // at rest this close: exactly on the rest point
constexpr uint32_t CPHYS_LOWER_SETTLE = 0x8;   // the lower rest point is a settle target
constexpr uint32_t CPHYS_LOWER_OPTIONS = 0xFE; // options that need CPHYS_LOWER
constexpr uint32_t CPHYS_UPPER = 0x100;
constexpr uint32_t CPHYS_UPPER_BOUNCE = 0x200;
constexpr uint32_t CPHYS_UPPER_EXACT = 0x400;
constexpr uint32_t CPHYS_UPPER_SETTLE = 0x800;
constexpr uint32_t CPHYS_UPPER_OPTIONS = 0xFE00;
constexpr uint32_t CPHYS_GRID = 0x10000;           // snap to the grid at rest
constexpr uint32_t CPHYS_NO_SETTLE_DIST = 0x20000; // settle and snap from any distance

// Closer than this to a rest point counts as on it.
constexpr float CPHYS_REST_EPSILON = 0.000001f;

struct CPhys {
    uint32_t uFlags;
    float fLowerRest;
    float fLowerHard;
    float fUpperRest;
    float fUpperHard;
    float fGridOrigin;
    float fGridStep;
    float fSettleDist;
    float fDecel;
};

// Results of CPhysValidate, checked in this order (the first that applies).
enum cphyserror : uint32_t {
    CPHYS_OK = 0,
    CPHYS_ERR_FLAGS = 1,      // an option without its side; or rest points equal
    CPHYS_ERR_LOWER_HARD = 3, // lower hard limit above the lower rest point
    CPHYS_ERR_REST_ORDER = 4, // lower rest point above the upper one
    CPHYS_ERR_UPPER_HARD = 5, // upper hard limit below the upper rest point
    CPHYS_ERR_GRID = 7,       // snapping with a grid step of 0 or less
    CPHYS_ERR_SETTLE = 8,     // a settle target or the grid without a settle distance
    CPHYS_ERR_DECEL = 9,      // deceleration 0 or less
};

// Classes of CPhysPredict.
enum cphysstop : uint32_t {
    CPHYS_STOP_TO_REST = 2, // it will be brought to a rest point
    CPHYS_STOP_AT_REST = 3, // it stops on a rest point
    CPHYS_STOP_FREE = 4,    // it stops where nothing pulls it
};

uint32_t CPhysValidate(const CPhys& s);

// Advances the motion by uMs milliseconds. Rule: a position beyond a hard
// limit is put on it and stopped. Otherwise the speed falls by the
// deceleration, the position moves by the distance covered meanwhile, and a
// crossed hard limit stops the motion there (or, with the bounce option,
// reverses the velocity). Once at rest the position settles: onto a settle
// target rest point within the settle distance (any distance with
// CPHYS_NO_SETTLE_DIST), else onto the nearest grid point likewise, and
// finally exactly onto a rest point closer than CPHYS_REST_EPSILON with the
// exact option.
void CPhysStep(const CPhys& s, float* pfPos, float* pfVel, uint32_t uMs);

// Where the motion would stop, p + v |v| / (2 a), classified.
uint32_t CPhysPredict(const CPhys& s, float fPos, float fVel);
