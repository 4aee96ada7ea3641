/*
 * Decides which screensaver playlist and slide folder are in use at each time of day.
 * ScanDirectory reads the list files, Rescan settles whether the file's or the stored custom times
 * are in force, Reschedule picks a list and the period for which that choice holds, and
 * SelectPlaylist passes it to the video and image code. Tick reschedules when the clock leaves
 * that period. A preview overrides window and selection while the schedule goes on being tracked
 * underneath. All of it shares s_ss and avPlaylists, and indices into the latter hold only until
 * the next scan.
 */
#include "pages/ssman.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "config/cfgsetting.h"
#include "images/images.h"
#include "linux/linuxsyscfg.h"
#include "pages/videostate.h"
#include "runtime/assertfail.h"
#include "runtime/logger.h"
#include "runtime/strutil.h"
#include "runtime/wallclock.h"
#include "services/appsink.h"
#include "storage/filesys.h"

std::vector<ssplaylist> ssman::avPlaylists;

namespace {

const wchar_t DEFAULT_LIST[] = L"list.txt";
const wchar_t LIST_PREFIX[] = L"list";
const wchar_t LIST_EXT[] = L"txt";
// The array size less its terminator, so 4 characters are compared.
constexpr size_t LIST_PREFIX_LEN = sizeof(LIST_PREFIX) / sizeof(LIST_PREFIX[0]) - 1;
constexpr rect WINDOW_START = {0, 0, 100, 100};
constexpr int DIRECTIVE_MARK = ':';
const char WHITE_SPACE[] = " \t\n\v\f\r";
// The read buffer: a line of LIST_LINE_MAX bytes, its line feed and the terminator.
constexpr uint32_t LINE_BUF = ssman::LIST_LINE_MAX + 2;

struct ssvideowindow {
    rect r = WINDOW_START;
    uint32_t uRotation = 0;
};

// Everything but the lists themselves; Init resets it as a whole.
struct ssstate {
    wstr sDefaultSlides;
    // What SelectPlaylist last handed on; it acts only when the name or the slide folder differs
    // from these.
    wstr sLastList;
    wstr sLastSlides;
    bool bRescanNeeded = true;
    bool bFolderRead = false;
    bool bClockTested = false;
    bool bScheduleDisabled = true;
    bool bPreview = false;
    ssvideowindow normal;
    ssvideowindow preview;
    // Index into avPlaylists, or -1 for the default list. It is kept up to date during a preview
    // too.
    int32_t iScheduled = -1;
    time_t tPeriodStart = 0;
    time_t tPeriodEnd = 0;
    uint32_t uReschedules = 0;
};

ssstate s_ss;

const appsink::screensaverhooks HOOKS = {ssman::Rescan};

bool IsSpace(char c)
{
    // strchr also finds the terminator, so without the zero test the end of a string would count
    // as white space and the skipping loops would run past it.
    return c != 0 && strchr(WHITE_SPACE, c) != nullptr;
}

bool SameWindow(const ssvideowindow& w, const rect& r, uint32_t uRotation)
{
    return w.r.x == r.x && w.r.y == r.y && w.r.w == r.w && w.r.h == r.h && w.uRotation == uRotation;
}

// "daypart" with two words: the first is the start, the rest the end.
void ReadDaypart(char* pArg, ssdaypart& dp)
{
    char* pEnd = pArg;
    while (*pEnd && !IsSpace(*pEnd)) {
        ++pEnd;
    }
    // A single word is no valid span; both times stay as they were.
    if (*pEnd == 0) {
        return;
    }
    *pEnd++ = 0;
    while (IsSpace(*pEnd)) {
        ++pEnd;
    }
    dp.uStart = strutil::ParseTimeOfDay(wstr::FromUtf8(pArg).Str());
    dp.uEnd = strutil::ParseTimeOfDay(wstr::FromUtf8(pEnd).Str());
}

// Turns "promo\summer\" into "promo/summer". An empty argument clears the folder, while a name
// that IsSafeRelativeName refuses leaves the earlier value.
void ReadSlides(const char* pArg, wstr& sSlides)
{
    std::wstring sPath(wstr::FromUtf8(pArg).Str());
    std::replace(sPath.begin(), sPath.end(), L'\\', L'/');
    if (!sPath.empty() && sPath.back() == L'/') {
        sPath.pop_back();
    }
    if (!sPath.empty() && !IsSafeRelativeName(sPath.c_str())) {
        return;
    }
    sSlides = wstr(sPath.c_str());
}

// Splits the line in place: ":slides promo" gives the keyword "slides" and the argument "promo".
// Unknown keywords are ignored, and a later directive of the same kind overrides an earlier one.
void ReadDirective(char* pLine, ssdaypart& dp, wstr& sSlides)
{
    size_t uLen = strlen(pLine);
    while (uLen > 0 && IsSpace(pLine[uLen - 1])) {
        pLine[--uLen] = 0;
    }
    char* pKeyword = pLine + 1;
    char* pArg = pKeyword;
    while (*pArg && !IsSpace(*pArg)) {
        ++pArg;
    }
    if (*pArg) {
        *pArg++ = 0;
        while (IsSpace(*pArg)) {
            ++pArg;
        }
    }
    if (strcmp(pKeyword, "daypart") == 0) {
        ReadDaypart(pArg, dp);
    } else if (strcmp(pKeyword, "slides") == 0) {
        ReadSlides(pArg, sSlides);
    } else if (strcmp(pKeyword, "inactive") == 0) {
        dp.bActive = false;
    }
}

// The prefix is case-sensitive but the extension is not: "list2.TXT" counts, "List2.txt" does not.
// The default list is left out, as it is the fallback and has no daypart.
bool IsAdditionalList(const wstr& sName, bool bIsDir)
{
    return !bIsDir && !(sName == DEFAULT_LIST) && wcsncmp(sName.Str(), LIST_PREFIX, LIST_PREFIX_LEN) == 0 &&
           strutil::FileExtLower(sName.Str()) == LIST_EXT;
}

void ReadFolder()
{
    const char* szFolder = GetSysPath(SYSPATH_SCREENSAVER);
    std::unique_ptr<filesysdiritt> pDir(szFolder ? filesysdiritt::Open(szFolder) : nullptr);
    // Tells ApplyCustomDayparts whether a list's absence means anything.
    s_ss.bFolderRead = pDir != nullptr;
    if (!pDir) {
        return;
    }
    wstr sName;
    bool bIsDir = false;
    while (pDir->Next(sName, bIsDir)) {
        ssplaylist pl;
        if (IsAdditionalList(sName, bIsDir) && ssman::ReadListFile(sName.Str(), pl.dpFile, pl.sSlides)) {
            pl.sName = sName;
            pl.dpInForce = pl.dpFile;
            ssman::avPlaylists.push_back(pl);
        }
    }
}

// Stored values replace the file's; a list without any stores its own.
// Entries of lists that are gone are pruned, but only after a folder that
// could be read: an unreadable one says nothing about what is gone.
void ApplyCustomDayparts()
{
    for (ssplaylist& pl : ssman::avPlaylists) {
        ssdaypart& dp = pl.dpInForce;
        if (!vCfgSetting.FindDaypart(pl.sName, dp.bActive, dp.uStart, dp.uEnd)) {
            // The values in force may be left from an earlier pass, so they are reset to the
            // file's before being stored.
            dp = pl.dpFile;
            vCfgSetting.SetDaypart(pl.sName, dp.bActive, dp.uStart, dp.uEnd);
        }
    }
    if (!s_ss.bFolderRead) {
        return;
    }
    // Names are gathered first and deleted afterwards, so that no deletion shifts the indices
    // being walked.
    std::set<wstr> setGone;
    for (uint32_t u = 0; u < vCfgSetting.GetDaypartCount(); ++u) {
        setGone.insert(vCfgSetting.GetDaypart(u).sFile);
    }
    for (const ssplaylist& pl : ssman::avPlaylists) {
        setGone.erase(pl.sName);
    }
    for (const wstr& sName : setGone) {
        vCfgSetting.DeleteDaypart(sName);
    }
}

// The winner among the active lists and the span [s, e) in which the
// choice holds: later lists in name order win, and later lists that start
// within the span cut it short.
int32_t Choose(uint32_t uNow, uint32_t& uS, uint32_t& uE)
{
    int32_t iIdx = -1;
    uS = 0;
    uE = ssman::DAY_SECONDS;
    for (size_t u = 0; u < ssman::avPlaylists.size(); ++u) {
        const ssdaypart& dp = ssman::avPlaylists[u].dpInForce;
        if (!dp.bActive) {
            continue;
        }
        // A start at or after the end wraps past midnight. For 22:00 to 06:00, 23:00 gives the
        // span 22:00 to 24:00 and 03:00 gives 00:00 to 06:00; equal times cover the whole day.
        if (dp.uStart < dp.uEnd) {
            if (dp.uStart <= uNow && uNow < dp.uEnd) {
                uS = dp.uStart;
                uE = dp.uEnd;
                iIdx = static_cast<int32_t>(u);
            }
        } else if (uNow >= dp.uStart) {
            uS = dp.uStart;
            uE = ssman::DAY_SECONDS;
            iIdx = static_cast<int32_t>(u);
        } else if (uNow < dp.uEnd) {
            uS = 0;
            uE = dp.uEnd;
            iIdx = static_cast<int32_t>(u);
        }
    }
    // With no winner this starts at 0, so every active list can bound the span of the default
    // list.
    for (size_t u = static_cast<size_t>(iIdx + 1); u < ssman::avPlaylists.size(); ++u) {
        const ssdaypart& dp = ssman::avPlaylists[u].dpInForce;
        if (!dp.bActive) {
            continue;
        }
        // With list A from 08:00 to 12:00 and a later B from 10:00 to 11:00, A wins at 09:00 and
        // holds until 10:00. At 11:30 A wins again, and B's end moves the start to 11:00.
        if (uS < dp.uEnd && dp.uEnd <= uNow) {
            uS = dp.uEnd;
        }
        if (uS < dp.uStart && dp.uStart <= uE) {
            uE = dp.uStart;
        }
    }
    return iIdx;
}

time_t AtSecondOfDay(const struct tm& tmToday, uint32_t uSeconds)
{
    struct tm tmAt = tmToday;
    tmAt.tm_hour = static_cast<int>(uSeconds / 3600);
    tmAt.tm_min = static_cast<int>(uSeconds / 60 % 60);
    tmAt.tm_sec = static_cast<int>(uSeconds % 60);
    // Lets the conversion work out daylight saving for that moment, which may differ from the
    // current one.
    tmAt.tm_isdst = -1;
    return wallclock::FromLocal(tmAt);
}

// Needs uS at or before the current second and uE after it, as the unsigned differences below
// would wrap otherwise.
void SetPeriod(time_t tNow, const struct tm& tmNow, uint32_t uS, uint32_t uE)
{
    uint32_t uNow = static_cast<uint32_t>(tmNow.tm_hour * 3600 + tmNow.tm_min * 60 + tmNow.tm_sec);
    s_ss.tPeriodStart = AtSecondOfDay(tmNow, uS);
    s_ss.tPeriodEnd = AtSecondOfDay(tmNow, uE);
    // On a daylight-saving change day the conversion can put the start
    // after now or the end before it, and the tick would then reschedule
    // on every pass; such a bound is measured from now instead.
    if (s_ss.tPeriodStart > tNow) {
        // With the time at 09:00 and a start of 08:00, the start becomes 3600 seconds before now.
        s_ss.tPeriodStart = tNow - static_cast<time_t>(uNow - uS);
    }
    if (s_ss.tPeriodEnd <= tNow) {
        s_ss.tPeriodEnd = tNow + static_cast<time_t>(uE - uNow);
    }
}

void SendWindow(const ssvideowindow& w)
{
    video::SetWindow(w.r, w.uRotation);
}

// The setters of the daypart in force act only in custom mode and on a
// change, which is stored at once.
template <typename T> void SetInForce(uint32_t uIdx, T ssdaypart::*pField, T value)
{
    using ssman::avPlaylists;
    ASSERT(uIdx<avPlaylists.size());
    ssplaylist& pl = avPlaylists[uIdx];
    // Outside custom mode the file's times are in force, and the next Rescan would overwrite a
    // change.
    if (!vCfgSetting.IsCustomDayparts() || pl.dpInForce.*pField == value) {
        return;
    }
    pl.dpInForce.*pField = value;
    vCfgSetting.SetDaypart(pl.sName, pl.dpInForce.bActive, pl.dpInForce.uStart, pl.dpInForce.uEnd);
    ssman::Reschedule();
}

} // namespace

namespace ssman {

void Init()
{
    avPlaylists.clear();
    // Sets bRescanNeeded again, so the first Rescan reads the folder.
    s_ss = ssstate();
    time_t tNow = wallclock::Now();
    // An empty period contains no moment, so an enabled schedule is worked out at the next Tick.
    s_ss.tPeriodStart = tNow;
    s_ss.tPeriodEnd = tNow;
    SendWindow(s_ss.normal);
    appsink::SetScreensaverHooks(&HOOKS);
}

void Tick()
{
    // Until the system manager's configuration is present the schedule stays off and the default
    // list is used. The feature is looked up once, and the result holds until the next Init.
    if (!s_ss.bClockTested && SysCfgIsPresent(SYSCFG_SYSMAN)) {
        s_ss.bClockTested = true;
        s_ss.bScheduleDisabled = !SysCfgHasFeature(SYSCFG_SYSMAN, L"time");
        Reschedule();
    }
    if (!s_ss.bScheduleDisabled) {
        time_t tNow = wallclock::Now();
        if (tNow < s_ss.tPeriodStart || tNow >= s_ss.tPeriodEnd) {
            Reschedule();
        }
    }
}

void Cleanup()
{
    // Unhooked first, so no Rescan can come in through the hooks once the lists are cleared.
    appsink::SetScreensaverHooks(nullptr);
    video::SetState(video::VIDEOSTATE_STOP);
    avPlaylists.clear();
}

void ReadListLines(FILE* pFile, ssdaypart& dp, wstr& sSlides)
{
    char acLine[LINE_BUF];
    bool bInLongLine = false;
    // fgets fills at most LIST_LINE_MAX + 1 characters, so a line of exactly LIST_LINE_MAX bytes
    // still arrives with its line feed; one byte more and it counts as too long.
    while (fgets(acLine, sizeof(acLine), pFile)) {
        size_t uLen = strlen(acLine);
        bool bEnded = uLen > 0 && acLine[uLen - 1] == '\n';
        bool bSkip = bInLongLine;
        // A full buffer without the line feed: the line is too long, and
        // the reads that carry its rest go with it.
        if (!bEnded && uLen == sizeof(acLine) - 1) {
            bInLongLine = true;
            continue;
        }
        bInLongLine = false;
        // This read is the tail of a long line; parsed, a colon at its start would pass for a
        // directive.
        if (bSkip) {
            continue;
        }
        char* pLine = acLine[0] == '\r' ? acLine + 1 : acLine;
        if (*pLine == DIRECTIVE_MARK) {
            ReadDirective(pLine, dp, sSlides);
        }
    }
}

// The outputs are reset only once the file is open, so a failure leaves them untouched. A file
// without directives yields an active-by-default daypart ending at DAYPART_END_DEFAULT.
bool ReadListFile(const wchar_t* pszName, ssdaypart& dp, wstr& sSlides)
{
    const char* szPath = GetSysPath(SYSPATH_SCREENSAVER, pszName);
    FILE* pFile = szPath ? OpenRegularFile(szPath) : nullptr;
    if (!pFile) {
        return false;
    }
    dp = ssdaypart();
    dp.uEnd = DAYPART_END_DEFAULT;
    sSlides = wstr();
    ReadListLines(pFile, dp, sSlides);
    fclose(pFile);
    return true;
}

void ScanDirectory()
{
    avPlaylists.clear();
    // Forgetting the name makes SelectPlaylist start the list again even if the same one wins, as
    // its contents may have changed.
    s_ss.sLastList = wstr();
    // The default list's own times are read but dropped; only its slides count.
    ssdaypart dpScratch;
    if (!ReadListFile(DEFAULT_LIST, dpScratch, s_ss.sDefaultSlides)) {
        s_ss.sDefaultSlides = wstr();
    }
    ReadFolder();
    // Folder order is arbitrary, while Choose lets the later name win, so sorting is what makes
    // the priority predictable.
    std::sort(avPlaylists.begin(), avPlaylists.end(),
              [](const ssplaylist& a, const ssplaylist& b) { return a.sName < b.sName; });
    // Must be cleared before Rescan, which would otherwise call back here without end.
    s_ss.bRescanNeeded = false;
    Rescan();
}

// Recomputes the times in force from lists already in memory; the folder is read only while
// bRescanNeeded is set.
void Rescan()
{
    if (s_ss.bRescanNeeded) {
        ScanDirectory();
        return;
    }
    if (vCfgSetting.IsCustomDayparts()) {
        ApplyCustomDayparts();
    } else {
        for (ssplaylist& pl : avPlaylists) {
            pl.dpInForce = pl.dpFile;
        }
    }
    Reschedule();
}

void Reschedule()
{
    ++s_ss.uReschedules;
    time_t tNow = wallclock::Now();
    struct tm tmNow = {};
    // The old period stays, so if it has run out, an enabled schedule tries again at each Tick.
    if (!wallclock::ToLocal(tNow, tmNow)) {
        Log(LOG_ERR, "SSMan: the local time cannot be read");
        return;
    }
    uint32_t uNow = static_cast<uint32_t>(tmNow.tm_hour * 3600 + tmNow.tm_min * 60 + tmNow.tm_sec);
    uint32_t uS = 0;
    uint32_t uE = DAY_SECONDS;
    int32_t iIdx = -1;
    // With the schedule off or no lists, -1 and the whole day remain: the default list until
    // midnight.
    if (!s_ss.bScheduleDisabled && !avPlaylists.empty()) {
        iIdx = Choose(uNow, uS, uE);
    }
    SetPeriod(tNow, tmNow, uS, uE);
    s_ss.iScheduled = iIdx;
    // A preview keeps its own selection; EndPreview applies the index recorded above.
    if (!s_ss.bPreview) {
        SelectPlaylist(iIdx, false);
    }
}

// An index outside the lists, such as -1, selects the default list. bStopNow is passed on to the
// video code: false from the schedule, true from the preview.
void SelectPlaylist(int32_t iIdx, bool bStopNow)
{
    wstr sName(DEFAULT_LIST);
    wstr sSlides = s_ss.sDefaultSlides;
    if (iIdx >= 0 && static_cast<size_t>(iIdx) < avPlaylists.size()) {
        sName = avPlaylists[static_cast<size_t>(iIdx)].sName;
        sSlides = avPlaylists[static_cast<size_t>(iIdx)].sSlides;
    }
    // Reschedule runs far more often than the winner changes, and this keeps the playing list from
    // being restarted.
    if (!(sName == s_ss.sLastList)) {
        s_ss.sLastList = sName;
        printf("SSMan: playlist \"%s\"\n", ustr(sName).Str());
        video::PlayPlaylist(GetSysPathW(SYSPATH_SCREENSAVER, sName.Str()), bStopNow);
    }
    // Compared apart from the name, so two lists sharing a slide folder do not reload the
    // wallpaper.
    if (!(sSlides == s_ss.sLastSlides)) {
        s_ss.sLastSlides = sSlides;
        printf("SSMan: slides \"%s\"\n", ustr(sSlides).Str());
        images::SetWallpaperDir(sSlides.Str());
        images::LoadWallpaper();
    }
}

// During a preview the window is only remembered; EndPreview sends it.
void SetWindowRect(const rect& r, uint32_t uRotation)
{
    if (SameWindow(s_ss.normal, r, uRotation)) {
        return;
    }
    s_ss.normal = {r, uRotation};
    if (!s_ss.bPreview) {
        SendWindow(s_ss.normal);
    }
}

void SetPreviewRect(const rect& r, uint32_t uRotation)
{
    if (SameWindow(s_ss.preview, r, uRotation)) {
        return;
    }
    s_ss.preview = {r, uRotation};
    if (s_ss.bPreview) {
        SendWindow(s_ss.preview);
    }
}

void SetVideoStateA()
{
    video::SetState(video::VIDEOSTATE_PLAY);
}

void SetVideoStateB()
{
    video::SetState(video::VIDEOSTATE_PAUSE);
}

void SetVideoOff()
{
    video::SetState(video::VIDEOSTATE_STOP);
}

void NextVideo()
{
    video::RequestNext();
}

// May be called again during a preview to switch lists; the window is sent only on entry.
void StartPreview(int32_t iIdx)
{
    if (!s_ss.bPreview) {
        s_ss.bPreview = true;
        SendWindow(s_ss.preview);
    }
    SelectPlaylist(iIdx, true);
}

void EndPreview()
{
    if (!s_ss.bPreview) {
        return;
    }
    SendWindow(s_ss.normal);
    s_ss.bPreview = false;
    // The schedule may have moved on during the preview, so this takes the current choice, not the
    // one from before.
    SelectPlaylist(s_ss.iScheduled, true);
}

bool IsCustomEnabled()
{
    return vCfgSetting.IsCustomDayparts();
}

void SetCustomEnabled(bool bOn)
{
    if (bOn == vCfgSetting.IsCustomDayparts()) {
        return;
    }
    vCfgSetting.SetCustomDayparts(bOn);
    // Switches each list between its file's times and the stored ones, then reschedules.
    Rescan();
}

uint32_t GetPlaylistCount()
{
    return static_cast<uint32_t>(avPlaylists.size());
}

const wchar_t* GetDefaultListName()
{
    return DEFAULT_LIST;
}

const wstr& GetPlaylistName(uint32_t uIdx)
{
    ASSERT(uIdx<avPlaylists.size());
    return avPlaylists[uIdx].sName;
}

bool IsPlaylistActive(uint32_t uIdx)
{
    ASSERT(uIdx<avPlaylists.size());
    return avPlaylists[uIdx].dpInForce.bActive;
}

// The time in force: the stored one in custom mode, otherwise the file's.
uint32_t GetPlaylistStart(uint32_t uIdx)
{
    ASSERT(uIdx<avPlaylists.size());
    return avPlaylists[uIdx].dpInForce.uStart;
}

uint32_t GetPlaylistEnd(uint32_t uIdx)
{
    ASSERT(uIdx<avPlaylists.size());
    return avPlaylists[uIdx].dpInForce.uEnd;
}

void SetPlaylistActive(uint32_t uIdx, bool bActive)
{
    SetInForce(uIdx, &ssdaypart::bActive, bActive);
}

void SetPlaylistStart(uint32_t uIdx, uint32_t uSeconds)
{
    SetInForce(uIdx, &ssdaypart::uStart, uSeconds);
}

void SetPlaylistEnd(uint32_t uIdx, uint32_t uSeconds)
{
    SetInForce(uIdx, &ssdaypart::uEnd, uSeconds);
}

// In custom mode the Rescan finds no stored entry, takes the file's times and stores those.
void ResetPlaylist(uint32_t uIdx)
{
    ASSERT(uIdx<avPlaylists.size());
    vCfgSetting.DeleteDaypart(avPlaylists[uIdx].sName);
    Rescan();
}

int32_t GetScheduledIndex()
{
    return s_ss.iScheduled;
}

time_t GetPeriodStart()
{
    return s_ss.tPeriodStart;
}

// Exclusive: at this very second Tick already reschedules.
time_t GetPeriodEnd()
{
    return s_ss.tPeriodEnd;
}

bool IsScheduleEnabled()
{
    return !s_ss.bScheduleDisabled;
}

uint32_t GetRescheduleCount()
{
    // Counts attempts, including those that failed to read the local time.
    return s_ss.uReschedules;
}

} // namespace ssman
