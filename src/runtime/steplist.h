// An ordered list of start-up steps, each with the step that undoes it.
// Whatever ends start-up early (a failed step or an exception) undoes the
// steps already taken, last first, so no subsystem is left half up.
#pragma once

#include <cstddef>

struct appstep {
    // Names the undo in the log; unused for a step without one.
    const char* szUndoName;
    // False ends start-up.
    bool (*pfnStart)();
    // Null: nothing to undo.
    void (*pfnUndo)();
};

class steplist
{
public:
    steplist(const appstep* pSteps, size_t uCount) : m_pSteps(pSteps), m_uCount(uCount) {}

    // Takes every step in order. On a failed step or an exception the steps
    // taken before it are undone (the exception then propagates).
    bool Start();
    // Undoes every step taken, last first; each is undone once.
    void Undo();

    size_t Taken() const { return m_uTaken; }

private:
    const appstep* m_pSteps;
    size_t m_uCount;
    size_t m_uTaken = 0;
};
