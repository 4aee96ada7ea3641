/*
 * Links a button, a pop-up layer and a radio group into one drop-down. The group is the source of
 * the options, the selection and the size, and the button only shows a copy of the selected text.
 * Opening moves the layer from the drop-down to the topmost control and shows the group; closing
 * takes it back. The group's notices pass through the layer to OnMessage here, which updates the
 * label, closes the pop-up and reports the click under the drop-down's own id. m_byOpen guards
 * both transitions against repeated calls.
 */
#include "cmnctl/dropradio.h"

#include <algorithm>

#include "cmnctl/ctlstyle.h"
#include "cmnctl/direction.h"

namespace cmnctl {

// ---- the pop-up layer ----

dropradio::dropradiopop::dropradiopop(dropradio* pDrop) : controlstack(pDrop, false, rect{0, 0, 0, 0}), m_pDrop(pDrop)
{
    SetZ(DROPRADIO_POPUP_Z);
}

uint32_t dropradio::dropradiopop::HandleGesture(gestureevent* pEvent)
{
    // The options get the gesture first; only one that none of them took closes the pop-up, and it
    // is still reported as not handled.
    if (controlstack::HandleGesture(pEvent) != 0)
        return 1;
    // Outside the options.
    if (m_pDrop->IsOpen())
        m_pDrop->ClosePopup();
    return 0;
}

uint32_t dropradio::dropradiopop::OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    // The group's notices go to the drop-down only, wherever the layer is.
    if (uCode == CTLN_CLICK) {
        // Forwarding the original pSender lets the drop-down recognise its group. Returning 1 ends
        // the notice here; while open the layer's parent is the topmost control, not the
        // drop-down.
        control::Broadcast(m_pDrop, BCAST_TARGET, pSender, uCode, uA, uB);
        return 1;
    }
    if (uCode == CTLN_TEXT_CHANGED)
        return control::Broadcast(m_pDrop, BCAST_TARGET, pSender, uCode, uA, uB);
    return 0;
}

// ---- the drop-down ----

dropradio::dropradio(screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uId)
    : control(pParent, false), m_uDirection(uDirection), m_uId(uId), m_byOpen(0), m_byCustomSize(0), m_iWidth(0),
      m_iHeight(0)
{
    m_pButton = std::make_unique<menubtn>(pScreen, uDirection, this, DROPRADIO_BUTTON_ID);
    m_pPopup = std::make_unique<dropradiopop>(this);
    // The group is a child of the layer, so the layer must exist first. ApplySize then reads the
    // group's button size, so it has to come after all three parts.
    m_pGroup = std::make_unique<radio>(pScreen, uDirection, m_pPopup.get(), DROPRADIO_GROUP_ID);
    m_pGroup->SetZ(DROPRADIO_GROUP_Z);
    m_pGroup->SetLayoutMode(RADIO_COLUMN);
    m_pGroup->SetVisible(false);
    ApplySize();
    UpdateButtonState();
}

dropradio::~dropradio()
{
    // Children go before their parent: the group lives in the layer.
    m_pGroup.reset();
    m_pPopup.reset();
    m_pButton.reset();
}

void dropradio::GetExtent(rect* prOut) const
{
    int32_t iP = 0, iS = 0;
    // The group gives the size in primary and secondary lengths; SizeRect turns it into a screen
    // size.
    m_pGroup->GetButtonSize(iP, iS);
    SizeRect(*prOut, m_uDirection, iP, iS);
}

void dropradio::ApplySize()
{
    rect rSize;
    GetExtent(&rSize);
    // The button fills the drop-down.
    m_pButton->SetRect(rSize);
    rect rMe;
    point pt;
    RectAnchorPoint(pt, m_uDirection, GetRect(), ANCHOR_TL);
    PlaceRect(rMe, m_uDirection, pt, ANCHOR_TL, rSize);
    // The override below keeps the old size, so the base version is called to change it. The start
    // corner holds still: with x reversed, growing from x = 100, w = 50 to w = 80 gives x = 70,
    // and the right edge stays at 149.
    control::SetRect(rMe);
}

void dropradio::UpdateButtonState()
{
    if (m_byOpen)
        return;
    // With fewer than two options there is nothing to choose. While open the hidden state must
    // stay, so ClosePopup calls this again after clearing m_byOpen.
    m_pButton->SetState(m_pGroup->GetOptionCount() < 2 ? MENUBTN_DISABLED : MENUBTN_NORMAL);
}

void dropradio::CopyLabel()
{
    m_pButton->SetText(m_pGroup->GetButtonText(m_pGroup->GetSelected()));
}

void dropradio::SetOptionCount(uint32_t uOpts)
{
    m_pGroup->SetOptionCount(uOpts);
    CopyLabel();
    UpdateButtonState();
}

void dropradio::SetButtonTextId(uint32_t uIdx, uint32_t uTextId)
{
    m_pGroup->SetButtonTextId(uIdx, uTextId);
    if (uIdx == GetSelected())
        CopyLabel();
}

void dropradio::SetButtonText(uint32_t uIdx, const wstr& sText)
{
    m_pGroup->SetButtonText(uIdx, sText);
    if (uIdx == GetSelected())
        CopyLabel();
}

void dropradio::Select(uint32_t uIdx)
{
    m_pGroup->Select(uIdx);
    CopyLabel();
}

void dropradio::SetSize(int32_t iWidth, int32_t iHeight)
{
    m_byCustomSize = 1;
    m_iWidth = iWidth;
    m_iHeight = iHeight;
    // The size goes through the group because ApplySize reads it back from there.
    m_pGroup->SetButtonSize(iWidth, iHeight);
    ApplySize();
}

void dropradio::ClearSize()
{
    m_byCustomSize = 0;
    m_pGroup->ClearButtonSize();
    ApplySize();
}

void dropradio::SetDirection(uint32_t uDirection)
{
    m_uDirection = uDirection;
    m_pButton->SetAlign(uDirection);
    // The group must have the new direction before ApplySize, which measures it and lays the
    // result out along m_uDirection.
    m_pGroup->SetDirection(uDirection);
    ApplySize();
}

void dropradio::SetRect(const rect& r)
{
    // In a reversed direction the start corner is not the top left of the screen, so the width and
    // height of r still matter for finding it.
    AlignControlToRect(m_uDirection, this, r, ANCHOR_TL);
}

void dropradio::Open(bool bOpen)
{
    if (bOpen && !m_byOpen)
        OpenPopup();
    else if (!bOpen && m_byOpen)
        ClosePopup();
}

void dropradio::OpenPopup()
{
    if (m_pGroup->GetOptionCount() < 2 || m_byOpen)
        return;
    // Set before the notice, so a listener can already close the pop-up; the check after the
    // notice then stops the opening.
    m_byOpen = 1;
    control::Broadcast(this, BCAST_BUBBLE, this, CTLN_POPUP_OPEN, m_uId, 0);
    if (!m_byOpen)
        return;
    control* pTop = this;
    while (pTop->GetParent() != nullptr)
        pTop = pTop->GetParent();
    m_pPopup->SetParent(pTop);
    // The layer covers the whole topmost control, so touches beside the group reach it too.
    m_pPopup->SetRect(rect{0, 0, pTop->GetRect().w, pTop->GetRect().h});
    m_pButton->SetState(MENUBTN_HIDDEN);

    // The selected option over the drop button: the drop button's place on
    // the screen less the option's offset inside the group.
    int32_t x = 0, y = 0;
    control::LocalToScreen(m_pButton.get(), &x, &y);
    control::ScreenToLocal(m_pPopup.get(), &x, &y);
    const menubtn* pOpt = m_pGroup->GetOption(m_pGroup->GetSelected());
    const rect& rAnchor = m_pGroup->GetContentAnchor()->GetRect();
    const rect& rView = m_pGroup->GetViewport()->GetRect();
    // An option's offset is the sum of its own, the content anchor's and the viewport's positions.
    // With the button at y = 300 and offsets 120, -20 and 0, the group goes to y = 200.
    x -= pOpt->GetRect().x + rAnchor.x + rView.x;
    y -= pOpt->GetRect().y + rAnchor.y + rView.y;
    // Pushed inside the layer when it fits.
    const rect& rGroup = m_pGroup->GetRect();
    const rect& rLayer = m_pPopup->GetRect();
    if (rGroup.w <= rLayer.w)
        x = std::max(0, std::min(x, rLayer.w - rGroup.w));
    if (rGroup.h <= rLayer.h)
        y = std::max(0, std::min(y, rLayer.h - rGroup.h));
    // The qualified call uses the base class's SetPos, whatever radio may override.
    m_pGroup->control::SetPos(x, y);
    m_pGroup->SetVisible(true);
    Invalidate();
}

void dropradio::ClosePopup()
{
    if (!m_byOpen)
        return;
    // The layer returns to the drop-down and shrinks to nothing before the notice goes out, so a
    // listener finds the pop-up fully closed and may open it again.
    m_pPopup->SetParent(this);
    m_pPopup->SetRect(rect{0, 0, 0, 0});
    m_byOpen = 0;
    m_pGroup->SetVisible(false);
    UpdateButtonState();
    control::Broadcast(this, BCAST_BUBBLE, this, CTLN_POPUP_CLOSE, m_uId, 0);
}

uint32_t dropradio::OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    // The drop-down's own notices bubble through here and must go on to its parents.
    if (pSender == this)
        return 0;
    if (uCode == CTLN_CLICK && pSender == m_pButton.get()) {
        OpenPopup();
        return 1;
    }
    if (uCode == CTLN_CLICK && pSender == m_pGroup.get()) {
        (void)uA;
        // The click is reported last, after CTLN_POPUP_CLOSE, so listeners see the new label and a
        // closed pop-up. uB is passed on unchanged.
        CopyLabel();
        ClosePopup();
        control::Broadcast(this, BCAST_BUBBLE, this, CTLN_CLICK, m_uId, uB);
        return 1;
    }
    if (uCode == CTLN_TEXT_CHANGED && pSender == m_pGroup.get()) {
        // Here uB is the index of the option whose text changed; only the selected one shows on
        // the button.
        if (uB == GetSelected())
            CopyLabel();
        return 1;
    }
    // The button's label only copies an option's: nothing to report.
    if (uCode == CTLN_TEXT_CHANGED && pSender == m_pButton.get())
        return 1;
    return 0;
}

} // namespace cmnctl
