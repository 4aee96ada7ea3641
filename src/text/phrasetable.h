// Texts by id in one of several languages, with a current language and
// numbered placeholders "{1}" to "{4}".
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/wstr.h"

// One language of a compiled-in table; the table ends with a row whose code
// is null.
struct phraserow {
    const wchar_t* const* ppszTexts; // indexed by text id, null entries have no text
    uint32_t uMaxId;                 // highest valid id (inclusive)
    const wchar_t* pszCode;
};

// One language loaded at run time: a text per id (the list bounds the ids),
// then the language code.
struct phraselang {
    std::vector<wstr> vsTexts;
    wstr sCode;
};

constexpr uint32_t PHRASE_ARG_COUNT = 4;

// Language 0 is the fallback of every lookup. The table owns neither source:
// compiled-in rows are constant data, a loaded list must outlive its
// attachment (or be detached by Reset first).
class phrasetable
{
public:
    // Constant-initialised, so a global instance is usable before main.
    constexpr phrasetable() : m_pRows(nullptr), m_pvLangs(nullptr), m_uLangCount(0), m_uCurLang(0) {}

    void Reset();
    // Null detaches. Either attach clears the other source; language 0 becomes current.
    void AttachStatic(const phraserow* pRows);
    void AttachDynamic(const std::vector<phraselang>* pvLangs);

    uint32_t GetLanguageCount() const { return m_uLangCount; }
    uint32_t GetCurLanguage() const { return m_uCurLang; }
    // The code of language n; null at or beyond the language count.
    const wchar_t* GetLanguageName(uint32_t uLang) const;
    // Exact match; 0 when none matches, which callers treat as the fallback.
    uint32_t FindLanguage(const wchar_t* pszCode) const;
    // Out of range selects 0. Returns the previous language.
    uint32_t SelectLanguage(uint32_t uLang);

    // Never null; the empty text when no language has one. Valid while the
    // source stays attached.
    const wchar_t* GetText(uint32_t uId) const;
    wstr GetString(uint32_t uId) const;

    // Null arguments count as empty texts.
    wstr Format(uint32_t uId, const wchar_t* pArg1 = nullptr, const wchar_t* pArg2 = nullptr,
                const wchar_t* pArg3 = nullptr, const wchar_t* pArg4 = nullptr) const;
    // Truncated to uSize - 1 characters and terminated; returns pBuf, or the
    // empty text (buffer untouched) when uSize is 0.
    const wchar_t* FormatBuf(wchar_t* pBuf, uint32_t uSize, uint32_t uId, const wchar_t* pArg1 = nullptr,
                             const wchar_t* pArg2 = nullptr, const wchar_t* pArg3 = nullptr,
                             const wchar_t* pArg4 = nullptr) const;

    // Writes pSrc with its placeholders replaced by apArgs (none null) into
    // pDst, at most uSize - 1 characters and a terminator (uSize >= 1).
    // Arguments are inserted as they are. Returns the characters written.
    static uint32_t ReplaceArgs(wchar_t* pDst, uint32_t uSize, const wchar_t* pSrc,
                                const wchar_t* const apArgs[PHRASE_ARG_COUNT]);

    // The one empty text that lookups return.
    static const wchar_t* EmptyText() { return s_szEmpty; }

    // Format results are cut at this many characters.
    static constexpr uint32_t FORMAT_LIMIT = 1u << 20;

private:
    static const wchar_t s_szEmpty[1];

    const wstr* FindLoaded(uint32_t uId) const;
    const wchar_t* FindStatic(uint32_t uId) const;

    const phraserow* m_pRows;
    const std::vector<phraselang>* m_pvLangs;
    uint32_t m_uLangCount;
    uint32_t m_uCurLang;
};
