/*
 * Builds the drink selection page from an XML description and the machine's settings. LoadDocument
 * leads: it reads modes and keywords, counts the buttons, picks the first configuration that suits
 * those counts, loads styles and images, and then fills a main and a nutrition layout. While they
 * load, the layouts call back here for styles, graphics and item images, so the id ranges and
 * style records must be ready first. Buttons keep pointing at the style records after a load,
 * which is why each load begins with ReleaseStyles. A failed load ends in Fail, with empty layouts
 * and a message over them.
 */
#include "pages/xmlmainpg.h"

#include <set>

#include "cmnctl/txtlabel.h"
#include "config/cfgsetting.h"
#include "controls/errcursor.h"
#include "controls/msgcenter.h"
#include "controls/security.h"
#include "dispense/dispense.h"
#include "images/images.h"
#include "linux/keystroke.h"
#include "pages/myscrnman.h"
#include "runtime/assertfail.h"
#include "runtime/logger.h"
#include "runtime/strutil.h"
#include "storage/filesys.h"
#include "storage/xpathdoc.h"
#include "winman/simplecontrols.h"

namespace {

constexpr uint32_t TXT_UI_READ_ERROR = 120;
constexpr uint32_t TXT_UI_NO_MATCH = 121;
constexpr uint32_t MSG_DIRECTION = 5;
constexpr argb MSG_BACK = 0xFF9E0039u;
constexpr argb MSG_TEXT = 0xFFFFFFFFu;
constexpr uint32_t MSG_ROTATION = 4;
constexpr uint32_t MSG_HALIGN = 1;
constexpr uint32_t MSG_VALIGN = 0x20;
constexpr int32_t MSG_MARGIN = 20;
constexpr uint32_t ICONS_ANCHOR = 3;
constexpr uint32_t ICONS_COLUMNS = 8;
constexpr int32_t ICONS_X = 0;
constexpr int32_t ICONS_Y = 384;
constexpr int32_t ICONS_Z = 100;
constexpr uint32_t NUTSWITCH_TOUCH = 1;
constexpr uint32_t NUTSWITCH_IMG = 59;
constexpr uint32_t NUTSWITCH_IMG_ACTIVE = 60;
constexpr uint32_t FLAVSEL_LIMIT = 2;
constexpr uint32_t UI_STATE_START = 1;
// Descendant style and graphic elements a layout may name.
constexpr int32_t LAYOUT_REF_MAX = 4096;

constexpr uint32_t BRAND_BASE = 100;
constexpr uint32_t WATER_BASE = 200;
constexpr uint32_t FLAVOR_BASE = 300;
constexpr uint32_t SIZE_ID_CNT = 8;
// Indexed by group number. Brand, water and flavour ids start 100 apart; CountButtons may still
// move the water buttons into the brand range.
const uint32_t GROUP_BASES[XMLMAINPG_GRP_CNT] = {0,           BRAND_BASE,       WATER_BASE,
                                                 FLAVOR_BASE, MAINID_SIZE_BASE, MAINID_WATERSEL_BASE};

// In this table and those below, the first word doubles as the fallback for an unknown value, so
// reordering the words changes the default: a misspelt "flavors" gives blend.
const mainkeyword FLAVORS[] = {{L"blend", 0x1}, {L"shot", 0x2}, {L"any", 0x3}, {L"none", 0}};
const mainkeyword FLAVORORDER[] = {{L"brandfirst", 0x10}, {L"brandwatfirst", 0x1010}, {L"any", 0}};
const mainkeyword SHOTACT[] = {{L"controls", 0}, {L"self", 0x4}};
const mainkeyword BRANDACT[] = {{L"controls", 0}, {L"self", 0x8}};
// With a single word in the table, finding the key is enough to set 0x20, whatever its text,
// because a mismatch falls back to that same word.
const mainkeyword CANPURGE[] = {{L"", 0x20}};
const mainkeyword WATERSEL[] = {{L"none", 0}, {L"brandwater", 0xC0}, {L"pour", 0x840}, {L"any", 0x40}};
const mainkeyword WATERDEFAULT[] = {{L"silent", 0}, {L"select", 0x300}, {L"ignore", 0x100}};
const mainkeyword POURCANCEL[] = {{L"combo", 0}, {L"pour_cancel", 1}, {L"cancel_pour", 2}};
const mainkeyword WATERPLACE[] = {{L"none", 0}, {L"separate", 1}, {L"firstbrand", 2}, {L"lastbrand", 3}};

// Takes the count from the array itself, so a table cannot go out of step when a word is added.
template <size_t N> constexpr mainkeytable Table(const mainkeyword (&a)[N])
{
    return mainkeytable{a, static_cast<uint32_t>(N)};
}

// The feature keys in the order the loader applies them.
struct featurekey {
    const wchar_t* pKey;
    // The bits cleared before a word's own go in. It does not limit what a word sets: "pour" also
    // brings 0x800, outside the 0xC0 of "watersel".
    uint32_t uMask;
    mainkeytable table;
};
const featurekey FEATURE_KEYS[] = {
    {L"flavors", 0x3, Table(FLAVORS)},
    {L"flavororder", 0x1010, Table(FLAVORORDER)},
    {L"shotact", 0x4, Table(SHOTACT)},
    {L"brandact", 0x8, Table(BRANDACT)},
    {L"canpurge", 0x20, Table(CANPURGE)},
    {L"watersel", 0xC0, Table(WATERSEL)},
    {L"waterdefault", 0x700, Table(WATERDEFAULT)},
};

// The conditions of a configuration entry on the three counts.
struct countcheck {
    const wchar_t* pName;
    uint32_t uCount; // 0 brands, 1 flavours, 2 water
    int32_t iKind;   // 0 equal, 1 at least, 2 at most
};
const countcheck COUNT_CHECKS[] = {
    {L"brandequal", 0, 0}, {L"flavorequal", 1, 0}, {L"waterequal", 2, 0}, {L"brandmin", 0, 1}, {L"flavormin", 1, 1},
    {L"watermin", 2, 1},   {L"brandmax", 0, 2},    {L"flavormax", 1, 2},  {L"watermax", 2, 2},
};

// Images of a brand or flavour variant set, by stack.
struct itemcats {
    uint32_t auMain[FLEXI_VARIANT_CNT];
    // A single category, because a nutrition button has one image and no pressed or sold-out
    // variants; just aOut[0] is filled for it.
    uint32_t uNut;
};
const itemcats BRAND_CATS = {{IMGCAT_BRAND_GFX, IMGCAT_BRAND_PRESS, IMGCAT_BRAND_OUT}, IMGCAT_BRAND_NUT};
const itemcats FLAVOR_CATS = {{IMGCAT_FLAVOR_GFX, IMGCAT_FLAVOR_PRESS, IMGCAT_FLAVOR_OUT}, IMGCAT_FLAVOR_NUT};

void FixedSet(mainimg aOut[FLEXI_VARIANT_CNT], uint32_t u0, uint32_t u1, uint32_t u2)
{
    aOut[0] = mainimg{IMGCAT_FIXED, u0};
    aOut[1] = mainimg{IMGCAT_FIXED, u1};
    aOut[2] = mainimg{IMGCAT_FIXED, u2};
}

// Goes from valve to syrup and uses the syrup's number as the entry in each image category.
// Without a valve or a syrup it returns with aOut untouched, so the caller has to clear the array
// beforehand.
void ItemSet(mainimg aOut[FLEXI_VARIANT_CNT], uint32_t uStack, int32_t iValve, const itemcats& cats)
{
    const int32_t iDb = iValve >= 0 ? vCfgSetting.GetValve(static_cast<uint32_t>(iValve)).GetSyrup() : -1;
    if (iDb < 0)
        return;
    const uint32_t d = static_cast<uint32_t>(iDb);
    if (uStack == xmlmainpg::MAINPG_STACK_NUT) {
        aOut[0] = mainimg{cats.uNut, d};
        return;
    }
    for (uint32_t v = 0; v < FLEXI_VARIANT_CNT; v++)
        aOut[v] = mainimg{cats.auMain[v], d};
}

} // namespace

// What one load holds from its start to its end.
struct xmlmainpg::loadrun {
    // Declared first and therefore destroyed last: the configurations below, which were selected
    // from the document, are released before it.
    std::unique_ptr<xpathdoc> pDoc;
    xmlmainpgctx ctx;
    // Position n here is image entry uGfxBase + n, so the vector may only grow at its end while
    // graphics are read.
    std::vector<gfxslot> vSlots;
    std::unique_ptr<xpathcontext> pConfig;
    std::unique_ptr<xpathcontext> pNutConfig;
    bool bCompactNut = false;
};

// Puts together an empty page: three stacks under ctlRoot, with the message, icons, nutrition
// switch, error cursor and security pad on the top one. The file name is just remembered; nothing
// is read until LoadUI.
xmlmainpg::xmlmainpg(myscrnman* pScreen, uint32_t uBase, const wchar_t* pFile)
    : bSelfUI(1), bCrewUI(1), bReload(1), uState(UI_STATE_START), uSel(0), uWatSel(0), bWatSelChosen(0), uFlavMask(0),
      uMaxFlavSel(FLAVSEL_LIMIT), uFlavSelLimit(FLAVSEL_LIMIT), bPourReq(0), bPurgeStarted(0), bCrew(0), bTapArmed(0),
      uPourKind(0), tmPurge(0), uCircle(0), uCorner(0), tmCorner(0), uBrandBase(0), uBrandCnt(0), uWaterBase(0),
      uWaterCnt(0), uFlavBase(0), uFlavCnt(0), uFeatures(0), uPourCancel(0), uGfxCnt(0), uGfxBase(uBase),
      strFile(pFile), bCursor(0), bKeyHeld(0), uCurGrp(MAINPG_CURSOR_NONE), uCurIdx(0), auGrpOrder{0, 1, 2, 3, 4},
      bNutAvail(0), bNoFlavBtn(0), bCustomBg(0)
{
    const rect rScreen = PagesScreenRect();
    ctlRoot = std::make_unique<controlstack>(nullptr, false, rScreen);
    fillBack = std::make_unique<controlfill>(ctlRoot.get());
    layMain = std::make_unique<xmlmainpglayout>(this, this, MAINPG_STACK_MAIN, rScreen);
    layNut = std::make_unique<xmlmainpglayout>(this, this, MAINPG_STACK_NUT, rScreen);
    stkOver = std::make_unique<pagestack>(this, MAINPG_STACK_OVER, rScreen);
    for (control* pStack : {static_cast<control*>(layMain.get()), static_cast<control*>(layNut.get()),
                            static_cast<control*>(stkOver.get())})
        pStack->SetParent(ctlRoot.get());
    lblMsg = std::make_unique<cmnctl::txtlabel>(pScreen, MSG_DIRECTION, stkOver.get());
    msgIcons = std::make_unique<msgcenter>(stkOver.get(), ICONS_ANCHOR, false, ICONS_COLUMNS);
    btnNut = std::make_unique<flexibtn>(stkOver.get(), NUTSWITCH_TOUCH, NUTSWITCH_ID);
    curErr = std::make_unique<errcursor>(stkOver.get());
    padSec = std::make_unique<security>(pScreen, stkOver.get());
    // The trailing parentheses zero the table, so its words are defined even before the first load
    // builds it.
    vpStateMtx.reset(new uint32_t[MAINPG_STATE_WORDS]());
    ASSERT(vpStateMtx);

    // The nutrition buttons stay out of sight until the switch asks for them.
    layNut->SetVisible(false);
    lblMsg->SetRect(rScreen);
    lblMsg->SetBackColour(MSG_BACK);
    lblMsg->SetColour(MSG_TEXT);
    lblMsg->SetRotation(MSG_ROTATION);
    lblMsg->SetAlign(MSG_HALIGN, MSG_VALIGN);
    lblMsg->SetWrap(true);
    lblMsg->SetMarginAlong(MSG_MARGIN);
    lblMsg->SetVisible(false);
    msgIcons->SetPos(ICONS_X, ICONS_Y);
    msgIcons->SetZ(ICONS_Z);
    btnNut->SetPartImage(flexistate::GFX, IMGCAT_FIXED, NUTSWITCH_IMG);
    btnNut->SetPartImage(flexistate::PRESSGFX, IMGCAT_FIXED, NUTSWITCH_IMG_ACTIVE);
    // Also gives the switch the default style, so it has a valid one before any document is
    // loaded.
    HideNutSwitch();
}

xmlmainpg::~xmlmainpg()
{
    // Runs while all members still exist, so no button points at a freed style record, whatever
    // order the members are destroyed in.
    ReleaseStyles();
}

controlstack* xmlmainpg::GetControl(uint32_t uScreen)
{
    return uScreen == PAGES_SCREEN ? ctlRoot.get() : nullptr;
}

// ---- owner of the layouts ----

const flexilayout* xmlmainpg::GetStyle(const xmlmainpgctx& ctx, const wstr& sId) const
{
    return m_styles.GetStyle(ctx, sId);
}

const flexilayout* xmlmainpg::DefaultStyle() const
{
    return &xmlmainpgstyles::DefaultStyle();
}

mainimg xmlmainpg::ResolveGfx(const xmlmainpgctx& ctx, uint32_t, const wstr& sId) const
{
    // An unknown id gives category 0, which counts as no image, so a layout naming a missing
    // graphic does not stop the load.
    auto it = ctx.mapGfx.find(sId);
    return it != ctx.mapGfx.end() ? it->second : mainimg{0, 0};
}

void xmlmainpg::GetItemImages(uint32_t uStack, uint32_t uId, mainimg aOut[FLEXI_VARIANT_CNT]) const
{
    // Cleared first because the getters below write only what they have; an id outside every
    // range, or an item without a syrup, comes back empty.
    for (uint32_t v = 0; v < FLEXI_VARIANT_CNT; v++)
        aOut[v] = mainimg{0, 0};
    // The bases are members, not the constants, since water can share the brand row. The position
    // within its own kind is passed on, so with two waters in front, id 103 is brand 1.
    if (MainIdInRange(uId, uBrandBase, uBrandCnt))
        GetBrandImages(uStack, uId - uBrandBase, aOut);
    else if (MainIdInRange(uId, uWaterBase, uWaterCnt))
        GetWaterImages(uStack, uId - uWaterBase, aOut);
    else if (MainIdInRange(uId, uFlavBase, uFlavCnt))
        GetFlavorImages(uStack, uId - uFlavBase, aOut);
    else if (uId == uFlavBase + FLAVID_NOFLAVOR)
        GetNoFlavorImages(uStack, aOut);
    else if (MainIdInRange(uId, MAINID_SIZE_BASE, SIZE_ID_CNT))
        GetSizeImages(uStack, uId - MAINID_SIZE_BASE, aOut);
    else if (MainIdInRange(uId, MAINID_WATERSEL_BASE, WATERSEL_CNT))
        GetWaterSelImages(uStack, uId - MAINID_WATERSEL_BASE, aOut);
}

bool xmlmainpg::SpecialGfx(const wstr& sName, mainimg& img)
{
    if (sName != L"custom_background")
        return false;
    // Noted here and passed to the settings by LoadDocument once all graphics are read. The image
    // has a fixed entry and takes no slot, and returning true makes ReadGraphics ignore any "src".
    bCustomBg = 1;
    img = mainimg{IMGCAT_CUSTOM, CFG_CUSTOM_BG_ENTRY};
    return true;
}

bool xmlmainpg::AcceptConfig(xpathcontext&)
{
    // Takes whatever FindConfig picked. A false here would end the load with the "no match"
    // message instead of trying the next entry.
    return true;
}

void xmlmainpg::GetBrandImages(uint32_t uStack, uint32_t n, mainimg aOut[FLEXI_VARIANT_CNT]) const
{
    ItemSet(aOut, uStack, vCfgSetting.GetBrandButtonValve(n), BRAND_CATS);
}

void xmlmainpg::GetFlavorImages(uint32_t uStack, uint32_t n, mainimg aOut[FLEXI_VARIANT_CNT]) const
{
    ItemSet(aOut, uStack, vCfgSetting.GetFlavorSlotValve(n), FLAVOR_CATS);
}

void xmlmainpg::GetNoFlavorImages(uint32_t uStack, mainimg aOut[FLEXI_VARIANT_CNT]) const
{
    if (uStack != MAINPG_STACK_NUT)
        FixedSet(aOut, 70, 71, 72);
}

void xmlmainpg::GetWaterImages(uint32_t uStack, uint32_t n, mainimg aOut[FLEXI_VARIANT_CNT]) const
{
    // Water has no nutrition image, so in a compact nutrition layout CountNutImages leaves out
    // waters that sit in the brand row.
    if (uStack == MAINPG_STACK_NUT)
        return;
    if (vCfgSetting.IsSodaWaterButton(n))
        FixedSet(aOut, 33, 45, 46);
    else
        FixedSet(aOut, 34, 47, 48);
}

void xmlmainpg::GetSizeImages(uint32_t, uint32_t n, mainimg aOut[FLEXI_VARIANT_CNT]) const
{
    // In self-serve just the combined and the pour button have images, and they share one set;
    // sizes and cancel stay empty.
    if (!bCrew) {
        if (n == SIZEID_COMBO || n == SIZEID_POUR)
            FixedSet(aOut, 49, 50, 51);
        return;
    }
    if (n < MAINPG_SIZE_CNT)
        FixedSet(aOut, 28 + n, 35 + n, 40 + n);
    else if (n == SIZEID_COMBO)
        FixedSet(aOut, 32, 39, 44);
    else if (n == SIZEID_CANCEL_FIRST || n == SIZEID_CANCEL)
        FixedSet(aOut, 55, 56, 57);
    else if (n == SIZEID_POUR)
        FixedSet(aOut, 52, 53, 54);
}

void xmlmainpg::GetWaterSelImages(uint32_t uStack, uint32_t n, mainimg aOut[FLEXI_VARIANT_CNT]) const
{
    // Still, lightly carbonated, carbonated.
    static const uint32_t FIRST[WATERSEL_CNT] = {61, 67, 64};
    if (uStack != MAINPG_STACK_NUT && n < WATERSEL_CNT)
        FixedSet(aOut, FIRST[n], FIRST[n] + 1, FIRST[n] + 2);
}

// ---- settings keys and configurations ----

bool xmlmainpg::ReadSettingFlag(xpathcontext& doc, const wchar_t* pKey, uint32_t& uWord, uint32_t uMask,
                                const mainkeytable& table, bool bCrewMode)
{
    // The key under the current mode wins over the common one. When neither exists, the word is
    // left as it was, so callers put their default in it beforehand.
    wstr sValue;
    const wstr sMode = wstr(L"/ui/settings/") + (bCrewMode ? L"crew/" : L"self/") + pKey;
    if (!doc.GetText(sMode, sValue) && !doc.GetText(wstr(L"/ui/settings/") + pKey, sValue))
        return false;
    // Only this key's bits are dropped. With mask 0x3, "shot" turns 0x9 into 0xA and leaves the
    // 0x8 of another key standing.
    uWord &= ~uMask;
    for (uint32_t i = 0; i < table.uCount; i++) {
        if (sValue == table.pWords[i].pName) {
            uWord |= table.pWords[i].uBits;
            return true;
        }
    }
    // The first word is applied although the result is false, so false does not mean that the word
    // is unchanged.
    uWord |= table.pWords[0].uBits;
    return false;
}

// Returns the first entry in document order whose conditions all hold, so narrow entries have to
// stand before general ones. With three brands, brandmin 2 and brandmax 4 pass; with five,
// brandmax fails and the walk goes on. Null means that the list is missing or nothing fits.
std::unique_ptr<xpathcontext> xmlmainpg::FindConfig(xpathcontext& doc, const wchar_t* pList, bool bCrewMode,
                                                    uint32_t uBrands, uint32_t uFlavors, uint32_t uWaters)
{
    std::unique_ptr<xpathitt> pItt(doc.Select(wstr(L"/ui/configlist/") + pList));
    if (!pItt)
        return nullptr;
    const uint32_t auCounts[3] = {uBrands, uFlavors, uWaters};
    int32_t iWalked = 0;
    for (pItt->First(); pItt->IsValid() && iWalked < static_cast<int32_t>(CONFIG_MAX); pItt->Next(), iWalked++) {
        wstr sText;
        // An entry marked for the other mode is passed over; one with neither mark serves both.
        if (pItt->GetText(bCrewMode ? L"self" : L"crew", sText))
            continue;
        bool bMatch = true;
        for (const countcheck& c : COUNT_CHECKS) {
            if (!pItt->GetText(c.pName, sText))
                continue;
            int32_t iValue = 0;
            // Widened so that the unsigned count and the signed value compare by value: a limit of
            // -1 stays below 0 instead of turning into a huge number.
            const int64_t i64Count = auCounts[c.uCount];
            const bool bParsed = strutil::ParseLong(sText.Str(), iValue);
            // A condition that is not a number rejects the entry rather than being ignored.
            bMatch = bParsed && (c.iKind == 0   ? i64Count == iValue
                                 : c.iKind == 1 ? i64Count >= iValue
                                                : i64Count <= iValue);
            if (!bMatch)
                break;
        }
        if (bMatch)
            return std::unique_ptr<xpathcontext>(pItt->Clone());
    }
    return nullptr;
}

// Removes feature combinations that do not go together. The order counts: a later rule reads bits
// that an earlier one may have cleared.
uint32_t xmlmainpg::NormaliseFeatures(uint32_t f)
{
    // The order keys need blend without shots and brand activation by controls.
    if ((f & (MAINFEAT_BLEND | MAINFEAT_SHOT | MAINFEAT_BRANDACT_SELF)) != MAINFEAT_BLEND)
        f &= ~(MAINFEAT_BRANDFIRST | MAINFEAT_BRANDWATFIRST);
    if (!(f & MAINFEAT_SHOT))
        f &= ~MAINFEAT_SHOTACT_SELF;
    // Brand activation by the brand button itself goes with the plain "any" selection only.
    // Dropping the selection here makes the next rule clear everything that hangs on it.
    if ((f & MAINFEAT_BRANDACT_SELF) && (f & (MAINFEAT_WATERSEL_BRANDWATER | MAINFEAT_WATERSEL_POUR)))
        f &= ~MAINFEAT_WATERSEL;
    if (!(f & MAINFEAT_WATERSEL))
        f &= ~0x1F80u;
    if (f & MAINFEAT_WATERSEL_POUR)
        f &= ~0x700u;
    // Has to come after the two rules above, as either may have taken the water default away.
    if (!(f & MAINFEAT_WATERDEFAULT))
        f &= ~MAINFEAT_BRANDWATFIRST;
    return f;
}

// ---- loading ----

void xmlmainpg::LoadUI()
{
    ReleaseStyles();
    // LoadDocument takes over the pointer, and a null one becomes its read error.
    LoadDocument(xpathdoc::Load(GetSysPath(SYSPATH_CUSTOM, strFile.Str())));
}

void xmlmainpg::LoadDocument(xpathdoc* pDoc)
{
    ReleaseStyles();
    loadrun run;
    run.pDoc.reset(pDoc);
    if (!run.pDoc) {
        LogPrintF(stdout, LOG_NOTICE, "Could not open %ls\n", strFile.Str());
        Fail(TXT_UI_READ_ERROR, nullptr);
        return;
    }
    xpathdoc& doc = *run.pDoc;
    if (!ReadModes(doc)) {
        Fail(TXT_UI_NO_MATCH, "UI does not support crew or self-serve\n");
        return;
    }
    uint32_t uWater = WATERPLACE_NONE;
    ReadKeywords(doc, uWater, run.bCompactNut);
    ResetRuntime();
    // The table is derived from the features, so they must be read and normalised by now.
    mainstates::Build(uFeatures, vpStateMtx.get());
    xmlmainpgrange aRanges[XMLMAINPG_GRP_CNT];
    CountButtons(uWater, aRanges);
    ReadMaxFlavSel(doc);
    ReadGraphics(run);
    // Only after ReadGraphics, which is where the flag gets set.
    vCfgSetting.SetCustomBackgroundAvailable(bCustomBg != 0);

    // The counts are those of the ranges, so water placed in the brand row counts as brands: four
    // brands and two waters under "lastbrand" look for six brands and no water.
    run.pConfig = FindConfig(doc, L"config", bCrew, aRanges[XMLMAINPG_GRP_BRAND].uCount, uFlavCnt,
                             aRanges[XMLMAINPG_GRP_WATER].uCount);
    if (!run.pConfig || !AcceptConfig(*run.pConfig)) {
        Fail(TXT_UI_NO_MATCH, "No matching UI found\n");
        return;
    }
    uint32_t uNutBrands = aRanges[XMLMAINPG_GRP_BRAND].uCount;
    uint32_t uNutFlavors = uFlavCnt;
    // A compact page shows just the items that have a nutrition image, so its configuration is
    // chosen by their number.
    if (run.bCompactNut) {
        uNutBrands = CountNutImages(BRAND_BASE, uNutBrands);
        uNutFlavors = CountNutImages(FLAVOR_BASE, uNutFlavors);
    }
    run.pNutConfig = FindConfig(doc, L"nutconfig", bCrew, uNutBrands, uNutFlavors, aRanges[XMLMAINPG_GRP_WATER].uCount);
    // The order is fixed: styles name images, MarkSlots reads the loaded styles, and
    // RegisterImages drops the slots that were not marked.
    LoadStyles(run);
    MarkSlots(run);
    RegisterImages(run);

    const xmlmainpgwant want = Want();
    xmlmainpgrange aNutRanges[XMLMAINPG_GRP_CNT];
    // Copied before the main layout receives aRanges, so whatever it does to them cannot reach the
    // nutrition layout.
    std::copy(aRanges, aRanges + XMLMAINPG_GRP_CNT, aNutRanges);
    layMain->LoadLayouts(run.ctx, doc, *run.pConfig, aRanges, want, false);
    // A missing nutrition configuration is no failure: the layout is emptied, and PlaceNutSwitch
    // then hides the switch that would lead to it.
    if (run.pNutConfig)
        layNut->LoadLayouts(run.ctx, doc, *run.pNutConfig, aNutRanges, want, run.bCompactNut);
    else
        layNut->Clear();
    PlaceNutSwitch(run);
    // Takes away the message that an earlier failed load may have left up.
    lblMsg->SetVisible(false);
    WriteGroupOrder();
    uCurGrp = MAINPG_CURSOR_NONE;
    bCursor = 0;
    keystroke::Reset();
    // Needs both the blend feature and an actual button in the main layout, so it can be settled
    // only after the layouts are loaded.
    bNoFlavBtn = (uFeatures & MAINFEAT_BLEND) && layMain->FindButton(uFlavBase + FLAVID_NOFLAVOR) != nullptr;
    // New buttons show what the new table allows, also after a load that no showing follows.
    Refresh();
}

// The buttons of the last load still point at the style records: they let
// go before the records are freed (the image reload ahead reaches them).
void xmlmainpg::ReleaseStyles()
{
    layMain->DropStyles();
    layNut->DropStyles();
    // The default style is not one of the records in m_styles, so it outlives the Clear below.
    btnNut->SetLayout(&xmlmainpgstyles::DefaultStyle());
    m_styles.Clear();
    // Otherwise a new document without the background graphic would inherit the flag from the one
    // before.
    bCustomBg = 0;
}

bool xmlmainpg::ReadModes(xpathdoc& doc)
{
    wstr sText;
    // The presence of the key decides, not its text. A document that excludes both modes is
    // refused.
    bCrewUI = doc.GetText(L"/ui/settings/nocrew", sText) ? 0 : 1;
    bSelfUI = doc.GetText(L"/ui/settings/noself", sText) ? 0 : 1;
    if (!bCrewUI && !bSelfUI)
        return false;
    vCfgSetting.SetInterfaceRestriction(bCrewUI && bSelfUI ? RESTRICT_NONE : !bCrewUI ? RESTRICT_SELF : RESTRICT_CREW);
    // With both modes on offer the settings choose; with one, that mode is forced. "noself" alone
    // gives RESTRICT_CREW and bCrew 1.
    bCrew = vCfgSetting.IsCrewMode() ? 1 : 0;
    if (!bCrewUI || !bSelfUI)
        bCrew = bCrewUI;
    return true;
}

void xmlmainpg::ReadKeywords(xpathdoc& doc, uint32_t& uWater, bool& bCompactNut)
{
    // Each word gets its default before it is read, because ReadSettingFlag leaves it alone when
    // the key is absent. ReadModes must have settled bCrew, which picks the crew or self keys.
    uPourCancel = POURCANCEL_COMBO;
    ReadSettingFlag(doc, L"pourcancel", uPourCancel, 0xFF, Table(POURCANCEL), bCrew);
    wstr sText;
    bCompactNut = doc.GetText(L"/ui/settings/compactnut", sText);
    uFeatures = MAINFEAT_START;
    for (const featurekey& k : FEATURE_KEYS)
        ReadSettingFlag(doc, k.pKey, uFeatures, k.uMask, k.table, bCrew);
    uWater = WATERPLACE_NONE;
    ReadSettingFlag(doc, L"water", uWater, 0x3, Table(WATERPLACE), bCrew);
    // Once, after all the keys, because the rules compare bits that come from different ones.
    uFeatures = NormaliseFeatures(uFeatures);
}

// The old selections refer to buttons that are about to be replaced, so they are dropped together
// with any pending pour request.
void xmlmainpg::ResetRuntime()
{
    uState = UI_STATE_START;
    uSel = 0;
    uWatSel = 0;
    bWatSelChosen = 0;
    uFlavMask = 0;
    bPourReq = 0;
    bPurgeStarted = 0;
    dispense::ClearRequest();
    uPourKind = 0;
}

// Gives each group its first id and its count. With four brands and two waters, "firstbrand" makes
// 100-101 water and 102-105 brands, "lastbrand" makes 100-103 brands and 104-105 water; in both
// cases the brand range spans six ids and the water range stays empty.
void xmlmainpg::CountButtons(uint32_t uWater, xmlmainpgrange aRanges[XMLMAINPG_GRP_CNT])
{
    uBrandCnt = vCfgSetting.GetBrandButtonCount();
    uFlavCnt = vCfgSetting.GetFlavorSlotCount();
    uWaterCnt = vCfgSetting.GetWaterButtonCount();
    uBrandBase = BRAND_BASE;
    uWaterBase = WATER_BASE;
    uFlavBase = FLAVOR_BASE;
    for (uint32_t g = 0; g < XMLMAINPG_GRP_CNT; g++)
        aRanges[g] = xmlmainpgrange{GROUP_BASES[g], 0};
    aRanges[XMLMAINPG_GRP_BRAND].uCount = uBrandCnt;
    aRanges[XMLMAINPG_GRP_FLAVOR].uCount = uFlavCnt;
    switch (uWater) {
    case WATERPLACE_SEPARATE: aRanges[XMLMAINPG_GRP_WATER].uCount = uWaterCnt; break;
    case WATERPLACE_FIRSTBRAND:
        uWaterBase = BRAND_BASE;
        uBrandBase = BRAND_BASE + uWaterCnt;
        aRanges[XMLMAINPG_GRP_BRAND].uCount = uBrandCnt + uWaterCnt;
        break;
    case WATERPLACE_LASTBRAND:
        uWaterBase = BRAND_BASE + uBrandCnt;
        aRanges[XMLMAINPG_GRP_BRAND].uCount = uBrandCnt + uWaterCnt;
        break;
    // With no place for water the count goes to 0, so GetItemImages takes no id for a water
    // button.
    default: uWaterCnt = 0; break;
    }
}

void xmlmainpg::ReadMaxFlavSel(xpathdoc& doc)
{
    wstr sValue;
    const wstr sMode = wstr(L"/ui/settings/") + (bCrew ? L"crew/" : L"self/") + L"maxflavsel";
    int32_t iValue = 0;
    // The limit stands unless a number is read. At a limit of 2, "5" stays 2, "1" gives 1 and "-1"
    // gives 0. A mode key that is not a number also leaves the limit; the common key is not tried
    // then.
    uMaxFlavSel = uFlavSelLimit;
    if ((doc.GetText(sMode, sValue) || doc.GetText(L"/ui/settings/maxflavsel", sValue)) &&
        strutil::ParseLong(sValue.Str(), iValue))
        uMaxFlavSel = iValue < 0 ? 0 : std::min(static_cast<uint32_t>(iValue), uFlavSelLimit);
}

void xmlmainpg::ReadGraphics(loadrun& run)
{
    std::unique_ptr<xpathitt> pItt(run.pDoc->Select(L"/ui/graphics/gfx"));
    if (!pItt)
        return;
    if (pItt->GetCount() > static_cast<int32_t>(GFX_MAX))
        Log(LOG_WARNING, "ui.xml: %d graphics, the ones past %u left out", pItt->GetCount(), GFX_MAX);
    uint32_t uWalked = 0;
    for (pItt->First(); pItt->IsValid() && uWalked < GFX_MAX; pItt->Next(), uWalked++) {
        wstr sId;
        wstr sName;
        wstr sSrc;
        const bool bId = pItt->GetText(L"id", sId);
        mainimg img = {0, 0};
        // Nothing to do in this branch: SpecialGfx has already filled img.
        if (pItt->GetText(L"name", sName) && SpecialGfx(sName, img)) {
        } else if (pItt->GetText(L"src", sSrc)) {
            if (IsPlainFileName(sSrc.Str())) {
                // The index is taken before the push, so it is the position the new slot is about
                // to get.
                img = mainimg{IMGCAT_CUSTOM, uGfxBase + static_cast<uint32_t>(run.vSlots.size())};
                run.vSlots.push_back(gfxslot{sId, sSrc, 0});
            } else {
                Log(LOG_WARNING, "ui.xml: graphic source \"%ls\" is not a plain file name", sSrc.Str());
            }
        }
        // A graphic that was turned down is still entered, as an empty image. When an id occurs
        // twice, the later entry replaces the earlier one.
        if (bId)
            run.ctx.mapGfx[sId] = img;
    }
    // Keeps the largest number so far, so RegisterImages also reaches slots left by a bigger
    // document: after twelve graphics and then five, it empties slots 5 to 11.
    uGfxCnt = std::max(uGfxCnt, static_cast<uint32_t>(run.vSlots.size()));
}

// Gathers the layout ids of both configurations in a set, so a layout they share is walked once,
// and loads the styles named anywhere inside those layouts.
void xmlmainpg::LoadStyles(loadrun& run)
{
    std::set<wstr> setIds;
    wstr sId;
    for (xpathcontext* pConfig : {run.pConfig.get(), run.pNutConfig.get()}) {
        for (uint32_t g = 0; pConfig && g < XMLMAINPG_GRP_CNT; g++)
            if (pConfig->GetText(xmlmainpglayout::GroupName(g), sId))
                setIds.insert(sId);
    }
    // Taken from the main configuration only, the same place where PlaceNutSwitch looks up the
    // switch.
    if (run.pConfig->GetText(L"extra", sId))
        setIds.insert(sId);
    for (const wstr& sLayout : setIds) {
        std::unique_ptr<xpathcontext> pLayout =
            SelectFirst(*run.pDoc, wstr(L"/ui/layouts/layout[@id=") + XPathLiteral(sLayout.Str()) + L"]");
        if (!pLayout) {
            LogPrintF(stdout, LOG_NOTICE, "Could not find layout %ls\n", sLayout.Str());
            // A missing layout costs only its own styles; the rest of the page still loads.
            continue;
        }
        std::unique_ptr<xpathitt> pStyles(pLayout->Select(L".//style"));
        int32_t iWalked = 0;
        for (pStyles->First(); pStyles->IsValid() && iWalked < LAYOUT_REF_MAX; pStyles->Next(), iWalked++)
            if (pStyles->GetText(L".", sId))
                m_styles.LoadStyle(run.ctx, *run.pDoc, sId);
    }
}

void xmlmainpg::MarkUse(loadrun& run, const mainimg& img)
{
    // Entries of other categories, or below this page's base, have no slot here. Testing first
    // also keeps the subtraction from wrapping around.
    if (img.uCat != IMGCAT_CUSTOM || img.uIdx < uGfxBase)
        return;
    const uint32_t uSlot = img.uIdx - uGfxBase;
    if (uSlot < uGfxCnt && uSlot < run.vSlots.size())
        run.vSlots[uSlot].bUsed = 1;
}

// Every image a decoration (an item or a line's first slot) or a loaded
// style's part can show; the other groups show their item images.
void xmlmainpg::MarkSlots(loadrun& run)
{
    wstr sId;
    for (xpathcontext* pConfig : {run.pConfig.get(), run.pNutConfig.get()}) {
        if (!pConfig || !pConfig->GetText(xmlmainpglayout::GroupName(XMLMAINPG_GRP_DECORATIONS), sId))
            continue;
        std::unique_ptr<xpathcontext> pLayout =
            SelectFirst(*run.pDoc, wstr(L"/ui/layouts/layout[@id=") + XPathLiteral(sId.Str()) + L"]");
        // A layout that was not found leads to a null iterator, which skips this configuration.
        std::unique_ptr<xpathitt> pGfx(pLayout ? pLayout->Select(L".//gfx") : nullptr);
        if (!pGfx)
            continue;
        int32_t iWalked = 0;
        for (pGfx->First(); pGfx->IsValid() && iWalked < LAYOUT_REF_MAX; pGfx->Next(), iWalked++)
            if (pGfx->GetText(L".", sId))
                MarkUse(run, ResolveGfx(run.ctx, MAINPG_STACK_MAIN, sId));
    }
    // A style's image fields are pairs of category and index; MarkUse sorts out those that do not
    // belong to a slot.
    for (uint32_t i = 0; i < m_styles.GetCount(); i++) {
        const flexilayout& l = m_styles.GetRecord(i);
        MarkUse(run, mainimg{l.auTouch[0], l.auTouch[1]});
        MarkUse(run, mainimg{l.auCursor[0], l.auCursor[1]});
        for (uint32_t d = 0; d < FLEXIDEC_CNT; d++)
            MarkUse(run, mainimg{l.auDecSet[d], l.auDecIdx[d]});
    }
}

// Each slot names its own entry's file; a slot nobody shows is emptied.
void xmlmainpg::RegisterImages(const loadrun& run)
{
    // Runs to uGfxCnt rather than to the number of slots, so names from an earlier, larger load
    // are overwritten too.
    for (uint32_t n = 0; n < uGfxCnt; n++) {
        const bool bUsed = n < run.vSlots.size() && run.vSlots[n].bUsed;
        images::AddNamed(IMGCAT_CUSTOM, uGfxBase + n, bUsed ? run.vSlots[n].sSrc.Str() : L"");
    }
    // One reload after all the names are in place, and before the layouts are loaded.
    images::Reload(IMGCAT_CUSTOM);
}

uint32_t xmlmainpg::CountNutImages(uint32_t uBase, uint32_t uCount) const
{
    uint32_t uFound = 0;
    for (uint32_t uId = uBase; uId < uBase + uCount; uId++) {
        mainimg aImg[FLEXI_VARIANT_CNT];
        GetItemImages(MAINPG_STACK_NUT, uId, aImg);
        if (!IsEmptyImage(aImg[0]))
            uFound++;
    }
    return uFound;
}

// Collects what the settings allow, for the layouts to choose their buttons by: the sizes, the
// first water button's kind and the water selections.
xmlmainpgwant xmlmainpg::Want() const
{
    xmlmainpgwant want;
    want.uPourCancel = uPourCancel;
    want.bCrew = vCfgSetting.IsCrewMode() ? 1 : 0;
    want.bSodaFirst = vCfgSetting.IsSodaWaterButton(0) ? 1 : 0;
    for (uint32_t n = 0; n < MAINPG_SIZE_CNT; n++)
        want.abSize[n] = vCfgSetting.IsSizeEnabled(n) ? 1 : 0;
    // Still, lightly carbonated and carbonated water, as extra-carbonated brands can take them.
    static const uint32_t WATER_OF_SEL[WATERSEL_CNT] = {cfgvalve::NCARB, cfgvalve::MIDCARB, cfgvalve::CARB};
    for (uint32_t b = 0; b < vCfgSetting.GetBrandButtonCount(); b++) {
        const int32_t iValve = vCfgSetting.GetBrandButtonValve(b);
        // Brand buttons without a valve, and brands that are not extra-carbonated, add nothing to
        // the water selections.
        if (iValve < 0 || !vCfgSetting.GetValve(static_cast<uint32_t>(iValve)).IsXCarb())
            continue;
        for (uint32_t s = 0; s < WATERSEL_CNT; s++)
            if (vCfgSetting.GetBrandWaterValve(static_cast<uint32_t>(iValve), WATER_OF_SEL[s]) >= 0)
                want.uWaterSel |= 1u << s;
    }
    return want;
}

// The switch appears only when nutrition is on, some brand or flavour has a nutrition image, a
// nutrition configuration was found and the main one's "extra" layout has a "nutswitch". Otherwise
// it is hidden.
void xmlmainpg::PlaceNutSwitch(loadrun& run)
{
    bool bImages = false;
    mainimg aImg[FLEXI_VARIANT_CNT] = {};
    for (uint32_t n = 0; n < uBrandCnt && !bImages; n++) {
        GetBrandImages(MAINPG_STACK_NUT, n, aImg);
        bImages = aImg[0].uCat != 0 && !IsEmptyImage(aImg[0]);
    }
    for (uint32_t n = 0; n < uFlavCnt && !bImages; n++) {
        // Cleared each round because ItemSet leaves the image untouched when a slot has no syrup.
        aImg[0] = mainimg{0, 0};
        GetFlavorImages(MAINPG_STACK_NUT, n, aImg);
        bImages = aImg[0].uCat != 0 && !IsEmptyImage(aImg[0]);
    }
    wstr sExtra;
    std::unique_ptr<xpathcontext> pSwitch;
    if (vCfgSetting.IsNutritionOn() && bImages && run.pNutConfig && run.pConfig->GetText(L"extra", sExtra))
        pSwitch =
            SelectFirst(*run.pDoc, wstr(L"/ui/layouts/layout[@id=") + XPathLiteral(sExtra.Str()) + L"]/nutswitch");
    if (!pSwitch) {
        HideNutSwitch();
        return;
    }
    flexiplace pl = FLEXIPLACE_DEFAULT;
    xmlmainpglayout::ReadItem(pSwitch.get(), pl);
    wstr sStyle;
    btnNut->SetLayout(pSwitch->GetText(L"style", sStyle) ? GetStyle(run.ctx, sStyle) : DefaultStyle());
    btnNut->SetGeometry(pl.iX, pl.iY, pl.iZ, pl.fScale, pl.byAlpha, pl.uAnchor);
    btnNut->SetState(FLEXI_READY, false);
    bNutAvail = 1;
}

void xmlmainpg::HideNutSwitch()
{
    // Flag and button change together here, so a hidden switch is not still reported as available.
    bNutAvail = 0;
    btnNut->SetLayout(DefaultStyle());
    btnNut->SetState(FLEXI_HIDDEN, false);
}

void xmlmainpg::WriteGroupOrder()
{
    static const uint32_t ORDERS[4][MAINPG_CURSOR_GRP_CNT] = {
        {0, 4, 1, 2, 3}, {1, 4, 0, 2, 3}, {0, 1, 4, 2, 3}, {1, 0, 4, 2, 3}};
    const bool bSelFirst = (uFeatures & MAINFEAT_WATERSEL) && !(uFeatures & MAINFEAT_WATERSEL_POUR);
    // Water selection ahead of the pour picks the first pair of rows, brand activation by the
    // button itself the second row of a pair. With neither, row 2 gives 0, 1, 4, 2, 3; with both,
    // row 1 gives 1, 4, 0, 2, 3.
    const uint32_t uRow = (bSelFirst ? 0 : 2) + ((uFeatures & MAINFEAT_BRANDACT_SELF) ? 1 : 0);
    std::copy(ORDERS[uRow], ORDERS[uRow] + MAINPG_CURSOR_GRP_CNT, auGrpOrder);
}

// Leaves the page empty but consistent, with only the message to see. A null szLine means that the
// caller has already logged the reason.
void xmlmainpg::Fail(uint32_t uTextId, const char* szLine)
{
    if (szLine != nullptr)
        LogPrintF(stdout, LOG_NOTICE, "%s", szLine);
    lblMsg->SetTextId(uTextId);
    vCfgSetting.SetCustomBackgroundAvailable(false);
    HideNutSwitch();
    layMain->Clear();
    layNut->Clear();
    // With all three counts at 0, GetItemImages finds no brand, water or flavour for an id left
    // from before.
    uBrandCnt = 0;
    uWaterCnt = 0;
    uFlavCnt = 0;
    lblMsg->SetVisible(true);
    // Back to the plain order 0 to 4 that the constructor sets, as no features apply to an empty
    // page.
    for (uint32_t g = 0; g < MAINPG_CURSOR_GRP_CNT; g++)
        auGrpOrder[g] = g;
    bNoFlavBtn = 0;
}
