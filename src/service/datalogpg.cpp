/*
 * Turns the data log service's state into one indented text and shows it, along with the service's
 * version, in the rows of a tree layout. BuildStatusText flattens the global tree and then the
 * tree of each active logger through Walk. The text is rebuilt when the page is shown, and from
 * OnIdle when the service reports a new status or the language has changed. The events handled
 * here are also passed on to treelayout, so its own handling still runs.
 */
#include "service/datalogpg.h"

#include <iterator>
#include <string>

#include "appsvc/datalog.h"
#include "cmnctl/direction.h"
#include "pages/myscrnman.h"
#include "winman/notice.h"

namespace {

constexpr uint32_t TEXT_TITLE = 262;
constexpr uint32_t TEXT_NONE = 159;
constexpr uint32_t TEXT_VERSION = 263;

enum datalogitem : uint32_t { ITEM_VERSION = 1, ITEM_STATUS = 2 };

const cmnctl::hieritem ROWS[] = {
    {1, ITEM_VERSION, TEXT_NONE},
    {1, ITEM_STATUS, TEXT_NONE},
};

constexpr int32_t LABEL_MARGIN = 5;
constexpr uint32_t LABEL_HALIGN = 0;
constexpr uint32_t LABEL_VALIGN = 16;
constexpr const wchar_t* INDENT = L"    ";

void AddLine(std::wstring& s, uint32_t uLevel, const wstr& sText)
{
    for (uint32_t u = 0; u < uLevel; ++u)
        s += INDENT;
    s += sText.Str();
    s += L'\n';
}

// One walk of a status tree, to its end. An end the service sends without
// its section leaves the level at 0.
bool Walk(std::wstring& s, dlogitt itt, uint32_t uLevel)
{
    bool bAny = false;
    for (; itt.IsValid(); itt.Next()) {
        bAny = true;
        switch (itt.GetKind()) {
        case dlogitt::KIND_SECTION: {
            const wstr sTitle = itt.GetTitle();
            // A section without a title prints no line but still deepens the level, so that its
            // end brings the level back to where it was.
            if (!sTitle.IsEmpty())
                AddLine(s, uLevel, sTitle);
            ++uLevel;
            break;
        }
        case dlogitt::KIND_END:
            if (uLevel > 0)
                --uLevel;
            break;
        default: AddLine(s, uLevel, itt.GetTitle() + L": " + itt.GetValue()); break;
        }
    }
    // True once the tree has any node, even an untitled section; BuildStatusText adds its blank
    // line after the global part only then.
    return bAny;
}

} // namespace

datalogpg::datalogpg(myscrnman* pScreen)
    : treelayout(pScreen, TEXT_TITLE, uint32_t(std::size(ROWS)), ROWS), m_bRefresh(false)
{
    const uint32_t uDir = pScreen->GetDirection();
    m_pVersion.reset(new cmnctl::txtlabel(pScreen, uDir, &GetGroup()));
    m_pStatus.reset(new cmnctl::txtlabel(pScreen, uDir, &GetGroup()));

    m_pVersion->SetTextId(TEXT_VERSION);
    for (cmnctl::txtlabel* pLabel : {m_pVersion.get(), m_pStatus.get()}) {
        pLabel->SetMarginAcross(LABEL_MARGIN);
        pLabel->SetAlign(LABEL_HALIGN, LABEL_VALIGN);
        // Both labels stay hidden until Item shows them in their rows.
        cmnctl::HideInRow(pLabel);
    }
}

datalogpg::~datalogpg()
{
    // The labels were created under the base class's group, so they go while it still exists, the
    // last made first.
    m_pStatus.reset();
    m_pVersion.reset();
}

wstr datalogpg::BuildStatusText()
{
    std::wstring s;
    if (Walk(s, datalog::GetGlobalInfo(), 0))
        s += L'\n';
    const uint32_t uCount = datalog::GetLoggerCount();
    for (uint32_t u = 0; u < uCount; ++u) {
        if (!datalog::IsLoggerActive(u))
            continue;
        AddLine(s, 0, datalog::GetLoggerName(u));
        // Starts at level 1, so the entries stand four spaces in beneath the logger's name.
        Walk(s, datalog::GetLoggerInfo(u), 1);
        s += L'\n';
    }
    return wstr(s.c_str());
}

void datalogpg::OnIdle(uint32_t)
{
    // Both are read every pass: a status seen now is not reported again.
    const bool bNew = datalog::IsStatusNew();
    if (!bNew && !m_bRefresh)
        return;
    m_bRefresh = false;
    // The text is set before Refresh, so the rows are laid out for the new content.
    Rebuild();
    Refresh();
}

uint32_t datalogpg::OnEvent(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    if (uSource == PAGESRC_MANAGER) {
        switch (uCode) {
        case CTLN_PAGE_SHOWN: return OnShown(pSender, uA, uB);
        case CTLN_LANGUAGE: return OnLanguage(pSender, uA, uB);
        default: break;
        }
    }
    if (uSource == PAGESRC_STACK && uCode == CTLN_TRAIL_LEVEL)
        return OnTrail(pSender, uA);
    return treelayout::OnEvent(uSource, pSender, uCode, uA, uB);
}

// A status that came while the page was hidden shows now.
uint32_t datalogpg::OnShown(control* pSender, uint32_t uA, uint32_t uB)
{
    m_pVersion->SetParam(0, datalog::GetVersion());
    // OnTrail switches this off again when the page is left through the trail.
    datalog::SetDiagnostic(true);
    // Done before the base class gets the notice, so that it finds the current text.
    Rebuild();
    return treelayout::OnEvent(PAGESRC_MANAGER, pSender, CTLN_PAGE_SHOWN, uA, uB);
}

uint32_t datalogpg::OnLanguage(control* pSender, uint32_t uA, uint32_t uB)
{
    treelayout::OnEvent(PAGESRC_MANAGER, pSender, CTLN_LANGUAGE, uA, uB);
    // Leaves the status text to the next OnIdle, which rebuilds it on this flag even without a new
    // status.
    m_bRefresh = true;
    Refresh();
    return 1;
}

uint32_t datalogpg::OnTrail(control* pSender, uint32_t uLevel)
{
    datalog::SetDiagnostic(false);
    return treelayout::OnEvent(PAGESRC_STACK, pSender, CTLN_TRAIL_LEVEL, uLevel, 0);
}

void datalogpg::Rebuild()
{
    m_pStatus->SetText(BuildStatusText());
}

int32_t datalogpg::Item(uint32_t uDirection, uint32_t uItem, int32_t x, int32_t y, int32_t iAvail)
{
    const cmnctl::point pt = {x, y};
    switch (uItem) {
    case ITEM_VERSION: return cmnctl::ShowLabelInRow(uDirection, m_pVersion.get(), pt, iAvail);
    case ITEM_STATUS: return cmnctl::ShowLabelInRow(uDirection, m_pStatus.get(), pt, iAvail);
    default: return cmnctl::HIER_NO_ROW;
    }
}
