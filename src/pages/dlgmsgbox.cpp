/*
 * Builds one reusable message box and shows it as the modal dialog. The constructor fixes fonts,
 * margins and button sizes from the screen style, then each ShowMessageBox call runs Layout, which
 * stores the owner and cookie, measures the text and places text, background and buttons around
 * the screen's centre. A click comes back through OnMessage, which closes the dialog and passes
 * the answer to the owner. CreateMessageBox must run first, and the page manager's dialog screen
 * manager must exist by then.
 */
#include "pages/dlgmsgbox.h"

#include <algorithm>

#include "cmnctl/direction.h"
#include "cmnctl/menubtn.h"
#include "cmnctl/palette.h"
#include "cmnctl/screenman.h"
#include "cmnctl/txtlabel.h"
#include "gfx/bmpfont.h"
#include "pages/myscrnman.h"
#include "pages/pages.h"
#include "winman/simplecontrols.h"

using namespace cmnctl;

namespace {

// Captions by phrase-table id.
constexpr uint32_t TEXT_CANCEL = 222;
constexpr uint32_t TEXT_ACCEPT = 223;
constexpr uint32_t TEXT_CONTINUE = 224;
constexpr uint32_t TEXT_YES = 244;
constexpr uint32_t TEXT_NO = 245;

constexpr uint32_t TEXTSTYLE_MSGBOX_TEXT = 2;
constexpr uint32_t TEXTSTYLE_MSGBOX_BUTTON = 4;
constexpr uint32_t ALIGN_CENTRE = 1;

// The dimmer fills the whole screen, so it sits one step below the box's own background.
constexpr int32_t DIMMER_Z = -2;
constexpr int32_t BACKGROUND_Z = -1;

// Margins are 0.085 inch; buttons 3.5 key cells long and 1.5 thick.
constexpr int32_t MARGIN_MILLI_INCH = 85;
constexpr int32_t MILLI_PER_INCH = 1000;
constexpr int32_t BUTTON_LENGTH_HALF_CELLS = 7;
constexpr int32_t BUTTON_THICKNESS_HALF_CELLS = 3;
// Room the box keeps along the screen: margins, then key cells.
constexpr int32_t SCREEN_MARGINS = 7;
constexpr int32_t TEXT_SCREEN_MARGINS = 4;
constexpr int32_t TEXT_SCREEN_CELLS = 2;
constexpr int32_t BACKGROUND_MARGINS = 4;

struct buttontexts {
    uint32_t uLeft;
    uint32_t uRight;
};

// By the type's low three bits; a left text of 0 hides the left button.
const buttontexts BUTTON_TEXTS[MSGBOX_TYPE_MASK + 1] = {
    {0, TEXT_CONTINUE}, {TEXT_CANCEL, TEXT_CONTINUE}, {TEXT_CANCEL, TEXT_ACCEPT}, {TEXT_NO, TEXT_YES},
    {0, TEXT_CONTINUE}, {0, TEXT_CONTINUE},           {0, TEXT_CONTINUE},         {0, TEXT_CONTINUE},
};

// Null before CreateMessageBox and after DestroyMessageBox; ShowMessageBox then returns false.
std::unique_ptr<dlgmsgbox> g_pBox;

rect ScreenRect(const screenstyle& style)
{
    return rect{0, 0, style.iScreenWidth, style.iScreenHeight};
}

} // namespace

dlgmsgbox::dlgmsgbox(screenman* pScreen)
    : controlstack(nullptr, false, ScreenRect(pScreen->GetStyle())), m_pScreen(pScreen),
      m_pDimmer(new controlfill(this)), m_pBackground(new controlfill(this)),
      m_pText(new txtlabel(pScreen, pScreen->GetDirection(), this)),
      m_pLeft(new menubtn(pScreen, pScreen->GetDirection(), this, MSGBOX_LEFT)),
      m_pRight(new menubtn(pScreen, pScreen->GetDirection(), this, MSGBOX_RIGHT)), m_pOwner(nullptr), m_uCookie(0)
{
    const screenstyle& style = pScreen->GetStyle();
    const uint32_t uDir = pScreen->GetDirection();
    m_pDimmer->SetRect(ScreenRect(style));
    m_pDimmer->SetColor(PALETTE_DIM, BLENDMODE_OVER_OPAQUE);
    m_pDimmer->SetZ(DIMMER_Z);
    m_pBackground->SetColor(PALETTE_BACKDROP, BLENDMODE_COPY);
    m_pBackground->SetZ(BACKGROUND_Z);
    const textstyle& text = style.aText[TEXTSTYLE_MSGBOX_TEXT];
    m_pText->SetFont(text.pFont);
    m_pText->SetHAlign(ALIGN_CENTRE);
    // Has to agree with the BMPFONT_WRAP measurement in Layout, or the label's lines would not fit
    // the measured height.
    m_pText->SetWrap(true);
    m_pText->SetMarginAcross(text.iInsetAcross);
    m_pLeft->SetFont(style.aText[TEXTSTYLE_MSGBOX_BUTTON].pFont);
    m_pRight->SetFont(style.aText[TEXTSTYLE_MSGBOX_BUTTON].pFont);

    // Along is the direction of the text lines.
    const bool bVertical = (uDir & DIR_VERTICAL) != 0;
    // On a vertical screen the text runs along the height, so resolution, cell size and extent all
    // swap axes together.
    const int32_t iPpiAlong = bVertical ? style.iAspectY : style.iAspectX;
    const int32_t iPpiAcross = bVertical ? style.iAspectX : style.iAspectY;
    const int32_t iCellAlong = bVertical ? style.iCellHeight : style.iCellWidth;
    const int32_t iCellAcross = bVertical ? style.iCellWidth : style.iCellHeight;
    const int32_t iExtent = bVertical ? style.iScreenHeight : style.iScreenWidth;
    // Multiplied before dividing to keep the fraction: at 200 pixels per inch, 85 * 200 / 1000
    // gives 17. These sizes are not recomputed by Layout, so a changed style or direction needs a
    // new box.
    m_iMarginAlong = MARGIN_MILLI_INCH * iPpiAlong / MILLI_PER_INCH;
    m_iMarginAcross = MARGIN_MILLI_INCH * iPpiAcross / MILLI_PER_INCH;
    m_iButtonLength = BUTTON_LENGTH_HALF_CELLS * iCellAlong / 2;
    m_iButtonThickness = BUTTON_THICKNESS_HALF_CELLS * iCellAcross / 2;
    // Shrinks the buttons until two of them and seven margins fit. With extent 320, margin 17 and
    // length 105, 210 + 119 = 329 is too much, so the length becomes (320 - 119) / 2 = 100.
    if (iExtent < 2 * m_iButtonLength + SCREEN_MARGINS * m_iMarginAlong)
        m_iButtonLength = (iExtent - SCREEN_MARGINS * m_iMarginAlong) / 2;
    const int32_t iWidth = iExtent - TEXT_SCREEN_MARGINS * m_iMarginAlong - TEXT_SCREEN_CELLS * iCellAlong;
    // The text may be as wide as three buttons with their margins if the screen allows, but never
    // narrower than the two-button row. Continuing the example with cells of 30, 320 - 68 - 60 =
    // 192 is raised to 17 + 200 = 217.
    m_iTextWidth =
        std::max(std::min(iWidth, 3 * (m_iMarginAlong + m_iButtonLength)), m_iMarginAlong + 2 * m_iButtonLength);
}

// Defined here because the header only forward-declares the children's classes, and unique_ptr
// needs complete types to delete them.
dlgmsgbox::~dlgmsgbox() = default;

void dlgmsgbox::Layout(control* pOwner, uint32_t uCookie, uint32_t uType, const wstr& sText)
{
    const screenstyle& style = m_pScreen->GetStyle();
    const uint32_t uDir = m_pScreen->GetDirection();
    // The mask keeps the index inside the eight-entry table; type 11, for instance, becomes 3, No
    // and Yes.
    const uint32_t uKind = uType & MSGBOX_TYPE_MASK;
    const bool bTwo = BUTTON_TEXTS[uKind].uLeft != 0;
    const int32_t iRow = bTwo ? m_iMarginAlong + 2 * m_iButtonLength : m_iButtonLength;
    // A plain pointer is kept, so the owner must stay alive until the box is answered or closed.
    m_pOwner = pOwner;
    m_uCookie = uCookie;
    // Captions follow the current language.
    control::Broadcast(this, BCAST_SUBTREE, nullptr, CTLN_LANGUAGE, 0, 0);

    const textstyle& text = style.aText[TEXTSTYLE_MSGBOX_TEXT];
    rect rMeasured = {0, 0, 0, 0};
    // Called without a target, just to obtain the wrapped text's size. Its w and h are used along
    // and across the lines, whatever the screen direction.
    bmpfont::DrawTextEx(rMeasured, nullptr, 0, 0, m_iTextWidth, BMPFONT_WRAP, sText.Str(), *text.pFont, 0);
    const int32_t iLength = std::max(iRow, rMeasured.w);
    const int32_t iBand = m_iMarginAcross + m_iButtonThickness;
    // Text height 50, insets of 5, margin 17 and button thickness 60 give 50 + 10 + 77 = 137.
    const int32_t iThickness = rMeasured.h + 2 * text.iInsetAcross + iBand;
    point ptCentre;
    RectAnchorPoint(ptCentre, uDir, ScreenRect(style), ANCHOR_C);
    rect rContent;
    PlaceSize(rContent, uDir, ptCentre, ANCHOR_C, iLength, iThickness);

    rect rText;
    // The negative growth takes the button band off the content, leaving the text its height plus
    // both insets.
    GrowSecondary(rText, uDir, rContent, POS_END, -iBand);
    m_pText->SetRect(rText);
    m_pText->SetText(sText);

    rect rAcross;
    // Grown in two steps because the margins across and along differ when the two resolutions do.
    GrowSecondary(rAcross, uDir, rContent, POS_MIDDLE, BACKGROUND_MARGINS * m_iMarginAcross);
    rect rBackground;
    GrowPrimary(rBackground, uDir, rAcross, POS_MIDDLE, BACKGROUND_MARGINS * m_iMarginAlong);
    m_pBackground->SetRect(rBackground);

    rect rRow;
    AlignInRect(rRow, uDir, rContent, ANCHOR_BC, iRow, m_iButtonThickness);
    PlaceButtons(uKind, rRow);
}

void dlgmsgbox::PlaceButtons(uint32_t uKind, const rect& rRow)
{
    const uint32_t uDir = m_pScreen->GetDirection();
    const buttontexts& texts = BUTTON_TEXTS[uKind];
    rect r;
    if (texts.uLeft != 0) {
        // The box is reused, so a button hidden by an earlier one-button layout must be made
        // visible again.
        m_pLeft->SetState(MENUBTN_NORMAL);
        m_pLeft->SetTextId(texts.uLeft);
        AlignInRect(r, uDir, rRow, ANCHOR_BL, m_iButtonLength, m_iButtonThickness);
        m_pLeft->SetRect(r);
        AlignInRect(r, uDir, rRow, ANCHOR_BR, m_iButtonLength, m_iButtonThickness);
    } else {
        m_pLeft->SetState(MENUBTN_HIDDEN);
        // A lone button is the right one, centred, so its answer is MSGBOX_RIGHT. In either branch
        // r ends up holding the right button's place.
        AlignInRect(r, uDir, rRow, ANCHOR_BC, m_iButtonLength, m_iButtonThickness);
    }
    m_pRight->SetState(MENUBTN_NORMAL);
    m_pRight->SetTextId(texts.uRight);
    m_pRight->SetRect(r);
}

uint32_t dlgmsgbox::OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t)
{
    if (uCode != CTLN_CLICK || (pSender != m_pLeft.get() && pSender != m_pRight.get()))
        return 0;
    // The owner's handler may open the box again.
    control* pOwner = m_pOwner;
    // Copied before closing, since reopening the box overwrites the members.
    const uint32_t uCookie = m_uCookie;
    // Closing comes before the answer because ShowMessageBox refuses while a dialog is open.
    pages::CloseDialog();
    // Without an owner the box just closes and nobody is told.
    if (pOwner != nullptr)
        control::Broadcast(pOwner, BCAST_TARGET, this, CTLN_MSGBOX_ANSWER, uCookie, uA);
    return 1;
}

void CreateMessageBox()
{
    g_pBox.reset(new dlgmsgbox(pages::GetDialogScreenManager()));
}

void DestroyMessageBox()
{
    // The dialog host must not keep a box that is gone.
    if (g_pBox && pages::GetDialogHost() != nullptr && pages::GetDialogHost()->GetDialogControl() == g_pBox.get())
        pages::CloseDialog();
    g_pBox.reset();
}

dlgmsgbox* GetMessageBox()
{
    return g_pBox.get();
}

bool ShowMessageBox(control* pOwner, uint32_t uCookie, uint32_t uType, const wstr& sText)
{
    // Checked before Layout, which would otherwise overwrite the owner and cookie of a box still
    // waiting for its answer.
    if (!g_pBox || pages::IsDialogOpen())
        return false;
    g_pBox->Layout(pOwner, uCookie, uType, sText);
    return pages::ShowDialog(g_pBox.get());
}
