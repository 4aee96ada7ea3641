// The 2D-engine library of the host build: exactly the calls the Vivante
// drawing context makes, carried out in software. Host memory stands for
// video memory; every block gets a 32-bit engine address, and physical
// ranges (the frame buffer) can be made known to the engine as well.
//
// Pixels are 32-bit premultiplied A8R8G8B8 words. Blending computes, for
// each of the four channels, src * Fs + dst * Fd with 8-bit rounded
// products, saturated at 255.
#pragma once

#include <cstdint>

typedef int32_t galstatus;

enum : galstatus {
    GAL_OK = 0,
    GAL_ERR_INVALID_ARGUMENT = -1,
    GAL_ERR_INVALID_OBJECT = -2,
    GAL_ERR_OUT_OF_MEMORY = -3,
    GAL_ERR_NOT_ALIGNED = -6,
    GAL_ERR_NOT_SUPPORTED = -13,
    GAL_ERR_MEMORY_LOCKED = -15,
    GAL_ERR_MEMORY_UNLOCKED = -16,
};

struct galos;
struct galhal;
struct gal2d;

// Rectangles are left, top, right, bottom; right and bottom exclusive.
struct galrect {
    int32_t iLeft;
    int32_t iTop;
    int32_t iRight;
    int32_t iBottom;
};

constexpr uint32_t GAL_HARDWARE_2D = 2;
constexpr uint32_t GAL_FORMAT_A8R8G8B8 = 0xD4;
constexpr uint32_t GAL_TILING_LINEAR = 0;
constexpr uint8_t GAL_ROP_COPY = 0xCC;
constexpr uint8_t GAL_ROP_BACKGROUND = 0xFF;

// How a source surface is seen: turned or mirrored as a whole.
enum galrotation : uint32_t {
    GAL_ROT_0 = 0,
    GAL_ROT_90 = 1, // a quarter turn anticlockwise
    GAL_ROT_180 = 2,
    GAL_ROT_270 = 3, // a quarter turn clockwise
    GAL_FLIP_X = 4,  // mirrored left to right
    GAL_FLIP_Y = 5,  // mirrored top to bottom
    GAL_ROT_COUNT = 6
};

// Blend factors. For the source factor "straight" is the destination's
// alpha, for the destination factor the source's; "inversed" is 255 minus
// that; "colour" is the other pixel's own channel.
enum galfactor : uint32_t {
    GAL_FACTOR_ZERO = 0,
    GAL_FACTOR_ONE = 1,
    GAL_FACTOR_STRAIGHT = 2,
    GAL_FACTOR_INVERSED = 3,
    GAL_FACTOR_COLOR = 4,
    GAL_FACTOR_COUNT = 5
};

constexpr uint32_t GAL_ALPHA_NORMAL = 0;
constexpr uint32_t GAL_GLOBAL_ALPHA_OFF = 0;
constexpr uint32_t GAL_COLOR_NORMAL = 0;
constexpr uint32_t GAL_FILTER_DEFAULT = 0;
constexpr uint8_t GAL_KERNEL_MAX = 9;

constexpr uint32_t GAL_SURF_BITMAP = 6;
constexpr uint32_t GAL_POOL_DEFAULT = 1;

// Commands of the HAL interface record.
enum galcommand : uint32_t {
    GAL_CMD_ALLOCATE_LINEAR_VIDEO_MEMORY = 7,
    GAL_CMD_RELEASE_VIDEO_MEMORY = 8,
    GAL_CMD_LOCK_VIDEO_MEMORY = 13,
    GAL_CMD_UNLOCK_VIDEO_MEMORY = 14,
};

// A video-memory node: a handle that fits in two 32-bit words.
typedef uint64_t galnode;

struct galhalinterface {
    uint32_t uCommand;
    galstatus iStatus;
    union {
        struct {
            uint32_t uBytes; // in: asked for; out: given
            uint32_t uAlignment;
            uint32_t uType;
            uint32_t uPool;
            galnode hNode; // out
        } alloc;
        struct {
            galnode hNode;
            uint32_t uAddress; // out: engine address
            void* pMemory;     // out: CPU address
        } lock;
        struct {
            galnode hNode;
            uint32_t uType;
            // in: the caller allows a deferred unlock; out: still set when
            // the caller must schedule the unlock as an event
            int32_t bAsynchronous;
        } unlock;
        struct {
            galnode hNode;
        } release;
    } u;
};

extern "C" {

galstatus gcoOS_Construct(void* pContext, galos** ppOs);
galstatus gcoOS_Destroy(galos* pOs);

galstatus gcoHAL_Construct(void* pContext, galos* pOs, galhal** ppHal);
galstatus gcoHAL_Destroy(galhal* pHal);
galstatus gcoHAL_SetHardwareType(galhal* pHal, uint32_t uType);
galstatus gcoHAL_Get2DEngine(galhal* pHal, gal2d** pp2D);
// Allocation, locking, unlocking and release; safe from any thread.
galstatus gcoHAL_Call(galhal* pHal, galhalinterface* pIface);
// Runs the command once the engine has finished what it was given (at the
// next commit, or when the HAL goes).
galstatus gcoHAL_ScheduleEvent(galhal* pHal, galhalinterface* pIface);
// Hands the queued work to the engine; with bStall, returns once it is done.
galstatus gcoHAL_Commit(galhal* pHal, int32_t bStall);

galstatus gco2D_Destroy(gal2d* p2D);
galstatus gco2D_SetGenericTarget(gal2d* p2D, const uint32_t* puAddress, uint32_t uAddressCnt, const uint32_t* puStride,
                                 uint32_t uStrideCnt, uint32_t uTiling, uint32_t uFormat, uint32_t uRotation,
                                 uint32_t uWidth, uint32_t uHeight);
galstatus gco2D_SetGenericSource(gal2d* p2D, const uint32_t* puAddress, uint32_t uAddressCnt, const uint32_t* puStride,
                                 uint32_t uStrideCnt, uint32_t uTiling, uint32_t uFormat, uint32_t uRotation,
                                 uint32_t uWidth, uint32_t uHeight);
// The source rectangle of the next blits, in the turned source's coordinates.
galstatus gco2D_SetSource(gal2d* p2D, const galrect* pRect);
galstatus gco2D_SetClipping(gal2d* p2D, const galrect* pRect);
galstatus gco2D_Clear(gal2d* p2D, uint32_t uRectCnt, const galrect* pRects, uint32_t uColor, uint8_t uFgRop,
                      uint8_t uBgRop, uint32_t uDstFormat);
// Copies the source rectangle to each destination rectangle (same size).
galstatus gco2D_Blit(gal2d* p2D, uint32_t uRectCnt, const galrect* pDstRects, uint8_t uFgRop, uint8_t uBgRop,
                     uint32_t uDstFormat);
// Scales the source rectangle onto the destination rectangle and writes the
// part pSubRect (relative to the destination rectangle's corner).
galstatus gco2D_FilterBlitEx2(gal2d* p2D, const uint32_t* puSrcAddress, uint32_t uSrcAddressCnt,
                              const uint32_t* puSrcStride, uint32_t uSrcStrideCnt, uint32_t uSrcTiling,
                              uint32_t uSrcFormat, uint32_t uSrcRotation, uint32_t uSrcWidth, uint32_t uSrcHeight,
                              const galrect* pSrcRect, const uint32_t* puDstAddress, uint32_t uDstAddressCnt,
                              const uint32_t* puDstStride, uint32_t uDstStrideCnt, uint32_t uDstTiling,
                              uint32_t uDstFormat, uint32_t uDstRotation, uint32_t uDstWidth, uint32_t uDstHeight,
                              const galrect* pDstRect, const galrect* pDstSubRect);
galstatus gco2D_EnableAlphaBlend(gal2d* p2D, uint8_t uSrcGlobalAlpha, uint8_t uDstGlobalAlpha, uint32_t uSrcAlphaMode,
                                 uint32_t uDstAlphaMode, uint32_t uSrcGlobalAlphaMode, uint32_t uDstGlobalAlphaMode,
                                 uint32_t uSrcFactor, uint32_t uDstFactor, uint32_t uSrcColorMode,
                                 uint32_t uDstColorMode);
galstatus gco2D_DisableAlphaBlend(gal2d* p2D);
galstatus gco2D_SetKernelSize(gal2d* p2D, uint8_t uHorizontal, uint8_t uVertical);
galstatus gco2D_SetFilterType(gal2d* p2D, uint32_t uFilter);

} // extern "C"
