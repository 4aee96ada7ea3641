// The main screen's button styles: the load context of one reading of
// "ui.xml" (style and graphics maps), the style records that the loaded
// buttons keep by reference, the screen's default style and the readers
// of style, state and placement elements.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "controls/flexilayout.h"
#include "runtime/wstr.h"

class xpathcontext;
class xpathstr;

// An image of the image library; category 0 is none.
struct mainimg {
    uint32_t uCat;
    uint32_t uIdx;
};

// Whether the image library has no pixels for the image.
bool IsEmptyImage(const mainimg& img);

// What lives for one load: style id to index in the style list, graphic id
// to image, both ordered by the ids' code values.
struct xmlmainpgctx {
    std::map<wstr, uint32_t> mapStyles;
    std::map<wstr, mainimg> mapGfx;
};

class xmlmainpgstyles
{
public:
    // Hostile files cannot make more records than this.
    static constexpr uint32_t STYLE_MAX = 256;
    static constexpr uint32_t DEFAULT_CURSOR_IDX = 58;
    static constexpr uint8_t DEFAULT_CURSOR_ALPHA = 220;

    xmlmainpgstyles();
    ~xmlmainpgstyles();
    xmlmainpgstyles(const xmlmainpgstyles&) = delete;
    xmlmainpgstyles& operator=(const xmlmainpgstyles&) = delete;

    // Frees every record: whoever holds one must have let it go.
    void Clear();
    // Loads the style of that id from the document's ui/styles unless it is
    // known already; an id without a style element stays unknown.
    void LoadStyle(xmlmainpgctx& ctx, xpathcontext& doc, const wstr& sId);
    // The record of a loaded style; null for an unknown id.
    const flexilayout* GetStyle(const xmlmainpgctx& ctx, const wstr& sId) const;
    uint32_t GetCount() const { return static_cast<uint32_t>(vpStyles.size()); }
    const flexilayout& GetRecord(uint32_t uIdx) const { return *vpStyles[uIdx]; }

    // The screen's default style, made once and never freed.
    static const flexilayout& DefaultStyle();
    // One state element (or none) applied to a state block.
    static void ApplyStyleState(xpathcontext* pState, flexistaterow& row);

private:
    void ReadImages(const xmlmainpgctx& ctx, xpathcontext& style, flexilayout& l);

    std::vector<std::unique_ptr<flexilayout>> vpStyles;
};

// A context on the first node the expression selects; null when none.
std::unique_ptr<xpathcontext> SelectFirst(xpathcontext& ctx, const xpathstr& sExpr);
