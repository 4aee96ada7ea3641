// The main screen's description "ui.xml" from arbitrary bytes, loaded by
// the main page against a fixed configuration (four brands, two flavours,
// two waters) and loaded a second time, as the start does, so that the
// buttons of one load meet the next.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "config/cfgmodel.h"
#include "config/cfgsetting.h"
#include "fuzzquiet.h"
#include "gfx/gfxdc_vivante.h"
#include "images/images.h"
#include "pages/myscrnman.h"
#include "pages/xmlmainpg.h"
#include "storage/xpathdoc.h"
#include "text/uiphrases.h"

namespace {

// One mount, m, accepts all three kinds, and every valve sits on it. The logical numbers run from
// 1 to 8 without a gap. The physical names W1 to F2 appear again in SETTINGS, so a valve renamed
// or added here needs the same change there.
const char CONF[] =
    "<machine><mounts><mount id='m'><accept><type>water</type></accept><accept><type>brand</type></accept>"
    "<accept><type>flavor</type></accept></mount></mounts><valves>"
    "<valve><physical>W1</physical><logical>1</logical><mount>m</mount><type>soda</type></valve>"
    "<valve><physical>W2</physical><logical>2</logical><mount>m</mount><type>water</type></valve>"
    "<valve><physical>B1</physical><logical>3</logical><mount>m</mount><type>brand</type></valve>"
    "<valve><physical>B2</physical><logical>4</logical><mount>m</mount><type>brand</type></valve>"
    "<valve><physical>B3</physical><logical>5</logical><mount>m</mount><type>brand</type></valve>"
    "<valve><physical>B4</physical><logical>6</logical><mount>m</mount><type>brand</type></valve>"
    "<valve><physical>F1</physical><logical>7</logical><mount>m</mount><type>flavor</type></valve>"
    "<valve><physical>F2</physical><logical>8</logical><mount>m</mount><type>flavor</type></valve>"
    "</valves></machine>";
// Types are worded differently here than in CONF: W1 has type soda there, but here it has type
// water with water kind soda, and W2 is water of kind still.
const char SETTINGS[] =
    "<settings><waterbtns><soda>W1</soda><water>W2</water></waterbtns><valves>"
    "<valve><physical>W1</physical><type>water</type><water>soda</water></valve>"
    "<valve><physical>W2</physical><type>water</type><water>still</water></valve>"
    "<valve><physical>B1</physical><type>brand</type></valve><valve><physical>B2</physical><type>brand</type></valve>"
    "<valve><physical>B3</physical><type>brand</type></valve><valve><physical>B4</physical><type>brand</type></valve>"
    "<valve><physical>F1</physical><type>flavor</type></valve><valve><physical>F2</physical><type>flavor</type></valve>"
    "</valves></settings>";

// The lambda runs on the first call only, and the page is never deleted, so one page serves every
// input of the run and keeps what earlier inputs left in it. Both configuration documents are
// loaded before the screen managers and the page are created.
xmlmainpg* Page()
{
    static xmlmainpg* s_pPage = [] {
        GfxEngineOpen();
        g_UiPhrases.AttachStatic(g_aUiPhraseRows);
        images::Init();
        images::CreateSets(1);
        images::EndBatch();
        // The size leaves out the literal's closing 0, which is not part of the XML text.
        std::unique_ptr<xpathdoc> pConf(xpathdoc::LoadMemory(CONF, sizeof(CONF) - 1));
        vCfgModel.LoadDoc(*pConf);
        vCfgSetting.LoadDocument(xpathdoc::LoadMemory(SETTINGS, sizeof(SETTINGS) - 1));
        CreateScreenManagers();
        return new xmlmainpg(GetScreenManager(0), MAINPG_GFX_BASE, MAINPG_FILE);
    }();
    return s_pPage;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    QuietLog();
    QuietStdout();
    xmlmainpg* pPage = Page();
    for (int i = 0; i < 2; i++) {
        // Crew mode is on for the first load and off for the second, so both settings are covered
        // and each input ends with it off.
        vCfgSetting.SetCrewMode(i == 0);
        // The bytes are parsed anew for each pass, so each load is given its own document.
        pPage->LoadDocument(xpathdoc::LoadMemory(pData, uSize));
    }
    return 0;
}
