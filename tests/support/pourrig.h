// A dispenser's configuration in a temp root for the pour, sold-out and
// light tests: a machine model with three waters, three brands and seven
// flavours, their brand and flavour files and the operator settings, all
// loaded into the global configuration objects. Page events and pour
// records are collected while the rig lives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boardroot.h"
#include "runtime/wstr.h"
#include "services/appsink.h"

// The LCD enable and the ten sensor lines as files in a folder (every
// supply there) and their board-description list; a sensor's supply runs
// out or comes back.
std::string GpioLinesIn(const tempdir& dir);
void SetSensorIn(const tempdir& dir, uint32_t uInput, bool bSoldOut);

// Model valve indexes of the rig.
enum : int32_t {
    RIG_SODA = 0,      // FCV carbonated water, 40 ml/s
    RIG_STILL = 1,     // FCV still water, 30 ml/s
    RIG_LVV_WATER = 2, // LVV still water (volumetric)
    RIG_COLA = 3,      // FCV brand on carbonated water, ratio 5
    RIG_LVV_COLA = 4,  // LVV brand on the LVV water, ratio 4
    RIG_LEMON = 5,     // FCV brand on still water, ratio 6
    RIG_FLAVOR0 = 6,   // FCV flavours 6 to 12, ratio 10: 3 ml/s each
    RIG_LCV_COLA = 13, // LCV brand: no flow of its own
    RIG_VALVE_CNT = 14
};
constexpr uint32_t RIG_FLAVOR_CNT = 7;
// Brand buttons follow the brand valves; water button 0 is the soda, 1 the LVV water.
enum : uint32_t { RIG_BTN_COLA = 0, RIG_BTN_LVV_COLA = 1, RIG_BTN_LEMON = 2, RIG_BTN_LCV_COLA = 3 };
enum : uint32_t { RIG_WBTN_SODA = 0, RIG_WBTN_LVV = 1 };

// A pour record as the pour manager hands it to the data log.
struct rigdispense {
    wstr sType;
    uint32_t uSize;
    uint32_t uPourTime;
    int32_t aiModule[DATALOG_MODULE_CNT];
    uint32_t auTime[DATALOG_MODULE_CNT];
    float afVolume[DATALOG_MODULE_CNT];
    uint8_t abVolumeFromTime[DATALOG_MODULE_CNT];
    uint32_t uFlags;
};

struct rigevent {
    uint32_t uPage;
    uint32_t uCode;
    int32_t iA;
    int32_t iB;
};

class pourrig
{
public:
    // sSettingsExtra goes inside the settings root.
    explicit pourrig(const std::string& sSettingsExtra = "");
    ~pourrig();
    pourrig(const pourrig&) = delete;
    pourrig& operator=(const pourrig&) = delete;

    bool IsLoaded() const { return m_bLoaded; }
    const tempdir& Dir() const { return m_board.Dir(); }
    // A new board description (<system> body) in place of the first.
    void LoadBoard(const std::string& sBody) { m_board.Load(sBody); }
    // Another machine model: valve elements (ModelValve) and the mounts
    // element, or none; the model and, unless told, the settings loaded again.
    bool UseModel(const std::string& sValves, const std::string& sMounts, bool bSettings = true);
    // The rig's first uCount valves alone.
    bool UseRigValves(uint32_t uCount);
    static std::string ModelValve(const std::string& sName, int iLogical, const std::string& sConfig,
                                  int iLogical2 = -1);
    // GpioLinesIn and SetSensorIn in the rig's folder.
    std::string GpioLines() const { return GpioLinesIn(m_board.Dir()); }
    void SetSensor(uint32_t uInput, bool bSoldOut) const { SetSensorIn(m_board.Dir(), uInput, bSoldOut); }

    // Events of one code, in order.
    static std::vector<rigevent> Events(uint32_t uCode);
    static const std::vector<rigdispense>& Records();
    static void ClearSeen();

private:
    boardroot m_board;
    bool m_bLoaded = false;
};
