// The application's two screen managers: the toolkit's manager with the
// decorations of the service screens (a grey backdrop, the screen frame,
// the touch cursor) and the two overlay panels of the service frame, shown
// and hidden together. Screen manager 0 carries the on-screen keypad and
// is rooted in the current page by the page manager.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/screenman.h"

class controlfill;
class cursor;
class vframe;

constexpr uint32_t SCREENMAN_COUNT = 2;
constexpr int32_t SCREENMAN_BACKDROP_Z = -1;

class myscrnman : public cmnctl::screenman
{
public:
    myscrnman(const cmnctl::screenstyle& style, uint32_t uDirection);
    ~myscrnman() override;

    // The panel stack, the cursor, the backdrop and the frame move into the
    // root; with null they have no parent.
    void SetRoot(controlstack* pRoot) override;
    // Backdrop, frame and both overlay panels.
    void ShowFrame(bool bShow);
    // The old overlay panels leave the manager (not deleted); the new ones
    // dock at the top and the bottom. A null panel leaves its place empty.
    void SetPanels(cmnctl::panel* pTop, cmnctl::panel* pBottom);
    void ClearPanels();

    cursor& GetCursor() { return *m_pCursor; }
    controlfill& GetBackdrop() { return *m_pBackdrop; }
    vframe& GetFrame() { return *m_pFrame; }
    cmnctl::panel* GetTopPanel() const { return m_pTop; }
    cmnctl::panel* GetBottomPanel() const { return m_pBottom; }

private:
    std::unique_ptr<cursor> m_pCursor;
    std::unique_ptr<controlfill> m_pBackdrop;
    std::unique_ptr<vframe> m_pFrame;
    cmnctl::panel* m_pTop;
    cmnctl::panel* m_pBottom;
};

// Manager 1, then manager 0 with the keypad docked at its bottom.
void CreateScreenManagers();
// Manager 1, then manager 0.
void DestroyScreenManagers();
// Manager 0 for 0, manager 1 for any other index; null while none exists.
myscrnman* GetScreenManager(uint32_t uIndex);
