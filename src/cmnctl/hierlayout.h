// A scroller that lays out a tree of headed items in levels: each item has
// a heading label and controls of its owner, placed by a callback that
// reports how long they are; an item with neither takes no room. The row
// answers below are what a callback does with one control: show it at the
// row's point and tell its length, or hide it out of the way.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cmnctl/direction.h"
#include "cmnctl/screenstyle.h"
#include "cmnctl/scroller.h"
#include "cmnctl/txtlabel.h"

namespace cmnctl {

struct hieritem {
    uint32_t uLevel;
    uint32_t uValue;  // handed to the callback
    uint32_t uTextId; // heading
};

// Places an item's own controls with (x, y) as their start and returns the
// length they take along the secondary axis, or a negative value for none.
typedef int32_t (*hiercallback)(void* pContext, uint32_t uDirection, uint32_t uValue, int32_t x, int32_t y,
                                int32_t iWidth);

class hierlayout : public scroller
{
public:
    // The items are copied. Without level styles the screen manager's
    // headings are used.
    hierlayout(screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uId, const rect& r,
               hiercallback pfnCallback, void* pContext, const hieritem* pItems, uint32_t uItemCount,
               const headingstyle* pLevels, uint32_t uLevelCount);
    ~hierlayout() override;

    void Relayout();
    txtlabel* GetLabel(uint32_t uIdx) { return m_vpLabels[uIdx].get(); }

private:
    const headingstyle& LevelStyle(uint32_t uLevel) const;
    bool LayLevel(uint32_t& uIdx, point& ptCursor, int32_t iAvail);

    std::vector<std::unique_ptr<txtlabel>> m_vpLabels;
    hiercallback m_pfnCallback;
    void* m_pContext;
    std::vector<hieritem> m_vItems;
    uint32_t m_uItemCount;
    const headingstyle* m_pLevels;
    uint32_t m_uLevelCount;
};

// ---- row answers of an item callback ----

// The answer for a row that shows nothing.
constexpr int32_t HIER_NO_ROW = -1;
// Where a hidden row's control waits: off the screen, so that a control made
// visible again outside the layout cannot show over another row.
constexpr point HIER_PARK = {-300, -300};

// Length from the row's point to the control's far side along the layout axis.
int32_t RowLength(uint32_t uDirection, const control* pCtl, const point& pt);
// Makes the control visible with its start corner on the row's point; its length.
int32_t ShowInRow(uint32_t uDirection, control* pCtl, const point& pt);
// A label as long as the row's available extent iAvail and as deep as its
// text then needs, shown at the row's point; its length.
int32_t ShowLabelInRow(uint32_t uDirection, txtlabel* pLabel, const point& pt, int32_t iAvail);
// Hides the control and parks it; HIER_NO_ROW.
int32_t HideInRow(control* pCtl, const point& ptPark = HIER_PARK);
// ShowInRow when the row is shown, else HideInRow.
int32_t AnswerRow(uint32_t uDirection, control* pCtl, const point& pt, bool bShown);

} // namespace cmnctl
