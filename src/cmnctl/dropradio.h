// A drop-down choice: a button showing the selected option; a tap opens
// the whole radio group as a pop-up over the screen, placed so that the
// selected option lies exactly over the button, and a choice closes it.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/radio.h"

namespace cmnctl {

constexpr uint32_t DROPRADIO_BUTTON_ID = 0;
constexpr uint32_t DROPRADIO_GROUP_ID = 1;
constexpr int32_t DROPRADIO_POPUP_Z = 100;
constexpr int32_t DROPRADIO_GROUP_Z = 1;

class dropradio : public control
{
public:
    // The full-screen layer under the topmost control while open; a touch
    // outside the options closes it without a choice.
    class dropradiopop : public controlstack
    {
    public:
        explicit dropradiopop(dropradio* pDrop);
        uint32_t HandleGesture(gestureevent* pEvent) override;
        uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    private:
        dropradio* m_pDrop;
    };

    dropradio(screenman* pScreen, uint32_t uDirection, control* pParent, uint32_t uId);
    ~dropradio() override;

    void SetOptionCount(uint32_t uOpts);
    void SetButtonTextId(uint32_t uIdx, uint32_t uTextId);
    void SetButtonText(uint32_t uIdx, const wstr& sText);
    void Select(uint32_t uIdx);
    uint32_t GetSelected() const { return m_pGroup->GetSelected(); }
    void SetSize(int32_t iWidth, int32_t iHeight);
    void ClearSize();
    void SetDirection(uint32_t uDirection);
    void Open(bool bOpen);
    // The drop-down's own size, at (0, 0): one option button.
    void GetExtent(rect* prOut) const;

    // Keeps its size; its start corner goes to the rectangle's.
    void SetRect(const rect& r) override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    bool IsOpen() const { return m_byOpen != 0; }
    uint32_t GetId() const { return m_uId; }
    menubtn* GetButton() const { return m_pButton.get(); }
    radio* GetGroup() const { return m_pGroup.get(); }
    dropradiopop* GetPopup() const { return m_pPopup.get(); }

private:
    void OpenPopup();
    void ClosePopup();
    void CopyLabel();
    void UpdateButtonState();
    void ApplySize();

    uint32_t m_uDirection;
    uint32_t m_uId;
    uint8_t m_byOpen;
    std::unique_ptr<menubtn> m_pButton;
    std::unique_ptr<dropradiopop> m_pPopup;
    std::unique_ptr<radio> m_pGroup;
    uint8_t m_byCustomSize;
    int32_t m_iWidth;
    int32_t m_iHeight;
};

} // namespace cmnctl
