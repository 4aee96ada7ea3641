/*
 * Supplies the constant 2 that highValue() adds in.
 */
#pragma once

inline int galValue()
{
    return 2;
}
