/*
 * Places docked panels around the edges of a screen, picks the keypad that suits the current key
 * request and passes key presses on to the edit in use. Changes to panels, key modes or keypad
 * choice end in RequestRelayout, which repeats RunPass while requests keep coming; RunPass calls
 * LayoutPass, which asks Thickness for each strip and cuts it off the work rectangle. Panel
 * methods and notices run in the middle of this and may dock, undock or switch edits, so
 * m_iRelayoutGuard and m_iActivationDepth leave the closing step to the outermost call. Panels,
 * edits and key targets are held as plain pointers and are not deleted here.
 */
#include "cmnctl/screenman.h"

#include <algorithm>
#include <syslog.h>

#include "cmnctl/direction.h"
#include "cmnctl/genimage.h"
#include "runtime/assertfail.h"
#include "runtime/logger.h"

namespace cmnctl {

namespace {

struct keybit {
    uint8_t uWeight;
    uint8_t uKeys;
};

// Score weight and key count of every keymode bit.
constexpr keybit KEY_BITS[KEYMODE_BIT_CNT] = {
    {20, 10}, {30, 26}, {5, 1},                                         // digits, letters, separator
    {1, 1},   {1, 1},   {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, // 3 to 10
    {1, 1},   {1, 1},   {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, // 11 to 18
    {1, 1},   {1, 1},   {1, 1}, {1, 1}, {1, 1},                         // 19 to 23
    {1, 2},   {1, 2},   {1, 1}, {1, 2}, {1, 6},                         // 24 to 28
    {5, 0},   {5, 0},   {0, 0},                                         // 29 to 31
};

// Shared by all screen managers, so the warning in RequestRelayout is logged once per process,
// while the count goes on.
uint32_t g_uRelayoutOverruns = 0;

// Only bits both given and asked for count, so a keypad gains nothing from abilities nobody
// requested. Asked for digits and minus with two extra keys, a keypad giving digits, letters and
// one extra key scores 20 + 5 * 1 = 25.
uint32_t ScoreOf(keymode uGiven, keymode uAsked, uint32_t uExtraGiven, uint32_t uExtraAsked)
{
    uint32_t uScore = 0;
    keymode uBoth = uGiven & uAsked;
    for (uint32_t uBit = 0; uBit < KEYMODE_BIT_CNT; ++uBit)
        if ((uBoth & (1u << uBit)) != 0)
            uScore += KEY_BITS[uBit].uWeight;
    return uScore + EXTRAKEY_WEIGHT * std::min(uExtraGiven, uExtraAsked);
}

} // namespace

// A bit number of 32 or more gives 0 instead of reading past the table.
uint32_t KeyModeWeight(uint32_t uBit)
{
    return uBit < KEYMODE_BIT_CNT ? KEY_BITS[uBit].uWeight : 0;
}

uint32_t KeyModeKeys(uint32_t uBit)
{
    return uBit < KEYMODE_BIT_CNT ? KEY_BITS[uBit].uKeys : 0;
}

// ---- panel ----

panel::panel(uint32_t uId) : controlstack(nullptr, false, rect{0, 0, 0, 0}), m_pScreenMan(nullptr), m_uId(uId) {}

// Undocks without the notice: in a destructor the virtual OnScreenManChanged would no longer reach
// a derived class. The record is gone before the relayout, so the layout can't touch the dying
// panel.
panel::~panel()
{
    if (m_pScreenMan != nullptr) {
        screenman* pMan = m_pScreenMan;
        int32_t iIdx = pMan->FindRecord(this);
        if (iIdx >= 0) {
            pMan->Undock(iIdx, false);
            pMan->RequestRelayout();
        }
        m_pScreenMan = nullptr;
    }
}

// ShowPanel calls controlstack::SetVisible by its qualified name; a plain virtual call there would
// come back here without end.
void panel::SetVisible(bool bVisible)
{
    if (m_pScreenMan != nullptr)
        m_pScreenMan->ShowPanel(this, bVisible);
    else
        controlstack::SetVisible(bVisible);
}

// A panel that does not override this gets a strip of thickness 0 and takes nothing from the work
// rectangle.
int32_t panel::Measure(uint32_t, int32_t, bool)
{
    return 0;
}

void panel::OnScreenManChanged(screenman*, screenman*) {}

// ---- keypad ----

keypad::keypad(uint32_t uId, keymode uSupported, uint32_t uMaxExtraKeys)
    : panel(uId), m_uSupported(uSupported), m_uMaxExtra(uMaxExtraKeys)
{}

// The two counters are added to, not reset, so the caller clears them first. A keypad supporting
// digits and separator, asked for digits and minus, adds 10 to uMatched and 1 to uUnmatched; the
// unsupported minus adds to neither.
void keypad::CountKeys(keymode& uMode, uint32_t& uExtraCnt, uint32_t& uMatched, uint32_t& uUnmatched)
{
    uExtraCnt = std::min(uExtraCnt, m_uMaxExtra);
    for (uint32_t uBit = 0; uBit < KEYMODE_BIT_CNT; ++uBit) {
        keymode uMask = 1u << uBit;
        if ((m_uSupported & uMask) == 0)
            continue;
        if ((uMode & uMask) != 0)
            uMatched += KEY_BITS[uBit].uKeys;
        else
            uUnmatched += KEY_BITS[uBit].uKeys;
    }
    // Hands back everything supported, not just the part requested; ScoreOf does the intersection.
    uMode = m_uSupported;
}

// Replaces Measure for panels docked through AddKeypad, since a keypad's size may depend on the
// request as well as on the strip length.
int32_t keypad::MeasureKeys(uint32_t, int32_t, bool, keymode, uint32_t)
{
    return 0;
}

void keypad::UpdateKeys() {}

void keypad::OnActiveEditChanged() {}

// ---- screenman: construction and docking ----

screenman::screenman(const screenstyle& style, uint32_t uDirection)
    : m_style(style), m_uDirection(uDirection),
      m_stack(nullptr, false, rect{0, 0, style.iScreenWidth, style.iScreenHeight}), m_pfnNotify(nullptr),
      m_pNotifyContext(nullptr), m_pActiveEdit(nullptr), m_iRelayoutGuard(0), m_byPending(0), m_bySideOrder(0),
      m_rWork(rect{0, 0, style.iScreenWidth, style.iScreenHeight}), m_pChosen(nullptr), m_uPageMode(0), m_uEditMode(0),
      m_uKeyMask(0), m_iActivationDepth(0)
{}

// Raising the guard turns any RequestRelayout made by a leaving panel into a mere pending mark.
// Panels leave in reverse docking order and are told so, but stay alive for their owner.
screenman::~screenman()
{
    // No layout runs while the panels leave.
    ++m_iRelayoutGuard;
    while (!m_vRecords.empty())
        Undock(int32_t(m_vRecords.size()) - 1, true);
    PurgeGeneratedImages(&m_style);
}

void screenman::SetNotify(screennotify pfnNotify, void* pContext)
{
    m_pfnNotify = pfnNotify;
    m_pNotifyContext = pContext;
}

void screenman::SetRoot(controlstack* pRoot)
{
    m_stack.SetParent(pRoot);
}

// Compares pointers without following them, so it can be asked about a panel that a callback has
// just removed. Returns -1 when there is no record.
int32_t screenman::FindRecord(const panel* pPanel) const
{
    for (size_t i = 0; i < m_vRecords.size(); ++i)
        if (m_vRecords[i].pPanel == pPanel)
            return int32_t(i);
    return -1;
}

void screenman::AddPanel(panel* vpPanel, uint32_t uSide, uint32_t uOrder)
{
    ASSERT(vpPanel);
    Dock(vpPanel, uSide, uOrder, false);
}

void screenman::AddKeypad(keypad* vpPanel, uint32_t uSide, uint32_t uOrder)
{
    ASSERT(vpPanel);
    Dock(vpPanel, uSide, uOrder, true);
}

// A keypad starts hidden, even if it would suit the current request, and stays so until
// ShowChosenKeypad next runs. The panel hears of its new manager before the first layout that
// includes it.
void screenman::Dock(panel* pPanel, uint32_t uSide, uint32_t uOrder, bool bKeypad)
{
    // Docked elsewhere or here already: it leaves first.
    if (pPanel->m_pScreenMan != nullptr)
        pPanel->m_pScreenMan->RemovePanel(pPanel);
    panelrec rec = {};
    rec.pPanel = pPanel;
    rec.byKeypad = bKeypad ? 1 : 0;
    rec.byNeedsMeasure = 1;
    // Wraps an out-of-range side into 0 to 3, for example 5 becomes 1.
    rec.uSide = uSide % PANELSIDE_COUNT;
    rec.uOrder = uOrder;
    m_vRecords.push_back(rec);
    pPanel->SetParent(&m_stack);
    pPanel->m_pScreenMan = this;
    if (bKeypad)
        pPanel->controlstack::SetVisible(false);
    pPanel->OnScreenManChanged(nullptr, this);
    RequestRelayout();
}

// Erases the record and clears both links before the notice, so a handler already sees the panel
// as free and may dock it again. Asks for no layout itself; that is left to the caller.
void screenman::Undock(int32_t iIdx, bool bAnnounce)
{
    panel* pPanel = m_vRecords[size_t(iIdx)].pPanel;
    m_vRecords.erase(m_vRecords.begin() + iIdx);
    if (m_pChosen == pPanel)
        m_pChosen = nullptr;
    pPanel->SetParent(nullptr);
    pPanel->m_pScreenMan = nullptr;
    if (bAnnounce)
        pPanel->OnScreenManChanged(this, nullptr);
}

void screenman::RemovePanel(panel* pPanel)
{
    int32_t iIdx = FindRecord(pPanel);
    if (iIdx < 0)
        return;
    Undock(iIdx, true);
    RequestRelayout();
}

// For a keypad the setting lasts only until ShowChosenKeypad next runs, as that sets the
// visibility of every docked keypad anew.
void screenman::ShowPanel(panel* pPanel, bool bVisible)
{
    if (pPanel == nullptr || pPanel->IsVisible() == bVisible)
        return;
    pPanel->controlstack::SetVisible(bVisible);
    RequestRelayout();
}

// Without the mark, Thickness would return the cached value as long as the strip length and, for a
// keypad, the request stay the same.
void screenman::InvalidatePanel(panel* pPanel)
{
    int32_t iIdx = FindRecord(pPanel);
    if (iIdx >= 0)
        m_vRecords[size_t(iIdx)].byNeedsMeasure = 1;
    RequestRelayout();
}

void screenman::SetSideOrder(bool bFlag)
{
    uint8_t byFlag = bFlag ? 1 : 0;
    if (byFlag == m_bySideOrder)
        return;
    m_bySideOrder = byFlag;
    RequestRelayout();
}

// ---- screenman: layout ----

rect screenman::GetScreenRect() const
{
    return rect{0, 0, m_style.iScreenWidth, m_style.iScreenHeight};
}

rect screenman::GetWorkRect() const
{
    return m_rWork;
}

void screenman::OnWorkRectChanged() {}

// In direction 0 the secondary sides, top and bottom, run along the width and the primary sides,
// left and right, along the height; the axis swap exchanges the two.
bool screenman::SideAlongWidth(uint32_t uSide) const
{
    // A side's strip runs along the screen width when its axis bit equals
    // the direction's axis swap.
    bool bPrimarySide = (uSide & uint32_t(SIDE_AXIS_PRIMARY)) != 0;
    bool bSwapped = (m_uDirection & DIR_VERTICAL) != 0;
    return bPrimarySide == bSwapped;
}

// Inside a running layout the request is only noted, and the loop below runs another pass for it.
// With a request in every pass it stops after 8 passes and drops the last one, so the rectangles
// of the eighth pass stand.
void screenman::RequestRelayout()
{
    if (m_iRelayoutGuard != 0) {
        m_byPending = 1;
        return;
    }
    m_iRelayoutGuard = 1;
    uint32_t uPasses = 0;
    do {
        RunPass();
        ++uPasses;
    } while (m_byPending != 0 && uPasses < RELAYOUT_MAX_PASSES);
    if (m_byPending != 0) {
        // A panel that asks again in every pass must not hold the main loop.
        m_byPending = 0;
        if (g_uRelayoutOverruns++ == 0)
            Log(LOG_WARNING, "screenman: layout still changing after %u passes, left as it is\n",
                unsigned(RELAYOUT_MAX_PASSES));
    }
    --m_iRelayoutGuard;
}

uint32_t screenman::GetRelayoutOverruns()
{
    return g_uRelayoutOverruns;
}

// Unlike RequestRelayout, this leaves m_byPending set if a panel asked again during the pass.
void screenman::RelayoutOnce()
{
    if (m_iRelayoutGuard != 0) {
        m_byPending = 1;
        return;
    }
    // A request made during the pass waits for the next one.
    m_iRelayoutGuard = 1;
    RunPass();
    --m_iRelayoutGuard;
}

// The pending mark is cleared before the pass, not after, or requests made while it runs would be
// lost. The new work rectangle is stored before the hook and the callback run, so both read the
// current value, and they run only when it differs from the last one.
void screenman::RunPass()
{
    m_byPending = 0;
    rect rW = LayoutPass(false, nullptr, m_uPageMode | m_uEditMode, GetExtraKeyCount());
    if (!RectsEqual(rW, m_rWork)) {
        m_rWork = rW;
        OnWorkRectChanged();
        if (m_pfnNotify != nullptr)
            m_pfnNotify(m_pNotifyContext, CTLN_WORK_RECT, 0, 0);
    }
}

// Returns the cached thickness while the strip length is unchanged and nobody invalidated the
// panel; a keypad's entry must also match the key mode and extra-key count. The side is not
// compared because it is fixed at docking.
int32_t screenman::Thickness(int32_t iIdx, uint32_t uSide, int32_t iLen, bool bProbe, keymode uMode, uint32_t uExtraCnt)
{
    panelrec& rec = m_vRecords[size_t(iIdx)];
    bool bValid = rec.byNeedsMeasure == 0 && rec.iMeasuredLen == iLen;
    if (rec.byKeypad)
        bValid = bValid && rec.uMeasuredExtra == uExtraCnt && rec.uMeasuredMode == uMode;
    if (bValid) {
        if (!bProbe && rec.byKeypad && rec.byKeysStale) {
            rec.byKeysStale = 0;
            static_cast<keypad*>(rec.pPanel)->UpdateKeys();
        }
        return rec.iThickness;
    }
    panel* pPanel = rec.pPanel;
    bool bKeypad = rec.byKeypad != 0;
    // The panel may change the records: rec is not used after the call.
    int32_t iThick = bKeypad ? static_cast<keypad*>(pPanel)->MeasureKeys(uSide, iLen, bProbe, uMode, uExtraCnt)
                             : pPanel->Measure(uSide, iLen, bProbe);
    if (iThick < 0)
        iThick = 0;
    // A probe must leave the cache alone: its values belong to a request that is not in force. In
    // a real pass the record is looked up again, since measuring may have moved or erased it.
    if (!bProbe) {
        int32_t iNow = FindRecord(pPanel);
        if (iNow >= 0) {
            panelrec& recNow = m_vRecords[size_t(iNow)];
            recNow.iThickness = iThick;
            recNow.iMeasuredLen = iLen;
            recNow.uMeasuredExtra = uExtraCnt;
            recNow.uMeasuredMode = uMode;
            recNow.byNeedsMeasure = 0;
            recNow.byKeysStale = 0;
        }
    }
    return iThick;
}

// Each panel takes its strip from what earlier ones left, so order decides who gets the corners.
// On an 800 by 480 screen, a left panel of 100 laid out before a top panel of 40 gets the full
// height of 480 and leaves the top one a width of 700; the other way round, the top gets 800 and
// the left 440.
rect screenman::LayoutPass(bool bProbe, const keypad* pCandidate, keymode uMode, uint32_t uExtraCnt)
{
    static const uint32_t SIDES_SECONDARY_FIRST[PANELSIDE_COUNT] = {0, 1, 2, 3};
    static const uint32_t SIDES_PRIMARY_FIRST[PANELSIDE_COUNT] = {2, 3, 0, 1};
    rect rW = GetScreenRect();
    // The flag is a boolean against the axis-swap bit.
    bool bSwapped = (m_uDirection & DIR_VERTICAL) != 0;
    // With the flag clear, the strips running along the screen height come first in either
    // direction: sides 2 and 3 without the axis swap, 0 and 1 with it. Setting the flag puts those
    // along the width first.
    const uint32_t* puSides = (m_bySideOrder != 0) == bSwapped ? SIDES_PRIMARY_FIRST : SIDES_SECONDARY_FIRST;
    uint32_t uMaxOrder = 0;
    for (const panelrec& rec : m_vRecords)
        uMaxOrder = std::max(uMaxOrder, rec.uOrder);

    for (uint32_t uSideIdx = 0; uSideIdx < PANELSIDE_COUNT; ++uSideIdx) {
        uint32_t uSide = puSides[uSideIdx];
        // Read once per side, because panels on the same side shrink the work rectangle only
        // across their strips.
        int32_t iLen = SideAlongWidth(uSide) ? rW.w : rW.h;
        // Steps through every order value up to the largest in use, including gaps, so orders
        // should be small numbers. Panels of equal order follow each other in docking order, the
        // first one outermost.
        for (uint32_t uOrder = 0; uOrder <= uMaxOrder; ++uOrder) {
            size_t i = 0;
            while (i < m_vRecords.size()) {
                const panelrec& rec = m_vRecords[i];
                panel* pPanel = rec.pPanel;
                // A probe counts the candidate keypad even while it is hidden and leaves out the
                // keypad now on screen; other panels count by their visibility in both forms.
                bool bTakesPart = bProbe && rec.byKeypad ? pPanel == pCandidate : pPanel->IsVisible();
                if (!bTakesPart || rec.uSide != uSide || rec.uOrder != uOrder) {
                    ++i;
                    continue;
                }
                // Caps the thickness at the room left: with 100 remaining, a panel asking for 150
                // gets 100 and the next one on that side gets 0.
                int32_t iLimit = SideAlongWidth(uSide) ? rW.h : rW.w;
                int32_t iThick = std::min(Thickness(int32_t(i), uSide, iLen, bProbe, uMode, uExtraCnt), iLimit);
                if (iThick < 0)
                    iThick = 0;
                if (!bProbe) {
                    rect rStrip;
                    GrowSideSigned(rStrip, m_uDirection, rW, int32_t(uSide), iThick);
                    // Only while it is still docked here.
                    if (FindRecord(pPanel) >= 0)
                        pPanel->SetRect(rStrip);
                }
                GrowSide(rW, m_uDirection, rW, int32_t(uSide), -iThick);
                // The records may have changed meanwhile: go on after this panel.
                int32_t iNow = FindRecord(pPanel);
                // The panel undocked itself, so its old index now holds the record that followed
                // it; i must not advance.
                if (iNow < 0)
                    continue;
                i = size_t(iNow) + 1;
            }
        }
    }
    return rW;
}

// The answer is worked out before any postponed layout runs, so it describes the panels as they
// were during the probe.
rect screenman::GetWorkRectFor(keymode uMode, uint32_t uExtraCnt)
{
    keypad* pCandidate = ChooseKeypad(uMode, uExtraCnt);
    // Measuring may ask for a layout: it waits until the probe is done.
    ++m_iRelayoutGuard;
    rect r = LayoutPass(true, pCandidate, uMode, uExtraCnt);
    --m_iRelayoutGuard;
    if (m_iRelayoutGuard == 0 && m_byPending != 0)
        RequestRelayout();
    return r;
}

// ---- screenman: keypads ----

keypad* screenman::ChooseKeypad(keymode uMode, uint32_t uExtraCnt)
{
    if (uMode == 0 && uExtraCnt == 0)
        return nullptr;
    keypad* pBest = nullptr;
    uint32_t uBestScore = 0;
    for (size_t i = 0; i < m_vRecords.size(); ++i) {
        if (!m_vRecords[i].byKeypad)
            continue;
        keypad* pPad = static_cast<keypad*>(m_vRecords[i].pPanel);
        keymode uGiven = uMode;
        uint32_t uExtraGiven = uExtraCnt;
        uint32_t uMatched = 0;
        uint32_t uUnmatched = 0;
        pPad->CountKeys(uGiven, uExtraGiven, uMatched, uUnmatched);
        uint32_t uScore = ScoreOf(uGiven, uMode, uExtraGiven, uExtraCnt);
        // A tie goes to a keypad that has keys, none of them asked for.
        if (uScore > uBestScore || (uScore == uBestScore && uMatched == 0 && uUnmatched > 0)) {
            pBest = pPad;
            uBestScore = uScore;
        }
    }
    return pBest;
}

// Sets visibility through controlstack directly so that swapping two keypads costs one layout
// request instead of one per keypad. A null choice hides them all.
void screenman::ShowChosenKeypad()
{
    keypad* pChosen = ChooseKeypad(m_uPageMode | m_uEditMode, GetExtraKeyCount());
    m_pChosen = pChosen;
    for (size_t i = 0; i < m_vRecords.size(); ++i)
        if (m_vRecords[i].byKeypad)
            m_vRecords[i].pPanel->controlstack::SetVisible(m_vRecords[i].pPanel == pChosen);
    RequestRelayout();
}

void screenman::UpdateKeypad()
{
    ShowChosenKeypad();
}

void screenman::SetKeyMode(keymode uMode)
{
    m_uPageMode = uMode;
    ShowChosenKeypad();
}

// The mask starts out equal to the new request; a later SetKeyMask can narrow it. Calling them the
// other way round would overwrite the mask.
void screenman::SetEditKeyMode(keymode uMode)
{
    if (m_pActiveEdit == nullptr)
        return;
    m_uEditMode = uMode;
    m_uKeyMask = uMode;
    ShowChosenKeypad();
}

// Hidden keypads are only marked as stale; the mark is dealt with in Thickness when a real layout
// next includes them.
void screenman::UpdateAllKeypadKeys()
{
    for (size_t i = 0; i < m_vRecords.size(); ++i) {
        if (!m_vRecords[i].byKeypad)
            continue;
        panel* pPanel = m_vRecords[i].pPanel;
        if (pPanel->IsVisible()) {
            static_cast<keypad*>(pPanel)->UpdateKeys();
            // The keypad may have changed the records.
            int32_t iNow = FindRecord(pPanel);
            if (iNow >= 0)
                i = size_t(iNow);
        } else {
            m_vRecords[i].byKeysStale = 1;
        }
    }
}

void screenman::SetKeyMask(keymode uMask)
{
    if (m_pActiveEdit == nullptr)
        return;
    keymode uOld = m_uKeyMask;
    m_uKeyMask = uMask;
    // Only changes to requested bits matter. With digits and minus requested, dropping minus from
    // the mask refreshes the keypads, while toggling letters does not.
    if (((uOld ^ uMask) & (m_uPageMode | m_uEditMode)) != 0)
        UpdateAllKeypadKeys();
}

// ---- screenman: editing ----

void screenman::Deactivate(control* pOld)
{
    m_pActiveEdit = nullptr;
    if (m_uKeyMask != 0) {
        m_uKeyMask = 0;
        for (panelrec& rec : m_vRecords)
            if (rec.byKeypad)
                rec.byKeysStale = 1;
    }
    RemoveExtraKeysWhere(nullptr, false, 0);
    m_uEditMode = 0;
    control::Broadcast(pOld, BCAST_TARGET, nullptr, CTLN_EDIT_INACTIVE, 0, 0);
}

void screenman::Activate(control* pEdit)
{
    m_pActiveEdit = pEdit;
    control::Broadcast(pEdit, BCAST_TARGET, nullptr, CTLN_EDIT_ACTIVE, 0, 0);
}

// Chooses the keypad even when the same edit ended up active again, since its request and extra
// keys were cleared on the way. Only a real change of edit is announced to the keypads.
void screenman::FinishActivation(control* pOld)
{
    ShowChosenKeypad();
    if (m_pActiveEdit == pOld)
        return;
    for (size_t i = 0; i < m_vRecords.size(); ++i) {
        if (!m_vRecords[i].byKeypad)
            continue;
        panel* pPanel = m_vRecords[i].pPanel;
        static_cast<keypad*>(pPanel)->OnActiveEditChanged();
        int32_t iNow = FindRecord(pPanel);
        if (iNow >= 0)
            i = size_t(iNow);
    }
}

// Example: while switching from A to B, the inactive notice of A makes C active. The nested call
// activates C and returns at depth 1; the outer call then finds an edit set, skips B and finishes
// once for the whole change.
void screenman::SetActiveEdit(control* pEdit)
{
    if (pEdit == m_pActiveEdit)
        return;
    ++m_iActivationDepth;
    control* pOld = m_pActiveEdit;
    if (pOld != nullptr)
        Deactivate(pOld);
    // A notice handler may have made another edit active meanwhile: it stays.
    if ((pOld == nullptr || m_pActiveEdit == nullptr) && pEdit != nullptr)
        Activate(pEdit);
    if (--m_iActivationDepth > 0)
        return;
    FinishActivation(pOld);
}

void screenman::SetActiveEditUnmarked(control* pEdit)
{
    SetActiveEdit(pEdit);
}

// Walks up from the active edit, so it also ends editing when pCtl is a container around the edit.
// The edit is a plain pointer, so this or SetActiveEdit must run before the edit is destroyed.
void screenman::EndEditIn(control* pCtl)
{
    for (const control* p = m_pActiveEdit; p != nullptr; p = p->GetParent()) {
        if (p != pCtl)
            continue;
        control* pOld = m_pActiveEdit;
        ++m_iActivationDepth;
        Deactivate(pOld);
        if (--m_iActivationDepth > 0)
            return;
        FinishActivation(pOld);
        return;
    }
}

bool screenman::IsEditActiveIn(const control* pCtl) const
{
    for (const control* p = m_pActiveEdit; p != nullptr; p = p->GetParent())
        if (p == pCtl)
            return true;
    return false;
}

// ---- screenman: extra keys ----

bool screenman::RemoveExtraKeysWhere(control* pTarget, bool bById, uint32_t uId)
{
    size_t uBefore = m_vExtraKeys.size();
    m_vExtraKeys.erase(
        std::remove_if(m_vExtraKeys.begin(), m_vExtraKeys.end(),
                       [&](const extrakey& k) { return k.pTarget == pTarget && (!bById || k.uId == uId); }),
        m_vExtraKeys.end());
    return m_vExtraKeys.size() != uBefore;
}

void screenman::AddExtraKey(control* pTarget, uint32_t uId, uint32_t uTextId, bool bEnabled)
{
    // One target holds at most one key per id: adding it again replaces the old entry and moves it
    // to the end, which shifts the indexes of the keys after it.
    RemoveExtraKeysWhere(pTarget, true, uId);
    m_vExtraKeys.push_back(extrakey{uTextId, pTarget, uId, uint8_t(bEnabled ? 1 : 0)});
    RequestRelayout();
}

void screenman::RemoveExtraKey(control* pTarget, uint32_t uId)
{
    if (RemoveExtraKeysWhere(pTarget, true, uId))
        ShowChosenKeypad();
}

// Keys keep a plain pointer to their target, so a control has to remove its keys before it is
// destroyed. With bNoUpdate the keypad is not chosen again here.
void screenman::RemoveExtraKeys(control* pTarget, bool bNoUpdate)
{
    if (RemoveExtraKeysWhere(pTarget, false, 0) && !bNoUpdate)
        ShowChosenKeypad();
}

// Refreshing the labels is enough: the number of extra keys is unchanged, and both the keypad
// choice and its measured size depend on that number, not on the texts.
void screenman::SetExtraKeyText(control* pTarget, uint32_t uId, uint32_t uTextId)
{
    bool bChanged = false;
    for (extrakey& k : m_vExtraKeys)
        if (k.pTarget == pTarget && k.uId == uId && k.uTextId != uTextId) {
            k.uTextId = uTextId;
            bChanged = true;
        }
    if (bChanged)
        UpdateAllKeypadKeys();
}

void screenman::SetExtraKeyEnabled(control* pTarget, uint32_t uId, bool bEnabled)
{
    uint8_t byEnabled = bEnabled ? 1 : 0;
    bool bChanged = false;
    for (extrakey& k : m_vExtraKeys)
        if (k.pTarget == pTarget && k.uId == uId && k.byEnabled != byEnabled) {
            k.byEnabled = byEnabled;
            bChanged = true;
        }
    if (bChanged)
        UpdateAllKeypadKeys();
}

// The pointer leads into the vector, so it must not be kept across a call that adds or removes
// extra keys.
const extrakey* screenman::GetExtraKey(uint32_t uIdx) const
{
    return uIdx < m_vExtraKeys.size() ? &m_vExtraKeys[uIdx] : nullptr;
}

// ---- screenman: key routing ----

void screenman::SendKeyChar(uint32_t uChar)
{
    if (m_pActiveEdit != nullptr)
        control::Broadcast(m_pActiveEdit, BCAST_BUBBLE, nullptr, CTLN_KEY, KEYNOTICE_CHAR, uChar);
}

void screenman::SendKeyCommand(uint32_t uCommand)
{
    if (m_pActiveEdit != nullptr)
        control::Broadcast(m_pActiveEdit, BCAST_BUBBLE, nullptr, CTLN_KEY, KEYNOTICE_COMMAND, uCommand);
}

void screenman::PressExtraKey(uint32_t uIdx)
{
    if (uIdx >= m_vExtraKeys.size())
        return;
    const extrakey& k = m_vExtraKeys[uIdx];
    // A null target is resolved at the moment of the press, so the key goes to whichever edit is
    // active then, and nowhere if there is none.
    control* pTarget = k.pTarget != nullptr ? k.pTarget : m_pActiveEdit;
    if (pTarget != nullptr)
        control::Broadcast(pTarget, BCAST_BUBBLE, nullptr, CTLN_CLICK, k.uId, 0);
}

} // namespace cmnctl
