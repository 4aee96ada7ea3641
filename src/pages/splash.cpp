/*
 * Paints the background over the whole screen, then the picture's mask with its top-left corner at
 * 418, 47.
 */
#include "pages/splash.h"

const rect g_rSplash = {0, 0, SPLASH_MASK_WIDTH, SPLASH_MASK_HEIGHT};

void DrawSplash(gfxdc_sw* pDc)
{
    pDc->SetFillColor(SPLASH_BACKGROUND, BLENDMODE_COPY);
    pDc->FillRect({0, 0, SPLASH_SCREEN_WIDTH, SPLASH_SCREEN_HEIGHT});
    pDc->SetForeColorDefault(SPLASH_FOREGROUND);
    pDc->DrawGlyphMask(g_auSplashMask, SPLASH_WORDS_PER_ROW, g_rSplash, SPLASH_X, SPLASH_Y);
    pDc->SetFillColorDefault(GFXDC_DEFAULT_FILL);
}
