// What the data-logging service tells about itself, localised into the
// current language: its version, its loggers and a phrase dictionary (the
// "dloginfo" document), and how the service and each logger are doing (the
// "dlogstatus" document, a tree of sections and named values walked with
// dlogitt). The information survives disconnections; newer documents
// replace it. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/wstr.h"
#include "storage/xpathdoc.h"

// What a dloginfo may grow into; a document beyond a limit is refused whole.
constexpr uint32_t DLOG_LANGUAGE_COUNT = 64; // language codes, besides the default texts
constexpr uint32_t DLOG_PHRASE_COUNT = 4096;
constexpr uint32_t DLOG_LOGGER_COUNT = 256;
// Localisable texts nest (phrase arguments) at most this deep; deeper ones read as empty.
constexpr uint32_t DLOG_NESTING_COUNT = 8;

// Walks one status logger: every section, every info and, after the last
// content of each section, one end, in document order. A value type; each
// copy keeps the status document it walks, so a newer status arriving
// during a walk frees nothing under it.
class dlogitt
{
public:
    static constexpr uint32_t KIND_INFO = 0;
    static constexpr uint32_t KIND_SECTION = 1;
    static constexpr uint32_t KIND_END = 2;

    // Invalid at once.
    dlogitt() = default;
    // Starts at the first section or info under the logger element.
    dlogitt(std::shared_ptr<xpathdoc> pDoc, xmlNodePtr pLogger);

    bool IsValid() const { return m_uPendingEnds > 0 || m_pCur; }
    void Next();
    uint32_t GetKind() const;
    // The localised heading of a section or name of an info.
    wstr GetTitle() const;
    // The localised shown value of an info.
    wstr GetValue() const;
    // The plain id and raw value of an info.
    wstr GetId() const;
    wstr GetRawValue() const;

private:
    void MoveTo(xmlNodePtr pNode);
    bool AtInfo() const { return m_uPendingEnds == 0 && m_pCur && !m_bSection; }

    std::shared_ptr<xpathdoc> m_pDoc;
    xmlNodePtr m_pRoot = nullptr;
    xmlNodePtr m_pCur = nullptr;
    bool m_bSection = false;
    uint32_t m_uPendingEnds = 0;
};

namespace datalog {

// Every received document that is neither ack nor nak: a dloginfo is read
// and released, a dlogstatus kept as the newest status, anything else
// released unread.
void OnMessage(std::unique_ptr<xpathdoc> pDoc);
// The dictionary follows the current locale.
void UpdateLanguage();
// Forgets the service information and the status (program end).
void ForgetService();

wstr GetVersion();
uint32_t GetLoggerCount();
// Empty when n is out of range.
wstr GetLoggerId(uint32_t uLogger);
wstr GetLoggerName(uint32_t uLogger);
bool IsLoggerActive(uint32_t uLogger);
// True once for each new status (a status that arrives while a page reads
// one is reported again).
bool IsStatusNew();
dlogitt GetGlobalInfo();
dlogitt GetLoggerInfo(uint32_t uLogger);

// The shown text of a localisable element, and of its first child of the
// name (empty when there is none).
wstr Translate(xmlNodePtr pElement);
wstr GetChildText(xmlNodePtr pElement, const char* szChild);

} // namespace datalog
