/*
 * Brings up the graphics engine, the phrase table, the image library and the locale list for one
 * test, and takes them down again with the engine last. The hooks it installs are plain functions,
 * so what they hear goes into file-level state that all instances share. The constructor empties
 * that state at its end, and tests read it back through Events and LanguageUpdates.
 */
#include "imgtestenv.h"

#include "config/cfglocale.h"
#include "gfx/gfxdc_vivante.h"
#include "images/images.h"
#include "services/appsink.h"
#include "text/uiphrases.h"

const char* const IMG_DIR_IMAGES = "usr/kelvro/images";
const char* const IMG_DIR_BRANDS = "var/kelvro/images/brands";
const char* const IMG_DIR_CUSTOM = "usr/kelvro/custom";
const char* const IMG_DIR_SS = "var/kelvro/ss";
const char* const IMG_DIR_FLAGS = "usr/kelvro/images/flags";
const char* const IMG_DIR_FLAVORS = "var/kelvro/images/flavors";

namespace {

std::vector<postedevent> s_vEvents;
uint32_t s_uLanguageUpdates = 0;

void OnEvent(uint32_t uPage, uint32_t uCode, int32_t iA, int32_t iB)
{
    s_vEvents.push_back({uPage, uCode, iA, iB});
}

void OnLanguage()
{
    ++s_uLanguageUpdates;
}

const appsink::pagehooks RECORDING_HOOKS = {OnEvent, nullptr, nullptr};
const appsink::dataloghooks LANGUAGE_HOOKS = {nullptr, OnLanguage, nullptr};

} // namespace

const appsink::pagehooks& imgtestenv::PageHooks()
{
    return RECORDING_HOOKS;
}

imgtestenv::imgtestenv()
{
    GfxEngineOpen();
    g_UiPhrases.AttachStatic(g_aUiPhraseRows);
    images::Init();
    g_cfgLocale.Reset();
    appsink::SetPageHooks(&RECORDING_HOOKS);
    appsink::SetDatalogHooks(&LANGUAGE_HOOKS);
    // Last, so that nothing posted since the hooks went in counts as the test's own.
    ClearEvents();
}

imgtestenv::~imgtestenv()
{
    appsink::SetPageHooks(nullptr);
    appsink::SetDatalogHooks(nullptr);
    g_cfgLocale.Reset();
    images::Shutdown();
    g_UiPhrases.Reset();
    GfxEngineClose();
}

std::string imgtestenv::Write(const std::string& sRel, const std::vector<uint8_t>& vBytes) const
{
    return Dir().Write(sRel, std::string(vBytes.begin(), vBytes.end()));
}

std::vector<postedevent> imgtestenv::Events() const
{
    return s_vEvents;
}

void imgtestenv::ClearEvents()
{
    s_vEvents.clear();
    s_uLanguageUpdates = 0;
}

uint32_t imgtestenv::LanguageUpdates() const
{
    return s_uLanguageUpdates;
}

std::vector<uint8_t> FlatTga(uint16_t uWidth, uint16_t uHeight, uint32_t uColor)
{
    tgabuild b(TgaHeader(2, uWidth, uHeight, 32, 0x28));
    // One factor is widened first: two uint16_t values multiply as int, and 65535 x 65535 would
    // overflow it.
    for (uint32_t u = 0; u < static_cast<uint32_t>(uWidth) * uHeight; ++u) {
        b.Put32(uColor);
    }
    return b.Bytes();
}
