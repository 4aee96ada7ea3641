#include "service/soldoutpg.h"

#include "appsvc/secureuser.h"
#include "cmnctl/palette.h"
#include "config/cfgmodel.h"
#include "config/cfgsetting.h"
#include "config/cfgsyrup.h"
#include "gfx/bmpfonts.h"
#include "images/images.h"
#include "pages/myscrnman.h"
#include "pages/pages.h"
#include "service/menutemplate.h"
#include "service/svcbuild.h"

namespace {

constexpr uint32_t TEXT_TITLE = 1;
constexpr uint32_t TEXT_OVERRIDE = 281;
constexpr uint32_t TEXT_SENSORS = 122;
constexpr uint32_t TEXT_UNUSED = 56;
constexpr uint32_t MODE_TEXTS[cfgvalve::SO_MODE_COUNT] = {24, 25, 26}; // "Auto", "Ready", "Out"

constexpr rect HEADING_RECT = {663, 0, 311, 50};
constexpr rect OVERRIDE_RECT = {513, 0, 150, 50};
constexpr rect SENSORS_RECT = {362, 0, 150, 50};
constexpr rect BAR_RECT = {244, 718, 710, 50};
constexpr uint32_t TAB_ROTATION = 0;

// Tile i stands TILE_STEP_X further left for each line and TILE_STEP_Y
// further down for each place in its line.
constexpr int32_t TILE_STEP_X = -240;
constexpr int32_t TILE_STEP_Y = 160;
constexpr rect PICTURE_RECT = {799, 94, 100, 100};
constexpr rect BACK_RECT = {774, 69, 180, 150};
constexpr rect NAME_RECT = {899, 69, 55, 150};
constexpr cmnctl::point MODE_AT = {724, 69};
constexpr int32_t PICTURE_Z = 1;
constexpr int32_t BACK_Z = 0;
constexpr int32_t NAME_MARGIN_ALONG = 2;
constexpr uint32_t NAME_CENTRED = 1;

struct tileshow {
    uint32_t uTextId;
    uint32_t uImage; // fixed image
};
// A water valve by its water type: still, carbonated, midcarb, premix.
constexpr tileshow WATER_SHOW[cfgvalve::WATERTYPE_COUNT] = {{22, 21}, {23, 20}, {119, 22}, {159, 21}};
constexpr tileshow UNUSED_SHOW = {TEXT_UNUSED, 9};

bool UserHasTech()
{
    const secureuser* pUser = secureuser::GetCurrent();
    return pUser != nullptr && pUser->HasPermission(SECPERM_TECH);
}

rect TileRect(const rect& r, uint32_t uTile)
{
    return rect{r.x + TILE_STEP_X * int32_t(uTile / SOLDOUT_LINE_TILES),
                r.y + TILE_STEP_Y * int32_t(uTile % SOLDOUT_LINE_TILES), r.w, r.h};
}

} // namespace

// ---- soldouttile ----

void soldouttile::Fill(uint32_t uValve)
{
    const cfgvalve& valve = vCfgSetting.GetValve(uValve);
    const int32_t iSyrup = valve.GetSyrup();
    const uint32_t uFunction = valve.GetFunction();
    if (uFunction == cfgvalve::BRAND && iSyrup >= 0) {
        pName->SetText(vBrandDb.GetName(iSyrup));
        pPicture->SetImage(IMGCAT_BRAND_MENU, uint32_t(iSyrup));
    } else if (uFunction == cfgvalve::FLAVOR && iSyrup >= 0) {
        pName->SetText(vFlavorDb.GetName(iSyrup));
        pPicture->SetImage(IMGCAT_FLAVOR_MENU, uint32_t(iSyrup));
    } else {
        const uint32_t uWater = valve.GetWaterType();
        const tileshow& show =
            uFunction == cfgvalve::WATER && uWater < cfgvalve::WATERTYPE_COUNT ? WATER_SHOW[uWater] : UNUSED_SHOW;
        pName->SetTextId(show.uTextId);
        pPicture->SetImage(IMGCAT_FIXED, show.uImage);
    }
    for (control* pPart : {static_cast<control*>(pPicture.get()), static_cast<control*>(pBack.get()),
                           static_cast<control*>(pName.get()), static_cast<control*>(pMode.get())})
        pPart->SetVisible(true);
}

void soldouttile::Hide()
{
    for (control* pPart : {static_cast<control*>(pPicture.get()), static_cast<control*>(pBack.get()),
                           static_cast<control*>(pName.get()), static_cast<control*>(pMode.get())})
        pPart->SetVisible(false);
}

// ---- soldoutpg ----

soldoutpg::soldoutpg(myscrnman* pScreen) : controlstack(nullptr, false, PagesScreenRect()), m_uFirstLine(0)
{
    const uint32_t uDir = pScreen->GetDirection();
    m_pHeading.reset(new cmnctl::txtlabel(pScreen, uDir, this));
    m_pOverride.reset(new cmnctl::menubtn(pScreen, uDir, this, SOLDOUTPG_OVERRIDE_ID));
    m_pSensors.reset(new cmnctl::menubtn(pScreen, uDir, this, SOLDOUTPG_SENSORS_ID));
    m_pBar.reset(new cmnctl::scrollbar(pScreen, uDir, this, SOLDOUTPG_BAR_ID));
    for (uint32_t u = 0; u < SOLDOUT_TILE_CNT; ++u) {
        soldouttile& tile = m_aTiles[u];
        tile.pPicture.reset(new scaleimg(this, true));
        tile.pBack.reset(new controlfill(this));
        tile.pName.reset(new cmnctl::txtlabel(pScreen, uDir, this));
        tile.pMode.reset(new cmnctl::dropradio(pScreen, uDir, this, u));
    }

    svcbuild::ApplyTaskHeading(*m_pHeading, HEADING_RECT);
    for (auto [pTab, rc, uText] : {std::tuple{m_pOverride.get(), OVERRIDE_RECT, TEXT_OVERRIDE},
                                   {m_pSensors.get(), SENSORS_RECT, TEXT_SENSORS}}) {
        pTab->SetRect(rc);
        pTab->SetTextId(uText);
        pTab->SetAlignFromDirection(TAB_ROTATION);
    }
    m_pOverride->SetState(cmnctl::MENUBTN_SELECTED);
    m_pBar->SetRect(BAR_RECT);
    for (uint32_t u = 0; u < SOLDOUT_TILE_CNT; ++u) {
        soldouttile& tile = m_aTiles[u];
        tile.pPicture->SetZ(PICTURE_Z);
        tile.pPicture->SetRect(TileRect(PICTURE_RECT, u));
        tile.pBack->SetZ(BACK_Z);
        tile.pBack->SetRect(TileRect(BACK_RECT, u));
        tile.pBack->SetColor(PALETTE_DARK, BLENDMODE_COPY);
        tile.pName->SetRect(TileRect(NAME_RECT, u));
        tile.pName->SetColour(PALETTE_TEXT_LIGHT);
        tile.pName->SetFont(&bmpfont43);
        tile.pName->SetMarginAlong(NAME_MARGIN_ALONG);
        tile.pName->SetAlign(NAME_CENTRED, BMPFONT_VALIGN_CENTRE);
        tile.pMode->SetOptionCount(cfgvalve::SO_MODE_COUNT);
        for (uint32_t uMode = 0; uMode < cfgvalve::SO_MODE_COUNT; ++uMode)
            tile.pMode->SetButtonTextId(uMode, MODE_TEXTS[uMode]);
        const rect rMode = TileRect(rect{MODE_AT.x, MODE_AT.y, 0, 0}, u);
        tile.pMode->SetPos(rMode.x, rMode.y);
        tile.Hide();
    }
}

soldoutpg::~soldoutpg() = default;

uint32_t soldoutpg::OnMessage(control*, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    switch (uCode) {
    case CTLN_PAGE_SHOWN: return OnShown();
    case CTLN_SCROLL_POS:
        if (uA != SOLDOUTPG_BAR_ID)
            return 0;
        m_uFirstLine = uB;
        Refresh();
        return 1;
    case CTLN_TRAIL_LEVEL: g_menuTemplate.PopTo(uA); return 1;
    case CTLN_CLICK: return OnClick(uA, uB);
    default: return 0;
    }
}

uint32_t soldoutpg::OnShown()
{
    g_menuTemplate.SetTitle(TEXT_TITLE);
    m_pSensors->SetState(UserHasTech() ? cmnctl::MENUBTN_NORMAL : cmnctl::MENUBTN_DISABLED);
    const uint32_t uLines = (vCfgModel.GetValveCount() + SOLDOUT_LINE_TILES - 1) / SOLDOUT_LINE_TILES;
    m_pBar->SetRange(uLines, SOLDOUT_LINES_SHOWN);
    m_pBar->SetVisible(uLines > SOLDOUT_LINES_SHOWN);
    m_uFirstLine = m_pBar->GetPos();
    Refresh();
    return 1;
}

uint32_t soldoutpg::OnClick(uint32_t uId, uint32_t uB)
{
    if (uId < SOLDOUT_TILE_CNT) {
        const uint32_t uValve = SOLDOUT_LINE_TILES * m_uFirstLine + uId;
        // The valve's mode counts from the next recomputation of the sold-out state.
        if (uValve < vCfgModel.GetValveCount() && uB < cfgvalve::SO_MODE_COUNT)
            vCfgSetting.GetValve(uValve).SetSoldOutManager(uB);
        return 1;
    }
    if (uId != SOLDOUTPG_SENSORS_ID)
        return 0;
    if (UserHasTech())
        pages::ShowPage(PAGE_SOMATRIX);
    return 1;
}

void soldoutpg::Refresh()
{
    const uint32_t uValves = vCfgModel.GetValveCount();
    for (uint32_t u = 0; u < SOLDOUT_TILE_CNT; ++u) {
        const uint32_t uValve = SOLDOUT_LINE_TILES * m_uFirstLine + u;
        if (uValve >= uValves) {
            m_aTiles[u].Hide();
            continue;
        }
        m_aTiles[u].Fill(uValve);
        // A stored mode outside the three leaves the selection as it is.
        const uint32_t uMode = vCfgSetting.GetValve(uValve).GetSoldOutManager();
        if (uMode < cfgvalve::SO_MODE_COUNT)
            m_aTiles[u].pMode->Select(uMode);
    }
}
