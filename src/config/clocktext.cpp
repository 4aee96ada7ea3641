/*
 * Turns a count of seconds into clock text, in 24-hour form or in 12-hour form with the AM or PM
 * phrase, depending on the setting.
 */
#include "config/clocktext.h"

#include <cstdio>

#include "config/cfgsetting.h"
#include "runtime/strutil.h"
#include "text/uiphrases.h"

namespace strutil {

wstr ClockToWStr(uint32_t uSeconds, bool bWithSeconds)
{
    const uint32_t uDay = 86400;
    const uint32_t uNoon = 43200;
    uint32_t uTime = uSeconds % uDay;
    if (!vCfgSetting.Use12Hour()) {
        return SecondsToWStr(uTime, bWithSeconds);
    }
    bool bAfternoon = uTime >= uNoon;
    if (bAfternoon) {
        uTime -= uNoon;
    }
    uint32_t uHour = uTime / 3600 % 24;
    // Midnight and noon both leave hour 0: 45000 seconds becomes 1800 and prints 12:30 with the PM
    // phrase.
    if (uHour == 0) {
        uHour = 12;
    }
    char acText[16];
    if (bWithSeconds) {
        snprintf(acText, sizeof(acText), "%u:%02u:%02u", uHour, uTime / 60 % 60, uTime % 60);
    } else {
        snprintf(acText, sizeof(acText), "%u:%02u", uHour, uTime / 60 % 60);
    }
    return wstr(acText) + g_UiPhrases.GetText(bAfternoon ? PHRASE_ID_PM : PHRASE_ID_AM);
}

} // namespace strutil
