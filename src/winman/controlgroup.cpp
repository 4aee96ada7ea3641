/*
 * Passing false for bDraws makes the group a control without painting of its own.
 */
#include "winman/controlgroup.h"

controlgroup::controlgroup(control* pParent) : control(pParent, false) {}
