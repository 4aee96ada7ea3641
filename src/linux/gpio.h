// GPIO lines over the sysfs files the board description names: the LCD
// enable output, ten sold-out inputs and six keys. A worker thread reads
// every line every 50 ms into one level mask, so readers never touch a file.
#pragma once

#include <cstdint>

constexpr int GPIO_OUTPUT_CNT = 11; // "LCDEn", "SO1" to "SO10"
constexpr int GPIO_BUTTON_CNT = 6;  // "Button1" to "Button6"
constexpr int GPIO_LINE_CNT = GPIO_OUTPUT_CNT + GPIO_BUTTON_CNT;
constexpr uint32_t GPIO_WORKER_PERIOD_MS = 50;

// Exports and opens every line, reads them once and starts the worker;
// true when the worker runs.
bool GpioStart();
// Called by the worker before its first read when set (tests hold it there).
typedef void (*gpioworkerhook)();
extern gpioworkerhook g_pfnGpioWorkerEnter;
// Stops the worker, closes and unexports every line.
void GpioStop();

void GpioSetOutput(int iIdx, bool bOn);
void GpioSetButtonOutput(int iIdx, bool bOn);
void GpioSetOutputDir(int iIdx, bool bOut);
void GpioSetButtonDir(int iIdx, bool bOut);
bool GpioGetOutput(int iIdx);
bool GpioGetButton(int iIdx);
void GpioButtonsAsInputs();
// Bit k set when mapped key k reads 0 (pressed).
uint32_t GpioButtonMask();
// The whole level mask: bit i is line i.
uint32_t GpioLevels();
