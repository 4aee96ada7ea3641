// Image loading: a 1024 x 768 PNG through the loader (read, decode,
// premultiply, quarter turn into a new canvas) and the same picture as a
// 32-bit TGA, both against libpng's bare decode of the PNG file.
#include <benchmark/benchmark.h>

#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <png.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "gfx/gfxdc_vivante.h"
#include "images/imgload.h"
#include "runtime/hostenv.h"
#include "storage/filesys.h"

namespace {

const uint32_t WIDTH = 1024;
const uint32_t HEIGHT = 768;

// MakeFiles sets the three paths before a benchmark runs. s_dPngReference stays 0 until
// PngBareDecode has run, and LoadPicture then leaves its ratio out.
std::string s_sRoot;
std::string s_sPng;
std::string s_sTga;
double s_dPngReference = 0;

// A picture like the interface's: gradients, some noise, translucent edges.
std::vector<uint32_t> Picture()
{
    std::vector<uint32_t> v(WIDTH * HEIGHT);
    uint32_t uNoise = 12345;
    for (uint32_t y = 0; y < HEIGHT; ++y) {
        for (uint32_t x = 0; x < WIDTH; ++x) {
            // A fixed seed gives the same picture on every run. The product wraps at 32 bits by
            // design, and the noise is taken from bits 16 to 18, as the low bits of such a
            // generator repeat after a few steps.
            uNoise = uNoise * 1103515245u + 12345u;
            // Within 64 pixels of the top or left edge alpha is four times the smaller coordinate:
            // 40 at (10, 300), at most 63 * 4 = 252. Everything else is opaque.
            uint32_t uAlpha = (x < 64 || y < 64) ? (x < y ? x : y) * 4 : 255;
            uint32_t uRed = (x / 4) & 0xFF;
            uint32_t uGreen = (y / 3) & 0xFF;
            // Red and green end at 255 by themselves (1023 / 4, 767 / 3). Blue can reach 1790 / 7
            // + 7 = 262, so its mask is needed to keep it out of green.
            uint32_t uBlue = ((x + y) / 7 + ((uNoise >> 16) & 7)) & 0xFF;
            // The colours are not multiplied by alpha: PNG and the TGA written below store them
            // straight, and the loader's premultiply step gets real work.
            v[y * WIDTH + x] = uAlpha << 24 | uRed << 16 | uGreen << 8 | uBlue;
        }
    }
    return v;
}

bool WriteFile(const std::string& sPath, const void* pData, size_t uSize)
{
    FILE* pFile = fopen(sPath.c_str(), "wb");
    if (!pFile) {
        return false;
    }
    bool bOk = fwrite(pData, 1, uSize, pFile) == uSize;
    // fclose comes first in the condition so that the file is closed after a short write too; its
    // result counts because buffered bytes may only fail to reach the disk then.
    return fclose(pFile) == 0 && bOk;
}

std::vector<uint8_t> ReadFile(const std::string& sPath)
{
    std::vector<uint8_t> v;
    FILE* pFile = fopen(sPath.c_str(), "rb");
    if (!pFile) {
        return v;
    }
    fseek(pFile, 0, SEEK_END);
    v.resize(static_cast<size_t>(ftell(pFile)));
    fseek(pFile, 0, SEEK_SET);
    if (fread(v.data(), 1, v.size(), pFile) != v.size()) {
        v.clear();
    }
    fclose(pFile);
    return v;
}

bool MakeFiles()
{
    // An array, not a pointer to a literal: mkdtemp writes the final name over the X's.
    char szTemplate[] = "/tmp/kelvro-bench-XXXXXX";
    if (!mkdtemp(szTemplate)) {
        return false;
    }
    s_sRoot = szTemplate;
    std::string sDir = s_sRoot + "/usr/kelvro/images";
    if (system(("mkdir -p '" + sDir + "'").c_str()) != 0) {
        return false;
    }
    // The variable is set before Reload is called, so that the new root is there to be read.
    setenv("KELVRO_ROOT", s_sRoot.c_str(), 1);
    hostenv::Reload();

    std::vector<uint32_t> vPixels = Picture();
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = WIDTH;
    image.height = HEIGHT;
    image.format = PNG_FORMAT_BGRA;
    s_sPng = sDir + "/picture.png";
    // The zeros mean no conversion to 8 bits, as the pixels have 8 already, and rows without
    // padding. The null is the colour map, which this format does without.
    if (!png_image_write_to_file(&image, s_sPng.c_str(), 0, vPixels.data(), 0, nullptr)) {
        return false;
    }

    // 32-bit, 8 alpha bits, top row first.
    std::vector<uint8_t> vTga(18, 0);
    vTga[2] = 2;
    // Sizes are stored low byte first: 1024 becomes 0, 4 and 768 becomes 0, 3. With the 18-byte
    // header the file has 3145746 bytes.
    vTga[12] = WIDTH & 0xFF;
    vTga[13] = WIDTH >> 8;
    vTga[14] = HEIGHT & 0xFF;
    vTga[15] = HEIGHT >> 8;
    vTga[16] = 32;
    vTga[17] = 0x28;
    const uint8_t* pBytes = reinterpret_cast<const uint8_t*>(vPixels.data());
    vTga.insert(vTga.end(), pBytes, pBytes + vPixels.size() * 4);
    s_sTga = sDir + "/picture.tga";
    return WriteFile(s_sTga, vTga.data(), vTga.size());
}

imgsource Source(const char* szName)
{
    // The name carries no folder; uLocation stands for it, and MakeFiles puts both pictures in one
    // images folder.
    imgsource s;
    s.sName = wstr(szName);
    s.uLocation = SYSPATH_IMAGES;
    return s;
}

// What the main loop's drawing does every frame: an engine operation, whose
// commit also gives back the canvases released since the last one.
void Commit()
{
    // Static, so the canvas is made at the first call, when main has already opened the engine,
    // and later calls only pay for the fill.
    static gfxdc s_dot(1);
    rect r{0, 0, 1, 1};
    s_dot.FillRect(r);
}

double SecondsPerIteration(const benchmark::State& state, double dTotal)
{
    // Without a counted iteration the result is 0, which LoadPicture takes as no reference.
    return state.iterations() ? dTotal / static_cast<double>(state.iterations()) : 0;
}

// The reference: read the file and let libpng decode it, nothing more.
void PngBareDecode(benchmark::State& state)
{
    std::vector<uint32_t> vOut(WIDTH * HEIGHT);
    double dTotal = 0;
    for (auto _ : state) {
        auto tStart = std::chrono::steady_clock::now();
        std::vector<uint8_t> vFile = ReadFile(s_sPng);
        png_image image;
        memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, vFile.data(), vFile.size())) {
            state.SkipWithError("libpng refused the file");
            break;
        }
        image.format = PNG_FORMAT_BGRA;
        png_image_finish_read(&image, nullptr, vOut.data(), 0, nullptr);
        benchmark::DoNotOptimize(vOut.data());
        dTotal += std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    }
    // The framework may call this function several times while it looks for an iteration count;
    // the mean of the last call stays.
    s_dPngReference = SecondsPerIteration(state, dTotal);
}

// One file through the image library, timed without the canvas release.
void LoadPicture(benchmark::State& state, const char* szName)
{
    imgsource source = Source(szName);
    // One context serves all loads of a run. A failed load leaves the loop by break, so it is
    // freed on that way too.
    imgloadctx ctx;
    double dTotal = 0;
    for (auto _ : state) {
        auto tStart = std::chrono::steady_clock::now();
        gfxdc img;
        if (!images::LoadFromSource(img, source, nullptr, ctx)) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(img.GetPixels());
        dTotal += std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
        // The picture must be dropped before Commit: left to the closing brace, it would be
        // released only after it. Both steps come after the clock is read, so they are missing
        // from the ratio but not from the time the framework reports.
        img = gfxdc();
        Commit();
    }
    FreeLoadContext(ctx);
    if (s_dPngReference > 0) {
        // Above 1 the loader beats the bare decode. A filter that leaves PngBareDecode out also
        // removes this counter.
        state.counters["ratio"] = s_dPngReference / SecondsPerIteration(state, dTotal);
    }
}

void PngLoad(benchmark::State& state)
{
    LoadPicture(state, "picture.png");
}

void TgaLoad(benchmark::State& state)
{
    LoadPicture(state, "picture.tga");
}

} // namespace

// The reference first: the ratios need it.
BENCHMARK(PngBareDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(PngLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(TgaLoad)->Unit(benchmark::kMillisecond);

int main(int iArgc, char** ppArgv)
{
    benchmark::Initialize(&iArgc, ppArgv);
    if (!MakeFiles() || !GfxEngineOpen()) {
        fprintf(stderr, "bench_images: cannot set up\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GfxEngineClose();
    // The path is still needed by each load, so the folder goes only after the last benchmark.
    system(("rm -rf '" + s_sRoot + "'").c_str());
    return 0;
}
