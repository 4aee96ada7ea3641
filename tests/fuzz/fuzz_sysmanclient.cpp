// Replies and notices of the system manager as the client hands them on:
// every request slot waits for its reply, and the board description's
// hot-plug handlers take the device notices (the touch node path and its
// calibration). Input: datagrams, each after a two-byte little-endian length.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>

#include "fuzzquiet.h"
#include "linux/linuxsyscfg.h"
#include "linux/linuxtouch.h"
#include "services/sysmanclient.h"
#include "services/sysmanmsg.h"

using sysman::sysmanmsg;

namespace {

constexpr unsigned DATAGRAM_CNT = 8;

// Reads every character a callback is given, so a text that runs past its
// message shows up under the sanitizers.
size_t Walk(const wchar_t* pText)
{
    return pText ? wcslen(pText) : 0;
}

void OnProgress(void*, uint32_t, uint16_t, const wchar_t* pText, uint16_t)
{
    Walk(pText);
}

void OnCheck(void*, uint8_t, uint32_t, uint32_t, const wchar_t* pText, uint32_t)
{
    Walk(pText);
}

void OnInstall(void*, uint8_t, uint32_t) {}

void OnDone(void*, uint8_t) {}

void OnZone(void*, uint8_t, const wchar_t* pZone)
{
    Walk(pZone);
}

// Every slot but the zone table's, whose reply names a file to read.
void FillSlots()
{
    sysmanclient::SetUpdateProgressHandler(OnProgress, nullptr);
    sysmanclient::SetDeviceAddedHandler(OnDeviceAdded, nullptr);
    sysmanclient::SetDeviceRemovedHandler(OnDeviceRemoved, nullptr);
    sysmanclient::RequestIdentity(OnSysmanVersion, nullptr);
    sysmanclient::CheckUpdate(L"/usb/update.pkg", OnCheck, nullptr);
    sysmanclient::InstallUpdate(L"/usb/update.pkg", OnInstall, nullptr);
    sysmanclient::SetClock(0, OnDone, nullptr);
    sysmanclient::GetTimeZone(OnZone, nullptr);
    sysmanclient::SetTimeZone(L"Europe/Paris", OnDone, nullptr);
}

} // namespace

// The hot-plug handlers print each notice on standard output.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QuietStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    QuietLog();
    FillSlots();
    std::unique_ptr<sysman::sysmanrxbuf> pBuf(new sysman::sysmanrxbuf);
    for (unsigned uGram = 0; uGram < DATAGRAM_CNT && uSize >= 2; ++uGram) {
        size_t uLen = static_cast<size_t>(pData[0] | pData[1] << 8);
        pData += 2;
        uSize -= 2;
        uLen = uLen < uSize ? uLen : uSize;
        uint32_t uCount = static_cast<uint32_t>(uLen < sysman::SYSMANMSG_MAX ? uLen : sysman::SYSMANMSG_MAX);
        memcpy(pBuf->m_acData, pData, uCount);
        pData += uLen;
        uSize -= uLen;
        sysmanmsg msg;
        if (sysmanmsg::Decode(pBuf->m_acData, uCount, msg)) {
            sysmanclient::Dispatch(msg);
        }
    }
    int32_t aiMatrix[6];
    TouchDevice().GetMatrix(aiMatrix);
    TouchClose(0);
    SysCfgHasFeature(SYSCFG_SYSMAN, L"zoneinfo");
    return 0;
}
