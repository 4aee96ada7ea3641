// The style record of a main-screen button: which image each of its five
// parts shows and where each part stands in each of the button's seven
// states. Read in place by the button, which keeps it by reference.
#pragma once

#include <cstdint>

// The parts of a button, in the order of their records.
enum flexiloc : uint32_t {
    FLEXILOCMAIN = 0,
    FLEXILOCTOUCH = 1,
    FLEXILOCCURSOR = 2,
    FLEXILOCDEC1 = 3,
    FLEXILOCDEC2 = 4,
    FLEXILOC_COUNT = 5,
};

// The states of a button; only ready, active and inactive pass touches on.
enum flexibtnstate : uint32_t {
    FLEXI_READY = 0,
    FLEXI_NOTREADY = 1,
    FLEXI_ACTIVE = 2,
    FLEXI_INACTIVE = 3,
    FLEXI_SOLDOUT = 4,
    FLEXI_SOLDOUTNOTREADY = 5,
    FLEXI_SOLDOUTINACTIVE = 6,
    FLEXI_HIDDEN = 7,
    FLEXI_STATE_COUNT = 7, // states with a layout row
};

// Which image the main part shows: one of three given variants, or the
// grey copy made from the first.
struct flexistate {
    enum variant : uint32_t {
        GFX = 0,
        PRESSGFX = 1,
        OUTGFX = 2,
        GRAY = 3,
    };
};
constexpr uint32_t FLEXI_VARIANT_CNT = 3;

constexpr uint32_t FLEXIDEC_CNT = 2;

// Where one part stands: the offset of its anchor point from the button
// (unscaled), z order, scale, alpha, hidden flag and anchor code.
struct flexiplace {
    int32_t iX;
    int32_t iY;
    int32_t iZ;
    float fScale;
    uint8_t byAlpha;
    uint8_t byHidden;
    uint32_t uAnchor;
};

// The placement an element without children gives: centred, shown, opaque.
constexpr flexiplace FLEXIPLACE_DEFAULT = {0, 0, 0, 1.0f, 255, 0, 4};

struct flexistaterow {
    uint32_t uVariant;
    flexiplace aPlace[FLEXILOC_COUNT];
};

struct flexilayout {
    // Image (category mask, index); a category of 0 means no such image.
    uint32_t auTouch[2];
    uint32_t auCursor[2];
    uint32_t auDecSet[FLEXIDEC_CNT];
    uint32_t auDecIdx[FLEXIDEC_CNT];
    flexistaterow aState[FLEXI_STATE_COUNT];
};
