/*
 * Keeps the newest service information and status and answers questions about them in the user's
 * language. OnMessage sorts documents by root element: a dloginfo is read into a dloginfodata and
 * swapped into s_service, a dlogstatus is stored as a tree and read later through dlogitt.
 * Localised text runs through TranslateAt, which picks a translation in place or formats a
 * dictionary phrase. The dictionary reads the languages held in s_service.info, so it must be
 * reset before that data is replaced and attached again afterwards.
 */
#include "appsvc/dloginfo.h"

#include <map>
#include <utility>
#include <vector>

#include "config/cfglocale.h"
#include "runtime/logger.h"
#include "runtime/strutil.h"
#include "text/phrasetable.h"

namespace {

// The status-new flag.
constexpr uint32_t STATUS_NONE = 0;    // none arrived, or read through an iterator
constexpr uint32_t STATUS_SEEN = 1;    // reported by IsStatusNew, not yet read
constexpr uint32_t STATUS_ARRIVED = 2; // not yet reported

const wchar_t* const DEFAULT_LANGUAGE = L"Default";

const char* const STEP_CONTENT = "*[self::section or self::info][1]";
const char* const STEP_NEXT_CONTENT = "following-sibling::*[self::section or self::info][1]";

struct dloglogger {
    wstr sId;
    // The name element and the document that holds it.
    std::shared_ptr<xpathdoc> pInfo;
    xmlNodePtr pName = nullptr;
};

// What one dloginfo says, read aside so that a refused document changes nothing.
struct dloginfodata {
    std::vector<phraselang> vLanguages; // entry 0 the default texts
    std::vector<dloglogger> vLoggers;
    wstr sVersion;
};

struct dlogservice {
    phrasetable dictionary; // reads info.vLanguages
    dloginfodata info;
    std::shared_ptr<xpathdoc> pStatus;
    uint32_t uStatusNew = STATUS_NONE;
};

dlogservice s_service;
uint32_t s_uRefusedInfos = 0;

// The node belongs to its document, not to the iterator freed here, so it stays usable only as
// long as the document does.
xmlNodePtr FirstNode(xpathcontext& ctx, const xpathstr& sExpr)
{
    std::unique_ptr<xpathitt> pItt(ctx.Select(sExpr));
    return pItt && pItt->IsValid() ? pItt->GetNode() : nullptr;
}

xmlNodePtr FirstNodeAt(xmlNodePtr pAt, const xpathstr& sExpr)
{
    std::unique_ptr<xpathcontext> pCtx(xpathdoc::GetContext(pAt));
    return pCtx ? FirstNode(*pCtx, sExpr) : nullptr;
}

wstr PlainTextAt(xmlNodePtr pAt, const xpathstr& sExpr)
{
    wstr sText;
    std::unique_ptr<xpathcontext> pCtx(xpathdoc::GetContext(pAt));
    if (pCtx) {
        pCtx->GetText(sExpr, sText);
    }
    return sText;
}

bool IsNamed(xmlNodePtr pNode, const char* szSelfStep)
{
    return FirstNodeAt(pNode, szSelfStep) != nullptr;
}

// Refusals are logged at the first and then at every doubling of the count.
void RefuseInfo(const char* szWhy)
{
    ++s_uRefusedInfos;
    // A power of two has one bit set: count 4 gives 4 & 3 = 0 and logs, count 5 gives 5 & 4 = 4
    // and stays silent.
    if ((s_uRefusedInfos & (s_uRefusedInfos - 1)) == 0) {
        Log(LOG_WARNING, "Data log: service information refused (%s), %u so far", szWhy, s_uRefusedInfos);
    }
}

// Entry 0 "Default", then each language code at its first occurrence.
bool ReadLanguageCodes(xpathdoc& doc, dloginfodata& info, std::map<wstr, uint32_t>& mpCodes, const char*& szWhy)
{
    std::unique_ptr<xpathitt> pCodes(doc.Select("/dloginfo/dictionary[1]/phrase/trans/@lang"));
    if (!pCodes) {
        szWhy = "the languages could not be selected";
        return false;
    }
    info.vLanguages.push_back({{}, wstr(DEFAULT_LANGUAGE)});
    for (; pCodes->IsValid(); pCodes->Next()) {
        wstr sCode;
        pCodes->GetText(".", sCode);
        // Repeats are passed over before the limit is tested, so only a 65th distinct code refuses
        // the document.
        if (mpCodes.count(sCode)) {
            continue;
        }
        if (mpCodes.size() == DLOG_LANGUAGE_COUNT) {
            szWhy = "too many languages";
            return false;
        }
        // The index is taken before the push: entry 0 holds the default texts, so the first code
        // maps to 1.
        mpCodes.emplace(sCode, static_cast<uint32_t>(info.vLanguages.size()));
        info.vLanguages.push_back({{}, sCode});
    }
    return true;
}

// Only "true" marks a default text here; inside a text any def attribute does.
void ReadTranslation(xpathcontext& trans, uint32_t uPhrase, dloginfodata& info, const std::map<wstr, uint32_t>& mpCodes)
{
    wstr sText;
    trans.GetText(".", sText);
    wstr sDef;
    if (trans.GetText("@def", sDef) && sDef == L"true") {
        info.vLanguages[0].vsTexts[uPhrase] = sText;
    }
    wstr sCode;
    if (trans.GetText("@lang", sCode)) {
        auto it = mpCodes.find(sCode);
        if (it != mpCodes.end()) {
            info.vLanguages[it->second].vsTexts[uPhrase] = sText;
        }
    }
}

bool ReadDictionary(xpathdoc& doc, dloginfodata& info, const char*& szWhy)
{
    std::map<wstr, uint32_t> mpCodes;
    if (!ReadLanguageCodes(doc, info, mpCodes, szWhy)) {
        return false;
    }
    std::unique_ptr<xpathitt> pPhrases(doc.Select("/dloginfo/dictionary[1]/phrase"));
    if (!pPhrases) {
        szWhy = "the phrases could not be selected";
        return false;
    }
    uint32_t uPhrases = static_cast<uint32_t>(pPhrases->GetCount());
    if (uPhrases > DLOG_PHRASE_COUNT) {
        szWhy = "too many phrases";
        return false;
    }
    // Every language gets a slot for each phrase up front, so ReadTranslation can write by index
    // and an untranslated phrase stays empty.
    for (phraselang& lang : info.vLanguages) {
        lang.vsTexts.resize(uPhrases);
    }
    for (uint32_t uPhrase = 0; pPhrases->IsValid(); pPhrases->Next(), ++uPhrase) {
        std::unique_ptr<xpathitt> pTrans(pPhrases->Select("trans"));
        if (!pTrans) {
            szWhy = "the translations could not be selected";
            return false;
        }
        for (; pTrans->IsValid(); pTrans->Next()) {
            ReadTranslation(*pTrans, uPhrase, info, mpCodes);
        }
    }
    return true;
}

// pName points into the document, so each logger with a name shares ownership of it; without any
// such logger the document is freed once ProcessInfo is done.
bool ReadLoggers(const std::shared_ptr<xpathdoc>& pDoc, dloginfodata& info, const char*& szWhy)
{
    std::unique_ptr<xpathitt> pLoggers(pDoc->Select("/dloginfo/loggers/logger"));
    if (!pLoggers) {
        szWhy = "the loggers could not be selected";
        return false;
    }
    if (static_cast<uint32_t>(pLoggers->GetCount()) > DLOG_LOGGER_COUNT) {
        szWhy = "too many loggers";
        return false;
    }
    for (; pLoggers->IsValid(); pLoggers->Next()) {
        dloglogger logger;
        pLoggers->GetText("id", logger.sId);
        logger.pName = FirstNode(*pLoggers, "name[1]");
        if (logger.pName) {
            logger.pInfo = pDoc;
        }
        info.vLoggers.push_back(std::move(logger));
    }
    return true;
}

void ProcessInfo(std::shared_ptr<xpathdoc> pDoc)
{
    dloginfodata info;
    const char* szWhy = "";
    if (!ReadDictionary(*pDoc, info, szWhy) || !ReadLoggers(pDoc, info, szWhy)) {
        RefuseInfo(szWhy);
        return;
    }
    pDoc->GetText("/dloginfo/software/datalog/version", info.sVersion);

    // The dictionary must let go of the old texts before the swap, since these die with the local
    // info at return. The language is selected again because the new document may list other codes
    // or order them differently.
    s_service.dictionary.Reset();
    std::swap(s_service.info, info);
    s_service.dictionary.AttachDynamic(&s_service.info.vLanguages);
    datalog::UpdateLanguage();
}

const dloglogger* FindLogger(uint32_t uLogger)
{
    return uLogger < s_service.info.vLoggers.size() ? &s_service.info.vLoggers[uLogger] : nullptr;
}

// The status logger element of a logger's id; the id enters the expression as a literal only.
xmlNodePtr FindStatusLogger(const wstr& sId, bool bActive)
{
    // In the status the id is an attribute, whereas a dloginfo has it as a child element. The
    // @active test asks for presence alone, so the attribute's value does not matter.
    wstr sExpr(bActive ? L"/dlogstatus/logger[@active and @id=" : L"/dlogstatus/logger[@id=");
    sExpr += XPathLiteral(sId.Str());
    sExpr += L"][1]";
    return FirstNode(*s_service.pStatus, xpathstr(sExpr));
}

// An iterator read turns a reported status into a seen one.
dlogitt StatusIterator(xmlNodePtr pLogger)
{
    // STATUS_ARRIVED is left alone, so a status that came in after the last IsStatusNew is still
    // reported. A seen status is marked as read even when no logger element was found.
    if (s_service.uStatusNew == STATUS_SEEN) {
        s_service.uStatusNew = STATUS_NONE;
    }
    return pLogger ? dlogitt(s_service.pStatus, pLogger) : dlogitt();
}

// Declared ahead because the calls form a ring: ChildTextAt calls TranslateAt, which calls
// TranslatePhrase, which comes back to ChildTextAt for the arguments.
wstr TranslateAt(xmlNodePtr pElement, uint32_t uDepth);

wstr ChildTextAt(xmlNodePtr pElement, const char* szChild, uint32_t uDepth)
{
    if (!pElement || !szChild || !*szChild) {
        return wstr();
    }
    return TranslateAt(FirstNodeAt(pElement, ustr(szChild) + "[1]"), uDepth);
}

// The translation of the best language of the current locale: an earlier
// code of the locale beats a later one, a default only stands in until a
// code matches.
wstr TranslateText(xmlNodePtr pText)
{
    const std::vector<wstr>& vsCodes = g_cfgLocale.GetLanguages(g_cfgLocale.GetCurLocale());
    size_t uBest = vsCodes.size();
    bool bMatched = false;
    wstr sResult;
    std::unique_ptr<xpathcontext> pCtx(xpathdoc::GetContext(pText));
    std::unique_ptr<xpathitt> pTrans(pCtx ? pCtx->Select("trans") : nullptr);
    if (!pTrans) {
        return sResult;
    }
    for (; pTrans->IsValid(); pTrans->Next()) {
        wstr sCode;
        if (pTrans->GetText("@lang", sCode)) {
            // Only codes before the best match so far are tried. With the codes "de-CH", "de", a
            // "de" translation sets uBest to 1, a later "de-CH" sets it to 0, and from then on the
            // loop body no longer runs.
            for (size_t u = 0; u < uBest; ++u) {
                if (vsCodes[u] == sCode) {
                    pTrans->GetText(".", sResult);
                    uBest = u;
                    bMatched = true;
                    break;
                }
            }
        }
        // Presence of the attribute is enough here, and while no code has matched a later default
        // replaces an earlier one.
        if (!bMatched && FirstNode(*pTrans, "@def")) {
            pTrans->GetText(".", sResult);
        }
    }
    return sResult;
}

// Dictionary phrase N with its arguments translated one level deeper.
wstr TranslatePhrase(xmlNodePtr pPhrase, uint32_t uDepth)
{
    uint32_t uPhrase = 0;
    // The number is taken from the first text node that is not blank, so indentation before the
    // argument elements does not get in its way.
    strutil::ParseULong(PlainTextAt(pPhrase, "text()[normalize-space()][1]").Str(), uPhrase);
    static const char* const ARG_NAMES[PHRASE_ARG_COUNT] = {"arg1", "arg2", "arg3", "arg4"};
    wstr asArgs[PHRASE_ARG_COUNT];
    for (uint32_t u = 0; u < PHRASE_ARG_COUNT; ++u) {
        asArgs[u] = ChildTextAt(pPhrase, ARG_NAMES[u], uDepth + 1);
    }
    return s_service.dictionary.Format(uPhrase, asArgs[0].Str(), asArgs[1].Str(), asArgs[2].Str(), asArgs[3].Str());
}

// Levels 0 to 7 are translated and level 8 gives an empty text, which bounds the recursion however
// deeply a document nests. An element with neither a text nor a phrase child is shown as it
// stands.
wstr TranslateAt(xmlNodePtr pElement, uint32_t uDepth)
{
    if (!pElement || uDepth >= DLOG_NESTING_COUNT) {
        return wstr();
    }
    xmlNodePtr pForm = FirstNodeAt(pElement, "*[self::text or self::phrase][1]");
    if (!pForm) {
        return PlainTextAt(pElement, ".");
    }
    return IsNamed(pForm, "self::text") ? TranslateText(pForm) : TranslatePhrase(pForm, uDepth);
}

} // namespace

// ---- dlogitt ----

dlogitt::dlogitt(std::shared_ptr<xpathdoc> pDoc, xmlNodePtr pLogger) : m_pDoc(std::move(pDoc)), m_pRoot(pLogger)
{
    MoveTo(m_pRoot ? FirstNodeAt(m_pRoot, STEP_CONTENT) : nullptr);
}

void dlogitt::MoveTo(xmlNodePtr pNode)
{
    m_pCur = pNode;
    m_bSection = pNode && IsNamed(pNode, "self::section");
}

// Ends come out ahead of m_pCur: the node reached is already stored but stays hidden until
// m_uPendingEnds is back to 0. For a section S holding info A, followed by info B, the step from A
// finds no sibling, climbs to S, counts one end and moves to B. The caller then sees S, A, an end,
// B.
void dlogitt::Next()
{
    if (m_uPendingEnds > 0) {
        --m_uPendingEnds;
        return;
    }
    if (!m_pCur) {
        return;
    }
    xmlNodePtr pFrom = m_pCur;
    if (m_bSection) {
        xmlNodePtr pChild = FirstNodeAt(m_pCur, STEP_CONTENT);
        if (pChild) {
            MoveTo(pChild);
            return;
        }
        ++m_uPendingEnds; // a section without content ends at once
    }
    // Up through the ancestors until one has a later sibling; each section left ends.
    for (;;) {
        xmlNodePtr pNext = FirstNodeAt(pFrom, STEP_NEXT_CONTENT);
        if (pNext) {
            MoveTo(pNext);
            return;
        }
        xmlNodePtr pParent = FirstNodeAt(pFrom, "..");
        MoveTo(nullptr);
        // Reaching the logger element ends the walk before its own siblings are looked at. Ends
        // already counted stay pending, so IsValid remains true until they are taken.
        if (!pParent || pParent == m_pRoot) {
            return;
        }
        ++m_uPendingEnds;
        pFrom = pParent;
    }
}

// A finished iterator also answers KIND_INFO, so IsValid has to be asked first.
uint32_t dlogitt::GetKind() const
{
    if (m_uPendingEnds > 0) {
        return KIND_END;
    }
    return m_bSection ? KIND_SECTION : KIND_INFO;
}

wstr dlogitt::GetTitle() const
{
    if (m_uPendingEnds > 0 || !m_pCur) {
        return wstr();
    }
    return datalog::GetChildText(m_pCur, m_bSection ? "heading" : "name");
}

wstr dlogitt::GetValue() const
{
    return AtInfo() ? datalog::GetChildText(m_pCur, "pvalue") : wstr();
}

wstr dlogitt::GetId() const
{
    return AtInfo() ? PlainTextAt(m_pCur, "id") : wstr();
}

wstr dlogitt::GetRawValue() const
{
    return AtInfo() ? PlainTextAt(m_pCur, "value") : wstr();
}

// ---- datalog ----

namespace datalog {

void OnMessage(std::unique_ptr<xpathdoc> pDoc)
{
    if (!pDoc) {
        return;
    }
    xpathstr sRoot;
    pDoc->GetTextA("name(/*)", sRoot);
    if (sRoot == "dloginfo") {
        ProcessInfo(std::shared_ptr<xpathdoc>(std::move(pDoc)));
    } else if (sRoot == "dlogstatus") {
        s_service.pStatus = std::shared_ptr<xpathdoc>(std::move(pDoc));
        s_service.uStatusNew = STATUS_ARRIVED;
    }
}

void UpdateLanguage()
{
    // Only dictionary phrases need this: TranslateText looks up the current locale at each call.
    s_service.dictionary.SelectLanguage(g_cfgLocale.MatchLanguage(g_cfgLocale.GetCurLocale(), s_service.dictionary));
}

void ForgetService()
{
    // The reset comes first because the dictionary reads the languages that the next line
    // replaces. s_uRefusedInfos is kept, so the spacing of the refusal log carries on.
    s_service.dictionary.Reset();
    s_service.info = dloginfodata();
    s_service.pStatus.reset();
    s_service.uStatusNew = STATUS_NONE;
}

wstr GetVersion()
{
    return s_service.info.sVersion;
}

uint32_t GetLoggerCount()
{
    return static_cast<uint32_t>(s_service.info.vLoggers.size());
}

wstr GetLoggerId(uint32_t uLogger)
{
    const dloglogger* pLogger = FindLogger(uLogger);
    return pLogger ? pLogger->sId : wstr();
}

wstr GetLoggerName(uint32_t uLogger)
{
    const dloglogger* pLogger = FindLogger(uLogger);
    return pLogger ? Translate(pLogger->pName) : wstr();
}

bool IsLoggerActive(uint32_t uLogger)
{
    const dloglogger* pLogger = FindLogger(uLogger);
    // pStatus is tested first because FindStatusLogger dereferences it. A logger whose id the
    // status does not list counts as inactive.
    return s_service.pStatus && pLogger && FindStatusLogger(pLogger->sId, true);
}

// Stays true until an iterator is taken: STATUS_ARRIVED and STATUS_SEEN both return true, and
// StatusIterator turns only STATUS_SEEN into STATUS_NONE.
bool IsStatusNew()
{
    if (s_service.uStatusNew == STATUS_NONE) {
        return false;
    }
    s_service.uStatusNew = STATUS_SEEN;
    return true;
}

dlogitt GetGlobalInfo()
{
    if (!s_service.pStatus) {
        return dlogitt();
    }
    return StatusIterator(FirstNode(*s_service.pStatus, "/dlogstatus/logger[@active and not(@id)][1]"));
}

dlogitt GetLoggerInfo(uint32_t uLogger)
{
    const dloglogger* pLogger = FindLogger(uLogger);
    // Returning here leaves the status-new flag untouched, unlike a known logger that is absent
    // from the status.
    if (!s_service.pStatus || !pLogger) {
        return dlogitt();
    }
    return StatusIterator(FindStatusLogger(pLogger->sId, false));
}

wstr Translate(xmlNodePtr pElement)
{
    return TranslateAt(pElement, 0);
}

wstr GetChildText(xmlNodePtr pElement, const char* szChild)
{
    return ChildTextAt(pElement, szChild, 0);
}

} // namespace datalog
