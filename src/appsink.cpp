/*
 * Passes page events and language updates on to one replaceable observer for each kind, held in
 * file-wide pointers; while a pointer is null, its calls return without doing anything, so callers
 * need not check.
 */
#include "appsink.h"

namespace {

appsink::eventobserver s_pfnEvent = nullptr;
appsink::languageobserver s_pfnLanguage = nullptr;

} // namespace

namespace pages {

void PostEvent(uint32_t uPage, uint32_t uCode, int32_t iA, int32_t iB)
{
    if (s_pfnEvent) {
        s_pfnEvent(uPage, uCode, iA, iB);
    }
}

} // namespace pages

namespace datalog {

void UpdateLanguage()
{
    if (s_pfnLanguage) {
        s_pfnLanguage();
    }
}

} // namespace datalog

namespace appsink {

void SetEventObserver(eventobserver pfnObserver)
{
    s_pfnEvent = pfnObserver;
}

void SetLanguageObserver(languageobserver pfnObserver)
{
    s_pfnLanguage = pfnObserver;
}

} // namespace appsink
