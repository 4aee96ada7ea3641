// The base page of the service menu's scrolling settings lists: a constant
// table of headed rows at up to three levels, each row answered by the
// subclass's Item with the control it shows (placed in the scrolled group)
// or HIER_NO_ROW. Shown, it sets its title, scrolls to the top and lays the
// list out again; it answers the trail with menutemplate::PopTo.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/hierlayout.h"
#include "pages/pages.h"
#include "winman/controlgroup.h"

class myscrnman;

// The list's control id, which its scroller's CTLN_VIEW_CHANGED carries.
constexpr uint32_t TREELAYOUT_LIST_ID = 0xF000;

class treelayout : public page
{
public:
    // A scroll bar that comes and goes can ask again; more passes than this
    // in one layout give up.
    static constexpr uint32_t RELAYOUT_MAX_PASSES = 4;

    treelayout(myscrnman* pScreen, uint32_t uTitleId, uint32_t uRowCount, const cmnctl::hieritem* pRows);
    ~treelayout() override;

    controlstack* GetControl(uint32_t uScreen) override;
    uint32_t OnEvent(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;
    // The extent the row's control takes from (x, y), or HIER_NO_ROW.
    virtual int32_t Item(uint32_t uDirection, uint32_t uItem, int32_t x, int32_t y, int32_t iAvail);

    void Refresh();

    myscrnman* GetScreen() const { return m_pScreen; }
    // The parent of the rows' controls: it scrolls with the rows.
    controlgroup& GetGroup() { return *m_pGroup; }
    cmnctl::hierlayout& GetList() { return *m_pList; }
    pagestack& GetStack() { return *m_pStack; }
    uint32_t GetTitleId() const { return m_uTitleId; }
    // Layouts cut short since start-up.
    static uint32_t GetRelayoutOverruns();

private:
    static int32_t ItemThunk(void* pContext, uint32_t uDirection, uint32_t uItem, int32_t x, int32_t y, int32_t iAvail);
    uint32_t OnShown();
    uint32_t OnViewChanged(uint32_t uId);

    myscrnman* m_pScreen;
    std::unique_ptr<pagestack> m_pStack;
    std::unique_ptr<controlgroup> m_pGroup;
    std::unique_ptr<cmnctl::hierlayout> m_pList;
    uint32_t m_uTitleId;
    uint8_t m_byInLayout;
    uint8_t m_byAgain;
};
