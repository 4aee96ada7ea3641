/*
 * Runs start steps forwards and undoes them backwards, sharing m_uTaken.
 */
#include "runtime/steplist.h"

#include "runtime/logger.h"

bool steplist::Start()
{
    while (m_uTaken < m_uCount) {
        bool bOk = false;
        try {
            bOk = m_pSteps[m_uTaken].pfnStart();
        } catch (...) {
            Undo();
            throw;
        }
        if (!bOk) {
            Undo();
            return false;
        }
        ++m_uTaken;
    }
    return true;
}

void steplist::Undo()
{
    while (m_uTaken > 0) {
        // The count drops before the undo runs, so an undo that throws is not repeated by a later
        // call.
        const appstep& step = m_pSteps[--m_uTaken];
        if (step.pfnUndo) {
            Log(LOG_DEBUG, "Undo %s\n", step.szUndoName);
            step.pfnUndo();
        }
    }
}
