// A stack the user picks up with a hold and moves with the finger over a
// set of drop boxes; on release it snaps to a box according to its mode and
// reports the gesture to its parent (the DRAGN_ notices). Box rectangles and
// positions are in the coordinates of the drag control's parent, and the
// finger is turned into those coordinates before anything is compared.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "winman/control.h"

enum dragmode : uint32_t {
    DRAG_MODE_STAY = 0,     // selected becomes the hit box; no move
    DRAG_MODE_SNAP = 1,     // to the hit box, when one was hit
    DRAG_MODE_RETURN = 2,   // to the hit box, else back to the previous one
    DRAG_MODE_DEFAULT0 = 3, // to the hit box, else to box 0
};

struct dragbox {
    rect r;
    int32_t iPosX;
    int32_t iPosY;
};

class drag : public controlstack
{
public:
    static constexpr size_t DRAG_BOX_CAPACITY = 10;

    drag(control* pParent, uint32_t uId);
    ~drag() override;

    void SetMode(uint32_t uMode) { m_uMode = uMode; }
    void SetBox(int32_t iIdx, const rect& r, int32_t iPosX, int32_t iPosY);
    void ClearBox(int32_t iIdx);
    void Select(int32_t iIdx, bool bMove);
    int32_t GetSelected() const { return m_iSelected; }
    // The first box holding the screen point, -1 when none.
    int32_t HitBox(int32_t x, int32_t y) const;
    // The same for a point already in the parent's coordinates.
    int32_t HitBoxLocal(int32_t x, int32_t y) const;

    uint32_t HandleGesture(gestureevent* pEvent) override;

private:
    const dragbox* Box(int32_t iIdx) const;
    void Notify(uint32_t uCode, int32_t iBox);
    void Drop();

    std::vector<std::unique_ptr<dragbox>> m_vpBoxes;
    int32_t m_iSelected;
    uint32_t m_uMode;
    uint32_t m_uId;
};
