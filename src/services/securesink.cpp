#include "services/securesink.h"

namespace {
securesink::backend* g_pBackend = nullptr;
securesink::pageobserver g_pfnPage = nullptr;
} // namespace

bool secureuser::Login(const wstr& sCode, uint32_t uEntryMode, bool bCheckOnly)
{
    return g_pBackend != nullptr && g_pBackend->Login(sCode, uEntryMode, bCheckOnly);
}

bool secureuser::Relogin(const wstr& sCode, bool bCheckOnly)
{
    return g_pBackend != nullptr && g_pBackend->Relogin(sCode, bCheckOnly);
}

bool secureuser::Lock(const wstr& sCode, bool bCheckOnly)
{
    return g_pBackend != nullptr && g_pBackend->Lock(sCode, bCheckOnly);
}

bool secureuser::Unlock(const wstr& sCode, bool bCheckOnly)
{
    return g_pBackend != nullptr && g_pBackend->Unlock(sCode, bCheckOnly);
}

bool secureuser::IsServiceCode(const wstr& sCode)
{
    return g_pBackend != nullptr && g_pBackend->IsServiceCode(sCode);
}

wstr secureuser::GetChallenge()
{
    return g_pBackend != nullptr ? g_pBackend->GetChallenge() : wstr();
}

bool secureuser::CheckChallengeResponse(const wstr& sResponse)
{
    return g_pBackend != nullptr && g_pBackend->CheckChallengeResponse(sResponse);
}

wstr secureuser::GetIdentifiedName()
{
    return g_pBackend != nullptr ? g_pBackend->GetIdentifiedName() : wstr();
}

void pages::ShowPage(uint32_t uPage)
{
    if (g_pfnPage != nullptr)
        g_pfnPage(uPage);
}

void securesink::SetBackend(backend* pBackend)
{
    g_pBackend = pBackend;
}
void securesink::SetPageObserver(pageobserver pfnObserver)
{
    g_pfnPage = pfnObserver;
}
