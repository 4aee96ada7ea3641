// The data-logging client: tells the data-logging service what the
// dispenser is (dispconf), what state it is in (dispstatus) and what
// happens on it (event, dispense). Events, pours and configurations wait in
// a send ring of DATALOG_RING_CNT slots (at most one less held); the newest
// configuration is sent again first after every reconnection; the status is
// rebuilt every DATALOG_STATUS_MS when something in it changed and is sent
// only when nothing else waits. One document a pass leaves through the
// transport (appsvc/datalogconn.h). Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/wstr.h"
#include "services/appsink.h"
#include "storage/xpathdoc.h"

constexpr uint32_t DATALOG_RING_CNT = 10;
constexpr uint32_t DATALOG_STATUS_MS = 250;

namespace datalog {

// Priorities in the send ring: only a configuration's differs in effect.
enum : uint32_t { PRIORITY_CONFIG = 0, PRIORITY_EVENT = 1, PRIORITY_DISPENSE = 2 };
// Mode types of the status (others give an empty name).
enum : uint32_t { MODE_NORMAL = 0, MODE_IDLE = 1, MODE_LOCKED = 2, MODE_SPECIAL = 3, MODETYPE_COUNT = 4 };

// The name tables, indexed by the number they name.
extern const wchar_t* const MODETYPE_NAMES[MODETYPE_COUNT];
constexpr uint32_t ROLE_COUNT = 4;
extern const wchar_t* const ROLE_NAMES[ROLE_COUNT];
constexpr uint32_t TECH_COUNT = 4;
extern const wchar_t* const TECH_NAMES[TECH_COUNT];
constexpr uint32_t WATERKIND_COUNT = 4;
extern const wchar_t* const WATERKIND_NAMES[WATERKIND_COUNT];

// Installs the hooks of the layers below; Shutdown removes them.
void Init();
// Releases every queued document, the one in hand and the configuration.
void Shutdown();
// The status tick and one step of sending.
void Poll();

void LogEvent(const wstr& sSubsystem, const wstr& sType, const wstr& sDetails);
// Slot 0 the water module, 1 the brand, 2 to 6 additives (below 0: unused).
// Flags bit 0 clear: every module time is taken from the pour time.
void LogDispense(const wstr& sType, uint32_t uSize, uint32_t uPourTime, const int32_t* piModule, const uint32_t* puTime,
                 const float* pfVolume, const uint8_t* pbVolumeFromTime, uint32_t uFlags);
// The configuration from the machine model and the operator settings.
void LogConfig();

void SetMode(uint32_t uType, const wstr& sName);
// The data-logging status page is open.
void SetDiagnostic(bool bOn);
// While held the sold-out and lockout parts of the status stay as they are.
void HoldStatus(bool bHold);
bool IsConnected();

// From the transport.
void OnConnect();
void OnDisconnect();

void Enqueue(std::unique_ptr<xpathdoc> pDoc, uint32_t uPriority);

// Tests see every document as it is queued (null: none).
typedef void (*queuehook)(xpathdoc& doc, uint32_t uPriority);
void SetQueueHook(queuehook pfnHook);

} // namespace datalog
