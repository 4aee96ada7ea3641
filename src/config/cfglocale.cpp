/*
 * Keeps the list of selectable locales and applies the current one to images, phrases and pages.
 * LoadDocument rebuilds the list behind a default record in slot 0, so there is always a locale to
 * fall back on. ReadLocale accepts or rejects each entry, and a locale's language is the first of
 * its codes that the phrase table knows. Load, SetLocale and Reset pass a change on through
 * Announce.
 */
#include "config/cfglocale.h"

#include <cstdio>
#include <memory>
#include <new>

#include "config/cfgsyrup.h"
#include "images/images.h"
#include "runtime/assertfail.h"
#include "runtime/logger.h"
#include "services/appsink.h"
#include "storage/filesys.h"
#include "storage/xpathdoc.h"
#include "text/uiphrases.h"

cfglocale g_cfgLocale;

namespace {

const wchar_t* const LOCALE_FILE = L"locale.xml";
const wchar_t* const FLAG_EXT = L".tga";

bool FileReadable(const char* szPath)
{
    FILE* pFile = OpenRegularFile(szPath);
    if (!pFile) {
        return false;
    }
    fclose(pFile);
    return true;
}

} // namespace

cfglocale::cfglocale() : m_uLocaleCount(0), m_uLangCount(0), m_uCurLocale(0), m_uCurLang(0)
{
    ResetList();
}

void cfglocale::ResetList()
{
    m_vpLocales.DeleteAll();
    // Slot 0 is a default record that no document entry replaces; lookups that fail return its
    // index.
    m_vpLocales[0] = new cfglocalerec();
    m_uLocaleCount = 1;
}

bool cfglocale::Load()
{
    const char* szPath = GetSysPath(SYSPATH_INSTALL, LOCALE_FILE);
    return LoadDocument(std::unique_ptr<xpathdoc>(szPath ? xpathdoc::Load(szPath) : nullptr));
}

bool cfglocale::LoadDocument(std::unique_ptr<xpathdoc> pDoc)
{
    m_uLangCount = 0;
    // The phrase table marks its end with a null name. Until this has run, m_uLangCount is 0 and
    // FindLanguage finds nothing.
    while (g_UiPhrases.GetLanguageName(m_uLangCount)) {
        ++m_uLangCount;
    }
    ResetList();
    images::ResetSets(IMGCAT_FLAGS);

    if (!pDoc) {
        Log(LOG_NOTICE, "Could not open locale.xml\n");
        try {
            // An empty document lets the rest run as usual and leave only locale 0.
            pDoc.reset(xpathdoc::Create("locales"));
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    std::unique_ptr<xpathitt> pItt(pDoc->Select("/locales/locale"));
    if (pItt) {
        for (pItt->First(); pItt->IsValid(); pItt->Next()) {
            // The count rises only for an accepted entry, so a rejected one has its slot reused:
            // if the second of three fails, the third becomes locale 2.
            if (ReadLocale(*pItt)) {
                ++m_uLocaleCount;
            }
        }
    }

    // The first listed locale is preferred to the default record.
    m_uCurLocale = m_uLocaleCount > 1 ? 1 : 0;
    m_uCurLang = m_vpLocales[m_uCurLocale]->uLang;
    Announce(RELOAD_MASK_FULL);
    return images::CreateSets(m_uLocaleCount);
}

bool cfglocale::ReadLocale(xpathcontext& ctx)
{
    // This slot lies just past the counted locales and may still hold the record of a rejected
    // entry. Loops over the list must therefore stop at m_uLocaleCount.
    cfglocalerec*& pRec = m_vpLocales[m_uLocaleCount];
    if (!pRec) {
        pRec = new cfglocalerec();
    }
    *pRec = cfglocalerec();

    wstr sId;
    // An empty id is a missing one, even with a flag file named ".tga".
    if (!ctx.GetText("id", sId) || sId.IsEmpty()) {
        return false;
    }
    // The id names the flag image: it must stay a plain name in the flag folder.
    wstr sFlag = sId + FLAG_EXT;
    if (!IsPlainFileName(sFlag.Str()) || !FileReadable(GetSysPath(SYSPATH_FLAGS, sFlag.Str()))) {
        return false;
    }
    // The flag is filed under the locale's own index, so the two numberings must stay in step.
    images::AddNamed(IMGCAT_FLAGS, m_uLocaleCount, sFlag.Str());
    pRec->sId = sId;

    std::unique_ptr<xpathitt> pLangs(ctx.Select("lang"));
    if (pLangs) {
        for (pLangs->First(); pLangs->IsValid(); pLangs->Next()) {
            wstr sCode;
            pLangs->GetText(".", sCode);
            pRec->vsLangCodes.push_back(sCode);
        }
    }
    pRec->uLang = MatchCodes(pRec->vsLangCodes, g_UiPhrases);
    return true;
}

void cfglocale::Announce(uint32_t uReloadMask)
{
    images::SetLocale(m_uCurLocale, m_uCurLang);
    // The language is switched before the application and its pages are told, so that they fetch
    // their texts in the new one.
    g_UiPhrases.SelectLanguage(m_uCurLang);
    appsink::UpdateLanguage();
    appsink::PostEvent(pages::PAGE_ALL, PAGEEVENT_LANGUAGE_CHANGED, 0, 0);
    images::Reload(uReloadMask);
}

void cfglocale::Reset()
{
    // The built-in brands are made again with the new locale count.
    vBrandDb.Clear();
    // The old records are deleted here, so m_uCurLocale must go back to 0 before anything uses it
    // as an index again.
    ResetList();
    if (m_uCurLocale != 0) {
        m_uCurLocale = 0;
        m_uCurLang = m_vpLocales[0]->uLang;
        Announce(RELOAD_MASK_FULL);
    }
    images::ResetSets(IMGCAT_FLAGS);
}

void cfglocale::SetLocale(uint32_t uLocale, bool bShortReload)
{
    // An index past the list selects the default locale instead of failing.
    if (uLocale >= m_uLocaleCount) {
        uLocale = 0;
    }
    if (uLocale == m_uCurLocale) {
        return;
    }
    m_uCurLocale = uLocale;
    m_uCurLang = m_vpLocales[uLocale]->uLang;
    Announce(bShortReload ? RELOAD_MASK_SHORT : RELOAD_MASK_FULL);
}

uint32_t cfglocale::FindLocale(const wchar_t* pszId) const
{
    for (uint32_t u = 0; u < m_uLocaleCount; ++u) {
        if (m_vpLocales.Get(u)->sId == pszId) {
            return u;
        }
    }
    // Zero also means not found, so callers can't tell an unknown id from the default locale.
    return 0;
}

const wstr& cfglocale::GetLocaleId(uint32_t uLocale) const
{
    ASSERT(uLocale<m_uLocaleCount);
    // The reference points into the record and dies with the next load or Reset.
    return m_vpLocales.Get(uLocale)->sId;
}

const std::vector<wstr>& cfglocale::GetLanguages(uint32_t uLocale) const
{
    ASSERT(uLocale<m_uLocaleCount);
    return m_vpLocales.Get(uLocale)->vsLangCodes;
}

uint32_t cfglocale::MatchLanguage(uint32_t uLocale, const phrasetable& table) const
{
    ASSERT(uLocale<m_uLocaleCount);
    return MatchCodes(m_vpLocales.Get(uLocale)->vsLangCodes, table);
}

uint32_t cfglocale::MatchCodes(const std::vector<wstr>& vsCodes, const phrasetable& table)
{
    for (const wstr& sCode : vsCodes) {
        uint32_t uLang = table.FindLanguage(sCode.Str());
        // Language 0 counts as no match, so the search goes on: codes that yield 0 and then 3 give
        // 3, and a list without a match ends at language 0.
        if (uLang != 0) {
            return uLang;
        }
    }
    return 0;
}

uint32_t cfglocale::FindLanguage(const wchar_t* pszCode) const
{
    for (uint32_t u = 0; u < m_uLangCount; ++u) {
        const wchar_t* pszName = g_UiPhrases.GetLanguageName(u);
        if (pszName && wstr(pszName) == pszCode) {
            return u;
        }
    }
    return 0;
}

wstr cfglocale::GetLanguageName(uint32_t uLang) const
{
    ASSERT(uLang<m_uLangCount);
    return wstr(g_UiPhrases.GetLanguageName(uLang));
}
