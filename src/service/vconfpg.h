// The single-valve page (PAGE_VCONF): one brand or flavour valve's syrup,
// chosen from a grid of pictures by category, its ratio, typed or reset to
// the syrup's own for either ice mode, and a brand valve's water. The grid's
// pictures load one at a time in the background while nobody touches the
// screen, the valve's own first; scrolling by a line or two moves the
// pictures already loaded.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/dropradio.h"
#include "cmnctl/menubtn.h"
#include "cmnctl/numedit.h"
#include "cmnctl/radio.h"
#include "cmnctl/scrollbar.h"
#include "cmnctl/txtlabel.h"
#include "config/cfgvalve.h"
#include "controls/clicknet.h"
#include "gfx/gfxdc_vivante.h"
#include "images/images.h"
#include "winman/simplecontrols.h"

class myscrnman;
class cfgsyrupcat;
class cfgsyrupdb;

constexpr uint32_t VCONF_GRID_CNT = 16;
// Picture 16 is the valve's own syrup.
constexpr uint32_t VCONF_OWN_PICTURE = VCONF_GRID_CNT;
constexpr uint32_t VCONF_PICTURE_CNT = VCONF_GRID_CNT + 1;
constexpr uint32_t VCONF_WATER_ID = 100;
constexpr uint32_t VCONF_RATIO_ID = 101;
constexpr uint32_t VCONF_NOICE_ID = 102;
constexpr uint32_t VCONF_ICE_ID = 103;
constexpr uint32_t VCONF_WATER_AREA_ID = 104;
constexpr uint32_t VCONF_SCROLL_ID = 200;
constexpr uint32_t VCONF_CATEGORY_ID = 203;
// Loading waits for this long without a touch.
constexpr uint32_t VCONF_LOAD_IDLE_MS = 100;

// One entry of the grid: its picture, its name and its touch area.
struct vconfentry {
    std::unique_ptr<controlsprite> pPicture;
    std::unique_ptr<cmnctl::txtlabel> pName;
    std::unique_ptr<clicknet> pArea;
};

class vconfpg : public controlstack
{
public:
    explicit vconfpg(myscrnman* pScreen);
    ~vconfpg() override;

    void Tick() override;
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    int32_t GetLoaded(uint32_t uPicture) const { return m_aiLoaded[uPicture]; }
    int32_t GetWanted(uint32_t uPicture) const { return m_aiWanted[uPicture]; }
    int32_t GetLoading() const { return m_iLoading; }
    const gfxdc& GetPicture(uint32_t uPicture) const { return m_aPictures[uPicture]; }
    const vconfentry& GetEntry(uint32_t uEntry) const { return m_aEntries[uEntry]; }
    uint32_t GetFirstLine() const { return m_uFirstLine; }
    bool IsEditing() const { return m_bEditing; }
    controlsprite& GetSyrupPicture() { return *m_pSyrupPicture; }
    cmnctl::txtlabel& GetSyrupName() { return *m_pSyrupName; }
    cmnctl::dropradio& GetWater() { return *m_pWater; }
    clicknet& GetWaterArea() { return *m_pWaterArea; }
    cmnctl::numedit& GetRatio() { return *m_pRatio; }
    cmnctl::menubtn& GetDefault(bool bIce) { return bIce ? *m_pIceDefault : *m_pNoIceDefault; }
    controlstack& GetChooser() { return *m_pChooser; }
    cmnctl::radio& GetCategories() { return *m_pCategories; }
    cmnctl::scrollbar& GetScroll() { return *m_pScroll; }

private:
    uint32_t OnShown();
    uint32_t OnClick(uint32_t uId, uint32_t uB);
    uint32_t OnEditBegin();
    uint32_t OnEditCommit(uint32_t uHow);
    uint32_t OnTrail(uint32_t uLevel);
    cfgsyrupdb& Database() const;
    void ShowSyrup(int32_t iSyrup);
    void ShowRatioControls(bool bShow);
    void ShowWaterControls(bool bShow);
    void ChooseCategory(uint32_t uCategory);
    void Grid(uint32_t uLine);
    void ReuseMoved(int32_t iLines);
    void TakePicture(uint32_t uTo, uint32_t uFrom);
    void SetPlaceholder(uint32_t uPicture);
    void Repaint(uint32_t uPicture);
    void ResetRatio(uint32_t uIce);
    void EndEdit();
    void FinishLoad();
    void RequestNext();
    void CancelLoad();
    bool IsIdle();

    myscrnman* m_pScreen;
    std::unique_ptr<controlsprite> m_pSyrupPicture;
    std::unique_ptr<cmnctl::txtlabel> m_pSyrupName;
    std::unique_ptr<cmnctl::txtlabel> m_pWaterHeading;
    std::unique_ptr<cmnctl::dropradio> m_pWater;
    std::unique_ptr<clicknet> m_pWaterArea;
    std::unique_ptr<cmnctl::txtlabel> m_pRatioHeading;
    std::unique_ptr<cmnctl::numedit> m_pRatio;
    std::unique_ptr<cmnctl::txtlabel> m_pRatioSuffix;
    std::unique_ptr<cmnctl::menubtn> m_pNoIceDefault;
    std::unique_ptr<cmnctl::menubtn> m_pIceDefault;
    std::unique_ptr<controlstack> m_pChooser;
    std::unique_ptr<cmnctl::txtlabel> m_pChooserHeading;
    std::unique_ptr<controlfill> m_pChooserBack;
    std::unique_ptr<cmnctl::scrollbar> m_pScroll;
    std::unique_ptr<cmnctl::radio> m_pCategories;
    vconfentry m_aEntries[VCONF_GRID_CNT];

    cfgvalve* m_pValve;
    int32_t m_iValve;
    bool m_bBrand;
    bool m_bEditing;
    uint32_t m_auWaterTypes[cfgvalve::WATERTYPE_COUNT];
    uint32_t m_uWaterTypeCount;
    uint32_t m_uCategoryCount;
    const cfgsyrupcat* m_pCategory;
    uint32_t m_uFirstLine;
    // Private surfaces: a library image is only ever read.
    gfxdc m_aPictures[VCONF_PICTURE_CNT];
    int32_t m_aiLoaded[VCONF_PICTURE_CNT];
    int32_t m_aiWanted[VCONF_PICTURE_CNT];
    gfxdc m_loadTarget;
    imgrequest m_request;
    int32_t m_iLoading;
    uint32_t m_uLastTouchMs;
};
