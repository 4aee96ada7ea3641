#include "videotestenv.h"

#include <cstdlib>
#include <fstream>

#include <glib.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include "testutil.h"
#include "video/videoplayer.h"

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define KELVRO_HAVE_VALGRIND_H 1
#endif
#endif

namespace {

constexpr unsigned VALGRIND_SLOWDOWN = 10;
constexpr unsigned SANITIZER_SLOWDOWN = 3;
// What the file check and the pipeline use.
const char* const PRELOADED_PLUGINS[] = {
    "coreelements", "typefindfunctions", "playback", "isomp4", "videoparsersbad", "libav", "kelvroboard",
};

class mediaenvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        // Only our stand-ins under the board's names, from the build tree;
        // a registry of our own so the user's cache is never touched, and
        // scanned in this process so sanitizer builds of the plugin load.
        setenv("GST_PLUGIN_PATH", KELVRO_GST_PLUGIN_DIR, 1);
        setenv("GST_REGISTRY", KELVRO_GST_REGISTRY, 1);
        setenv("GST_REGISTRY_FORK", "no", 1);
        // As G_DEBUG=fatal-warnings (criticals included): a property the
        // sink lacks or a misuse of the framework ends the test.
        g_log_set_always_fatal(
            static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
        videoplayer::InitMedia();
        // Loading the plugins takes long under Valgrind; done here, it does
        // not eat into the first file check's time limit.
        for (const char* szPlugin : PRELOADED_PLUGINS) {
            if (GstPlugin* pPlugin = gst_plugin_load_by_name(szPlugin)) {
                gst_object_unref(pPlugin);
            }
        }
    }
    void TearDown() override { videoplayer::DeinitMedia(); }
};

[[maybe_unused]] testing::Environment* const g_pMediaEnv = testing::AddGlobalTestEnvironment(new mediaenvironment);

} // namespace

// Leak checking in the sanitizer build. GLib drops its first block of
// quark names, made in its own library constructor, when GStreamer's many
// quarks outgrow it (on purpose: readers use it without a lock). That is
// not ours; the full unwind lets the checker see that it comes from a
// library constructor, so nothing else is hidden.
// The leak checker's own record of dynamic thread-local blocks goes wrong
// on this glibc (its tracer faults on a made-up block at exit, depending on
// the heap's layout); without it the check still covers the heap.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0:intercept_tls_get_addr=0";
}

// GStreamer's first registry scan (a fresh build tree has none yet) loads
// every installed plugin in-process; GLib keeps their quarks and type data,
// and fontconfig, loaded by one of them, its parse state, for the life of
// the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:_dl_init\n"
           "leak:gst_update_registry\n"
           "leak:libfontconfig.so\n";
}

std::string VideoFixture(const std::string& sName)
{
    return std::string(KELVRO_TEST_DATA) + "/video/" + sName;
}

unsigned ScaledMs(unsigned uMs)
{
#ifdef KELVRO_HAVE_VALGRIND_H
    if (RUNNING_ON_VALGRIND) {
        return uMs * VALGRIND_SLOWDOWN;
    }
#endif
    return TEST_ADDRESS_SANITIZER ? uMs * SANITIZER_SLOWDOWN : uMs;
}

std::map<std::string, long> ReadSinkReport(const std::string& sPath)
{
    std::map<std::string, long> mReport;
    std::ifstream file(sPath);
    std::string sLine;
    while (std::getline(file, sLine)) {
        size_t uEq = sLine.find('=');
        if (uEq != std::string::npos) {
            mReport[sLine.substr(0, uEq)] = std::strtol(sLine.c_str() + uEq + 1, nullptr, 10);
        }
    }
    return mReport;
}
