#include "gfx/rectrgn.h"

#include "assertfail.h"

bool IntersectRect(rect& a, const rect& b) { (void)a; (void)b; return false; }
bool UnionRect(rect& a, const rect& b) { (void)a; (void)b; return false; }
bool PtInRect(const rect& r, int32_t x, int32_t y)
{
    return x >= r.x && y >= r.y && x - r.x < r.w && y - r.y < r.h;
}

rectrgn::rectrgn() : m_prRects(new rect[RGN_MIN_CAPACITY]), m_uCapacity(RGN_MIN_CAPACITY), m_uCount(0) {}
rectrgn::rectrgn(const rectrgn& other) : rectrgn() { *this = other; }
rectrgn& rectrgn::operator=(const rectrgn&) { return *this; }
rectrgn::~rectrgn() = default;
void rectrgn::Clear() { m_uCount = 0; }
void rectrgn::SetRect(const rect&) {}
void rectrgn::AddRect(const rect&) {}
void rectrgn::AddRegion(const rectrgn&) {}
void rectrgn::SubtractRect(const rect&) {}
void rectrgn::SubtractRegion(const rectrgn&) {}
void rectrgn::IntersectRect(const rect&) {}
void rectrgn::Intersect(const rectrgn&) {}
bool rectrgn::ContainsPoint(int32_t, int32_t) const { return false; }
bool rectrgn::IntersectsRect(const rect&) const { return false; }
void rectrgn::GetBounds(rect& rOut) const { rOut.w = 0; }
bool rectrgn::IsEmpty() const { return true; }
void rectrgn::Normalise(uint32_t) {}
void rectrgn::Grow() {}
void rectrgn::Append(const rect&) {}

void rectrgnitt::Init(const rectrgn& rgn) { m_pRgn = &rgn; m_iIdx = -1; }
bool rectrgnitt::Next(rect&) { return false; }
