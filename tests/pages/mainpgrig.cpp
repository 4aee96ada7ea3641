/*
 * Feeds the main-page layout code from XML text and small tables instead of files and a full page.
 * A test builds a document with UiWith and UiDoc, then hands it to layoutrun::Load, which loads
 * the styles into the owner before the layouts that may ask for them. The layout puts its
 * questions about styles and images to testowner, which answers from its context and item map.
 */
#include "mainpgrig.h"

#include <gtest/gtest.h>

namespace {

void DeliverToTree(uint32_t, uint32_t uCode, int32_t iA, int32_t iB)
{
    // The signed event values are cast to unsigned bit for bit, so -1 arrives as 0xFFFFFFFF.
    if (TreeForEvents() != nullptr)
        control::Broadcast(TreeForEvents(), BCAST_SUBTREE, nullptr, uCode, static_cast<uint32_t>(iA),
                           static_cast<uint32_t>(iB));
}

} // namespace

const appsink::pagehooks TREE_HOOKS = {DeliverToTree, nullptr, nullptr};

controlstack*& TreeForEvents()
{
    // Handed out by reference so a test can assign it. The tree is not owned: set it back to null
    // before the tree dies.
    static controlstack* s_pTree = nullptr;
    return s_pTree;
}

std::unique_ptr<xpathdoc> UiDoc(const std::string& sXml)
{
    std::unique_ptr<xpathdoc> pDoc(xpathdoc::LoadMemory(sXml.data(), sXml.size()));
    // A failed parse marks the test but still returns null, so callers check before use.
    EXPECT_TRUE(pDoc) << sXml;
    return pDoc;
}

std::string UiWith(const std::string& sLayouts, const std::string& sStyles)
{
    return "<ui><layouts>" + sLayouts + "</layouts><styles>" + sStyles + "</styles></ui>";
}

const flexilayout* testowner::GetStyle(const xmlmainpgctx& c, const wstr& sId) const
{
    return styles.GetStyle(c, sId);
}

const flexilayout* testowner::DefaultStyle() const
{
    return &xmlmainpgstyles::DefaultStyle();
}

mainimg testowner::ResolveGfx(const xmlmainpgctx& c, uint32_t, const wstr& sId) const
{
    auto it = c.mapGfx.find(sId);
    return it != c.mapGfx.end() ? it->second : mainimg{0, 0};
}

void testowner::GetItemImages(uint32_t, uint32_t uId, mainimg aOut[FLEXI_VARIANT_CNT]) const
{
    // All variants are cleared first, so an unknown id leaves no stale values in the caller's
    // array.
    for (uint32_t v = 0; v < FLEXI_VARIANT_CNT; v++)
        aOut[v] = mainimg{0, 0};
    auto it = mapItems.find(uId);
    if (it != mapItems.end())
        aOut[0] = it->second;
}

void testowner::LoadAllStyles(xpathdoc& doc)
{
    std::unique_ptr<xpathitt> pItt(doc.Select("/ui/styles/style"));
    for (pItt->First(); pItt->IsValid(); pItt->Next()) {
        wstr sId;
        pItt->GetText("@id", sId);
        styles.LoadStyle(ctx, doc, sId);
    }
}

// The layout keeps to the owner declared before it, which is therefore constructed first and
// destroyed last.
layoutrun::layoutrun() : lay(&owner, &owner, 1, rect{0, 0, 1024, 768})
{
    const uint32_t BASES[XMLMAINPG_GRP_CNT] = {0, 100, 200, 300, 400, 500};
    for (uint32_t g = 0; g < XMLMAINPG_GRP_CNT; g++)
        aRanges[g] = xmlmainpgrange{BASES[g], 0};
}

void layoutrun::Load(xpathdoc& doc, const std::string& sConfig, bool bCompact)
{
    std::unique_ptr<xpathdoc> pConfig = UiDoc(sConfig);
    ASSERT_TRUE(pConfig);
    std::unique_ptr<xpathcontext> pElem = SelectFirst(*pConfig, L"/*");
    // Ends Load early with the stack unloaded. The element is declared after its document and so
    // is released before it.
    ASSERT_TRUE(pElem);
    owner.LoadAllStyles(doc);
    lay.LoadLayouts(owner.ctx, doc, *pElem, aRanges, want, bCompact);
}

std::vector<uint32_t> layoutrun::Ids() const
{
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < lay.GetButtonCount(); i++)
        v.push_back(lay.GetButton(i)->GetId());
    return v;
}
