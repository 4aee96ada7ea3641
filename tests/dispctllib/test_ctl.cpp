/*
 * Checks the ctl namespace on two levels, without a board. The ctlpayload tests compare built
 * messages byte by byte with expected wire data and parse one reply. The ctlmodeltest cases work
 * on the single shared model: SetUp resets it with ctl::Init(), a test then writes fields directly
 * to fake a board state, calls the API, and reads the model or the getters back. Because setup
 * often goes round the API, send and change masks are cleared just before the call under test. The
 * death tests pin down the argument limits.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dispctllib/ctl.h"

namespace {

typedef std::vector<uint8_t> bytes;

// Starts from a zeroed struct, so nStatus is 0 and arguments left out read as 0. FCV rows pass no
// floats, VOLWM and VOLSM pass one, LCV passes three.
ctlmodule Module(uint32_t nType, uint8_t nSolA, uint8_t nSolB = 0, float f0 = 0, float f1 = 0, float f2 = 0)
{
    ctlmodule mod = {};
    mod.nType = nType;
    mod.nSolA = nSolA;
    mod.nSolB = nSolB;
    mod.afCal[0] = f0;
    mod.afCal[1] = f1;
    mod.afCal[2] = f2;
    return mod;
}

// Little-endian IEEE: 1.0 = 00 00 80 3F, 2.5 = 00 00 20 40, 0.5 = 00 00 00 3F.
TEST(ctlpayload, ModuleMessages)
{
    struct modcase {
        const char* szName;
        uint8_t nModule;
        ctlmodule mod;
        bytes vWire;
    };
    // Each message starts with type, module number and a count byte. In these rows its high nibble
    // equals the number of floats and its low nibble the number of solenoid bytes: VOLSM has 0x12
    // for one float and two solenoids, LCV 0x31 for three floats and one. NONE and an unknown type
    // stop after a zero count byte, so their solenoid is not sent.
    const modcase aCase[] = {
        {"FCV", 5, Module(MODTYPE::FCV, 9), {1, 5, 0x01, 9}},
        {"VOLWM", 6, Module(MODTYPE::VOLWM, 10, 0, 1.0f), {2, 6, 0x11, 10, 0x00, 0x00, 0x80, 0x3F}},
        {"VOLSM", 7, Module(MODTYPE::VOLSM, 11, 12, 2.5f), {3, 7, 0x12, 11, 12, 0x00, 0x00, 0x20, 0x40}},
        {"LCV",
         8,
         Module(MODTYPE::LCV, 13, 0, 1.0f, 2.5f, 0.5f),
         {4, 8, 0x31, 13, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0x40, 0x00, 0x00, 0x00, 0x3F}},
        {"NONE", 9, Module(MODTYPE::NONE, 14), {0, 9, 0x00}},
        {"unknown type", 63, Module(7, 15), {7, 63, 0x00}},
    };
    for (const modcase& c : aCase) {
        uint8_t ab[64];
        uint8_t nLen = ctl::BuildModuleMsg(c.nModule, c.mod, ab);
        // Building the vector from the returned length checks the length too, and keeps the
        // uninitialised rest of the buffer out of the comparison.
        EXPECT_EQ(bytes(ab, ab + nLen), c.vWire) << c.szName;
    }
}

TEST(ctlpayload, SlotMessages)
{
    ctlslot slot = {};
    const int32_t aiList[CTL_MODLIST_CNT] = {3, 17, -1, -1, 40, -1, -1};
    for (unsigned u = 0; u < CTL_MODLIST_CNT; ++u) {
        slot.aiModList[u] = aiList[u];
    }
    // For slot 2 the flags become 0x12C | 2 = 0x12E, sent as 2E 01 00 00; for slot 1 they become
    // 0x12D.
    slot.nFlags = 0x12F; // bits 0 and 1 give way to the slot number
    slot.fRatio = 2.5f;
    slot.fAmount = 1.0f;
    slot.fB = 0.5f;
    // 0x45 has bits 0, 2 and 6 set, so just those three parameters follow the mask and its two
    // zero bytes, packed without gaps.
    slot.nParamValid = 0x45;
    for (unsigned u = 0; u < CTL_PARAM_CNT; ++u) {
        // The low byte carries the index, so a wrong parameter shows up in the wire data: index 6
        // is sent as 06 03 02 01.
        slot.anParam[u] = 0x01020300 + u;
    }

    ctlslot mon = {};
    mon.aiModList[0] = 21;
    mon.aiModList[1] = 0x37; // value 7, three gate bytes
    mon.aiModList[2] = 0xA1;
    mon.aiModList[3] = 0xA2;
    mon.aiModList[4] = 0xA3;
    mon.nFlags = 0x0203;

    struct slotcase {
        const char* szName;
        bytes vGot;
        bytes vWire;
    };
    uint8_t ab[6][64];
    // Each builder runs while the vector's arguments are evaluated, so its buffer is filled before
    // the bytes are copied. In the dispense rows a list entry of -1 goes out as 0xFF and the ratio
    // comes before the amount.
    const slotcase aCase[] = {
        {"dispense",
         bytes(ab[0], ab[0] + ctl::BuildDispenseMsg(2, slot, false, ab[0])),
         {3, 17, 0xFF, 0xFF, 40, 0xFF, 0xFF, 0x13, 0x2E, 0x01, 0, 0, 0x00, 0x00, 0x20, 0x40, 0x00, 0x00, 0x80, 0x3F}},
        {"dispense with flow flag",
         bytes(ab[1], ab[1] + ctl::BuildDispenseMsg(1, slot, true, ab[1])),
         {3, 17, 0xFF, 0xFF, 40, 0xFF, 0xFF, 0x13, 0x2D, 0x01, 0, 0, 0x00, 0x00, 0x20, 0x40, 0x00, 0x00, 0x80, 0x3F}},
        {"calibration dispense",
         bytes(ab[2], ab[2] + ctl::BuildCalDispenseMsg(3, slot, ab[2])),
         {3, 0x2F, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x3F}},
        {"monitor",
         bytes(ab[3], ab[3] + ctl::BuildFMMonitorMsg(0, mon, ab[3])),
         {21, 0x00, 0x02, 0, 0, 0x37, 0xA1, 0xA2, 0xA3}},
        {"parameters",
         bytes(ab[4], ab[4] + ctl::BuildModParamsMsg(1, slot, ab[4])),
         {1, 0x45, 0, 0, 0x00, 0x03, 0x02, 0x01, 0x02, 0x03, 0x02, 0x01, 0x06, 0x03, 0x02, 0x01}},
    };
    for (const slotcase& c : aCase) {
        EXPECT_EQ(c.vGot, c.vWire) << c.szName;
    }

    // The 12 delays go out as 24 bytes, low byte first, with no index or count in front. 0x1234
    // and the final 0xFFFF would expose swapped bytes or a list cut short.
    const uint16_t anDelay[CTL_NUM_DELAYS] = {0, 1, 50, 0x1234, 75, 0, 0, 0, 0, 0, 0, 0xFFFF};
    uint8_t nLen = ctl::BuildDelaysMsg(anDelay, ab[5]);
    EXPECT_EQ(bytes(ab[5], ab[5] + nLen),
              (bytes{0, 0, 1, 0, 50, 0, 0x34, 0x12, 75, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}));
}

TEST(ctlpayload, BoardInfoReply)
{
    // Byte 0 is the return value. Then come major, minor, a 16-bit build (39 30 is 0x3039 = 12345)
    // and two 32-bit serial halves, low half first, all little-endian.
    const uint8_t ab[13] = {0x03, 2, 7, 0x39, 0x30, 0x78, 0x56, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE};
    ctlboard board;
    EXPECT_EQ(ctl::ParseBoardInfo(ab, board), 0x03);
    EXPECT_EQ(board.nMajor, 2);
    EXPECT_EQ(board.nMinor, 7);
    EXPECT_EQ(board.nBuild, 12345);
    EXPECT_EQ(board.nSerialLo, 0x12345678u);
    EXPECT_EQ(board.nSerialHi, 0xDEADBEEFu);
}

class ctlmodeltest : public testing::Test
{
protected:
    void SetUp() override { ctl::Init(); }
    // Bound once per test, before SetUp runs. Some tests call ctl::Init() again and go on using
    // it, so Init must reset the model in place.
    ctlmodel& m = ctl::Model();
};

TEST_F(ctlmodeltest, Defaults)
{
    for (uint32_t n = 0; n < CTL_NUM_MODULES; ++n) {
        EXPECT_EQ(m.aModule[n].nType, MODTYPE::FCV);
        EXPECT_EQ(m.aModule[n].nSolA, n);
        EXPECT_EQ(m.aModule[n].nStatus, 0u);
    }
    for (uint32_t n = 0; n < CTL_NUM_DELAYS; ++n) {
        EXPECT_EQ(ctl::GetDelay(n), n == 2 ? 50 : n == 4 ? 75 : 0);
    }
    // One bit per module: after Init all 64 are waiting to be sent.
    EXPECT_EQ(m.uModuleSend, ~uint64_t(0));
    EXPECT_TRUE(m.bDelaysSend);
    EXPECT_TRUE(m.bModStatusDue);
    EXPECT_EQ(m.nFaultExtra, 255);
    EXPECT_EQ(m.nState, 0);
    EXPECT_TRUE(ctl::HasCapabilities(0, 0));
    EXPECT_FALSE(ctl::HasCapabilities(1, 0));
}

TEST_F(ctlmodeltest, SettingAModuleFreesItsSolenoids)
{
    // Stored directly: setting them one by one would free the earlier ones.
    m.aModule[1] = Module(MODTYPE::FCV, 7);
    m.aModule[2] = Module(MODTYPE::VOLWM, 7, 0, 1.0f);
    m.aModule[3] = Module(MODTYPE::VOLSM, 20, 7, 1.0f);
    m.aModule[4] = Module(MODTYPE::VOLSM, 7, 21, 1.0f);
    m.aModule[5] = Module(MODTYPE::LCV, 7, 0, 1, 1, 1);
    m.aModule[6] = Module(MODTYPE::VOLWM, 8, 0, 1.0f);
    // Cleared so that the bits checked below can come from SetModule alone.
    m.uModuleSend = 0;
    ctlmodule fcv = Module(MODTYPE::FCV, 7);
    ctl::SetModule(10, &fcv);
    struct expect {
        uint32_t nModule;
        uint32_t nType;
        bool bSend;
    };
    // Modules 1 to 4 use solenoid 7 as either their first or second one and are freed. Module 7
    // goes too, because its default is solenoid 7. The LCV on 7 stays, and modules on other
    // solenoids are untouched.
    const expect aExpect[] = {
        {1, MODTYPE::NONE, true}, {2, MODTYPE::NONE, true}, {3, MODTYPE::NONE, true},
        {4, MODTYPE::NONE, true}, {5, MODTYPE::LCV, false}, {6, MODTYPE::VOLWM, false},
        {7, MODTYPE::NONE, true}, {10, MODTYPE::FCV, true}, {11, MODTYPE::FCV, false},
    };
    for (const expect& e : aExpect) {
        EXPECT_EQ(ctl::GetModule(e.nModule).nType, e.nType) << e.nModule;
        EXPECT_EQ((m.uModuleSend >> e.nModule) & 1, e.bSend ? 1u : 0u) << e.nModule;
    }
    EXPECT_EQ(ctl::GetModule(10).nStatus, 1u);
}

TEST_F(ctlmodeltest, EachTypeFreesItsOwnSolenoids)
{
    struct freecase {
        const char* szName;
        ctlmodule mod;
        // Bit n stands for module n. No row frees module 4: an LCV keeps its solenoid even when a
        // VOLSM or another LCV takes the same one.
        uint64_t uFreed; // modules that become NONE besides the one set
    };
    // Module 1 FCV on 7, 2 VOLWM on 8, 3 VOLSM on 9 and 7, 4 LCV on 8.
    const freecase aCase[] = {
        {"VOLSM on 8 and 9", Module(MODTYPE::VOLSM, 8, 9, 1.0f), (1u << 2) | (1u << 3)},
        {"LCV on 7", Module(MODTYPE::LCV, 7, 0, 1, 1, 1), (1u << 1) | (1u << 3)},
        {"LCV on 8 leaves the other LCV", Module(MODTYPE::LCV, 8, 0, 1, 1, 1), 1u << 2},
        {"NONE on 7", Module(MODTYPE::NONE, 7), 0},
        {"unknown type on 7", Module(6, 7), 0},
    };
    for (const freecase& c : aCase) {
        ctl::Init();
        for (uint32_t n = 0; n < CTL_NUM_MODULES; ++n) {
            // Removes the defaults, where module n sits on solenoid n. Otherwise modules 7, 8 and
            // 9 would be freed as well and add bits to uModuleSend.
            m.aModule[n] = Module(MODTYPE::NONE, 60);
        }
        m.aModule[1] = Module(MODTYPE::FCV, 7);
        m.aModule[2] = Module(MODTYPE::VOLWM, 8, 0, 1.0f);
        m.aModule[3] = Module(MODTYPE::VOLSM, 9, 7, 1.0f);
        m.aModule[4] = Module(MODTYPE::LCV, 8, 0, 1, 1, 1);
        m.uModuleSend = 0;
        ctl::SetModule(20, &c.mod);
        for (uint32_t n = 1; n <= 4; ++n) {
            bool bFreed = (c.uFreed >> n) & 1;
            EXPECT_EQ(ctl::GetModule(n).nType == MODTYPE::NONE, bFreed) << c.szName << " " << n;
        }
        // The module being set is marked for sending even when its type is NONE or unknown and it
        // frees nothing.
        EXPECT_EQ(m.uModuleSend, c.uFreed | (uint64_t(1) << 20)) << c.szName;
        EXPECT_EQ(ctl::GetModule(20).nType, c.mod.nType) << c.szName;
    }
}

// EXPECT_EXIT runs each call in a child process, so a failed assertion ends that child and not the
// test run. The indexes used are the first ones past the end, such as 4 for slots and 64 for
// modules.
TEST(ctlDeathTest, BoundsAreInvariants)
{
    struct boundcase {
        void (*pfn)();
        const char* szText;
    };
    // Static because the lambdas must stay without captures to convert to plain function pointers.
    static const int32_t s_aiList[CTL_MODLIST_CNT] = {1, -1, -1, -1, -1, -1, -1};
    // The texts are regular expressions matched against the child's stderr, hence the escaped
    // parentheses in the last row.
    const boundcase aCase[] = {
        {[] { ctl::GetSlotState(4); }, "Assertion failure nSlot<4"},
        {[] { ctl::StartDispense(4, s_aiList, 0, 1, 1); }, "Assertion failure nSlot<4"},
        {[] { ctl::StartDispense(0, nullptr, 0, 1, 1); }, "Assertion failure aiModList"},
        {[] { ctl::GetModule(64); }, "Assertion failure nModule<CTL_NUM_MODULES"},
        {[] { ctl::SetModule(0, nullptr); }, "Assertion failure pModule"},
        {[] { ctl::GetBoardInfo(16); }, "Assertion failure nBoardIdx<16"},
        {[] { ctl::SetDelay(12, 0); }, "Assertion failure nDelayIdx<12"},
        {[] { ctl::ArmFMMonitor(4, 1, 0, 0, 0, 0, nullptr); }, "Assertion failure nWrapSlot<4"},
        {[] { ctl::StartFMMonitor(1, 0, 0, 0, 6, nullptr); }, "Assertion failure nGateDataCnt<=5"},
        {[] { ctl::SetSlotParams(0, 0x80, nullptr); }, "Assertion failure !\\(nParamValid&0x80\\)"},
    };
    for (const boundcase& c : aCase) {
        EXPECT_EXIT(c.pfn(), testing::ExitedWithCode(255), c.szText) << c.szText;
    }
}

TEST_F(ctlmodeltest, UnknownModuleTypeStays255)
{
    ctlmodule unknown = Module(5, 30);
    // An unknown type is stored with status 255, where the FCV set in an earlier test gets 1. Its
    // message is still built, as the three header bytes.
    ctl::SetModule(9, &unknown);
    EXPECT_EQ(ctl::GetModule(9).nStatus, 255u);
    uint8_t ab[16];
    EXPECT_EQ(ctl::BuildModuleMsg(9, ctl::GetModule(9), ab), 3);
    m.nState = 12;
    EXPECT_EQ(ctl::GetStatus(), 1u);
}

TEST_F(ctlmodeltest, GetStatusCodes)
{
    struct statuscase {
        uint16_t nState;
        uint32_t nWord;
        uint32_t nModStatus;
        uint32_t nExpect;
    };
    // Rows combine conditions to fix which one wins: wrong board beats FLAG11, and FLAG11 beats
    // FLAG10. States 4 and 5, then 49 and 50, mark both edges of the range outside which the
    // result is 3. Inside it, FLAG10 gives 2 ahead of a module status of 2, which gives 1; a
    // module status of 1 still gives 0.
    const statuscase aCase[] = {
        {12, CTLSTAT_WRONG_BOARD | CTLSTAT_FLAG11, 0, 5},
        {0, CTLSTAT_FLAG11 | CTLSTAT_FLAG10, 0, 4},
        {4, CTLSTAT_FLAG10, 0, 3},
        {50, 0, 0, 3},
        {60, 0, 0, 3},
        {5, CTLSTAT_FLAG10, 2, 2},
        {49, 0, 2, 1},
        {12, 0, 1, 0},
        {12, CTLSTAT_READY, 0, 0},
    };
    for (const statuscase& c : aCase) {
        m.nState = c.nState;
        m.nStatus = c.nWord;
        m.aModule[0].nStatus = c.nModStatus;
        EXPECT_EQ(ctl::GetStatus(), c.nExpect) << c.nState << " " << c.nWord;
    }
}

TEST_F(ctlmodeltest, StartOnABusySlotStoresNothing)
{
    const int32_t aiList[CTL_MODLIST_CNT] = {1, -1, -1, -1, -1, -1, -1};
    ctl::StartDispense(1, aiList, 0, 100.0f, 1.0f);
    m.aSlot[1].iState = 4;
    m.nStatus = CTLSTAT_BUSY0 << 1;
    // Cleared after the first start, so the 0x02 expected below, the bit of slot 1, must come from
    // the second one.
    m.nChanged = 0;
    const int32_t aiOther[CTL_MODLIST_CNT] = {2, 3, -1, -1, -1, -1, -1};
    ctl::StartDispense(1, aiOther, 0x10, 50.0f, 2.0f);
    EXPECT_EQ(m.aSlot[1].aiModList[0], 1);
    EXPECT_EQ(m.aSlot[1].fAmount, 100.0f);
    EXPECT_EQ(m.nChanged, 0x02);
    // Order matters here: the first read returns 5 and the next returns the stored 4.
    EXPECT_EQ(ctl::GetSlotState(1), 5);
    EXPECT_EQ(ctl::GetSlotState(1), 4);
}

TEST_F(ctlmodeltest, NegativeStateIsReadOnce)
{
    for (int32_t iState : {-1, -2, -3}) {
        m.aSlot[3].iState = iState;
        m.nChanged = 0;
        // Reading a negative state also resets it to 0. That alters the slot, so the read itself
        // sets change bit 3 (0x08).
        EXPECT_EQ(ctl::GetSlotState(3), iState);
        EXPECT_EQ(ctl::GetSlotState(3), 0);
        EXPECT_EQ(m.nChanged, 0x08);
    }
}

TEST_F(ctlmodeltest, MonitorsAndStops)
{
    const uint8_t abGates[CTL_GATE_CNT] = {9, 8, 7, 6, 5};
    // Arms slot 2 and links it to slot 0, whose nLinkMask gets 1 << 2 = 0x04. The low nibble of
    // 0x1F and the gate count 2 in the high nibble make 0x2F; the gate bytes follow from list
    // entry 2.
    ctl::ArmFMMonitor(0, 12, 2, 0x20, 0x1F, 2, abGates);
    EXPECT_EQ(m.aSlot[2].nKind, CTLOP_ARMED);
    EXPECT_EQ(m.aSlot[2].aiModList[0], 12);
    EXPECT_EQ(m.aSlot[2].aiModList[1], 0x2F);
    EXPECT_EQ(m.aSlot[2].aiModList[2], 9);
    EXPECT_EQ(m.aSlot[2].aiModList[3], 8);
    EXPECT_EQ(m.aSlot[0].nLinkMask, 0x04);
    // Stopping an armed monitor turns it into a CTLOP_MONITOR with a stop request and takes its
    // bit out of the linked slot's mask.
    ctl::StopDispense(2);
    EXPECT_EQ(m.aSlot[2].nKind, CTLOP_MONITOR);
    EXPECT_EQ(m.aSlot[2].nStop, 1);
    EXPECT_EQ(m.aSlot[0].nLinkMask, 0);
}

TEST_F(ctlmodeltest, ModuleStatusBits)
{
    // The two status bits of a module lie in separate 32-byte halves, at byte n / 8 and 32 + n /
    // 8, bit n % 8. Module 10 uses bytes 1 and 33 with mask 0x04, and both set give 1 + 2 = 3.
    m.abModStatus[1] = 0x04;  // module 10, first bit
    m.abModStatus[39] = 0x80; // module 63, second bit
    m.abModStatus[33] = 0x04; // module 10, second bit
    EXPECT_EQ(ctl::GetModuleStatus(10), 3);
    EXPECT_EQ(ctl::GetModuleStatus(63), 2);
    EXPECT_EQ(ctl::GetModuleStatus(0), 0);
}

TEST_F(ctlmodeltest, CallbackMaskHasItsOwnSlot)
{
    int iContext = 0;
    ctl::SetCallback(2, 0x01, &iContext, [](void*, uint8_t) {});
    // The slot's own bit is added to the requested mask: 0x01 | 1 << 2 = 0x05.
    EXPECT_EQ(m.aCallback[2].nMask, 0x05);
    EXPECT_EQ(m.aCallback[2].pContext, &iContext);
    ctl::SetCallback(2, 0, nullptr, nullptr);
    EXPECT_EQ(m.aCallback[2].pfn, nullptr);
}

TEST_F(ctlmodeltest, ResetModelKeepsPourSettings)
{
    const int32_t aiList[CTL_MODLIST_CNT] = {4, -1, -1, -1, -1, -1, -1};
    ctl::StartDispense(0, aiList, 0x30, 10.0f, 3.0f);
    ctl::SetDelay(7, 99);
    // These are put in the opposite state first, so the checks below prove that the reset asks for
    // modules and delays to be sent again.
    m.uModuleSend = 0;
    m.bDelaysSend = false;
    m.nBoardPresent = 3;
    ctl::ResetModel();
    EXPECT_EQ(m.aSlot[0].nKind, CTLOP_NONE);
    EXPECT_EQ(m.aSlot[0].iState, 0);
    EXPECT_EQ(m.aSlot[0].nFlags, 0x30u);
    EXPECT_EQ(m.aSlot[0].fAmount, 10.0f);
    EXPECT_EQ(ctl::GetDelay(7), 99);
    EXPECT_EQ(m.uModuleSend, ~uint64_t(0));
    EXPECT_TRUE(m.bDelaysSend);
    EXPECT_EQ(m.nBoardPresent, 0);
}

TEST_F(ctlmodeltest, ResetModelMarksEverySlotItChanges)
{
    struct slotcase {
        const char* szWhat;
        void (*pfnSet)(ctlslot& slot);
        bool bChanged;
    } aCases[] = {
        {"idle", [](ctlslot&) {}, false},
        {"running", [](ctlslot& slot) { slot.iState = 4; }, true},
        {"ending with an amount",
         [](ctlslot& slot) {
             slot.iState = 1;
             slot.fDispensed = 2.5f;
         },
         true},
        {"finished with an amount", [](ctlslot& slot) { slot.fDispensed = 2.5f; }, true},
        {"start pending", [](ctlslot& slot) { slot.nKind = CTLOP_DISPENSE; }, true},
        // Kept for boards that still run the slot after a restart.
        {"stop requested", [](ctlslot& slot) { slot.nStop = 1; }, false},
        {"refused", [](ctlslot& slot) { slot.iState = -2; }, true},
        {"only pour settings",
         [](ctlslot& slot) {
             slot.nFlags = 0x30;
             slot.fAmount = 9.0f;
         },
         false},
    };
    for (const slotcase& sc : aCases) {
        ctl::Init();
        sc.pfnSet(m.aSlot[2]);
        // Cleared after the setter, so 0x04, the bit of slot 2, can come from ResetModel alone.
        m.nChanged = 0;
        uint8_t nStop = m.aSlot[2].nStop;
        ctl::ResetModel();
        EXPECT_EQ(m.nChanged, sc.bChanged ? 0x04 : 0x00) << sc.szWhat;
        EXPECT_EQ(m.aSlot[2].nStop, nStop) << sc.szWhat;
    }
}

TEST_F(ctlmodeltest, ProbeIsNotDoneWhileTheModuleStatusReplyIsAwaited)
{
    m.bProbe = false;
    // With both request flags clear, the state alone decides: a status request already sent still
    // holds the probe open until its reply is in.
    m.bModStatusDue = false;
    m.nState = ctl::ST_IDLE;
    EXPECT_TRUE(ctl::IsProbeDone());
    m.nState = ctl::ST_MODSTATUS_REPLY;
    EXPECT_FALSE(ctl::IsProbeDone());
}

} // namespace
