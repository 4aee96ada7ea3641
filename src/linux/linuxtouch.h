// The touch screen as a Linux input event device, mapped to screen pixels
// through a fixed-point calibration matrix, offered to the gesture manager
// as a touch source. The poll opens and closes the device lazily, so the
// hot-plug notices only change the device path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/wstr.h"

constexpr unsigned SCREEN_CNT = 1;
constexpr int32_t TOUCH_DIVISOR = 4096;
// The native struct input_event (16 bytes on the 32-bit board, 24 here).
constexpr size_t EVENT_RECORD_SIZE = 2 * sizeof(long) + 2 * sizeof(uint16_t) + sizeof(int32_t);

// What the gesture manager reads every refresh.
class gesttouchsrc
{
public:
    virtual ~gesttouchsrc() = default;
    // The position and state published at the last synchronisation.
    virtual bool GetState(int32_t& iX, int32_t& iY) = 0;
    virtual bool IsOpen() = 0;
};

class linuxtouch : public gesttouchsrc
{
public:
    linuxtouch() = default;
    ~linuxtouch() override;
    linuxtouch(const linuxtouch&) = delete;
    linuxtouch& operator=(const linuxtouch&) = delete;

    bool GetState(int32_t& iX, int32_t& iY) override;
    bool IsOpen() override { return m_fd >= 0; }

    void Open(const wstr& sPath, int32_t iRot, int32_t iXMin, int32_t iXMax, int32_t iYMin, int32_t iYMax);
    void Close();
    void SetScreenSize(int32_t iXRes, int32_t iYRes);
    void Poll();
    // Bytes as the device hands them out: whole records are handled, the
    // start of one waits for the rest.
    void TakeBytes(const unsigned char* pData, size_t uLen);

    // The matrix a to f (for tests and diagnostics).
    void GetMatrix(int32_t aiOut[6]) const;

private:
    void BuildMatrix();
    // Closes the descriptor and drops the touch: a finger down when the
    // device goes must not stay down.
    void CloseDevice();
    void HandleEvent(uint16_t uType, uint16_t uCode, int32_t iValue);

    wstr m_sPath;
    int m_fd = -1;
    int32_t m_iA = 0, m_iB = 0, m_iC = 0, m_iD = 0, m_iE = 0, m_iF = 0;
    int32_t m_iRawX = 0;
    int32_t m_iRawY = 0;
    bool m_bTouching = false;
    int32_t m_iScreenX = 0;
    int32_t m_iScreenY = 0;
    bool m_bTouched = false;
    int32_t m_iRot = 0, m_iXMin = 0, m_iXMax = 0, m_iYMin = 0, m_iYMax = 0;
    int32_t m_iXRes = 100;
    int32_t m_iYRes = 100;
    // The start of a record not yet read in full.
    unsigned char m_acPartial[EVENT_RECORD_SIZE];
    size_t m_uPartial = 0;
    // Set from a failed read until a read works: one message a streak.
    bool m_bReadFailing = false;
};

bool TouchInit();
void TouchShutdown();
gesttouchsrc* GetTouchSource(unsigned uIdx);
void TouchOpen(unsigned uIdx, const wstr& sPath, int32_t iRot, int32_t iXMin, int32_t iXMax, int32_t iYMin,
               int32_t iYMax);
void TouchClose(unsigned uIdx);
void TouchSetScreenSize(unsigned uIdx, int32_t iXRes, int32_t iYRes);
void TouchPoll();
// The one global instance.
linuxtouch& TouchDevice();
