// The locales a dispenser offers ("locale.xml" in the install folder): each
// shown as a flag, each choosing the language of every text and the
// locale's own brand and flavour names and images. Locale 0 is built in.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/library.h"
#include "runtime/wstr.h"
#include "storage/xpathdoc.h"
#include "text/phrasetable.h"

struct cfglocalerec {
    wstr sId;                      // empty for the built-in locale
    uint32_t uLang = 0;            // index in the UI phrase table
    std::vector<wstr> vsLangCodes; // in order of preference
};

class cfglocale
{
public:
    cfglocale();
    cfglocale(const cfglocale&) = delete;
    cfglocale& operator=(const cfglocale&) = delete;

    // Reads the list, registers the flag images, makes locale 1 (or the
    // built-in locale) current. False only when no document can be made.
    bool Load();
    // The same from a parsed list; null stands for a missing file.
    bool LoadDocument(std::unique_ptr<xpathdoc> pDoc);
    // Back to the built-in locale only.
    void Reset();

    uint32_t GetLocaleCount() const { return m_uLocaleCount; }
    uint32_t GetCurLocale() const { return m_uCurLocale; }
    uint32_t GetCurLanguage() const { return m_uCurLang; }
    // An index at or above the count selects locale 0. With the short
    // reload only the fixed images follow the language.
    void SetLocale(uint32_t uLocale, bool bShortReload);

    // The first locale with the id; 0 when none has it.
    uint32_t FindLocale(const wchar_t* pszId) const;
    const wstr& GetLocaleId(uint32_t uLocale) const;
    const std::vector<wstr>& GetLanguages(uint32_t uLocale) const;
    // The first code of the locale that the table knows (index above 0); 0 when none.
    uint32_t MatchLanguage(uint32_t uLocale, const phrasetable& table) const;
    // The first UI language with the code; 0 when none.
    uint32_t FindLanguage(const wchar_t* pszCode) const;
    wstr GetLanguageName(uint32_t uLang) const;

    // Image masks reloaded on a locale change.
    static const uint32_t RELOAD_MASK_FULL = 0x7FD3;
    static const uint32_t RELOAD_MASK_SHORT = 0x0002;
    // Room of the list at construction.
    static const uint32_t INITIAL_ROOM = 10;

private:
    void ResetList();
    // Reads one "locale" element into the entry at the count; false when skipped.
    bool ReadLocale(class xpathcontext& ctx);
    // Language switch, data log, page event and image reload.
    void Announce(uint32_t uReloadMask);
    static uint32_t MatchCodes(const std::vector<wstr>& vsCodes, const phrasetable& table);

    vppArray<cfglocalerec> m_vpLocales;
    uint32_t m_uLocaleCount;
    uint32_t m_uLangCount;
    uint32_t m_uCurLocale;
    uint32_t m_uCurLang;
};

extern cfglocale g_cfgLocale;
