/*
 * Keeps one pending request per kind and talks to the system-manager service over a local socket.
 * Request functions only fill a slot in s_client; a later Poll sends it and waits, so one slot
 * request is in flight at a time, while the time-zone table runs beside them. SockPoll brings
 * replies in through Dispatch, which empties the slot and calls its callback. Poll then sees the
 * answer, a timeout or a lost connection and moves the state on. A lost connection leaves the
 * slots filled, so unanswered requests go out again after the reconnect, behind the subscription
 * mask. Nothing here locks.
 */
#include "services/sysmanclient.h"
#include "services/localconn.h"

#include <cwchar>
#include <syslog.h>

#include "runtime/hostenv.h"
#include "runtime/logger.h"
#include "runtime/thread.h"

using sysman::sysmanmsg;

namespace sysmanclient {

namespace {

// One pending request: the callback and its user pointer. A set pfn is what marks the slot busy,
// so pUser means nothing while pfn is null, and a request without a callback cannot be
// represented.
template <typename F> struct slot {
    F pfn = nullptr;
    void* pUser = nullptr;
    bool IsBusy() const { return pfn != nullptr; }
    // Empties the slot before the callback runs, so that the callback may
    // file a new request in it.
    F Take(void*& pUserOut)
    {
        F pfnOut = pfn;
        pUserOut = pUser;
        pfn = nullptr;
        pUser = nullptr;
        return pfnOut;
    }
};

// Everything the request machine remembers between ticks. The defaults are the start state:
// waiting for a connection, no handlers, all slots empty. The table request has its own pending
// flag and send time because it can wait for its reply while uState tracks another request.
struct clientstate {
    uint32_t uState = SMC_WAIT_CONNECT;
    // Set by OnDisconnect and cleared in SMC_WAIT_CONNECT. It records that a connection was lost
    // even if bConnected is true again by the time Poll looks.
    bool bResync = true;
    bool bConnected = false;

    pfnprogress pfnProgress = nullptr;
    void* pProgressUser = nullptr;
    pfndeviceadded pfnAdded = nullptr;
    void* pAddedUser = nullptr;
    pfndeviceremoved pfnRemoved = nullptr;
    void* pRemovedUser = nullptr;

    slot<pfninstallupdate> install;
    slot<pfncheckupdate> check;
    slot<pfnidentity> identity;
    slot<pfndone> setClock;
    slot<pfngettimezone> getZone;
    slot<pfndone> setZone;
    slot<pfntimezonetable> table;
    int64_t i64Clock = 0;
    uint8_t uTableIncludeTime = 0;
    int64_t i64TableTime = 0;

    uint32_t uMask = 0;
    // The wanted mask has yet to be sent. It may be set while an earlier mask awaits its
    // acknowledgement; the newer one then goes out on the return to SMC_READY.
    bool bMaskChanged = false;
    bool bMaskAcked = false;
    bool bTablePending = false;
    uint32_t uTableSentMs = 0;
    uint32_t uSentMs = 0;
    // The reply to the request in flight came (its callback may have filed
    // a new request in the same slot, so the slot alone does not tell).
    bool bAnswered = false;
};

clientstate s_client;

sysman::localconn& Conn()
{
    // Built on first use, so it does not depend on the construction order of static objects in
    // other source files.
    static sysman::localconn s_conn;
    return s_conn;
}

// Request arguments that must outlive the caller's text.
wstr& InstallPath()
{
    static wstr s_sPath;
    return s_sPath;
}
wstr& CheckPath()
{
    static wstr s_sPath;
    return s_sPath;
}
wstr& ZoneName()
{
    static wstr s_sName;
    return s_sName;
}

// Marks the mask for sending only when its value changes. With devices subscribed (1), adding
// progress gives 1 | 2 = 3 and flags it; adding progress again leaves 3 and causes no traffic.
void SetMaskBit(uint32_t uBit, bool bSet)
{
    uint32_t uNew = bSet ? s_client.uMask | uBit : s_client.uMask & ~uBit;
    if (uNew != s_client.uMask) {
        s_client.uMask = uNew;
        s_client.bMaskChanged = true;
    }
}

// The message keeps just a pointer to the field, so pField must stay valid until Send returns. The
// value goes out as host bytes, which the wire format allows because the message header insists on
// a little-endian host.
bool SendRequest(uint8_t uClass, const void* pField, uint16_t uLen)
{
    sysmanmsg msg(uClass, sysman::SYSMAN_REQUEST);
    if (pField) {
        msg.AddField(pField, uLen);
    }
    return Send(msg);
}

bool SendText(uint8_t uClass, const wstr& sText)
{
    sysmanmsg msg(uClass, sysman::SYSMAN_REQUEST);
    if (!msg.AddText(sText.Str())) {
        return false;
    }
    return Send(msg);
}

// Sends the first busy slot's request; the state it enters, or READY.
uint32_t SendNextRequest()
{
    // The order of these tests is the priority. A set-zone filed together with a get-zone goes
    // first, so the read follows the change. When a send fails, its slot stays busy and the lower
    // ones are not tried in this step.
    if (s_client.identity.IsBusy()) {
        return SendRequest(sysman::SYSMAN_IDENTIFY, nullptr, 0) ? SMC_IDENTITY : SMC_READY;
    }
    if (s_client.check.IsBusy()) {
        return SendText(sysman::SYSMAN_CHECK_UPDATE, CheckPath()) ? SMC_CHECK_UPDATE : SMC_READY;
    }
    if (s_client.install.IsBusy()) {
        return SendText(sysman::SYSMAN_INSTALL_UPDATE, InstallPath()) ? SMC_INSTALL_UPDATE : SMC_READY;
    }
    if (s_client.setClock.IsBusy()) {
        return SendRequest(sysman::SYSMAN_SET_CLOCK, &s_client.i64Clock, 8) ? SMC_SET_CLOCK : SMC_READY;
    }
    if (s_client.setZone.IsBusy()) {
        return SendText(sysman::SYSMAN_SET_TIMEZONE, ZoneName()) ? SMC_SET_TIMEZONE : SMC_READY;
    }
    if (s_client.getZone.IsBusy()) {
        return SendRequest(sysman::SYSMAN_GET_TIMEZONE, nullptr, 0) ? SMC_GET_TIMEZONE : SMC_READY;
    }
    return SMC_READY;
}

// Leaves out the table slot on purpose: StepReady handles it separately, after these six, since
// its reply does not block the machine.
bool AnySlotBusy()
{
    return s_client.identity.IsBusy() || s_client.check.IsBusy() || s_client.install.IsBusy() ||
           s_client.setClock.IsBusy() || s_client.setZone.IsBusy() || s_client.getZone.IsBusy();
}

// Whether the slot of an in-flight state is still waiting for its reply.
bool InFlightBusy(uint32_t uState)
{
    switch (uState) {
    case SMC_CHECK_UPDATE: return s_client.check.IsBusy();
    case SMC_INSTALL_UPDATE: return s_client.install.IsBusy();
    case SMC_IDENTITY: return s_client.identity.IsBusy();
    case SMC_SET_CLOCK: return s_client.setClock.IsBusy();
    case SMC_SET_TIMEZONE: return s_client.setZone.IsBusy();
    case SMC_GET_TIMEZONE: return s_client.getZone.IsBusy();
    default: return false;
    }
}

// No reply in time: the callback gets code 3 and empty results.
void TimeOut(uint32_t uState)
{
    void* pUser;
    const uint8_t uCode = sysman::SYSMAN_UNKNOWN;
    // Take must run before pUser is read as an argument. C++17 guarantees this by evaluating the
    // called expression ahead of its arguments. Take also frees the slot first, so the callback
    // may file a new request.
    switch (uState) {
    case SMC_CHECK_UPDATE: s_client.check.Take(pUser)(pUser, uCode, 0, 0, L"", 0); break;
    case SMC_INSTALL_UPDATE: s_client.install.Take(pUser)(pUser, uCode, 0); break;
    case SMC_IDENTITY: s_client.identity.Take(pUser)(pUser, uCode, 0, L""); break;
    case SMC_SET_CLOCK: s_client.setClock.Take(pUser)(pUser, uCode); break;
    case SMC_SET_TIMEZONE: s_client.setZone.Take(pUser)(pUser, uCode); break;
    case SMC_GET_TIMEZONE: s_client.getZone.Take(pUser)(pUser, uCode, L""); break;
    default: break;
    }
}

// One step with nothing in flight, in fixed order: give up on an overdue table, send a changed
// mask, send one slot request, and last ask for the table. Mask and slot requests return early, so
// a table request waits until the other slots are empty.
void StepReady()
{
    // Checked in this state alone, so with other requests in flight the table callback can come
    // later than 20000 ms. If the callback files a new table request, the rest of this same step
    // may already send it.
    if (s_client.table.IsBusy() && s_client.bTablePending && ElapsedMs(s_client.uTableSentMs) >= SMC_TABLE_TIMEOUT_MS) {
        s_client.bTablePending = false;
        void* pUser;
        s_client.table.Take(pUser)(pUser, sysman::SYSMAN_UNKNOWN, nullptr);
    }
    if (s_client.bMaskChanged) {
        s_client.bMaskChanged = false;
        // Cleared before sending, so that an acknowledgement of an earlier mask does not count for
        // this one.
        s_client.bMaskAcked = false;
        uint32_t uMask = s_client.uMask;
        if (SendRequest(sysman::SYSMAN_MASK, &uMask, 4)) {
            s_client.uSentMs = NowMs();
            s_client.uState = SMC_MASK_SENT;
        }
        return;
    }
    if (AnySlotBusy()) {
        uint32_t uNext = SendNextRequest();
        // A failed send gives SMC_READY back: the slot is still busy, so the next Poll tries again
        // without starting a timeout.
        if (uNext != SMC_READY) {
            s_client.uSentMs = NowMs();
            s_client.uState = uNext;
            // Forgets the previous request's answer; otherwise the next Poll would take this
            // request as done at once.
            s_client.bAnswered = false;
        }
        return;
    }
    if (s_client.table.IsBusy() && !s_client.bTablePending) {
        sysmanmsg msg(sysman::SYSMAN_TIMEZONE_TABLE, sysman::SYSMAN_REQUEST);
        int64_t i64Time = s_client.i64TableTime;
        // The time is an optional field: left out altogether, not sent as 0, when the caller did
        // not ask for it.
        if (s_client.uTableIncludeTime) {
            msg.AddField(&i64Time, 8);
        }
        if (Send(msg)) {
            // The state stays SMC_READY, so other requests can be sent while the table is awaited.
            // The flag keeps the next step from sending this one again.
            s_client.bTablePending = true;
            s_client.uTableSentMs = NowMs();
        }
    }
}

} // namespace

// Drops pending requests without calling their callbacks. It clears bConnected but leaves the
// socket alone, and SockPoll calls OnConnect only after a fresh connect, so run it while the
// socket is closed; otherwise Poll would stay in SMC_WAIT_CONNECT.
void Init()
{
    s_client = clientstate();
}

void Term() {}

// Starts from a closed socket. The connecting itself is left to SockPoll, which tries again on
// each call until it succeeds.
void SockInit()
{
    Conn().Close();
}

void SockClose()
{
    Conn().Close();
}

void SockPoll(int)
{
    sysman::localconn& conn = Conn();
    if (!conn.IsConnected()) {
        if (conn.TryConnect(hostenv::SocketName("Kelvro_Sysman").Str())) {
            OnConnect();
        }
        // Messages are first read on the next call, which gives Poll a chance to see the new
        // connection before any reply is dispatched.
        return;
    }
    // Drain hands each message to Dispatch, so user callbacks run inside this call. A false result
    // is treated as a lost connection.
    if (!conn.Drain(Dispatch)) {
        OnDisconnect();
    }
}

// Makes at most one state change per call. Noticing a reply and sending the next request therefore
// take two calls: the first returns to SMC_READY, the second runs StepReady.
void Poll(int)
{
    switch (s_client.uState) {
    case SMC_WAIT_CONNECT:
        s_client.bResync = false;
        if (s_client.bConnected) {
            // A table request sent over the old connection will get no reply on this one. Clearing
            // the flag makes StepReady send it again, and bMaskChanged repeats the subscriptions
            // before any request.
            s_client.bTablePending = false;
            s_client.bMaskChanged = true;
            s_client.uState = SMC_READY;
        }
        break;
    case SMC_READY:
        if (s_client.bResync) {
            s_client.uState = SMC_WAIT_CONNECT;
        } else {
            StepReady();
        }
        break;
    case SMC_MASK_SENT:
        if (s_client.bResync) {
            // The acknowledgement was lost with the connection, so the mask counts as unsent.
            s_client.bMaskChanged = true;
            s_client.uState = SMC_WAIT_CONNECT;
        } else if (s_client.bMaskAcked) {
            s_client.uState = SMC_READY;
        } else if (ElapsedMs(s_client.uSentMs) >= SMC_REPLY_TIMEOUT_MS) {
            // After 10000 ms without an acknowledgement the mask is sent again. StepReady puts it
            // ahead of the slots, so requests wait until a mask is acknowledged.
            s_client.bMaskChanged = true;
            s_client.uState = SMC_READY;
        }
        break;
    default:
        if (s_client.bResync) {
            s_client.uState = SMC_WAIT_CONNECT;
        } else if (s_client.bAnswered || !InFlightBusy(s_client.uState)) {
            s_client.uState = SMC_READY;
        } else if (ElapsedMs(s_client.uSentMs) >= SMC_REPLY_TIMEOUT_MS) {
            uint32_t uState = s_client.uState;
            // The state changes before the callback runs, so code called from it already finds the
            // machine ready. The old state is kept in uState to pick the slot.
            s_client.uState = SMC_READY;
            TimeOut(uState);
        }
        break;
    }
}

bool Send(const sysmanmsg& msg)
{
    return Conn().Send(msg);
}

void SetUpdateProgressHandler(pfnprogress pfnHandler, void* pUser)
{
    s_client.pfnProgress = pfnHandler;
    s_client.pProgressUser = pUser;
    SetMaskBit(sysman::SYSMAN_MASK_PROGRESS, pfnHandler != nullptr);
}

void SetDeviceAddedHandler(pfndeviceadded pfnHandler, void* pUser)
{
    s_client.pfnAdded = pfnHandler;
    s_client.pAddedUser = pUser;
    // Added and removed notices share one mask bit, so it is cleared only when both handlers are
    // null. Removing one handler while the other is set changes nothing on the wire.
    SetMaskBit(sysman::SYSMAN_MASK_DEVICES, s_client.pfnAdded || s_client.pfnRemoved);
}

void SetDeviceRemovedHandler(pfndeviceremoved pfnHandler, void* pUser)
{
    s_client.pfnRemoved = pfnHandler;
    s_client.pRemovedUser = pUser;
    SetMaskBit(sysman::SYSMAN_MASK_DEVICES, s_client.pfnAdded || s_client.pfnRemoved);
}

namespace {

// A text that cannot go out as the one field of a request would keep its
// slot busy for good and hold up every request behind it: refuse it here.
bool TextFits(const wchar_t* pText, const char* szWhat)
{
    // The sum is message header, field header and 4 bytes per character. 1021 characters give 8 +
    // 4 + 4084 = 4096 and just fit; 1022 give 4100 and are refused.
    size_t uChars = pText ? wcslen(pText) : 0;
    if (sysman::SYSMANMSG_HEADER + 4 + 4 * static_cast<uint64_t>(uChars) <= sysman::SYSMANMSG_MAX) {
        return true;
    }
    Log(LOG_ERR, "System-manager request refused: %s of %zu characters is too long", szWhat, uChars);
    return false;
}

// Refuses a busy slot rather than replacing its callback, so a filed request keeps its caller. A
// null callback is refused too, as it would leave the slot looking empty.
template <typename F> bool Fill(slot<F>& slotReq, F pfnCallback, void* pUser)
{
    if (slotReq.IsBusy() || !pfnCallback) {
        return false;
    }
    slotReq.pfn = pfnCallback;
    slotReq.pUser = pUser;
    return true;
}

} // namespace

bool RequestIdentity(pfnidentity pfnCallback, void* pUser)
{
    return Fill(s_client.identity, pfnCallback, pUser);
}

bool CheckUpdate(const wchar_t* pPackage, pfncheckupdate pfnCallback, void* pUser)
{
    if (!TextFits(pPackage, "package path") || !Fill(s_client.check, pfnCallback, pUser)) {
        return false;
    }
    // Stored only after Fill succeeds. Doing it earlier would let a refused call overwrite the
    // path of the request still waiting in the slot.
    CheckPath() = pPackage;
    return true;
}

bool InstallUpdate(const wchar_t* pPackage, pfninstallupdate pfnCallback, void* pUser)
{
    if (!TextFits(pPackage, "package path") || !Fill(s_client.install, pfnCallback, pUser)) {
        return false;
    }
    InstallPath() = pPackage;
    return true;
}

namespace {
// A slot counts as busy while its callback is set, so a caller that wants
// no answer still fills it.
void IgnoreDone(void*, uint8_t) {}
} // namespace

bool SetClock(int64_t i64Time, pfndone pfnCallback, void* pUser)
{
    if (!Fill(s_client.setClock, pfnCallback != nullptr ? pfnCallback : IgnoreDone, pUser)) {
        return false;
    }
    s_client.i64Clock = i64Time;
    return true;
}

bool GetTimeZone(pfngettimezone pfnCallback, void* pUser)
{
    return Fill(s_client.getZone, pfnCallback, pUser);
}

bool SetTimeZone(const wchar_t* pZone, pfndone pfnCallback, void* pUser)
{
    if (!TextFits(pZone, "zone name") || !Fill(s_client.setZone, pfnCallback, pUser)) {
        return false;
    }
    ZoneName() = pZone;
    return true;
}

bool GetTimeZoneList(pfntimezonetable pfnCallback, void* pUser, uint8_t uIncludeTime, int64_t i64Time)
{
    if (!Fill(s_client.table, pfnCallback, pUser)) {
        return false;
    }
    // Marks the new request as unsent, so StepReady sends it and starts its 20000 ms from that
    // moment.
    s_client.bTablePending = false;
    s_client.uTableIncludeTime = uIncludeTime ? 1 : 0;
    s_client.i64TableTime = i64Time;
    return true;
}

void OnConnect()
{
    s_client.bConnected = true;
}

// Leaves uState and the slots alone. Poll sees bResync, returns to SMC_WAIT_CONNECT and, once
// connected, sends the still busy slots again.
void OnDisconnect()
{
    s_client.bConnected = false;
    s_client.bResync = true;
}

namespace {

// The in-flight state of each request class.
uint32_t StateOfClass(uint8_t uClass)
{
    switch (uClass) {
    case sysman::SYSMAN_CHECK_UPDATE: return SMC_CHECK_UPDATE;
    case sysman::SYSMAN_INSTALL_UPDATE: return SMC_INSTALL_UPDATE;
    case sysman::SYSMAN_IDENTIFY: return SMC_IDENTITY;
    case sysman::SYSMAN_SET_CLOCK: return SMC_SET_CLOCK;
    case sysman::SYSMAN_SET_TIMEZONE: return SMC_SET_TIMEZONE;
    case sysman::SYSMAN_GET_TIMEZONE: return SMC_GET_TIMEZONE;
    // Notices, mask and table replies land here. The value is harmless even when the machine is in
    // that state, because InFlightBusy gives false for it.
    default: return SMC_WAIT_CONNECT;
    }
}

} // namespace

// Routes one received message by class. Replies go to the callback of their slot and are dropped
// when it is empty, as after a timeout; notices go to the standing handlers. Absent fields reach
// the callbacks as 0 or empty text.
void Dispatch(const sysmanmsg& msg)
{
    // Must come before Take: afterwards the slot is either empty or holds a new request filed by
    // the callback, and the finished request can no longer be recognised.
    if (StateOfClass(msg.m_uClass) == s_client.uState && InFlightBusy(s_client.uState)) {
        s_client.bAnswered = true;
    }
    void* pUser;
    const uint8_t uCode = msg.m_uCode;
    switch (msg.m_uClass) {
    case sysman::SYSMAN_IDENTIFY:
        if (s_client.identity.IsBusy()) {
            s_client.identity.Take(pUser)(pUser, uCode, msg.GetU32(0), msg.GetText(1));
        }
        break;
    case sysman::SYSMAN_MASK:
        // Another code leaves the mask unacknowledged, so Poll sends it again after the timeout.
        if (uCode == sysman::SYSMAN_DONE) {
            s_client.bMaskAcked = true;
        }
        break;
    case sysman::SYSMAN_DEVICE_ADDED:
        if (s_client.pfnAdded && msg.m_uFieldCnt >= 3) {
            s_client.pfnAdded(s_client.pAddedUser, msg.GetText(0), msg.GetText(1), msg.GetText(2), msg.m_uParamCnt,
                              msg.m_aParam);
        }
        break;
    case sysman::SYSMAN_DEVICE_REMOVED:
        if (s_client.pfnRemoved && msg.m_uFieldCnt >= 2) {
            s_client.pfnRemoved(s_client.pRemovedUser, msg.GetText(0), msg.GetText(1));
        }
        break;
    case sysman::SYSMAN_UPDATE_PROGRESS:
        // The first three fields are required, with room for the 32-bit value and the 16-bit
        // status. The fourth is optional: GetU16 gives 0 when it is missing.
        if ((uCode == 0 || uCode == sysman::SYSMAN_DONE) && s_client.pfnProgress && msg.m_uFieldCnt >= 3 &&
            msg.GetFieldLen(0) >= 4 && msg.GetFieldLen(1) >= 2) {
            s_client.pfnProgress(s_client.pProgressUser, msg.GetU32(0), msg.GetU16(1), msg.GetText(2), msg.GetU16(3));
        }
        break;
    case sysman::SYSMAN_CHECK_UPDATE:
        if (s_client.check.IsBusy()) {
            s_client.check.Take(pUser)(pUser, uCode, msg.GetU32(0), msg.GetU32(1), msg.GetText(2), msg.GetU32(3));
        }
        break;
    case sysman::SYSMAN_INSTALL_UPDATE:
        if (s_client.install.IsBusy()) {
            s_client.install.Take(pUser)(pUser, uCode, msg.GetU32(0));
        }
        break;
    case sysman::SYSMAN_SET_CLOCK:
        if (s_client.setClock.IsBusy()) {
            s_client.setClock.Take(pUser)(pUser, uCode);
        }
        break;
    case sysman::SYSMAN_SET_TIMEZONE:
        if (s_client.setZone.IsBusy()) {
            s_client.setZone.Take(pUser)(pUser, uCode);
        }
        break;
    case sysman::SYSMAN_GET_TIMEZONE:
        if (s_client.getZone.IsBusy()) {
            s_client.getZone.Take(pUser)(pUser, uCode, msg.GetText(0));
        }
        break;
    case sysman::SYSMAN_TIMEZONE_TABLE:
        if (s_client.table.IsBusy()) {
            sysman::protocoltzlist* pTable = nullptr;
            // Field 0 is the path of a file holding the table, not the table itself. Four bytes
            // mean at least one character. If the file cannot be loaded, the callback gets a null
            // table along with the SYSMAN_DONE code.
            if (uCode == sysman::SYSMAN_DONE && msg.GetFieldLen(0) >= 4) {
                pTable = sysman::unixtzlist::Open(msg.GetText(0));
            }
            s_client.bTablePending = false;
            s_client.table.Take(pUser)(pUser, uCode, pTable);
        }
        break;
    default: break;
    }
}

uint32_t GetState()
{
    return s_client.uState;
}
bool IsConnected()
{
    return Conn().IsConnected();
}
// The mask the handlers ask for, which the service may not have acknowledged yet.
uint32_t GetMask()
{
    return s_client.uMask;
}

} // namespace sysmanclient
