/*
 * Does the set-up steps that service pages have in common and the check a valve page makes when it
 * is shown. The functions keep no state of their own: they write to the controls passed in, and
 * ShowValvePage also drives g_menuTemplate.
 */
#include "service/svcbuild.h"

#include "cmnctl/radio.h"
#include "cmnctl/txtlabel.h"
#include "config/cfgmodel.h"
#include "gfx/bmpfont.h"
#include "pages/pages.h"
#include "service/menutemplate.h"
#include "winman/control.h"

namespace {

constexpr uint32_t TEXT_TASK = 40;
constexpr uint32_t TASK_ROTATION = 0;
constexpr uint32_t TASK_ALIGN = 0;
constexpr int32_t TASK_MARGIN_ALONG = 10;

} // namespace

namespace svcbuild {

void ApplyLabel(cmnctl::txtlabel& label, const labelrec& rec)
{
    label.SetRect(rec.rc);
    label.SetTextId(rec.uTextId);
    if (rec.pFont != nullptr)
        label.SetFont(rec.pFont);
    label.SetHAlign(rec.uHAlign);
}

void ApplyTaskHeading(cmnctl::txtlabel& label, const rect& rc)
{
    label.SetRect(rc);
    label.SetTextId(TEXT_TASK);
    label.SetRotation(TASK_ROTATION);
    label.SetAlign(TASK_ALIGN, BMPFONT_VALIGN_CENTRE);
    label.SetMarginAlong(TASK_MARGIN_ALONG);
}

void SetRadioTexts(cmnctl::radio& radio, const uint32_t* puTextIds, size_t uCount)
{
    // The count goes first, so that every index below is within the radio's options.
    radio.SetOptionCount(uint32_t(uCount));
    for (size_t u = 0; u < uCount; ++u)
        radio.SetButtonTextId(uint32_t(u), puTextIds[u]);
}

void Park(control& ctl, int32_t x, int32_t y)
{
    // Hidden before it moves, and in Unpark moved before it shows, so the control is not visible
    // at the wrong place.
    ctl.SetVisible(false);
    ctl.SetPos(x, y);
}

void Unpark(control& ctl, int32_t x, int32_t y)
{
    ctl.SetPos(x, y);
    ctl.SetVisible(true);
}

bool ShowValvePage(uint32_t uTitleId, int32_t& iValve)
{
    iValve = pages::GetShared();
    // With 12 valves, 0 to 11 pass while -1 and 12 go back. On false, iValve still holds the
    // rejected number, so the caller must stop there.
    if (iValve < 0 || uint32_t(iValve) >= vCfgModel.GetValveCount()) {
        g_menuTemplate.Back();
        return false;
    }
    g_menuTemplate.SetTitle(uTitleId);
    g_menuTemplate.SetTitleArg(0, vCfgModel.GetValve(uint32_t(iValve)).sPhysical);
    return true;
}

void PlaceInFrame(uint32_t uDirection, control& ctl, const rect& rFrame)
{
    cmnctl::SetRectInParent(uDirection, &ctl, rFrame.x, rFrame.y, rFrame.w, rFrame.h, cmnctl::ANCHOR_TL);
}

cmnctl::point FramePoint(uint32_t uDirection, const control& parent, int32_t iAlong, int32_t iAcross)
{
    // The origin is zero because the point is meant for children, which are placed relative to the
    // parent and not to the screen.
    const rect rOwn = {0, 0, parent.GetRect().w, parent.GetRect().h};
    cmnctl::point pt;
    cmnctl::RectAnchorPoint(pt, uDirection, rOwn, cmnctl::ANCHOR_TL);
    cmnctl::OffsetPoint(pt, pt, uDirection, iAlong, iAcross);
    return pt;
}

} // namespace svcbuild
