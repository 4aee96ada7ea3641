// A scroller that lays out a tree of headed items in levels: each item has
// a heading label and controls of its owner, placed by a callback that
// reports how long they are; an item with neither takes no room.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cmnctl/screenstyle.h"
#include "cmnctl/scroller.h"
#include "cmnctl/txtlabel.h"

namespace cmnctl {

struct hieritem {
    uint32_t uLevel;
    uint32_t uValue;   // handed to the callback
    uint32_t uTextId;  // heading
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

} // namespace cmnctl
