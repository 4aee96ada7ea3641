// The brand and flavour databases: entries read from the brand and flavour
// files and packages (resource archives whose entry 0 is the XML document),
// their graphics registered with the image library, and category lists
// sorted by name for the current locale.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/library.h"
#include "runtime/wstr.h"

class xpathcontext;

// One brand or flavour.
class cfgsyrup
{
public:
    // The names array gets one slot per locale.
    explicit cfgsyrup(uint32_t uNameCount);

    // Empty texts and names, ratios 0, carbonated water, no combination list.
    void Reset();

    wstr sId;
    wstr sGroup;
    wstr sVersionDate; // empty for built-in loads
    float fRatio = 0;
    float fIceRatio = 0;
    int32_t iDefaultWater = 1; // 1 carbonated, 0 non-carbonated
    uint8_t bXCarb = 0;
    uint8_t uFlavComboMode = 1; // 0 whitelist, 1 blacklist
    std::vector<wstr> vsNames;  // by locale index
    std::vector<wstr> vsFlavCombo;
};

// One category: entry indexes sorted by name. Category 0 starts with -1,
// the choice of no entry.
class cfgsyrupcat
{
public:
    uint32_t uCount = 0; // items in the list (an upper bound while loading)
    uint32_t uSortLocale = 0;
    wstr sName;
    std::vector<int32_t> viList;
};

class cfgsyrupdb
{
public:
    // Resource types of a package's entries.
    enum : uint8_t { RES_UNKNOWN = 0, RES_PNG = 1, RES_TGA = 2 };
    // Flags.
    static const uint32_t FLAG_GROUPED = 0x1;
    static const uint32_t FLAG_FLAVCOMBO = 0x2;
    // Graphic kinds of both databases.
    static const uint32_t GFX_CNT = 5;
    // Archive entries an image source can name.
    static const uint32_t RES_ENTRY_MAX = 0xFFFF;

    // Greater-than of two list items (entry indexes, -1 before all).
    typedef bool (*entryorder)(const cfgsyrupdb& db, int32_t iA, int32_t iB);

    virtual ~cfgsyrupdb();
    cfgsyrupdb(const cfgsyrupdb&) = delete;
    cfgsyrupdb& operator=(const cfgsyrupdb&) = delete;

    // Deletes entries and categories, makes an empty category 0 and
    // resets the database's image sets.
    virtual void Clear();

    // A brand or flavour file (".xml") or package from the folder of the
    // path id. True when the document could be read, even with entries
    // rejected.
    bool LoadFile(uint8_t uPathId, const wchar_t* pszName, bool bBuiltin);
    // Every file of the path id's folder, in the order the folder lists them.
    static void LoadDir(uint8_t uPathId, cfgsyrupdb& db);
    // The steps after the document is read: the entries of a parsed
    // document, with one resource type per archive entry (empty for a
    // plain file). The path id and name are the package's, for the images.
    void LoadDoc(xpathcontext& doc, uint8_t uPathId, const wchar_t* pszName, bool bBuiltin,
                 const std::vector<uint8_t>& vuResTypes);
    // A package's index document names the type of its archive entries
    // ("resources"); one type per entry, unknown where it names none.
    static std::vector<uint8_t> ReadResourceTypes(xpathcontext& index, uint32_t uEntries);

    // Makes the built-in slots up to this one and gives it the id.
    void SetBuiltin(uint32_t uSlot, const wchar_t* pszId);

    uint32_t GetCount() const { return m_vpEntries.GetCount(); }
    uint32_t GetBuiltinCount() const { return m_uBuiltinCount; }
    // The entry at the index, or null.
    const cfgsyrup* GetEntry(int32_t iIdx) const;
    int32_t FindById(const wstr& sId) const;
    const wstr& GetId(int32_t iIdx) const;
    // The current locale's name, falling back to locale 0's.
    const wstr& GetName(int32_t iIdx) const;
    const wstr& GetGroup(int32_t iIdx) const;
    // Ice 0 without ice, 1 with ice; 5.0 without an entry.
    float GetRatio(int32_t iIdx, uint32_t uIce) const;
    int32_t GetDefaultWater(int32_t iIdx) const;
    uint8_t IsXCarb(int32_t iIdx) const;
    uint8_t GetFlavComboMode(int32_t iIdx) const;
    uint32_t GetFlavComboCount(int32_t iIdx) const;
    const wstr& GetFlavComboId(int32_t iIdx, uint32_t uK) const;

    // Categories are sorted again for a changed locale first.
    uint32_t GetCategoryCount();
    const cfgsyrupcat& GetCategory(uint32_t uCat);
    const wstr& GetCategoryName(uint32_t uCat) const;

    // The image category of a graphic kind.
    uint32_t GetImageCategory(uint32_t uKind) const;
    // Used by the database's own log lines: "brand" or "flavor".
    const char* GetObjectName() const { return m_szObject; }

    static constexpr float DEFAULT_RATIO = 5.0f;

    // How a database is set up.
    struct dbconfig {
        const wchar_t* const* ppGfxNames;
        uint32_t uGfxCount;
        const char* szEntryPath;
        uint32_t uFlags;
        const uint32_t* puImageCats;
        uint32_t uBuiltinCount;
        entryorder pfnOrder;
        const char* szObject;
    };

protected:
    explicit cfgsyrupdb(const dbconfig& config);

    // False (with a log line) rejects the entry.
    virtual bool Validate(xpathcontext& entry, const wstr* psGfx, const cfgsyrup& syrup) = 0;
    // After the locales of one "localize" element have been applied.
    virtual void OnLocalized(xpathcontext& locale, const wstr* psGfx, cfgsyrup& syrup);

    // Deletes everything and makes an empty category 0 (no image reset).
    void ClearEntries();
    // SetBuiltin with names arrays of the given size.
    void SetBuiltinSized(uint32_t uSlot, const wchar_t* pszId, uint32_t uNameCount);

private:
    struct source;
    void AddPlaceholders(uint32_t uUpTo, uint32_t uNameCount);
    // The index the element goes to, or -1 when it is skipped.
    int32_t LoadEntry(xpathcontext& entry, cfgsyrup& work, const source& src);
    int32_t FindTarget(const cfgsyrup& work, bool bBuiltin) const;
    void Register(const source& src, uint32_t uLocale, int32_t iTarget, const wstr* psGfx, const uint32_t* puRes,
                  bool bSkipEmpty) const;
    void Localize(xpathcontext& localize, int32_t iTarget, cfgsyrup& work, const source& src);
    static void ReadFlavCombo(xpathcontext& entry, cfgsyrup& work);
    void CountCategory(int32_t iTarget, const cfgsyrup& work);
    void RebuildCategories();
    void SortCategories();
    void SortList(cfgsyrupcat& cat);

    const wchar_t* const* m_ppGfxNames;
    uint32_t m_uGfxCount;
    const char* m_szEntryPath;
    uint32_t m_uFlags;
    const uint32_t* m_puImageCats;
    uint32_t m_uBuiltinCount;
    entryorder m_pfnOrder;
    const char* m_szObject;
    vppArray<cfgsyrup> m_vpEntries;
    vppArray<cfgsyrupcat> vCats;
    uint32_t m_uCatSortLocale = 0;
};

class cfgbranddb : public cfgsyrupdb
{
public:
    cfgbranddb();
    // Also makes the two built-in slots again.
    void Clear() override;

    static const uint32_t BUILTIN_WATER = 0;
    static const uint32_t BUILTIN_SODA = 1;

protected:
    bool Validate(xpathcontext& entry, const wstr* psGfx, const cfgsyrup& syrup) override;
};

class cfgflavordb : public cfgsyrupdb
{
public:
    cfgflavordb();

protected:
    bool Validate(xpathcontext& entry, const wstr* psGfx, const cfgsyrup& syrup) override;
};

extern cfgbranddb vBrandDb;
extern cfgflavordb vFlavorDb;

// The built-in water brand package, then the brands folder.
void LoadBrands();
void LoadFlavors();
