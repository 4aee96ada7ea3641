/*
 * Shows software versions, controller board versions and licence notices as three rows on top of
 * treelayout. Item() lays one row at the point it is given and returns the row's extent. Eight
 * label triples are made once in the constructor and shared out by index, 0 to 5 for components
 * and 6 to 7 for boards; each layout refills their texts, shows the lines it needs and hides the
 * rest of its range. Licence text takes another path: it is read from files when the page is
 * shown, kept in m_licenceText, and dropped on a trail event. Both event handlers pass their event
 * on to treelayout.
 */
#include "service/versionpg.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "appsvc/datalog.h"
#include "appsvc/dloginfo.h"
#include "cmnctl/palette.h"
#include "config/cfgmodel.h"
#include "dispctllib/ctl.h"
#include "linux/linuxsyscfg.h"
#include "pages/myscrnman.h"
#include "runtime/strutil.h"
#include "runtime/version.h"
#include "storage/filesys.h"
#include "winman/notice.h"

namespace {

constexpr uint32_t TEXT_TITLE = 274;
constexpr uint32_t TEXT_NONE = 159;

enum versionitem : uint32_t { ITEM_COMPONENTS = 1, ITEM_BOARDS = 2, ITEM_LICENCES = 3 };

// The ids must match the cases in Item(): a row added here without a case there is answered with
// HIER_NO_ROW.
const cmnctl::hieritem ROWS[] = {
    {0, ITEM_COMPONENTS, TEXT_NONE},
    {0, ITEM_BOARDS, 275},
    {0, ITEM_LICENCES, TEXT_NONE},
};

// Caption and system record of lines 1 to 4; line 5 is this program.
struct componentrec {
    uint32_t uCaption;
    int iRecord;
};
// Array order is line order on the page. The size is fixed by VERSION_COMPONENT_CNT, so raising
// that count without adding a record still compiles and leaves a zero-filled entry.
const componentrec COMPONENTS[VERSION_COMPONENT_CNT - 1] = {
    {170, SYSCFG_OSIMG},
    {168, SYSCFG_SYSMAN},
    {169, SYSCFG_SYSMODULE},
    {167, SYSCFG_PLATFORM},
};
constexpr uint32_t TEXT_UI = 166;
constexpr const wchar_t* UI_NAME = L"KvR";
constexpr uint32_t TEXT_DATALOG = 273;
constexpr uint32_t TEXT_BOARD = 276;
constexpr uint32_t TEXT_CONFLICT = 102;
constexpr uint32_t TEXT_NOT_FOUND = 103;
constexpr uint32_t TEXT_EXPANSION = 104;
// The link's state machine has not started.
constexpr uint32_t CTL_NOT_STARTED = 3;

constexpr int32_t CAPTION_LENGTH = 250;
constexpr int32_t VERSION_LENGTH = 150;
// Width taken by the two fixed columns, 400 in all; Fill() gives the name what is left after this
// and two gaps.
constexpr int32_t NAME_SPARE = CAPTION_LENGTH + VERSION_LENGTH;
constexpr int32_t LABEL_MARGIN = 5;
constexpr uint32_t ALIGN_START = 0;
constexpr uint32_t ALIGN_END = 2;
constexpr uint32_t VALIGN_CENTRE = 0x20;
constexpr int32_t LICENCE_MARGIN = 5;

// The project's notices in "/sources"; the install folder's prologue
// stands in when "/sources" has none.
const wchar_t* const PROLOGUE = L"licensesprologue.txt";
const wchar_t* const PROLOGUE_DEFAULT = L"licensesprologuedefault.txt";
const wchar_t* const LICENCE_FILES[] = {L"licenses.txt", L"licensesepilogue.txt"};

// Empty where the folder has no path: ReadFile then adds nothing.
std::string SysFile(int iPathId, const wchar_t* pszName)
{
    // The null check has to come first, because building a std::string from a null pointer is
    // undefined.
    const char* szPath = GetSysPath(iPathId, pszName);
    return szPath != nullptr ? std::string(szPath) : std::string();
}

void SetLine(versionline& line, const wstr& sName, const wstr& sVersion)
{
    line.pName->SetText(sName);
    line.pVersion->SetText(sVersion);
}

} // namespace

// ---- versionline ----

void versionline::Make(cmnctl::screenman* pScreen, uint32_t uDirection, control* pParent)
{
    // The three pointers are null until this has run, so it must come before Fill(), Hide(),
    // IsShown() or any text is set. The line starts hidden, as it has no place until a layout
    // calls Fill().
    pCaption.reset(new cmnctl::txtlabel(pScreen, uDirection, pParent));
    pName.reset(new cmnctl::txtlabel(pScreen, uDirection, pParent));
    pVersion.reset(new cmnctl::txtlabel(pScreen, uDirection, pParent));
    for (cmnctl::txtlabel* pLabel : {pCaption.get(), pName.get(), pVersion.get()}) {
        pLabel->SetColour(PALETTE_TEXT_LIGHT);
        pLabel->SetBackColour(PALETTE_DARK);
        pLabel->SetMarginAlong(LABEL_MARGIN);
        pLabel->SetAlign(pLabel == pVersion.get() ? ALIGN_END : ALIGN_START, VALIGN_CENTRE);
    }
    Hide();
}

void versionline::Fill(uint32_t uDirection, const cmnctl::point& pt, int32_t iAvail, int32_t iDepth, int32_t iGap)
{
    // Caption and version have fixed widths at the two ends and the name takes the middle. With
    // iAvail 800 and iGap 10, the caption covers 0 to 250, the name starts at 260 and is 800 - 400
    // - 20 = 380 wide, ending at 640, and the version covers 650 to 800. iAvail must exceed 400
    // plus two gaps, or the name has no width.
    cmnctl::point ptName;
    cmnctl::OffsetPoint(ptName, pt, uDirection, CAPTION_LENGTH + iGap, 0);
    cmnctl::point ptVersion;
    cmnctl::OffsetPoint(ptVersion, pt, uDirection, iAvail - VERSION_LENGTH, 0);
    cmnctl::SetRectAtAnchor(uDirection, pCaption.get(), pt, CAPTION_LENGTH, iDepth, cmnctl::ANCHOR_TL);
    cmnctl::SetRectAtAnchor(uDirection, pName.get(), ptName, iAvail - NAME_SPARE - 2 * iGap, iDepth, cmnctl::ANCHOR_TL);
    cmnctl::SetRectAtAnchor(uDirection, pVersion.get(), ptVersion, VERSION_LENGTH, iDepth, cmnctl::ANCHOR_TL);
    for (cmnctl::txtlabel* pLabel : {pCaption.get(), pName.get(), pVersion.get()})
        pLabel->SetVisible(true);
}

void versionline::Hide()
{
    for (cmnctl::txtlabel* pLabel : {pCaption.get(), pName.get(), pVersion.get()})
        cmnctl::HideInRow(pLabel);
}

// ---- versionpg ----

versionpg::versionpg(myscrnman* pScreen) : treelayout(pScreen, TEXT_TITLE, uint32_t(std::size(ROWS)), ROWS)
{
    const uint32_t uDir = pScreen->GetDirection();
    for (versionline& line : m_aLines)
        line.Make(pScreen, uDir, &GetGroup());
    m_pLicences.reset(new cmnctl::txtlong(pScreen, uDir, &GetGroup()));

    // Captions are set once here; layouts rewrite just names and versions.
    for (uint32_t u = 0; u < VERSION_COMPONENT_CNT - 1; ++u)
        m_aLines[u].pCaption->SetTextId(COMPONENTS[u].uCaption);
    m_aLines[VERSION_COMPONENT_CNT - 1].pCaption->SetTextId(TEXT_UI);
    m_aLines[VERSION_DATALOG_LINE].pCaption->SetTextId(TEXT_DATALOG);
    for (uint32_t u = 0; u < VERSION_BOARD_CNT; ++u) {
        m_aLines[VERSION_BOARD_LINE + u].pCaption->SetTextId(TEXT_BOARD);
        // Boards are counted from 0 in the code and from 1 on the screen.
        m_aLines[VERSION_BOARD_LINE + u].pCaption->SetParam(0, strutil::LongToWStr(int32_t(u + 1)));
    }
    m_pLicences->SetMarginAlong(LICENCE_MARGIN);
    m_pLicences->SetMarginAcross(LICENCE_MARGIN);
    cmnctl::HideInRow(m_pLicences.get());
}

versionpg::~versionpg()
{
    // The labels have the base class's group as parent, so they go here, while the base is still
    // whole.
    m_pLicences.reset();
    for (versionline& line : m_aLines) {
        line.pVersion.reset();
        line.pName.reset();
        line.pCaption.reset();
    }
}

uint32_t versionpg::OnEvent(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    // Source and code must both match; the same code from another source goes straight to the base
    // class.
    if (uSource == PAGESRC_MANAGER && uCode == CTLN_PAGE_SHOWN)
        return OnShown(pSender, uA, uB);
    if (uSource == PAGESRC_STACK && uCode == CTLN_TRAIL_LEVEL)
        return OnTrail(pSender, uA);
    return treelayout::OnEvent(uSource, pSender, uCode, uA, uB);
}

// Read anew at every showing, so a changed file shows on the next visit.
uint32_t versionpg::OnShown(control* pSender, uint32_t uA, uint32_t uB)
{
    // The label gets its text before the base class sees the event, so a layout started there
    // already works with the new notices.
    ReadLicences();
    m_pLicences->SetText(m_licenceText.GetText());
    return treelayout::OnEvent(PAGESRC_MANAGER, pSender, CTLN_PAGE_SHOWN, uA, uB);
}

uint32_t versionpg::OnTrail(control* pSender, uint32_t uLevel)
{
    // The label is emptied before the buffer, so it cannot be left showing text that is gone,
    // whether or not it keeps a copy of its own.
    m_pLicences->SetText(L"");
    m_licenceText.Clear();
    return treelayout::OnEvent(PAGESRC_STACK, pSender, CTLN_TRAIL_LEVEL, uLevel, 0);
}

// Each file is taken whole in the encoding its mark or its bytes tell; a
// missing one adds nothing.
void versionpg::ReadLicences()
{
    // ReadFile appends, so without this clear a second showing would list the notices twice. The
    // order of the calls below is the order of the text: prologue, licences, epilogue.
    m_licenceText.Clear();
    std::string sPrologue = SysFile(SYSPATH_SOURCES, PROLOGUE);
    if (!IsFile(sPrologue.c_str()))
        sPrologue = SysFile(SYSPATH_INSTALL, PROLOGUE_DEFAULT);
    m_licenceText.ReadFile(sPrologue.c_str(), textbuf::ENC_DETECT);
    for (const wchar_t* pszFile : LICENCE_FILES)
        m_licenceText.ReadFile(SysFile(SYSPATH_SOURCES, pszFile).c_str(), textbuf::ENC_DETECT);
}

int32_t versionpg::Item(uint32_t uDirection, uint32_t uItem, int32_t x, int32_t y, int32_t iAvail)
{
    const cmnctl::point pt = {x, y};
    switch (uItem) {
    case ITEM_COMPONENTS: return LayComponents(uDirection, pt, iAvail);
    case ITEM_BOARDS: return LayBoards(uDirection, pt, iAvail);
    case ITEM_LICENCES: return LayLicences(uDirection, pt, iAvail);
    default: return cmnctl::HIER_NO_ROW;
    }
}

// Read at every layout; nothing is kept.
int32_t versionpg::LayComponents(uint32_t uDirection, const cmnctl::point& pt, int32_t iAvail)
{
    // Records 0 to 3 go to the lines of the same index, matching the captions set in the
    // constructor.
    for (uint32_t u = 0; u < VERSION_COMPONENT_CNT - 1; ++u)
        SetLine(m_aLines[u], SysCfgGetName(COMPONENTS[u].iRecord), SysCfgGetVersion(COMPONENTS[u].iRecord));
    SetLine(m_aLines[VERSION_COMPONENT_CNT - 1], wstr(UI_NAME),
            strutil::VersionToWStr(GetVersionMajor(), GetVersionMinor(), GetVersionBuild(), false));
    // Asked once and kept, so that the version text and the line count below agree even if the
    // connection changes in between.
    const bool bDatalog = datalog::IsConnected();
    SetLine(m_aLines[VERSION_DATALOG_LINE], wstr(), bDatalog ? datalog::GetVersion() : wstr());
    const uint32_t uCount = VERSION_COMPONENT_CNT + (bDatalog ? 1 : 0);
    return PlaceLines(uDirection, pt, iAvail, 0, uCount, VERSION_BOARD_LINE);
}

int32_t versionpg::LayBoards(uint32_t uDirection, const cmnctl::point& pt, int32_t iAvail)
{
    const uint32_t uCount = std::min(vCfgModel.GetValveCtlCount(), VERSION_BOARD_CNT);
    for (uint32_t u = 0; u < uCount; ++u)
        SetBoardLine(m_aLines[VERSION_BOARD_LINE + u], u);
    return PlaceLines(uDirection, pt, iAvail, VERSION_BOARD_LINE, uCount, VERSION_LINE_CNT);
}

void versionpg::SetBoardLine(versionline& line, uint32_t uBoard)
{
    // Labels outlive a layout and each branch below sets just one of the two, so both are emptied
    // first; otherwise a board that came back would still show its old "not found" beside the
    // version.
    line.pName->SetText(wstr());
    line.pVersion->SetText(wstr());
    // Tested first, so boards are not asked about before the link has started. Presence then wins
    // over conflict, and whatever is neither reads as not found.
    if (ctl::GetStatus() == CTL_NOT_STARTED) {
        line.pName->SetTextId(TEXT_NOT_FOUND);
    } else if (ctl::IsBoardPresent(uBoard)) {
        const ctlboard board = ctl::GetBoardInfo(uBoard);
        // An expansion board shows a fixed text in the version column in place of its numbers.
        if (board.nSerialLo & CTLBOARD_EXPANSION)
            line.pVersion->SetTextId(TEXT_EXPANSION);
        else
            line.pVersion->SetText(strutil::VersionToWStr(board.nMajor, board.nMinor, board.nBuild, false));
    } else if (ctl::IsBoardConflicted(uBoard)) {
        line.pName->SetTextId(TEXT_CONFLICT);
    } else {
        line.pName->SetTextId(TEXT_NOT_FOUND);
    }
}

// Lines one key cell deep, a style gap apart; lines uFirst + uCount to
// uEnd - 1 hidden. With no line the extent is negative and the item goes.
int32_t versionpg::PlaceLines(uint32_t uDirection, const cmnctl::point& pt, int32_t iAvail, uint32_t uFirst,
                              uint32_t uCount, uint32_t uEnd)
{
    const cmnctl::screenstyle& style = GetScreen()->GetStyle();
    const int32_t iDepth = style.iCellHeight;
    const int32_t iGap = style.iSpacing;
    for (uint32_t u = 0; u < uEnd - uFirst; ++u) {
        versionline& line = m_aLines[uFirst + u];
        if (u >= uCount) {
            line.Hide();
            continue;
        }
        cmnctl::point ptLine;
        cmnctl::OffsetPoint(ptLine, pt, uDirection, 0, int32_t(u) * (iDepth + iGap));
        line.Fill(uDirection, ptLine, iAvail, iDepth, iGap);
    }
    // There is one gap fewer than there are lines: with depth 40 and gap 10, two lines take 2 * 50
    // - 10 = 90, and no line gives -10.
    return int32_t(uCount) * (iDepth + iGap) - iGap;
}

int32_t versionpg::LayLicences(uint32_t uDirection, const cmnctl::point& pt, int32_t iAvail)
{
    // The label is first given the full width with a token depth of 1, so that the height read
    // next is taken at that width; the second call then applies it. Reading the height before the
    // width is set could give the value of an earlier layout.
    cmnctl::SetRectAtAnchor(uDirection, m_pLicences.get(), pt, iAvail, 1, cmnctl::ANCHOR_TL);
    const int32_t iHeight = m_pLicences->GetHeight();
    cmnctl::SetRectAtAnchor(uDirection, m_pLicences.get(), pt, iAvail, iHeight, cmnctl::ANCHOR_TL);
    return cmnctl::ShowInRow(uDirection, m_pLicences.get(), pt);
}
