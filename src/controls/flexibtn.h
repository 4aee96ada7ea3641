// The main customer screen's brand, water and flavour button: five scaled
// images (main image, touch area, cursor, two decorations) arranged by the
// current state's row of a layout table, with a generated grey version of
// the main image. Touch notices are passed on only in ready, active and
// inactive.
#pragma once

#include <cstdint>
#include <memory>

#include "controls/flexilayout.h"
#include "controls/scaleimg.h"
#include "gfx/gfxdc_vivante.h"

// Touch modes: the hold mode of the touch part, or no touch at all.
constexpr uint32_t FLEXI_NO_TOUCH = 3;
// The id of the part that takes touch.
constexpr uint32_t FLEXI_TOUCH_PART_ID = 1;

class flexibtn : public control
{
public:
    flexibtn(control* pParent, uint32_t uTouchMode, uint32_t uId);
    ~flexibtn() override;

    void SetGeometry(int32_t x, int32_t y, int32_t iZ, float fScale, uint8_t byAlpha, uint32_t uAnchor);
    void SetPartImage(uint32_t iVer, uint32_t uSet, uint32_t uIdx);
    void SetState(uint32_t uState, bool bForce);
    // Kept by reference; null installs the default table.
    void SetLayout(const flexilayout* pLayout);
    void SetCursor(bool bOn);

    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;

    static void DefaultLayout(flexilayout* pDest);
    static const flexilayout& DefaultTable();
    // The grey of one premultiplied pixel: luminance halved, lifted by a
    // quarter of the alpha, alpha kept.
    static argb GrayPixel(argb c);
    // The whole source in grey, into dst (resized to the source's size).
    static void MakeGray(const gfxdc& src, gfxdc& dst);

    uint32_t GetState() const { return m_uState; }
    uint32_t GetId() const { return m_uId; }
    bool IsHeld() const { return m_byHeld != 0; }
    bool IsGrayReady() const { return m_byGrayReady != 0; }
    const flexilayout* GetLayout() const { return m_pLayout; }
    // A part; null when the button has none.
    scaleimg* GetPart(uint32_t uLoc) const { return m_vpCtls[uLoc].get(); }
    const gfxdc& GetGray() const { return m_gray; }

private:
    void ShowGray();
    void PlacePart(uint32_t uLoc, uint32_t uAnchor);
    void UpdateParts(bool bMainPresent);
    void UpdateAlphas();
    void Notify(uint32_t uCode);
    bool PassesTouch() const;

    uint8_t m_byHeld;
    uint8_t m_byCursor;
    uint8_t m_byGrayReady;
    uint32_t m_uTouchMode;
    uint32_t m_auVarSet[FLEXI_VARIANT_CNT];
    uint32_t m_auVarIdx[FLEXI_VARIANT_CNT];
    gfxdc m_gray;
    std::unique_ptr<scaleimg> m_vpCtls[FLEXILOC_COUNT];
    int32_t m_iX;
    int32_t m_iY;
    int32_t m_iZ;
    float m_fScale;
    uint8_t m_byAlpha;
    uint32_t m_uAnchor;
    const flexilayout* m_pLayout;
    uint32_t m_uState;
    uint32_t m_uId;
};
