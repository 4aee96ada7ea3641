// The update file list page (PAGE_SWUPDATELIST): one button a package file
// at the stick's root, in character-code order, each opening the update
// page; it closes when the stick goes. Also the stick's update files.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cmnctl/menubtn.h"
#include "runtime/wstr.h"
#include "service/treelayout.h"
#include "storage/filesys.h"

class swupdatepg;

constexpr uint32_t SWUPDATELIST_FIRST_ID = 100;

// The entries at the stick's root; the folder iterator is none when the
// folder cannot be opened.
struct updatefileitt {
    updatefileitt();
    std::unique_ptr<filesysdiritt> pDir;
    wstr sName;
};

// The next entry that is no folder and whose extension, lowered, is
// "update": its name in sName and true; false at the end.
bool FindUpdateFile(updatefileitt& itt, wstr& sName);

class swupdatelistpg : public treelayout
{
public:
    swupdatelistpg(myscrnman* pScreen, page* pSwUpdate);
    ~swupdatelistpg() override;

    void OnIdle(uint32_t uStack) override;
    uint32_t OnEvent(uint32_t uSource, control* pSender, uint32_t uCode, uint32_t uA, uint32_t uB) override;
    int32_t Item(uint32_t uDirection, uint32_t uItem, int32_t x, int32_t y, int32_t iAvail) override;
    // The buttons again, one a file of the stick.
    void Fill();

    uint32_t GetButtonCount() const { return uint32_t(m_vpButtons.size()); }
    cmnctl::menubtn& GetButton(uint32_t uIdx) { return *m_vpButtons[uIdx]; }

private:
    uint32_t OnFileChosen(uint32_t uId);
    swupdatepg* UpdatePage() const;

    std::vector<std::unique_ptr<cmnctl::menubtn>> m_vpButtons;
    page* m_pSwUpdate;
};
