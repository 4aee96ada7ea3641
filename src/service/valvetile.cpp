/*
 * Turns one valve's settings into the look of a tile, and moves, fills or hides the controls that
 * make it up. Create must run before Place, Fill or Hide, which use the controls without a test;
 * only the status label is optional and checked for null. Place changes positions alone, while
 * Fill sets the contents and makes the parts visible, so either can be repeated without the other.
 * Fill takes its colour, texts and picture from LookOf, which decides between the valve functions.
 */
#include "service/valvetile.h"

#include "cmnctl/palette.h"
#include "config/cfgsetting.h"
#include "config/cfgsyrup.h"
#include "gfx/bmpfonts.h"
#include "images/images.h"
#include "pages/myscrnman.h"
#include "runtime/strutil.h"

namespace {

constexpr uint32_t TEXT_UNUSED = 56;
constexpr uint32_t TEXT_NO_WATER = 80;
constexpr uint32_t TEXT_NA = 125;
constexpr uint32_t TEXT_WATER_KIND[cfgvalve::WATERTYPE_COUNT] = {34, 33, 118, 158};
// The premix entry has no phrase of its own.
constexpr uint32_t TEXT_WATER_VALVE[cfgvalve::WATERTYPE_COUNT] = {22, 23, 119, 159};
constexpr uint32_t IMG_UNUSED = 9;
constexpr uint32_t IMG_WATER_VALVE[cfgvalve::WATERTYPE_COUNT] = {21, 20, 22, 21};

constexpr uint32_t ALIGN_CENTRE = 1;
constexpr uint32_t ALIGN_END = 2;
constexpr uint32_t VANCHOR_TOP = 0x10;
constexpr uint32_t VANCHOR_MIDDLE = 0x20;
constexpr uint32_t VANCHOR_BOTTOM = 0x30;
constexpr int32_t LABEL_MARGIN = 5;
constexpr int32_t NAME_MARGIN = 2;
constexpr int32_t PICTURE_Z = 1;

// Places relative to the tile's origin.
constexpr rect BACK_AT = {50, 0, 180, 150};
constexpr rect PICTURE_AT = {75, 25, 100, 100};
constexpr rect NAME_AT = {175, 0, 55, 150};
constexpr rect STRIP_AT = {230, 0, 25, 150};
// The lower half of the strip: the physical name is anchored at the top and the status at the
// bottom, so the two share one band.
constexpr rect STATUS_AT = {230, 75, 25, 75};
constexpr rect RATIO_AT = {50, 0, 25, 75};
constexpr rect WATER_AT = {50, 75, 25, 75};

rect At(const rect& r, int32_t x, int32_t y)
{
    return rect{x + r.x, y + r.y, r.w, r.h};
}

// Gives the settings a tile's labels have in common. Create changes what differs afterwards, such
// as the name's margins, so its calls must follow this one.
std::unique_ptr<cmnctl::txtlabel> Label(myscrnman* pScreen, controlstack* pParent)
{
    std::unique_ptr<cmnctl::txtlabel> p(new cmnctl::txtlabel(pScreen, pScreen->GetDirection(), pParent));
    p->SetFont(&bmpfont43);
    p->SetColour(PALETTE_TEXT_LIGHT);
    p->SetMarginAlong(LABEL_MARGIN);
    p->SetMarginAcross(LABEL_MARGIN);
    p->SetWrap(false);
    return p;
}

// What a tile shows besides the physical name.
struct tilelook {
    argb cStrip;
    uint32_t uName; // text id, or 0 for the syrup's name
    uint32_t uImgCat;
    uint32_t uImgIdx;
    bool bRatio;
    bool bWater;
};

// For a brand valve the water types are tested before the syrup, so a tile without any reports the
// missing water even when a syrup is set. A negative syrup means none is assigned.
tilelook LookOf(const cfgvalve& valve)
{
    const int32_t iSyrup = valve.GetSyrup();
    // An unknown type is read as 0, which keeps the table look-ups below in range.
    const uint32_t uWater = valve.GetWaterType() < cfgvalve::WATERTYPE_COUNT ? valve.GetWaterType() : 0;
    switch (valve.GetFunction()) {
    case cfgvalve::BRAND:
        if (vCfgSetting.GetWaterTypeCount(valve.GetTech()) == 0)
            return {PALETTE_VALVE_BRAND, TEXT_NO_WATER, IMGCAT_FIXED, IMG_UNUSED, false, false};
        if (iSyrup < 0)
            return {PALETTE_VALVE_BRAND, TEXT_UNUSED, IMGCAT_FIXED, IMG_UNUSED, false, false};
        // A premix valve shows its water but no ratio. Name id 0 tells Fill to look up the syrup's
        // name, which needs the check for a negative number just above.
        return {PALETTE_VALVE_BRAND, 0, IMGCAT_BRAND_MENU, uint32_t(iSyrup), uWater != cfgvalve::PREMIX, true};
    case cfgvalve::FLAVOR:
        if (iSyrup < 0)
            return {PALETTE_VALVE_FLAVOR, TEXT_UNUSED, IMGCAT_FIXED, IMG_UNUSED, false, false};
        return {PALETTE_VALVE_FLAVOR, 0, IMGCAT_FLAVOR_MENU, uint32_t(iSyrup), true, false};
    case cfgvalve::WATER:
        return {PALETTE_VALVE_WATER, TEXT_WATER_VALVE[uWater], IMGCAT_FIXED, IMG_WATER_VALVE[uWater], false, false};
    default: return {PALETTE_VALVE_NONE, TEXT_NA, IMGCAT_FIXED, IMG_UNUSED, false, false};
    }
}

} // namespace

// Tiles fill a line of four before the next line starts further left. With a step of 265, tile 5
// lies at x = 699 - 265 = 434 and, by OriginY, at y = 70 + 160 = 230.
int32_t valvetile::OriginX(uint32_t uTile, int32_t iLineStep)
{
    return VALVETILE_FIRST_X - iLineStep * int32_t(uTile / VALVETILE_PER_LINE);
}

int32_t valvetile::OriginY(uint32_t uTile)
{
    return VALVETILE_FIRST_Y + VALVETILE_STEP_Y * int32_t(uTile % VALVETILE_PER_LINE);
}

void valvetile::Create(myscrnman* pScreen, controlstack* pParent, uint32_t uId, bool bStatus)
{
    pButton.reset(new cmnctl::menubtn(pScreen, pScreen->GetDirection(), pParent, uId));
    pBack.reset(new controlfill(pParent));
    pPicture.reset(new controlsprite(pParent));
    pName = Label(pScreen, pParent);
    pStrip = Label(pScreen, pParent);
    if (bStatus)
        pStatus = Label(pScreen, pParent);
    pRatio = Label(pScreen, pParent);
    pWater = Label(pScreen, pParent);

    pBack->SetColor(PALETTE_DARK, 0);
    // Kept below the picture, which covers part of the same area.
    pBack->SetZ(0);
    pPicture->SetZ(PICTURE_Z);
    pName->SetHAlign(ALIGN_CENTRE);
    pName->SetVAlign(VANCHOR_MIDDLE);
    pName->SetMarginAlong(NAME_MARGIN);
    pName->SetMarginAcross(0);
    pStrip->SetVAlign(VANCHOR_TOP);
    if (pStatus)
        pStatus->SetVAlign(VANCHOR_BOTTOM);
    pRatio->SetVAlign(VANCHOR_BOTTOM);
    pWater->SetHAlign(ALIGN_END);
    pWater->SetVAlign(VANCHOR_BOTTOM);
}

void valvetile::Place(int32_t x, int32_t y)
{
    pButton->SetPos(x, y);
    pBack->SetRect(At(BACK_AT, x, y));
    pPicture->SetRect(At(PICTURE_AT, x, y));
    pName->SetRect(At(NAME_AT, x, y));
    pStrip->SetRect(At(STRIP_AT, x, y));
    if (pStatus)
        pStatus->SetRect(At(STATUS_AT, x, y));
    pRatio->SetRect(At(RATIO_AT, x, y));
    pWater->SetRect(At(WATER_AT, x, y));
}

// The number indexes both the settings and the model and is not checked here. The button's state
// is left alone, so after Hide the caller must set it to bring the whole tile back.
void valvetile::Fill(uint32_t uValve)
{
    const cfgvalve& valve = vCfgSetting.GetValve(uValve);
    const tilelook look = LookOf(valve);
    const bool bBrand = valve.GetFunction() == cfgvalve::BRAND;
    pStrip->SetText(vCfgModel.GetValve(uValve).sPhysical);
    pStrip->SetBackColour(look.cStrip);
    if (look.uName != 0)
        pName->SetTextId(look.uName);
    else
        pName->SetText(bBrand ? vBrandDb.GetName(valve.GetSyrup()) : vFlavorDb.GetName(valve.GetSyrup()));
    // Set even when empty, because the label may still hold the text of the valve shown before.
    pRatio->SetText(look.bRatio ? strutil::RatioToWStr(valve.GetRatio()) : wstr());
    if (look.bWater)
        pWater->SetTextId(TEXT_WATER_KIND[valve.GetWaterType()]);
    else
        pWater->SetText(wstr());
    pPicture->SetImage(const_cast<gfxdc*>(&images::GetImage(look.uImgCat, look.uImgIdx)));
    ShowParts(true);
}

void valvetile::ShowParts(bool bShow)
{
    pBack->SetVisible(bShow);
    pPicture->SetVisible(bShow);
    pName->SetVisible(bShow);
    pStrip->SetVisible(bShow);
    if (pStatus)
        pStatus->SetVisible(bShow);
    pRatio->SetVisible(bShow);
    pWater->SetVisible(bShow);
}

void valvetile::Hide()
{
    ShowParts(false);
    pButton->SetState(cmnctl::MENUBTN_HIDDEN);
}
