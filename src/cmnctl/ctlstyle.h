// The style block a common control reads: its screen manager's, or the
// application's block for a control built without one.
#pragma once

#include "cmnctl/screenman.h"
#include "cmnctl/screenstyle.h"

namespace cmnctl {

inline const screenstyle& StyleOf(const screenman* pScreen)
{
    return pScreen ? pScreen->GetStyle() : g_AppScreenStyle;
}

} // namespace cmnctl
