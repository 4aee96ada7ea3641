// The five built-in fonts, generated from outline fonts at build time.
#pragma once

#include "gfx/bmpfont.h"

extern const bmpfont bmpfont33;
extern const bmpfont bmpfont43; // the default of text controls
extern const bmpfont bmpfont61;
extern const bmpfont bmpfont71;
extern const bmpfont bmpfont95;
