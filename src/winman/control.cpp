/*
 * Keeps a tree of controls and repaints what has changed in each of several screen buffers. A
 * control records, per buffer, the state it was last collected with. Render ticks the tree,
 * compares the current state with that record to gather damage, and draws the damaged region. A
 * controlstack holds the controls below it in one flat list, parents before their sub-controls,
 * and a second list in z order for drawing and for offering presses. Handlers may destroy controls
 * in the middle of a walk, so the message and tick walks use guards.
 */
#include "winman/control.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "gfx/gfxdc_vivante.h"
#include "runtime/assertfail.h"
#include "winman/gestureman.h"

namespace {

// Flag kept in m_puScratch by MarkSubtree. SortOrder keeps its keys in the same array, so
// ClearMarks has to run before marking.
constexpr uint32_t MARKED = 1;

// Sums of z values and positions saturate: a background at the smallest z
// must stay at the bottom inside a stack with a negative z.
int32_t AddSat(int32_t a, int32_t b)
{
    // Added in 64 bits, where the sum cannot overflow: -2147483648 plus -5 stays at -2147483648
    // instead of wrapping to a large positive z.
    int64_t ll = int64_t(a) + b;
    if (ll > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (ll < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(ll);
}

constexpr rect EMPTY_RECT = {0, 0, 0, 0};

// A press point truncated toward zero; false for a point no rectangle holds.
bool PressPoint(const gestureevent* pEvent, int32_t& iX, int32_t& iY)
{
    constexpr float LIMIT = 2147483520.0f; // the largest float below 2^31
    // Written as a negated comparison so that NaN, which compares false, is refused too;
    // converting such a value to an integer would be undefined.
    if (!(std::fabs(pEvent->fX) <= LIMIT) || !(std::fabs(pEvent->fY) <= LIMIT))
        return false;
    iX = int32_t(pEvent->fX);
    iY = int32_t(pEvent->fY);
    return true;
}

bool ScreenRectHolds(const control* pCtl, const gestureevent* pEvent)
{
    int32_t iX = 0;
    int32_t iY = 0;
    if (!PressPoint(pEvent, iX, iY))
        return false;
    rect rScreen;
    // The rectangle is relative to the parent, so the conversion starts there; starting at the
    // control itself would add its offset twice.
    control::LocalToScreenRect(&rScreen, pCtl->GetParent(), &pCtl->GetRect());
    return PtInRect(rScreen, iX, iY);
}

// Notice delivery and ticks call handlers that may destroy controls: each
// walk keeps a guard on the control it still has to read, and a destroyed
// control marks its guards dead.
struct liveguard {
    const control* pCtl;
    bool bAlive;
    liveguard* pPrev;
};
// Head of the guard list, newest first. The guards themselves live in the stack frames of the
// walks.
liveguard* g_pGuards = nullptr;

// Links itself in on construction and restores the previous head on destruction, so guards must
// end in reverse order of their creation, as local variables do. A copy would carry a guard that
// is not on the list.
class guardscope
{
public:
    explicit guardscope(const control* pCtl) : m_guard{pCtl, true, g_pGuards} { g_pGuards = &m_guard; }
    ~guardscope() { g_pGuards = m_guard.pPrev; }
    guardscope(const guardscope&) = delete;
    guardscope& operator=(const guardscope&) = delete;
    bool Alive() const { return m_guard.bAlive; }

private:
    liveguard m_guard;
};

// Walks the whole list because nested broadcasts may hold several guards on the same control.
void MarkDead(const control* pCtl)
{
    for (liveguard* pGuard = g_pGuards; pGuard != nullptr; pGuard = pGuard->pPrev)
        if (pGuard->pCtl == pCtl)
            pGuard->bAlive = false;
}

// Every live controlset, so that a destroyed root leaves them.
controlset* g_pFirstSet = nullptr;

} // namespace

// ---- control ----

control::control(control* pParent, bool bDraws)
    : m_byDraws(bDraws ? 1 : 0), m_byOrderChanged(0), m_pParent(pParent), m_byVisible(1), m_byDirty(0), m_iZ(0),
      m_rect(EMPTY_RECT)
{
    // Recorded as visible with an empty rectangle, so the first pass in each buffer sees a changed
    // rectangle and damages the control's real place.
    for (drawnstate& ds : m_aDrawn)
        ds = drawnstate{1, 0, 0, EMPTY_RECT};
    // Runs before the derived constructor, so virtual calls on this object still reach control: a
    // stack being built answers GetStack(true) with null here.
    if (m_pParent != nullptr)
        m_pParent->AddChild(this);
}

// Sub-controls are not deleted. RemoveChild takes them out of the stack together with this control
// and leaves them without a parent.
control::~control()
{
    MarkDead(this);
    gestureman::ForgetControl(this);
    if (m_pParent != nullptr)
        m_pParent->RemoveChild(this);
}

void control::SetRect(const rect& r)
{
    // One flag serves all controls and only says that something changed; where to repaint comes
    // from the comparison in CollectDamage.
    if (r.x != m_rect.x || r.y != m_rect.y || r.w != m_rect.w || r.h != m_rect.h)
        s_bTreeChanged = true;
    m_rect = r;
}

void control::SetPos(int32_t x, int32_t y)
{
    if (x != m_rect.x || y != m_rect.y)
        s_bTreeChanged = true;
    m_rect.x = x;
    m_rect.y = y;
}

void control::SetZ(int32_t iZ)
{
    if (iZ != m_iZ)
        s_bTreeChanged = true;
    m_iZ = iZ;
}

void control::SetVisible(bool bVisible)
{
    if (bVisible != IsVisible())
        s_bTreeChanged = true;
    m_byVisible = bVisible ? 1 : 0;
}

// Reading clears the flag, so a second caller would miss a change the first one has taken.
bool control::TakeTreeChanged()
{
    const bool bChanged = s_bTreeChanged;
    s_bTreeChanged = false;
    return bChanged;
}

void control::Tick() {}

void control::Draw(gfxdc*, const rect*, controlrenderer*) {}

// Zero means the press was not taken, and the stack goes on to the next entry below.
uint32_t control::HandleGesture(gestureevent*)
{
    return 0;
}

uint32_t control::OnMessage(control*, uint32_t, uint32_t, uint32_t)
{
    return 0;
}

// Works out the state for buffer iBuf, adds what differs from the recorded state to pRgn, then
// records the new state. The parent must have been handled first, since its record supplies
// position, visibility and dirtiness: a parent at screen x 100 puts a child with x 20 at 120.
void control::CollectDamage(rectrgn* pRgn, int32_t iBuf, int32_t iBufCnt, controlrenderer*, bool bHierarchical,
                            bool bNoDamage)
{
    drawnstate ns = {m_byVisible, m_byDirty, m_iZ, m_rect};
    uint8_t byOrderChanged = 0;
    if (m_pParent != nullptr) {
        // The parent was brought up to date earlier in this pass.
        const drawnstate& ps = m_pParent->m_aDrawn[iBuf];
        ns.byVisible = (ns.byVisible && ps.byVisible) ? 1 : 0;
        ns.byDirty = (ns.byDirty || ps.byDirty) ? 1 : 0;
        ns.rScreen.x = AddSat(ns.rScreen.x, ps.rScreen.x);
        ns.rScreen.y = AddSat(ns.rScreen.y, ps.rScreen.y);
        if (!bHierarchical)
            ns.iZ = AddSat(ns.iZ, ps.iZ);
    }
    drawnstate& os = m_aDrawn[iBuf];
    // A new rank of the parent also moves its sub-controls up or down, though their own z is
    // unchanged, so the flag is handed down the tree.
    if (m_pParent != nullptr && m_pParent->m_byOrderChanged)
        byOrderChanged = 1;
    else if (bHierarchical)
        byOrderChanged = os.iZ != m_iZ ? 1 : 0;
    m_byOrderChanged = byOrderChanged;

    if (!bNoDamage && m_byDraws) {
        if (os.byVisible) {
            if (!ns.byVisible || !RectsEqual(ns.rScreen, os.rScreen) || ns.iZ != os.iZ || byOrderChanged) {
                // The old place needs repainting to show what lay beneath, the new one to show the
                // control.
                pRgn->AddRect(os.rScreen);
                if (ns.byVisible)
                    pRgn->AddRect(ns.rScreen);
            } else {
                // m_byDirty lasts for one pass, but the other buffers lack the change too. With
                // three buffers, a change collected in buffer 0 is recorded there as dirty; the
                // passes for 1 and 2 see that mark and repaint, and the next pass for 0 finds no
                // other dirty buffer and clears it.
                bool bRepaint = ns.byDirty != 0;
                for (int32_t iOther = 0; iOther < iBufCnt && !bRepaint; ++iOther)
                    bRepaint = iOther != iBuf && m_aDrawn[iOther].byDirty;
                if (bRepaint)
                    pRgn->AddRect(ns.rScreen);
            }
        } else if (ns.byVisible) {
            pRgn->AddRect(ns.rScreen);
        }
    }
    os = ns;
    // May be cleared already here: the sub-controls read the mark from the record, not from this
    // field.
    m_byDirty = 0;
}

// Climbs until a controlstack, which overrides this, takes the child. With no stack above, the
// child is left without a parent.
void control::AddChild(control* pChild)
{
    if (m_pParent != nullptr)
        m_pParent->AddChild(pChild);
    else
        pChild->m_pParent = nullptr;
}

void control::RemoveChild(control* pChild)
{
    if (m_pParent != nullptr)
        m_pParent->RemoveChild(pChild);
}

void control::MoveChild(control* pChild, controlstack* pDest)
{
    if (m_pParent != nullptr)
        m_pParent->MoveChild(pChild, pDest);
}

// Adds the area per buffer, because the control may have been drawn at different places in them.
void control::AddDrawnArea(rect arAreas[WINMAN_BUF_CNT])
{
    for (int32_t iBuf = 0; iBuf < WINMAN_BUF_CNT; ++iBuf)
        if (m_aDrawn[iBuf].byVisible)
            UnionRect(arAreas[iBuf], m_aDrawn[iBuf].rScreen);
}

// With bSelfOnly the question is whether this control is itself a stack; otherwise the nearest
// stack above it is found.
controlstack* control::GetStack(bool bSelfOnly)
{
    if (bSelfOnly || m_pParent == nullptr)
        return nullptr;
    return m_pParent->GetStack(false);
}

// The old parent is needed to reach the old stack, so m_pParent changes only after RemoveChild or
// MoveChild. A move between stacks keeps the sub-controls attached, while leaving for no stack
// detaches them as well. When neither side has a stack, nothing changes.
void control::SetParent(control* pNewParent)
{
    controlstack* pOld = m_pParent != nullptr ? m_pParent->GetStack(false) : nullptr;
    controlstack* pNew = pNewParent != nullptr ? pNewParent->GetStack(false) : nullptr;
    if (pNew != nullptr && pOld == nullptr) {
        m_pParent = pNewParent;
        pNewParent->AddChild(this);
    } else if (pOld != nullptr && pNew == nullptr) {
        m_pParent->RemoveChild(this);
        m_pParent = nullptr;
    } else if (pOld != nullptr && pNew != nullptr) {
        m_pParent->MoveChild(this, pNew);
        m_pParent = pNewParent;
    }
}

// The target gets the message first. BCAST_SUBTREE then passes it to the entries of the target's
// stack and returns the target's own result; BCAST_BUBBLE climbs the parents until one returns
// nonzero.
uint32_t control::Broadcast(control* pTarget, int32_t iMode, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    if (pTarget == nullptr)
        return 0;
    guardscope guard(pTarget);
    uint32_t uResult = pTarget->OnMessage(pSender, uCode, uA, uB);
    if (!guard.Alive())
        return uResult;
    if (iMode == BCAST_SUBTREE) {
        controlstack* pStack = pTarget->GetStack(true);
        // A plain control has no list of its own, so its sub-controls are not reached from here.
        // When the walk starts at their stack, they are in its flat list.
        if (pStack == nullptr)
            return uResult;
        int32_t iIdx = 0;
        while (guard.Alive() && iIdx < pStack->m_iCount) {
            control* pEntry = pStack->m_ppChildren[iIdx];
            Broadcast(pEntry, BCAST_SUBTREE, pSender, uCode, uA, uB);
            if (!guard.Alive())
                break;
            // pEntry may be destroyed by now; IndexAfter only compares the pointer and does not
            // read through it.
            iIdx = pStack->IndexAfter(iIdx, pEntry);
        }
        return uResult;
    }
    if (iMode == BCAST_BUBBLE) {
        // Each step guards the control whose parent it reads next.
        bool bAlive = guard.Alive();
        control* pAt = pTarget;
        while (uResult == 0 && bAlive && pAt->m_pParent != nullptr) {
            pAt = pAt->m_pParent;
            guardscope next(pAt);
            uResult = pAt->OnMessage(pSender, uCode, uA, uB);
            bAlive = next.Alive();
        }
    }
    return uResult;
}

// Subtracts the control's own offset too, so the result counts from its top left corner. A null
// control leaves the point as it is.
void control::ScreenToLocal(const control* pCtl, int32_t* px, int32_t* py)
{
    for (const control* p = pCtl; p != nullptr; p = p->m_pParent) {
        *px -= p->m_rect.x;
        *py -= p->m_rect.y;
    }
}

void control::LocalToScreen(const control* pCtl, int32_t* px, int32_t* py)
{
    for (const control* p = pCtl; p != nullptr; p = p->m_pParent) {
        *px += p->m_rect.x;
        *py += p->m_rect.y;
    }
}

void control::ScreenToLocalRect(rect* prOut, const control* pCtl, const rect* prIn)
{
    // Working on a copy lets prOut and prIn be the same rectangle.
    rect r = *prIn;
    ScreenToLocal(pCtl, &r.x, &r.y);
    *prOut = r;
}

void control::LocalToScreenRect(rect* prOut, const control* pCtl, const rect* prIn)
{
    rect r = *prIn;
    LocalToScreen(pCtl, &r.x, &r.y);
    *prOut = r;
}

bool control::GestureToLocal(const control* pCtl, const gestureevent* pEvent, int32_t* px, int32_t* py)
{
    int32_t iX = 0;
    int32_t iY = 0;
    if (!PressPoint(pEvent, iX, iY))
        return false;
    ScreenToLocal(pCtl, &iX, &iY);
    *px = iX;
    *py = iY;
    return true;
}

// The entry gets a copy, so changes made by a handler that refuses the press are lost. When it is
// taken, the copy goes back with its target; through nested stacks the innermost target survives,
// because each level copies what the inner one filled in.
uint32_t control::OfferPress(control* pEntry, gestureevent* pEvent)
{
    gestureevent ev = *pEvent;
    ev.pTarget = pEntry;
    uint32_t uResult = pEntry->HandleGesture(&ev);
    if (uResult != 0)
        *pEvent = ev;
    return uResult;
}

// ---- controlstack ----

controlstack::controlstack(control* pParent, bool bHierarchical, const rect& r)
    : control(pParent, true), m_ppChildren(new control*[STACK_INITIAL_CAPACITY]),
      m_ppOrder(new control*[STACK_INITIAL_CAPACITY]), m_puScratch(new uint32_t[STACK_INITIAL_CAPACITY]), m_iCount(0),
      m_iCapacity(STACK_INITIAL_CAPACITY), m_iHiddenPasses(0), m_byHierarchical(bHierarchical ? 1 : 0)
{
    for (rect& rPending : m_arPending)
        rPending = EMPTY_RECT;
    control::SetRect(r);
}

// The parent is left here and not in ~control, where a virtual call would reach control's
// AddDrawnArea instead of the stack's version.
controlstack::~controlstack()
{
    controlset::ForgetRoot(this);
    // Out of the parent first, while the entries still say where they were drawn.
    if (GetParent() != nullptr)
        GetParent()->RemoveChild(this);
    // The stack does not own its entries. Without this, their destructors would later call
    // RemoveChild on a stack that is gone.
    for (int32_t iIdx = 0; iIdx < m_iCount; ++iIdx)
        m_ppChildren[iIdx]->m_pParent = nullptr;
    m_iCount = 0;
}

int32_t controlstack::FindChild(const control* c, int32_t iFirst) const
{
    for (int32_t iIdx = iFirst < 0 ? 0 : iFirst; iIdx < m_iCount; ++iIdx)
        if (m_ppChildren[iIdx] == c)
            return iIdx;
    return -1;
}

int32_t controlstack::IndexAfter(int32_t iIdx, const control* pEntry) const
{
    // A handler may have added or removed entries: go on after this one, or
    // at its place when it left the list.
    if (iIdx < m_iCount && m_ppChildren[iIdx] == pEntry)
        return iIdx + 1;
    int32_t iNow = FindChild(pEntry);
    return iNow >= 0 ? iNow + 1 : iIdx;
}

void controlstack::Tick()
{
    TickEntries();
}

void controlstack::TickEntries()
{
    guardscope guard(this);
    int32_t iIdx = 0;
    while (guard.Alive() && iIdx < m_iCount) {
        control* pEntry = m_ppChildren[iIdx];
        pEntry->Tick();
        if (!guard.Alive())
            break;
        iIdx = IndexAfter(iIdx, pEntry);
    }
}

void controlstack::Draw(gfxdc*, const rect*, controlrenderer* pRenderer)
{
    // Uses the visibility recorded for this buffer, so drawing agrees with the damage collected
    // for it.
    if (!GetDrawn(pRenderer->GetBufferIndex()).byVisible)
        return;
    pRenderer->GetDelegate()->DrawStack(pRenderer->GetRegion(), pRenderer->GetDC(), this, pRenderer->GetBufferIndex());
}

// The flat list also holds the sub-controls of a hidden control, whose own flags may still say
// visible. The walk ends at this stack, which the caller has tested.
bool controlstack::HasHiddenAncestor(const control* pEntry) const
{
    for (const control* p = pEntry->m_pParent; p != nullptr && p != this; p = p->m_pParent)
        if (!p->m_byVisible)
            return true;
    return false;
}

// Goes from the top entry down, in the order of the last SortOrder; a z changed since then counts
// only after the next collection.
uint32_t controlstack::HandleGesture(gestureevent* pEvent)
{
    if (pEvent->uType != GESTURE_PRESS || !IsVisible())
        return 0;
    if (!ScreenRectHolds(this, pEvent))
        return 0;
    if (m_byHierarchical)
        return HandleGestureByParent(pEvent, this);
    for (int32_t iIdx = m_iCount - 1; iIdx >= 0; --iIdx) {
        // A handler may have shrunk the lists.
        if (iIdx >= m_iCount)
            continue;
        control* pEntry = m_ppOrder[iIdx];
        if (!pEntry->m_byVisible || HasHiddenAncestor(pEntry) || !ScreenRectHolds(pEntry, pEvent))
            continue;
        uint32_t uResult = OfferPress(pEntry, pEvent);
        if (uResult != 0)
            return uResult;
    }
    return 0;
}

// Goes through siblings from the top down and tries each one's sub-controls before the entry
// itself, the reverse of DrawByParent. Sub-controls are tried without testing the parent's
// rectangle, so one that sticks out of its parent still gets the press.
uint32_t controlstack::HandleGestureByParent(gestureevent* pEvent, control* pParent)
{
    for (int32_t iIdx = m_iCount - 1; iIdx >= 0; --iIdx) {
        if (iIdx >= m_iCount)
            continue;
        control* pEntry = m_ppOrder[iIdx];
        if (!pEntry->m_byVisible || pEntry->m_pParent != pParent)
            continue;
        // Its sub-controls lie above it.
        if (HandleGestureByParent(pEvent, pEntry) != 0)
            return 1;
        // Handlers run by the recursion may have changed the lists, and pEntry is used again only
        // if it still stands at this index.
        if (iIdx >= m_iCount || m_ppOrder[iIdx] != pEntry)
            continue;
        if (ScreenRectHolds(pEntry, pEvent) && OfferPress(pEntry, pEvent) != 0)
            return 1;
    }
    return 0;
}

void controlstack::CollectDamage(rectrgn* pRgn, int32_t iBuf, int32_t iBufCnt, controlrenderer* pRenderer,
                                 bool bHierarchical, bool)
{
    // Copied before the base call, which overwrites the record with the new place.
    const rect rPrevious = GetDrawn(iBuf).rScreen;
    // A stack has no pixels of its own.
    control::CollectDamage(pRgn, iBuf, iBufCnt, pRenderer, bHierarchical, true);
    // Taken out for this buffer only; the others keep their share until their own pass.
    pRgn->AddRect(m_arPending[iBuf]);
    m_arPending[iBuf] = EMPTY_RECT;
    // With three buffers, the first three passes of a hidden stack still visit the entries, so
    // that each buffer records them as invisible. The fourth returns early, and the cap keeps the
    // counter from growing.
    ++m_iHiddenPasses;
    if (GetDrawn(iBuf).byVisible)
        m_iHiddenPasses = 0;
    if (m_iHiddenPasses > iBufCnt) {
        // Every buffer has lost the entries' pixels: nothing left to visit.
        m_iHiddenPasses = iBufCnt + 1;
        return;
    }
    pRenderer->GetDelegate()->CollectStackDamage(pRenderer->GetRegion(), this, pRenderer->GetBufferIndex(),
                                                 pRenderer->GetBufferCount(), &rPrevious);
    // Has to follow the collection, which has just recorded the entries' z for this buffer.
    SortOrder(iBuf);
}

void controlstack::SortOrder(int32_t iBuf)
{
    // Keys are stored unsigned and cast back for comparing, so a negative z still sorts below
    // zero. Equal keys keep the order of the previous pass: 0, 5, 0 becomes 0, 0, 5 with the first
    // zero still first.
    for (int32_t iIdx = 0; iIdx < m_iCount; ++iIdx)
        m_puScratch[iIdx] = uint32_t(m_ppOrder[iIdx]->m_aDrawn[iBuf].iZ);
    // Insertion sort, stable: an entry moves only past strictly greater keys.
    for (int32_t iIdx = 1; iIdx < m_iCount; ++iIdx) {
        control* pEntry = m_ppOrder[iIdx];
        int32_t iKey = int32_t(m_puScratch[iIdx]);
        int32_t iTo = iIdx;
        while (iTo > 0 && int32_t(m_puScratch[iTo - 1]) > iKey) {
            m_ppOrder[iTo] = m_ppOrder[iTo - 1];
            m_puScratch[iTo] = m_puScratch[iTo - 1];
            --iTo;
        }
        m_ppOrder[iTo] = pEntry;
        m_puScratch[iTo] = uint32_t(iKey);
    }
}

void controlstack::AddChild(control* pChild)
{
    // The incoming stack may have stopped visiting its entries while hidden; it must visit them
    // again here.
    if (controlstack* pStack = pChild->GetStack(true))
        pStack->ResetHiddenPasses();
    if (m_iCount == m_iCapacity) {
        int32_t iNew = m_iCapacity * 2;
        // All three arrays are allocated before one is replaced, so a failed allocation leaves the
        // lists as they were.
        std::unique_ptr<control*[]> ppChildren(new control*[size_t(iNew)]);
        std::unique_ptr<control*[]> ppOrder(new control*[size_t(iNew)]);
        std::unique_ptr<uint32_t[]> puScratch(new uint32_t[size_t(iNew)]);
        std::memcpy(ppChildren.get(), m_ppChildren.get(), sizeof(control*) * size_t(m_iCount));
        std::memcpy(ppOrder.get(), m_ppOrder.get(), sizeof(control*) * size_t(m_iCount));
        std::memcpy(puScratch.get(), m_puScratch.get(), sizeof(uint32_t) * size_t(m_iCount));
        m_ppChildren = std::move(ppChildren);
        m_ppOrder = std::move(ppOrder);
        m_puScratch = std::move(puScratch);
        m_iCapacity = iNew;
    }
    // Forces a repaint even if the control's old record happens to match its new place.
    pChild->m_byDirty = 1;
    m_ppChildren[m_iCount] = pChild;
    m_ppOrder[m_iCount] = pChild;
    // Unmarked, so that copies appended by MoveChild are not taken for entries to move.
    m_puScratch[m_iCount] = 0;
    ++m_iCount;
}

void controlstack::ClearMarks()
{
    for (int32_t iIdx = 0; iIdx < m_iCount; ++iIdx)
        m_puScratch[iIdx] = 0;
}

void controlstack::CopyChildrenToOrder()
{
    std::memcpy(m_ppOrder.get(), m_ppChildren.get(), sizeof(control*) * size_t(m_iCount));
}

// Marks positions of the child list, not of the order list. The contents of a nested stack are in
// that stack's own list and stay with it.
void controlstack::MarkSubtree(control* c, int32_t iFirst)
{
    int32_t iAt = FindChild(c, iFirst);
    if (iAt < 0)
        return;
    m_puScratch[iAt] = MARKED;
    // Descendants always follow their parent in the child list.
    for (int32_t iIdx = iAt + 1; iIdx < m_iCount; ++iIdx)
        if (m_ppChildren[iIdx]->m_pParent == c)
            MarkSubtree(m_ppChildren[iIdx], iIdx);
}

// Drops the control and its descendants and closes the gaps in place: from A, B, C, D with C below
// B, removing B leaves A, D. Each dropped entry loses its parent, so the subtree falls apart.
void controlstack::RemoveChild(control* pChild)
{
    ClearMarks();
    MarkSubtree(pChild, 0);
    int32_t iKept = 0;
    for (int32_t iIdx = 0; iIdx < m_iCount; ++iIdx) {
        control* pEntry = m_ppChildren[iIdx];
        if (m_puScratch[iIdx] == MARKED) {
            pEntry->AddDrawnArea(m_arPending);
            pEntry->m_pParent = nullptr;
        } else {
            m_ppChildren[iKept++] = pEntry;
        }
    }
    m_iCount = iKept;
    // What lay outside the stack was clipped away when drawing, so it needs no repainting.
    for (int32_t iBuf = 0; iBuf < WINMAN_BUF_CNT; ++iBuf)
        IntersectRect(m_arPending[iBuf], GetDrawn(iBuf).rScreen);
    CopyChildrenToOrder();
}

// Moving B with its child C inside A, B, C, D first appends copies, giving A, B, C, D, B, C, and
// then drops the marked originals, giving A, D, B, C. The parent pointers are left to SetParent.
void controlstack::MoveChild(control* pChild, controlstack* pDest)
{
    ClearMarks();
    MarkSubtree(pChild, 0);
    const int32_t iOldCount = m_iCount;
    // Growing the arrays while adding to this stack keeps the marks.
    for (int32_t iIdx = 0; iIdx < iOldCount; ++iIdx)
        if (m_puScratch[iIdx] == MARKED)
            pDest->AddChild(m_ppChildren[iIdx]);
    int32_t iKept = 0;
    for (int32_t iIdx = 0; iIdx < iOldCount; ++iIdx) {
        control* pEntry = m_ppChildren[iIdx];
        // For another stack the old area is kept as pending, since that stack limits its damage to
        // itself. Within this stack the comparison with the record finds it.
        if (m_puScratch[iIdx] != MARKED)
            m_ppChildren[iKept++] = pEntry;
        else if (pDest != this)
            pEntry->AddDrawnArea(m_arPending);
    }
    // Moved within this stack: the new copies at the end stay.
    for (int32_t iIdx = iOldCount; iIdx < m_iCount; ++iIdx)
        m_ppChildren[iKept++] = m_ppChildren[iIdx];
    m_iCount = iKept;
    CopyChildrenToOrder();
}

void controlstack::AddDrawnArea(rect arAreas[WINMAN_BUF_CNT])
{
    for (int32_t iBuf = 0; iBuf < WINMAN_BUF_CNT; ++iBuf) {
        const drawnstate& own = GetDrawn(iBuf);
        if (own.byVisible)
            UnionRect(arAreas[iBuf], m_arPending[iBuf]);
        // Bounds the entries' drawn areas instead of taking the whole stack, which has no pixels
        // of its own.
        rect rBound = EMPTY_RECT;
        for (int32_t iIdx = 0; iIdx < m_iCount; ++iIdx) {
            const drawnstate& ds = m_ppChildren[iIdx]->m_aDrawn[iBuf];
            if (ds.byVisible)
                UnionRect(rBound, ds.rScreen);
        }
        IntersectRect(rBound, own.rScreen);
        UnionRect(arAreas[iBuf], rBound);
    }
}

// Answers for both values of the flag, which ends the climb in control::GetStack at the nearest
// stack.
controlstack* controlstack::GetStack(bool)
{
    return this;
}

// Goes down into nested stacks because each one counts its own hidden passes.
void controlstack::ResetHiddenPasses()
{
    m_iHiddenPasses = 0;
    for (int32_t iIdx = 0; iIdx < m_iCount; ++iIdx)
        if (controlstack* pStack = m_ppChildren[iIdx]->GetStack(true))
            pStack->ResetHiddenPasses();
}

// ---- renderers ----

controlrenderer::controlrenderer() : m_pDC(nullptr), m_iBuf(0), m_iBufCnt(WINMAN_BUF_CNT), m_pRgn(nullptr) {}

controlrenderer::~controlrenderer() = default;

// Each renderer has its own delegate, so nested stacks use a chain of them, one per depth. With a
// shared one, an inner stack would overwrite the work region that clips it.
controlrenderer* controlrenderer::GetDelegate()
{
    if (!m_pDelegate)
        m_pDelegate.reset(new controlrendereractual());
    return m_pDelegate.get();
}

controlrendereractual::controlrendereractual() : m_pCtlDC(new gfxdc())
{
    m_pRgn = &m_rgnWork;
}

controlrendereractual::~controlrendereractual() = default;

void controlrendereractual::CollectStackDamage(rectrgn* pOut, controlstack* pStack, int32_t iBuf, int32_t iBufCnt,
                                               const rect* prPrevious)
{
    m_iBuf = iBuf;
    m_iBufCnt = iBufCnt;
    m_pRgn = &m_rgnWork;
    const rect& rNew = pStack->GetDrawn(iBuf).rScreen;
    // The part covered both before and now. A stack 100 wide moved from x 0 to 20 has 20 to 100 in
    // common; 0 to 20 and 100 to 120 are damaged whole.
    rect rCommon = *prPrevious;
    IntersectRect(rCommon, rNew);
    // What the stack's move uncovered or newly covers.
    m_rgnChange.Clear();
    m_rgnChange.AddRect(*prPrevious);
    m_rgnChange.AddRect(rNew);
    if (!RectIsEmpty(rCommon))
        m_rgnChange.SubtractRect(rCommon);
    pOut->AddRegion(m_rgnChange);

    m_rgnWork.Clear();
    const bool bHierarchical = pStack->IsHierarchical();
    // Follows the child list, where parents come first; in z order a sub-control could come before
    // the parent whose record it reads.
    for (int32_t iIdx = 0; iIdx < pStack->m_iCount; ++iIdx)
        pStack->m_ppChildren[iIdx]->CollectDamage(&m_rgnWork, iBuf, iBufCnt, this, bHierarchical, false);
    // The entries were visited even so, because their records must be brought up to date.
    if (RectIsEmpty(rCommon))
        m_rgnWork.Clear();
    else
        m_rgnWork.IntersectRect(rCommon);
    pOut->AddRegion(m_rgnWork);
}

void controlrendereractual::DrawStack(rectrgn* pClip, gfxdc* pDC, controlstack* pStack, int32_t iBuf)
{
    m_pDC = pDC;
    m_iBuf = iBuf;
    m_pRgn = &m_rgnWork;
    if (pStack->IsHierarchical()) {
        DrawByParent(*pClip, pStack, pStack);
        return;
    }
    for (int32_t iIdx = 0; iIdx < pStack->m_iCount; ++iIdx)
        DrawEntry(pStack->m_ppOrder[iIdx], *pClip);
}

// Draws an entry and then its sub-controls over it, so z only ranks controls with the same parent.
void controlrendereractual::DrawByParent(const rectrgn& rgnClip, controlstack* pStack, control* pParent)
{
    for (int32_t iIdx = 0; iIdx < pStack->m_iCount; ++iIdx) {
        control* pEntry = pStack->m_ppOrder[iIdx];
        if (pEntry->m_pParent != pParent)
            continue;
        DrawEntry(pEntry, rgnClip);
        DrawByParent(rgnClip, pStack, pEntry);
    }
}

void controlrendereractual::DrawEntry(control* pEntry, const rectrgn& rgnClip)
{
    const drawnstate& ds = pEntry->m_aDrawn[m_iBuf];
    // Stacks pass this test too, as they are constructed with bDraws set; their Draw goes on to
    // their entries.
    if (!pEntry->m_byDraws || !ds.byVisible)
        return;
    m_rgnWork = rgnClip;
    m_rgnWork.IntersectRect(ds.rScreen);
    if (m_rgnWork.IsEmpty())
        return;
    *m_pCtlDC = *m_pDC;
    m_pCtlDC->ResetState();
    m_pCtlDC->SetClipRegion(m_rgnWork);
    // Puts the entry's local 0, 0 at the screen corner recorded for this buffer.
    m_pCtlDC->SetOrigin(ds.rScreen.x, ds.rScreen.y);
    rect rScreen = ds.rScreen;
    pEntry->Draw(m_pCtlDC.get(), &rScreen, this);
    // No share of the target is held between frames.
    m_pCtlDC->DropBuffer();
}

// ---- controlset ----

controlset::controlset() : m_pRoot(nullptr), m_iLastIdx(0), m_pNextSet(g_pFirstSet)
{
    m_iBufCnt = WINMAN_BUF_CNT;
    m_pRgn = &m_rgnDamage;
    g_pFirstSet = this;
}

controlset::~controlset()
{
    // Walking the links themselves lets the first set be unhooked like a later one. A set left in
    // the list would still be written to by ForgetRoot.
    for (controlset** ppSet = &g_pFirstSet; *ppSet != nullptr; ppSet = &(*ppSet)->m_pNextSet) {
        if (*ppSet == this) {
            *ppSet = m_pNextSet;
            break;
        }
    }
}

// Stacks call this and DrawStack on the renderer's delegate, not on the set, so both are empty
// here.
void controlset::CollectStackDamage(rectrgn*, controlstack*, int32_t, int32_t, const rect*) {}

void controlset::DrawStack(rectrgn*, gfxdc*, controlstack*, int32_t) {}

void controlset::ForgetRoot(const controlstack* pRoot)
{
    for (controlset* pSet = g_pFirstSet; pSet != nullptr; pSet = pSet->m_pNextSet)
        if (pSet->m_pRoot == pRoot)
            pSet->m_pRoot = nullptr;
}

// The root is not owned. SetBufferCount and Restart call this again with the same root to start
// over with the new buffer sequence.
void controlset::SetRoot(controlstack* pRoot)
{
    m_pRoot = pRoot;
    if (m_pRoot == nullptr)
        return;
    m_pRoot->ResetHiddenPasses();
    m_pRoot->Invalidate();
}

void controlset::SetBufferCount(int32_t iFrameCount)
{
    ASSERT(iFrameCount>0);
    ASSERT(iFrameCount<=WINMAN_BUF_CNT);
    if (iFrameCount == m_iBufCnt)
        return;
    m_iBufCnt = iFrameCount;
    m_iLastIdx = 0;
    SetRoot(m_pRoot);
}

void controlset::Restart(int32_t iNextIdx)
{
    ASSERT(iNextIdx>=0);
    ASSERT(iNextIdx<m_iBufCnt);
    // Render steps on before it draws, so the index is set one behind: with three buffers, 0 is
    // stored as 2 and the next Render picks 0. Adding the count first avoids a negative remainder.
    m_iLastIdx = (iNextIdx + m_iBufCnt - 1) % m_iBufCnt;
    SetRoot(m_pRoot);
}

// Returns whether there was damage, not whether it drew: without bKeepIfUndamaged the tree is
// still drawn and the result is false.
bool controlset::Render(gfxdc* pScreen, const rectrgn* pExtra, bool bKeepIfUndamaged)
{
    const int32_t iPrevIdx = m_iLastIdx;
    m_iLastIdx = (m_iLastIdx + 1) % m_iBufCnt;
    if (m_pRoot == nullptr)
        return KeepBuffer(iPrevIdx, bKeepIfUndamaged);
    m_pDC = pScreen;
    m_iBuf = m_iLastIdx;
    m_pRgn = &m_rgnDamage;
    // The caller's region joins the damage and so counts even if no control has changed.
    if (pExtra != nullptr)
        m_rgnDamage = *pExtra;
    else
        m_rgnDamage.Clear();
    // Ticks come before the collection, so changes they make are drawn in this same frame.
    m_pRoot->Tick();
    // A tick may tear the root down.
    if (m_pRoot == nullptr)
        return KeepBuffer(iPrevIdx, bKeepIfUndamaged);
    m_pRoot->CollectDamage(&m_rgnDamage, m_iBuf, m_iBufCnt, this, false, false);
    const bool bDamaged = !m_rgnDamage.IsEmpty();
    if (!bDamaged && bKeepIfUndamaged)
        return KeepBuffer(iPrevIdx, true);
    m_pRoot->Draw(pScreen, nullptr, this);
    m_rgnDamage.Clear();
    return bDamaged;
}

bool controlset::KeepBuffer(int32_t iPrevIdx, bool bKeep)
{
    // Nothing changed in this buffer since it was last drawn: it already
    // shows the tree, and the next frame draws into it again.
    if (bKeep)
        m_iLastIdx = iPrevIdx;
    return false;
}
