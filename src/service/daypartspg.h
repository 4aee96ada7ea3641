// The screensaver schedule page (PAGE_DAYPARTS): the playlists with their
// dayparts, the files' own or custom ones with each playlist's enabled
// state and times, and a preview of the selected playlist in a box, its
// slides scaled down and its videos shown through a transparent hole.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/dropradio.h"
#include "cmnctl/listctl.h"
#include "cmnctl/radio.h"
#include "cmnctl/txtlabel.h"
#include "controls/clicknet.h"
#include "controls/scaleimg.h"
#include "controls/timeedit.h"
#include "pages/pages.h"
#include "winman/simplecontrols.h"

class myscrnman;

// Notice ids of the page's controls.
enum daypartsid : uint32_t {
    DAYPARTS_MODE_ID = 1,
    DAYPARTS_LIST_ID = 2,
    DAYPARTS_ENABLED_ID = 3,
    DAYPARTS_FROM_ID = 4,
    DAYPARTS_TO_ID = 5,
    DAYPARTS_PREVIEW_ID = 6,
};
constexpr uint32_t DAYPARTS_STACK_INDEX = 1;
// The selected index of the default list.
constexpr int32_t DAYPARTS_DEFAULT_LIST = -1;
// A slide stays this long in the preview.
constexpr uint32_t DAYPARTS_SLIDE_MS = 15000;
constexpr int32_t DAYPARTS_GAP = 5;

class daypartspg : public page
{
public:
    explicit daypartspg(myscrnman* pScreen);
    ~daypartspg() override;

    controlstack* GetControl(uint32_t uScreen) override;
    void OnIdle(uint32_t uStack) override;
    uint32_t OnEvent(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    // The list's cell texts, as the list asks for them; row -1 the header.
    wstr CellText(int32_t iRow, uint32_t uCol) const;
    int32_t GetSelectedIndex() const { return m_iSelected; }
    cmnctl::radio& GetMode() { return *m_pMode; }
    cmnctl::listctl& GetList() { return *m_pList; }
    cmnctl::txtlabel& GetName() { return *m_pName; }
    cmnctl::dropradio& GetEnabled() { return *m_pEnabled; }
    timeedit& GetFrom() { return *m_pFrom; }
    timeedit& GetTo() { return *m_pTo; }
    controlstack& GetBox() { return *m_pBox; }
    clicknet& GetTapArea() { return *m_pTap; }
    controlfill& GetHole() { return *m_pHole; }
    scaleimg& GetSlide() { return *m_pSlide; }

private:
    static void CellThunk(void* pContext, int32_t iRow, uint32_t uCol, cmnctl::listcell* pCell);
    uint32_t OnShown();
    uint32_t OnClick(uint32_t uId, uint32_t uB);
    uint32_t OnTrail(uint32_t uLevel);
    uint32_t OnCommit(uint32_t uId, uint32_t uB);
    uint32_t OnEditBegin();
    uint32_t OnModeChosen(bool bCustom);
    uint32_t OnEnabledChosen(bool bActive);
    void Layout();
    void Select(int32_t iIdx);
    void ShowSelection();
    void ShowPreviewParts(bool bShow);
    void NextSlide();
    void EndEditing();
    bool HasPlaylist() const;

    myscrnman* m_pScreen;
    std::unique_ptr<pagestack> m_pStack;
    std::unique_ptr<cmnctl::radio> m_pMode;
    std::unique_ptr<cmnctl::listctl> m_pList;
    std::unique_ptr<cmnctl::txtlabel> m_pName;
    std::unique_ptr<cmnctl::dropradio> m_pEnabled;
    std::unique_ptr<cmnctl::txtlabel> m_pFromLabel;
    std::unique_ptr<timeedit> m_pFrom;
    std::unique_ptr<cmnctl::txtlabel> m_pToLabel;
    std::unique_ptr<timeedit> m_pTo;
    std::unique_ptr<controlstack> m_pBox;
    std::unique_ptr<clicknet> m_pTap;
    std::unique_ptr<controlfill> m_pHole;
    std::unique_ptr<scaleimg> m_pSlide;
    int32_t m_iSelected;
    uint32_t m_uSlideTime;
    bool m_bPreload;
    // The text of the cell asked for last, which the list reads.
    wstr m_sCell;
};
