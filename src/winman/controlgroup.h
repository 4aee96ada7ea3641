// A control that draws nothing and only groups: its sub-controls register
// with the group's own parent stack, so they are drawn, ticked and hit-tested
// as that stack's children, and move and hide with the group.
#pragma once

#include "winman/control.h"

class controlgroup : public control
{
public:
    explicit controlgroup(control* pParent);
};
