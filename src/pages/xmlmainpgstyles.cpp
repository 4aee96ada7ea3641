/*
 * Turns style elements of an XML document into button layouts. LoadStyle starts from a copy of the
 * default layout, replaces its images, then lays the state elements over each state row, the later
 * one winning. The record goes into vpStyles and its index into the context's mapStyles, which
 * GetStyle uses to find it again. The two belong together: after Clear, a context filled earlier
 * could lead an id to a different, newer record. mapGfx has to be filled before LoadStyle, since
 * graphic ids are resolved while reading.
 */
#include "pages/xmlmainpgstyles.h"

#include "controls/flexibtn.h"
#include "gfx/gfxdc_vivante.h"
#include "images/images.h"
#include "pages/xmlmainpglayout.h"
#include "runtime/logger.h"
#include "storage/xpathdoc.h"

namespace {

// The state elements in record order, and the element whose values a
// sold-out state takes before soall.
const wchar_t* const STATE_NAMES[FLEXI_STATE_COUNT] = {
    L"ready", L"notready", L"active", L"inactive", L"soldout", L"soldoutnotready", L"soldoutinactive",
};
const wchar_t* const SOLDOUT_BASE[FLEXI_STATE_COUNT] = {
    nullptr, nullptr, nullptr, nullptr, L"ready", L"notready", L"inactive",
};
const wchar_t* const PART_NAMES[FLEXILOC_COUNT] = {L"main", L"touch", L"cursor", L"dec1", L"dec2"};
const wchar_t* const VARIANT_NAMES[] = {L"gfx", L"pressgfx", L"outgfx", L"gray"};

flexilayout MakeDefaultStyle()
{
    flexilayout l;
    flexibtn::DefaultLayout(&l);
    l.auCursor[0] = IMGCAT_FIXED;
    l.auCursor[1] = xmlmainpgstyles::DEFAULT_CURSOR_IDX;
    for (flexistaterow& row : l.aState)
        row.aPlace[FLEXILOCCURSOR].byAlpha = xmlmainpgstyles::DEFAULT_CURSOR_ALPHA;
    return l;
}

// A missing element leaves the caller's values alone, so the default image survives. An element
// with an id not in mapGfx sets category 0, no image, and so does replace the default.
void ReadImage(const xmlmainpgctx& ctx, xpathcontext& style, const wchar_t* pName, uint32_t& uCat, uint32_t& uIdx)
{
    wstr sId;
    if (!style.GetText(pName, sId))
        return;
    auto it = ctx.mapGfx.find(sId);
    uCat = it != ctx.mapGfx.end() ? it->second.uCat : 0;
    uIdx = it != ctx.mapGfx.end() ? it->second.uIdx : 0;
}

} // namespace

bool IsEmptyImage(const mainimg& img)
{
    const gfxdc& dc = images::GetImage(img.uCat, img.uIdx);
    return dc.GetWidth() == 0 || dc.GetHeight() == 0;
}

std::unique_ptr<xpathcontext> SelectFirst(xpathcontext& ctx, const xpathstr& sExpr)
{
    std::unique_ptr<xpathitt> pItt(ctx.Select(sExpr));
    if (!pItt || pItt->GetCount() == 0)
        return nullptr;
    pItt->First();
    return pItt;
}

xmlmainpgstyles::xmlmainpgstyles()
{
    vpStyles.reserve(10);
    // Builds the shared default now, so the first LoadStyle only copies it.
    DefaultStyle();
}

xmlmainpgstyles::~xmlmainpgstyles() = default;

void xmlmainpgstyles::Clear()
{
    vpStyles.clear();
}

const flexilayout& xmlmainpgstyles::DefaultStyle()
{
    static const flexilayout s_default = MakeDefaultStyle();
    return s_default;
}

const flexilayout* xmlmainpgstyles::GetStyle(const xmlmainpgctx& ctx, const wstr& sId) const
{
    auto it = ctx.mapStyles.find(sId);
    // The range check also gives null for an index left over from before Clear, as long as the
    // list is still shorter.
    if (it == ctx.mapStyles.end() || it->second >= vpStyles.size())
        return nullptr;
    return vpStyles[it->second].get();
}

void xmlmainpgstyles::ReadImages(const xmlmainpgctx& ctx, xpathcontext& style, flexilayout& l)
{
    ReadImage(ctx, style, L"touch", l.auTouch[0], l.auTouch[1]);
    ReadImage(ctx, style, L"cursor", l.auCursor[0], l.auCursor[1]);
    ReadImage(ctx, style, L"dec1", l.auDecSet[0], l.auDecIdx[0]);
    ReadImage(ctx, style, L"dec2", l.auDecSet[1], l.auDecIdx[1]);
}

void xmlmainpgstyles::LoadStyle(xmlmainpgctx& ctx, xpathcontext& doc, const wstr& sId)
{
    if (ctx.mapStyles.count(sId) != 0)
        return;
    std::unique_ptr<xpathcontext> pStyle =
        SelectFirst(doc, wstr(L"/ui/styles/style[@id=") + XPathLiteral(sId.Str()) + L"]");
    if (!pStyle)
        return;
    // Tested before the map is touched, so a refused id stays unknown and GetStyle returns null
    // for it.
    if (vpStyles.size() >= STYLE_MAX) {
        Log(LOG_WARNING, "ui.xml: more than %u styles, style %ls left out", STYLE_MAX, sId.Str());
        return;
    }
    // The size before the push is the new record's index: the third style gets 2.
    ctx.mapStyles[sId] = static_cast<uint32_t>(vpStyles.size());
    // Each record has its own allocation, so references to it stay valid when the vector grows.
    vpStyles.push_back(std::make_unique<flexilayout>(DefaultStyle()));
    flexilayout& l = *vpStyles.back();
    ReadImages(ctx, *pStyle, l);

    std::unique_ptr<xpathcontext> pAll = SelectFirst(*pStyle, L"all");
    std::unique_ptr<xpathcontext> pSoAll = SelectFirst(*pStyle, L"soall");
    for (uint32_t s = 0; s < FLEXI_STATE_COUNT; s++) {
        ApplyStyleState(pAll.get(), l.aState[s]);
        // For soldoutnotready the order is all, notready, soall, soldoutnotready. Without a soall
        // element the base is skipped too, leaving all, then soldoutnotready.
        if (SOLDOUT_BASE[s] && pSoAll) {
            ApplyStyleState(SelectFirst(*pStyle, SOLDOUT_BASE[s]).get(), l.aState[s]);
            ApplyStyleState(pSoAll.get(), l.aState[s]);
        }
        ApplyStyleState(SelectFirst(*pStyle, STATE_NAMES[s]).get(), l.aState[s]);
    }
}

void xmlmainpgstyles::ApplyStyleState(xpathcontext* pState, flexistaterow& row)
{
    if (pState == nullptr)
        return;
    wstr sVariant;
    if (pState->GetText(L"gfx", sVariant)) {
        // The position in VARIANT_NAMES is the stored value, so gray gives 3; an unlisted word
        // keeps the variant set by an earlier element.
        for (uint32_t v = 0; v < sizeof(VARIANT_NAMES) / sizeof(VARIANT_NAMES[0]); v++)
            if (sVariant == VARIANT_NAMES[v])
                row.uVariant = v;
    }
    for (uint32_t p = 0; p < FLEXILOC_COUNT; p++)
        xmlmainpglayout::ReadItem(SelectFirst(*pState, PART_NAMES[p]).get(), row.aPlace[p]);
}
