// The screen: a drawing context over a Linux frame buffer set up for three
// buffers stacked in one mapping. Drawing goes to the draw buffer; Flip
// shows it and moves drawing on; a pan thread of the screen's own makes the
// display switch, so the main loop never waits for the display.
#pragma once

#include <atomic>
#include <cstdint>
#include <linux/fb.h>
#include <mutex>
#include <semaphore.h>

#include "gfx/gfxdc_vivante.h"
#include "runtime/thread.h"
#include "runtime/wstr.h"

// A screen the window manager draws frames into.
class gfxfb : public gfxdc
{
public:
    // Copies the draw buffer into the others, after a full repaint.
    virtual void SyncBuffers() = 0;
    virtual void BeginFrame() = 0;
    // Shows the draw buffer; drawing moves to the next one.
    virtual void Flip() = 0;
    // The display shows the buffer of the last Flip.
    virtual bool IsFlipDone() = 0;
    // The buffer drawing goes to, 0 .. LINUXGFX_BUF_CNT - 1.
    virtual uint32_t GetDrawIndex() const = 0;
};

constexpr uint32_t LINUXGFX_BUF_CNT = 3;

class linuxgfx : public gfxfb
{
public:
    // Starts the pan thread, which is never stopped: a screen with a thread
    // lives until the process ends. Without it (tests) PanIfPosted does its work.
    explicit linuxgfx(bool bPanThread = true);
    linuxgfx(const linuxgfx&) = delete;
    linuxgfx& operator=(const linuxgfx&) = delete;

    bool Open(const wstr& sPath);
    void Close();
    bool IsOpen() const { return m_bOpen.load(std::memory_order_acquire); }

    void SyncBuffers() override;
    void BeginFrame() override;
    void Flip() override;
    bool IsFlipDone() override;

    // One pass of the pan thread when something was posted: every further
    // post is taken, and one pan goes to the newest offset.
    bool PanIfPosted();

    // The buffer last handed to the display; drawing goes to the next one.
    uint32_t GetCurrent() const { return m_uCurrent; }
    uint32_t GetDrawIndex() const override { return (m_uCurrent + 1) % LINUXGFX_BUF_CNT; }
    uint32_t GetSpan() const { return m_uSpan; }
    uint32_t GetBufferSize() const { return m_uBufferSize; }
    argb* GetBuffer(uint32_t uIdx) const { return m_apBuffer[uIdx]; }

private:
    static int32_t PanThread(void* pArg);
    void Pan();
    bool FailOpen(int iFd, void* pMapping, size_t uLength);

    int m_iFd;
    uint32_t m_uSpan;
    void* m_pMapping;
    fb_var_screeninfo m_var;
    uint32_t m_uPhysical;
    argb* m_apBuffer[LINUXGFX_BUF_CNT];
    uint32_t m_uCurrent;
    uint32_t m_uBufferSize;
    sem_t m_semPan;
    threadhandle m_hThread;
    std::atomic<bool> m_bOpen;
    std::atomic<bool> m_bPanDone;
    // The offset to pan to, written by Flip, read by the pan thread.
    std::atomic<uint32_t> m_uPanOffset;
    // Held by the pan thread while it pans, so the device never goes from under it.
    std::mutex m_mtxDevice;
};

// The open screen for index 0, else none.
gfxfb* GetScreen(uint32_t uIndex);

// Brings the engine and the screen (the board setting "fb") up; false when
// either cannot be had. GfxClose takes both down.
bool GfxOpen();
void GfxClose();
