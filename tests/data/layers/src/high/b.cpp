/*
 * Adds lowValue() and galValue(), so highValue() returns 1 + 2 = 3.
 */
#include "b.h"
#include "gal.h"

int highValue()
{
    return static_cast<int>(lowValue()) + galValue();
}
