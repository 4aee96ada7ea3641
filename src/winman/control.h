// The control tree: every visible element of the user interface is a
// control placed relative to its parent; a controlstack holds controls and
// orders them for drawing and hit testing. Each control remembers, per screen
// buffer, how it was last drawn there, so that each frame repaints only what
// changed since that buffer was last drawn (controlset::Render).
#pragma once

#include <cstdint>
#include <memory>

#include "gfx/rectrgn.h"
#include "winman/notice.h"

class gfxdc;
class controlstack;
class controlrenderer;
class controlrendereractual;
struct gestureevent;

// The screen is triple-buffered: each control keeps one drawn state a buffer.
constexpr int32_t WINMAN_BUF_CNT = 3;

// Modes of control::Broadcast.
enum broadcastmode : int32_t {
    BCAST_SUBTREE = 0, // the target, then its whole tree depth first
    BCAST_TARGET = 1,  // the target only
    BCAST_BUBBLE = 2,  // the target, then its parents until one handles it
};

// How a control was last drawn into one buffer.
struct drawnstate {
    uint8_t byVisible;
    uint8_t byDirty;
    int32_t iZ;
    rect rScreen; // absolute screen coordinates
};

class control
{
public:
    // Registers with the parent at once (through its AddChild).
    control(control* pParent, bool bDraws);
    // Removes the control and its sub-controls from its stack.
    virtual ~control();
    control(const control&) = delete;
    control& operator=(const control&) = delete;

    // Geometry setters only store: the damage pass finds the change.
    virtual void SetRect(const rect& r);
    virtual void SetPos(int32_t x, int32_t y);
    virtual void SetZ(int32_t iZ);
    virtual void SetVisible(bool bVisible);
    // Once per rendered frame, before damage is collected.
    virtual void Tick();
    // pDC is clipped to the area to repaint; its origin is the top-left corner.
    virtual void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer);
    // Nonzero: handled.
    virtual uint32_t HandleGesture(gestureevent* pEvent);
    virtual uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB);

    // The window manager's own operations; derived classes leave them alone.
    virtual void CollectDamage(rectrgn* pRgn, int32_t iBuf, int32_t iBufCnt, controlrenderer* pRenderer,
                               bool bHierarchical, bool bNoDamage);
    virtual void AddChild(control* pChild);
    virtual void RemoveChild(control* pChild);
    virtual void MoveChild(control* pChild, controlstack* pDest);
    // Unites into arAreas[b] what the control covered when last drawn into buffer b.
    virtual void AddDrawnArea(rect arAreas[WINMAN_BUF_CNT]);
    virtual controlstack* GetStack(bool bSelfOnly);

    // Content changed: repaint in each of the next WINMAN_BUF_CNT frames.
    void Invalidate()
    {
        m_byDirty = 1;
        s_bTreeChanged = true;
    }
    // Whether any control was invalidated, moved, resized, shown or hidden
    // since the last call (main thread): the frame pace quickens for it.
    static bool TakeTreeChanged();
    // Moves the control with its sub-controls to another parent (or none).
    void SetParent(control* pNewParent);

    static uint32_t Broadcast(control* pTarget, int32_t iMode, control* pSender, uint32_t uCode, uint32_t uA,
                              uint32_t uB);

    // Transforms through the parent chain with the current rectangles.
    static void ScreenToLocal(const control* pCtl, int32_t* px, int32_t* py);
    static void LocalToScreen(const control* pCtl, int32_t* px, int32_t* py);
    static void ScreenToLocalRect(rect* prOut, const control* pCtl, const rect* prIn);
    static void LocalToScreenRect(rect* prOut, const control* pCtl, const rect* prIn);
    // The gesture's point in pCtl's coordinates (the screen's for null),
    // truncated as the stacks' hit test takes it; false for a point that no
    // rectangle can hold.
    static bool GestureToLocal(const control* pCtl, const gestureevent* pEvent, int32_t* px, int32_t* py);

    control* GetParent() const { return m_pParent; }
    const rect& GetRect() const { return m_rect; }
    int32_t GetZ() const { return m_iZ; }
    bool IsVisible() const { return m_byVisible != 0; }
    bool IsDirty() const { return m_byDirty != 0; }
    bool DrawsItself() const { return m_byDraws != 0; }
    const drawnstate& GetDrawn(int32_t iBuf) const { return m_aDrawn[iBuf]; }

protected:
    // A stack's hit test of one entry: the event copy reaches the entry with
    // the entry as target; an accepting entry's copy goes back to the caller.
    static uint32_t OfferPress(control* pEntry, gestureevent* pEvent);

private:
    friend class controlstack;
    friend class controlrendereractual;

    static inline bool s_bTreeChanged = false;

    uint8_t m_byDraws;
    uint8_t m_byOrderChanged;
    control* m_pParent;
    uint8_t m_byVisible;
    uint8_t m_byDirty;
    int32_t m_iZ;
    rect m_rect;
    drawnstate m_aDrawn[WINMAN_BUF_CNT];
};

class controlstack : public control
{
public:
    static constexpr int32_t STACK_INITIAL_CAPACITY = 10;

    // bHierarchical: each z orders an entry among its siblings only and
    // children lie above their parent; else all entries share one z order.
    controlstack(control* pParent, bool bHierarchical, const rect& r);
    // Detaches every registered control (their parents become null).
    ~controlstack() override;

    void Tick() override;
    void Draw(gfxdc* pDC, const rect* prScreen, controlrenderer* pRenderer) override;
    uint32_t HandleGesture(gestureevent* pEvent) override;
    void CollectDamage(rectrgn* pRgn, int32_t iBuf, int32_t iBufCnt, controlrenderer* pRenderer, bool bHierarchical,
                       bool bNoDamage) override;
    void AddChild(control* pChild) override;
    void RemoveChild(control* pChild) override;
    void MoveChild(control* pChild, controlstack* pDest) override;
    void AddDrawnArea(rect arAreas[WINMAN_BUF_CNT]) override;
    controlstack* GetStack(bool bSelfOnly) override;

    // Marks c and its descendants registered here, searching from iFirst.
    virtual void MarkSubtree(control* c, int32_t iFirst);
    virtual uint32_t HandleGestureByParent(gestureevent* pEvent, control* pParent);

    int32_t GetCount() const { return m_iCount; }
    int32_t GetCapacity() const { return m_iCapacity; }
    control* GetChild(int32_t iIdx) const { return m_ppChildren[iIdx]; }
    control* GetOrdered(int32_t iIdx) const { return m_ppOrder[iIdx]; }
    bool IsHierarchical() const { return m_byHierarchical != 0; }
    int32_t GetHiddenPasses() const { return m_iHiddenPasses; }
    const rect& GetPendingDamage(int32_t iBuf) const { return m_arPending[iBuf]; }
    // Hidden-pass counters of this stack and every stack nested in it to 0.
    void ResetHiddenPasses();
    // Position of c in the child list, -1 when not registered.
    int32_t FindChild(const control* c, int32_t iFirst = 0) const;

private:
    friend class control;
    friend class controlrendereractual;

    void ClearMarks();
    void CopyChildrenToOrder();
    void SortOrder(int32_t iBuf);
    bool HasHiddenAncestor(const control* pEntry) const;
    void TickEntries();
    // Where a walk over the child list goes on after visiting pEntry at iIdx.
    int32_t IndexAfter(int32_t iIdx, const control* pEntry) const;

    std::unique_ptr<control*[]> m_ppChildren;
    std::unique_ptr<control*[]> m_ppOrder;
    std::unique_ptr<uint32_t[]> m_puScratch;
    int32_t m_iCount;
    int32_t m_iCapacity;
    int32_t m_iHiddenPasses;
    uint8_t m_byHierarchical;
    rect m_arPending[WINMAN_BUF_CNT];
};

// Walks one nesting level of stacks: collects their damage, draws them. One
// renderer a nesting depth, made on first use and kept.
class controlrenderer
{
public:
    controlrenderer();
    virtual ~controlrenderer();
    controlrenderer(const controlrenderer&) = delete;
    controlrenderer& operator=(const controlrenderer&) = delete;

    virtual void CollectStackDamage(rectrgn* pOut, controlstack* pStack, int32_t iBuf, int32_t iBufCnt,
                                    const rect* prPrevious) = 0;
    virtual void DrawStack(rectrgn* pClip, gfxdc* pDC, controlstack* pStack, int32_t iBuf) = 0;

    // The renderer for the entries of a stack this one hands on.
    controlrenderer* GetDelegate();
    gfxdc* GetDC() const { return m_pDC; }
    int32_t GetBufferIndex() const { return m_iBuf; }
    int32_t GetBufferCount() const { return m_iBufCnt; }
    rectrgn* GetRegion() const { return m_pRgn; }

protected:
    std::unique_ptr<controlrenderer> m_pDelegate;
    gfxdc* m_pDC;
    int32_t m_iBuf;
    int32_t m_iBufCnt;
    rectrgn* m_pRgn;
};

class controlrendereractual : public controlrenderer
{
public:
    controlrendereractual();
    ~controlrendereractual() override;

    void CollectStackDamage(rectrgn* pOut, controlstack* pStack, int32_t iBuf, int32_t iBufCnt,
                            const rect* prPrevious) override;
    void DrawStack(rectrgn* pClip, gfxdc* pDC, controlstack* pStack, int32_t iBuf) override;

private:
    void DrawEntry(control* pEntry, const rectrgn& rgnClip);
    void DrawByParent(const rectrgn& rgnClip, controlstack* pStack, control* pParent);

    rectrgn m_rgnWork;
    rectrgn m_rgnChange;
    // Re-pointed at the target's pixels for each control drawn.
    std::unique_ptr<gfxdc> m_pCtlDC;
};

// The root renderer of one screen.
class controlset : public controlrenderer
{
public:
    controlset();
    ~controlset() override;

    void CollectStackDamage(rectrgn* pOut, controlstack* pStack, int32_t iBuf, int32_t iBufCnt,
                            const rect* prPrevious) override;
    void DrawStack(rectrgn* pClip, gfxdc* pDC, controlstack* pStack, int32_t iBuf) override;

    // The whole tree under a new root is repainted in each buffer.
    void SetRoot(controlstack* pRoot);
    controlstack* GetRoot() const { return m_pRoot; }
    void SetBufferCount(int32_t iFrameCount);
    // Draws one frame into the next buffer of the rotation; true when
    // anything was damaged and drawn. With bKeepIfUndamaged a frame that
    // draws nothing leaves the rotation where it was.
    bool Render(gfxdc* pScreen, const rectrgn* pExtra, bool bKeepIfUndamaged = false);
    int32_t GetLastIndex() const { return m_iLastIdx; }
    // The next Render draws buffer iNextIdx and repaints the whole tree (a
    // screen whose buffers hold none of the recorded frames).
    void Restart(int32_t iNextIdx);
    // The buffer the next Render draws into.
    int32_t GetNextIndex() const { return (m_iLastIdx + 1) % m_iBufCnt; }

    // A root being destroyed leaves every set that shows it.
    static void ForgetRoot(const controlstack* pRoot);

private:
    bool KeepBuffer(int32_t iPrevIdx, bool bKeep);

    controlstack* m_pRoot;
    rectrgn m_rgnDamage;
    int32_t m_iLastIdx;
    controlset* m_pNextSet;
};
