/*
 * Lets a finger carry the control over a list of drop boxes and settles its position and selection
 * at release. HandleGesture notes at the press where the control was grabbed, moves it during hold
 * and drag, and calls Drop at the end. Hits are tested with the control's top left corner, not
 * with the finger. A box keeps its index for as long as it exists, and empty slots in the list are
 * skipped.
 */
#include "controls/drag.h"

#include <cmath>
#include <cstring>
#include <new>

#include "runtime/assertfail.h"
#include "winman/gestureman.h"

drag::drag(control* pParent, uint32_t uId)
    : controlstack(pParent, false, {0, 0, 0, 0}), m_iSelected(-1), m_uMode(DRAG_MODE_STAY), m_uId(uId)
{
    // Only reserves room; the list starts empty and SetBox may grow it past this capacity.
    m_vpBoxes.reserve(DRAG_BOX_CAPACITY);
}

drag::~drag() = default;

const dragbox* drag::Box(int32_t iIdx) const
{
    if (iIdx < 0 || size_t(iIdx) >= m_vpBoxes.size()) {
        return nullptr;
    }
    return m_vpBoxes[size_t(iIdx)].get();
}

void drag::SetBox(int32_t iIdx, const rect& r, int32_t iPosX, int32_t iPosY)
{
    std::unique_ptr<dragbox> vpBox(new (std::nothrow) dragbox{r, iPosX, iPosY});
    ASSERT(vpBox);
    ASSERT(iIdx >= 0);
    if (size_t(iIdx) >= m_vpBoxes.size()) {
        // Slots skipped by the growth hold null: setting box 3 first leaves 0 to 2 empty.
        m_vpBoxes.resize(size_t(iIdx) + 1);
    }
    m_vpBoxes[size_t(iIdx)] = std::move(vpBox);
}

void drag::ClearBox(int32_t iIdx)
{
    if (iIdx >= 0 && size_t(iIdx) < m_vpBoxes.size()) {
        // Empties the slot without erasing it, so the boxes after it keep their indices.
        m_vpBoxes[size_t(iIdx)].reset();
    }
}

void drag::Select(int32_t iIdx, bool bMove)
{
    const dragbox* pBox = Box(iIdx);
    if (pBox == nullptr) {
        // A missing or empty box clears the selection and leaves the control where it is, even
        // with bMove set.
        m_iSelected = -1;
        return;
    }
    m_iSelected = iIdx;
    if (bMove) {
        SetPos(pBox->iPosX, pBox->iPosY);
    }
}

int32_t drag::HitBoxLocal(int32_t x, int32_t y) const
{
    for (size_t u = 0; u < m_vpBoxes.size(); ++u) {
        // Where boxes overlap, the lowest index wins.
        if (m_vpBoxes[u] && PtInRect(m_vpBoxes[u]->r, x, y)) {
            return int32_t(u);
        }
    }
    return -1;
}

int32_t drag::HitBox(int32_t x, int32_t y) const
{
    if (GetParent() != nullptr) {
        control::ScreenToLocal(GetParent(), &x, &y);
    }
    return HitBoxLocal(x, y);
}

void drag::Notify(uint32_t uCode, int32_t iBox)
{
    // No box travels as -1 cast to unsigned, 0xFFFFFFFF, which the receiver has to cast back.
    control::Broadcast(GetParent(), BCAST_BUBBLE, this, uCode, m_uId, uint32_t(iBox));
}

void drag::Drop()
{
    const rect& r = GetRect();
    int32_t iHit = HitBoxLocal(r.x, r.y);
    // Sent before the selection changes, so a listener still reads the previous box from
    // GetSelected; DRAGN_SNAPPED follows with the final one.
    Notify(DRAGN_DROP, iHit);
    switch (m_uMode) {
    case DRAG_MODE_STAY: m_iSelected = iHit; break;
    case DRAG_MODE_SNAP: Select(iHit, true); break;
    // With no hit and no earlier selection this selects -1, and the control stays where it was
    // dropped.
    case DRAG_MODE_RETURN: Select(iHit >= 0 ? iHit : m_iSelected, true); break;
    case DRAG_MODE_DEFAULT0: Select(iHit >= 0 ? iHit : 0, true); break;
    default: ASSERT(0); break;
    }
    Notify(DRAGN_SNAPPED, m_iSelected);
}

uint32_t drag::HandleGesture(gestureevent* pEvent)
{
    switch (pEvent->uType) {
    case GESTURE_PRESS: {
        if (!IsVisible()) {
            return 0;
        }
        int32_t x = 0;
        int32_t y = 0;
        if (!control::GestureToLocal(this, pEvent, &x, &y) || !PtInRect(rect{0, 0, GetRect().w, GetRect().h}, x, y)) {
            return 0;
        }
        pEvent->pTarget = this;
        pEvent->uFlags = GESTURE_WANT_HOLD;
        // The grab offset inside the control, carried in the spare words.
        float afGrab[2] = {float(x), float(y)};
        static_assert(sizeof afGrab == sizeof pEvent->auHandler, "two floats in two words");
        // Copying the bytes avoids reading the words through a float pointer. The offset has to
        // last in the event until hold and drag read it back.
        std::memcpy(pEvent->auHandler, afGrab, sizeof afGrab);
        return 1;
    }
    case GESTURE_HOLD:
    case GESTURE_DRAG: {
        float afGrab[2];
        std::memcpy(afGrab, pEvent->auHandler, sizeof afGrab);
        int32_t x = 0;
        int32_t y = 0;
        if (!control::GestureToLocal(GetParent(), pEvent, &x, &y)) {
            return 1;
        }
        // Taking off the grab offset keeps the stack from jumping under the finger: a finger at
        // 120 that grabbed it at 15 puts the left edge at 105.
        x = int32_t(float(x) - afGrab[0]);
        y = int32_t(float(y) - afGrab[1]);
        int32_t iHit = HitBoxLocal(x, y);
        SetPos(x, y);
        Notify(pEvent->uType == GESTURE_HOLD ? DRAGN_START : DRAGN_MOVE, iHit);
        return 1;
    }
    case GESTURE_RELEASE: Drop(); return 0;
    default: return 1;
    }
}
