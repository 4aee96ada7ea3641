// The screensaver manager: picks the playlist of the screensaver folder
// whose daypart holds the local time (the default "list.txt" when none
// does), keeps the video service and the wallpaper slideshow on it, holds
// the normal and preview video windows and turns the pages' play, pause
// and stop wishes into video requests. Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "gfx/rectrgn.h"
#include "runtime/wstr.h"

// A playlist's time window, in seconds of the day.
struct ssdaypart {
    bool bActive = true;
    uint32_t uStart = 0;
    uint32_t uEnd = 0;
};

struct ssplaylist {
    wstr sName;   // file name in the screensaver folder
    wstr sSlides; // relative to the screensaver folder; empty: the folder
    ssdaypart dpFile;
    ssdaypart dpInForce; // the file's, or the stored custom values
};

namespace ssman {

constexpr uint32_t DAY_SECONDS = 86400;
// A file without a daypart line applies for its first minute only.
constexpr uint32_t DAYPART_END_DEFAULT = 60;
// Longest line, without its line feed, that counts.
constexpr uint32_t LIST_LINE_MAX = 1022;

// Sorted by name, code point by code point.
extern std::vector<ssplaylist> avPlaylists;

void Init();
// The screensaver-schedule tick, every main-loop pass.
void Tick();
void Cleanup();

void Rescan();
void ScanDirectory();
void Reschedule();
// -1 (or any index out of range) is the default list.
void SelectPlaylist(int32_t iIdx, bool bStopNow);
// False (nothing changed) when the file cannot be opened.
bool ReadListFile(const wchar_t* pszName, ssdaypart& dp, wstr& sSlides);
// The directives of an open playlist file, read to its end.
void ReadListLines(FILE* pFile, ssdaypart& dp, wstr& sSlides);

void SetWindowRect(const rect& r, uint32_t uRotation);
void SetPreviewRect(const rect& r, uint32_t uRotation);
void SetVideoStateA(); // play
void SetVideoStateB(); // pause
void SetVideoOff();    // stop
void NextVideo();
void StartPreview(int32_t iIdx);
void EndPreview();

bool IsCustomEnabled();
void SetCustomEnabled(bool bOn);
uint32_t GetPlaylistCount();
const wchar_t* GetDefaultListName();
const wstr& GetPlaylistName(uint32_t uIdx);
bool IsPlaylistActive(uint32_t uIdx);
uint32_t GetPlaylistStart(uint32_t uIdx);
uint32_t GetPlaylistEnd(uint32_t uIdx);
void SetPlaylistActive(uint32_t uIdx, bool bActive);
void SetPlaylistStart(uint32_t uIdx, uint32_t uSeconds);
void SetPlaylistEnd(uint32_t uIdx, uint32_t uSeconds);
void ResetPlaylist(uint32_t uIdx);

// For tests and the schedule page: what is chosen and until when.
int32_t GetScheduledIndex();
time_t GetPeriodStart();
time_t GetPeriodEnd();
bool IsScheduleEnabled();
uint32_t GetRescheduleCount();

} // namespace ssman
