/*
 * Draws control trees into memory surfaces, feeds them gestures and checks the pixels and notices
 * that come of it. uiscreen ties a root control to a refresh set and one surface per buffer;
 * Render draws into the surface whose turn it is, and Surface gives the one drawn last. uifinger
 * advances the fake clock and polls a gesture manager that delivers into the same refresh set. The
 * notice controls hand their messages to a noticebook, which records and answers them, and a
 * failed pixel check saves the surface as a PNG.
 */
#include "uirig.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "../gfx/surfacepng.h"
#include "winman/refresh.h"

// ---- Fixture ----

void uitest::SetUp()
{
    // A fatal failure here keeps the test body from running without an engine.
    ASSERT_TRUE(GfxEngineOpen());
}

void uitest::TearDown()
{
    GfxEngineClose();
}

// ---- Surfaces ----

uisurface::uisurface(int32_t iWidth, int32_t iHeight, argb cFill)
    : m_iWidth(iWidth), m_iHeight(iHeight), m_vPixels(size_t(iWidth) * size_t(iHeight), cFill),
      m_dc(m_vPixels.data(), iWidth, iHeight, iWidth)
{}

argb uisurface::At(int32_t x, int32_t y) const
{
    // A probe outside the surface reads as 0 and not as a neighbouring row or memory past the end.
    if (x < 0 || y < 0 || x >= m_iWidth || y >= m_iHeight)
        return 0;
    return m_vPixels[size_t(y) * size_t(m_iWidth) + size_t(x)];
}

void uisurface::Fill(argb c)
{
    std::fill(m_vPixels.begin(), m_vPixels.end(), c);
}

std::unique_ptr<gfxdc> NewImage(int32_t iWidth, int32_t iHeight, argb cFill)
{
    std::unique_ptr<gfxdc> pImg(new gfxdc(iWidth, iHeight));
    pImg->SetFillColor(cFill, BLENDMODE_COPY);
    rect r = pImg->GetBounds();
    pImg->FillRect(r);
    // The fill colour and blend mode set above must not carry over into what a test draws next.
    pImg->ResetState();
    return pImg;
}

// ---- Rendering ----

uiscreen::uiscreen(int32_t iWidth, int32_t iHeight, argb cBackground, int32_t iBuffers)
    : m_root(nullptr, false, rect{0, 0, iWidth, iHeight})
{
    for (int32_t i = 0; i < iBuffers; ++i)
        m_vpSurfaces.emplace_back(new uisurface(iWidth, iHeight, cBackground));
    m_set.SetBufferCount(iBuffers);
    m_set.SetRoot(&m_root);
}

uiscreen::~uiscreen()
{
    // The set is detached from the root first, so it holds no pointer to a control that is being
    // destroyed.
    m_set.SetRoot(nullptr);
}

void uiscreen::Render(int32_t iFrames)
{
    // The index is asked for again on each frame, because the buffers take turns. A surface
    // changes only on its own turn, so a single frame does not bring all of them up to date.
    for (int32_t i = 0; i < iFrames; ++i)
        m_set.Render(&m_vpSurfaces[size_t(m_set.GetNextIndex())]->DC(), nullptr);
}

uisurface& uiscreen::Surface()
{
    int32_t iLast = m_set.GetLastIndex();
    // With no valid last index, as before any frame, this falls back to the first surface, which
    // then still holds the background.
    if (iLast < 0 || iLast >= int32_t(m_vpSurfaces.size()))
        iLast = 0;
    return *m_vpSurfaces[size_t(iLast)];
}

// ---- Pixel probes ----

rect DrawnBounds(const gfxdc_sw& dc, argb cBackground)
{
    return DrawnBounds(dc, cBackground, dc.GetBounds());
}

rect DrawnBounds(const gfxdc_sw& dc, argb cBackground, const rect& rArea)
{
    // The limits start inside out, so the first differing pixel sets all four, and iX1 below iX0
    // afterwards means that none was found. Pixels at (3, 5) and (7, 6) give {3, 5, 5, 2}; the 1
    // is added because both edges are inclusive.
    int32_t iX0 = INT32_MAX, iY0 = INT32_MAX, iX1 = INT32_MIN, iY1 = INT32_MIN;
    for (int32_t y = rArea.y; y < rArea.y + rArea.h; ++y)
        for (int32_t x = rArea.x; x < rArea.x + rArea.w; ++x)
            if (dc.GetPixel(x, y) != cBackground) {
                iX0 = std::min(iX0, x);
                iY0 = std::min(iY0, y);
                iX1 = std::max(iX1, x);
                iY1 = std::max(iY1, y);
            }
    if (iX1 < iX0)
        return rect{0, 0, 0, 0};
    return rect{iX0, iY0, iX1 - iX0 + 1, iY1 - iY0 + 1};
}

int32_t CountPixels(const gfxdc_sw& dc, const rect& rArea, argb c)
{
    int32_t iCount = 0;
    for (int32_t y = rArea.y; y < rArea.y + rArea.h; ++y)
        for (int32_t x = rArea.x; x < rArea.x + rArea.w; ++x)
            iCount += dc.GetPixel(x, y) == c ? 1 : 0;
    return iCount;
}

bool SaveSurfacePng(const gfxdc_sw& dc, const std::string& sPath)
{
    return WriteSurfacePng(dc, sPath);
}

std::string SaveFailurePng(const gfxdc_sw& dc, const std::string& sTag)
{
    const char* szDir = getenv("KELVRO_UI_FAILURES");
    std::string sDir = szDir != nullptr && *szDir != 0 ? szDir : "ui-failures";
    // Only the last folder of the path is made. One that exists already is used, and on another
    // error the picture goes to the current folder.
    if (mkdir(sDir.c_str(), 0777) != 0 && errno != EEXIST)
        sDir = ".";
    const ::testing::TestInfo* pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string sName = pInfo != nullptr ? std::string(pInfo->test_suite_name()) + "." + pInfo->name() : "ui";
    if (!sTag.empty())
        sName += "_" + sTag;
    // Names of parameterised tests contain slashes, which would be taken for folders:
    // "All/Draw.Text/3" becomes "All_Draw.Text_3".
    for (char& ch : sName)
        if (ch == '/')
            ch = '_';
    std::string sPath = sDir + "/" + sName + ".png";
    return SaveSurfacePng(dc, sPath) ? sPath : std::string("(not saved)");
}

namespace {

// Compares the four 8-bit channels one by one, alpha included, so a difference in one cannot spill
// into the next. 0xFF102030 and 0xFF122030 differ by 2 in one channel: near with a tolerance of 2,
// not with 1.
bool Near(argb a, argb b, int32_t iTolerance)
{
    for (int32_t iShift = 0; iShift < 32; iShift += 8) {
        int32_t iDiff = int32_t((a >> iShift) & 0xFF) - int32_t((b >> iShift) & 0xFF);
        if (iDiff > iTolerance || iDiff < -iTolerance)
            return false;
    }
    return true;
}

std::string Hex(argb c)
{
    char ac[16];
    std::snprintf(ac, sizeof(ac), "0x%08X", unsigned(c));
    return ac;
}

} // namespace

::testing::AssertionResult PixelIs(const gfxdc_sw& dc, int32_t x, int32_t y, argb cExpected, int32_t iTolerance)
{
    argb c = dc.GetPixel(x, y);
    if (Near(c, cExpected, iTolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << Hex(c) << ", expected "
                                         << Hex(cExpected) << "; surface saved as " << SaveFailurePng(dc);
}

::testing::AssertionResult AreaIs(const gfxdc_sw& dc, const rect& rArea, argb cExpected)
{
    for (int32_t y = rArea.y; y < rArea.y + rArea.h; ++y)
        for (int32_t x = rArea.x; x < rArea.x + rArea.w; ++x) {
            // The first wrong pixel ends the check, so at most one picture is saved. An area
            // without width or height passes.
            argb c = dc.GetPixel(x, y);
            if (c != cExpected)
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") of " << rArea << " is " << Hex(c) << ", expected "
                       << Hex(cExpected) << "; surface saved as " << SaveFailurePng(dc);
        }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameArea(const gfxdc_sw& dc, const gfxdc_sw& other, const rect& rArea)
{
    for (int32_t y = rArea.y; y < rArea.y + rArea.h; ++y)
        for (int32_t x = rArea.x; x < rArea.x + rArea.w; ++x) {
            // On a difference both surfaces are saved, each with its own tag; without the tags the
            // second picture would replace the first.
            argb c = dc.GetPixel(x, y);
            argb o = other.GetPixel(x, y);
            if (c != o)
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << Hex(c) << ", the other surface's " << Hex(o)
                       << "; saved as " << SaveFailurePng(dc, "this") << " and " << SaveFailurePng(other, "other");
        }
    return ::testing::AssertionSuccess();
}

rect TextBox(const wchar_t* pText, const bmpfont& font, textflags uFlags, int32_t x, int32_t y)
{
    // No surface is passed, so nothing is drawn and only the box in r is of use.
    rect r = {0, 0, 0, 0};
    bmpfont::DrawText(r, nullptr, x, y, uFlags, pText, font);
    return r;
}

rect WrappedTextBox(const wchar_t* pText, const bmpfont& font, int32_t iWidth, textflags uFlags)
{
    rect r = {0, 0, 0, 0};
    bmpfont::DrawTextWrapped(r, nullptr, 0, 0, iWidth, uFlags, pText, font);
    return r;
}

::std::ostream& operator<<(::std::ostream& os, const rect& r)
{
    return os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

bool operator==(const rect& a, const rect& b)
{
    return RectsEqual(a, b);
}

// ---- Gestures ----

gestureevent MakeGesture(uint32_t uType, float fX, float fY, uint32_t uFlags, control* pTarget)
{
    gestureevent ev = {};
    ev.uType = uType;
    ev.pTarget = pTarget;
    ev.fX = fX;
    ev.fY = fY;
    ev.uFlags = uFlags;
    return ev;
}

uint32_t SendGesture(control* pCtl, uint32_t uType, float fX, float fY, uint32_t uFlags)
{
    gestureevent ev = MakeGesture(uType, fX, fY, uFlags, pCtl);
    // Goes straight to the control, past the gesture manager and the refresh set, so the result is
    // this control's own answer.
    return pCtl->HandleGesture(&ev);
}

bool uitouchsrc::GetState(int32_t& iX, int32_t& iY)
{
    // While the finger is up the caller's coordinates are left as they were.
    if (m_bDown) {
        iX = m_iX;
        iY = m_iY;
    }
    return m_bDown;
}

namespace {

uint32_t DeliverToScreen(void* pContext, gestureevent* pEvent)
{
    // The context is the uiscreen that uifinger's constructor gave to the manager; the cast
    // depends on that.
    return refresh::DeliverGesture(&static_cast<uiscreen*>(pContext)->Set(), pEvent);
}

} // namespace

uifinger::uifinger(uiscreen& screen, fakeclock& clock) : m_clock(clock), m_man(&m_src, DeliverToScreen, &screen)
{
    // The manager starts waiting for a release: one frame without a finger.
    Step(FRAME_MS);
}

void uifinger::Step(uint32_t uMs)
{
    // The clock moves before the poll, so the manager sees the touch at the new time. The other
    // way round, each gesture would be timed one step late.
    m_clock.Advance(uMs);
    m_man.Poll();
}

void uifinger::Down(int32_t x, int32_t y)
{
    m_src.m_bDown = true;
    m_src.m_iX = x;
    m_src.m_iY = y;
    Step(FRAME_MS);
}

void uifinger::MoveTo(int32_t x, int32_t y)
{
    // The source knows only a position and whether the finger is down, so a move is a further poll
    // with the finger still down elsewhere.
    Down(x, y);
}

void uifinger::Up()
{
    m_src.m_bDown = false;
    Step(FRAME_MS);
}

void uifinger::Wait(uint32_t uMs)
{
    // Split into frames so that the manager is polled as often as in normal running. Two and a
    // half frames become two full steps and one half step; 0 does nothing.
    while (uMs > 0) {
        uint32_t uStep = std::min(uMs, FRAME_MS);
        Step(uStep);
        uMs -= uStep;
    }
}

void uifinger::Tap(int32_t x, int32_t y)
{
    Down(x, y);
    Wait(FRAME_MS);
    Up();
}

void uifinger::Hold(int32_t x, int32_t y, uint32_t uMs)
{
    // The poll that sees the release comes uMs plus one FRAME_MS after the one that saw the touch,
    // which counts when testing close to a time limit.
    Down(x, y);
    Wait(uMs);
    Up();
}

// ---- Notices ----

uint32_t noticebook::Record(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    // Stored before the handler runs, so the handler already finds this notice in the list.
    vNotices.push_back(noticerec{pSender, uCode, uA, uB});
    // The handler may destroy the recording control: copy first.
    uint32_t uAnswer = uResult;
    std::function<void(const noticerec&)> fn = fnOnNotice;
    if (fn)
        fn(noticerec{pSender, uCode, uA, uB});
    // This is the answer read before the handler ran; a change the handler makes to uResult
    // applies from the next notice on.
    return uAnswer;
}

std::vector<uint32_t> noticebook::Codes() const
{
    std::vector<uint32_t> v;
    for (const noticerec& n : vNotices)
        v.push_back(n.uCode);
    return v;
}

int32_t noticebook::Count(uint32_t uCode) const
{
    return int32_t(
        std::count_if(vNotices.begin(), vNotices.end(), [uCode](const noticerec& n) { return n.uCode == uCode; }));
}

const noticerec* noticebook::Last(uint32_t uCode) const
{
    // Searched from the end for the newest match. The pointer leads into the vector, so it is good
    // only until another notice is recorded.
    for (auto it = vNotices.rbegin(); it != vNotices.rend(); ++it)
        if (it->uCode == uCode)
            return &*it;
    return nullptr;
}

noticestack::noticestack(control* pParent, const rect& r, bool bHierarchical) : controlstack(pParent, bHierarchical, r)
{}

uint32_t noticestack::OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    return m_book.Record(pSender, uCode, uA, uB);
}

noticectl::noticectl(control* pParent, const rect& r) : control(pParent, false)
{
    m_book.uResult = 0;
    control::SetRect(r);
}

uint32_t noticectl::OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB)
{
    return m_book.Record(pSender, uCode, uA, uB);
}

// ---- Assertions ----

std::string AssertionPattern(const char* szExpr)
{
    std::string s = "Assertion failure ";
    for (const char* p = szExpr; *p != 0; ++p) {
        // The result is used as a regular expression, so special characters are escaped to match
        // literally: "a[0] > 1" becomes "a\[0\] > 1". The loop stops before the terminating zero,
        // which strchr would also report as found.
        if (std::strchr("\\^$.|?*+()[]{}", *p) != nullptr)
            s += '\\';
        s += *p;
    }
    return s;
}
