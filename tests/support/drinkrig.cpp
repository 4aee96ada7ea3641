/*
 * Builds a dispenser as XML text and flat PNGs, writes them below the test's folder and loads them
 * into the global configuration. The files refer to one another by name: valve B1 carries brand
 * b1, whose picture is b1.png, so the model, lists and settings must number alike. LoadDrinks
 * writes everything first, then loads model, lists, settings and pictures in that order. The valve
 * functions compute positions in the model and hold only while ModelXml keeps its order.
 */
#include "drinkrig.h"

#include <vector>

#include "config/cfgmodel.h"
#include "config/cfgsetting.h"
#include "config/cfgsyrup.h"
#include "images/images.h"
#include "imgtestenv.h"
#include "pngbuild.h"

namespace {

constexpr uint32_t PICTURE_SIZE = 100;

std::string Text(const std::string& sTag, const std::string& sValue)
{
    return "<" + sTag + ">" + sValue + "</" + sTag + ">";
}

// Code counts from 0 but names count from 1: kind 'B' with 0 gives "B1".
std::string Name(char cKind, uint32_t u)
{
    return std::string(1, cKind) + std::to_string(u + 1);
}

std::string ModelValve(const std::string& sName, uint32_t uLogical, const std::string& sType)
{
    return "<valve>" + Text("physical", sName) + Text("logical", std::to_string(uLogical)) + sType + "</valve>";
}

// Logical numbers follow the order of writing, the waters taking 0 and 1. With 3 brands, 2
// flavours and 1 spare, B1 to B3 get 2 to 4, F1 and F2 get 5 and 6, and U1 gets 7.
std::string ModelXml(const drinkset& set)
{
    std::string s = "<?xml version=\"1.0\"?><machine><attributes><name>Drinks</name><valvectlcount>2</valvectlcount>"
                    "</attributes><valves>";
    uint32_t uLogical = 0;
    s += ModelValve("W1", uLogical++, "<type>soda</type><calibration>40</calibration>");
    s += ModelValve("W2", uLogical++, "<type>water</type><water>ncarb</water><calibration>30</calibration>");
    for (uint32_t u = 0; u < set.uBrands; ++u)
        s += ModelValve(Name('B', u), uLogical++, "<type>brand</type><calibration>36.97</calibration>");
    for (uint32_t u = 0; u < set.uFlavors; ++u)
        s += ModelValve(Name('F', u), uLogical++, "<type>flavor</type><calibration>1.84</calibration>");
    for (uint32_t u = 0; u < set.uSpare; ++u)
        s += ModelValve(Name('U', u), uLogical++, "<type>brand</type><calibration>36.97</calibration>");
    return s + "</valves></machine>";
}

// Spare valves get no entry here, so they exist in the model while the settings give them no
// syrup.
std::string SettingsXml(const drinkset& set, const std::string& sExtra)
{
    std::string s = "<?xml version=\"1.0\"?><settings><waterbtns><soda>W1</soda><water>W2</water></waterbtns><valves>";
    for (uint32_t u = 0; u < set.uBrands; ++u)
        s += "<valve>" + Text("physical", Name('B', u)) + Text("brand", Name('b', u)) + "<water>carb</water></valve>";
    for (uint32_t u = 0; u < set.uFlavors; ++u)
        s += "<valve>" + Text("physical", Name('F', u)) + Text("flavor", Name('f', u)) + "</valve>";
    return s + "</valves>" + sExtra + "</settings>";
}

// sFirst goes into the first entry only, which is how b1 alone gets the whitelist.
std::string ListXml(const char* szList, const char* szEntry, char cId, uint32_t uCount, const std::string& sFirst,
                    const char* szRatio)
{
    std::string s = std::string("<?xml version=\"1.0\"?><") + szList + ">";
    for (uint32_t u = 0; u < uCount; ++u) {
        const std::string sId = Name(cId, u);
        s += std::string("<") + szEntry + ">" + Text("id", sId) + Text("gfx", sId + ".png") + Text("ratio", szRatio) +
             (u == 0 ? sFirst : "") + "</" + szEntry + ">";
    }
    return s + "</" + szList + ">";
}

std::string FlatPng(argb c)
{
    const std::vector<uint8_t> v =
        WritePng(PICTURE_SIZE, PICTURE_SIZE, std::vector<uint32_t>(PICTURE_SIZE * PICTURE_SIZE, c));
    return std::string(v.begin(), v.end());
}

} // namespace

uint32_t DrinkBrandValve(uint32_t uBrand)
{
    return DRINK_WATER_CNT + uBrand;
}

uint32_t DrinkFlavorValve(const drinkset& set, uint32_t uFlavor)
{
    return DRINK_WATER_CNT + set.uBrands + uFlavor;
}

argb DrinkFlavorColour(uint32_t uFlavor)
{
    // Red starts at 40 and rises by 25, so flavour 8 has 240. Flavour 9 makes 265, whose carry
    // falls on an alpha bit already set and leaves red at 9, still opaque.
    return 0xFF000000u | ((40u + 25u * uFlavor) << 16) | 0x80u;
}

bool LoadDrinks(const tempdir& dir, const drinkset& set, const std::string& sSettingsExtra)
{
    dir.Write("etc/kelvro/conf.xml", ModelXml(set));
    const std::string sWhitelist = "<flavcombo><use>whitelist</use><whitelist>f1</whitelist></flavcombo>";
    dir.Write("var/kelvro/brands/brands.xml", ListXml("brandlist", "brand", 'b', set.uBrands, sWhitelist, "5"));
    dir.Write("var/kelvro/flavors/flavors.xml", ListXml("flavorlist", "flavor", 'f', set.uFlavors, "", "10"));
    for (uint32_t u = 0; u < set.uBrands; ++u)
        dir.Write(std::string(IMG_DIR_BRANDS) + "/" + Name('b', u) + ".png", FlatPng(0xFF2040C0u));
    for (uint32_t u = 0; u < set.uFlavors; ++u)
        dir.Write(std::string(IMG_DIR_FLAVORS) + "/" + Name('f', u) + ".png", FlatPng(DrinkFlavorColour(u)));
    dir.Write("var/kelvro/settings.xml", SettingsXml(set, sSettingsExtra));
    if (!vCfgModel.Load())
        return false;
    vBrandDb.Clear();
    vFlavorDb.Clear();
    LoadBrands();
    LoadFlavors();
    if (!vCfgSetting.Load())
        return false;
    for (uint32_t u = 0; u < vCfgModel.GetValveCount(); ++u)
        vCfgSetting.GetValve(u).ApplyFlavorRules();
    // The pictures as at start-up.
    images::Reload(IMGCAT_ALL);
    // A successful load is not enough, the counts must match too: 3 brands, 2 flavours and 1 spare
    // need 8 valves, 3 brand buttons and 2 flavour slots.
    return vCfgModel.GetValveCount() == DRINK_WATER_CNT + set.uBrands + set.uFlavors + set.uSpare &&
           vCfgSetting.GetBrandButtonCount() == set.uBrands && vCfgSetting.GetFlavorSlotCount() == set.uFlavors;
}
