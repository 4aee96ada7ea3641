/*
 * Takes one package from the stick through check, start and progress, each step driven by an
 * answer from sysmanclient. OnShown clears the page and asks for the check; ShowInfo lists the
 * contents and enables the start button if nothing speaks against the package; OnClick asks for
 * the install, and ShowStarted and ShowProgress report on it. m_bInstalling runs from the press of
 * the button to a refusal or a final status and holds the menu trail. m_bStarted is set only when
 * the install is accepted and ends the watch on the stick.
 */
#include "service/swupdatepg.h"

#include <iterator>

#include "cmnctl/palette.h"
#include "pages/myscrnman.h"
#include "service/menutemplate.h"
#include "services/sysmanclient.h"
#include "storage/filesys.h"
#include "winman/notice.h"

namespace {

constexpr uint32_t TEXT_TITLE = 162;
constexpr uint32_t TEXT_FILE = 163;
constexpr uint32_t TEXT_NAME = 164;
constexpr uint32_t TEXT_WILL_UPDATE = 165;
constexpr uint32_t TEXT_INCOMPATIBLE = 172;
constexpr uint32_t TEXT_NOT_FROM_HERE = 173;
constexpr uint32_t TEXT_OTHER_SYSTEM = 174;
constexpr uint32_t TEXT_WARNING = 175;
constexpr uint32_t TEXT_START = 176;
constexpr uint32_t TEXT_READ_ERROR = 177;
constexpr uint32_t TEXT_COMPONENT = 178;

constexpr rect FILE_RECT = {914, 190, 50, 578};
constexpr rect START_RECT = {394, 234, 100, 300};
constexpr rect WARNING_RECT = {294, 50, 100, 668};
constexpr rect STATUS_RECT = {434, 0, 60, 768};
constexpr rect FRAME_RECT = {404, 133, 30, 502};
// One pixel inside the frame: x 405 against 404, y 134 against 133, and 28 wide against 30.
constexpr rect BAR_RECT = {405, 134, 28, SWUPDATE_BAR_MAX};
constexpr int32_t LINE_FIRST_X = 894;
constexpr int32_t LINE_STEP = 20;
constexpr rect LINE_RECT = {0, 200, 20, 568};
constexpr int32_t FRAME_Z = 0;
constexpr int32_t BAR_Z = 1;
constexpr uint32_t ALIGN_START = 0;
constexpr uint32_t ALIGN_CENTRED = 1;
constexpr uint32_t VALIGN_MIDDLE = 32;
constexpr uint16_t FILL_COPY = 0;

// Flags of the package information: the update may be installed from here.
constexpr uint32_t FLAG_FROM_HERE_MASK = 0x5;

// The components of the package information, one a bit; a text id of 0
// in a column counts the bit among the other systems there.
struct component {
    uint32_t uUpdateText;
    uint32_t uIncompatibleText;
};
// The index is the bit number, so the order is fixed by the package information. Bit 5 has a name
// only in the incompatible column.
const component COMPONENTS[] = {
    {166, 166}, {167, 167}, {168, 168}, {169, 169}, {170, 170}, {0, 171}, {273, 273},
};
constexpr uint32_t COMPONENT_CNT = uint32_t(std::size(COMPONENTS));

struct statusrec {
    uint16_t uCode;
    uint32_t uTextId;
};
// A code without a record here is shown with the text that came with the status.
const statusrec STATUSES[] = {
    {0, 230},      {1, 231},      {2, 232},      {3, 233},      {4, 234},      {5, 235},      {6, 236},
    {0x4000, 237}, {0x8000, 238}, {0x8001, 239}, {0x8002, 240}, {0x8003, 241}, {0x8004, 242}, {0x8005, 243},
};

} // namespace

// The default file name stands until SetFile gives another, so the page also works when it is
// opened without the list.
swupdatepg::swupdatepg(myscrnman* pScreen)
    : controlstack(nullptr, false, pScreen->GetScreenRect()), m_sFile(SWUPDATE_DEFAULT_FILE), m_uLines(0),
      m_bInstalling(false), m_bStarted(false)
{
    const uint32_t uDir = pScreen->GetDirection();
    m_pFileLine.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pStart.reset(new cmnctl::menubtn(pScreen, uDir, this, SWUPDATE_START_ID));
    m_pWarning.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pStatus.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pFrame.reset(new controlfill(this));
    m_pBar.reset(new controlfill(this));
    for (auto& pLine : m_apLines)
        pLine.reset(new cmnctl::txtlabel(pScreen, uDir, this));

    m_pFileLine->SetRect(FILE_RECT);
    m_pFileLine->SetAlign(ALIGN_START, VALIGN_MIDDLE);
    m_pFileLine->SetTextId(TEXT_FILE);
    m_pStart->SetRect(START_RECT);
    m_pStart->SetTextId(TEXT_START);
    m_pWarning->SetRect(WARNING_RECT);
    m_pWarning->SetAlign(ALIGN_CENTRED, VALIGN_MIDDLE);
    m_pWarning->SetColour(PALETTE_ERROR);
    m_pWarning->SetTextId(TEXT_WARNING);
    m_pStatus->SetRect(STATUS_RECT);
    m_pStatus->SetAlign(ALIGN_CENTRED, VALIGN_MIDDLE);
    m_pFrame->SetRect(FRAME_RECT);
    m_pFrame->SetColor(PALETTE_LINE, FILL_COPY);
    m_pFrame->SetZ(FRAME_Z);
    m_pBar->SetRect(BAR_RECT);
    m_pBar->SetColor(PALETTE_PROGRESS, FILL_COPY);
    m_pBar->SetZ(BAR_Z);
    for (uint32_t u = 0; u < SWUPDATE_LINE_CNT; ++u) {
        rect r = LINE_RECT;
        r.x = LINE_FIRST_X - LINE_STEP * int32_t(u);
        m_apLines[u]->SetRect(r);
        m_apLines[u]->SetAlign(ALIGN_START, VALIGN_MIDDLE);
    }
}

swupdatepg::~swupdatepg()
{
    // The handler holds a bare pointer to this page and would be called on a destroyed object if
    // it stayed registered.
    sysmanclient::SetUpdateProgressHandler(nullptr, nullptr);
}

void swupdatepg::SetFile(const wstr& sName)
{
    if (!m_bStarted)
        m_sFile = sName;
}

uint32_t swupdatepg::OnMessage(control*, uint32_t uCode, uint32_t uA, uint32_t)
{
    switch (uCode) {
    case CTLN_PAGE_SHOWN: return OnShown();
    case CTLN_TRAIL_LEVEL: return OnTrail(uA);
    case CTLN_CLICK: return OnClick(uA);
    default: return 0;
    }
}

uint32_t swupdatepg::OnShown()
{
    g_menuTemplate.SetTitle(TEXT_TITLE);
    // Stays registered when the page is left, so progress still reaches it; registering again on
    // the next showing names the same page.
    sysmanclient::SetUpdateProgressHandler(OnProgress, this);
    m_pFileLine->SetParam(0, m_sFile);
    for (auto& pLine : m_apLines)
        pLine->SetText(wstr());
    m_uLines = 0;
    m_pStatus->SetText(wstr());
    m_pStatus->SetColour(PALETTE_TEXT);
    m_pStatus->SetVisible(false);
    m_pFrame->SetVisible(false);
    m_pBar->SetVisible(false);
    // Start stays disabled until ShowInfo has found no objection to the package.
    m_pStart->SetState(cmnctl::MENUBTN_DISABLED);
    m_bInstalling = false;
    m_bStarted = false;
    // Comes last because the answer adds lines from m_uLines on and may enable the start button; a
    // reset after it could wipe out both.
    sysmanclient::CheckUpdate(UsbPath().Str(), OnInfo, this);
    return 1;
}

uint32_t swupdatepg::OnTrail(uint32_t uLevel)
{
    // The trail does not leave the page while the package installs.
    if (!m_bInstalling)
        g_menuTemplate.PopTo(uLevel);
    // The request counts as handled even when the trail is held.
    return 1;
}

uint32_t swupdatepg::OnClick(uint32_t uId)
{
    if (uId != SWUPDATE_START_ID)
        return 0;
    // Raised before the request goes out, so the trail is already held while the answer is
    // awaited. ShowStarted lowers it on a refusal, ShowProgress on completion or failure.
    m_bInstalling = true;
    // Refused while an install is pending, whose answer then completes the page.
    sysmanclient::InstallUpdate(UsbPath().Str(), OnStarted, this);
    return 0;
}

void swupdatepg::Tick()
{
    // Before an install is accepted the page is of no use without the stick. Afterwards it stays
    // open to show the progress, whether or not the stick is still mounted.
    if (!m_bStarted && !IsUsbMounted())
        g_menuTemplate.Back();
    controlstack::Tick();
}

// The check and the install both build their path here, so they name the same package as long as
// m_sFile does not change between them.
wstr swupdatepg::UsbPath() const
{
    return wstr(L"/usb/") + m_sFile;
}

// The client calls plain functions and gives back the pointer it was handed; this and the next two
// only turn it into the page again.
void swupdatepg::OnInfo(void* pPage, uint8_t uCode, uint32_t uMask, uint32_t uFlags, const wchar_t* pszName,
                        uint32_t uIncompatible)
{
    static_cast<swupdatepg*>(pPage)->ShowInfo(uCode, uMask, uFlags, pszName, uIncompatible);
}

void swupdatepg::OnStarted(void* pPage, uint8_t uCode, uint32_t)
{
    static_cast<swupdatepg*>(pPage)->ShowStarted(uCode);
}

void swupdatepg::OnProgress(void* pPage, uint32_t, uint16_t uStatus, const wchar_t* pszText, uint16_t uProgress)
{
    static_cast<swupdatepg*>(pPage)->ShowProgress(uStatus, pszText, uProgress);
}

// Hands out the prepared lines in order. When all are used it returns null and the text is
// dropped, so callers test the result before setting a parameter.
cmnctl::txtlabel* swupdatepg::AddLine(uint32_t uTextId, argb cColour)
{
    if (m_uLines >= SWUPDATE_LINE_CNT)
        return nullptr;
    cmnctl::txtlabel* pLine = m_apLines[m_uLines++].get();
    pLine->SetTextId(uTextId);
    pLine->SetColour(cColour);
    return pLine;
}

// Writes one line for each named bit and at most one for all the others together. For mask 0xA1
// (bits 0, 5 and 7) the update list gets two lines: text 166 for bit 0, and the other systems for
// bits 5 and 7. The incompatible list gets three, as bit 5 has text 171 there.
void swupdatepg::AddComponents(uint32_t uMask, bool bIncompatible)
{
    const argb cColour = bIncompatible ? PALETTE_ERROR : PALETTE_TEXT;
    // Bits from 7 up have no entry in the table.
    bool bOther = (uMask >> COMPONENT_CNT) != 0;
    for (uint32_t u = 0; u < COMPONENT_CNT; ++u) {
        if ((uMask & (1u << u)) == 0)
            continue;
        const uint32_t uName = bIncompatible ? COMPONENTS[u].uIncompatibleText : COMPONENTS[u].uUpdateText;
        if (uName == 0) {
            bOther = true;
        } else if (cmnctl::txtlabel* pLine = AddLine(TEXT_COMPONENT, cColour)) {
            pLine->SetParamId(0, uName);
        }
    }
    if (bOther) {
        if (cmnctl::txtlabel* pLine = AddLine(TEXT_COMPONENT, cColour))
            pLine->SetParamId(0, TEXT_OTHER_SYSTEM);
    }
}

void swupdatepg::ShowInfo(uint8_t uCode, uint32_t uMask, uint32_t uFlags, const wchar_t* pszName,
                          uint32_t uIncompatible)
{
    // Without a readable package there is nothing to list, and the start button stays disabled.
    if (uCode != sysman::SYSMAN_DONE) {
        AddLine(TEXT_READ_ERROR, PALETTE_ERROR);
        return;
    }
    if (cmnctl::txtlabel* pLine = AddLine(TEXT_NAME, PALETTE_TEXT))
        pLine->SetParam(0, wstr(pszName));
    AddLine(TEXT_WILL_UPDATE, PALETTE_TEXT);
    AddComponents(uMask, false);
    bool bRefused = false;
    // Either bit of the mask is enough: flags 0x4 pass, flags 0x2 leave 0 and are refused.
    if ((uFlags & FLAG_FROM_HERE_MASK) == 0) {
        AddLine(TEXT_NOT_FROM_HERE, PALETTE_ERROR);
        bRefused = true;
    }
    if (uIncompatible != 0) {
        // A refusal does not end the listing, so a package can show both reasons at once. bRefused
        // is set even if the lines have run out.
        AddLine(TEXT_INCOMPATIBLE, PALETTE_ERROR);
        AddComponents(uIncompatible, true);
        bRefused = true;
    }
    if (!bRefused)
        m_pStart->SetState(cmnctl::MENUBTN_NORMAL);
}

void swupdatepg::SetBar(int32_t iLength)
{
    // Starts from the constant each time, so only the length varies and the bar grows from a fixed
    // end.
    rect r = BAR_RECT;
    r.h = iLength;
    m_pBar->SetRect(r);
}

void swupdatepg::ShowStarted(uint8_t uCode)
{
    // Hidden on either answer, so the button cannot be pressed twice; another try needs the page
    // to be shown again.
    m_pStart->SetState(cmnctl::MENUBTN_HIDDEN);
    m_pStatus->SetVisible(true);
    m_pFrame->SetVisible(true);
    m_pBar->SetVisible(true);
    SetBar(1);
    if (uCode == sysman::SYSMAN_DONE) {
        m_bStarted = true;
    } else {
        m_pStatus->SetTextId(TEXT_READ_ERROR);
        m_pStatus->SetColour(PALETTE_ERROR);
        // Nothing is being installed after a refusal, so the trail is let go.
        m_bInstalling = false;
    }
}

// Two steps of progress make one pixel, rounded down: 7 gives 3. The ends are clamped, so 0 and 1
// still show one pixel and no value goes past SWUPDATE_BAR_MAX.
int32_t swupdatepg::BarLength(uint16_t uProgress)
{
    if (uProgress < 2)
        return 1;
    if (uProgress >= 2 * SWUPDATE_BAR_MAX)
        return SWUPDATE_BAR_MAX;
    return uProgress / 2;
}

void swupdatepg::ShowProgress(uint16_t uStatus, const wchar_t* pszText, uint16_t uProgress)
{
    // 0 stands for no record found, so no status may use 0 as its text id.
    uint32_t uTextId = 0;
    for (const statusrec& rec : STATUSES)
        if (rec.uCode == uStatus)
            uTextId = rec.uTextId;
    if (uTextId != 0)
        m_pStatus->SetTextId(uTextId);
    else
        m_pStatus->SetText(wstr(pszText));
    // Failure is tested first and wins if both bits are set. Any other status leaves the colour as
    // it is.
    if (uStatus & SWUPDATE_FAILED_BIT)
        m_pStatus->SetColour(PALETTE_ERROR);
    else if (uStatus & SWUPDATE_COMPLETE_BIT)
        m_pStatus->SetColour(PALETTE_OK);
    // Either bit ends the install and frees the trail. m_bStarted stays set, so the page remains
    // open with the result even if the stick is taken out.
    if (uStatus & (SWUPDATE_COMPLETE_BIT | SWUPDATE_FAILED_BIT))
        m_bInstalling = false;
    SetBar(BarLength(uProgress));
}
