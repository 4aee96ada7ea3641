/*
 * Lets one edit field be shown and operated in several places. Drawing and touches on the field or
 * on a proxy both end in the field's DrawEdit and HandleEditGesture, with the owner's own
 * rectangle, screen manager and direction. The field's mirror list and each proxy's source pointer
 * describe the same link, so AddMirror and RemoveMirror change them together.
 */
#include "cmnctl/editmirrorable.h"

#include <algorithm>

#include "cmnctl/screenman.h"

namespace cmnctl {

namespace {
bool SameRect(const rect& a, const rect& b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}
} // namespace

editmirrorable::editmirrorable(screenman* pScreen, uint32_t uDirection, control* pParent)
    : control(pParent, true), m_pScreen(pScreen), m_uDirection(uDirection)
{}

editmirrorable::~editmirrorable()
{
    // Each proxy leaves the list before its notice goes out, so a RemoveMirror called from a
    // handler finds nothing to do. The source pointer is cleared last, so handlers can still ask
    // the proxy which field it is losing.
    while (!m_vpMirrors.empty()) {
        editproxy* pProxy = m_vpMirrors.back();
        m_vpMirrors.pop_back();
        pProxy->Invalidate();
        control::Broadcast(pProxy, BCAST_BUBBLE, pProxy, EDITN_SOURCE_DETACHED, 0, 0);
        pProxy->m_pSource = nullptr;
    }
    if (m_pScreen != nullptr)
        m_pScreen->EndEditIn(this);
}

void editmirrorable::SetRect(const rect& r)
{
    // An unchanged rectangle sends no EDITN_SOURCE_MOVED to the proxies.
    if (SameRect(r, GetRect()))
        return;
    control::SetRect(r);
    for (editproxy* pProxy : m_vpMirrors)
        control::Broadcast(pProxy, BCAST_BUBBLE, pProxy, EDITN_SOURCE_MOVED, 0, 0);
}

void editmirrorable::Draw(gfxdc* pDC, const rect* /*prScreen*/, controlrenderer* /*pRenderer*/)
{
    const rect rOwn = {0, 0, GetRect().w, GetRect().h};
    DrawEdit(pDC, &rOwn, this, m_pScreen, m_uDirection);
}

uint32_t editmirrorable::HandleGesture(gestureevent* pEvent)
{
    const rect rLocal = {0, 0, GetRect().w, GetRect().h};
    rect rScreen;
    control::LocalToScreenRect(&rScreen, this, &rLocal);
    return HandleEditGesture(pEvent, this, &rScreen, m_pScreen, m_uDirection);
}

void editmirrorable::DrawEdit(gfxdc*, const rect*, control*, screenman*, uint32_t) {}

uint32_t editmirrorable::HandleEditGesture(gestureevent*, control*, const rect*, screenman*, uint32_t)
{
    return 0;
}

void editmirrorable::AddMirror(editproxy* pProxy)
{
    if (pProxy == nullptr || std::find(m_vpMirrors.begin(), m_vpMirrors.end(), pProxy) != m_vpMirrors.end())
        return;
    // The link is complete in both directions before EDITN_SOURCE_ATTACHED is sent, so a handler
    // can already use GetSource.
    m_vpMirrors.push_back(pProxy);
    pProxy->m_pSource = this;
    pProxy->Invalidate();
    control::Broadcast(pProxy, BCAST_BUBBLE, pProxy, EDITN_SOURCE_ATTACHED, 0, 0);
}

void editmirrorable::RemoveMirror(editproxy* pProxy)
{
    auto it = std::find(m_vpMirrors.begin(), m_vpMirrors.end(), pProxy);
    if (it == m_vpMirrors.end())
        return;
    pProxy->Invalidate();
    control::Broadcast(pProxy, BCAST_BUBBLE, pProxy, EDITN_SOURCE_DETACHED, 0, 0);
    pProxy->m_pSource = nullptr;
    m_vpMirrors.erase(it);
}

void editmirrorable::RepaintAll()
{
    Invalidate();
    for (editproxy* pProxy : m_vpMirrors)
        pProxy->Invalidate();
}

// ---- editproxy ----

editproxy::editproxy(screenman* pScreen, uint32_t uDirection, control* pParent)
    : control(pParent, true), m_pSource(nullptr), m_pScreen(pScreen), m_uDirection(uDirection)
{}

editproxy::~editproxy()
{
    // Takes the proxy out of the field's list, which holds plain pointers that RepaintAll and
    // SetRect follow.
    SetSource(nullptr);
}

void editproxy::SetSource(editmirrorable* pSource)
{
    if (pSource == m_pSource)
        return;
    // RemoveMirror also clears m_pSource, which is why passing null needs no assignment here.
    if (m_pSource != nullptr)
        m_pSource->RemoveMirror(this);
    if (pSource != nullptr)
        pSource->AddMirror(this);
}

void editproxy::Draw(gfxdc* pDC, const rect* /*prScreen*/, controlrenderer* /*pRenderer*/)
{
    if (m_pSource == nullptr)
        return;
    const rect rOwn = {0, 0, GetRect().w, GetRect().h};
    m_pSource->DrawEdit(pDC, &rOwn, this, m_pScreen, m_uDirection);
}

uint32_t editproxy::HandleGesture(gestureevent* pEvent)
{
    // Without a source the proxy paints nothing and leaves the gesture unhandled.
    if (m_pSource == nullptr)
        return 0;
    const rect rLocal = {0, 0, GetRect().w, GetRect().h};
    rect rScreen;
    control::LocalToScreenRect(&rScreen, this, &rLocal);
    return m_pSource->HandleEditGesture(pEvent, this, &rScreen, m_pScreen, m_uDirection);
}

} // namespace cmnctl
