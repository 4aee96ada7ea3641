// Helpers of the main-screen tests: a "ui.xml" parsed from memory and a
// small owner page that answers for styles, graphics and item images the
// way the main page does, from tables the test fills.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "pages/xmlmainpglayout.h"
#include "services/appsink.h"
#include "storage/xpathdoc.h"

// Page events go at once into this tree (none: nowhere) while TREE_HOOKS
// are installed, as the page manager delivers them.
controlstack*& TreeForEvents();
extern const appsink::pagehooks TREE_HOOKS;

// A document of the text; fails the test when it is not well-formed.
std::unique_ptr<xpathdoc> UiDoc(const std::string& sXml);
// "<ui><layouts>" + layouts + "</layouts><styles>" + styles + "</styles></ui>".
std::string UiWith(const std::string& sLayouts, const std::string& sStyles = "");

class testowner : public page, public xmlmainpgowner
{
public:
    controlstack* GetControl(uint32_t) override { return nullptr; }
    const flexilayout* GetStyle(const xmlmainpgctx& ctx, const wstr& sId) const override;
    const flexilayout* DefaultStyle() const override;
    mainimg ResolveGfx(const xmlmainpgctx& ctx, uint32_t uStack, const wstr& sId) const override;
    void GetItemImages(uint32_t uStack, uint32_t uId, mainimg aOut[FLEXI_VARIANT_CNT]) const override;

    // Loads every style the document has.
    void LoadAllStyles(xpathdoc& doc);

    xmlmainpgstyles styles;
    xmlmainpgctx ctx;
    // Variant 0 of the item images by id (the others empty); others none.
    std::map<uint32_t, mainimg> mapItems;
};

// A layout stack of the owner and the configuration element of the text
// ("<config>...</config>"); the ranges as the loader hands them.
struct layoutrun {
    layoutrun();
    void Load(xpathdoc& doc, const std::string& sConfig, bool bCompact = false);
    // The ids of the stack's buttons in creation order.
    std::vector<uint32_t> Ids() const;

    testowner owner;
    xmlmainpglayout lay;
    xmlmainpgrange aRanges[XMLMAINPG_GRP_CNT];
    xmlmainpgwant want;
};
