/*
 * Declares highValue() and passes low/a.h on to its includers.
 */
#pragma once
#include "low/a.h"

int highValue();
