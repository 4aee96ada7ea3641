// Raw, non-blocking termios serial ports. Port 0 carries the controller link;
// the link talks to a port only through the table of operations below.
#pragma once

#include <cstdint>

// The order of the operations is the interface with the frame layer.
struct serialio {
    void (*pfnFlushInput)();
    void (*pfnFlushOutput)();
    // Bytes read; 0 when nothing is waiting (errors count as no data).
    uint16_t (*pfnRead)(uint8_t* pBuf, uint16_t uCount);
    // Bytes written; 0 on error.
    uint16_t (*pfnWrite)(const uint8_t* pBuf, uint16_t uCount);
    // True when no input byte is waiting (also when the query fails).
    bool (*pfnInputEmpty)();
    // True when every written byte has left the port (also when the query fails).
    bool (*pfnOutputDrained)();
    // True when the line hung up (the peer closed its end, the device went
    // away) or the port is closed; a hung-up port is closed, so nothing
    // waits on its descriptor any more.
    bool (*pfnHungUp)();
    // Opens the port's path again with its speed; true when it is open.
    bool (*pfnReopen)();
};

constexpr unsigned SERIAL_PORT_CNT = 2;
constexpr unsigned SERIAL_BAUD_COUNT = 8;

// Baud index 0..7: 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200.
// A port opened again is closed first. On failure the port is left closed (-1).
// A port's exclusive lock is lifted when it is closed (again or at exit).
bool SerialOpen(unsigned nBaudIdx, const char* szPath, unsigned nPort);
void SerialGetInterface(unsigned nInterface, serialio& io);
// Descriptor of port 0, the one the main loop waits on; -1 while closed.
int SerialGetFd();
// Nothing: the ports stay open until the process exits.
void SerialClose();
