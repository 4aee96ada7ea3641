// The page manager: every screen of the user interface is a page of one
// fixed table (pageid.h), with one main customer page and three idle pages.
// The manager roots the current page in the window manager and in screen
// manager 0, lays the screensaver and sleep pages over it, hosts one modal
// dialog, delivers page events and measures how long nobody has touched
// the screen or pressed a key. Main thread only; delivery is synchronous,
// and a handler may call back into the manager while an event is delivered.
#pragma once

#include <cstdint>
#include <memory>

#include "services/appsink.h"
#include "services/pageid.h"
#include "winman/control.h"
#include "winman/controlgroup.h"
#include "winman/refresh.h"

class myscrnman;

// The window-manager screen the pages are drawn on.
constexpr uint32_t PAGES_SCREEN = 0;

// The whole screen at 0, 0, as every page and the dialog host cover it.
rect PagesScreenRect();

// One screen: hands the window manager one control tree and hears page events.
class page
{
public:
    page() = default;
    virtual ~page() = default;
    page(const page&) = delete;
    page& operator=(const page&) = delete;

    // The root of the screen's tree; null for any other screen.
    virtual controlstack* GetControl(uint32_t uScreen) = 0;
    // Per frame, from the page's stack before its children tick.
    virtual void OnIdle(uint32_t uStack);
    // After the stack's children saw the gesture; the stack's answer.
    virtual uint32_t OnGesture(uint32_t uStack, uint32_t uHandled, gestureevent* pEvent);
    // Source PAGESRC_MANAGER for the manager's events (sender null, except
    // through pages::SendEvent), else the index of the stack a notice came
    // through. Nonzero: handled.
    virtual uint32_t OnEvent(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB);
};

// A flat control stack that belongs to a page and hands its ticks, gestures
// and notices to it. Made without a parent.
class pagestack : public controlstack
{
public:
    pagestack(page* pPage, uint32_t uIndex, const rect& r);
    ~pagestack() override;

    void Tick() override;
    uint32_t HandleGesture(gestureevent* pEvent) override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    page* GetPage() const { return m_pPage; }
    uint32_t GetIndex() const { return m_uIndex; }

private:
    page* m_pPage;
    uint32_t m_uIndex;
};

// A page that is itself a control stack: it hears page events only in its
// Message slot, through the broadcast into its tree.
class pagedefault : public page
{
public:
    // The stack is owned; null gives a page without a control.
    explicit pagedefault(std::unique_ptr<controlstack> pStack);
    ~pagedefault() override;

    controlstack* GetControl(uint32_t uScreen) override;

private:
    std::unique_ptr<controlstack> m_pStack;
};

// The dialog host: a full-screen stack that draws the current page's tree
// (moved into its group) under the dialog (moved into its substack), and
// ticks and gives gestures to the dialog alone.
class pagesdlgshim : public controlstack
{
public:
    class substack : public controlstack
    {
    public:
        static constexpr int32_t SUBSTACK_Z = 1;
        substack(control* pParent, const rect& r);
    };

    pagesdlgshim();
    ~pagesdlgshim() override;

    void Tick() override;
    uint32_t HandleGesture(gestureevent* pEvent) override;

    // Either may be null. Whatever the host held before is let go first.
    void Attach(control* pDialog, control* pPage);
    // Both go back to having no parent.
    void Detach();

    control* GetDialogControl() const { return m_pDialogCtl; }
    control* GetPageControl() const { return m_pPageCtl; }

private:
    std::unique_ptr<controlgroup> m_pGroup;
    std::unique_ptr<substack> m_pSubstack;
    control* m_pPageCtl;
    control* m_pDialogCtl;
};

namespace pages {

// Builds the dialog host and every page; screen manager 0.
myscrnman* Init();
// Roots the current page, sends it events 20 and 21, filters the gestures.
void Start();
// Unhooks from screen manager 0 and deletes every page and the host.
void Shutdown();

// uPage below PAGE_COUNT.
void ShowPage(uint32_t uPage);
// uMainIdx below PAGES_MAIN_COUNT.
void ShowMainPage(uint32_t uMainIdx);
// uPage below PAGE_COUNT, or PAGE_ALL; other ids are ignored.
void PostEvent(uint32_t uPage, uint32_t uCode, int32_t iA, int32_t iB);
// The page, then (unless bOnlyPage) its tree; the page's answer.
uint32_t SendEvent(page* pPage, bool bOnlyPage, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB);
void ShowScreensaver(bool bOn);
void ShowSleep(bool bOn);
// False while a dialog is open; a null control opens an empty dialog.
bool ShowDialog(control* pCtl);
void CloseDialog();
// Milliseconds since the last gesture or key activity.
uint32_t GetIdleTime();
void ResetIdle();
int32_t GetShared();
void SetShared(int32_t iValue);
myscrnman* GetDialogScreenManager();

// Roots the page in the window manager and, when asked, in screen manager 0.
void Activate(page* pPage, bool bScreenManager);
// The gesture filter of the window manager: stamps the idle time.
uint32_t OnInput(void* pContext, gestureevent* pEvent, refresh::defaultdelivery pfnDefault, uint32_t uScreen);
// Screen manager 0's notices, into the current page's tree.
void OnScreenNotice(void* pContext, uint32_t uCode, uint32_t uA, uint32_t uB);

// For tests: what the manager shows and holds.
page* GetPage(uint32_t uPage);
page* GetCurrentPage();
page* GetScreensaverPage();
page* GetSleepPage();
controlstack* GetBlankPage();
pagesdlgshim* GetDialogHost();
bool IsDialogOpen();

} // namespace pages
