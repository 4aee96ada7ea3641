#include "pagerig.h"

#include "linux/keystroke.h"
#include "pages/myscrnman.h"
#include "winman/refresh.h"

namespace {

// The slot table covers the ids from 0 up to and including PAGESLOT_SLEEP.
constexpr uint32_t SLOT_COUNT = PAGESLOT_SLEEP + 1;
constexpr uint32_t NO_SLOT = 0xFFFFFFFFu;

std::vector<pagecall> s_vCalls;
std::function<void(const pagecall&)> s_fnOnCall;
std::function<void(uint32_t)> s_fnOnMake;
page* s_apSlots[SLOT_COUNT] = {};

void Log(const pagecall& call)
{
    // Stored before the hook runs, so the hook finds the call as the last entry of Calls().
    s_vCalls.push_back(call);
    // A copy, because the hook may replace or clear OnCall while it runs and would otherwise
    // destroy itself.
    std::function<void(const pagecall&)> fn = s_fnOnCall;
    if (fn)
        fn(call);
}

rect Screen()
{
    return rect{0, 0, 1024, 768};
}

class recpage : public page
{
public:
    explicit recpage(uint32_t uSlot) : m_uSlot(uSlot), m_stack(this, PAGESRC_STACK, Screen()) {}
    controlstack* GetControl(uint32_t uScreen) override { return uScreen == PAGES_SCREEN ? &m_stack : nullptr; }
    void OnIdle(uint32_t uStack) override { Log(pagecall{m_uSlot, uStack, nullptr, PAGECALL_IDLE, 0, 0}); }
    uint32_t OnEvent(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override
    {
        Log(pagecall{m_uSlot, uSource, pSender, uCode, uA, uB});
        return 0;
    }

private:
    uint32_t m_uSlot;
    pagestack m_stack;
};

class recstack : public controlstack
{
public:
    explicit recstack(uint32_t uSlot) : controlstack(nullptr, false, Screen()), m_uSlot(uSlot) {}
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override
    {
        // A wrapped page is not told a source, so its entries are logged as coming from the
        // manager.
        Log(pagecall{m_uSlot, PAGESRC_MANAGER, pSender, uCode, uA, uB});
        return 0;
    }

private:
    uint32_t m_uSlot;
};

std::unique_ptr<page> MakeRecording(uint32_t uSlot, const pagecontext&)
{
    std::unique_ptr<page> pPage;
    // The payment page gets a wrapper without a stack and so logs nothing.
    if (uSlot == PAGE_PAYMENT)
        pPage.reset(new pagedefault(nullptr));
    else if (IsPageKind(uSlot))
        pPage.reset(new recpage(uSlot));
    else
        pPage.reset(new pagedefault(std::unique_ptr<controlstack>(new recstack(uSlot))));
    // Ownership goes to the caller; this plain pointer serves lookups. It is set before OnMake
    // runs, so the hook can already use Slot().
    s_apSlots[uSlot] = pPage.get();
    if (s_fnOnMake)
        s_fnOnMake(uSlot);
    return pPage;
}

} // namespace

bool IsPageKind(uint32_t uSlot)
{
    switch (uSlot) {
    case PAGE_LIGHTING:
    case PAGE_CAL:
    case PAGE_TIME:
    case PAGE_SYSTEM:
    case PAGE_MATRIX:
    case PAGE_COLOR:
    case PAGE_SECURITY:
    case PAGE_CHGPWD:
    case PAGE_DATALOG:
    case PAGE_VERSION:
    case PAGE_SWUPDATELIST:
    case PAGE_SOMATRIX:
    case PAGE_CHGTZ:
    case PAGE_DAYPARTS:
    case PAGE_MAIN: return true;
    default: return false;
    }
}

void pagerig::SetUp()
{
    refresh::Init();
    // No key activity since the rig began.
    keystroke::Init();
    CreateScreenManagers();
    pagetable::SetMaker(MakeRecording);
    pages::Init();
    Clear();
}

void pagerig::TearDown()
{
    // Hooks may refer to locals of a test that has ended, so they go before the shutdown can cause
    // more calls.
    s_fnOnCall = nullptr;
    s_fnOnMake = nullptr;
    pages::Shutdown();
    pagetable::SetMaker(nullptr);
    DestroyScreenManagers();
    refresh::Init();
    // The pages are gone by now and these pointers would dangle.
    for (page*& pSlot : s_apSlots)
        pSlot = nullptr;
    Clear();
}

std::vector<pagecall>& pagerig::Calls()
{
    return s_vCalls;
}

std::vector<uint32_t> pagerig::Receivers(uint32_t uCode)
{
    std::vector<uint32_t> v;
    for (const pagecall& c : s_vCalls)
        if (c.uCode == uCode)
            v.push_back(c.uSlot);
    return v;
}

std::function<void(const pagecall&)>& pagerig::OnCall()
{
    return s_fnOnCall;
}

std::function<void(uint32_t)>& pagerig::OnMake()
{
    return s_fnOnMake;
}

page* pagerig::Slot(uint32_t uSlot)
{
    return uSlot < SLOT_COUNT ? s_apSlots[uSlot] : nullptr;
}

uint32_t pagerig::RootedSlot()
{
    controlstack* pRoot = refresh::GetRoot(PAGES_SCREEN);
    // Wrappers may have no stack, so a missing root is ruled out first; otherwise null would match
    // null.
    for (uint32_t u = 0; u < SLOT_COUNT; ++u)
        if (s_apSlots[u] != nullptr && pRoot != nullptr && s_apSlots[u]->GetControl(PAGES_SCREEN) == pRoot)
            return u;
    return NO_SLOT;
}
