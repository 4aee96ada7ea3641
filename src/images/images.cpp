#include "images/images.h"

#include <memory>
#include <vector>

#include "gfx/gfxdc_vivante.h"
#include "images/imgload.h"
#include "runtime/assertfail.h"
#include "runtime/library.h"
#include "runtime/strutil.h"
#include "services/appsink.h"
#include "storage/filesys.h"
#include "text/uiphrases.h"

namespace {

const wchar_t* const FIXED_NAMES[IMG_FIXED_COUNT] = {L"menu/up.png",
                                                     L"menu/dn.png",
                                                     L"menu/lt.png",
                                                     L"menu/rt.png",
                                                     L"menu/pc_fill.png",
                                                     L"menu/pc_settle.png",
                                                     L"menu/pc_topoff.png",
                                                     L"menu/puck.png",
                                                     L"menu/puck_border.png",
                                                     L"menu/unusedv.png",
                                                     L"menu/sym_dn_b.png",
                                                     L"menu/sym_up_g.png",
                                                     L"menu/sym_ex_r.png",
                                                     L"menu/pwdmask.png",
                                                     L"menu/sym_check.png",
                                                     L"menu/sym_check_no.png",
                                                     L"menu/notouch.png",
                                                     L"menu/novalve.png",
                                                     L"menu/lowco2.png",
                                                     L"menu/puck_facem.png",
                                                     L"menu/soda.png",
                                                     L"menu/water.png",
                                                     L"menu/midcarb.png",
                                                     L"menu/undo.png",
                                                     L"menu/cchoose_arrow.png",
                                                     L"menu/SOConnect.png",
                                                     L"menu/SONoConnect.png",
                                                     L"menu/nopayment.png",
                                                     L"size_s.png",
                                                     L"size_m.png",
                                                     L"size_l.png",
                                                     L"size_x.png",
                                                     L"size_pc.png",
                                                     L"soda.png",
                                                     L"water.png",
                                                     L"size_s_a.png",
                                                     L"size_m_a.png",
                                                     L"size_l_a.png",
                                                     L"size_x_a.png",
                                                     L"size_pc_a.png",
                                                     L"size_s_o.png",
                                                     L"size_m_o.png",
                                                     L"size_l_o.png",
                                                     L"size_x_o.png",
                                                     L"size_pc_o.png",
                                                     L"soda_a.png",
                                                     L"soda_o.png",
                                                     L"water_a.png",
                                                     L"water_o.png",
                                                     L"pour.png",
                                                     L"pour_a.png",
                                                     L"pour_o.png",
                                                     L"size_p.png",
                                                     L"size_p_a.png",
                                                     L"size_p_o.png",
                                                     L"size_c.png",
                                                     L"size_c_a.png",
                                                     L"size_c_o.png",
                                                     L"cursor.png",
                                                     L"nutswitch.png",
                                                     L"nutswitch_a.png",
                                                     L"ncarbsel.png",
                                                     L"ncarbsel_a.png",
                                                     L"ncarbsel_o.png",
                                                     L"carbsel.png",
                                                     L"carbsel_a.png",
                                                     L"carbsel_o.png",
                                                     L"midcarbsel.png",
                                                     L"midcarbsel_a.png",
                                                     L"midcarbsel_o.png",
                                                     L"noflavor.png",
                                                     L"noflavor_a.png",
                                                     L"noflavor_o.png"};

// A fixed image not yet loaded for any language.
const uint32_t LANG_NONE = 0xFFFFFFFFu;

const uint32_t SET_COUNT = 11;
// The image sets in their reload order.
const uint32_t SET_CATS[SET_COUNT] = {IMGCAT_BRAND_MENU,   IMGCAT_BRAND_GFX,  IMGCAT_BRAND_PRESS, IMGCAT_BRAND_OUT,
                                      IMGCAT_BRAND_NUT,    IMGCAT_BRAND_NONE, IMGCAT_FLAVOR_MENU, IMGCAT_FLAVOR_GFX,
                                      IMGCAT_FLAVOR_PRESS, IMGCAT_FLAVOR_OUT, IMGCAT_FLAVOR_NUT};
const uint32_t BRAND_CATS =
    IMGCAT_BRAND_GFX | IMGCAT_BRAND_PRESS | IMGCAT_BRAND_OUT | IMGCAT_BRAND_NUT | IMGCAT_BRAND_NONE | IMGCAT_BRAND_MENU;

// Named sets: custom images and flags.
const uint32_t NAMED_COUNT = 2;
const uint32_t NAMED_CATS[NAMED_COUNT] = {IMGCAT_CUSTOM, IMGCAT_FLAGS};
const uint8_t NAMED_FOLDERS[NAMED_COUNT] = {SYSPATH_CUSTOM, SYSPATH_FLAGS};

const wchar_t* const EXT_PNG = L"png";
const wchar_t* const EXT_TGA = L"tga";

// The empty image: draws nothing. Every missing image is this one.
gfxdc s_placeholder;

struct imgentry {
    gfxdc dcImg;
    std::vector<imgsource> vSources; // one per locale; an empty name: none of its own
    imgsource srcLast;               // what img was last loaded from
    uint32_t uRefCnt = 0;
};

class dynimgset
{
public:
    dynimgset(uint32_t uCat, uint32_t uLocales) : m_uCat(uCat), m_uLocales(uLocales) {}
    virtual ~dynimgset() = default;
    dynimgset(const dynimgset&) = delete;
    dynimgset& operator=(const dynimgset&) = delete;

    // Background load of entry n into the request.
    virtual int32_t Load(uint32_t uIdx, imgrequest& request, imgtransform pfnTransform);
    // Load on the calling thread with the main context.
    virtual void Set(uint32_t uIdx, uint32_t uLocale);

    void Reload();
    imgentry* GetEntry(uint32_t uIdx) const { return vLib.Get(uIdx); }
    imgentry& MakeEntry(uint32_t uIdx);
    uint32_t GetCategory() const { return m_uCat; }

    vppArray<imgentry> vLib;
    bool bOnDemand = true;

protected:
    // The entry's source for the locale, or locale 0's when it has none; null without a name.
    const imgsource* FindSource(const imgentry& entry, uint32_t uLocale) const;
    // Loads the source unless it is what the image already shows; false when it failed.
    static bool Take(imgentry& entry, const imgsource& source);

    uint32_t m_uCat;
    uint32_t m_uLocales;
};

class menuimgset : public dynimgset
{
public:
    menuimgset(uint32_t uCat, uint32_t uLocales, uint32_t uLinked) : dynimgset(uCat, uLocales), m_uLinked(uLinked) {}

    int32_t Load(uint32_t uIdx, imgrequest& request, imgtransform pfnTransform) override;
    void Set(uint32_t uIdx, uint32_t uLocale) override;

private:
    uint32_t m_uLinked;
};

struct namedimg {
    gfxdc dcImg;
    imgsource srcImage;
    bool bReload = false;
};

struct imglibrary {
    std::unique_ptr<dynimgset> apSets[SET_COUNT];
    vppArray<namedimg> aNamed[NAMED_COUNT];
    gfxdc aFixed[IMG_FIXED_COUNT];
    uint32_t auFixedLang[IMG_FIXED_COUNT];
    gfxdc dcWallCurrent;
    gfxdc dcWallNext;
    bool bWallNextLoaded = false;
    wstr sWallDir;
    wstr sWallLast;
    uint32_t uLocaleCount = 0;
    bool bBatch = true;
    uint32_t uPendingMask = 0;
};

imglibrary s_lib;
// Handed down by the locale list on every change.
uint32_t s_uCurLocale = 0;
uint32_t s_uCurLanguage = 0;

uint32_t CurrentLocale()
{
    uint32_t uLocale = s_uCurLocale;
    return uLocale < s_lib.uLocaleCount ? uLocale : 0;
}

dynimgset* FindSet(uint32_t uCat)
{
    for (uint32_t u = 0; u < SET_COUNT; ++u) {
        if (SET_CATS[u] == uCat) {
            return s_lib.apSets[u].get();
        }
    }
    return nullptr;
}

vppArray<namedimg>* FindNamed(uint32_t uCat, uint8_t* puFolder = nullptr)
{
    for (uint32_t u = 0; u < NAMED_COUNT; ++u) {
        if (NAMED_CATS[u] == uCat) {
            if (puFolder) {
                *puFolder = NAMED_FOLDERS[u];
            }
            return &s_lib.aNamed[u];
        }
    }
    return nullptr;
}

std::unique_ptr<dynimgset> MakeSet(uint32_t uCat, uint32_t uLocales)
{
    if (uCat == IMGCAT_BRAND_MENU) {
        return std::unique_ptr<dynimgset>(new menuimgset(uCat, uLocales, IMGCAT_BRAND_GFX));
    }
    if (uCat == IMGCAT_FLAVOR_MENU) {
        return std::unique_ptr<dynimgset>(new menuimgset(uCat, uLocales, IMGCAT_FLAVOR_GFX));
    }
    return std::unique_ptr<dynimgset>(new dynimgset(uCat, uLocales));
}

// Names from brand, flavour and description files stay plain file names.
wstr CheckedName(const wchar_t* pszName)
{
    if (!pszName || !pszName[0] || IsPlainFileName(pszName)) {
        return wstr(pszName);
    }
    return wstr();
}

// A new menu-sized surface with the image stretched over all of it.
gfxdc ScaleIntoMenu(const gfxdc& src)
{
    gfxdc out;
    out.Resize(IMG_MENU_SIZE, IMG_MENU_SIZE);
    // The canvas comes uncleared; translucent images must not show what was there.
    out.SetFillColor(ARGB_ZERO, BLENDMODE_COPY);
    rect rAll = out.GetBounds();
    out.FillRect(rAll);
    rect rSrc = src.GetBounds();
    rect rDst{0, 0, IMG_MENU_SIZE, IMG_MENU_SIZE};
    out.Blit(GFXMOV | GFXSTRETCH, src, rSrc, rDst, 255);
    return out;
}

bool HasPixels(const gfxdc& img)
{
    return img.GetWidth() > 0 && img.GetHeight() > 0;
}

void ReloadNamed(vppArray<namedimg>& set)
{
    for (uint32_t u = 0; u < set.GetCount(); ++u) {
        namedimg* pImg = set.Get(u);
        if (!pImg || !pImg->bReload) {
            continue;
        }
        if (pImg->srcImage.sName.IsEmpty() ||
            !images::LoadFromSource(pImg->dcImg, pImg->srcImage, nullptr, images::MainLoadContext())) {
            pImg->dcImg = s_placeholder;
        }
        pImg->bReload = false;
    }
}

void LoadFixed()
{
    uint32_t uLang = s_uCurLanguage;
    for (uint32_t u = 0; u < IMG_FIXED_COUNT; ++u) {
        if (s_lib.auFixedLang[u] == uLang) {
            continue;
        }
        imgsource source;
        source.sName = FIXED_NAMES[u];
        source.uLocation = u < IMG_FIXED_RESOURCE_COUNT ? IMGLOC_PROGRAM : static_cast<uint8_t>(SYSPATH_IMAGES);
        const wchar_t* pszCode = g_UiPhrases.GetLanguageName(uLang);
        if (images::LoadFromSource(s_lib.aFixed[u], source, pszCode ? pszCode : L"", images::MainLoadContext())) {
            s_lib.auFixedLang[u] = uLang;
            continue;
        }
        if (s_lib.auFixedLang[u] != 0) {
            const wchar_t* pszDefault = g_UiPhrases.GetLanguageName(0);
            if (!images::LoadFromSource(s_lib.aFixed[u], source, pszDefault ? pszDefault : L"",
                                        images::MainLoadContext())) {
                s_lib.aFixed[u] = s_placeholder;
            }
        }
        s_lib.auFixedLang[u] = 0;
    }
}

// The program archive's resource index stays parsed for one reload's loads,
// also should one of them throw.
struct resourceindexhold {
    resourceindexhold() { images::HoldResourceIndex(true); }
    ~resourceindexhold() { images::HoldResourceIndex(false); }
    resourceindexhold(const resourceindexhold&) = delete;
    resourceindexhold& operator=(const resourceindexhold&) = delete;
};

void LoadMasked(uint32_t uMask)
{
    resourceindexhold hold;
    if (uMask & IMGCAT_CUSTOM) {
        ReloadNamed(*FindNamed(IMGCAT_CUSTOM));
    }
    if (uMask & IMGCAT_FLAGS) {
        ReloadNamed(*FindNamed(IMGCAT_FLAGS));
    }
    for (uint32_t u = 0; u < SET_COUNT; ++u) {
        if ((uMask & SET_CATS[u]) && s_lib.apSets[u]) {
            s_lib.apSets[u]->Reload();
        }
    }
    if (uMask & IMGCAT_FIXED) {
        LoadFixed();
    }
}

gfxdc ScaleToMenu(const gfxdc& result, imgrequest&)
{
    return HasPixels(result) ? ScaleIntoMenu(result) : s_placeholder;
}

void Complete(imgrequest& request, const gfxdc& img)
{
    *request.pTarget = img;
    request.bDone = 1;
}

bool IsWallpaperFile(const wstr& sName)
{
    wstr sExt = strutil::FileExtLower(sName.Str());
    return sExt == EXT_PNG || sExt == EXT_TGA;
}

// dynimgset

imgentry& dynimgset::MakeEntry(uint32_t uIdx)
{
    imgentry*& pEntry = vLib[uIdx];
    if (!pEntry) {
        pEntry = new (std::nothrow) imgentry();
        if (!pEntry) {
            AssertFailure("vLib[uIdx]", __FILE__, __LINE__);
        }
        pEntry->vSources.resize(m_uLocales);
    }
    return *pEntry;
}

const imgsource* dynimgset::FindSource(const imgentry& entry, uint32_t uLocale) const
{
    if (uLocale < entry.vSources.size() && !entry.vSources[uLocale].sName.IsEmpty()) {
        return &entry.vSources[uLocale];
    }
    if (!entry.vSources.empty() && !entry.vSources[0].sName.IsEmpty()) {
        return &entry.vSources[0];
    }
    return nullptr;
}

bool dynimgset::Take(imgentry& entry, const imgsource& source)
{
    if (source == entry.srcLast) {
        return true;
    }
    if (!images::LoadFromSource(entry.dcImg, source, nullptr, images::MainLoadContext())) {
        return false;
    }
    entry.srcLast = source;
    return true;
}

void dynimgset::Set(uint32_t uIdx, uint32_t uLocale)
{
    imgentry* pEntry = vLib.Get(uIdx);
    if (!pEntry) {
        return;
    }
    if (uLocale < pEntry->vSources.size() && !pEntry->vSources[uLocale].sName.IsEmpty() &&
        Take(*pEntry, pEntry->vSources[uLocale])) {
        return;
    }
    if (!pEntry->vSources.empty() && !pEntry->vSources[0].sName.IsEmpty() && Take(*pEntry, pEntry->vSources[0])) {
        return;
    }
    pEntry->dcImg = s_placeholder;
    pEntry->srcLast.sName = wstr();
}

void dynimgset::Reload()
{
    uint32_t uLocale = CurrentLocale();
    for (uint32_t u = 0; u < vLib.GetCount(); ++u) {
        imgentry* pEntry = vLib.Get(u);
        if (!pEntry) {
            continue;
        }
        if (bOnDemand && pEntry->uRefCnt == 0) {
            pEntry->dcImg = s_placeholder;
            pEntry->srcLast.sName = wstr();
        } else {
            Set(u, uLocale);
        }
    }
}

int32_t dynimgset::Load(uint32_t uIdx, imgrequest& request, imgtransform pfnTransform)
{
    imgentry* pEntry = vLib.Get(uIdx);
    const imgsource* pSource = pEntry ? FindSource(*pEntry, CurrentLocale()) : nullptr;
    if (!pSource) {
        Complete(request, s_placeholder);
        return 1;
    }
    return images::StartLoad(request, *pSource, pfnTransform);
}

// menuimgset

void menuimgset::Set(uint32_t uIdx, uint32_t uLocale)
{
    imgentry& entry = MakeEntry(uIdx);
    if (FindSource(entry, uLocale)) {
        dynimgset::Set(uIdx, uLocale);
        bool bMenuSized = entry.dcImg.GetWidth() == IMG_MENU_SIZE && entry.dcImg.GetHeight() == IMG_MENU_SIZE;
        if (HasPixels(entry.dcImg) && !bMenuSized) {
            entry.dcImg = ScaleIntoMenu(entry.dcImg);
        }
        return;
    }
    entry.srcLast.sName = wstr();
    dynimgset* pLinked = FindSet(m_uLinked);
    if (pLinked) {
        pLinked->dynimgset::Set(uIdx, uLocale);
    }
    const gfxdc& linked = images::GetImage(m_uLinked, uIdx);
    entry.dcImg = HasPixels(linked) ? ScaleIntoMenu(linked) : s_placeholder;
}

int32_t menuimgset::Load(uint32_t uIdx, imgrequest& request, imgtransform pfnTransform)
{
    imgentry* pEntry = vLib.Get(uIdx);
    const imgsource* pSource = pEntry ? FindSource(*pEntry, CurrentLocale()) : nullptr;
    if (pSource) {
        return images::StartLoad(request, *pSource, pfnTransform);
    }
    dynimgset* pLinked = FindSet(m_uLinked);
    if (pLinked) {
        return pLinked->dynimgset::Load(uIdx, request, ScaleToMenu);
    }
    Complete(request, images::GetImage(m_uLinked, uIdx));
    return 1;
}

// Lets go of every set and surface.
void ClearImages()
{
    for (std::unique_ptr<dynimgset>& pSet : s_lib.apSets) {
        pSet.reset();
    }
    for (vppArray<namedimg>& set : s_lib.aNamed) {
        set.DeleteAll();
    }
    for (uint32_t u = 0; u < IMG_FIXED_COUNT; ++u) {
        s_lib.aFixed[u] = s_placeholder;
        s_lib.auFixedLang[u] = LANG_NONE;
    }
    s_lib.dcWallCurrent = s_placeholder;
    s_lib.dcWallNext = s_placeholder;
    s_lib.bWallNextLoaded = false;
}

} // namespace

namespace images {

const gfxdc& Placeholder()
{
    return s_placeholder;
}

void Init()
{
    ClearImages();
    s_lib.sWallDir = wstr();
    s_lib.sWallLast = wstr();
    s_lib.uLocaleCount = 0;
    s_lib.bBatch = true;
    s_lib.uPendingMask = 0;
}

void SetLocale(uint32_t uLocale, uint32_t uLanguage)
{
    s_uCurLocale = uLocale;
    s_uCurLanguage = uLanguage;
}

void Shutdown()
{
    // The worker may still be writing its surface and context: let it finish first.
    StopLoader();
    ClearImages();
}

bool CreateSets(uint32_t uLocaleCount)
{
    s_lib.uLocaleCount = uLocaleCount;
    for (uint32_t u = 0; u < SET_COUNT; ++u) {
        s_lib.apSets[u] = MakeSet(SET_CATS[u], uLocaleCount);
    }
    return true;
}

void ResetSets(uint32_t uMask)
{
    for (uint32_t u = 0; u < NAMED_COUNT; ++u) {
        if (uMask & NAMED_CATS[u]) {
            s_lib.aNamed[u].DeleteAll();
        }
    }
    if (s_lib.uLocaleCount > 0) {
        for (uint32_t u = 0; u < SET_COUNT; ++u) {
            if (uMask & SET_CATS[u]) {
                s_lib.apSets[u] = MakeSet(SET_CATS[u], s_lib.uLocaleCount);
            }
        }
    }
    appsink::PostEvent(pages::PAGE_ALL, PAGEEVENT_IMAGES_RELOADED, static_cast<int32_t>(uMask & IMGCAT_ALL), 0);
}

void SetSource(uint32_t uCat, uint32_t uLocale, uint32_t uIdx, uint8_t uLocation, const wchar_t* pszName,
               uint16_t uEntry, uint8_t uType)
{
    dynimgset* pSet = FindSet(uCat);
    if (!pSet || uLocale >= s_lib.uLocaleCount) {
        return;
    }
    imgsource& source = pSet->MakeEntry(uIdx).vSources[uLocale];
    source.sName = CheckedName(pszName);
    source.uEntry = uEntry;
    source.uType = uType;
    source.uLocation = uLocation;
}

void SetSourceFile(uint32_t uCat, uint32_t uLocale, uint32_t uIdx, const wchar_t* pszName)
{
    uint8_t uFolder = (uCat & BRAND_CATS) ? SYSPATH_BRANDIMAGES : SYSPATH_FLAVORIMAGES;
    SetSource(uCat, uLocale, uIdx, uFolder, pszName, 0, IMGTYPE_BY_EXT);
}

namespace {

void SetNamedSource(vppArray<namedimg>& set, uint32_t uIdx, const imgsource& source)
{
    namedimg*& pImg = set[uIdx];
    if (!pImg) {
        pImg = new (std::nothrow) namedimg();
        if (!pImg) {
            AssertFailure("vLib[uIndex]", __FILE__, __LINE__);
        }
    }
    if (pImg->srcImage != source) {
        pImg->srcImage = source;
        pImg->bReload = true;
    }
}

} // namespace

void AddNamed(uint32_t uCat, uint32_t uIdx, const wchar_t* pszName)
{
    uint8_t uFolder = 0;
    vppArray<namedimg>* pSet = FindNamed(uCat, &uFolder);
    if (!pSet) {
        return;
    }
    imgsource source;
    source.sName = CheckedName(pszName);
    source.uLocation = uFolder;
    SetNamedSource(*pSet, uIdx, source);
}

void Replace(uint32_t uCat, uint32_t uIdx, uint8_t uLocation, const wchar_t* pszName, uint16_t uEntry, uint8_t uType)
{
    vppArray<namedimg>* pSet = FindNamed(uCat);
    if (!pSet) {
        return;
    }
    imgsource source;
    source.sName = CheckedName(pszName);
    source.uEntry = uEntry;
    source.uType = uType;
    source.uLocation = uLocation;
    SetNamedSource(*pSet, uIdx, source);
}

void LoadBrandImages(uint32_t uMask, uint32_t uIdx)
{
    for (uint32_t u = 0; u < SET_COUNT; ++u) {
        if ((uMask & SET_CATS[u]) && s_lib.apSets[u]) {
            ++s_lib.apSets[u]->MakeEntry(uIdx).uRefCnt;
        }
    }
}

void Release(uint32_t uMask, uint32_t uIdx)
{
    for (uint32_t u = 0; u < SET_COUNT; ++u) {
        if ((uMask & SET_CATS[u]) && s_lib.apSets[u]) {
            imgentry* pEntry = s_lib.apSets[u]->GetEntry(uIdx);
            if (!pEntry) {
                AssertFailure("vLib[uIdx]", __FILE__, __LINE__);
            }
            if (!pEntry->uRefCnt) {
                AssertFailure("vLib[uIdx]->uRefCnt", __FILE__, __LINE__);
            }
            --pEntry->uRefCnt;
        }
    }
}

void ClearRefs(uint32_t uMask)
{
    for (uint32_t u = 0; u < SET_COUNT; ++u) {
        if ((uMask & SET_CATS[u]) && s_lib.apSets[u]) {
            vppArray<imgentry>& vLib = s_lib.apSets[u]->vLib;
            for (uint32_t uIdx = 0; uIdx < vLib.GetCount(); ++uIdx) {
                if (vLib.Get(uIdx)) {
                    vLib.Get(uIdx)->uRefCnt = 0;
                }
            }
        }
    }
}

void Reload(uint32_t uMask)
{
    if (s_lib.bBatch) {
        s_lib.uPendingMask |= uMask;
        return;
    }
    LoadMasked(uMask);
    appsink::PostEvent(pages::PAGE_ALL, PAGEEVENT_IMAGES_RELOADED, static_cast<int32_t>(uMask & IMGCAT_ALL), 0);
}

void EndBatch()
{
    s_lib.bBatch = false;
    Reload(s_lib.uPendingMask);
    s_lib.uPendingMask = 0;
}

const gfxdc& GetImage(uint32_t uCat, uint32_t uIdx)
{
    if (uCat == IMGCAT_FIXED) {
        return uIdx < IMG_FIXED_COUNT ? s_lib.aFixed[uIdx] : s_placeholder;
    }
    if (uCat == IMGCAT_WALLPAPER) {
        return s_lib.dcWallCurrent;
    }
    if (vppArray<namedimg>* pNamed = FindNamed(uCat)) {
        namedimg* pImg = pNamed->Get(uIdx);
        return pImg ? pImg->dcImg : s_placeholder;
    }
    dynimgset* pSet = FindSet(uCat);
    imgentry* pEntry = pSet ? pSet->GetEntry(uIdx) : nullptr;
    return pEntry ? pEntry->dcImg : s_placeholder;
}

int32_t RequestImage(uint32_t uCat, uint32_t uIdx, imgrequest& request)
{
    dynimgset* pSet = FindSet(uCat);
    if (pSet) {
        return pSet->Load(uIdx, request, nullptr);
    }
    Complete(request, GetImage(uCat, uIdx));
    return 1;
}

void SetWallpaperDir(const wchar_t* pszDir)
{
    wstr sDir(pszDir);
    if (sDir == s_lib.sWallDir) {
        return;
    }
    s_lib.sWallDir = sDir;
    s_lib.sWallLast = wstr();
    s_lib.bWallNextLoaded = false;
}

void LoadWallpaper()
{
    if (s_lib.bWallNextLoaded) {
        return;
    }
    const wchar_t* pszDir = s_lib.sWallDir.IsEmpty() ? nullptr : s_lib.sWallDir.Str();
    const char* szFolder = GetSysPath(SYSPATH_SCREENSAVER, pszDir);
    std::unique_ptr<filesysdiritt> pDir(szFolder ? filesysdiritt::Open(szFolder) : nullptr);
    if (!pDir) {
        s_lib.dcWallNext = s_placeholder;
        s_lib.sWallLast = wstr();
        return;
    }
    // Folder order; after the file taken last comes the next one, and
    // after the last file the first again.
    wstr sCandidate;
    bool bPassedLast = false;
    wstr sName;
    bool bIsDir = false;
    while (pDir->Next(sName, bIsDir)) {
        if (bIsDir || !IsWallpaperFile(sName)) {
            continue;
        }
        if (bPassedLast) {
            sCandidate = sName;
            break;
        }
        if (sCandidate.IsEmpty()) {
            sCandidate = sName;
        }
        if (!s_lib.sWallLast.IsEmpty() && sName == s_lib.sWallLast) {
            bPassedLast = true;
        }
    }
    if (sCandidate.IsEmpty()) {
        s_lib.dcWallNext = s_placeholder;
        s_lib.sWallLast = wstr();
        return;
    }
    imgsource source;
    source.sName = sCandidate;
    source.uLocation = SYSPATH_SCREENSAVER;
    s_lib.bWallNextLoaded = LoadFromSource(s_lib.dcWallNext, source, pszDir, MainLoadContext());
    s_lib.sWallLast = sCandidate;
}

const gfxdc& GetWallpaper()
{
    if (!s_lib.bWallNextLoaded) {
        LoadWallpaper();
    }
    s_lib.bWallNextLoaded = false;
    s_lib.dcWallCurrent = s_lib.dcWallNext;
    return s_lib.dcWallCurrent;
}

} // namespace images
