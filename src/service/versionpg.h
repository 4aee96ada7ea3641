// The versions page (PAGE_VERSION): the versions of the system's software
// components, of up to two dispense controller boards, and the licence
// notices of the software, in one scrolling list. It only reads.
#pragma once

#include <cstdint>
#include <memory>

#include "cmnctl/direction.h"
#include "cmnctl/txtlabel.h"
#include "cmnctl/txtlong.h"
#include "runtime/textbuf.h"
#include "service/treelayout.h"

// Lines 0 to 5 list the components (the sixth, the data-logging service,
// only while it is connected), 6 and 7 the controller boards.
constexpr uint32_t VERSION_LINE_CNT = 8;
constexpr uint32_t VERSION_COMPONENT_CNT = 5;
constexpr uint32_t VERSION_DATALOG_LINE = 5;
constexpr uint32_t VERSION_BOARD_LINE = 6;
constexpr uint32_t VERSION_BOARD_CNT = 2;

// One line: caption, name and version side by side.
struct versionline {
    std::unique_ptr<cmnctl::txtlabel> pCaption;
    std::unique_ptr<cmnctl::txtlabel> pName;
    std::unique_ptr<cmnctl::txtlabel> pVersion;

    void Make(cmnctl::screenman* pScreen, uint32_t uDirection, control* pParent);
    // Placed across the row's extent iAvail, shown.
    void Fill(uint32_t uDirection, const cmnctl::point& pt, int32_t iAvail, int32_t iDepth, int32_t iGap);
    void Hide();
    bool IsShown() const { return pCaption->IsVisible(); }
};

class versionpg : public treelayout
{
public:
    explicit versionpg(myscrnman* pScreen);
    ~versionpg() override;

    uint32_t OnEvent(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;
    int32_t Item(uint32_t uDirection, uint32_t uItem, int32_t x, int32_t y, int32_t iAvail) override;

    const versionline& GetLine(uint32_t uLine) const { return m_aLines[uLine]; }
    cmnctl::txtlong& GetLicences() { return *m_pLicences; }
    const textbuf& GetLicenceText() const { return m_licenceText; }

private:
    uint32_t OnShown(control* pSender, uint32_t uA, uint32_t uB);
    uint32_t OnTrail(control* pSender, uint32_t uLevel);
    void ReadLicences();
    int32_t LayComponents(uint32_t uDirection, const cmnctl::point& pt, int32_t iAvail);
    int32_t LayBoards(uint32_t uDirection, const cmnctl::point& pt, int32_t iAvail);
    int32_t LayLicences(uint32_t uDirection, const cmnctl::point& pt, int32_t iAvail);
    void SetBoardLine(versionline& line, uint32_t uBoard);
    // Lines 0 to n - 1 of the item at pt; their extent (negative for none).
    int32_t PlaceLines(uint32_t uDirection, const cmnctl::point& pt, int32_t iAvail, uint32_t uFirst, uint32_t uCount,
                       uint32_t uEnd);

    versionline m_aLines[VERSION_LINE_CNT];
    textbuf m_licenceText;
    std::unique_ptr<cmnctl::txtlong> m_pLicences;
};
