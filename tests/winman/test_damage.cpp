/*
 * Renders small scenes through a controlset into three buffers in turn and checks which area a
 * frame repaints, which controls draw and what colours end up in the surfaces. A change has to
 * reach each buffer once, so the basic pattern is to settle the scene, change something, expect
 * the same damage in three frames and then expect silence. The damage is read from an opaque
 * bottom control that draws whenever the frame repaints anything. The random test leaves such
 * counters aside and compares whole surfaces with a second, simpler painter that redraws the tree
 * from nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <random>

#include "recctl.h"

namespace {

constexpr int32_t W = 64;
constexpr int32_t H = 48;
// The lowest possible z keeps the background under every other control, including those the random
// test moves to negative z.
constexpr int32_t BOTTOM_Z = std::numeric_limits<int32_t>::min();
constexpr argb BACK_COLOUR = 0xFF102030u;

std::string Text(const rect& r)
{
    return "{" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) + "," +
           std::to_string(r.h) + "}";
}

// A root with an opaque background over three buffers. The background's
// draw clip is the damage of the frame.
struct scene {
    // The set gets its root only after the background has its z and colour. The surfaces start
    // with a fill that no test paints, so a pixel the first frames fail to cover shows up as a
    // wrong colour instead of passing for cleared memory.
    scene() : root(nullptr, false, rect{0, 0, W, H}), back(&root, "back", nullptr, rect{0, 0, W, H})
    {
        back.SetZ(BOTTOM_Z);
        back.SetColour(BACK_COLOUR);
        for (int i = 0; i < WINMAN_BUF_CNT; ++i)
            apSurf[i].reset(new testsurface(W, H, 0x5A5A5A5Au));
        set.SetRoot(&root);
        Track(&back);
    }
    // Keeps a plain pointer, so a tracked control must live as long as frames are drawn. Quiet()
    // only knows about controls registered here; an untracked one can draw without being noticed.
    void Track(recctl* p) { vTracked.push_back(p); }
    // Draws one frame; the buffer it went to.
    int32_t Frame()
    {
        // The counters are cleared first, so that after the call they describe this frame alone
        // and not the sum of earlier ones.
        for (recctl* p : vTracked) {
            p->ResetDraws();
            p->m_iDamageVisits = 0;
        }
        // The index is asked for before rendering, because it decides which surface is handed to
        // Render and is the one the caller must inspect afterwards.
        int32_t iBuf = set.GetNextIndex();
        set.Render(&apSurf[iBuf]->DC(), nullptr);
        return iBuf;
    }
    // Two rounds over the buffers: the first uses up the damage owed to each of them, the second
    // leaves room for anything that needs a few more passes to come to rest.
    void Settle()
    {
        for (int i = 0; i < 2 * WINMAN_BUF_CNT; ++i)
            Frame();
    }
    // This works because the background covers the whole root and lies below everything, so its
    // clip is the full repainted area. When it did not draw, the clip bounds mean nothing and an
    // empty rectangle is returned instead.
    rect Damage() const { return back.Draws().iDraws != 0 ? back.Draws().rClipBounds : rect{0, 0, 0, 0}; }
    bool Quiet() const
    {
        for (recctl* p : vTracked)
            if (p->Draws().iDraws != 0)
                return false;
        return true;
    }

    controlstack root;
    recctl back;
    controlset set;
    std::unique_ptr<testsurface> apSurf[WINMAN_BUF_CNT];
    std::vector<recctl*> vTracked;
};

// The damage of the next three frames is rExpect in each buffer once; then nothing.
void ExpectDamageOncePerBuffer(scene& sc, const rect& rExpect)
{
    // Three correct damage rectangles are not enough: they could all have gone to one buffer.
    // Recording the indices proves that each buffer got its share.
    bool abSeen[WINMAN_BUF_CNT] = {};
    for (int i = 0; i < WINMAN_BUF_CNT; ++i) {
        int32_t iBuf = sc.Frame();
        EXPECT_TRUE(RectsEqual(sc.Damage(), rExpect)) << "frame " << i << ": " << Text(sc.Damage());
        abSeen[iBuf] = true;
    }
    EXPECT_TRUE(abSeen[0] && abSeen[1] && abSeen[2]);
    // A second round catches damage that is repeated once too often in any of the buffers.
    for (int i = 0; i < WINMAN_BUF_CNT; ++i) {
        sc.Frame();
        EXPECT_TRUE(sc.Quiet()) << "quiet frame " << i << ": " << Text(sc.Damage());
    }
}

} // namespace

TEST(Damage, NewRootRepaintsEverythingInEachBufferThenStopsCold)
{
    scene sc;
    recctl a(&sc.root, "a", nullptr, rect{10, 10, 8, 8});
    sc.Track(&a);
    ExpectDamageOncePerBuffer(sc, rect{0, 0, W, H});
    // The first frame after construction draws buffer 1.
    controlset fresh;
    EXPECT_EQ(fresh.GetNextIndex(), 1);
}

TEST(Damage, InvalidationRepaintsExactlyOnceInEachOfTheNextThreeBuffers)
{
    scene sc;
    recctl a(&sc.root, "a", nullptr, rect{10, 10, 8, 8});
    // This control lies clear of the changed one, so it shows that the repaint stays local: it
    // must not draw in any of the three frames.
    recctl apart(&sc.root, "apart", nullptr, rect{40, 30, 8, 8});
    sc.Track(&a);
    sc.Track(&apart);
    sc.Settle();
    a.SetColour(0xFF00FF00u);
    bool abSeen[WINMAN_BUF_CNT] = {};
    for (int i = 0; i < WINMAN_BUF_CNT; ++i) {
        int32_t iBuf = sc.Frame();
        EXPECT_EQ(a.Draws().iDraws, 1);
        EXPECT_EQ(a.Draws().iBuffer, iBuf);
        EXPECT_EQ(apart.Draws().iDraws, 0);
        // The point 12,12 lies inside the control, which covers 10 to 17 both ways, so the new
        // colour must be in the very buffer just drawn.
        EXPECT_EQ(sc.apSurf[iBuf]->At(12, 12), 0xFF00FF00u);
        abSeen[iBuf] = true;
    }
    EXPECT_TRUE(abSeen[0] && abSeen[1] && abSeen[2]);
    for (int i = 0; i < WINMAN_BUF_CNT; ++i) {
        sc.Frame();
        EXPECT_TRUE(sc.Quiet());
    }
}

TEST(Damage, GeometryChangesRepaintOldAndNewAreasInEachBuffer)
{
    // One row of the table. fnBefore may be empty and prepares a state whose own damage must be
    // gone before fnChange is measured; rDamage is in root coordinates.
    struct geocase {
        const char* szWhat;
        std::function<void(recctl&)> fnBefore; // before settling
        std::function<void(recctl&)> fnChange;
        rect rDamage;
    };
    // The expected damage is one bounding box around the old and the new place. Moving by one
    // pixel joins columns 10..17 and 11..18 into 10..18, a width of 9. Moving to 30,20 joins
    // 10..17 with 30..37 and rows 10..17 with 20..27, giving 28 by 18, with the gap in between
    // included.
    const geocase CASES[] = {
        {"moved by one pixel", nullptr, [](recctl& c) { c.SetPos(11, 10); }, {10, 10, 9, 8}},
        {"moved apart", nullptr, [](recctl& c) { c.SetPos(30, 20); }, {10, 10, 28, 18}},
        {"grown",
         nullptr,
         [](recctl& c) {
             c.SetRect(rect{10, 10, 12, 8});
         },
         {10, 10, 12, 8}},
        {"hidden", nullptr, [](recctl& c) { c.SetVisible(false); }, {10, 10, 8, 8}},
        {"shown", [](recctl& c) { c.SetVisible(false); }, [](recctl& c) { c.SetVisible(true); }, {10, 10, 8, 8}},
        {"z only", nullptr, [](recctl& c) { c.SetZ(3); }, {10, 10, 8, 8}},
    };
    for (const geocase& tc : CASES) {
        SCOPED_TRACE(tc.szWhat);
        // Each case gets its own scene, so damage or buffer position left by one case cannot leak
        // into the next.
        scene sc;
        recctl a(&sc.root, "a", nullptr, rect{10, 10, 8, 8});
        sc.Track(&a);
        // For "shown" the control is hidden here, and settling then erases it from all buffers.
        // Without that, the later damage would mix hiding with showing.
        if (tc.fnBefore)
            tc.fnBefore(a);
        sc.Settle();
        tc.fnChange(a);
        ExpectDamageOncePerBuffer(sc, tc.rDamage);
    }
}

TEST(Damage, ZChangeInAHierarchicalStackRepaintsTheSubControls)
{
    scene sc;
    controlstack tree(&sc.root, true, rect{0, 0, W, H});
    recctl parent(&tree, "parent", nullptr, rect{10, 10, 10, 10});
    recctl sub(&parent, "sub", nullptr, rect{15, 15, 10, 10}); // screen 25..34
    sc.Track(&parent);
    sc.Track(&sub);
    sc.Settle();
    parent.SetZ(4);
    // The parent covers 10..19 and the sub-control 25..34, so the box around both is 10..34, which
    // is 25 wide. The sub-control belongs to it although its own z did not change, because it
    // moves through the stacking order together with its parent.
    ExpectDamageOncePerBuffer(sc, rect{10, 10, 25, 25});
}

TEST(Damage, HiddenStackStopsCostingAfterThreePassesAndComesBackWhole)
{
    scene sc;
    controlstack panel(&sc.root, false, rect{0, 0, 32, 32});
    recctl item(&panel, "item", nullptr, rect{4, 4, 6, 6});
    sc.Track(&item);
    sc.Settle();
    panel.SetVisible(false);
    // Each buffer still shows the item, so for three frames the hidden stack must be walked to
    // find what to erase. The item is visited and its area damaged, but it does not draw.
    for (int i = 0; i < WINMAN_BUF_CNT; ++i) {
        sc.Frame();
        EXPECT_EQ(item.m_iDamageVisits, 1);
        EXPECT_TRUE(RectsEqual(sc.Damage(), rect{4, 4, 6, 6})) << Text(sc.Damage());
        EXPECT_EQ(item.Draws().iDraws, 0);
    }
    for (int i = 0; i < 5; ++i) {
        sc.Frame();
        EXPECT_EQ(item.m_iDamageVisits, 0) << i;
        EXPECT_TRUE(sc.Quiet());
    }
    // Eight frames have passed since hiding, yet the count is 4: it stops one past the number of
    // buffers instead of growing without end.
    EXPECT_EQ(panel.GetHiddenPasses(), WINMAN_BUF_CNT + 1);
    // Taken out and put back, a stack starts counting again.
    panel.SetParent(nullptr);
    panel.SetParent(&sc.root);
    EXPECT_EQ(panel.GetHiddenPasses(), 0);
    // One more frame than there are buffers. Frame() clears the visit counter each time, so the
    // check after the loop concerns the last of these frames only.
    panel.SetVisible(false);
    for (int i = 0; i < WINMAN_BUF_CNT + 1; ++i)
        sc.Frame();
    EXPECT_EQ(item.m_iDamageVisits, 0);
    // Changes while hidden cost nothing either, and show once it is back.
    item.SetPos(5, 4);
    sc.Frame();
    EXPECT_EQ(item.m_iDamageVisits, 0);
    panel.SetVisible(true);
    for (int i = 0; i < WINMAN_BUF_CNT; ++i) {
        sc.Frame();
        EXPECT_EQ(item.Draws().iDraws, 1);
        // Only the new place is damaged. The old one at 4,4 was erased while the stack was hidden,
        // so it must not be added to the box.
        EXPECT_TRUE(RectsEqual(sc.Damage(), rect{5, 4, 6, 6})) << Text(sc.Damage());
    }
    sc.Frame();
    EXPECT_TRUE(sc.Quiet());
}

TEST(Damage, EntryStickingOutOfItsStackIsDrawnAndRemovedOnlyInside)
{
    scene sc;
    controlstack panel(&sc.root, false, rect{0, 0, 20, 20});
    // The item covers 15..24 but its stack ends at 19, so just the 5 by 5 corner can be seen. The
    // point 17,17 lies in that corner; 22,22 lies in the item but outside the stack and must keep
    // the background colour.
    recctl item(&panel, "item", nullptr, rect{15, 15, 10, 10});
    item.SetColour(0xFFFF0000u);
    sc.Track(&item);
    sc.Settle();
    for (int i = 0; i < WINMAN_BUF_CNT; ++i) {
        EXPECT_EQ(sc.apSurf[i]->At(17, 17), 0xFFFF0000u);
        EXPECT_EQ(sc.apSurf[i]->At(22, 22), BACK_COLOUR);
    }
    item.SetParent(nullptr);
    ExpectDamageOncePerBuffer(sc, rect{15, 15, 5, 5});
    for (int i = 0; i < WINMAN_BUF_CNT; ++i)
        EXPECT_EQ(sc.apSurf[i]->At(17, 17), BACK_COLOUR);
}

TEST(Damage, NonDrawingControlNeverRepaintsButItsSubControlsDo)
{
    scene sc;
    // The last argument makes this a control that does not draw itself. Its sub-control lies at
    // 5+2, so at 7,7 on screen.
    recctl group(&sc.root, "group", nullptr, rect{5, 5, 30, 30}, false);
    recctl sub(&group, "sub", nullptr, rect{2, 2, 4, 4});
    sc.Track(&group);
    sc.Track(&sub);
    sc.Settle();
    group.Invalidate();
    // The group's own content change repaints only what it carries.
    ExpectDamageOncePerBuffer(sc, rect{7, 7, 4, 4});
    group.SetPos(6, 5);
    // The sub-control moves from columns 7..10 to 8..11, so the box is 7..11, five wide. The
    // group's own 30 by 30 area must not appear in it.
    ExpectDamageOncePerBuffer(sc, rect{7, 7, 5, 4});
    for (int i = 0; i < WINMAN_BUF_CNT; ++i)
        EXPECT_EQ(sc.apSurf[i]->At(20, 20), BACK_COLOUR);
}

TEST(Damage, EqualZKeepsItsOrderAndANewcomerLiesOnTop)
{
    scene sc;
    // Both controls share the same rectangle and z, so only the order in which they were added
    // decides which one is seen.
    recctl red(&sc.root, "red", nullptr, rect{10, 10, 10, 10});
    recctl green(&sc.root, "green", nullptr, rect{10, 10, 10, 10});
    red.SetColour(0xFFFF0000u);
    green.SetColour(0xFF00FF00u);
    sc.Settle();
    red.SetColour(0xFFFF0001u); // repainted, still under green
    sc.Settle();
    for (int i = 0; i < WINMAN_BUF_CNT; ++i)
        EXPECT_EQ(sc.apSurf[i]->At(12, 12), 0xFF00FF00u);
    recctl blue(&sc.root, "blue", nullptr, rect{12, 12, 4, 4});
    blue.SetColour(0xFF0000FFu);
    sc.Settle();
    for (int i = 0; i < WINMAN_BUF_CNT; ++i)
        EXPECT_EQ(sc.apSurf[i]->At(13, 13), 0xFF0000FFu);
    // The order list runs from bottom to top, so its last entry is the topmost control.
    EXPECT_EQ(sc.root.GetOrdered(sc.root.GetCount() - 1), &blue);
}

TEST(Damage, BufferCountChangesRepaintEverything)
{
    scene sc;
    sc.Settle();
    sc.set.SetBufferCount(WINMAN_BUF_CNT); // unchanged: nothing
    sc.Frame();
    EXPECT_TRUE(sc.Quiet());
    // With a single buffer the index must restart at 0, and one full repaint is enough before the
    // scene is quiet again.
    sc.set.SetBufferCount(1);
    EXPECT_EQ(sc.set.GetNextIndex(), 0);
    sc.Frame();
    EXPECT_TRUE(RectsEqual(sc.Damage(), rect{0, 0, W, H}));
    sc.Frame();
    EXPECT_TRUE(sc.Quiet());
}

TEST(DamageDeathTest, BufferCountOutsideOneToThree)
{
    controlset set;
    // The statement runs in a child process, so the set in this process is unchanged and can be
    // used for the second check. The text must match what the failed assertion prints.
    EXPECT_DEATH(set.SetBufferCount(0), "iFrameCount>0");
    EXPECT_DEATH(set.SetBufferCount(WINMAN_BUF_CNT + 1), "iFrameCount<=WINMAN_BUF_CNT");
}

// ---- random scenes against a full repaint ----

namespace {

// Paints the tree from scratch as it stands: each stack's entries by z (the
// order list breaks ties), sub-controls of a hierarchical stack right above
// their parent, everything cut to the enclosing stacks.
class reference
{
public:
    explicit reference(testsurface& surf) : m_surf(surf) {}
    void Paint(controlstack& root)
    {
        // The clear value differs from the fill of the scene's surfaces, so an area neither
        // painter covers would still compare as unequal.
        m_surf.Fill(0);
        PaintStack(root, rect{0, 0, W, H});
    }

private:
    // Walks up from the control to the stack but does not ask the stack itself, whose visibility
    // was decided when it was painted as an entry of its own parent. One hidden ancestor hides the
    // control.
    static bool Shown(const control* p, const controlstack& stack)
    {
        for (; p != nullptr && p != &stack; p = p->GetParent())
            if (!p->IsVisible())
                return false;
        return true;
    }
    // In a flat stack a control's effective z is the sum along its parents: z 5 under a parent at
    // -10 counts as -5. The sum is 64 bits wide, so adding to a z at the limit of int32_t cannot
    // overflow.
    static int64_t FlatZ(const control* p, const controlstack& stack)
    {
        int64_t ll = 0;
        for (; p != nullptr && p != &stack; p = p->GetParent())
            ll += p->GetZ();
        return ll;
    }
    // A flat stack returns all its entries and ignores pParent; a hierarchical one returns only
    // the direct children of pParent.
    std::vector<control*> Sorted(controlstack& stack, const control* pParent)
    {
        std::vector<control*> v;
        for (int32_t i = 0; i < stack.GetCount(); ++i) {
            control* p = stack.GetOrdered(i);
            if (!stack.IsHierarchical() || p->GetParent() == pParent)
                v.push_back(p);
        }
        // The sort must be stable, since entries of equal z have to keep their place in the order
        // list. Siblings in a hierarchical stack share their parents, so their own z is enough to
        // compare.
        std::stable_sort(v.begin(), v.end(), [&](const control* a, const control* b) {
            if (stack.IsHierarchical())
                return a->GetZ() < b->GetZ();
            return FlatZ(a, stack) < FlatZ(b, stack);
        });
        return v;
    }
    void PaintEntry(control* p, controlstack& stack, const rect& rClip)
    {
        if (!Shown(p, stack))
            return;
        rect rScreen;
        control::LocalToScreenRect(&rScreen, p->GetParent(), &p->GetRect());
        // The cut is against the enclosing stacks only, not against the parent control, so a
        // sub-control may stick out of its parent. A stack passes its narrowed clip on to its own
        // entries.
        rect rCut = rClip;
        if (!IntersectRect(rCut, rScreen))
            return;
        if (controlstack* pStack = p->GetStack(true)) {
            PaintStack(*pStack, rCut);
            return;
        }
        // Only this control is skipped; its sub-controls are entries themselves and still get
        // painted.
        if (!p->DrawsItself())
            return;
        recctl* pCtl = static_cast<recctl*>(p);
        gfxdc& dc = m_surf.DC();
        // The device context is shared by all entries, so its state is reset before each one. The
        // fill starts at 0,0 because the origin is placed at the control's screen corner.
        dc.ResetState();
        dc.SetClipRect(rCut);
        dc.SetOrigin(rScreen.x, rScreen.y);
        dc.SetFillColor(pCtl->Colour(), BLENDMODE_OVER);
        rect rFill = {0, 0, rScreen.w, rScreen.h};
        dc.FillRect(rFill);
    }
    // Paints depth first, so a whole branch lies above its parent and below the next sibling. A
    // hidden control ends its branch, but one that is merely outside the clip does not, as its
    // sub-controls may still be in view.
    void PaintByParent(controlstack& stack, control* pParent, const rect& rClip)
    {
        for (control* p : Sorted(stack, pParent)) {
            if (!p->IsVisible())
                continue;
            PaintEntry(p, stack, rClip);
            PaintByParent(stack, p, rClip);
        }
    }
    void PaintStack(controlstack& stack, const rect& rClip)
    {
        if (stack.IsHierarchical()) {
            PaintByParent(stack, &stack, rClip);
            return;
        }
        for (control* p : Sorted(stack, nullptr))
            PaintEntry(p, stack, rClip);
    }

    testsurface& m_surf;
};

argb RandomColour(std::mt19937& rng)
{
    static const uint32_t ALPHAS[] = {0x40, 0x80, 0xC0, 0xFF};
    uint32_t uA = ALPHAS[rng() % 4];
    // No channel exceeds the alpha, as premultiplied colours require: with alpha 0x40 each lies in
    // 0..64. Translucent colours also expose an area painted twice or in the wrong order.
    uint32_t uR = rng() % (uA + 1), uG = rng() % (uA + 1), uB = rng() % (uA + 1);
    return (uA << 24) | (uR << 16) | (uG << 8) | uB;
}

// Both ends are included: Rand(rng, 0, 3) reduces modulo 4 and gives 0, 1, 2 or 3. iHi must not be
// below iLo.
int32_t Rand(std::mt19937& rng, int32_t iLo, int32_t iHi)
{
    return iLo + int32_t(rng() % uint32_t(iHi - iLo + 1));
}

} // namespace

TEST(Damage, RandomChangesLeaveEveryBufferEqualToAFullRepaint)
{
    for (uint32_t uSeed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(uSeed);
        std::mt19937 rng(uSeed);
        scene sc;
        // Overlapping translucent controls at every kind of place in the tree.
        std::vector<std::unique_ptr<control>> vOwned;
        std::vector<control*> vAll;
        auto Leaf = [&](control* pParent, bool bDraws) {
            // Positions are relative to the parent and may be negative or near the far edge, so
            // some controls are partly or wholly cut off.
            rect r = {Rand(rng, -4, W - 8), Rand(rng, -4, H - 8), Rand(rng, 4, 30), Rand(rng, 4, 24)};
            recctl* p = new recctl(pParent, "c", nullptr, r, bDraws);
            p->SetColour(RandomColour(rng));
            vOwned.emplace_back(p);
            vAll.push_back(p);
            return p;
        };
        auto Stack = [&](control* pParent, bool bHierarchical) {
            rect r = {Rand(rng, 0, W / 2), Rand(rng, 0, H / 2), Rand(rng, 16, W), Rand(rng, 12, H)};
            controlstack* p = new controlstack(pParent, bHierarchical, r);
            vOwned.emplace_back(p);
            vAll.push_back(p);
            return p;
        };
        for (int i = 0; i < 4; ++i)
            Leaf(&sc.root, true);
        recctl* pPlain = Leaf(&sc.root, true);
        Leaf(pPlain, true);
        Leaf(pPlain, true);
        recctl* pGroup = Leaf(&sc.root, false);
        Leaf(pGroup, true);
        controlstack* pFlat = Stack(&sc.root, false);
        for (int i = 0; i < 3; ++i)
            Leaf(pFlat, true);
        controlstack* pTree = Stack(&sc.root, true);
        // The tree starts out covering the whole root, so its branches are not cut away before the
        // random changes begin.
        pTree->SetRect(rect{0, 0, W, H});
        recctl* pBranch = Leaf(pTree, true);
        Leaf(pBranch, true);
        Leaf(pBranch, true);
        recctl* pTwig = Leaf(pTree, true);
        Leaf(pTwig, true);
        Leaf(pTree, true);
        controlstack* pDeep = Stack(pFlat, false);
        Leaf(pDeep, true);
        Leaf(pDeep, true);
        // A leaf that leaves the tree and comes back.
        recctl* pWanderer = Leaf(&sc.root, true);

        testsurface refsurf(W, H);
        reference ref(refsurf);
        constexpr int FRAMES = 500;
        for (int iFrame = 0; iFrame < FRAMES; ++iFrame) {
            // Zero changes is a possible draw, so frames that only catch up with older damage are
            // tested too, as are several changes falling into one frame.
            int iOps = Rand(rng, 0, 3);
            for (int iOp = 0; iOp < iOps; ++iOp) {
                // Any control but the background can be picked, stacks included. The background
                // must stay opaque and at the bottom, as it wipes what was there before.
                control* p = vAll[rng() % vAll.size()];
                switch (rng() % 7) {
                case 0: p->SetPos(Rand(rng, -6, W - 4), Rand(rng, -6, H - 4)); break;
                case 1: {
                    rect r = p->GetRect();
                    r.w = Rand(rng, 2, 34);
                    r.h = Rand(rng, 2, 26);
                    p->SetRect(r);
                    break;
                }
                case 2: p->SetVisible(!p->IsVisible()); break;
                case 3: p->SetZ(Rand(rng, -40, 40)); break;
                case 4:
                    // Stacks are no recctl and have no colour, so this check must come before the
                    // cast.
                    if (p->GetStack(true) == nullptr)
                        static_cast<recctl*>(p)->SetColour(RandomColour(rng));
                    break;
                case 5: p->SetPos(p->GetRect().x + 1, p->GetRect().y); break;
                default: pWanderer->SetParent(pWanderer->GetParent() != nullptr ? nullptr : &sc.root); break;
                }
            }
            int32_t iBuf = sc.Frame();
            ref.Paint(sc.root);
            // The buffer was last drawn some frames ago, so it matches only if the damage of all
            // frames since then was kept for it. Stopping at the first mismatch names the frame
            // where it went wrong.
            ASSERT_EQ(sc.apSurf[iBuf]->Pixels(), refsurf.Pixels()) << "frame " << iFrame;
        }
        // Without changes every buffer stays equal to the scene.
        ref.Paint(sc.root);
        // The other buffers still lack the last changes; these three frames bring each of them up
        // to the final scene.
        for (int i = 0; i < WINMAN_BUF_CNT; ++i) {
            int32_t iBuf = sc.Frame();
            EXPECT_EQ(sc.apSurf[iBuf]->Pixels(), refsurf.Pixels());
        }
        // Owned controls go in reverse, children before their stacks.
        while (!vOwned.empty())
            vOwned.pop_back();
    }
}
