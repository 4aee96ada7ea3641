/*
 * Supplies the constant 1 as a size_t, which callers cast to int.
 */
#pragma once
#include <cstddef>

inline std::size_t lowValue()
{
    return 1;
}
