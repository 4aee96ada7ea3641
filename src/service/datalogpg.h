// The data-logging page (PAGE_DATALOG): the data-logging service's version
// and what it reports about itself and each active logger, as an indented
// text. While it is open the dispenser's status documents carry the
// diagnostic flag, so the service knows somebody is looking.
#pragma once

#include <cstdint>
#include <memory>

#include "appsvc/dloginfo.h"
#include "cmnctl/txtlabel.h"
#include "service/treelayout.h"

class datalogpg : public treelayout
{
public:
    explicit datalogpg(myscrnman* pScreen);
    ~datalogpg() override;

    void OnIdle(uint32_t uStack) override;
    uint32_t OnEvent(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;
    int32_t Item(uint32_t uDirection, uint32_t uItem, int32_t x, int32_t y, int32_t iAvail) override;

    // The service's global status, then each active logger's name and
    // status one level in; four blanks a level.
    static wstr BuildStatusText();

    cmnctl::txtlabel& GetVersion() { return *m_pVersion; }
    cmnctl::txtlabel& GetStatus() { return *m_pStatus; }

private:
    uint32_t OnShown(control* pSender, uint32_t uA, uint32_t uB);
    uint32_t OnLanguage(control* pSender, uint32_t uA, uint32_t uB);
    uint32_t OnTrail(control* pSender, uint32_t uLevel);
    void Rebuild();

    std::unique_ptr<cmnctl::txtlabel> m_pVersion;
    std::unique_ptr<cmnctl::txtlabel> m_pStatus;
    bool m_bRefresh;
};
