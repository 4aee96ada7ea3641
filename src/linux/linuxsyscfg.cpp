/*
 * Holds the board description from system.xml in one process-wide state and answers questions
 * about settings, GPIO and PWM lines, system records and network identity. A load replaces the
 * document, passes screen size and touch panel to the touch module, refills the records and asks
 * the system manager for its identity, which OnSysmanVersion stores when the answer comes. Device
 * notices open or close the touch panel while running and announce USB storage through the event
 * sink. Narrow text from WideToNarrow lives in one shared buffer, valid only until the next call,
 * load or SysCfgFree.
 */
#include "linux/linuxsyscfg.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <new>
#include <set>

#include "linux/linuxtouch.h"
#include "runtime/assertfail.h"
#include "runtime/hostenv.h"
#include "runtime/logger.h"
#include "runtime/strutil.h"
#include "runtime/thread.h"
#include "services/appsink.h"
#include "services/sysmanclient.h"
#include "storage/xpathdoc.h"

namespace {

constexpr uint32_t USB_ANNOUNCE_DELAY_MS = 3000;
constexpr size_t MAC_READ_MAX = 1024;

const wchar_t* const SETTINGS_PREFIX = L"/system/settings/";
const wchar_t* const GPIO_PREFIX = L"/system/gpiolist/gpio[name='";
const wchar_t* const PWM_PREFIX = L"/system/pwmlist/pwm[name='";
const wchar_t* const NAME_SUFFIX = L"']";

// Element of each system record; record 1 comes from the system manager.
const wchar_t* const RECORD_PATHS[SYSCFG_CNT] = {
    L"/system/osimg",
    nullptr,
    L"/system/sysmodule",
    L"/system/platform",
};

struct sysrecord {
    bool bPresent = false;
    wstr sName;
    wstr sUnid;
    wstr sVersion;
    std::set<wstr> setFeatures;
};

// Owns the document, released with delete, and the narrow buffer, released with free.
struct syscfgstate {
    xpathdoc* pDoc = nullptr;
    uint32_t uLoadTime = 0;
    sysrecord aRecords[SYSCFG_CNT];
    char* pNarrow = nullptr;
    size_t uNarrowSize = 0;
    syscfgeventfunc pfnPost = nullptr;
};

// Built on first use, so it is ready even for a call made during static initialisation.
syscfgstate& State()
{
    static syscfgstate s_state;
    return s_state;
}

wstr GetText(xpathcontext& ctx, const wchar_t* pszExpr)
{
    wstr sText;
    ctx.GetText(xpathstr(pszExpr), sText);
    return sText;
}

// Decimal numbers read as the board's 32-bit long does: whatever leads the
// text converts (0 when nothing), saturating at the range.
int32_t ToLong(const wchar_t* pText)
{
    int32_t iValue = 0;
    strutil::ParseLong(pText, iValue);
    return iValue;
}

uint32_t ToULong(const wstr& sText)
{
    uint32_t uValue = 0;
    strutil::ParseULong(sText.Str(), uValue);
    return uValue;
}

int32_t ToLong(const wstr& sText)
{
    return ToLong(sText.Str());
}

// The first element of an expression as an iterator (null when none).
xpathitt* SelectFirst(const wstr& sExpr)
{
    syscfgstate& state = State();
    if (!state.pDoc) {
        return nullptr;
    }
    xpathitt* pItt = state.pDoc->Select(xpathstr(sExpr));
    // An iterator without a match is deleted here, so callers test only for null. They own what
    // they get and must delete it.
    if (pItt && !pItt->IsValid()) {
        delete pItt;
        pItt = nullptr;
    }
    return pItt;
}

// The prefix for GPIO lines and the name led give /system/gpiolist/gpio[name='led']. The name goes
// in as it stands, so it must hold no apostrophe.
wstr NamedLineExpr(const wchar_t* pszPrefix, const wchar_t* pszName)
{
    return wstr(pszPrefix) + pszName + NAME_SUFFIX;
}

// The loop goes on after a match, so of several usable MainLCD entries the last one counts. A size
// that is missing or unreadable converts to 0 and is skipped.
void ApplyDisplay(xpathdoc& doc)
{
    xpathitt* pItt = doc.Select(xpathstr(L"/system/fblist/fb"));
    for (; pItt && pItt->IsValid(); pItt->Next()) {
        if (GetText(*pItt, L"name") != L"MainLCD") {
            continue;
        }
        int32_t iXRes = ToLong(GetText(*pItt, L"xres"));
        int32_t iYRes = ToLong(GetText(*pItt, L"yres"));
        if (iXRes > 0 && iYRes > 0) {
            TouchSetScreenSize(0, iXRes, iYRes);
        }
    }
    delete pItt;
}

void ApplyTouch(xpathdoc& doc)
{
    xpathitt* pItt = doc.Select(xpathstr(L"/system/inputlist/input"));
    for (; pItt && pItt->IsValid(); pItt->Next()) {
        if (GetText(*pItt, L"name") != L"MainTouch") {
            continue;
        }
        // Without a device path the panel is not opened here. Rotation and limits that are missing
        // go in as 0.
        wstr sPath = GetText(*pItt, L"value");
        if (!sPath.IsEmpty()) {
            TouchOpen(0, sPath, ToLong(GetText(*pItt, L"rot")), ToLong(GetText(*pItt, L"xmin")),
                      ToLong(GetText(*pItt, L"xmax")), ToLong(GetText(*pItt, L"ymin")),
                      ToLong(GetText(*pItt, L"ymax")));
        }
    }
    delete pItt;
}

void LoadRecord(xpathdoc& doc, int iSystem)
{
    sysrecord& record = State().aRecords[iSystem];
    // Done before the path check, so the system manager's record too counts as absent after each
    // load until its answer arrives. Its version and features stay in place until then.
    record.bPresent = false;
    if (!RECORD_PATHS[iSystem]) {
        return;
    }
    // Nothing of an earlier load outlives a record that is now missing.
    record = sysrecord();
    xpathitt* pItt = doc.Select(xpathstr(RECORD_PATHS[iSystem]));
    if (pItt && pItt->IsValid()) {
        record.bPresent = true;
        record.sName = GetText(*pItt, L"name");
        record.sUnid = GetText(*pItt, L"unid");
        record.sVersion = GetText(*pItt, L"version");
        // The path is relative and searches below this record's element only. Repeated features
        // collapse in the set.
        xpathitt* pFeature = pItt->Select(xpathstr(L"featureset/feature"));
        for (; pFeature && pFeature->IsValid(); pFeature->Next()) {
            wstr sFeature = GetText(*pFeature, L".");
            if (!sFeature.IsEmpty()) {
                record.setFeatures.insert(sFeature);
            }
        }
        delete pFeature;
    }
    delete pItt;
}

// The start of each line up to 12 hex digits; colons skipped.
bool ParseMacText(const char* pText, size_t uLen, char acOut[13])
{
    // Upper-cases as it copies: 1a:2b becomes 1A2B, which is then refused for having 4 digits
    // instead of 12. A 13th digit is refused before it is stored, which leaves the last place for
    // the terminator. After a refusal the output may be half filled and unterminated.
    size_t uDigits = 0;
    for (size_t u = 0; u < uLen; ++u) {
        char c = pText[u];
        if (c == 0 || c == '\r' || c == '\n') {
            break;
        }
        if (c == ':') {
            continue;
        }
        bool bHex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!bHex || uDigits == 12) {
            return false;
        }
        acOut[uDigits++] = (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    acOut[uDigits] = 0;
    return uDigits == 12;
}

} // namespace

void SysCfgLoad()
{
    SysCfgLoadDocument(std::unique_ptr<xpathdoc>(xpathdoc::Load(hostenv::Path("/var/system.xml").Str())));
}

// Takes ownership of the document and may be called again; the old document and the narrow buffer
// are freed first. A null pointer stands for a failed load.
void SysCfgLoadDocument(std::unique_ptr<xpathdoc> pDoc)
{
    syscfgstate& state = State();
    // The quiet time for USB notices counts from here, so each load starts it anew.
    state.uLoadTime = NowMs();
    free(state.pNarrow);
    state.pNarrow = nullptr;
    state.uNarrowSize = 0;
    sysmanclient::SetDeviceAddedHandler(OnDeviceAdded, nullptr);
    sysmanclient::SetDeviceRemovedHandler(OnDeviceRemoved, nullptr);

    delete state.pDoc;
    state.pDoc = pDoc.release();
    if (!state.pDoc) {
        Log(LOG_ERR, "Could not load system.xml!");
        // An empty document under the same root lets the steps below run without null checks;
        // their queries just find nothing.
        state.pDoc = xpathdoc::Create(xpathstr(L"system"));
    }
    Log(LOG_NOTICE, "Running on system board \"%s\"", ustr(SysCfgGetSetting(L"name")).Str());
    ApplyDisplay(*state.pDoc);
    ApplyTouch(*state.pDoc);
    for (int i = 0; i < SYSCFG_CNT; ++i) {
        LoadRecord(*state.pDoc, i);
    }
    // A busy slot means the request from an earlier load is still waiting.
    sysmanclient::RequestIdentity(OnSysmanVersion, nullptr);
}

// Settings read as empty and line lookups find nothing afterwards. The system records and the
// event sink are kept.
void SysCfgFree()
{
    syscfgstate& state = State();
    free(state.pNarrow);
    state.pNarrow = nullptr;
    state.uNarrowSize = 0;
    delete state.pDoc;
    state.pDoc = nullptr;
}

// A missing document and a missing setting both give empty text.
wstr SysCfgGetSetting(const wchar_t* pszName)
{
    wstr sText;
    if (State().pDoc) {
        State().pDoc->GetText(xpathstr(wstr(SETTINGS_PREFIX) + pszName), sText);
    }
    return sText;
}

void SysCfgGetGpio(const wchar_t* pszName, gpiorecord& gpio)
{
    // Cleared first, so an unknown name leaves a default record and not the caller's old values.
    gpio = gpiorecord();
    xpathitt* pItt = SelectFirst(NamedLineExpr(GPIO_PREFIX, pszName));
    if (!pItt) {
        return;
    }
    gpio.sExportId = GetText(*pItt, L"exportid");
    gpio.sExport = GetText(*pItt, L"export");
    gpio.sUnexport = GetText(*pItt, L"unexport");
    gpio.sDirection = GetText(*pItt, L"direction");
    gpio.sValue = GetText(*pItt, L"value");
    delete pItt;
}

// Reads the raw range of the line, then narrows it to the part between minsp and maxsp, which are
// fractions of that range. With min 0, max 255, minsp 0.1 and maxsp 0.5 the result is 25 to 127,
// fractions cut off.
void SysCfgGetPwm(const wchar_t* pszName, pwmrecord& pwm)
{
    pwm = pwmrecord();
    xpathitt* pItt = SelectFirst(NamedLineExpr(PWM_PREFIX, pszName));
    if (!pItt) {
        return;
    }
    pwm.sPath = GetText(*pItt, L"brightness");
    wstr sMin;
    wstr sMax;
    pItt->GetText(xpathstr(L"min"), sMin);
    uint32_t uMin = ToULong(sMin);
    uint32_t uMax = 100;
    if (pItt->GetText(xpathstr(L"max"), sMax)) {
        uMax = ToULong(sMax);
        // A given maximum must lie above the minimum, so 50 and 50 become 50 and 51. At the top of
        // the 32-bit range adding 1 would wrap to 0, so the value stays.
        if (uMax <= uMin) {
            uMax = uMin == UINT32_MAX ? uMin : uMin + 1;
        }
    }
    double dMinSp = 0;
    double dMaxSp = 0;
    // Both fractions must parse; with only one of them the raw range stands.
    if (strutil::ParseDouble(GetText(*pItt, L"minsp").Str(), dMinSp) &&
        strutil::ParseDouble(GetText(*pItt, L"maxsp").Str(), dMaxSp)) {
        // "nan" reads as a number too; it clamps to 0
        dMinSp = !(dMinSp > 0) ? 0 : (dMinSp > 1 ? 1 : dMinSp);
        dMaxSp = !(dMaxSp > 0) ? 0 : (dMaxSp > 1 ? 1 : dMaxSp);
        // Subtracted as double, because unsigned subtraction would wrap if the maximum were the
        // smaller one.
        double dRange = static_cast<double>(uMax) - uMin;
        uint32_t uNewMin = static_cast<uint32_t>(uMin + dMinSp * dRange);
        uint32_t uNewMax = static_cast<uint32_t>(uMin + dMaxSp * dRange);
        // Equal ends are moved one step apart without going below the raw minimum. In a range of 0
        // to 100, two fractions of 0.5 give 49 to 50, and two of 0 give 0 to 1.
        if (uNewMin == uNewMax) {
            if (uNewMin > uMin) {
                --uNewMin;
            } else {
                ++uNewMax;
            }
        }
        uMin = uNewMin;
        uMax = uNewMax;
    }
    pwm.uMin = uMin;
    pwm.uMax = uMax;
    delete pItt;
}

// For the system manager this stays false until it has answered the identity request.
bool SysCfgIsPresent(int iSystem)
{
    ASSERT(iSystem >= 0);
    ASSERT(iSystem<SYSCFG_CNT);
    return State().aRecords[iSystem].bPresent;
}

wstr SysCfgGetName(int iSystem)
{
    ASSERT(iSystem >= 0);
    ASSERT(iSystem<SYSCFG_CNT);
    return State().aRecords[iSystem].sName;
}

wstr SysCfgGetVersion(int iSystem)
{
    ASSERT(iSystem >= 0);
    ASSERT(iSystem<SYSCFG_CNT);
    return State().aRecords[iSystem].sVersion;
}

bool SysCfgHasFeature(int iSystem, const wchar_t* pszFeature)
{
    ASSERT(iSystem >= 0);
    ASSERT(iSystem<SYSCFG_CNT);
    const std::set<wstr>& setFeatures = State().aRecords[iSystem].setFeatures;
    return setFeatures.find(wstr(pszFeature)) != setFeatures.end();
}

const char* WideToNarrow(const wstr& sText)
{
    syscfgstate& state = State();
    // UTF-8, so names outside Latin-1 reach the C library intact.
    size_t uBytes = EncodeUtf8(sText.Str(), nullptr);
    // Equality is too small as well, since the terminator needs one byte more: 8 bytes of text
    // need a size of 9. The buffer starts at size 0, so even empty text allocates one.
    if (uBytes >= state.uNarrowSize) {
        // The new block is had before the old one is freed, so a failed allocation returns null
        // and leaves the old buffer and its size in step.
        char* pNew = static_cast<char*>(malloc(uBytes + 1));
        if (!pNew) {
            return nullptr;
        }
        free(state.pNarrow);
        state.pNarrow = pNew;
        state.uNarrowSize = uBytes + 1;
    }
    EncodeUtf8(sText.Str(), state.pNarrow);
    return state.pNarrow;
}

void OnDeviceAdded(void* /*pUser*/, const wchar_t* pKind, const wchar_t* pName, const wchar_t* pNode,
                   uint32_t uParamCnt, const sysman::sysmanparam* pParams)
{
    wstr sKind(pKind);
    wstr sName(pName);
    wstr sNode(pNode);
    LogPrintF(stdout, LOG_INFO, "DevAdd(x,%s,%s,%s,%u,x)\n", ustr(sKind).Str(), ustr(sName).Str(), ustr(sNode).Str(),
              uParamCnt);
    fflush(stdout);
    if (sKind == L"input" && sName == L"MainTouch") {
        static const wchar_t* const KEYS[5] = {L"rot", L"xmin", L"xmax", L"ymin", L"ymax"};
        // Parameters may come in any order. Absent ones stay 0, and a repeated key takes its last
        // value. The order of the keys must match the arguments of TouchOpen below.
        int32_t aiValues[5] = {0, 0, 0, 0, 0};
        for (uint32_t u = 0; pParams && u < uParamCnt; ++u) {
            for (int k = 0; k < 5; ++k) {
                if (pParams[u].pKey && pParams[u].pValue && wcscmp(pParams[u].pKey, KEYS[k]) == 0) {
                    aiValues[k] = ToLong(pParams[u].pValue);
                }
            }
        }
        TouchOpen(0, sNode, aiValues[0], aiValues[1], aiValues[2], aiValues[3], aiValues[4]);
    } else if (sKind == L"storage" && sName == L"USB") {
        // Notices in the first seconds are for devices present at start.
        if (ElapsedMs(State().uLoadTime) >= USB_ANNOUNCE_DELAY_MS && State().pfnPost) {
            // A notice 2999 ms after the load posts nothing, one at 3000 ms does, provided a sink
            // is set.
            State().pfnPost(-1, int(PAGEEVENT_USB_ATTACHED), 0, 0);
        }
    }
}

void OnDeviceRemoved(void* /*pUser*/, const wchar_t* pKind, const wchar_t* pName)
{
    wstr sKind(pKind);
    wstr sName(pName);
    LogPrintF(stdout, LOG_INFO, "DevRem(x,%s,%s)\n", ustr(sKind).Str(), ustr(sName).Str());
    fflush(stdout);
    if (sKind == L"input" && sName == L"MainTouch") {
        TouchClose(0);
    }
}

void OnSysmanVersion(void* /*pUser*/, uint8_t uCode, uint32_t uVersion, const wchar_t* pFeatures)
{
    // Any other code leaves the record as it was, so it stays absent if no answer was stored since
    // the load.
    if (uCode != 2) {
        return;
    }
    sysrecord& record = State().aRecords[SYSCFG_SYSMAN];
    record.bPresent = true;
    // The top byte is the first number, the next byte the second and the low 16 bits the third:
    // 0x01020003 splits into 1, 2 and 3.
    record.sVersion = strutil::VersionToWStr(uVersion >> 24, (uVersion >> 16) & 0xFF, uVersion & 0xFFFF, false);
    // Replaced as a whole, so features from an earlier answer do not linger.
    record.setFeatures.clear();
    const wchar_t* p = pFeatures ? pFeatures : L"";
    while (*p) {
        // Splits at commas: "a,b" gives a and b. An empty piece between two commas is stored as
        // empty text, but a comma at the end adds nothing, because the loop stops at the
        // terminator.
        const wchar_t* pEnd = wcschr(p, L',');
        size_t uLen = pEnd ? static_cast<size_t>(pEnd - p) : wcslen(p);
        record.setFeatures.insert(wstr(p, static_cast<uint32_t>(uLen)));
        if (!pEnd) {
            break;
        }
        p = pEnd + 1;
    }
}

// A null function turns the USB event off.
void SysCfgSetEventSink(syscfgeventfunc pfnPost)
{
    State().pfnPost = pfnPost;
}

bool ParseMacAddress(const char* pText, size_t uLen, char acOut[13])
{
    return ParseMacText(pText, uLen, acOut);
}

const char* GetMacAddress()
{
    static char s_acMac[13] = "000000000000";
    static bool s_bRead = false;
    if (!s_bRead) {
        // Set before the file is opened, so the file is tried once per process. If it is missing
        // or malformed, the zeros remain for good.
        s_bRead = true;
        FILE* pFile = fopen(hostenv::Path("/var/macaddr").Str(), "rbe");
        if (pFile) {
            char acBuf[MAC_READ_MAX];
            // The bytes read carry no terminator, so the parser gets their count.
            size_t uLen = fread(acBuf, 1, sizeof(acBuf), pFile);
            fclose(pFile);
            // Parsed into a local first, because a refused text can leave its output half written.
            char acMac[13];
            if (ParseMacText(acBuf, uLen, acMac)) {
                memcpy(s_acMac, acMac, sizeof(s_acMac));
            }
        }
    }
    return s_acMac;
}

// In the kernel's route table the first column is the interface and the second the destination in
// hex, all zeros for the default route. The first such line wins, and the heading line does not
// match. When none is found, the output is left untouched.
bool FindDefaultRouteInterface(const char* szRouteFile, char acIf[16])
{
    FILE* pFile = fopen(szRouteFile, "re");
    if (!pFile) {
        return false;
    }
    bool bFound = false;
    char acLine[512];
    while (!bFound && fgets(acLine, sizeof(acLine), pFile)) {
        char acName[16];
        char acDest[16];
        // The width of 15 leaves room for the terminator in the 16-byte arrays.
        if (sscanf(acLine, "%15s %15s", acName, acDest) == 2 && strcmp(acDest, "00000000") == 0) {
            memcpy(acIf, acName, sizeof(acName));
            bFound = true;
        }
    }
    fclose(pFile);
    return bFound;
}

// Reports the first IPv4 address of the interface that holds the default route. Without a route,
// or when that interface has no such address, the result is 0.0.0.0.
astr GetIpAddress()
{
    char acIf[16];
    if (!FindDefaultRouteInterface("/proc/net/route", acIf)) {
        return astr("0.0.0.0");
    }
    astr sAddress("0.0.0.0");
    struct ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) == 0) {
        for (struct ifaddrs* p = pList; p; p = p->ifa_next) {
            // An entry can lack an address, so the pointer is tested before the family is read.
            if (p->ifa_addr && p->ifa_addr->sa_family == AF_INET && strcmp(p->ifa_name, acIf) == 0) {
                char acText[INET_ADDRSTRLEN];
                const struct sockaddr_in* pIn = reinterpret_cast<const struct sockaddr_in*>(p->ifa_addr);
                if (inet_ntop(AF_INET, &pIn->sin_addr, acText, sizeof(acText))) {
                    sAddress = acText;
                }
                break;
            }
        }
        freeifaddrs(pList);
    }
    return sAddress;
}

const char* GetDeviceUuid()
{
    return "00000000-0000-0000-0000-000000000000";
}
