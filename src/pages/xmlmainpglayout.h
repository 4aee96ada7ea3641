// One stack of main-screen buttons built from the layout elements of
// "ui.xml" that a configuration names: single items, named items and
// buttons spread along lines, only as many as the settings call for. The
// owner page answers for styles, graphics and the buttons' item images.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "controls/flexibtn.h"
#include "pages/pages.h"
#include "pages/xmlmainpgstyles.h"
#include "runtime/bitfield.h"

class xpathcontext;

// The button groups, in build order.
constexpr uint32_t XMLMAINPG_GRP_CNT = 6;
enum : uint32_t {
    XMLMAINPG_GRP_DECORATIONS = 0,
    XMLMAINPG_GRP_BRAND = 1,
    XMLMAINPG_GRP_WATER = 2,
    XMLMAINPG_GRP_FLAVOR = 3,
    XMLMAINPG_GRP_SIZE = 4,
    XMLMAINPG_GRP_WATERSEL = 5,
};

// The pour and cancel arrangements of the size group.
enum : uint32_t { POURCANCEL_COMBO = 0, POURCANCEL_POUR_CANCEL = 1, POURCANCEL_CANCEL_POUR = 2 };

// Ids inside the size and flavour ranges with a fixed role.
enum : uint32_t {
    SIZEID_COMBO = 4,
    SIZEID_CANCEL_FIRST = 5,
    SIZEID_POUR = 6,
    SIZEID_CANCEL = 7,
    FLAVID_NOFLAVOR = 8,
};
constexpr uint32_t MAINPG_SIZE_CNT = 4;
constexpr uint32_t WATERSEL_CNT = 3;

// Touch modes of the built buttons.
constexpr uint32_t MAINPG_TOUCH_ITEM = 2;
constexpr uint32_t MAINPG_TOUCH_DECORATION = FLEXI_NO_TOUCH;

// One group's button ids: first id and number of ids.
struct xmlmainpgrange {
    uint32_t uBase;
    uint32_t uCount;
};

// What the settings ask the groups for.
struct xmlmainpgwant {
    uint32_t uPourCancel = POURCANCEL_COMBO;
    uint8_t bCrew = 1;
    uint8_t bSodaFirst = 0;                         // water button 0 pours soda
    uint8_t abSize[MAINPG_SIZE_CNT] = {1, 1, 1, 1}; // cup sizes enabled
    uint32_t uWaterSel = 0;                         // bit n: water selection n is wanted
};

// The main page, as the layouts see it.
class xmlmainpgowner
{
public:
    virtual const flexilayout* GetStyle(const xmlmainpgctx& ctx, const wstr& sId) const = 0;
    virtual const flexilayout* DefaultStyle() const = 0;
    virtual mainimg ResolveGfx(const xmlmainpgctx& ctx, uint32_t uStack, const wstr& sId) const = 0;
    virtual void GetItemImages(uint32_t uStack, uint32_t uId, mainimg aOut[FLEXI_VARIANT_CNT]) const = 0;

protected:
    ~xmlmainpgowner() = default;
};

class xmlmainpglayout : public pagestack
{
public:
    // Bounds that keep a hostile file from building without end.
    static constexpr uint32_t BTN_MAX = 512;
    static constexpr uint32_t CHILD_MAX = 256;
    static constexpr uint32_t COLUMN_MAX = 64;
    static constexpr int32_t ITEMCOUNT_MAX = 64;
    static constexpr int32_t COORD_LIMIT = 16384;
    static constexpr double SCALE_MAX = 16.0;

    // The page that owns the stack and answers as its owner.
    xmlmainpglayout(page* pPage, xmlmainpgowner* pOwner, uint32_t uStack, const rect& r);
    ~xmlmainpglayout() override;

    // Rebuilds every button; each range's count becomes the ids its group used.
    void LoadLayouts(const xmlmainpgctx& ctx, xpathcontext& doc, xpathcontext& config,
                     xmlmainpgrange aRanges[XMLMAINPG_GRP_CNT], const xmlmainpgwant& want, bool bCompact);
    void Clear();
    // Every button goes back to the button default layout, so that the
    // style records can be freed while the buttons still stand.
    void DropStyles();
    // The first button of that id in creation order; null when none.
    flexibtn* FindButton(uint32_t uId) const;
    uint32_t GetButtonCount() const { return static_cast<uint32_t>(vButtons.size()); }
    flexibtn* GetButton(uint32_t uIdx) const { return vButtons[uIdx].get(); }

    static const wchar_t* GroupName(uint32_t uLayoutGroup);
    // A placement element (or none) applied to a placement.
    static void ReadItem(xpathcontext* pElem, flexiplace& pl);
    // The enabled and extra sets of a group with that many ids.
    static void WantedSets(uint32_t uGroup, uint32_t uCount, const xmlmainpgwant& want, bitfield& enabled,
                           bitfield& extra);

private:
    struct fixedname {
        const wchar_t* pName;
        uint32_t uId;
    };
    // The state of one group's build, handed down to items and lines.
    struct groupbuild {
        const xmlmainpgctx* pCtx;
        const flexilayout* pStyle;
        uint32_t uBase;
        uint32_t uNext;
        bitfield* pEnabled; // null for the decorations
        bool bDecorations;
    };

    static void FixedNames(uint32_t uGroup, const xmlmainpgwant& want, const fixedname*& pNames, uint32_t& uCount);
    // The group's count, or -1 when the layout does not exist.
    int32_t BuildGroup(const xmlmainpgctx& ctx, xpathcontext& doc, const wstr& sLayoutId, uint32_t uGroup,
                       const xmlmainpgwant& want, uint32_t uBase, bitfield* pEnabled, bitfield* pExtra);
    void PlaceFixedNames(xpathcontext& layout, groupbuild& b, const fixedname* pNames, uint32_t uNames, bitfield& extra,
                         uint32_t& uCount);
    void RestyleFixedNames(xpathcontext& layout, const groupbuild& b, const fixedname* pNames, uint32_t uNames);
    // False when the walk should end.
    bool TakeNext(groupbuild& b, uint32_t& uId);
    void AddItem(xpathcontext& elem, groupbuild& b, uint32_t uId);
    void BuildCollimation(xpathcontext& coll, groupbuild& b);
    void BuildColumn(xpathcontext& column, groupbuild& b, bool bStagger, uint32_t uCount);
    flexibtn* NewButton(const groupbuild& b, uint32_t uId, const flexilayout* pStyle, const flexiplace& pl);
    void SetItemImages(const xmlmainpgrange aRanges[XMLMAINPG_GRP_CNT]);

    std::vector<std::unique_ptr<flexibtn>> vButtons;
    xmlmainpgowner* pgOwner;
    uint8_t m_byCapLogged;
};
