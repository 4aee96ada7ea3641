// The board description "/var/system.xml": display and touch records, named
// settings, GPIO and PWM paths, the system version records, the hot-plug
// handlers for the touch screen and the USB stick, and the board identity.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/wstr.h"
#include "services/sysmanmsg.h"
#include "storage/xpathdoc.h"

constexpr int SYSCFG_CNT = 4;

enum syscfgrecord {
    SYSCFG_OSIMG = 0,     // "/system/osimg"
    SYSCFG_SYSMAN = 1,    // the system-manager service's identity reply
    SYSCFG_SYSMODULE = 2, // "/system/sysmodule"
    SYSCFG_PLATFORM = 3   // "/system/platform"
};

// The sysfs files of one GPIO line; all empty when the board has no such line.
struct gpiorecord {
    wstr sExportId;
    wstr sExport;
    wstr sUnexport;
    wstr sDirection;
    wstr sValue;
};

// One PWM output: its brightness file and the value range to write.
struct pwmrecord {
    wstr sPath;
    uint32_t uMax = 100;
    uint32_t uMin = 0;
};

// Loads and applies the description; a missing or broken file is logged and
// an empty description (root "system") stands in. Installs the hot-plug
// handlers with the system-manager client and asks it for its identity.
void SysCfgLoad();
// The same from a parsed description; null stands for a missing or broken file.
void SysCfgLoadDocument(std::unique_ptr<xpathdoc> pDoc);
void SysCfgFree();

// Text of "/system/settings/<name>"; empty when missing.
wstr SysCfgGetSetting(const wchar_t* pszName);
void SysCfgGetGpio(const wchar_t* pszName, gpiorecord& gpio);
void SysCfgGetPwm(const wchar_t* pszName, pwmrecord& pwm);

bool SysCfgIsPresent(int iSystem);
wstr SysCfgGetName(int iSystem);
wstr SysCfgGetVersion(int iSystem);
bool SysCfgHasFeature(int iSystem, const wchar_t* pszFeature);

// A NUL-terminated UTF-8 copy in one shared buffer, valid until the next
// call; null when memory runs out.
const char* WideToNarrow(const wstr& sText);

// Hot-plug and identity callbacks of the system-manager client; the texts
// are valid only during the call.
void OnDeviceAdded(void* pUser, const wchar_t* pKind, const wchar_t* pName, const wchar_t* pNode, uint32_t uParamCnt,
                   const sysman::sysmanparam* pParams);
void OnDeviceRemoved(void* pUser, const wchar_t* pKind, const wchar_t* pName);
void OnSysmanVersion(void* pUser, uint8_t uCode, uint32_t uVersion, const wchar_t* pFeatures);

// Where a newly attached USB stick is announced (PAGEEVENT_USB_ATTACHED to
// every page); the page manager installs its post function here.
typedef void (*syscfgeventfunc)(int iPage, int iEvent, int32_t iA, int32_t iB);
void SysCfgSetEventSink(syscfgeventfunc pfnPost);

// 12 upper-case hex digits from "/var/macaddr", read once; twelve zeros
// when the file is missing or malformed.
const char* GetMacAddress();
// Dotted IPv4 address of the interface with the default route, "0.0.0.0"
// when there is none.
astr GetIpAddress();
const char* GetDeviceUuid();

// The parsers behind the two identity functions, for files given by path.
bool ParseMacAddress(const char* pText, size_t uLen, char acOut[13]);
bool FindDefaultRouteInterface(const char* szRouteFile, char acIf[16]);
