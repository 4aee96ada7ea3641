/*
 * Owns the application's pages and decides which one is rooted on the screen. Init builds the
 * pages and Start shows the current one; after that, requests and events arrive through the
 * functions of namespace pages, the hooks and the input filter, all working on one shared g_mgr.
 * Events go first to the page object and then through its control tree. Screensaver and sleep are
 * overlays that remember the page to return to, while a dialog borrows the current page's controls
 * into a host that keeps them still. Shutdown unhooks the callers before it deletes the pages.
 */
#include "pages/pages.h"

#include <algorithm>

#include "cmnctl/screenstyle.h"
#include "linux/keystroke.h"
#include "linux/linuxsyscfg.h"
#include "pages/myscrnman.h"
#include "pages/pagetable.h"
#include "runtime/assertfail.h"
#include "runtime/thread.h"
#include "winman/gestureman.h"

// ---- page ----

void page::OnIdle(uint32_t) {}

uint32_t page::OnGesture(uint32_t, uint32_t uHandled, gestureevent*)
{
    return uHandled;
}

uint32_t page::OnEvent(uint32_t, control*, uint32_t, uint32_t, uint32_t)
{
    return 0;
}

// ---- pagestack ----

pagestack::pagestack(page* pPage, uint32_t uIndex, const rect& r)
    : controlstack(nullptr, false, r), m_pPage(pPage), m_uIndex(uIndex)
{}

pagestack::~pagestack() = default;

void pagestack::Tick()
{
    m_pPage->OnIdle(m_uIndex);
    controlstack::Tick();
}

uint32_t pagestack::HandleGesture(gestureevent* pEvent)
{
    // Only a press is refused while hidden; other event types still reach the children and the
    // page.
    if (pEvent->uType == GESTURE_PRESS && !IsVisible())
        return 0;
    uint32_t uHandled = controlstack::HandleGesture(pEvent);
    // The page comes after its children, sees their result and decides the value returned.
    return m_pPage->OnGesture(m_uIndex, uHandled, pEvent);
}

uint32_t pagestack::OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    return m_pPage->OnEvent(m_uIndex, pSender, uCode, uA, uB);
}

// ---- pagedefault ----

pagedefault::pagedefault(std::unique_ptr<controlstack> pStack) : m_pStack(std::move(pStack)) {}

pagedefault::~pagedefault() = default;

// A page has controls on one screen only, so callers must expect null for other indices.
controlstack* pagedefault::GetControl(uint32_t uScreen)
{
    return uScreen == PAGES_SCREEN ? m_pStack.get() : nullptr;
}

// ---- pagesdlgshim ----

rect PagesScreenRect()
{
    return rect{0, 0, cmnctl::g_AppScreenStyle.iScreenWidth, cmnctl::g_AppScreenStyle.iScreenHeight};
}

pagesdlgshim::substack::substack(control* pParent, const rect& r) : controlstack(pParent, false, r)
{
    SetZ(SUBSTACK_Z);
}

pagesdlgshim::pagesdlgshim()
    : controlstack(nullptr, false, PagesScreenRect()), m_pGroup(new controlgroup(this)),
      m_pSubstack(new substack(this, PagesScreenRect())), m_pPageCtl(nullptr), m_pDialogCtl(nullptr)
{}

// Both attached controls belong to others, so they are unlinked before the group and the substack
// are destroyed.
pagesdlgshim::~pagesdlgshim()
{
    Detach();
}

// Ticks and gestures go to the dialog's substack alone. The page in m_pGroup stays in the tree but
// gets neither, which freezes it under the dialog.
void pagesdlgshim::Tick()
{
    m_pSubstack->Tick();
}

uint32_t pagesdlgshim::HandleGesture(gestureevent* pEvent)
{
    return m_pSubstack->HandleGesture(pEvent);
}

// Previous controls lose their parent before new ones are linked. Either argument may be null, and
// ownership does not pass to the host.
void pagesdlgshim::Attach(control* pDialog, control* pPage)
{
    if (m_pDialogCtl != nullptr)
        m_pDialogCtl->SetParent(nullptr);
    m_pDialogCtl = pDialog;
    if (m_pDialogCtl != nullptr)
        m_pDialogCtl->SetParent(m_pSubstack.get());
    if (m_pPageCtl != nullptr)
        m_pPageCtl->SetParent(nullptr);
    m_pPageCtl = pPage;
    if (m_pPageCtl != nullptr)
        m_pPageCtl->SetParent(m_pGroup.get());
}

void pagesdlgshim::Detach()
{
    if (m_pDialogCtl != nullptr)
        m_pDialogCtl->SetParent(nullptr);
    if (m_pPageCtl != nullptr)
        m_pPageCtl->SetParent(nullptr);
    m_pDialogCtl = nullptr;
    m_pPageCtl = nullptr;
}

// ---- the manager ----

namespace {

// The table and the plain page pointers only borrow; the unique_ptr members own. Assigning a fresh
// managerstate therefore deletes whatever pages remain.
struct managerstate {
    uint32_t uLastInput = 0;
    // Stays the underlying page while the screensaver or sleep page is on screen.
    page* pCurrent = nullptr;
    bool bInitialised = false;
    bool bStarted = false;
    pagesdlgshim* pHost = nullptr; // owned by its wrapper
    std::unique_ptr<pagedefault> pHostWrapper;
    bool bDialogOpen = false;
    page* apTable[PAGE_COUNT] = {};
    // Ids below PAGE_MAIN; the main pages own what PAGE_MAIN shows.
    std::unique_ptr<page> apOwned[PAGE_COUNT];
    std::unique_ptr<page> apMain[PAGES_MAIN_COUNT];
    std::unique_ptr<page> pScreensaver;
    std::unique_ptr<page> pSleep;
    std::unique_ptr<controlstack> pBlank;
    bool bScreensaver = false;
    bool bSleep = false;
    // The page to return to when the last overlay ends.
    page* pUnder = nullptr;
    int32_t iShared = -1;
};

managerstate g_mgr;

void PostFromBelow(uint32_t uPage, uint32_t uCode, int32_t iA, int32_t iB)
{
    pages::PostEvent(uPage, uCode, iA, iB);
}

void ShowPageFromBelow(uint32_t uPage)
{
    pages::ShowPage(uPage);
}

void ShowMainPageFromBelow(uint32_t uIndex)
{
    pages::ShowMainPage(uIndex);
}

const appsink::pagehooks PAGE_HOOKS = {PostFromBelow, ShowPageFromBelow, ShowMainPageFromBelow};

void PostFromSysCfg(int iPage, int iEvent, int32_t iA, int32_t iB)
{
    pages::PostEvent(uint32_t(iPage), uint32_t(iEvent), iA, iB);
}

// The manager's own sends: sender null, the page and its tree.
void Send(page* pPage, uint32_t uCode)
{
    pages::SendEvent(pPage, false, nullptr, uCode, 0, 0);
}

// Roots the page and tells it.
void ShowOnScreen(page* pPage)
{
    pages::Activate(pPage, true);
    Send(pPage, CTLN_PAGE_SHOWN);
}

void BuildPages()
{
    pagemaker pfnMake = pagetable::GetMaker();
    pagecontext ctx = {GetScreenManager(0), GetScreenManager(1), nullptr};
    // The update page is handed to the data and update-list pages.
    g_mgr.apOwned[PAGE_SWUPDATE] = pfnMake(PAGE_SWUPDATE, ctx);
    g_mgr.apTable[PAGE_SWUPDATE] = g_mgr.apOwned[PAGE_SWUPDATE].get();
    ctx.pSwUpdate = g_mgr.apTable[PAGE_SWUPDATE];
    for (uint32_t uId = 0; uId < PAGE_MAIN; ++uId) {
        // Making this page again would delete the one whose pointer is already in ctx.
        if (uId == PAGE_SWUPDATE)
            continue;
        g_mgr.apOwned[uId] = pfnMake(uId, ctx);
        g_mgr.apTable[uId] = g_mgr.apOwned[uId].get();
    }
    g_mgr.apMain[0] = pfnMake(PAGE_MAIN, ctx);
    g_mgr.apTable[PAGE_MAIN] = g_mgr.apMain[0].get();
    g_mgr.pScreensaver = pfnMake(PAGESLOT_SCREENSAVER, ctx);
    g_mgr.pSleep = pfnMake(PAGESLOT_SLEEP, ctx);
    g_mgr.pBlank = pagetable::MakeBlank();
}

} // namespace

namespace pages {

myscrnman* Init()
{
    g_mgr = managerstate();
    // Must be set before BuildPages, or PostEvent would discard what the constructors post. Pages
    // not made yet are null in the table, and SendEvent skips them.
    g_mgr.bInitialised = true;
    std::unique_ptr<pagesdlgshim> pHost(new pagesdlgshim());
    // The plain pointer has to be taken before the move empties pHost.
    g_mgr.pHost = pHost.get();
    g_mgr.pHostWrapper.reset(new pagedefault(std::move(pHost)));
    // Page constructors post events already: each reaches the pages made so far.
    appsink::SetPageHooks(&PAGE_HOOKS);
    SysCfgSetEventSink(PostFromSysCfg);
    BuildPages();
    // Restarted after the pages are built, so that building time does not count as idle time.
    g_mgr.uLastInput = NowMs();
    g_mgr.iShared = -1;
    g_mgr.pCurrent = g_mgr.apTable[PAGE_MAIN];
    g_mgr.bScreensaver = false;
    g_mgr.bSleep = false;
    g_mgr.pUnder = nullptr;
    myscrnman* pScreen = GetScreenManager(0);
    if (pScreen != nullptr)
        pScreen->SetNotify(OnScreenNotice, nullptr);
    return pScreen;
}

void Start()
{
    if (!g_mgr.bInitialised)
        return;
    // Set before showing, so that a ShowMainPage call made in answer to CTLN_PAGE_SHOWN switches
    // the screen instead of only changing pCurrent.
    g_mgr.bStarted = true;
    ShowOnScreen(g_mgr.pCurrent);
    // Event 20 may have shown another page (the locked start).
    Send(g_mgr.pCurrent, CTLN_PAGES_STARTED);
    refresh::SetGestureFilter(PAGES_SCREEN, OnInput, nullptr);
}

void Shutdown()
{
    if (!g_mgr.bInitialised)
        return;
    // The hooks, the event sink and the input filter go first, so that none of them calls in while
    // pages are being deleted.
    appsink::SetPageHooks(nullptr);
    SysCfgSetEventSink(nullptr);
    refresh::SetGestureFilter(PAGES_SCREEN, nullptr, nullptr);
    if (myscrnman* pScreen = GetScreenManager(0)) {
        pScreen->SetNotify(nullptr, nullptr);
        // Takes the manager's controls out of the page's tree before that page is deleted.
        pScreen->SetRoot(nullptr);
    }
    // Stored twice, deleted once.
    g_mgr.apTable[PAGE_MAIN] = nullptr;
    g_mgr.apMain[0].reset();
    for (uint32_t uId = 0; uId < PAGE_MAIN; ++uId) {
        // Cleared before the delete, so an event posted from a page's destructor finds null here.
        g_mgr.apTable[uId] = nullptr;
        g_mgr.apOwned[uId].reset();
    }
    g_mgr.pScreensaver.reset();
    g_mgr.pSleep.reset();
    g_mgr.pBlank.reset();
    g_mgr.pHost = nullptr;
    g_mgr.pHostWrapper.reset();
    // Whatever is called later finds no pages.
    g_mgr = managerstate();
}

// Ignored while a dialog is open. Showing the current page again sends it CTLN_PAGE_SHOWN once
// more.
void ShowPage(uint32_t uPage)
{
    ASSERT(uPage<PAGE_COUNT);
    if (!g_mgr.bInitialised || g_mgr.bDialogOpen)
        return;
    page* pPage = g_mgr.apTable[uPage];
    if (pPage == nullptr)
        return;
    // The overlay flags stay: ending an overlay returns to the page remembered when it began.
    g_mgr.pCurrent = pPage;
    ShowOnScreen(pPage);
}

void ShowMainPage(uint32_t uMainIdx)
{
    ASSERT(uMainIdx<PAGES_MAIN_COUNT);
    page* pOldMain = g_mgr.apTable[PAGE_MAIN];
    page* pNewMain = g_mgr.apMain[uMainIdx].get();
    g_mgr.apTable[PAGE_MAIN] = pNewMain;
    // The chosen main page is told even when another page is on screen.
    if (g_mgr.bInitialised)
        Send(pNewMain, CTLN_MAIN_SELECTED);
    if (pOldMain == nullptr || pOldMain != g_mgr.pCurrent)
        return;
    // Before Start nothing is rooted yet; changing pCurrent is enough, since Start shows it.
    if (!g_mgr.bStarted) {
        g_mgr.pCurrent = pNewMain;
    } else if (g_mgr.bInitialised && !g_mgr.bDialogOpen) {
        g_mgr.pCurrent = pNewMain;
        ShowOnScreen(pNewMain);
    }
}

void PostEvent(uint32_t uPage, uint32_t uCode, int32_t iA, int32_t iB)
{
    if (!g_mgr.bInitialised)
        return;
    if (uPage < PAGE_COUNT) {
        // The casts keep the bits: an iA of -1 arrives as 0xFFFFFFFF, and the receiver must
        // convert it back.
        SendEvent(g_mgr.apTable[uPage], false, nullptr, uCode, uint32_t(iA), uint32_t(iB));
    } else if (uPage == pages::PAGE_ALL) {
        for (uint32_t uId = 0; uId < PAGE_COUNT; ++uId)
            SendEvent(g_mgr.apTable[uId], false, nullptr, uCode, uint32_t(iA), uint32_t(iB));
        SendEvent(g_mgr.pScreensaver.get(), false, nullptr, uCode, uint32_t(iA), uint32_t(iB));
    }
}

// The result is the page object's own answer; whatever the broadcast to its controls yields is
// dropped. The controls hear the event even when the page is not on screen.
uint32_t SendEvent(page* pPage, bool bOnlyPage, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    if (pPage == nullptr)
        return 0;
    uint32_t uResult = pPage->OnEvent(PAGESRC_MANAGER, pSender, uCode, uA, uB);
    if (!bOnlyPage) {
        if (controlstack* pRoot = pPage->GetControl(PAGES_SCREEN))
            control::Broadcast(pRoot, BCAST_SUBTREE, pSender, uCode, uA, uB);
    }
    return uResult;
}

void ShowScreensaver(bool bOn)
{
    if (!g_mgr.bInitialised || g_mgr.bDialogOpen || bOn == g_mgr.bScreensaver)
        return;
    g_mgr.bScreensaver = bOn;
    // Ending sleep decides where to go.
    if (g_mgr.bSleep)
        return;
    if (bOn) {
        g_mgr.pUnder = g_mgr.pCurrent;
        ShowOnScreen(g_mgr.pScreensaver.get());
    } else {
        // Goes back to the remembered page even if ShowPage changed pCurrent in the meantime.
        g_mgr.pCurrent = g_mgr.pUnder;
        ShowOnScreen(g_mgr.pCurrent);
    }
}

void ShowSleep(bool bOn)
{
    if (!g_mgr.bInitialised || g_mgr.bDialogOpen || bOn == g_mgr.bSleep)
        return;
    g_mgr.bSleep = bOn;
    if (bOn) {
        // Under the screensaver, the page it remembered stays.
        if (!g_mgr.bScreensaver)
            g_mgr.pUnder = g_mgr.pCurrent;
        ShowOnScreen(g_mgr.pSleep.get());
    } else if (g_mgr.bScreensaver) {
        ShowOnScreen(g_mgr.pScreensaver.get());
    } else {
        g_mgr.pCurrent = g_mgr.pUnder;
        ShowOnScreen(g_mgr.pCurrent);
    }
}

bool ShowDialog(control* pCtl)
{
    if (!g_mgr.bInitialised || g_mgr.bDialogOpen)
        return false;
    // While this is set, ShowPage, ShowScreensaver and ShowSleep do nothing and a second dialog is
    // refused with false. The host stores pCtl as a plain pointer, so the control must live until
    // CloseDialog.
    g_mgr.bDialogOpen = true;
    control* pPageCtl = g_mgr.pCurrent != nullptr ? g_mgr.pCurrent->GetControl(PAGES_SCREEN) : nullptr;
    g_mgr.pHost->Attach(pCtl, pPageCtl);
    // Screen manager 0 keeps its root: its panels stay, frozen with the page.
    refresh::SetRoot(PAGES_SCREEN, g_mgr.pHostWrapper->GetControl(PAGES_SCREEN));
    return true;
}

void CloseDialog()
{
    if (!g_mgr.bDialogOpen)
        return;
    // The page's control must leave the host before it becomes the screen's root again.
    g_mgr.pHost->Detach();
    g_mgr.bDialogOpen = false;
    refresh::SetRoot(PAGES_SCREEN, g_mgr.pCurrent != nullptr ? g_mgr.pCurrent->GetControl(PAGES_SCREEN) : nullptr);
}

// Takes the more recent of the two activities: a touch 8000 ms ago and a key 300 ms ago give 300.
uint32_t GetIdleTime()
{
    // A held key reports now as its last activity.
    return std::min(ElapsedMs(g_mgr.uLastInput), ElapsedMs(keystroke::GetLastActivity()));
}

void ResetIdle()
{
    g_mgr.uLastInput = NowMs();
}

int32_t GetShared()
{
    return g_mgr.iShared;
}

// The manager stores this value without interpreting it; Init sets it to -1.
void SetShared(int32_t iValue)
{
    g_mgr.iShared = iValue;
}

myscrnman* GetDialogScreenManager()
{
    return GetScreenManager(0);
}

// Changes roots only: pCurrent stays and no event is sent. With bScreenManager false, screen
// manager 0 keeps its previous root.
void Activate(page* pPage, bool bScreenManager)
{
    if (pPage == nullptr)
        return;
    controlstack* pRoot = pPage->GetControl(PAGES_SCREEN);
    refresh::SetRoot(PAGES_SCREEN, pRoot);
    if (bScreenManager) {
        if (myscrnman* pScreen = GetScreenManager(0))
            pScreen->SetRoot(pRoot);
    }
}

uint32_t OnInput(void*, gestureevent* pEvent, refresh::defaultdelivery pfnDefault, uint32_t uScreen)
{
    // Stamped before delivery, so a handler that asks for the idle time already sees this input.
    g_mgr.uLastInput = NowMs();
    return pfnDefault(uScreen, pEvent);
}

void OnScreenNotice(void* pContext, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    if (g_mgr.pCurrent == nullptr)
        return;
    // The context pointer carries a screen index, not an address. Init registers null, which gives
    // screen 0.
    uint32_t uScreen = uint32_t(reinterpret_cast<uintptr_t>(pContext));
    control::Broadcast(g_mgr.pCurrent->GetControl(uScreen), BCAST_SUBTREE, nullptr, uCode, uA, uB);
}

page* GetPage(uint32_t uPage)
{
    return uPage < PAGE_COUNT ? g_mgr.apTable[uPage] : nullptr;
}

page* GetCurrentPage()
{
    return g_mgr.pCurrent;
}

page* GetScreensaverPage()
{
    return g_mgr.pScreensaver.get();
}

page* GetSleepPage()
{
    return g_mgr.pSleep.get();
}

controlstack* GetBlankPage()
{
    return g_mgr.pBlank.get();
}

pagesdlgshim* GetDialogHost()
{
    return g_mgr.pHost;
}

bool IsDialogOpen()
{
    return g_mgr.bDialogOpen;
}

} // namespace pages
