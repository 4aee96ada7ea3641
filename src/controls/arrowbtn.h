// A tab-shaped button: an arrow head on top of a body holding a turned
// text. Breadcrumb trails are columns of them, each keeping the next
// control of the trail just below itself as its height follows its text.
#pragma once

#include <cstdint>

#include "cmnctl/txtctl.h"

class arrowbtn;

enum arrowbtnstate : uint32_t {
    ARROWBTN_NORMAL = 0,
    ARROWBTN_SELECTED = 1,
    ARROWBTN_DISABLED = 2,
    ARROWBTN_HIDDEN = 3,
};

// Called on a tap with CTLN_CLICK, the button's id and the extra pointer.
typedef void (*arrowbtncallback)(arrowbtn* pBtn, uint32_t uCode, uint32_t uId, void* pExtra);

class arrowbtn : public cmnctl::txtctl
{
public:
    // A null callback sends CTLN_CLICK (a = id) up from the button.
    arrowbtn(control* pParent, uint32_t uId, arrowbtncallback pfnCallback, void* pExtra = nullptr);
    ~arrowbtn() override;

    void SetState(uint32_t uState);
    // Refuses (false, nothing stored) a dependant whose chain leads back
    // here; the button itself is a programming error.
    bool SetDependant(control* pDependant);

    uint32_t GetState() const { return m_uState; }
    uint32_t GetId() const { return m_uId; }
    int32_t GetArrowDepth() const { return m_iArrow; }
    int32_t GetTextHeight() const { return m_iTextHeight; }
    control* GetDependant() const { return m_pDependant; }

    void SetRect(const rect& r) override;
    void SetPos(int32_t x, int32_t y) override;
    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;
    uint32_t HandleGesture(gestureevent* pEvent) override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

private:
    static void DefaultClick(arrowbtn* pBtn, uint32_t uCode, uint32_t uId, void* pExtra);

    arrowbtncallback m_pfnCallback;
    void* m_pExtra;
    uint32_t m_uState;
    uint32_t m_uId;
    int32_t m_iArrow;
    int32_t m_iTextHeight;
    control* m_pDependant;
};
