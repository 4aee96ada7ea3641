/*
 * Puts a frame buffer device into three stacked 32-bit buffers and switches the display between
 * them by vertical pan. Open prepares and maps the device, publishes it under the device mutex and
 * posts the first pan. Flip then only moves the buffer indices, stores the new offset and posts a
 * semaphore. The pan, run by the thread or by PanIfPosted, goes to the newest offset, sets the
 * done flag and wakes the main loop. Close takes the same mutex, so it waits for a pan in
 * progress. The functions at the end pair one global screen with the graphics engine.
 */
#include "linux/linuxgfx.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>

#include "fbdev.h"
#include "linux/linuxsyscfg.h"
#include "runtime/logger.h"
#include "services/wakeset.h"

namespace {

constexpr uint32_t SCREEN_DEPTH = 32;
constexpr uint32_t PIXEL_BYTES = 4;
// The board driver's per-pixel alpha request and its record.
constexpr unsigned long FBIO_LOCAL_ALPHA = 0xC0104626ul;
// Handed to the driver by address, so the order and width of the fields must stay as they are.
struct localalpha {
    uint32_t uEnable;
    uint32_t uFromPixels;
    uint32_t uAddress0;
    uint32_t uAddress1;
};
static_assert(sizeof(localalpha) == 16, "the request carries four words");
constexpr int MMAP_PROT_LOGGED = 3;  // read | write
constexpr int MMAP_FLAGS_LOGGED = 1; // shared

// Built with the default argument, so its pan thread starts with static initialisation and sleeps
// until Open posts.
linuxgfx g_screen;

} // namespace

linuxgfx::linuxgfx(bool bPanThread)
    : m_iFd(-1), m_uSpan(0), m_pMapping(MAP_FAILED), m_var(), m_uPhysical(0), m_apBuffer{}, m_uCurrent(0),
      m_uBufferSize(0), m_bOpen(false), m_bPanDone(true), m_uPanOffset(0)
{
    // The count starts at 0 so the thread sleeps at first, and the semaphore must exist before the
    // thread waits on it.
    sem_init(&m_semPan, 0, 0);
    if (bPanThread)
        ThreadStart(m_hThread, PanThread, this, nullptr);
}

int32_t linuxgfx::PanThread(void* pArg)
{
    linuxgfx* pScreen = static_cast<linuxgfx*>(pArg);
    for (;;) {
        // A signal handler can interrupt the wait without a post, so the wait is repeated.
        while (sem_wait(&pScreen->m_semPan) != 0 && errno == EINTR) {
        }
        pScreen->Pan();
    }
    return 0;
}

bool linuxgfx::PanIfPosted()
{
    if (sem_trywait(&m_semPan) != 0)
        return false;
    Pan();
    return true;
}

// Flip stores its offset before it posts, so the offset loaded after the drain is at least as new
// as each post taken. With a span of 480, two quick flips to 480 and 960 give one pan to 960.
void linuxgfx::Pan()
{
    // Flips in a row end in one pan, to the newest offset.
    while (sem_trywait(&m_semPan) == 0) {
    }
    {
        // Close sets the descriptor to -1 under this lock, so a post that is served after it pans
        // nothing.
        std::lock_guard<std::mutex> lock(m_mtxDevice);
        if (m_iFd >= 0) {
            fb_var_screeninfo var = m_var;
            var.yoffset = m_uPanOffset.load(std::memory_order_acquire);
            if (FbDevIoctl(m_iFd, FBIOPAN_DISPLAY, &var) != 0)
                Log(LOG_ERR, "linuxgfx(%d): %m panning framebuffer\n", m_iFd);
        }
    }
    // Set even when the pan failed or the device is closed, so nobody waits for good. It precedes
    // the signal so that the woken loop finds it set.
    m_bPanDone.store(true, std::memory_order_release);
    // The next frame waits for this one to be shown.
    wakeset::Signal();
}

bool linuxgfx::FailOpen(int iFd, void* pMapping, size_t uLength)
{
    m_bOpen.store(false, std::memory_order_release);
    if (pMapping != MAP_FAILED)
        FbDevUnmap(pMapping, uLength);
    FbDevClose(iFd);
    return false;
}

// Works on locals until everything has succeeded, so a failed open publishes no descriptor or
// mapping to the pan thread.
bool linuxgfx::Open(const wstr& sPath)
{
    if (IsOpen())
        Close();
    const char* szPath = WideToNarrow(sPath);
    int iFd = szPath != nullptr ? FbDevOpen(szPath) : -1;
    if (iFd < 0) {
        Log(LOG_CRIT, "linuxgfx: Couldn't open %ls\n", sPath.Str());
        return false;
    }
    Log(LOG_INFO, "linuxgfx(%d): Opened %ls\n", iFd, sPath.Str());

    fb_fix_screeninfo fix;
    fb_var_screeninfo var;
    std::memset(&fix, 0, sizeof(fix));
    std::memset(&var, 0, sizeof(var));
    if (FbDevIoctl(iFd, FBIOGET_FSCREENINFO, &fix) != 0) {
        // The %m prints errno, so the message comes before FailOpen, whose calls may change it.
        Log(LOG_CRIT, "linuxgfx(%d): %m getting fixed info 1\n", iFd);
        return FailOpen(iFd, MAP_FAILED, 0);
    }
    if (FbDevIoctl(iFd, FBIOGET_VSCREENINFO, &var) != 0) {
        Log(LOG_CRIT, "linuxgfx(%d): %m getting variable info 1\n", iFd);
        return FailOpen(iFd, MAP_FAILED, 0);
    }
    if (fix.ypanstep == 0) {
        Log(LOG_CRIT, "linuxgfx(%d): Frame buffer does not support vertical pan\n", iFd);
        return FailOpen(iFd, MAP_FAILED, 0);
    }
    // Rounds the height up to a whole number of pan steps, so each buffer starts where the display
    // can pan to. A height of 1080 with step 16 gives 1088. The check above also keeps the divisor
    // from being 0.
    uint32_t uSpan = (var.yres + fix.ypanstep - 1) / fix.ypanstep * fix.ypanstep;
    var.bits_per_pixel = SCREEN_DEPTH;
    var.yoffset = uSpan;
    var.yres_virtual = LINUXGFX_BUF_CNT * uSpan;
    if (FbDevIoctl(iFd, FBIOPUT_VSCREENINFO, &var) != 0) {
        Log(LOG_CRIT, "linuxgfx(%d): %m setting variable info\n", iFd);
        return FailOpen(iFd, MAP_FAILED, 0);
    }
    // The driver may adjust what was asked for, and the line length depends on the depth, so both
    // records are read again and the checks below use its answer.
    if (FbDevIoctl(iFd, FBIOGET_FSCREENINFO, &fix) != 0) {
        Log(LOG_CRIT, "linuxgfx(%d): %m getting fixed info 2\n", iFd);
        return FailOpen(iFd, MAP_FAILED, 0);
    }
    if (FbDevIoctl(iFd, FBIOGET_VSCREENINFO, &var) != 0) {
        Log(LOG_CRIT, "linuxgfx(%d): %m getting variable info 2\n", iFd);
        return FailOpen(iFd, MAP_FAILED, 0);
    }
    if (var.yres_virtual < LINUXGFX_BUF_CNT * uSpan) {
        Log(LOG_CRIT, "linuxgfx(%d): Cannot multi buffer\n", iFd);
        return FailOpen(iFd, MAP_FAILED, 0);
    }
    if (var.bits_per_pixel != SCREEN_DEPTH) {
        Log(LOG_CRIT, "linuxgfx(%d): Wrong depth\n", iFd);
        return FailOpen(iFd, MAP_FAILED, 0);
    }
    uint32_t uPhysical = uint32_t(fix.smem_start);
    // Computed in 64 bits so that an oversized result is caught before it is narrowed. 1088 lines
    // of 7680 bytes make 8355840 bytes a buffer, 25067520 for three.
    uint64_t ullBufferSize = uint64_t(uSpan) * fix.line_length;
    if (ullBufferSize * LINUXGFX_BUF_CNT > 0xFFFFFFFFull) {
        Log(LOG_CRIT, "linuxgfx(%d): Cannot multi buffer\n", iFd);
        return FailOpen(iFd, MAP_FAILED, 0);
    }
    uint32_t uBufferSize = uint32_t(ullBufferSize);
    Log(LOG_INFO, "linuxgfx(%d): Frame buffer resolution= %u,%u (%u,%u)\n", iFd, var.xres, var.yres, var.xres_virtual,
        var.yres_virtual);
    Log(LOG_INFO, "linuxgfx(%d): Buffer span =%d\n", iFd, int(uSpan));
    Log(LOG_INFO, "linuxgfx(%d): line length=%u\n", iFd, fix.line_length);
    Log(LOG_INFO, "linuxgfx(%d): Frame buffer phy=%08X\n", iFd, uPhysical);

    size_t uLength = size_t(uBufferSize) * LINUXGFX_BUF_CNT;
    void* pMapping = FbDevMap(iFd, uLength);
    if (pMapping == MAP_FAILED) {
        Log(LOG_CRIT, "linuxgfx(%d): %m mapping framebuffer mmap(%08X,%u,%u,%u,%d,%u)\n", iFd, 0u, unsigned(uLength),
            unsigned(MMAP_PROT_LOGGED), unsigned(MMAP_FLAGS_LOGGED), iFd, 0u);
        return FailOpen(iFd, MAP_FAILED, 0);
    }
    localalpha alpha = {1, 1, 0, 0};
    // A failure is only logged; the screen still opens.
    if (FbDevIoctl(iFd, FBIO_LOCAL_ALPHA, &alpha) != 0)
        Log(LOG_ERR, "linuxgfx(%d): %m enabling local alpha", iFd);

    std::printf("Buffers");
    for (uint32_t uIdx = 0; uIdx < LINUXGFX_BUF_CNT; ++uIdx) {
        uintptr_t uAddress = reinterpret_cast<uintptr_t>(pMapping) + uintptr_t(uIdx) * uBufferSize;
        m_apBuffer[uIdx] = reinterpret_cast<argb*>(uAddress & ~uintptr_t(PIXEL_BYTES - 1));
        std::printf(" %08lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(m_apBuffer[uIdx])));
    }
    std::printf("\r\n");
    std::fflush(stdout);

    {
        std::lock_guard<std::mutex> lock(m_mtxDevice);
        m_iFd = iFd;
        m_var = var;
        m_pMapping = pMapping;
        m_uSpan = uSpan;
        m_uPhysical = uPhysical;
        m_uBufferSize = uBufferSize;
    }
    // The display shows buffer 0; drawing goes to buffer 1.
    m_uCurrent = 0;
    // The mode was set with an offset of one span; this first pan asks for buffer 0. Offset and
    // flag are stored before the post that lets the pan run.
    m_uPanOffset.store(0, std::memory_order_release);
    m_bPanDone.store(false, std::memory_order_release);
    sem_post(&m_semPan);

    // The stride is in pixels and may exceed the width: 7680 bytes a line make 1920.
    AttachBuffer(m_apBuffer[1], int32_t(var.xres), int32_t(var.yres), int32_t(fix.line_length / PIXEL_BYTES));
    ResetState();
    // Set once buffers and context are ready, because GetScreen, Flip and SyncBuffers go by it.
    m_bOpen.store(true, std::memory_order_release);
    m_uFlags |= GFXDC_VIDMEM;
    m_uGpuAddress = uPhysical + uBufferSize;
    return true;
}

void linuxgfx::Close()
{
    m_bOpen.store(false, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(m_mtxDevice);
        if (m_iFd >= 0) {
            if (m_pMapping != MAP_FAILED)
                FbDevUnmap(m_pMapping, size_t(m_uBufferSize) * LINUXGFX_BUF_CNT);
            FbDevClose(m_iFd);
        }
        m_iFd = -1;
        m_pMapping = MAP_FAILED;
    }
    for (argb*& pBuffer : m_apBuffer)
        pBuffer = nullptr;
    // Nothing may draw into the unmapped buffers.
    AttachBuffer(nullptr, 0, 0, 1);
    ResetState();
}

// Copies whole buffers, rounding lines included. Without it, later flips would show buffers that
// lack the full repaint.
void linuxgfx::SyncBuffers()
{
    if (!IsOpen())
        return;
    uint32_t uDraw = GetDrawIndex();
    for (uint32_t uIdx = 0; uIdx < LINUXGFX_BUF_CNT; ++uIdx)
        if (uIdx != uDraw)
            std::memcpy(m_apBuffer[uIdx], m_apBuffer[uDraw], m_uBufferSize);
}

void linuxgfx::BeginFrame() {}

// With current 0, the frame drawn in buffer 1 is shown and drawing moves to buffer 2; with current
// 2, buffer 0 is shown and drawing moves to 1. The pixel pointer and the GPU address must move
// together.
void linuxgfx::Flip()
{
    if (!IsOpen())
        return;
    uint32_t uNew = (m_uCurrent + 1) % LINUXGFX_BUF_CNT;
    uint32_t uDraw = (m_uCurrent + 2) % LINUXGFX_BUF_CNT;
    m_bPanDone.store(false, std::memory_order_release);
    m_pPixels = m_apBuffer[uDraw];
    m_uGpuAddress = m_uPhysical + m_uBufferSize * uDraw;
    m_uPanOffset.store(m_uSpan * uNew, std::memory_order_release);
    m_uCurrent = uNew;
    sem_post(&m_semPan);
}

bool linuxgfx::IsFlipDone()
{
    return m_bPanDone.load(std::memory_order_acquire);
}

gfxfb* GetScreen(uint32_t uIndex)
{
    return uIndex == 0 && g_screen.IsOpen() ? &g_screen : nullptr;
}

// The engine comes up first and is taken down again when the screen fails, so false leaves neither
// up.
bool GfxOpen()
{
    if (!GfxEngineOpen())
        return false;
    if (!g_screen.Open(SysCfgGetSetting(L"fb"))) {
        GfxEngineClose();
        return false;
    }
    return true;
}

void GfxClose()
{
    g_screen.Close();
    GfxEngineClose();
}
