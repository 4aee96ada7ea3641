// Client of the system-manager service: the socket, the subscription mask
// for notices, and one-shot request slots whose replies come back through
// callbacks. Main thread only; two tick steps drive it: SockPoll, then Poll.
// Texts handed to callbacks point into the received message and are valid
// only during the call.
#pragma once

#include <cstdint>

#include "runtime/wstr.h"
#include "services/sysmanmsg.h"
#include "services/unixtzlist.h"

namespace sysman {

enum sysmanclass : uint8_t {
    SYSMAN_IDENTIFY = 16,
    SYSMAN_MASK = 17,
    SYSMAN_DEVICE_ADDED = 18,
    SYSMAN_DEVICE_REMOVED = 19,
    SYSMAN_UPDATE_PROGRESS = 32,
    SYSMAN_CHECK_UPDATE = 33,
    SYSMAN_INSTALL_UPDATE = 34,
    SYSMAN_SET_CLOCK = 80,
    SYSMAN_GET_TIMEZONE = 81,
    SYSMAN_SET_TIMEZONE = 82,
    SYSMAN_TIMEZONE_TABLE = 83,
};

// Subscription mask bits.
constexpr uint32_t SYSMAN_MASK_DEVICES = 1u << 0;
constexpr uint32_t SYSMAN_MASK_PROGRESS = 1u << 1;

} // namespace sysman

namespace sysmanclient {

typedef void (*pfnprogress)(void* pUser, uint32_t uValue, uint16_t uStatus, const wchar_t* pText, uint16_t uProgress);
typedef void (*pfndeviceadded)(void* pUser, const wchar_t* pKind, const wchar_t* pName, const wchar_t* pNode,
                               uint32_t uParamCnt, const sysman::sysmanparam* pParams);
typedef void (*pfndeviceremoved)(void* pUser, const wchar_t* pKind, const wchar_t* pName);
typedef void (*pfnidentity)(void* pUser, uint8_t uCode, uint32_t uVersion, const wchar_t* pFeatures);
typedef void (*pfncheckupdate)(void* pUser, uint8_t uCode, uint32_t uFlags, uint32_t uValue, const wchar_t* pText,
                               uint32_t uValue2);
typedef void (*pfninstallupdate)(void* pUser, uint8_t uCode, uint32_t uResult);
typedef void (*pfndone)(void* pUser, uint8_t uCode); // set clock, set time zone
typedef void (*pfngettimezone)(void* pUser, uint8_t uCode, const wchar_t* pZone);
// The callback owns the table (null when there is none) and deletes it.
typedef void (*pfntimezonetable)(void* pUser, uint8_t uCode, sysman::protocoltzlist* pTable);

// Request-machine states.
enum {
    SMC_WAIT_CONNECT = 0,
    SMC_READY = 1,
    SMC_MASK_SENT = 2,
    SMC_CHECK_UPDATE = 3,
    SMC_INSTALL_UPDATE = 4,
    SMC_IDENTITY = 5,
    SMC_SET_CLOCK = 6,
    SMC_SET_TIMEZONE = 7,
    SMC_GET_TIMEZONE = 8,
};

constexpr uint32_t SMC_REPLY_TIMEOUT_MS = 10000;
constexpr uint32_t SMC_TABLE_TIMEOUT_MS = 20000;

void Init();
void Term();
void SockInit();
void SockClose();
// Connects, or receives and dispatches every waiting message. Never blocks.
void SockPoll(int iUnused = 0);
// One step of the request machine.
void Poll(int iUnused = 0);
bool Send(const sysman::sysmanmsg& msg);

void SetUpdateProgressHandler(pfnprogress pfnHandler, void* pUser);
void SetDeviceAddedHandler(pfndeviceadded pfnHandler, void* pUser);
void SetDeviceRemovedHandler(pfndeviceremoved pfnHandler, void* pUser);

// Each fills its slot and gives true, or gives false (nothing filed) when
// the slot is busy or a text is too long for one request.
bool RequestIdentity(pfnidentity pfnCallback, void* pUser);
bool CheckUpdate(const wchar_t* pPackage, pfncheckupdate pfnCallback, void* pUser);
bool InstallUpdate(const wchar_t* pPackage, pfninstallupdate pfnCallback, void* pUser);
// A null callback: sent all the same, the answer goes unheard.
bool SetClock(int64_t i64Time, pfndone pfnCallback, void* pUser);
bool GetTimeZone(pfngettimezone pfnCallback, void* pUser);
bool SetTimeZone(const wchar_t* pZone, pfndone pfnCallback, void* pUser);
bool GetTimeZoneList(pfntimezonetable pfnCallback, void* pUser, uint8_t uIncludeTime, int64_t i64Time);

void OnConnect();
void OnDisconnect();
void Dispatch(const sysman::sysmanmsg& msg);

// For diagnostics and tests.
uint32_t GetState();
bool IsConnected();
uint32_t GetMask();

} // namespace sysmanclient
