// The touch device of screen 0 fed through a FIFO: the widgets read the
// real touch source, which reads input event records from it.
#pragma once

#include <cstdint>
#include <string>

#include "testutil.h"

class touchfeed
{
public:
    // Opens the device at a 1:1 calibration over a 1024 x 768 screen.
    touchfeed();
    ~touchfeed();
    touchfeed(const touchfeed&) = delete;
    touchfeed& operator=(const touchfeed&) = delete;

    void Press(int32_t x, int32_t y);
    void Release();
    // What the touch source reports now.
    bool State(int32_t& iX, int32_t& iY);

private:
    void Send(uint16_t uType, uint16_t uCode, int32_t iValue);

    tempdir m_dir;
    std::string m_sPath;
    int m_fdWrite;
};
