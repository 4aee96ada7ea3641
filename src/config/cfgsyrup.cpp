/*
 * Reads brand and flavour elements from XML files and packages into two databases and keeps sorted
 * category lists over them. LoadFile opens a document, LoadDoc walks its elements, and LoadEntry
 * picks an index, validates the element and registers its graphics. An entry's index is the key
 * shared by the getters, the category lists and the image library, so a newer version of an entry
 * replaces the old one at the same index. The locale list has to be loaded before the files,
 * because it sets the size of the names arrays and resolves the localized parts. After each
 * document the category lists are rebuilt, and the getters sort them again when the current locale
 * has changed.
 */
#include "config/cfgsyrup.h"

#include <cmath>
#include <cwchar>
#include <memory>
#include <new>
#include <utility>

#include "config/cfglocale.h"
#include "images/images.h"
#include "runtime/assertfail.h"
#include "runtime/logger.h"
#include "runtime/strutil.h"
#include "storage/arccache.h"
#include "storage/filesys.h"
#include "storage/xpathdoc.h"

cfgbranddb vBrandDb;
cfgflavordb vFlavorDb;

namespace {

const wchar_t* const WATER_BRAND_FILE = L"water.brand";
// The position in this table is the graphic kind, and the two image category tables below are read
// with the same position, so all three must keep one order. Kind 0 is the graphic that
// ValidateEntry insists on.
const wchar_t* const GFX_NAMES[cfgsyrupdb::GFX_CNT] = {L"gfx", L"menugfx", L"pressgfx", L"outgfx", L"nutgfx"};
const uint32_t BRAND_IMAGE_CATS[cfgsyrupdb::GFX_CNT] = {IMGCAT_BRAND_GFX, IMGCAT_BRAND_MENU, IMGCAT_BRAND_PRESS,
                                                        IMGCAT_BRAND_OUT, IMGCAT_BRAND_NUT};
const uint32_t FLAVOR_IMAGE_CATS[cfgsyrupdb::GFX_CNT] = {IMGCAT_FLAVOR_GFX, IMGCAT_FLAVOR_MENU, IMGCAT_FLAVOR_PRESS,
                                                         IMGCAT_FLAVOR_OUT, IMGCAT_FLAVOR_NUT};
// The position is the slot index and has to agree with BUILTIN_WATER and BUILTIN_SODA. A built-in
// file reaches its slot only by carrying the same id, since FindTarget looks it up by id.
const wchar_t* const BUILTIN_BRAND_IDS[] = {L"builtin-water", L"builtin-soda"};
const uint32_t BRAND_BUILTIN_CNT = sizeof(BUILTIN_BRAND_IDS) / sizeof(BUILTIN_BRAND_IDS[0]);
// Placeholder ids: a non-character and a private-use code no file writes.
const wchar_t PLACEHOLDER_MARK = 0xFFFF;
const wchar_t PLACEHOLDER_BASE = 0xE000;
// Until the locale list is loaded there is only the built-in locale.
const uint32_t STATIC_LOCALE_COUNT = 1;

// The getters return references, so their answer for a missing entry needs an object that outlives
// the call.
const wstr& EmptyText()
{
    static const wstr s_sEmpty;
    return s_sEmpty;
}

// Puts -1 before every entry: with iA = -1 the answer is false, with iA = 4 and iB = -1 it is
// true. Names come from GetName and so follow the current locale, which is why lists must be
// sorted again when it changes. Equal names are not greater either way, and their relative order
// is not kept.
bool GreaterByName(const cfgsyrupdb& db, int32_t iA, int32_t iB)
{
    if (iA < 0) {
        return false;
    }
    if (iB < 0) {
        return true;
    }
    return db.GetName(iB) < db.GetName(iA);
}

// In-place quicksort of positions lo..hi: the first item is the pivot; a
// scan from the end moves down past greater items, one from after the pivot
// moves up past items not greater; the two found are swapped, and where the
// scans meet the pivot is swapped into place. Equal items end below it.
template <typename Greater, typename Swap> void QuickSort(int32_t iLo, int32_t iHi, Greater fnGreater, Swap fnSwap)
{
    // Example with 3 5 1 4 and pivot 3: iDown stops at the 1, iUp at the 5, and swapping gives 3 1
    // 5 4. Next iDown stops at position 1 and iUp at 2, so the scans have met, and swapping
    // positions 0 and 1 gives 1 3 5 4. The pivot is final at position 1 and 5 4 remains to be
    // sorted. Empty ranges and single items skip the loop.
    while (iHi - iLo >= 1) {
        int32_t iUp = iLo + 1;
        int32_t iDown = iHi;
        for (;;) {
            // The callbacks take positions, not values, so the pivot has to stay at iLo until the
            // scans have met. The bound iDown > iLo ends the scan when every other item is
            // greater; the later swap is then of iLo with itself.
            while (iDown > iLo && fnGreater(iDown, iLo)) {
                --iDown;
            }
            while (iUp <= iDown && !fnGreater(iUp, iLo)) {
                ++iUp;
            }
            if (iUp >= iDown) {
                break;
            }
            fnSwap(iUp, iDown);
        }
        fnSwap(iLo, iDown);
        // The two parts are sorted apart, so which goes first does not change
        // the result: recursing into the smaller keeps the stack shallow.
        if (iDown - iLo < iHi - iDown) {
            QuickSort(iLo, iDown - 1, fnGreater, fnSwap);
            iLo = iDown + 1;
        } else {
            QuickSort(iDown + 1, iHi, fnGreater, fnSwap);
            iHi = iDown - 1;
        }
    }
}

cfgsyrup* NewEntry(uint32_t uNameCount)
{
    cfgsyrup* pEntry = nullptr;
    // The nothrow form covers only the memory of the object itself. The constructor also allocates
    // the names array, which can still throw, so both failures are brought to the same null check.
    try {
        pEntry = new (std::nothrow) cfgsyrup(uNameCount);
    } catch (const std::bad_alloc&) {
        pEntry = nullptr;
    }
    if (!pEntry) {
        AssertFailure("vpBrand", "cfgsyrup", __LINE__);
    }
    return pEntry;
}

cfgsyrupcat* NewCategory(const wstr& sName)
{
    cfgsyrupcat* pCat = new (std::nothrow) cfgsyrupcat();
    if (!pCat) {
        AssertFailure("vppArray", "library", __LINE__);
    }
    pCat->sName = sName;
    return pCat;
}

// At least 1, so that a new entry has the name slot of locale 0, which serves as the fallback in
// GetName.
uint32_t LocaleCount()
{
    uint32_t uCount = g_cfgLocale.GetLocaleCount();
    return uCount ? uCount : STATIC_LOCALE_COUNT;
}

// The file's number as the C library's wide conversion reads its leading
// part, always with "." as the decimal point.
float LeadingFloat(const wstr& sText)
{
    double dValue = 0;
    strutil::ParseDouble(sText.Str(), dValue);
    return static_cast<float>(dValue);
}

uint32_t LeadingULong(const wstr& sText)
{
    uint32_t uValue = 0;
    strutil::ParseULong(sText.Str(), uValue);
    return uValue;
}

// The graphic values of one element: a file name, or a package resource
// given as "<kind><res idx='n'/></kind>" (resource number n, else 0).
void ReadGraphics(xpathcontext& ctx, const wchar_t* const* ppNames, uint32_t uCount, wstr* psGfx, uint32_t* puRes)
{
    // For a package resource the index text is also stored as the graphic's text. That makes it
    // non-empty, so ValidateEntry accepts a resource as the default graphic just as it does a file
    // name.
    for (uint32_t uKind = 0; uKind < uCount; ++uKind) {
        wstr sIdx;
        if (ctx.GetText(xpathstr(wstr(ppNames[uKind]) + L"/res/@idx"), sIdx)) {
            psGfx[uKind] = sIdx;
            puRes[uKind] = LeadingULong(sIdx);
        } else {
            puRes[uKind] = 0;
            ctx.GetText(xpathstr(ppNames[uKind]), psGfx[uKind]);
        }
    }
}

} // namespace

// What LoadEntry and its helpers need to know about the document being loaded. It only refers to
// the name and the type list of LoadDoc's caller, so it must not be kept beyond that call.
struct cfgsyrupdb::source {
    uint8_t uPathId;
    const wchar_t* pszName;
    bool bBuiltin;
    const std::vector<uint8_t>& vuResTypes;

    // The first bound keeps the number within the 16 bits that Register casts it to; the second
    // covers numbers beyond the archive. For a plain XML file the type list is empty, so no
    // resource number passes.
    bool IsPng(uint32_t uRes) const
    {
        return uRes <= RES_ENTRY_MAX && uRes < vuResTypes.size() && vuResTypes[uRes] == RES_PNG;
    }
};

cfgsyrup::cfgsyrup(uint32_t uNameCount) : vsNames(uNameCount) {}

void cfgsyrup::Reset()
{
    sId = wstr();
    sGroup = wstr();
    sVersionDate = wstr();
    fRatio = 0;
    fIceRatio = 0;
    iDefaultWater = 1;
    bXCarb = 0;
    uFlavComboMode = 1;
    // The names are emptied one by one instead of clearing the array, because its size, one slot
    // per locale, must survive for the next element.
    for (wstr& sName : vsNames) {
        sName = wstr();
    }
    vsFlavCombo.clear();
}

cfgsyrupdb::cfgsyrupdb(const dbconfig& config)
    : m_ppGfxNames(config.ppGfxNames), m_uGfxCount(config.uGfxCount), m_szEntryPath(config.szEntryPath),
      m_uFlags(config.uFlags), m_puImageCats(config.puImageCats), m_uBuiltinCount(config.uBuiltinCount),
      m_pfnOrder(config.pfnOrder), m_szObject(config.szObject)
{
    ASSERT(m_uGfxCount<=GFX_CNT);
    // The image sets are left alone here, unlike in Clear, because the databases are global
    // objects constructed before start-up has run.
    ClearEntries();
}

cfgsyrupdb::~cfgsyrupdb() = default;

// Category 0 has to exist at all times: CountCategory puts entries without a group there, and its
// list begins with the -1 item. The count starts at 1 for that item.
void cfgsyrupdb::ClearEntries()
{
    m_vpEntries.DeleteAll();
    vCats.DeleteAll();
    cfgsyrupcat* pCat = NewCategory(wstr());
    pCat->viList.push_back(-1);
    pCat->uCount = 1;
    vCats.Append(pCat);
    m_uCatSortLocale = 0;
}

void cfgsyrupdb::Clear()
{
    ClearEntries();
    uint32_t uMask = 0;
    for (uint32_t uKind = 0; uKind < m_uGfxCount; ++uKind) {
        uMask |= m_puImageCats[uKind];
    }
    images::ResetSets(uMask);
}

void cfgsyrupdb::OnLocalized(xpathcontext&, const wstr*, cfgsyrup&) {}

// Fills the array up to uUpTo entries, so the built-in slots are never null and ordinary entries
// start after them. Each placeholder gets an id of its own: slot 1 gets the codes 0xFFFF 0xE001.
// FindById therefore does not match it to an id from a file.
void cfgsyrupdb::AddPlaceholders(uint32_t uUpTo, uint32_t uNameCount)
{
    while (m_vpEntries.GetCount() < uUpTo) {
        uint32_t uSlot = m_vpEntries.GetCount();
        cfgsyrup* pEntry = NewEntry(uNameCount);
        const wchar_t aId[] = {PLACEHOLDER_MARK, static_cast<wchar_t>(PLACEHOLDER_BASE + uSlot), 0};
        pEntry->sId = aId;
        m_vpEntries.Append(pEntry);
    }
}

void cfgsyrupdb::SetBuiltin(uint32_t uSlot, const wchar_t* pszId)
{
    SetBuiltinSized(uSlot, pszId, LocaleCount());
}

// Changes only the id of a slot that already exists; its names array keeps its old size. Slots
// made during static construction have one name, which is why GetName checks the locale against
// the array's size. Slots at or past the built-in count are ignored, so for flavours this does
// nothing.
void cfgsyrupdb::SetBuiltinSized(uint32_t uSlot, const wchar_t* pszId, uint32_t uNameCount)
{
    if (uSlot >= m_uBuiltinCount) {
        return;
    }
    AddPlaceholders(uSlot + 1, uNameCount);
    m_vpEntries[uSlot]->sId = pszId;
}

const cfgsyrup* cfgsyrupdb::GetEntry(int32_t iIdx) const
{
    return iIdx < 0 ? nullptr : m_vpEntries.Get(static_cast<uint32_t>(iIdx));
}

int32_t cfgsyrupdb::FindById(const wstr& sId) const
{
    for (uint32_t u = 0; u < m_vpEntries.GetCount(); ++u) {
        const cfgsyrup* pEntry = m_vpEntries.Get(u);
        if (pEntry && pEntry->sId == sId) {
            return static_cast<int32_t>(u);
        }
    }
    return -1;
}

const wstr& cfgsyrupdb::GetId(int32_t iIdx) const
{
    const cfgsyrup* pEntry = GetEntry(iIdx);
    return pEntry ? pEntry->sId : EmptyText();
}

const wstr& cfgsyrupdb::GetName(int32_t iIdx) const
{
    const cfgsyrup* pEntry = GetEntry(iIdx);
    if (!pEntry || pEntry->vsNames.empty()) {
        return EmptyText();
    }
    uint32_t uLocale = g_cfgLocale.GetCurLocale();
    if (uLocale < pEntry->vsNames.size() && !pEntry->vsNames[uLocale].IsEmpty()) {
        return pEntry->vsNames[uLocale];
    }
    return pEntry->vsNames[0];
}

const wstr& cfgsyrupdb::GetGroup(int32_t iIdx) const
{
    const cfgsyrup* pEntry = GetEntry(iIdx);
    return pEntry ? pEntry->sGroup : EmptyText();
}

float cfgsyrupdb::GetRatio(int32_t iIdx, uint32_t uIce) const
{
    const cfgsyrup* pEntry = GetEntry(iIdx);
    if (!pEntry) {
        return DEFAULT_RATIO;
    }
    return uIce ? pEntry->fIceRatio : pEntry->fRatio;
}

int32_t cfgsyrupdb::GetDefaultWater(int32_t iIdx) const
{
    const cfgsyrup* pEntry = GetEntry(iIdx);
    return pEntry ? pEntry->iDefaultWater : 1;
}

uint8_t cfgsyrupdb::IsXCarb(int32_t iIdx) const
{
    const cfgsyrup* pEntry = GetEntry(iIdx);
    return pEntry ? pEntry->bXCarb : 0;
}

uint8_t cfgsyrupdb::GetFlavComboMode(int32_t iIdx) const
{
    const cfgsyrup* pEntry = GetEntry(iIdx);
    return pEntry ? pEntry->uFlavComboMode : 1;
}

uint32_t cfgsyrupdb::GetFlavComboCount(int32_t iIdx) const
{
    const cfgsyrup* pEntry = GetEntry(iIdx);
    return pEntry ? static_cast<uint32_t>(pEntry->vsFlavCombo.size()) : 0;
}

const wstr& cfgsyrupdb::GetFlavComboId(int32_t iIdx, uint32_t uK) const
{
    const cfgsyrup* pEntry = GetEntry(iIdx);
    if (!pEntry || uK >= pEntry->vsFlavCombo.size()) {
        return EmptyText();
    }
    return pEntry->vsFlavCombo[uK];
}

uint32_t cfgsyrupdb::GetCategoryCount()
{
    if ((m_uFlags & FLAG_GROUPED) && m_uCatSortLocale != g_cfgLocale.GetCurLocale()) {
        SortCategories();
    }
    return vCats.GetCount();
}

// Sorts on demand: a locale change costs nothing until a category is asked for. The reference is
// to the database's own object, which ClearEntries deletes and the next load refills.
const cfgsyrupcat& cfgsyrupdb::GetCategory(uint32_t uCat)
{
    ASSERT_TEXT(uCat < vCats.GetCount(), "uCat<vCats.Count()");
    cfgsyrupcat& cat = *vCats[uCat];
    if (cat.uSortLocale != g_cfgLocale.GetCurLocale()) {
        SortList(cat);
    }
    return cat;
}

const wstr& cfgsyrupdb::GetCategoryName(uint32_t uCat) const
{
    const cfgsyrupcat* pCat = vCats.Get(uCat);
    return pCat ? pCat->sName : EmptyText();
}

uint32_t cfgsyrupdb::GetImageCategory(uint32_t uKind) const
{
    return uKind < m_uGfxCount ? m_puImageCats[uKind] : 0;
}

void cfgsyrupdb::LoadDir(uint8_t uPathId, cfgsyrupdb& db)
{
    std::unique_ptr<filesysdiritt> pDir(filesysdiritt::Open(GetSysPath(uPathId)));
    if (!pDir) {
        return;
    }
    wstr sName;
    bool bIsDir = false;
    while (pDir->Next(sName, bIsDir)) {
        if (!bIsDir) {
            // The result is ignored on purpose of the loop going on: a file that cannot be read is
            // logged by LoadFile and the remaining files are still loaded.
            db.LoadFile(uPathId, sName.Str(), false);
        }
    }
}

bool cfgsyrupdb::LoadFile(uint8_t uPathId, const wchar_t* pszName, bool bBuiltin)
{
    const char* szShared = GetSysPath(uPathId, pszName);
    std::vector<uint8_t> vuResTypes;
    std::unique_ptr<xpathdoc> pDoc;
    // Only the extension decides the format: "xml" is parsed directly, and a file with any other
    // extension is opened as a package.
    if (strutil::FileExtLower(pszName) == L"xml") {
        pDoc.reset(szShared ? xpathdoc::Load(szShared) : nullptr);
        if (!pDoc) {
            Log(LOG_ERR, "Could not open %s", ustr(wstr(pszName)).Str());
            return false;
        }
    } else {
        // The shared path buffer does not outlive the next path call.
        astr sPath(szShared ? szShared : "");
        unsigned char* pBuf = nullptr;
        uint32_t uSize = 0;
        if (szShared && g_arcCache.ReadEntry(sPath.Str(), 0, pBuf, uSize)) {
            // ReadEntry hands over an array the caller must free, and the owner does so even when
            // parsing fails.
            std::unique_ptr<unsigned char[]> pOwned(pBuf);
            pDoc.reset(xpathdoc::LoadMemory(pOwned.get(), uSize));
        }
        if (!pDoc) {
            Log(LOG_ERR, "Could not open package %s", ustr(wstr(pszName)).Str());
            return false;
        }
        uint32_t uEntries = 0;
        // If the entry count cannot be read, the type list stays empty. The entries still load,
        // but their package graphics are not registered.
        if (g_arcCache.GetEntryCount(sPath.Str(), uEntries)) {
            vuResTypes = ReadResourceTypes(*pDoc, uEntries);
        }
    }
    LoadDoc(*pDoc, uPathId, pszName, bBuiltin, vuResTypes);
    return true;
}

std::vector<uint8_t> cfgsyrupdb::ReadResourceTypes(xpathcontext& index, uint32_t uEntries)
{
    std::vector<uint8_t> vuResTypes(uEntries, RES_UNKNOWN);
    std::unique_ptr<xpathitt> pRes(index.Select("/*/resources/resource"));
    for (; pRes && pRes->IsValid(); pRes->Next()) {
        wstr sIdx;
        wstr sType;
        uint32_t uIdx = 0;
        pRes->GetText("@idx", sIdx);
        // An index that is no number or lies beyond the archive is skipped, so the write below
        // stays in range. With 3 entries, a PNG at index 1 and another at index 5 give unknown,
        // PNG, unknown. When an index is listed twice, the later element decides.
        if (!strutil::ParseULong(sIdx.Str(), uIdx) || uIdx >= uEntries) {
            continue;
        }
        pRes->GetText("@type", sType);
        vuResTypes[uIdx] = sType == L"image/png" ? RES_PNG : sType == L"image/tga" ? RES_TGA : RES_UNKNOWN;
    }
    return vuResTypes;
}

// One work entry is filled per element. A rejected element leaves it here to be reset and reused;
// an accepted one passes its ownership to the array and a new work entry is made. Each entry is
// stored before the next element is read, so a repeated id within the document is already found by
// FindTarget.
void cfgsyrupdb::LoadDoc(xpathcontext& doc, uint8_t uPathId, const wchar_t* pszName, bool bBuiltin,
                         const std::vector<uint8_t>& vuResTypes)
{
    const source src{uPathId, pszName, bBuiltin, vuResTypes};
    std::unique_ptr<cfgsyrup> pWork(NewEntry(LocaleCount()));
    AddPlaceholders(m_uBuiltinCount, LocaleCount());

    wstr sFileDate;
    doc.GetText("/*/version/date", sFileDate);
    std::unique_ptr<xpathitt> pItt(doc.Select(m_szEntryPath));
    for (; pItt && pItt->IsValid(); pItt->Next()) {
        pWork->Reset();
        pWork->sVersionDate = bBuiltin ? wstr() : sFileDate;
        int32_t iTarget = LoadEntry(*pItt, *pWork, src);
        if (iTarget < 0) {
            continue;
        }
        // For a new entry the index equals the current count, so the array gains its slot through
        // this access and not through Append. For a replacement the old entry is deleted, and
        // pointers obtained earlier from GetEntry become invalid.
        cfgsyrup*& pSlot = m_vpEntries[static_cast<uint32_t>(iTarget)];
        delete pSlot;
        pSlot = pWork.release();
        pWork.reset(NewEntry(LocaleCount()));
    }

    if (m_uFlags & FLAG_GROUPED) {
        SortCategories();
    }
    // Needed after every document, since new entries are in no list yet and a replacement may have
    // changed its group or name.
    RebuildCategories();
}

int32_t cfgsyrupdb::FindTarget(const cfgsyrup& work, bool bBuiltin) const
{
    int32_t iFound = FindById(work.sId);
    if (iFound < 0) {
        uint32_t uNext = m_vpEntries.GetCount();
        // With the two built-in brands and nothing else loaded, the first brand from a file gets
        // index 2; the first flavour gets 0. A built-in element with an id that no slot has is
        // appended like any other.
        return static_cast<int32_t>(uNext > m_uBuiltinCount ? uNext : m_uBuiltinCount);
    }
    if (bBuiltin) {
        return iFound;
    }
    const cfgsyrup* pOld = GetEntry(iFound);
    // Dates are compared as text, not parsed. The comparison is strict, so on equal dates the
    // entry loaded first stays and the later one is skipped.
    return pOld->sVersionDate < work.sVersionDate ? iFound : -1;
}

int32_t cfgsyrupdb::LoadEntry(xpathcontext& entry, cfgsyrup& work, const source& src)
{
    wstr sText;
    entry.GetText("id", work.sId);
    entry.GetText("group", work.sGroup);
    entry.GetText("ratio", sText);
    work.fRatio = LeadingFloat(sText);
    entry.GetText("iceratio", sText);
    work.fIceRatio = LeadingFloat(sText);
    if (!work.vsNames.empty()) {
        entry.GetText("name", work.vsNames[0]);
    }

    // Decided before the graphics are read, so that an element which is not newer than the stored
    // one is dropped early. All ways to reject an element come before Register, so a rejected one
    // cannot change the image sources of the entry that holds this index.
    int32_t iTarget = FindTarget(work, src.bBuiltin);
    if (iTarget < 0) {
        return -1;
    }

    wstr asGfx[GFX_CNT];
    uint32_t auRes[GFX_CNT] = {};
    ReadGraphics(entry, m_ppGfxNames, m_uGfxCount, asGfx, auRes);
    // Whether the element is found decides, not its text. The same goes for xcarb below.
    if (entry.GetText("ncarb", sText)) {
        work.iDefaultWater = 0;
    }
    if (entry.GetText("xcarb", sText)) {
        work.bXCarb = 1;
    }

    if (work.sId.IsEmpty()) {
        Log(LOG_ERR, "E: No ID for syrup in file %s", ustr(wstr(src.pszName)).Str());
        return -1;
    }
    if (!Validate(entry, asGfx, work)) {
        return -1;
    }

    Register(src, 0, iTarget, asGfx, auRes, false);

    if (work.vsNames.empty() || work.vsNames[0].IsEmpty()) {
        Log(LOG_NOTICE, "W: No name for syrup %s", ustr(work.sId).Str());
        if (!work.vsNames.empty()) {
            work.vsNames[0] = work.sId;
        }
    }
    // A missing ice ratio takes over the normal one: ratio 5.4 without an ice ratio gives 5.4 for
    // both. Written as a negated comparison so that NaN is replaced too. The normal ratio has
    // already passed Validate at this point.
    if (!(work.fIceRatio > 0)) {
        work.fIceRatio = work.fRatio;
    }

    std::unique_ptr<xpathitt> pLocalize(entry.Select("localize"));
    for (; pLocalize && pLocalize->IsValid(); pLocalize->Next()) {
        Localize(*pLocalize, iTarget, work, src);
    }
    if (m_uFlags & FLAG_FLAVCOMBO) {
        ReadFlavCombo(entry, work);
    }
    CountCategory(iTarget, work);
    return iTarget;
}

void cfgsyrupdb::Register(const source& src, uint32_t uLocale, int32_t iTarget, const wstr* psGfx,
                          const uint32_t* puRes, bool bSkipEmpty) const
{
    uint32_t uIdx = static_cast<uint32_t>(iTarget);
    for (uint32_t uKind = 0; uKind < m_uGfxCount; ++uKind) {
        if (puRes[uKind] == 0) {
            // Locale 0 is registered without skipping, so an absent graphic is passed on as an
            // empty name. For other locales an absent graphic is left out, and nothing is set for
            // that locale.
            if (!bSkipEmpty || !psGfx[uKind].IsEmpty()) {
                images::SetSourceFile(m_puImageCats[uKind], uLocale, uIdx, psGfx[uKind].Str());
            }
        } else if (src.IsPng(puRes[uKind])) {
            images::SetSource(m_puImageCats[uKind], uLocale, uIdx, src.uPathId, src.pszName,
                              static_cast<uint16_t>(puRes[uKind]), IMGTYPE_PNG);
        }
        // Any other resource (a TGA, an unknown type, beyond the archive) registers nothing.
    }
}

// Name and graphics are read once and applied to each listed locale, so one element can serve
// several. When two elements name the same locale, the later name wins. OnLocalized runs once per
// element, even if none of its locales was found.
void cfgsyrupdb::Localize(xpathcontext& localize, int32_t iTarget, cfgsyrup& work, const source& src)
{
    wstr sName;
    localize.GetText("name", sName);
    wstr asGfx[GFX_CNT];
    uint32_t auRes[GFX_CNT] = {};
    ReadGraphics(localize, m_ppGfxNames, m_uGfxCount, asGfx, auRes);

    std::unique_ptr<xpathitt> pLocales(localize.Select("locale"));
    for (; pLocales && pLocales->IsValid(); pLocales->Next()) {
        wstr sLocale;
        pLocales->GetText(".", sLocale);
        uint32_t uLocale = g_cfgLocale.FindLocale(sLocale.Str());
        if (uLocale == 0) {
            continue; // the built-in locale, or one this dispenser does not have
        }
        Register(src, uLocale, iTarget, asGfx, auRes, true);
        if (!sName.IsEmpty() && uLocale < work.vsNames.size()) {
            work.vsNames[uLocale] = sName;
        }
    }
    OnLocalized(localize, asGfx, work);
}

void cfgsyrupdb::ReadFlavCombo(xpathcontext& entry, cfgsyrup& work)
{
    wstr sUse;
    entry.GetText("flavcombo[1]/use", sUse);
    const char* szList = nullptr;
    if (sUse == L"whitelist") {
        work.uFlavComboMode = 0;
        szList = "flavcombo[1]/whitelist";
    } else if (sUse == L"blacklist") {
        work.uFlavComboMode = 1;
        szList = "flavcombo[1]/blacklist";
    } else {
        // Without a recognised use the entry ends up in blacklist mode with an empty list. Only
        // the first flavcombo element is looked at.
        work.uFlavComboMode = 1;
        return;
    }
    std::unique_ptr<xpathitt> pItems(entry.Select(szList));
    for (; pItems && pItems->IsValid(); pItems->Next()) {
        wstr sId;
        pItems->GetText(".", sId);
        work.vsFlavCombo.push_back(sId);
    }
}

void cfgsyrupdb::CountCategory(int32_t iTarget, const cfgsyrup& work)
{
    if (static_cast<uint32_t>(iTarget) < m_uBuiltinCount) {
        return; // built-in slots belong to no category
    }
    uint32_t uCat = 0;
    if ((m_uFlags & FLAG_GROUPED) && !work.sGroup.IsEmpty()) {
        // The search starts at 1 because category 0 stands for entries without a group. If no name
        // matches, uCat ends at the old count, which is exactly the index the appended category
        // gets: with 3 categories the new one becomes number 3.
        for (uCat = 1; uCat < vCats.GetCount(); ++uCat) {
            if (vCats[uCat]->sName == work.sGroup) {
                break;
            }
        }
        if (uCat == vCats.GetCount()) {
            vCats.Append(NewCategory(work.sGroup));
        }
    }
    // Only an upper bound: the element may replace one counted before.
    ++vCats[uCat]->uCount;
}

void cfgsyrupdb::SortCategories()
{
    m_uCatSortLocale = g_cfgLocale.GetCurLocale();
    int32_t iLast = static_cast<int32_t>(vCats.GetCount()) - 1;
    // Starts at position 1, so category 0 keeps its place. Only the pointers are swapped; each
    // category keeps its own list and count.
    QuickSort(
        1, iLast,
        [this](int32_t iA, int32_t iB) {
            return vCats[static_cast<uint32_t>(iB)]->sName < vCats[static_cast<uint32_t>(iA)]->sName;
        },
        [this](int32_t iA, int32_t iB) {
            std::swap(vCats[static_cast<uint32_t>(iA)], vCats[static_cast<uint32_t>(iB)]);
        });
}

void cfgsyrupdb::SortList(cfgsyrupcat& cat)
{
    // Also protects the access to the first item below. A category can be empty when its last
    // entry was replaced by one with another group, because categories are removed only by
    // ClearEntries.
    if (cat.viList.empty()) {
        return; // an empty list is never sorted
    }
    cat.uSortLocale = g_cfgLocale.GetCurLocale();
    std::vector<int32_t>& vi = cat.viList;
    // Category 0 keeps its "no entry" item first.
    int32_t iFirst = vi[0] < 0 ? 1 : 0;
    QuickSort(
        iFirst, static_cast<int32_t>(vi.size()) - 1,
        [this, &vi](int32_t iA, int32_t iB) {
            return m_pfnOrder(*this, vi[static_cast<size_t>(iA)], vi[static_cast<size_t>(iB)]);
        },
        [&vi](int32_t iA, int32_t iB) { std::swap(vi[static_cast<size_t>(iA)], vi[static_cast<size_t>(iB)]); });
}

// Example for brands: index 2 in group A and index 3 without a group give category 0 the list -1,
// 3 and category A the list 2. Indexes 0 and 1 are built in and appear in neither.
void cfgsyrupdb::RebuildCategories()
{
    for (uint32_t uCat = 0; uCat < vCats.GetCount(); ++uCat) {
        cfgsyrupcat& cat = *vCats[uCat];
        cat.viList.clear();
        // Room for what was counted; the list still grows past it if needed.
        cat.viList.reserve(cat.uCount + (uCat == 0 ? 1 : 0));
        if (uCat == 0) {
            cat.viList.push_back(-1);
        }
        for (uint32_t u = m_uBuiltinCount; u < m_vpEntries.GetCount(); ++u) {
            const cfgsyrup* pEntry = m_vpEntries.Get(u);
            if (!pEntry) {
                continue;
            }
            // In a grouped database category 0 has an empty name, so entries with an empty group
            // match it without a special case. An ungrouped database puts everything there.
            bool bBelongs = (m_uFlags & FLAG_GROUPED) ? pEntry->sGroup == cat.sName : uCat == 0;
            if (bBelongs) {
                cat.viList.push_back(static_cast<int32_t>(u));
            }
        }
        // Replaces the upper bound from CountCategory with the real number of items, including the
        // -1 of category 0.
        cat.uCount = static_cast<uint32_t>(cat.viList.size());
        cat.uSortLocale = g_cfgLocale.GetCurLocale();
        SortList(cat);
    }
}

namespace {

// Both databases are defined further up and read these settings in their constructors. That works
// because the settings consist of constants and addresses only, so they are initialized before any
// constructor runs. A value computed at run time would break this.
const cfgsyrupdb::dbconfig BRAND_CONFIG = {
    GFX_NAMES,        cfgsyrupdb::GFX_CNT, "/brandlist/brand", cfgsyrupdb::FLAG_GROUPED | cfgsyrupdb::FLAG_FLAVCOMBO,
    BRAND_IMAGE_CATS, BRAND_BUILTIN_CNT,   GreaterByName,      "brand"};
const cfgsyrupdb::dbconfig FLAVOR_CONFIG = {
    GFX_NAMES, cfgsyrupdb::GFX_CNT, "/flavorlist/flavor", 0, FLAVOR_IMAGE_CATS, 0, GreaterByName, "flavor"};

// The checks both databases make, with their own wording.
bool ValidateEntry(const wstr* psGfx, const cfgsyrup& syrup, const char* szRatioError, const char* szGfxError)
{
    // A ratio that is no finite number is as unusable as a missing one.
    if (!(syrup.fRatio > 0) || !std::isfinite(syrup.fRatio)) {
        Log(LOG_ERR, szRatioError, ustr(syrup.sId).Str());
        return false;
    }
    if (psGfx[0].IsEmpty()) {
        Log(LOG_ERR, szGfxError, ustr(syrup.sId).Str());
        return false;
    }
    return true;
}

} // namespace

cfgbranddb::cfgbranddb() : cfgsyrupdb(BRAND_CONFIG)
{
    // Static construction: no locale list yet, and no image library to reset.
    for (uint32_t u = 0; u < BRAND_BUILTIN_CNT; ++u) {
        SetBuiltinSized(u, BUILTIN_BRAND_IDS[u], STATIC_LOCALE_COUNT);
    }
}

void cfgbranddb::Clear()
{
    // The base call deletes all entries including the built-in ones, so it has to come first. The
    // new slots get names arrays for the locale count of this moment.
    cfgsyrupdb::Clear();
    for (uint32_t u = 0; u < BRAND_BUILTIN_CNT; ++u) {
        SetBuiltin(u, BUILTIN_BRAND_IDS[u]);
    }
}

bool cfgbranddb::Validate(xpathcontext&, const wstr* psGfx, const cfgsyrup& syrup)
{
    return ValidateEntry(psGfx, syrup, "E: Ratio invalid or missing for brand %s",
                         "E: No default graphic for brand %s");
}

cfgflavordb::cfgflavordb() : cfgsyrupdb(FLAVOR_CONFIG) {}

bool cfgflavordb::Validate(xpathcontext&, const wstr* psGfx, const cfgsyrup& syrup)
{
    return ValidateEntry(psGfx, syrup, "E: Ratio invalid or missing for flavor %s",
                         "E: No default graphic for flavor %s");
}

void LoadBrands()
{
    // The result is not checked: without the water package the slots keep the ids given by the
    // constructor, and the brands folder is still loaded.
    vBrandDb.LoadFile(SYSPATH_IMAGES, WATER_BRAND_FILE, true);
    cfgsyrupdb::LoadDir(SYSPATH_BRANDS, vBrandDb);
}

void LoadFlavors()
{
    cfgsyrupdb::LoadDir(SYSPATH_FLAVORS, vFlavorDb);
}
