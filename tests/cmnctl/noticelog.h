// A parent stack that records the notices reaching it.
#pragma once

#include <cstdint>
#include <vector>

#include "winman/control.h"

// Logs the notices that reach a parent stack, so a test can check their order and arguments
// afterwards. OnMessage appends to m_vNotices and answers with m_uResult; Codes reduces the log to
// its codes.
struct noticerec {
    control* pSender;
    uint32_t uCode;
    uint32_t uA;
    uint32_t uB;
    bool operator==(const noticerec& o) const
    {
        return pSender == o.pSender && uCode == o.uCode && uA == o.uA && uB == o.uB;
    }
};

class noticestack : public controlstack
{
public:
    explicit noticestack(const rect& r = {0, 0, 1024, 768}, control* pParent = nullptr)
        : controlstack(pParent, false, r)
    {
    }
    uint32_t OnMessage(control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override
    {
        m_vNotices.push_back({pSender, uCode, uA, uB});
        return m_uResult;
    }
    std::vector<uint32_t> Codes() const
    {
        std::vector<uint32_t> v;
        for (const noticerec& n : m_vNotices) {
            v.push_back(n.uCode);
        }
        return v;
    }

    std::vector<noticerec> m_vNotices;
    // Answer given to every sender; a test sets it to 0 to play a parent that returns zero.
    uint32_t m_uResult = 1;
};
