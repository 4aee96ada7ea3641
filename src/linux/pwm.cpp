#include "linux/pwm.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "linux/linuxsyscfg.h"
#include "runtime/assertfail.h"
#include "runtime/logger.h"

namespace {

const wchar_t* const CHANNEL_NAMES[PWMCOUNT] = {
    L"backlight", L"nozzle", L"ribbon", L"red", L"green", L"blue", L"auxtsbacklight",
};

struct pwmchan {
    pwmrecord record;
    int fd = -1;
};

pwmchan* Channels()
{
    static pwmchan s_aChannels[PWMCOUNT];
    return s_aChannels;
}

// min + (max - min) x scale / of, the product first, truncating. Signed,
// so a range given upside down (min above max) scales downwards instead of
// wrapping round. The level is not checked, so range x scale can pass 64
// bits: split the scale by the divisor, which keeps both products in range
// and truncates exactly as the whole product would (scale >= 0, of > 0).
void WriteValue(int iIdx, uint32_t uScale, uint32_t uOf)
{
    const pwmchan& chan = Channels()[iIdx];
    if (chan.fd < 0) {
        return;
    }
    int64_t i64Min = chan.record.uMin;
    int64_t i64Range = static_cast<int64_t>(chan.record.uMax) - i64Min;
    int64_t i64Whole = static_cast<int64_t>(uScale / uOf);
    int64_t i64Part = static_cast<int64_t>(uScale % uOf);
    int64_t i64Value = i64Min + i64Range * i64Whole + i64Range * i64Part / static_cast<int64_t>(uOf);
    char acText[24];
    int iLen = snprintf(acText, sizeof(acText), "%lld", static_cast<long long>(i64Value));
    if (write(chan.fd, acText, static_cast<size_t>(iLen)) < 0) {
        // a refused value leaves the light as it was
    }
}

} // namespace

namespace pwm {

void Open()
{
    for (int i = 0; i < PWMCOUNT; ++i) {
        pwmchan& chan = Channels()[i];
        SysCfgGetPwm(CHANNEL_NAMES[i], chan.record);
        if (chan.fd >= 0) {
            close(chan.fd);
            chan.fd = -1;
        }
        if (!chan.record.sPath.IsEmpty()) {
            chan.fd = open(ustr(chan.record.sPath).Str(), O_WRONLY | O_CLOEXEC);
            if (chan.fd < 0) {
                Log(LOG_ERR, "Error opening PWM chan %u", static_cast<unsigned>(i));
            }
        }
    }
}

void Close()
{
    for (int i = 0; i < PWMCOUNT; ++i) {
        pwmchan& chan = Channels()[i];
        if (chan.fd >= 0) {
            close(chan.fd);
            chan.fd = -1;
        }
    }
}

// The expressions are written without spaces: their text is the message.
void SetDuty(int iIdx, unsigned nPercent)
{
    ASSERT(iIdx>=0);
    ASSERT(iIdx<PWMCOUNT);
    ASSERT(nPercent<=100);
    WriteValue(iIdx, nPercent, 100);
}

void SetLevel(int iIdx, unsigned nLevel)
{
    ASSERT(iIdx>=0);
    ASSERT(iIdx<PWMCOUNT);
    WriteValue(iIdx, nLevel, 255);
}

} // namespace pwm
