/*
 * Looks up texts by id in one attached source, either compiled-in rows or a loaded list, and fills
 * in their numbered placeholders. Attaching resets the table first, so at most one source pointer
 * is set, and GetText picks FindStatic or FindLoaded by that pointer. Format and FormatBuf both
 * take their text from GetText and pass it to ReplaceArgs; Format first measures the result, while
 * FormatBuf cuts it to the caller's buffer. The current language index is kept below the language
 * count, or at 0 when there are no languages, and the lookups index by it without a further check.
 */
#include "text/phrasetable.h"

#include <cwchar>

#include "runtime/assertfail.h"

const wchar_t phrasetable::s_szEmpty[1] = {0};

namespace {

// The next placeholder at or after pPos: a "{", a digit 1 to 4 and "}".
// Returns its "{" and the argument index (0 to 3), or null.
const wchar_t* NextPlaceholder(const wchar_t* pPos, uint32_t& uArg)
{
    for (;;) {
        pPos = std::wcschr(pPos, L'{');
        if (!pPos) {
            return nullptr;
        }
        // pPos[2] is read only when pPos[1] is a digit, so never past the end.
        if (pPos[1] >= L'1' && pPos[1] <= L'4' && pPos[2] == L'}') {
            uArg = static_cast<uint32_t>(pPos[1] - L'1');
            return pPos;
        }
        // Steps over one character only, so in "{{1}" the second brace is still found as a
        // placeholder.
        ++pPos;
    }
}

// Copies up to uRoom characters of pSrc (or all uCount when fewer); returns the number copied.
uint32_t CopyBounded(wchar_t* pDst, const wchar_t* pSrc, uint32_t uCount, uint32_t uRoom)
{
    uint32_t uCopy = uCount < uRoom ? uCount : uRoom;
    for (uint32_t u = 0; u < uCopy; ++u) {
        pDst[u] = pSrc[u];
    }
    return uCopy;
}

} // namespace

void phrasetable::Reset()
{
    m_pRows = nullptr;
    m_pvLangs = nullptr;
    m_uLangCount = 0;
    m_uCurLang = 0;
}

void phrasetable::AttachStatic(const phraserow* pRows)
{
    Reset();
    if (!pRows) {
        return;
    }
    m_pRows = pRows;
    // Relies on Reset having zeroed the count, and on the closing row with a null code to stop.
    while (pRows[m_uLangCount].pszCode) {
        ++m_uLangCount;
    }
}

void phrasetable::AttachDynamic(const std::vector<phraselang>* pvLangs)
{
    Reset();
    if (!pvLangs) {
        return;
    }
    m_pvLangs = pvLangs;
    // The count is taken once here: languages added to the list later stay invisible until it is
    // attached again.
    m_uLangCount = static_cast<uint32_t>(pvLangs->size());
}

const wchar_t* phrasetable::GetLanguageName(uint32_t uLang) const
{
    if (uLang >= m_uLangCount) {
        return nullptr;
    }
    if (m_pRows) {
        return m_pRows[uLang].pszCode;
    }
    return (*m_pvLangs)[uLang].sCode.Str();
}

uint32_t phrasetable::FindLanguage(const wchar_t* pszCode) const
{
    if (!pszCode) {
        return 0;
    }
    for (uint32_t u = 0; u < m_uLangCount; ++u) {
        if (std::wcscmp(GetLanguageName(u), pszCode) == 0) {
            return u;
        }
    }
    return 0;
}

uint32_t phrasetable::SelectLanguage(uint32_t uLang)
{
    uint32_t uPrev = m_uCurLang;
    m_uCurLang = uLang < m_uLangCount ? uLang : 0;
    return uPrev;
}

// Compiled-in rows: the current language's text when it has a non-empty one,
// else language 0's.
const wchar_t* phrasetable::FindStatic(uint32_t uId) const
{
    if (m_uLangCount == 0) {
        return nullptr;
    }
    const phraserow& rCur = m_pRows[m_uCurLang];
    // The id is checked against uMaxId before it is used as an index. With uMaxId 313, id 320
    // fails here and goes on to language 0, whereas FindLoaded would give up.
    if (uId <= rCur.uMaxId && rCur.ppszTexts && rCur.ppszTexts[uId] && rCur.ppszTexts[uId][0]) {
        return rCur.ppszTexts[uId];
    }
    const phraserow& rDef = m_pRows[0];
    if (uId > rDef.uMaxId || !rDef.ppszTexts) {
        return nullptr;
    }
    return rDef.ppszTexts[uId];
}

// Loaded languages: an id beyond the current language's list has no text at
// all; an empty text falls back to language 0.
const wstr* phrasetable::FindLoaded(uint32_t uId) const
{
    // An attached list may be empty, and then even index 0 does not exist.
    if (m_uLangCount == 0) {
        return nullptr;
    }
    ASSERT(m_uLangCount <= m_pvLangs->size());
    const std::vector<wstr>& vsCur = (*m_pvLangs)[m_uCurLang].vsTexts;
    if (uId >= vsCur.size()) {
        return nullptr;
    }
    if (!vsCur[uId].IsEmpty()) {
        return &vsCur[uId];
    }
    const std::vector<wstr>& vsDef = (*m_pvLangs)[0].vsTexts;
    if (uId < vsDef.size() && !vsDef[uId].IsEmpty()) {
        return &vsDef[uId];
    }
    return nullptr;
}

const wchar_t* phrasetable::GetText(uint32_t uId) const
{
    const wchar_t* pText = nullptr;
    if (m_pRows) {
        pText = FindStatic(uId);
    } else if (m_pvLangs) {
        const wstr* pStr = FindLoaded(uId);
        pText = pStr ? pStr->Str() : nullptr;
    }
    return pText ? pText : EmptyText();
}

wstr phrasetable::GetString(uint32_t uId) const
{
    if (m_pvLangs) {
        const wstr* pStr = FindLoaded(uId);
        return pStr ? *pStr : wstr();
    }
    return wstr(GetText(uId));
}

wstr phrasetable::Format(uint32_t uId, const wchar_t* pArg1, const wchar_t* pArg2, const wchar_t* pArg3,
                         const wchar_t* pArg4) const
{
    const wchar_t* apArgs[PHRASE_ARG_COUNT] = {pArg1, pArg2, pArg3, pArg4};
    uint32_t auArgLen[PHRASE_ARG_COUNT];
    for (uint32_t u = 0; u < PHRASE_ARG_COUNT; ++u) {
        if (!apArgs[u]) {
            apArgs[u] = EmptyText();
        }
        // Measured once per argument, because a placeholder may occur several times in the text.
        auArgLen[u] = wstr::Length(apArgs[u]);
    }
    const wchar_t* pText = GetText(uId);

    // Exact length first, so the result is allocated once. 64 bits: a text
    // repeating a long argument must not wrap.
    uint64_t u64Len = wstr::Length(pText);
    uint32_t uArg = 0;
    // Each placeholder swaps its 3 characters for the argument's length. "{1} of {2}" with "3" and
    // "10" starts at 10, becomes 8, then 7, the length of "3 of 10".
    for (const wchar_t* pPos = NextPlaceholder(pText, uArg); pPos; pPos = NextPlaceholder(pPos + 3, uArg)) {
        u64Len += auArgLen[uArg];
        u64Len -= 3;
    }
    uint32_t uLen = u64Len < FORMAT_LIMIT ? static_cast<uint32_t>(u64Len) : FORMAT_LIMIT;
    if (uLen == 0) {
        return wstr();
    }
    wstr sResult;
    // The size passed on includes the terminator. ReplaceArgs finds the same placeholders as the
    // loop above, so it writes exactly uLen characters, also when the limit cuts the result.
    uint32_t uWritten = ReplaceArgs(sResult.GetBuffer(uLen), uLen + 1, pText, apArgs);
    ASSERT(uWritten == uLen);
    sResult.ReleaseBuffer(uWritten);
    return sResult;
}

const wchar_t* phrasetable::FormatBuf(wchar_t* pBuf, uint32_t uSize, uint32_t uId, const wchar_t* pArg1,
                                      const wchar_t* pArg2, const wchar_t* pArg3, const wchar_t* pArg4) const
{
    if (uSize == 0 || !pBuf) {
        return EmptyText();
    }
    const wchar_t* apArgs[PHRASE_ARG_COUNT] = {pArg1, pArg2, pArg3, pArg4};
    for (const wchar_t*& pArg : apArgs) {
        if (!pArg) {
            pArg = EmptyText();
        }
    }
    ReplaceArgs(pBuf, uSize, GetText(uId), apArgs);
    return pBuf;
}

uint32_t phrasetable::ReplaceArgs(wchar_t* pDst, uint32_t uSize, const wchar_t* pSrc,
                                  const wchar_t* const apArgs[PHRASE_ARG_COUNT])
{
    ASSERT(pDst && uSize >= 1 && pSrc && apArgs);
    // One place is kept for the terminator. uOut never exceeds uRoom, so the subtractions below
    // cannot wrap. With uSize 6, "Hi {1}!" and "Bob" give "Hi Bo".
    const uint32_t uRoom = uSize - 1;
    uint32_t uOut = 0;
    for (;;) {
        uint32_t uArg = 0;
        const wchar_t* pHolder = NextPlaceholder(pSrc, uArg);
        if (!pHolder) {
            uOut += CopyBounded(pDst + uOut, pSrc, wstr::Length(pSrc), uRoom - uOut);
            break;
        }
        uOut += CopyBounded(pDst + uOut, pSrc, static_cast<uint32_t>(pHolder - pSrc), uRoom - uOut);
        // The search goes on in the source text, not in the output, so a "{2}" inside an argument
        // is not expanded.
        pSrc = pHolder + 3;
        if (uOut == uRoom) {
            break;
        }
        const wchar_t* pArg = apArgs[uArg];
        ASSERT(pArg);
        uOut += CopyBounded(pDst + uOut, pArg, wstr::Length(pArg), uRoom - uOut);
        if (uOut == uRoom) {
            break;
        }
    }
    pDst[uOut] = 0;
    return uOut;
}
