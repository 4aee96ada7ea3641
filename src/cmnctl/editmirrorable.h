// Edit fields draw and handle touches through two operations of their own,
// so that a field can also be shown and operated through proxy controls
// elsewhere on the screen: the owner of a drawing or a touch is the field
// itself or one of its proxies.
#pragma once

#include <cstdint>
#include <vector>

#include "winman/control.h"

namespace cmnctl {

class screenman;
class editproxy;

class editmirrorable : public control
{
public:
    editmirrorable(screenman* pScreen, uint32_t uDirection, control* pParent);
    // Proxies lose their source, then editing in the field ends.
    ~editmirrorable() override;

    void SetRect(const rect& r) override;
    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;
    uint32_t HandleGesture(gestureevent* pEvent) override;

    virtual void DrawEdit(gfxdc* pDC, const rect* prOwner, control* pOwner, screenman* pScreen, uint32_t uDirection);
    virtual uint32_t HandleEditGesture(gestureevent* pEvent, control* pOwner, const rect* prOwnerScreen,
                                       screenman* pScreen, uint32_t uDirection);

    void AddMirror(editproxy* pProxy);
    void RemoveMirror(editproxy* pProxy);

    screenman* GetScreenMan() const { return m_pScreen; }
    uint32_t GetDirection() const { return m_uDirection; }
    size_t GetMirrorCount() const { return m_vpMirrors.size(); }

protected:
    // The field and every proxy are repainted.
    void RepaintAll();

private:
    screenman* m_pScreen;
    uint32_t m_uDirection;
    std::vector<editproxy*> m_vpMirrors;
};

// Shows and operates a field elsewhere.
class editproxy : public control
{
public:
    editproxy(screenman* pScreen, uint32_t uDirection, control* pParent);
    ~editproxy() override;

    void SetSource(editmirrorable* pSource);
    editmirrorable* GetSource() const { return m_pSource; }

    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;
    uint32_t HandleGesture(gestureevent* pEvent) override;

private:
    friend class editmirrorable;
    editmirrorable* m_pSource;
    screenman* m_pScreen;
    uint32_t m_uDirection;
};

} // namespace cmnctl
