/*
 * Edits one valve's syrup, water type and ratio, with a scrolled grid of syrups whose pictures
 * load in the background. OnShown takes the valve's index from the shared page value and rebuilds
 * the state from it; while m_pValve is null, clicks and new loads do nothing. Each picture surface
 * has a wanted and a loaded syrup number, -1 for none: ShowSyrup and Grid set what is wanted, and
 * Tick closes the gap, one load at a time, once the user is idle. A surface whose loaded number is
 * -1 holds the placeholder, so the two must change together.
 */
#include "service/vconfpg.h"

#include "cmnctl/direction.h"
#include "cmnctl/palette.h"
#include "config/cfgsetting.h"
#include "config/cfgsyrup.h"
#include "gfx/bmpfonts.h"
#include "pages/myscrnman.h"
#include "pages/pages.h"
#include "runtime/strutil.h"
#include "runtime/thread.h"
#include "service/menutemplate.h"
#include "service/svcbuild.h"
#include "winman/notice.h"
#include "winman/refresh.h"

namespace {

constexpr uint32_t TEXT_TITLE = 4;
constexpr uint32_t TEXT_UNUSED = 56;
constexpr uint32_t TEXT_DEFAULT = 57;
constexpr uint32_t TEXT_NO_ICE = 47;
constexpr uint32_t TEXT_ICE = 46;
constexpr uint32_t TEXT_NO_GROUP = 63;
constexpr uint32_t TEXT_HEADING_BRANDS = 58;
constexpr uint32_t TEXT_HEADING_FLAVORS = 59;
constexpr uint32_t TEXT_WATER_OF[cfgvalve::WATER_COUNT] = {34, 33, 118};
constexpr uint32_t ICE_NONE = 0;
constexpr uint32_t ICE_ON = 1;

constexpr uint32_t ALIGN_START = 0;
constexpr uint32_t ALIGN_CENTRE = 1;
constexpr uint32_t VANCHOR_TOP = 0x10;
constexpr uint32_t VANCHOR_BOTTOM = 0x30;
constexpr int32_t MARGIN = 5;
constexpr int32_t SUFFIX_MARGIN = 2;
constexpr int32_t CHOOSER_HEADING_MARGIN = 10;

const svcbuild::labelrec SYRUP_NAME = {{877, 132, 55, 148}, 0, nullptr, ALIGN_CENTRE};
const svcbuild::labelrec WATER_HEADING = {{927, 300, 27, 150}, 60, nullptr, ALIGN_CENTRE};
const svcbuild::labelrec RATIO_HEADING = {{927, 450, 27, 145}, 61, nullptr, ALIGN_CENTRE};
const svcbuild::labelrec RATIO_SUFFIX = {{877, 565, 50, 30}, 62, &bmpfont61, ALIGN_START};
const svcbuild::labelrec CHOOSER_HEADING = {{720, 50, 50, 668}, TEXT_HEADING_BRANDS, &bmpfont61, ALIGN_START};
constexpr rect SYRUP_PICTURE_RECT = {854, 22, 100, 100};
constexpr int32_t WATER_X = 877;
constexpr int32_t WATER_Y = 300;
constexpr rect WATER_AREA_RECT = {877, 300, 50, 150};
// The net lies over the water choice at the same place; its click ends a ratio edit.
constexpr int32_t WATER_AREA_Z = 10;
constexpr rect RATIO_RECT = {877, 470, 50, 95};
constexpr uint32_t RATIO_DECIMALS = 2;
constexpr int32_t NOICE_X = 904;
constexpr int32_t ICE_X = 850;
constexpr int32_t DEFAULTS_Y = 595;
constexpr rect CHOOSER_RECT = {70, 0, 770, 768};
// With its height of 768, the chooser parked here ends at y = -232, wholly off the screen.
constexpr int32_t CHOOSER_EDIT_Y = -1000;
constexpr rect CHOOSER_BACK_RECT = {0, 49, 720, 670};
constexpr rect SCROLL_RECT = {0, 719, 720, 49};
constexpr rect CATEGORIES_RECT = {0, 0, 720, 50};
constexpr uint32_t GRID_LINES_VISIBLE = 4;
constexpr uint32_t PER_LINE = 4;
// Grid entry k: column k div 4 from the right, row k mod 4 from the top.
constexpr int32_t GRID_PICTURE_X = 600;
constexpr int32_t GRID_PICTURE_Y = 94;
constexpr int32_t GRID_NAME_X = 540;
constexpr int32_t GRID_NAME_Y = 69;
constexpr int32_t GRID_STEP_X = 175;
constexpr int32_t GRID_STEP_Y = 160;
constexpr int32_t GRID_NAME_W = 60;
constexpr int32_t GRID_NAME_H = 150;
// Scrolling by up to this many lines keeps the pictures already loaded.
constexpr int32_t REUSE_LINES_MAX = 2;

constexpr uint32_t IMG_PLACEHOLDER = 9;
// The categories combine as bits, so one Reload call covers both kinds of syrup.
constexpr uint32_t IMAGES_ON_LEAVE = IMGCAT_BRAND_MENU | IMGCAT_FLAVOR_MENU;

// The copy mode matters: a fill with zero alpha that blended would leave the old pixels in place.
void ClearSurface(gfxdc& dc)
{
    dc.SetFillColor(ARGB_ZERO, BLENDMODE_COPY);
    rect r = dc.GetBounds();
    dc.FillRect(r);
}

// The whole of src stretched over the whole of dst, which keeps its canvas.
void StretchInto(gfxdc& dst, const gfxdc& src)
{
    // Cleared first, so that an empty source leaves a blank surface and not the picture before it.
    ClearSurface(dst);
    rect rSrc = src.GetBounds();
    rect rDst = dst.GetBounds();
    if (rSrc.w > 0 && rSrc.h > 0)
        dst.Blit(GFXMOV | GFXSTRETCH, src, rSrc, rDst, 0xFF);
}

// For k = 6 the picture lies at x = 600 - 175 = 425 and, by GridY, at y = 94 + 2 * 160 = 414.
int32_t GridX(int32_t iBase, uint32_t k)
{
    return iBase - GRID_STEP_X * int32_t(k / PER_LINE);
}

int32_t GridY(int32_t iBase, uint32_t k)
{
    return iBase + GRID_STEP_Y * int32_t(k % PER_LINE);
}

} // namespace

// The request holds the address of m_loadTarget, and the sprites are given the addresses of
// elements of m_aPictures, so the object must stay where it was built.
vconfpg::vconfpg(myscrnman* pScreen)
    : controlstack(nullptr, false, pScreen->GetScreenRect()), m_pScreen(pScreen), m_pValve(nullptr), m_iValve(-1),
      m_bBrand(false), m_bEditing(false), m_auWaterTypes{}, m_uWaterTypeCount(0), m_uCategoryCount(0),
      m_pCategory(nullptr), m_uFirstLine(0), m_request{&m_loadTarget, 0}, m_iLoading(-1), m_uLastTouchMs(NowMs())
{
    const uint32_t uDir = pScreen->GetDirection();
    m_pSyrupPicture.reset(new controlsprite(this));
    m_pSyrupName.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pWaterHeading.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pWater.reset(new cmnctl::dropradio(pScreen, uDir, this, VCONF_WATER_ID));
    m_pWaterArea.reset(new clicknet(this, VCONF_WATER_AREA_ID));
    m_pRatioHeading.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pRatio.reset(new cmnctl::numedit(pScreen, uDir, this, VCONF_RATIO_ID));
    m_pRatioSuffix.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pNoIceDefault.reset(new cmnctl::menubtn(pScreen, uDir, this, VCONF_NOICE_ID));
    m_pIceDefault.reset(new cmnctl::menubtn(pScreen, uDir, this, VCONF_ICE_ID));
    m_pChooser.reset(new controlstack(this, false, CHOOSER_RECT));
    m_pChooserHeading.reset(new cmnctl::txtlabel(pScreen, uDir, m_pChooser.get()));
    m_pChooserBack.reset(new controlfill(m_pChooser.get()));
    m_pScroll.reset(new cmnctl::scrollbar(pScreen, uDir, m_pChooser.get(), VCONF_SCROLL_ID));
    // Flipping the bit makes the row of categories run across the direction the other controls
    // use.
    m_pCategories.reset(new cmnctl::radio(pScreen, uDir ^ cmnctl::DIR_VERTICAL, m_pChooser.get(), VCONF_CATEGORY_ID));
    for (uint32_t k = 0; k < VCONF_GRID_CNT; ++k) {
        vconfentry& entry = m_aEntries[k];
        entry.pPicture.reset(new controlsprite(m_pChooser.get()));
        entry.pName.reset(new cmnctl::txtlabel(pScreen, uDir, m_pChooser.get()));
        // The net's id is its grid index, by which OnClick tells an entry from the page's other
        // controls; their ids must not fall below VCONF_GRID_CNT.
        entry.pArea.reset(new clicknet(m_pChooser.get(), k));
    }

    m_pSyrupPicture->SetRect(SYRUP_PICTURE_RECT);
    svcbuild::ApplyLabel(*m_pSyrupName, SYRUP_NAME);
    m_pSyrupName->SetWrap(true);
    for (cmnctl::txtlabel* pHeading : {m_pWaterHeading.get(), m_pRatioHeading.get()}) {
        pHeading->SetMarginAcross(MARGIN);
        pHeading->SetVAlign(VANCHOR_BOTTOM);
    }
    svcbuild::ApplyLabel(*m_pWaterHeading, WATER_HEADING);
    svcbuild::ApplyLabel(*m_pRatioHeading, RATIO_HEADING);
    m_pWater->SetPos(WATER_X, WATER_Y);
    m_pWaterArea->SetRect(WATER_AREA_RECT);
    m_pWaterArea->SetZ(WATER_AREA_Z);
    m_pWaterArea->SetMode(CLICKNET_TAP);
    m_pRatio->SetRect(RATIO_RECT);
    m_pRatio->SetDecimals(RATIO_DECIMALS);
    svcbuild::ApplyLabel(*m_pRatioSuffix, RATIO_SUFFIX);
    m_pRatioSuffix->SetMarginAlong(SUFFIX_MARGIN);
    m_pNoIceDefault->SetPos(NOICE_X, DEFAULTS_Y);
    m_pIceDefault->SetPos(ICE_X, DEFAULTS_Y);
    m_pNoIceDefault->SetTextId(TEXT_DEFAULT);
    m_pNoIceDefault->SetParamId(0, TEXT_NO_ICE);
    m_pIceDefault->SetTextId(TEXT_DEFAULT);
    m_pIceDefault->SetParamId(0, TEXT_ICE);
    svcbuild::ApplyLabel(*m_pChooserHeading, CHOOSER_HEADING);
    m_pChooserHeading->SetMarginAcross(CHOOSER_HEADING_MARGIN);
    m_pChooserHeading->SetVAlign(VANCHOR_BOTTOM);
    m_pChooserBack->SetRect(CHOOSER_BACK_RECT);
    m_pChooserBack->SetColor(PALETTE_FACE_SELECTED, BLENDMODE_COPY);
    m_pScroll->SetRect(SCROLL_RECT);
    m_pCategories->SetOptionCount(1);
    m_pCategories->SetButtonTextId(0, TEXT_NO_GROUP);
    m_pCategories->SetAutoSize(true);
    m_pCategories->SetFramed(false);
    m_pCategories->SetShowArrows(true);
    m_pCategories->SetRect(CATEGORIES_RECT);
    for (uint32_t k = 0; k < VCONF_GRID_CNT; ++k) {
        vconfentry& entry = m_aEntries[k];
        const rect rPicture = {GridX(GRID_PICTURE_X, k), GridY(GRID_PICTURE_Y, k), IMG_MENU_SIZE, IMG_MENU_SIZE};
        entry.pPicture->SetRect(rPicture);
        entry.pPicture->SetImage(&m_aPictures[k]);
        entry.pName->SetRect(rect{GridX(GRID_NAME_X, k), GridY(GRID_NAME_Y, k), GRID_NAME_W, GRID_NAME_H});
        entry.pName->SetColour(PALETTE_TEXT);
        entry.pName->SetMarginAcross(MARGIN);
        entry.pName->SetHAlign(ALIGN_CENTRE);
        entry.pName->SetVAlign(VANCHOR_TOP);
        entry.pArea->SetRect(rPicture);
        entry.pArea->SetMode(CLICKNET_TAP);
    }
    m_pSyrupPicture->SetImage(&m_aPictures[VCONF_OWN_PICTURE]);

    // Comes last because SetPlaceholder repaints through the sprites, and needs surfaces that
    // already have their size.
    for (uint32_t u = 0; u < VCONF_PICTURE_CNT; ++u) {
        m_aPictures[u].Resize(IMG_MENU_SIZE, IMG_MENU_SIZE);
        SetPlaceholder(u);
    }
}

vconfpg::~vconfpg()
{
    // The loader may still hold the request and its target, which are about to be destroyed.
    CancelLoad();
}

uint32_t vconfpg::OnMessage(control*, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    switch (uCode) {
    case CTLN_PAGE_SHOWN: return OnShown();
    case CTLN_CLICK: return OnClick(uA, uB);
    case CTLN_SCROLL_POS:
    case CTLN_SCROLL_DRAG:
        if (uA != VCONF_SCROLL_ID)
            return 0;
        // Drags redraw as well as settled positions, so the grid follows the finger; uB is the
        // first line to show.
        Grid(uB);
        return 1;
    case CTLN_EDIT_BEGIN: return OnEditBegin();
    case CTLN_EDIT_COMMIT: return OnEditCommit(uB);
    case CTLN_TRAIL_LEVEL: return OnTrail(uA);
    default: return 0;
    }
}

// Brands and flavours are numbered separately, so one number can name a different syrup in each.
// OnShown must have set m_bBrand before anything is looked up.
cfgsyrupdb& vconfpg::Database() const
{
    return m_bBrand ? static_cast<cfgsyrupdb&>(vBrandDb) : static_cast<cfgsyrupdb&>(vFlavorDb);
}

uint32_t vconfpg::OnShown()
{
    const int32_t iValve = pages::GetShared();
    // Cleared before the index is checked, so that an early return does not leave clicks acting on
    // the valve of an earlier visit.
    m_pValve = nullptr;
    if (iValve < 0 || uint32_t(iValve) >= vCfgModel.GetValveCount())
        return 1;
    m_iValve = iValve;
    g_menuTemplate.SetTitle(TEXT_TITLE);
    g_menuTemplate.SetTitleArg(0, vCfgModel.GetValve(uint32_t(iValve)).sPhysical);
    m_pValve = &vCfgSetting.GetValve(uint32_t(iValve));
    m_bBrand = m_pValve->GetFunction() == cfgvalve::BRAND;
    m_pChooserHeading->SetTextId(m_bBrand ? TEXT_HEADING_BRANDS : TEXT_HEADING_FLAVORS);
    if (m_bBrand)
        m_pRatio->SetRange(vCfgModel.GetRatioMin(), vCfgModel.GetRatioMax());
    else
        m_pRatio->SetRange(vCfgModel.GetFlavRatioMin(), vCfgModel.GetFlavRatioMax());
    m_pCategories->SetVisible(m_bBrand);
    if (m_bBrand) {
        m_uWaterTypeCount = vCfgSetting.GetBrandWaterTypes(uint32_t(iValve), m_auWaterTypes);
        // Without a water type on offer a brand valve has nothing to configure, so the page goes
        // back, with the valve cleared to make it ignore later clicks.
        if (m_uWaterTypeCount == 0) {
            m_pValve = nullptr;
            g_menuTemplate.Back();
            return 1;
        }
        m_pWater->SetOptionCount(m_uWaterTypeCount);
        for (uint32_t u = 0; u < m_uWaterTypeCount; ++u)
            m_pWater->SetButtonTextId(u, TEXT_WATER_OF[m_auWaterTypes[u] % cfgvalve::WATER_COUNT]);
    }
    // Nothing of an earlier visit is kept, not even a load under way.
    CancelLoad();
    // The marks must be cleared before ShowSyrup and Grid compare them: a number left from a
    // flavour valve could match a brand's and keep the wrong picture.
    for (uint32_t u = 0; u < VCONF_PICTURE_CNT; ++u) {
        SetPlaceholder(u);
        m_aiLoaded[u] = -1;
        m_aiWanted[u] = -1;
    }
    // Needs the water types read above, among which it selects the valve's own.
    ShowSyrup(m_pValve->GetSyrup());

    cfgsyrupdb& db = Database();
    m_uCategoryCount = db.GetCategoryCount();
    m_pCategories->SetOptionCount(m_uCategoryCount);
    m_pCategories->SetButtonTextId(0, TEXT_NO_GROUP);
    for (uint32_t u = 1; u < m_uCategoryCount; ++u)
        m_pCategories->SetButtonText(u, db.GetCategoryName(u));
    // Laid out again for the new options.
    m_pCategories->SetRect(CATEGORIES_RECT);
    m_pCategories->Select(0);
    ChooseCategory(0);
    m_bEditing = false;
    // An earlier visit may have ended in the middle of an edit, with the chooser still parked.
    svcbuild::Unpark(*m_pChooser, CHOOSER_RECT.x, CHOOSER_RECT.y);
    m_pScreen->EndEditIn(m_pRatio.get());
    return 1;
}

uint32_t vconfpg::OnClick(uint32_t uId, uint32_t uB)
{
    if (m_pValve == nullptr)
        return 1;
    if (uId < VCONF_GRID_CNT) {
        // The entry may be the unused choice, -1, which takes the syrup off the valve. The display
        // then follows what the setting holds, not what was asked for.
        m_pValve->SetSyrup(m_aiWanted[uId]);
        ShowSyrup(m_pValve->GetSyrup());
    } else if (uId == VCONF_WATER_ID && uB < m_uWaterTypeCount) {
        // The click carries a position among the offered types, not a type. With types 0 and 2 on
        // offer, position 1 stores type 2.
        m_pValve->SetWaterType(m_auWaterTypes[uB]);
        ShowWaterControls(true);
        ShowRatioControls(true);
    } else if (uId == VCONF_NOICE_ID || uId == VCONF_ICE_ID) {
        ResetRatio(uId == VCONF_ICE_ID ? ICE_ON : ICE_NONE);
    } else if (uId == VCONF_WATER_AREA_ID) {
        EndEdit();
    } else if (uId == VCONF_CATEGORY_ID && uB < m_uCategoryCount) {
        ChooseCategory(uB);
    }
    return 1;
}

uint32_t vconfpg::OnEditBegin()
{
    m_bEditing = true;
    svcbuild::Park(*m_pChooser, CHOOSER_RECT.x, CHOOSER_EDIT_Y);
    return 1;
}

uint32_t vconfpg::OnEditCommit(uint32_t uHow)
{
    // Only 0 ends the edit. With another value the field stays in use, but the ratio is stored
    // either way.
    if (uHow == 0)
        EndEdit();
    if (m_pValve != nullptr)
        m_pValve->SetRatio(m_pRatio->GetValue());
    return 1;
}

uint32_t vconfpg::OnTrail(uint32_t uLevel)
{
    images::Reload(IMAGES_ON_LEAVE);
    g_menuTemplate.PopTo(uLevel);
    return 1;
}

void vconfpg::ShowSyrup(int32_t iSyrup)
{
    m_aiWanted[VCONF_OWN_PICTURE] = iSyrup;
    if (iSyrup != m_aiLoaded[VCONF_OWN_PICTURE]) {
        m_aiLoaded[VCONF_OWN_PICTURE] = -1;
        SetPlaceholder(VCONF_OWN_PICTURE);
        // A grid entry often holds this picture already, above all when the syrup was just picked
        // there, and a copy saves a load. The number must be tested for 0 or more, since entries
        // without a picture hold -1 and would match an unused valve.
        for (uint32_t k = 0; k < VCONF_GRID_CNT; ++k) {
            if (iSyrup >= 0 && m_aiLoaded[k] == iSyrup) {
                TakePicture(VCONF_OWN_PICTURE, k);
                break;
            }
        }
    }
    Repaint(VCONF_OWN_PICTURE);
    // Returning here keeps a negative number away from the database look-ups below and hides the
    // controls that would have no syrup to act on.
    if (iSyrup < 0) {
        ShowWaterControls(false);
        ShowRatioControls(false);
        m_pSyrupName->SetTextId(TEXT_UNUSED);
        return;
    }
    cfgsyrupdb& db = Database();
    ShowWaterControls(m_bBrand);
    if (m_bBrand) {
        // The valve's own type where it is served, else the fall-back; the
        // setting changes only when the user picks one.
        uint32_t uPosition = 0;
        vCfgSetting.ChooseWaterType(uint32_t(m_iValve), m_pValve->GetWaterType(), &uPosition);
        m_pWater->Select(uPosition < m_uWaterTypeCount ? uPosition : 0);
    }
    ShowRatioControls(true);
    m_pSyrupName->SetText(db.GetName(iSyrup));
    m_pRatio->SetValue(m_pValve->GetRatio());
    // Parameter 0, the ice wording, was set in the constructor; only the ratio depends on the
    // syrup.
    m_pNoIceDefault->SetParam(1, strutil::RatioToWStr(db.GetRatio(iSyrup, ICE_NONE)));
    m_pIceDefault->SetParam(1, strutil::RatioToWStr(db.GetRatio(iSyrup, ICE_ON)));
}

void vconfpg::ShowWaterControls(bool bShow)
{
    m_pWaterHeading->SetVisible(bShow);
    m_pWater->SetVisible(bShow);
    m_pWaterArea->SetMode(bShow ? CLICKNET_PRESS : CLICKNET_TAP);
}

void vconfpg::ShowRatioControls(bool bShow)
{
    m_pRatioHeading->SetVisible(bShow);
    m_pRatio->SetVisible(bShow);
    m_pRatio->SetDisabled(!bShow);
    m_pRatioSuffix->SetVisible(bShow);
    m_pNoIceDefault->SetState(bShow ? cmnctl::MENUBTN_NORMAL : cmnctl::MENUBTN_HIDDEN);
    m_pIceDefault->SetState(bShow ? cmnctl::MENUBTN_NORMAL : cmnctl::MENUBTN_HIDDEN);
}

// Keeps a pointer into the database's category, which Grid reads again at each scroll. The index
// must be below the category count, as OnClick checks.
void vconfpg::ChooseCategory(uint32_t uCategory)
{
    m_pCategory = &Database().GetCategory(uCategory);
    // Rounded up, so that a partly filled last line can be reached: 16 entries give 4 lines, 17
    // give (17 + 3) / 4 = 5.
    const uint32_t uLines = (m_pCategory->uCount + PER_LINE - 1) / PER_LINE;
    m_pScroll->SetRange(uLines, GRID_LINES_VISIBLE);
    Grid(0);
    m_pScroll->SetPos(0u);
}

void vconfpg::Grid(uint32_t uLine)
{
    if (m_pCategory == nullptr)
        return;
    const cfgsyrupdb& db = Database();
    // The smaller count bounds the look-up, should the stated count exceed the list.
    const uint32_t uCount = std::min<uint32_t>(m_pCategory->uCount, uint32_t(m_pCategory->viList.size()));
    for (uint32_t k = 0; k < VCONF_GRID_CNT; ++k) {
        const uint32_t e = PER_LINE * uLine + k;
        vconfentry& entry = m_aEntries[k];
        const bool bEntry = e < uCount;
        // Past the end the number is -1, but so is that of the unused choice, which must stay
        // visible and clickable. Visibility therefore follows bEntry and not the number.
        m_aiWanted[k] = bEntry ? m_pCategory->viList[e] : -1;
        entry.pPicture->SetVisible(bEntry);
        entry.pName->SetVisible(bEntry);
        entry.pArea->SetMode(bEntry ? uint32_t(CLICKNET_TAP) : 0u);
        entry.pArea->SetVisible(bEntry);
        if (!bEntry)
            continue;
        if (m_aiWanted[k] < 0)
            entry.pName->SetTextId(TEXT_UNUSED);
        else
            entry.pName->SetText(db.GetName(m_aiWanted[k]));
    }
    // Must run between the new wanted numbers above and the wiping below: it compares against the
    // former and copies from pictures that the latter would replace.
    ReuseMoved(int32_t(uLine) - int32_t(m_uFirstLine));
    m_uFirstLine = uLine;
    for (uint32_t k = 0; k < VCONF_GRID_CNT; ++k) {
        // Entries already at -1 show the placeholder and need no drawing.
        if (m_aiLoaded[k] != m_aiWanted[k] && m_aiLoaded[k] >= 0) {
            SetPlaceholder(k);
            m_aiLoaded[k] = -1;
        }
    }
    // Restarts the idle time, so that loads wait until the scrolling comes to rest.
    pages::ResetIdle();
}

// After a scroll forward by one line, entry k wants what entry k + 4 showed. The numbers are
// compared too, because a change of category also comes through here, with a different list.
void vconfpg::ReuseMoved(int32_t iLines)
{
    if (iLines == 0 || iLines > REUSE_LINES_MAX || iLines < -REUSE_LINES_MAX)
        return;
    const uint32_t uShift = PER_LINE * uint32_t(iLines > 0 ? iLines : -iLines);
    if (iLines > 0) {
        // Runs upwards so that entry 0 reads entry 4 before entry 4 is itself overwritten.
        for (uint32_t k = 0; k + uShift < VCONF_GRID_CNT; ++k)
            if (m_aiWanted[k] >= 0 && m_aiWanted[k] == m_aiLoaded[k + uShift])
                TakePicture(k, k + uShift);
    } else {
        // Runs downwards for the same reason, as each entry now reads from a lower one. The last k
        // handled is uShift, which reads entry 0.
        for (uint32_t k = VCONF_GRID_CNT; k-- > uShift;)
            if (m_aiWanted[k] >= 0 && m_aiWanted[k] == m_aiLoaded[k - uShift])
                TakePicture(k, k - uShift);
    }
}

// Copies the number along with the pixels; the source keeps both, so two surfaces can hold the
// same syrup.
void vconfpg::TakePicture(uint32_t uTo, uint32_t uFrom)
{
    const gfxdc& src = m_aPictures[uFrom];
    m_aPictures[uTo].BlitAt(GFXMOV, src, src.GetBounds(), 0, 0);
    m_aiLoaded[uTo] = m_aiLoaded[uFrom];
    Repaint(uTo);
}

void vconfpg::Repaint(uint32_t uPicture)
{
    // The sprite keeps the same surface; only its pixels changed.
    (uPicture < VCONF_GRID_CNT ? *m_aEntries[uPicture].pPicture : *m_pSyrupPicture).Invalidate();
}

// Draws only. The caller keeps the loaded number in step by setting it to -1.
void vconfpg::SetPlaceholder(uint32_t uPicture)
{
    StretchInto(m_aPictures[uPicture], images::GetImage(IMGCAT_FIXED, IMG_PLACEHOLDER));
    Repaint(uPicture);
}

void vconfpg::ResetRatio(uint32_t uIce)
{
    const int32_t iSyrup = m_pValve->GetSyrup();
    m_pValve->SetRatio(Database().GetRatio(iSyrup, uIce));
    // Read back from the valve, so that the field shows the ratio as the setting holds it.
    m_pRatio->SetValue(m_pValve->GetRatio());
    EndEdit();
}

void vconfpg::EndEdit()
{
    if (!m_bEditing)
        return;
    // Cleared before EndEditIn, so that a commit raised by that call would find the edit over and
    // go no further here.
    m_bEditing = false;
    svcbuild::Unpark(*m_pChooser, CHOOSER_RECT.x, CHOOSER_RECT.y);
    m_pScreen->EndEditIn(m_pRatio.get());
}

// Besides answering, this records the time of a touch, so it has to be called at every tick to
// notice a resting finger.
bool vconfpg::IsIdle()
{
    // A finger resting where nothing takes it sends no more events.
    const gestureman* pGestures = refresh::GetGestureManager(PAGES_SCREEN);
    if (pGestures != nullptr && pGestures->IsTouching())
        m_uLastTouchMs = NowMs();
    // Both waits must have passed: one counted by the page system, the other from the last tick
    // that saw a finger down.
    return pages::GetIdleTime() > VCONF_LOAD_IDLE_MS && ElapsedMs(m_uLastTouchMs) > VCONF_LOAD_IDLE_MS;
}

void vconfpg::Tick()
{
    // Finishing does not wait for idleness, and coming first it lets the same tick start the next
    // load.
    if (m_iLoading >= 0 && m_request.bDone)
        FinishLoad();
    // IsIdle stands first because of the touch time it records; behind the test of m_iLoading it
    // would be skipped during a load.
    if (IsIdle() && m_iLoading < 0 && m_pValve != nullptr)
        RequestNext();
    controlstack::Tick();
}

void vconfpg::FinishLoad()
{
    // Scaled once and then copied, since more than one surface may take the result.
    gfxdc scaled(IMG_MENU_SIZE, IMG_MENU_SIZE);
    StretchInto(scaled, m_loadTarget);
    for (uint32_t u = 0; u < VCONF_PICTURE_CNT; ++u) {
        // Compared with what is wanted now, not when the load began. After a scroll no surface may
        // want the picture, and it is dropped; the valve's own picture and a grid entry may also
        // both want it.
        if (m_aiWanted[u] != m_iLoading)
            continue;
        m_aPictures[u].BlitAt(GFXMOV, scaled, scaled.GetBounds(), 0, 0);
        m_aiLoaded[u] = m_iLoading;
        Repaint(u);
    }
    // Lets go of the library's canvas.
    m_loadTarget = gfxdc();
    m_iLoading = -1;
}

void vconfpg::RequestNext()
{
    int32_t iWanted = -1;
    for (uint32_t u = 0; u < VCONF_PICTURE_CNT && iWanted < 0; ++u) {
        // The valve's own picture first, then the grid in order.
        const uint32_t p = u == 0 ? VCONF_OWN_PICTURE : u - 1;
        // A wanted -1 is never asked for; its surface keeps the placeholder.
        if (m_aiLoaded[p] != m_aiWanted[p] && m_aiWanted[p] >= 0)
            iWanted = m_aiWanted[p];
    }
    if (iWanted < 0)
        return;
    // A flag left set by the last load would make Tick finish this one before its picture arrived.
    m_request.bDone = 0;
    const uint32_t uCat = m_bBrand ? IMGCAT_BRAND_MENU : IMGCAT_FLAVOR_MENU;
    // Not accepted: the loader is busy; the next tick asks again.
    if (images::RequestImage(uCat, uint32_t(iWanted), m_request) != 0) {
        // Set only once the request is accepted; otherwise Tick would wait for a load that never
        // started.
        m_iLoading = iWanted;
    }
}

// Called whether or not a load is under way. The request is withdrawn before its target is
// replaced, because the loader delivers into that target, and with m_iLoading at -1 Tick takes no
// result from it.
void vconfpg::CancelLoad()
{
    images::CancelRequest(m_request);
    m_request.bDone = 0;
    m_loadTarget = gfxdc();
    m_iLoading = -1;
}
