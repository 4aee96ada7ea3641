// Rectangles and regions of disjoint rectangles: the clip of every drawing
// context and the damage regions of the window manager.
#pragma once

#include <cstdint>
#include <memory>

// Covers columns x .. x + w - 1 and rows y .. y + h - 1.
struct rect {
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
};

inline bool RectIsEmpty(const rect& r)
{
    return r.w <= 0 || r.h <= 0;
}
// Same place and size, to the pixel (two empty rectangles may still differ).
inline bool RectsEqual(const rect& a, const rect& b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// a becomes a intersected with b; true when the result is not empty. An empty
// result has width 0 (and height 0 when the cut itself left nothing).
bool IntersectRect(rect& a, const rect& b);
// a grows to hold b; true when a changed.
bool UnionRect(rect& a, const rect& b);
bool PtInRect(const rect& r, int32_t x, int32_t y);

// A region as a list of disjoint rectangles. The order of the rectangles is
// the order in which drawing visits them. Rectangles with a width or height
// of 0 or below are empty everywhere.
class rectrgn
{
public:
    static constexpr uint32_t RGN_MIN_CAPACITY = 10;

    rectrgn();
    rectrgn(const rectrgn& other);
    rectrgn& operator=(const rectrgn& other);
    ~rectrgn();

    void Clear();
    // One rectangle, also when it is empty.
    void SetRect(const rect& r);
    void AddRect(const rect& r);
    void AddRegion(const rectrgn& other);
    void SubtractRect(const rect& r);
    void SubtractRegion(const rectrgn& other);
    void IntersectRect(const rect& r);
    void Intersect(const rectrgn& other);

    bool ContainsPoint(int32_t x, int32_t y) const;
    bool IntersectsRect(const rect& r) const;
    // For an empty region only rOut.w is set (to 0).
    void GetBounds(rect& rOut) const;

    uint32_t GetCount() const { return m_uCount; }
    uint32_t GetCapacity() const { return m_uCapacity; }
    const rect& GetRect(uint32_t uIdx) const { return m_prRects[uIdx]; }
    // True when no rectangle in use covers a pixel.
    bool IsEmpty() const;

private:
    void Normalise(uint32_t uFrom);
    void Grow();
    void Append(const rect& r);

    std::unique_ptr<rect[]> m_prRects;
    uint32_t m_uCapacity;
    uint32_t m_uCount;
};

// Walks a region's rectangles in order. The region must not change meanwhile.
class rectrgnitt
{
public:
    rectrgnitt() = default;
    explicit rectrgnitt(const rectrgn& rgn) { Init(rgn); }

    void Init(const rectrgn& rgn);
    bool Next(rect& rOut);

private:
    const rectrgn* m_pRgn = nullptr;
    int32_t m_iIdx = -1;
};
