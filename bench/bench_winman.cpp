// The window manager's frame costs against a memcpy of one screen buffer
// measured in the same run: a damage pass over 500 controls of which one
// changed, and a full repaint of a screen of 20 overlapping controls.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "gfx/gfxdc_vivante.h"
#include "winman/control.h"

namespace {

constexpr int32_t SCREEN_W = 1024;
constexpr int32_t SCREEN_H = 768;
// The cast on the first factor makes the whole product a size_t.
constexpr size_t SCREEN_BYTES = size_t(SCREEN_W) * SCREEN_H * sizeof(argb);

double Seconds(std::chrono::steady_clock::time_point tStart)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
}

// One memcpy of a screen buffer, between buffers the size of the screen.
double MemcpySeconds()
{
    std::vector<uint8_t> vbFrom(SCREEN_BYTES, 1), vbTo(SCREEN_BYTES);
    constexpr int ROUNDS = 50;
    // An untimed copy first, so that the timed rounds all find the buffers in the same state.
    std::memcpy(vbTo.data(), vbFrom.data(), SCREEN_BYTES);
    auto tStart = std::chrono::steady_clock::now();
    for (int i = 0; i < ROUNDS; ++i) {
        // A changed source byte, with the clobber below, keeps the compiler from merging or
        // dropping copies that would otherwise be identical.
        vbFrom[size_t(i)] = uint8_t(i);
        std::memcpy(vbTo.data(), vbFrom.data(), SCREEN_BYTES);
        benchmark::ClobberMemory();
    }
    return Seconds(tStart) / ROUNDS;
}

class fillctl : public control
{
public:
    fillctl(control* pParent, const rect& r, argb cColour) : control(pParent, true), m_cColour(cColour)
    {
        control::SetRect(r);
    }
    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer*) override
    {
        pDC->SetFillColor(m_cColour, BLENDMODE_OVER);
        // Only the size of prScreen is used. The fill starts at 0,0, so the caller has to have
        // moved pDC's origin to the control.
        rect r = {0, 0, prScreen->w, prScreen->h};
        pDC->FillRect(r);
    }

private:
    argb m_cColour;
};

// Three screen buffers in memory, drawn in the renderer's rotation.
struct screens {
    screens()
    {
        for (int i = 0; i < WINMAN_BUF_CNT; ++i) {
            avPixels[i].assign(size_t(SCREEN_W) * SCREEN_H, 0);
            // The canvas draws through a raw pointer into the vector, which must not be resized
            // from here on. apDC is declared after avPixels, so the canvases are destroyed before
            // their pixels.
            apDC[i].reset(new gfxdc(avPixels[i].data(), SCREEN_W, SCREEN_H, SCREEN_W));
        }
    }
    // The set names the buffer that is due, and its canvas is the target. Without pExtra only the
    // set's own damage is drawn.
    void Frame(controlset& set, const rectrgn* pExtra = nullptr) { set.Render(apDC[set.GetNextIndex()].get(), pExtra); }
    std::vector<argb> avPixels[WINMAN_BUF_CNT];
    std::unique_ptr<gfxdc> apDC[WINMAN_BUF_CNT];
};

void BM_DamagePass500OneDirty(benchmark::State& state)
{
    double dRef = MemcpySeconds();
    screens scr;
    controlstack root(nullptr, false, rect{0, 0, SCREEN_W, SCREEN_H});
    fillctl back(&root, rect{0, 0, SCREEN_W, SCREEN_H}, 0xFF101010u);
    // The lowest z there is, to keep the full-screen background behind the other controls.
    back.SetZ(INT32_MIN);
    // 500 controls: a grid of 25 x 20 cells, half of them in ten nested stacks.
    std::vector<std::unique_ptr<controlstack>> vStacks;
    // Declared after root and vStacks, so the controls are destroyed while their parents still
    // exist.
    std::vector<std::unique_ptr<fillctl>> vCtl;
    // Cells are 40 x 38, so the grid covers 1000 x 760 and leaves a strip of background at the
    // right and bottom.
    constexpr int32_t COLS = 25, ROWS = 20, CELL_W = SCREEN_W / COLS, CELL_H = SCREEN_H / ROWS;
    for (int32_t iRow = 0; iRow < ROWS; ++iRow) {
        control* pParent = &root;
        int32_t iOffY = 0;
        if (iRow % 2 == 1) {
            vStacks.emplace_back(new controlstack(&root, false, rect{0, iRow * CELL_H, SCREEN_W, CELL_H}));
            pParent = vStacks.back().get();
            // A control's place counts from its parent. In row 3 the stack sits at y = 114 and its
            // controls at 114 - 114 + 2 = 2; in row 4, directly under root, they sit at 154.
            iOffY = iRow * CELL_H;
        }
        for (int32_t iCol = 0; iCol < COLS; ++iCol) {
            rect r = {iCol * CELL_W + 2, iRow * CELL_H - iOffY + 2, CELL_W - 4, CELL_H - 4};
            vCtl.emplace_back(new fillctl(pParent, r, 0xC0402000u + uint32_t(iCol * 8)));
        }
    }
    controlset set;
    set.SetRoot(&root);
    // Two untimed rounds through the buffers get the first full paints done, so that the loop
    // measures the damage of one control.
    for (int i = 0; i < 2 * WINMAN_BUF_CNT; ++i)
        scr.Frame(set);
    size_t uNext = 0;
    auto tStart = std::chrono::steady_clock::now();
    for (auto _ : state) {
        vCtl[uNext]->Invalidate();
        // 97 and 500 share no factor, so every control has its turn before one repeats: 0, 97,
        // 194, 291, 388, 485, 82. Neighbouring frames thus damage distant cells, plain and nested.
        uNext = (uNext + 97) % vCtl.size();
        scr.Frame(set);
        benchmark::ClobberMemory();
    }
    double dEach = Seconds(tStart) / double(state.iterations());
    // The one added is the background; the ten stacks are not counted.
    state.counters["controls"] = double(vCtl.size() + 1);
    state.counters["ratio"] = dRef / dEach;
}
BENCHMARK(BM_DamagePass500OneDirty)->Unit(benchmark::kMicrosecond);

void BM_FullRepaint20(benchmark::State& state)
{
    double dRef = MemcpySeconds();
    screens scr;
    controlstack root(nullptr, false, rect{0, 0, SCREEN_W, SCREEN_H});
    fillctl back(&root, rect{0, 0, SCREEN_W, SCREEN_H}, 0xFF000040u);
    back.SetZ(INT32_MIN);
    // 19 overlapping panels and buttons, a third of them translucent.
    std::vector<std::unique_ptr<fillctl>> vCtl;
    for (int32_t i = 0; i < 19; ++i) {
        // Most of them fit the screen, but number 15 starts at x = 795 and is 280 wide, so it ends
        // at 1075 and has to be clipped.
        rect r = {(i * 53) % 800, (i * 37) % 600, 160 + (i % 4) * 40, 120 + (i % 3) * 30};
        // The opaque colours stay below the alpha byte: 18 * 0x0B0907 is 0xC6A27E, with no carry
        // between channels.
        argb c = i % 3 == 0 ? 0x80402010u : 0xFF000000u | uint32_t(i * 0x0B0907);
        vCtl.emplace_back(new fillctl(&root, r, c));
    }
    controlset set;
    set.SetRoot(&root);
    rectrgn rgnAll;
    rgnAll.SetRect(rect{0, 0, SCREEN_W, SCREEN_H});
    auto tStart = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Nothing is invalidated in this loop, so the region over the whole screen is what makes
        // each frame a full repaint. That also makes warm-up frames needless.
        scr.Frame(set, &rgnAll);
        benchmark::ClobberMemory();
    }
    double dEach = Seconds(tStart) / double(state.iterations());
    state.counters["controls"] = double(vCtl.size() + 1);
    state.counters["ratio"] = dRef / dEach;
}
BENCHMARK(BM_FullRepaint20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
