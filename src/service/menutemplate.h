// The service menu's frame: a title panel and a breadcrumb trail docked in
// screen manager 0, and the depth of the trail (0 is the main menu). Push
// goes one page deeper, PopTo and Back go back up. A click on the trail
// reaches the current page as CTLN_TRAIL_LEVEL (a = the level), which the
// page answers with PopTo; Cancel sends CTLN_TRAIL_CANCEL.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cmnctl/menubtn.h"
#include "cmnctl/screenman.h"
#include "cmnctl/txtlabel.h"
#include "controls/arrowbtn.h"
#include "controls/msgcenter.h"

class myscrnman;

// Both panels are this thick on their side.
constexpr int32_t MENUTEMPLATE_THICKNESS = 70;

class menutemplatetoppanel : public cmnctl::panel
{
public:
    explicit menutemplatetoppanel(cmnctl::screenman* pScreen);
    ~menutemplatetoppanel() override;

    int32_t Measure(uint32_t uSide, int32_t iLength, bool bProbe) override;

    cmnctl::txtlabel& GetTitle() { return *m_pTitle; }

private:
    uint32_t m_uDirection;
    std::unique_ptr<cmnctl::txtlabel> m_pTitle;
};

class menutemplatebotpanel : public cmnctl::panel
{
public:
    static constexpr uint32_t CANCEL_ID = 400;
    static constexpr uint32_t TRAIL_INITIAL_CAPACITY = 10;

    explicit menutemplatebotpanel(cmnctl::screenman* pScreen);
    ~menutemplatebotpanel() override;

    int32_t Measure(uint32_t uSide, int32_t iLength, bool bProbe) override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    // Null beyond the levels made so far.
    arrowbtn* GetButton(uint32_t uLevel) const;
    // Makes the button of the next level, chained after the last one.
    arrowbtn* AddButton();
    uint32_t GetButtonCount() const { return static_cast<uint32_t>(m_vTrail.size()); }
    uint32_t GetPage(uint32_t uLevel) const { return m_vTrail[uLevel].uPage; }
    void SetPage(uint32_t uLevel, uint32_t uPage) { m_vTrail[uLevel].uPage = uPage; }
    // Trail button 0 and Cancel at their corner; the chain follows.
    void PlaceTrail();

    cmnctl::menubtn& GetCancel() { return *m_pCancel; }
    msgcenter& GetStatus() { return *m_pStatus; }

private:
    struct trailstep {
        std::unique_ptr<arrowbtn> pButton;
        uint32_t uPage;
    };

    uint32_t m_uDirection;
    std::vector<trailstep> m_vTrail;
    std::unique_ptr<cmnctl::menubtn> m_pCancel;
    std::unique_ptr<msgcenter> m_pStatus;
};

class menutemplate
{
public:
    menutemplate();
    ~menutemplate();
    menutemplate(const menutemplate&) = delete;
    menutemplate& operator=(const menutemplate&) = delete;

    // Builds both panels (hidden) and docks them; null only lets the old
    // ones go.
    void Create(myscrnman* pScreen);
    void SetTitle(uint32_t uTextId);
    // Parameter uIdx (0 for "{1}") of the title.
    void SetTitleArg(uint32_t uIdx, const wstr& sText);
    void Push(uint32_t uPage);
    // Nothing at or beyond the current depth.
    void PopTo(uint32_t uLevel);
    void Back();
    // The trail and Cancel hidden; the next Push or PopTo brings it back.
    void HideTrail();
    void ShowCancelOnly();

    uint32_t GetDepth() const { return m_uDepth; }
    myscrnman* GetScreen() const { return m_pScreen; }
    menutemplatetoppanel* GetTopPanel() const { return m_pTop.get(); }
    menutemplatebotpanel* GetBottomPanel() const { return m_pBottom.get(); }

private:
    void SetTrailStates(uint32_t uUpTo, uint32_t uState);
    void EndEditing();

    myscrnman* m_pScreen;
    std::unique_ptr<menutemplatetoppanel> m_pTop;
    std::unique_ptr<menutemplatebotpanel> m_pBottom;
    uint32_t m_uDepth;
};

extern menutemplate g_menuTemplate;
