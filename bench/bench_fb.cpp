// The screen's buffers: SyncBuffers against two plain memcpys of a buffer,
// and frame pacing with a simulated device whose pan waits 16.7 ms for the
// frame, as a 60 Hz display does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "fbsim.h"
#include "linux/linuxgfx.h"

namespace {

constexpr uint32_t FRAME_US = 16700;
constexpr int FRAME_CNT = 120;

std::string DevicePath(const char* szName)
{
    // tmpfs where there is one: the board's frame buffer is plain memory.
    const char* szDir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    return std::string(szDir) + "/kelvro-bench-" + szName + "-" + std::to_string(getpid());
}

double Seconds(std::chrono::steady_clock::time_point tStart)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
}

void BM_SyncBuffers(benchmark::State& state)
{
    std::string sDev = DevicePath("sync");
    fbsim::Create(sDev.c_str(), fbsim::params());
    linuxgfx screen(false);
    if (!screen.Open(wstr::FromUtf8(sDev.c_str()))) {
        state.SkipWithError("cannot open the simulated screen");
        return;
    }
    // The reference: two memcpys of one buffer between buffers larger than the cache.
    size_t uBytes = screen.GetBufferSize();
    std::vector<uint8_t> vbFrom(uBytes, 1), vbTo1(uBytes), vbTo2(uBytes);
    constexpr int REF_ROUNDS = 30;
    auto tRef = std::chrono::steady_clock::now();
    for (int i = 0; i < REF_ROUNDS; ++i) {
        std::memcpy(vbTo1.data(), vbFrom.data(), uBytes);
        std::memcpy(vbTo2.data(), vbFrom.data(), uBytes);
        benchmark::ClobberMemory();
    }
    double dRef = Seconds(tRef) / REF_ROUNDS;

    auto tStart = std::chrono::steady_clock::now();
    for (auto _ : state) {
        screen.SyncBuffers();
        benchmark::ClobberMemory();
    }
    double dEach = Seconds(tStart) / double(state.iterations());
    state.counters["ratio"] = dRef / dEach;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(2 * uBytes));
    screen.Close();
    unlink(sDev.c_str());
}
BENCHMARK(BM_SyncBuffers)->Unit(benchmark::kMillisecond);

// The refresh loop's way: wait for the flip, draw, flip. Counts frames a
// second and every frame that would have drawn into the shown buffer.
void BM_FramePacing(benchmark::State& state)
{
    std::string sDev = DevicePath("pace");
    fbsim::params prm;
    prm.uPanDelayUs = FRAME_US;
    fbsim::Create(sDev.c_str(), prm);
    if (!GfxEngineOpen()) {
        state.SkipWithError("no engine");
        return;
    }
    // Its pan thread is never stopped, so the screen lives to the end.
    static linuxgfx screen(true);
    if (!screen.Open(wstr::FromUtf8(sDev.c_str()))) {
        state.SkipWithError("cannot open the simulated screen");
        GfxEngineClose();
        return;
    }
    int64_t iIntoShown = 0;
    int64_t iFrames = 0;
    auto tStart = std::chrono::steady_clock::now();
    for (auto _ : state) {
        while (!screen.IsFlipDone())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        fbsim::header hdr;
        fbsim::ReadHeader(sDev.c_str(), hdr);
        uint32_t uShown = hdr.Get(fbsim::HW_YOFFSET) / screen.GetSpan();
        if (uShown == screen.GetDrawIndex() || screen.GetPixels() == screen.GetBuffer(uShown))
            ++iIntoShown;
        screen.SetFillColor(0xFF000000u | uint32_t(iFrames * 40503u), BLENDMODE_COPY);
        rect r = {int32_t(iFrames % 800), 100, 200, 120};
        screen.FillRect(r);
        screen.Flip();
        ++iFrames;
    }
    double dFps = double(iFrames) / Seconds(tStart);
    state.counters["frames_per_s"] = dFps;
    state.counters["ratio"] = dFps / 60.0;
    state.counters["drawn_into_shown"] = double(iIntoShown);
    while (!screen.IsFlipDone())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    screen.Close();
    GfxEngineClose();
    unlink(sDev.c_str());
}
BENCHMARK(BM_FramePacing)->Iterations(FRAME_CNT)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
