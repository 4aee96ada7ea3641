// The main customer screen, page PAGE_MAIN (27): which buttons exist, where
// they stand, how they look and which behaviours are on come from the
// description "ui.xml" in the custom folder and the settings. The loader
// builds the feature word, the id ranges, the styles, the custom images
// and the two button stacks (the selected and the nutrition configuration).
// What a press means comes from the UI state table (mainstates.h); the
// runtime and its pours are in xmlmainpgstate.cpp, the buttons' handlers
// and looks in xmlmainpgbuttons.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pages/mainstates.h"
#include "pages/pages.h"
#include "pages/xmlmainpglayout.h"
#include "pages/xmlmainpgstyles.h"

namespace cmnctl {
class txtlabel;
}
class myscrnman;
class msgcenter;
class errcursor;
class security;
class xpathdoc;
class controlfill;
struct pourportion;

// Button ids of the cup sizes with pour and cancel, and of the water selection.
constexpr uint32_t MAINID_SIZE_BASE = 400;
constexpr uint32_t MAINID_WATERSEL_BASE = 500;
inline bool MainIdInRange(uint32_t uId, uint32_t uBase, uint32_t uCount)
{
    return uId >= uBase && uId - uBase < uCount;
}
// The water type of a water-selection index (0 to 2), and the index of a
// type (WATERSEL_CNT for none).
uint32_t MainWatSelType(uint32_t uIdx);
uint32_t MainWatSelOfType(uint32_t uType);

// What a selection value is: its state flag and its four columns.
struct mainselkind {
    uint32_t uFlag;
    uint32_t uSelect;
    uint32_t uDeselect;
    uint32_t uHold;
    uint32_t uReleased;
};
enum : uint32_t { MAINKIND_NONE = 0, MAINKIND_WATER = 1, MAINKIND_BRAND = 2, MAINKIND_WSBRAND = 3, MAINKIND_CNT = 4 };
extern const mainselkind MAIN_SEL_KINDS[MAINKIND_CNT];

// What started the current pour (uPourKind): 1 to 4 a cup size.
enum : uint32_t {
    MAINPOUR_NONE = 0,
    MAINPOUR_SIZE_LAST = 4,
    MAINPOUR_BUTTON = 5,
    MAINPOUR_ITEM = 6,
    MAINPOUR_FLAVOR = 7
};

// The feature word's bits, named by the settings keywords that set them.
enum : uint32_t {
    MAINFEAT_BLEND = 0x0001,
    MAINFEAT_SHOT = 0x0002,
    MAINFEAT_SHOTACT_SELF = 0x0004,
    MAINFEAT_BRANDACT_SELF = 0x0008,
    MAINFEAT_BRANDFIRST = 0x0010,
    MAINFEAT_CANPURGE = 0x0020,
    MAINFEAT_WATERSEL = 0x0040,
    MAINFEAT_WATERSEL_BRANDWATER = 0x0080,
    MAINFEAT_WATERDEFAULT = 0x0100,
    MAINFEAT_WATERDEFAULT_SELECT = 0x0200,
    MAINFEAT_WATERSEL_POUR = 0x0800,
    MAINFEAT_BRANDWATFIRST = 0x1000,
};
// The word before the settings keys apply.
constexpr uint32_t MAINFEAT_START = 0x11;

// Where the settings put the water buttons.
enum : uint32_t { WATERPLACE_NONE = 0, WATERPLACE_SEPARATE = 1, WATERPLACE_FIRSTBRAND = 2, WATERPLACE_LASTBRAND = 3 };

// The key-cursor groups (group 5 is none).
constexpr uint32_t MAINPG_CURSOR_GRP_CNT = 5;
constexpr uint32_t MAINPG_CURSOR_NONE = 5;

// What the page table builds the main page with.
constexpr uint32_t MAINPG_GFX_BASE = 1;
constexpr const wchar_t* MAINPG_FILE = L"ui.xml";

// One keyword of a settings key and the bits it sets.
struct mainkeyword {
    const wchar_t* pName;
    uint32_t uBits;
};
struct mainkeytable {
    const mainkeyword* pWords;
    uint32_t uCount;
};

class xmlmainpg : public page, public xmlmainpgowner
{
public:
    // Hostile files cannot make more graphics entries or configurations than this.
    static constexpr uint32_t GFX_MAX = 256;
    static constexpr uint32_t CONFIG_MAX = 64;
    static constexpr uint32_t MAINPG_STACK_MAIN = 1;
    static constexpr uint32_t MAINPG_STACK_NUT = 2;
    static constexpr uint32_t MAINPG_STACK_OVER = 3;
    static constexpr uint32_t NUTSWITCH_ID = 1;

    xmlmainpg(myscrnman* pScreen, uint32_t uGfxBase, const wchar_t* pFile);
    ~xmlmainpg() override;

    controlstack* GetControl(uint32_t uScreen) override;
    void OnIdle(uint32_t uStack) override;
    uint32_t OnEvent(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;
    // The hidden service gestures (xmlmainpggesture.cpp).
    uint32_t OnGesture(uint32_t uStack, uint32_t uHandled, gestureevent* pEvent) override;
    virtual uint32_t TrackGesture(gestureevent* pEvent);
    void TrackCircle(const gestureevent* pEvent, uint32_t& uState);
    // The key cursor (xmlmainpgcursor.cpp).
    void HandleKeys();
    bool PlaceCursor(uint32_t uGroup);
    void AdvanceCursor(uint32_t uGroup);
    bool PressCursorButton(uint32_t uCode, bool bCheckState);
    void UpdateCursor();

    // The selection and the state it travels with.
    uint32_t GetSelKind(uint32_t uSelValue) const;
    bool SelectItem(uint32_t uSelValue);
    bool SetFlavours(uint32_t uMask);
    void ApplyDefaultWater();
    void ClearSelection();
    void CheckState();
    bool SetWatSel(uint32_t n);
    bool IsItemOffered(uint32_t uItem) const;
    bool IsWsBrandUnavailable(uint32_t uSelValue) const;
    bool IsWatSelUnavailable(uint32_t uWatSelIdx) const;
    virtual void OnBrandNotice(control* pSender, uint32_t uCode, uint32_t uId);
    virtual void OnFlavorNotice(control* pSender, uint32_t uCode, uint32_t uId);
    virtual void OnNoFlavorNotice(control* pSender, uint32_t uCode, uint32_t uId);
    virtual void OnSizeNotice(control* pSender, uint32_t uCode, uint32_t uId);
    virtual void OnPourNotice(control* pSender, uint32_t uCode, uint32_t uId);
    virtual void OnCancelNotice(control* pSender, uint32_t uCode, uint32_t uId);
    virtual void OnComboNotice(control* pSender, uint32_t uCode, uint32_t uId);
    virtual void OnNutSwitchNotice(control* pSender, uint32_t uCode, uint32_t uId);
    virtual void OnWaterSelNotice(control* pSender, uint32_t uCode, uint32_t uId);
    virtual void Refresh();

    // The owner's side of the layouts.
    const flexilayout* GetStyle(const xmlmainpgctx& ctx, const wstr& sId) const override;
    const flexilayout* DefaultStyle() const override;
    mainimg ResolveGfx(const xmlmainpgctx& ctx, uint32_t uStack, const wstr& sId) const override;
    void GetItemImages(uint32_t uStack, uint32_t uId, mainimg aOut[FLEXI_VARIANT_CNT]) const override;
    // The custom background's name gives its image and no slot.
    virtual bool SpecialGfx(const wstr& sName, mainimg& img);
    virtual bool AcceptConfig(xpathcontext& config);
    virtual void GetBrandImages(uint32_t uStack, uint32_t n, mainimg aOut[FLEXI_VARIANT_CNT]) const;
    virtual void GetFlavorImages(uint32_t uStack, uint32_t n, mainimg aOut[FLEXI_VARIANT_CNT]) const;
    virtual void GetNoFlavorImages(uint32_t uStack, mainimg aOut[FLEXI_VARIANT_CNT]) const;
    virtual void GetWaterImages(uint32_t uStack, uint32_t n, mainimg aOut[FLEXI_VARIANT_CNT]) const;
    virtual void GetSizeImages(uint32_t uStack, uint32_t n, mainimg aOut[FLEXI_VARIANT_CNT]) const;
    virtual void GetWaterSelImages(uint32_t uStack, uint32_t n, mainimg aOut[FLEXI_VARIANT_CNT]) const;

    void LoadUI();
    // The same from a parsed document (owned from here; null: none could be read).
    void LoadDocument(xpathdoc* pDoc);
    // One settings key applied to a word; true when present and a keyword matched.
    static bool ReadSettingFlag(xpathcontext& doc, const wchar_t* pKey, uint32_t& uWord, uint32_t uMask,
                                const mainkeytable& table, bool bCrew);
    // The first matching entry of the list, or null.
    static std::unique_ptr<xpathcontext> FindConfig(xpathcontext& doc, const wchar_t* pList, bool bCrew,
                                                    uint32_t uBrands, uint32_t uFlavors, uint32_t uWaters);
    // Applies the normalisation rules to a feature word.
    static uint32_t NormaliseFeatures(uint32_t uFeatures);

    // For tests and the screen's runtime.
    uint32_t GetUiState() const { return uState; }
    uint32_t GetSel() const { return uSel; }
    uint32_t GetWatSel() const { return uWatSel; }
    bool IsWatSelChosen() const { return bWatSelChosen != 0; }
    uint32_t GetFlavMask() const { return uFlavMask; }
    uint32_t GetPourKind() const { return uPourKind; }
    bool IsPourRequested() const { return bPourReq != 0; }
    const uint32_t* GetStateTable() const { return vpStateMtx.get(); }
    uint32_t Cell(uint32_t uRow, uint32_t uCol) const { return vpStateMtx[uRow * MAINPG_STATE_COLS + uCol]; }
    // Puts the state as if the table had led there (tests of single steps).
    void SetUiStateForTest(uint32_t uNew) { uState = uNew; }
    uint32_t GetFeatures() const { return uFeatures; }
    uint32_t GetPourCancel() const { return uPourCancel; }
    uint32_t GetMaxFlavSel() const { return uMaxFlavSel; }
    uint32_t GetBrandBase() const { return uBrandBase; }
    uint32_t GetBrandCount() const { return uBrandCnt; }
    uint32_t GetWaterBase() const { return uWaterBase; }
    uint32_t GetWaterCount() const { return uWaterCnt; }
    uint32_t GetFlavorCount() const { return uFlavCnt; }
    uint32_t GetGfxCount() const { return uGfxCnt; }
    const uint32_t* GetGroupOrder() const { return auGrpOrder; }
    bool IsCrew() const { return bCrew != 0; }
    bool HasNutrition() const { return bNutAvail != 0; }
    bool HasNoFlavorButton() const { return bNoFlavBtn != 0; }
    bool HasCustomBackground() const { return bCustomBg != 0; }
    bool NeedsReload() const { return bReload != 0; }
    xmlmainpglayout& GetMainLayout() { return *layMain; }
    xmlmainpglayout& GetNutLayout() { return *layNut; }
    flexibtn& GetNutSwitch() { return *btnNut; }
    cmnctl::txtlabel& GetMessage() { return *lblMsg; }
    const xmlmainpgstyles& GetStyles() const { return m_styles; }
    security& GetPad() { return *padSec; }
    uint32_t GetLoopState() const { return uCircle; }
    uint32_t GetCorner() const { return uCorner; }
    bool IsTapArmed() const { return bTapArmed != 0; }
    bool IsCursorShown() const { return bCursor != 0; }
    bool IsKeyHeld() const { return bKeyHeld != 0; }
    uint32_t GetCursorGroup() const { return uCurGrp; }
    uint32_t GetCursorIndex() const { return uCurIdx; }
    // Puts the cursor as if the keys had led there (tests of single steps).
    void SetCursorForTest(uint32_t uGroup, uint32_t uIdx)
    {
        uCurGrp = uGroup;
        uCurIdx = uIdx;
    }
    // The button of a cursor place; null when there is none.
    flexibtn* CursorButton(uint32_t uGroup, uint32_t uIdx) const;

private:
    // One graphics entry that took an image slot.
    struct gfxslot {
        wstr sId;
        wstr sSrc;
        uint8_t bUsed;
    };
    struct loadrun;

    uint32_t OnShown();
    void OnPourEnded();
    void OnUsbAttached();
    uint32_t OnButtonNotice(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uId);
    bool StateCheck();
    void Enter(uint32_t uNew);
    void EnterWithFlagsOf(uint32_t uNew, uint32_t uFlagsRow);
    void ClearPour();
    const mainselkind& KindOf(uint32_t uSelValue) const;
    bool IsSelUnavailable(uint32_t uSelValue) const;
    uint32_t SelOfId(uint32_t uId) const;
    bool IsBrandSel(uint32_t uSelValue) const { return uSelValue > uWaterCnt; }
    uint32_t BrandButtonOf(uint32_t uSelValue) const { return uSelValue - 1 - uWaterCnt; }
    int32_t SelValve(uint32_t uSelValue) const;
    bool StartPour(const pourportion* pPortion, uint32_t uSize);
    void StartPurge();
    void OnHoldRequest(uint32_t uTarget, uint32_t uKind);
    void ReleaseTo(uint32_t uTarget);
    void SetButton(uint32_t uId, uint32_t uButtonState);
    uint32_t ItemLook(uint32_t s) const;
    uint32_t FlavorLook(uint32_t uSlot) const;
    uint32_t WatSelLook(uint32_t i) const;
    bool HasInputs(uint32_t uFirst, uint32_t uLast) const;
    void OnMainSelected();
    void ReleaseStyles();
    bool ReadModes(xpathdoc& doc);
    void ReadKeywords(xpathdoc& doc, uint32_t& uWater, bool& bCompactNut);
    void ResetRuntime();
    void CountButtons(uint32_t uWater, xmlmainpgrange aRanges[XMLMAINPG_GRP_CNT]);
    void ReadMaxFlavSel(xpathdoc& doc);
    void ReadGraphics(loadrun& run);
    void LoadStyles(loadrun& run);
    void MarkUse(loadrun& run, const mainimg& img);
    void MarkSlots(loadrun& run);
    void RegisterImages(const loadrun& run);
    uint32_t CountNutImages(uint32_t uBase, uint32_t uCount) const;
    xmlmainpgwant Want() const;
    void PlaceNutSwitch(loadrun& run);
    void HideNutSwitch();
    void WriteGroupOrder();
    void Fail(uint32_t uTextId, const char* szLine);
    uint32_t TrackArmedTap(gestureevent* pEvent);
    uint32_t OnTrackedRelease(float fVelX);
    void StartCursor();
    bool PlaceCursorFrom(int32_t iPos, int32_t iStep);
    int32_t GroupPosition(uint32_t uGroup, int32_t iMissing) const;
    uint32_t CursorStep(uint32_t uKey) const;
    bool IsCursorChoice(uint32_t uGroup, uint32_t uIdx) const;

    std::unique_ptr<controlstack> ctlRoot;
    // Black under everything, so the first frame covers the boot splash.
    std::unique_ptr<controlfill> fillBack;
    std::unique_ptr<xmlmainpglayout> layMain;
    std::unique_ptr<xmlmainpglayout> layNut;
    std::unique_ptr<pagestack> stkOver;
    std::unique_ptr<cmnctl::txtlabel> lblMsg;
    std::unique_ptr<msgcenter> msgIcons;
    std::unique_ptr<flexibtn> btnNut;
    std::unique_ptr<errcursor> curErr;
    uint8_t bSelfUI;
    uint8_t bCrewUI;
    uint8_t bReload;
    uint32_t uState;
    uint32_t uSel;
    uint32_t uWatSel;
    uint8_t bWatSelChosen;
    uint32_t uFlavMask;
    uint32_t uMaxFlavSel;
    uint32_t uFlavSelLimit;
    uint8_t bPourReq;
    // The purge of the current hold was started: it runs once a hold.
    uint8_t bPurgeStarted;
    uint8_t bCrew;
    uint8_t bTapArmed;
    uint32_t uPourKind;
    uint32_t tmPurge;
    uint32_t uCircle;
    uint32_t uCorner;
    uint32_t tmCorner;
    uint32_t uBrandBase;
    uint32_t uBrandCnt;
    uint32_t uWaterBase;
    uint32_t uWaterCnt;
    uint32_t uFlavBase;
    uint32_t uFlavCnt;
    uint32_t uFeatures;
    uint32_t uPourCancel;
    std::unique_ptr<security> padSec;
    uint32_t uGfxCnt;
    std::unique_ptr<uint32_t[]> vpStateMtx;
    xmlmainpgstyles m_styles;
    uint32_t uGfxBase;
    wstr strFile;
    uint8_t bCursor;
    uint8_t bKeyHeld;
    uint32_t uCurGrp;
    uint32_t uCurIdx;
    uint32_t auGrpOrder[MAINPG_CURSOR_GRP_CNT];
    uint8_t bNutAvail;
    uint8_t bNoFlavBtn;
    uint8_t bCustomBg;
};
