/*
 * Checks how the board description, an XML text, is loaded and looked up, and how notices from the
 * system-manager service add to it. A load replaces the whole description and passes the display
 * size and the touch calibration on to the touch module, where the tests read them back as a
 * matrix. The notice handlers are first called directly and later driven over a socket by a fake
 * service process. Description, touch state and event sink belong to the process and not to a
 * test, so the fixtures reset what they change. The remaining tests cover text conversion, the MAC
 * address and the default route.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "boardroot.h"
#include "fakeclock.h"
#include "linux/linuxsyscfg.h"
#include "linux/linuxtouch.h"
#include "runtime/hostenv.h"
#include "services/appsink.h"
#include "services/sysmanclient.h"
#include "testutil.h"

namespace {

// Holds the cases that lookups could get wrong: SO1 beside SO10, AuxLCD and Keypad listed before
// the main display and touch, and an empty and a repeated feature. There is no system-manager
// record, as that identity comes from the service. The text has no single root element, so whoever
// parses it must put one around it.
const char* const FULL_BOARD = R"(
  <settings>
    <name>KB-200</name>
    <dispctl>/dev/ttymxc1</dispctl>
    <usbpart>/dev/sda1</usbpart>
    <fb>/dev/fb0</fb>
    <empty/>
    <utf>caf&#xe9; &#x4e2d;</utf>
  </settings>
  <fblist>
    <fb><name>AuxLCD</name><xres>320</xres><yres>240</yres></fb>
    <fb><name>MainLCD</name><xres>1024</xres><yres>768</yres></fb>
  </fblist>
  <inputlist>
    <input><name>Keypad</name><value>/dev/input/event9</value></input>
    <input><name>MainTouch</name><value>/dev/input/event1</value>
      <rot>0</rot><xmin>0</xmin><xmax>4095</xmax><ymin>0</ymin><ymax>4095</ymax></input>
  </inputlist>
  <gpiolist>
    <gpio><name>SO1</name><exportid>41</exportid><export>/sys/class/gpio/export</export>
      <unexport>/sys/class/gpio/unexport</unexport><direction>/sys/class/gpio/gpio41/direction</direction>
      <value>/sys/class/gpio/gpio41/value</value></gpio>
    <gpio><name>SO10</name><value>/sys/class/gpio/gpio50/value</value></gpio>
  </gpiolist>
  <osimg><name>Kelvro OS</name><unid>OS-1</unid><version>2.01.007</version>
    <featureset><feature>zoneinfo</feature><feature>ntpd</feature><feature/><feature>ntpd</feature></featureset></osimg>
  <sysmodule><name>SysMod</name><version>1.00.000</version></sysmodule>
  <platform><name>Tower</name><unid>P-9</unid><version>3.02.001</version>
    <featureset><feature>RGBRibbon</feature></featureset></platform>
)";

class SysCfg : public ::testing::Test
{
protected:
    // Reset on both sides, because the touch state outlives a test: neither an earlier test's
    // calibration nor this one's may leak into the next.
    void SetUp() override { ResetTouch(); }
    void TearDown() override { ResetTouch(); }
    // Opening with an empty path and zero ranges replaces any earlier calibration. The size of 100
    // x 100 is what a load without a usable display size leaves in force, and the edge cases below
    // reckon with it.
    static void ResetTouch()
    {
        TouchOpen(0, L"", 0, 0, 0, 0, 0);
        TouchClose(0);
        TouchPoll();
        TouchSetScreenSize(0, 100, 100);
    }
    // Gives the six numbers as a vector, so that a whole matrix can be compared with ==. It is
    // static so that lambdas without a capture can call it.
    static std::vector<int32_t> Matrix()
    {
        int32_t aiMatrix[6];
        TouchDevice().GetMatrix(aiMatrix);
        return std::vector<int32_t>(aiMatrix, aiMatrix + 6);
    }

    boardroot m_board;
};

// What a 1024 x 768 display and touch ranges of 0 to 4095 give. The scales are 4096 * 1024 / 4095
// = 1024 and 4096 * 768 / 4095 = 768, rounded down.
const std::vector<int32_t> CALIBRATED_1024 = {1024, 0, 1024, 0, 768, 768};
const std::vector<int32_t> NO_MATRIX = {0, 0, 0, 0, 0, 0};

} // namespace

TEST_F(SysCfg, SettingsOfEveryKind)
{
    logcapture log;
    m_board.Load(FULL_BOARD);
    EXPECT_TRUE(log.Contains("Running on system board \"KB-200\""));
    // An empty element and a missing one both read as an empty text. "fb" must find the setting
    // and not the elements of the same name in the display list. The "utf" row shows that
    // character references arrive as single wide characters.
    const std::pair<const wchar_t*, const wchar_t*> CASES[] = {
        {L"name", L"KB-200"},
        {L"dispctl", L"/dev/ttymxc1"},
        {L"usbpart", L"/dev/sda1"},
        {L"fb", L"/dev/fb0"},
        {L"empty", L""},
        {L"missing", L""},
        {L"utf", L"caf\u00e9 \u4e2d"},
    };
    for (const auto& test : CASES) {
        EXPECT_TRUE(SysCfgGetSetting(test.first) == test.second) << ustr(test.first).Str();
    }
}

TEST_F(SysCfg, GpioRecords)
{
    m_board.Load(FULL_BOARD);
    gpiorecord gpio;
    SysCfgGetGpio(L"SO1", gpio);
    EXPECT_TRUE(gpio.sExportId == L"41");
    EXPECT_TRUE(gpio.sExport == L"/sys/class/gpio/export");
    EXPECT_TRUE(gpio.sUnexport == L"/sys/class/gpio/unexport");
    EXPECT_TRUE(gpio.sDirection == L"/sys/class/gpio/gpio41/direction");
    EXPECT_TRUE(gpio.sValue == L"/sys/class/gpio/gpio41/value");
    // "SO1" must not match "SO10" and the other way round.
    SysCfgGetGpio(L"SO10", gpio);
    EXPECT_TRUE(gpio.sValue == L"/sys/class/gpio/gpio50/value");
    // The record still held the fields of SO1. A lookup has to clear those that the new entry does
    // not have, or the export path of another pin would be used.
    EXPECT_TRUE(gpio.sExport.IsEmpty());
    // For an unknown name all five fields come back empty.
    SysCfgGetGpio(L"Button1", gpio);
    for (const wstr* psField : {&gpio.sExportId, &gpio.sExport, &gpio.sUnexport, &gpio.sDirection, &gpio.sValue}) {
        EXPECT_TRUE(psField->IsEmpty());
    }
}

TEST_F(SysCfg, SystemRecordsAndFeatures)
{
    m_board.Load(FULL_BOARD);
    struct recordcase {
        int iSystem;
        bool bPresent;
        const wchar_t* pszName;
        const wchar_t* pszVersion;
        std::vector<const wchar_t*> vHas;
        std::vector<const wchar_t*> vHasNot;
    };
    // Features belong to one record, so the platform's RGBRibbon is not found in the system image.
    // The comparison is exact and respects case, and an empty feature element does not count as a
    // feature with an empty name. The absent record answers with empty texts.
    const recordcase CASES[] = {
        {SYSCFG_OSIMG, true, L"Kelvro OS", L"2.01.007", {L"zoneinfo", L"ntpd"}, {L"", L"time", L"RGBRibbon"}},
        {SYSCFG_SYSMAN, false, L"", L"", {}, {L"time"}},
        {SYSCFG_SYSMODULE, true, L"SysMod", L"1.00.000", {}, {L""}},
        {SYSCFG_PLATFORM, true, L"Tower", L"3.02.001", {L"RGBRibbon"}, {L"MonoRibbon", L"rgbribbon"}},
    };
    for (const recordcase& test : CASES) {
        SCOPED_TRACE(test.iSystem);
        EXPECT_EQ(SysCfgIsPresent(test.iSystem), test.bPresent);
        EXPECT_TRUE(SysCfgGetName(test.iSystem) == test.pszName);
        EXPECT_TRUE(SysCfgGetVersion(test.iSystem) == test.pszVersion);
        for (const wchar_t* pszFeature : test.vHas) {
            EXPECT_TRUE(SysCfgHasFeature(test.iSystem, pszFeature)) << ustr(pszFeature).Str();
        }
        for (const wchar_t* pszFeature : test.vHasNot) {
            EXPECT_FALSE(SysCfgHasFeature(test.iSystem, pszFeature)) << ustr(pszFeature).Str();
        }
    }
}

TEST_F(SysCfg, DisplayAndTouchApplied)
{
    // The main display and touch are found by name. Taking the first entry of the list would give
    // a width of 320 and the keypad's device.
    m_board.Load(FULL_BOARD);
    EXPECT_EQ(Matrix(), CALIBRATED_1024);
}

TEST_F(SysCfg, DisplayAndTouchEdgeCases)
{
    struct loadcase {
        const char* szWhat;
        std::string sBody;
        std::vector<int32_t> vMatrix;
    };
    // Leaves out rot, xmin and ymin, so these rows also run on the defaults for them.
    const std::string sTouch = "<inputlist><input><name>MainTouch</name><value>/dev/input/event1</value>"
                               "<xmax>4095</xmax><ymax>4095</ymax></input></inputlist>";
    const loadcase CASES[] = {
        // the size stays 100 x 100: 4096 x 100 / 4095 = 100
        {"xres 0",
         "<fblist><fb><name>MainLCD</name><xres>0</xres><yres>768</yres></fb></fblist>" + sTouch,
         {100, 0, 0, 0, 100, 0}},
        {"no size", sTouch, {100, 0, 0, 0, 100, 0}},
        // no device path: the calibration is not taken
        {"no value",
         "<fblist><fb><name>MainLCD</name><xres>1024</xres><yres>768</yres></fb></fblist>"
         "<inputlist><input><name>MainTouch</name><xmax>4095</xmax><ymax>4095</ymax></input></inputlist>",
         NO_MATRIX},
    };
    for (const loadcase& test : CASES) {
        SCOPED_TRACE(test.szWhat);
        // Without this, a matrix left by the row before could make the next one pass.
        ResetTouch();
        m_board.Load(test.sBody);
        std::vector<int32_t> vMatrix = Matrix();
        // Only the four factors are compared. The zeros at places 2 and 5 of the table are
        // fillers, not expected values.
        EXPECT_EQ(vMatrix[0], test.vMatrix[0]);
        EXPECT_EQ(vMatrix[1], test.vMatrix[1]);
        EXPECT_EQ(vMatrix[3], test.vMatrix[3]);
        EXPECT_EQ(vMatrix[4], test.vMatrix[4]);
    }
}

TEST_F(SysCfg, MissingOrBrokenDescription)
{
    // A null text means that there is no file at all. The broken text never closes its root
    // element.
    const std::pair<const char*, const char*> CASES[] = {
        {"missing", nullptr},
        {"broken", "<system><settings><name>KB</name></settings>"},
        {"not xml", "\x01\x02 garbage"},
        {"empty", ""},
    };
    for (const auto& test : CASES) {
        SCOPED_TRACE(test.first);
        // The full board is loaded first, so that anything which survives the failed load shows up
        // in the checks below. The log capture starts after it and sees only the second load.
        m_board.Load(FULL_BOARD);
        logcapture log;
        if (test.second) {
            m_board.LoadRaw(test.second);
        } else {
            m_board.LoadMissing();
        }
        EXPECT_TRUE(log.Contains("Could not load system.xml!"));
        EXPECT_TRUE(log.Contains("Running on system board \"\""));
        EXPECT_TRUE(SysCfgGetSetting(L"name").IsEmpty());
        EXPECT_TRUE(SysCfgGetSetting(L"dispctl").IsEmpty());
        gpiorecord gpio;
        SysCfgGetGpio(L"SO1", gpio);
        EXPECT_TRUE(gpio.sValue.IsEmpty());
        pwmrecord pwm;
        SysCfgGetPwm(L"backlight", pwm);
        EXPECT_TRUE(pwm.sPath.IsEmpty());
        // A pwm that is not described gets the range 0 to 100 and not an empty one, so a caller
        // that scales by the range still has one to work with.
        EXPECT_EQ(pwm.uMin, 0u);
        EXPECT_EQ(pwm.uMax, 100u);
        for (int i = 0; i < SYSCFG_CNT; ++i) {
            EXPECT_FALSE(SysCfgIsPresent(i));
        }
        // nothing left over from the full board loaded before
        EXPECT_TRUE(SysCfgGetName(SYSCFG_PLATFORM).IsEmpty());
        EXPECT_TRUE(SysCfgGetVersion(SYSCFG_OSIMG).IsEmpty());
        EXPECT_FALSE(SysCfgHasFeature(SYSCFG_PLATFORM, L"RGBRibbon"));
    }
}

TEST_F(SysCfg, DescriptionFromMemory)
{
    const std::string sText = std::string("<system>") + FULL_BOARD + "</system>";
    // The document is handed over for good through the unique_ptr.
    SysCfgLoadDocument(std::unique_ptr<xpathdoc>(xpathdoc::LoadMemory(sText.data(), sText.size())));
    EXPECT_TRUE(SysCfgGetSetting(L"name") == L"KB-200");
    EXPECT_TRUE(SysCfgIsPresent(SYSCFG_PLATFORM));
    logcapture log;
    // A null document counts as a failed load: it is logged, and what was loaded before is
    // dropped.
    SysCfgLoadDocument(nullptr);
    EXPECT_TRUE(log.Contains("Could not load system.xml!"));
    EXPECT_TRUE(SysCfgGetSetting(L"name").IsEmpty());
    EXPECT_FALSE(SysCfgIsPresent(SYSCFG_PLATFORM));
}

TEST_F(SysCfg, PwmRanges)
{
    // (children, min, max)
    const std::tuple<const char*, uint32_t, uint32_t> CASES[] = {
        {"", 0, 100},
        {"<min>10</min>", 10, 100},
        {"<min>10</min><max>110</max><minsp>0.5</minsp><maxsp>0.5</maxsp>", 59, 60},
        {"<min>5</min><max>5</max>", 5, 6},
        {"<min>0</min><max>1000</max><minsp>0.1</minsp><maxsp>0.9</maxsp>", 100, 900},
        {"<min>0</min><max>1000</max><minsp>0.9</minsp><maxsp>0.1</maxsp>", 900, 100},
        {"<min>0</min><max>1000</max><minsp>nan</minsp><maxsp>inf</maxsp>", 0, 1000},
        {"<min>-1</min><max>4294967296</max>", 4294967295u, 4294967295u},
        {"<min>7x</min><max> 300 </max>", 7, 300},
    };
    for (const auto& test : CASES) {
        SCOPED_TRACE(std::get<0>(test));
        m_board.Load(std::string("<pwmlist><pwm><name>red</name><brightness>/x</brightness>") + std::get<0>(test) +
                     "</pwm></pwmlist>");
        pwmrecord pwm;
        SysCfgGetPwm(L"red", pwm);
        EXPECT_TRUE(pwm.sPath == L"/x");
        EXPECT_EQ(pwm.uMin, std::get<1>(test));
        EXPECT_EQ(pwm.uMax, std::get<2>(test));
    }
}

TEST_F(SysCfg, SysmanIdentity)
{
    m_board.Load(FULL_BOARD);
    // An answer with 1 as its second argument is not taken; the same version with 2 is.
    OnSysmanVersion(nullptr, 1, 0x01260004, L"time");
    EXPECT_FALSE(SysCfgIsPresent(SYSCFG_SYSMAN));
    // The list is split at each comma, so the gap in the middle gives a feature with an empty
    // name, while the comma at the end gives none.
    OnSysmanVersion(nullptr, 2, 0x01260004, L"time,,ntpd,");
    EXPECT_TRUE(SysCfgIsPresent(SYSCFG_SYSMAN));
    // The version number is split into 8, 8 and 16 bits: 0x01260004 is 1, 0x26 = 38 and 4, with
    // the last two filled up to two and three digits.
    EXPECT_TRUE(SysCfgGetVersion(SYSCFG_SYSMAN) == L"1.38.004");
    for (const wchar_t* pszFeature : {L"time", L"", L"ntpd"}) {
        EXPECT_TRUE(SysCfgHasFeature(SYSCFG_SYSMAN, pszFeature)) << ustr(pszFeature).Str();
    }
    // A new answer replaces the set; a trailing comma adds nothing.
    OnSysmanVersion(nullptr, 2, 0x02000001, L"ntpd,");
    EXPECT_TRUE(SysCfgGetVersion(SYSCFG_SYSMAN) == L"2.00.001");
    EXPECT_FALSE(SysCfgHasFeature(SYSCFG_SYSMAN, L"time"));
    EXPECT_FALSE(SysCfgHasFeature(SYSCFG_SYSMAN, L""));
    // An empty list clears the set and does not leave one empty name in it.
    OnSysmanVersion(nullptr, 2, 0, L"");
    EXPECT_FALSE(SysCfgHasFeature(SYSCFG_SYSMAN, L""));
    EXPECT_FALSE(SysCfgHasFeature(SYSCFG_SYSMAN, L"ntpd"));
}

namespace {

// The event sink is a plain function without a context argument, so what it records has to live in
// one shared list. A test that uses the list clears it first.
std::vector<std::tuple<int, int, int32_t, int32_t>>& Posted()
{
    static std::vector<std::tuple<int, int, int32_t, int32_t>> s_vPosted;
    return s_vPosted;
}

void RecordPost(int iPage, int iEvent, int32_t iA, int32_t iB)
{
    Posted().emplace_back(iPage, iEvent, iA, iB);
}

} // namespace

TEST_F(SysCfg, UsbNoticeAnnouncedOnlyAfterStart)
{
    fakeclock clock(50000);
    Posted().clear();
    SysCfgSetEventSink(RecordPost);
    m_board.Load(FULL_BOARD);
    testing::internal::CaptureStdout();
    // Only 2000 after the load a stick counts as one that was already there, and nothing is
    // posted. At 10000 after the load the same notice is announced.
    clock.Advance(2000);
    OnDeviceAdded(nullptr, L"storage", L"USB", L"/dev/sda1", 0, nullptr);
    EXPECT_TRUE(Posted().empty());
    clock.Advance(8000);
    OnDeviceAdded(nullptr, L"storage", L"USB", L"/dev/sda1", 0, nullptr);
    OnDeviceAdded(nullptr, L"storage", L"Other", L"/dev/sdb1", 0, nullptr);
    std::string sOut = testing::internal::GetCapturedStdout();
    // The last notice, with another name and path than the board's USB stick, posts nothing, so
    // one event is left.
    ASSERT_EQ(Posted().size(), 1u);
    EXPECT_EQ(Posted()[0], std::make_tuple(-1, int(PAGEEVENT_USB_ATTACHED), 0, 0));
    EXPECT_NE(sOut.find("DevAdd(x,storage,USB,/dev/sda1,0,x)\n"), std::string::npos);
    // The sink would otherwise stay set for the tests that follow.
    SysCfgSetEventSink(nullptr);
}

TEST_F(SysCfg, TouchHotPlug)
{
    m_board.Load("<fblist><fb><name>MainLCD</name><xres>1024</xres><yres>768</yres></fb></fblist>");
    EXPECT_EQ(Matrix(), NO_MATRIX);
    // xmin and ymin are missing and "colour" is no known parameter. Neither keeps the calibration
    // from being the same as the one from a full description.
    const sysman::sysmanparam aParams[] = {
        {L"rot", L"0"}, {L"xmax", L"4095"}, {L"ymax", L"4095"}, {L"colour", L"blue"}};
    // The capture starts after the load, so the text can be compared as a whole: one line for each
    // of the three notices.
    testing::internal::CaptureStdout();
    OnDeviceAdded(nullptr, L"input", L"MainTouch", L"/dev/input/event3", 4, aParams);
    EXPECT_EQ(Matrix(), CALIBRATED_1024);
    OnDeviceRemoved(nullptr, L"input", L"MainTouch");
    OnDeviceRemoved(nullptr, L"storage", L"USB");
    std::string sOut = testing::internal::GetCapturedStdout();
    EXPECT_EQ(sOut,
              "DevAdd(x,input,MainTouch,/dev/input/event3,4,x)\nDevRem(x,input,MainTouch)\nDevRem(x,storage,USB)\n");
    int32_t iX = 0;
    int32_t iY = 0;
    // The touch source still exists after the removal, but it has no state to give.
    EXPECT_FALSE(GetTouchSource(0)->GetState(iX, iY));
}

TEST(SysCfgDeath, RecordIndexIsAnInvariant)
{
    // SYSCFG_CNT is one past the last record. The call runs in a child process, as the failed
    // assertion ends the program with exit code 255.
    EXPECT_EXIT(SysCfgIsPresent(SYSCFG_CNT), testing::ExitedWithCode(255), "Assertion failure iSystem<SYSCFG_CNT");
    EXPECT_EXIT(SysCfgHasFeature(SYSCFG_CNT, L"x"), testing::ExitedWithCode(255),
                "Assertion failure iSystem<SYSCFG_CNT");
}

TEST(SysCfgNarrow, Utf8SharedBuffer)
{
    EXPECT_STREQ(WideToNarrow(L"/dev/ttymxc1"), "/dev/ttymxc1");
    EXPECT_STREQ(WideToNarrow(L""), "");
    // Each of these characters takes two bytes in UTF-8, so 1000 of them need 2000 and a long text
    // must not be cut. The single character further down takes three.
    std::wstring sLong(1000, L'\u00e9');
    const char* szLong = WideToNarrow(sLong.c_str());
    ASSERT_NE(szLong, nullptr);
    EXPECT_EQ(std::string(szLong).size(), 2000u);
    EXPECT_STREQ(WideToNarrow(L"\u4e2d"), "\xe4\xb8\xad");
}

TEST(SysCfgIdentity, MacAddressTexts)
{
    // Colons may be missing, letters become capitals, and whatever follows the end of the line is
    // ignored. A thirteenth digit, a missing pair and dashes as separators are refused.
    const std::pair<const char*, const char*> CASES[] = {
        {"00:1a:2b:3c:4d:5e\n", "001A2B3C4D5E"},
        {"001A2B3C4D5E", "001A2B3C4D5E"},
        {"001a2b3c4d5e\r\nrest", "001A2B3C4D5E"},
        {"00:1a:2b:3c:4d:5e:6", nullptr},
        {"00:1a:2b:3c:4d", nullptr},
        {"00-1a-2b-3c-4d-5e", nullptr},
        {"", nullptr},
    };
    for (const auto& test : CASES) {
        SCOPED_TRACE(test.first);
        // Twelve digits and the closing zero.
        char acMac[13];
        bool bOk = ParseMacAddress(test.first, strlen(test.first), acMac);
        EXPECT_EQ(bOk, test.second != nullptr);
        if (bOk) {
            EXPECT_STREQ(acMac, test.second);
        }
    }
    EXPECT_STREQ(GetDeviceUuid(), "00000000-0000-0000-0000-000000000000");
}

// The first address read is kept, and rewriting the file changes nothing. The test therefore
// counts on no earlier test of the same process having asked for the address.
TEST(SysCfgIdentity, MacAddressFileReadOnce)
{
    boardroot board;
    board.Dir().Write("var/macaddr", "de:ad:be:ef:00:01\n");
    EXPECT_STREQ(GetMacAddress(), "DEADBEEF0001");
    board.Dir().Write("var/macaddr", "11:11:11:11:11:11\n");
    EXPECT_STREQ(GetMacAddress(), "DEADBEEF0001");
}

TEST(SysCfgIdentity, DefaultRoute)
{
    tempdir dir;
    // The default route is the line whose destination is all zeros, here the second one. Taking
    // the first interface listed would give eth1.
    std::string sRoute = dir.Write("route", "Iface\tDestination\tGateway \tFlags\n"
                                            "eth1\t0000A8C0\t00000000\t0001\n"
                                            "eth0\t00000000\t0100A8C0\t0003\n");
    // Interface names on Linux take at most 16 bytes with the closing zero.
    char acIf[16];
    ASSERT_TRUE(FindDefaultRouteInterface(sRoute.c_str(), acIf));
    EXPECT_STREQ(acIf, "eth0");
    dir.Write("noroute", "Iface\tDestination\nlo\t0000007F\n");
    EXPECT_FALSE(FindDefaultRouteInterface(dir.File("noroute").c_str(), acIf));
    EXPECT_FALSE(FindDefaultRouteInterface(dir.File("missing").c_str(), acIf));
    // Whatever this machine has, the text is a dotted address.
    astr sIp = GetIpAddress();
    EXPECT_EQ(std::count(sIp.Str(), sIp.Str() + sIp.GetLength(), '.'), 3);
}

// With the fake system-manager service as a real peer: the load installs the
// handlers and asks for the identity; notices arrive over the socket.
class SysCfgPeer : public SysCfg
{
protected:
    // The suffix has to be in the environment and read in by Reload before the client starts, so
    // that the client uses the socket name that this test's own service gets.
    void SetUp() override
    {
        SysCfg::SetUp();
        setenv("KELVRO_SOCKET_SUFFIX", m_sSuffix.c_str(), 1);
        hostenv::Reload();
        sysmanclient::Init();
        sysmanclient::SockInit();
        Posted().clear();
        SysCfgSetEventSink(RecordPost);
    }
    void TearDown() override
    {
        // Undone in the opposite order: first the sink, then the client, and only then the socket
        // name it was using.
        SysCfgSetEventSink(nullptr);
        sysmanclient::SockClose();
        sysmanclient::Term();
        unsetenv("KELVRO_SOCKET_SUFFIX");
        hostenv::Reload();
        SysCfg::TearDown();
    }
    // The service gets the same socket suffix as the client. The result is true only once its
    // first line starts with READY, so a test does not go on with a service that is still
    // starting.
    bool StartPeer(const std::vector<std::string>& vsOptions)
    {
        std::vector<std::string> vsArgs = {ToolPath("fakesysman")};
        vsArgs.insert(vsArgs.end(), vsOptions.begin(), vsOptions.end());
        m_peer.EnableStdin();
        std::string sLine;
        return m_peer.Start(vsArgs, {"KELVRO_SOCKET_SUFFIX=" + m_sSuffix}) && m_peer.ReadLine(sLine, 5000) &&
               sLine.rfind("READY", 0) == 0;
    }
    // Nothing arrives by itself here: each round polls the socket and the client before it asks
    // whether the condition holds.
    template <typename F> bool PassUntil(F fnDone)
    {
        return WaitFor(
            [&] {
                sysmanclient::SockPoll(0);
                sysmanclient::Poll(0);
                std::string sLine;
                // Lines from the service are read and dropped, so that its output cannot fill up
                // and block it.
                while (m_peer.ReadLine(sLine, 0)) {
                }
                return fnDone();
            },
            5000);
    }

    // Being a member, the fake clock is already in force when a test loads its board, and the time
    // since the load moves only when the test advances it.
    fakeclock m_clock{100000};
    std::string m_sSuffix = UniqueSuffix();
    childproc m_peer;
};

TEST_F(SysCfgPeer, IdentityAndNoticesOverTheSocket)
{
    m_board.Load("<fblist><fb><name>MainLCD</name><xres>1024</xres><yres>768</yres></fb></fblist>");
    EXPECT_TRUE(sysmanclient::GetMask() & sysman::SYSMAN_MASK_DEVICES);
    // The identity request waits in its slot until the service answers.
    EXPECT_FALSE(sysmanclient::RequestIdentity(OnSysmanVersion, nullptr));
    // The service starts only after the load, so the identity request has to outlast the time
    // without a connection.
    ASSERT_TRUE(StartPeer({"--version", "0x01260004", "--features", "time,,ntpd"}));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(PassUntil([] { return SysCfgIsPresent(SYSCFG_SYSMAN); }));
    EXPECT_TRUE(SysCfgGetVersion(SYSCFG_SYSMAN) == L"1.38.004");
    EXPECT_TRUE(SysCfgHasFeature(SYSCFG_SYSMAN, L"time"));
    EXPECT_TRUE(SysCfgHasFeature(SYSCFG_SYSMAN, L"ntpd"));
    EXPECT_TRUE(SysCfgHasFeature(SYSCFG_SYSMAN, L""));

    // A stick present at start is not announced; the touch notice after it
    // shows it has been handled.
    ASSERT_TRUE(m_peer.WriteStdin("add storage USB /dev/sda1\n"));
    ASSERT_TRUE(m_peer.WriteStdin("add input MainTouch /dev/input/event3 rot=0 xmin=0 xmax=4095 ymin=0 ymax=4095\n"));
    ASSERT_TRUE(PassUntil([] { return Matrix() == CALIBRATED_1024; }));
    EXPECT_TRUE(Posted().empty());

    // Takes the clock far enough past the load for the same stick to count as newly attached.
    m_clock.Advance(10000);
    ASSERT_TRUE(m_peer.WriteStdin("add storage USB /dev/sda1\n"));
    ASSERT_TRUE(PassUntil([] { return !Posted().empty(); }));
    EXPECT_EQ(Posted()[0], std::make_tuple(-1, int(PAGEEVENT_USB_ATTACHED), 0, 0));

    ASSERT_TRUE(m_peer.WriteStdin("remove input MainTouch\n"));
    std::string sOut;
    // Fetching the captured output also ends the capture, so each round adds the new piece to sOut
    // and starts another. The first piece holds everything printed since the capture began, the
    // lines for the added devices included.
    ASSERT_TRUE(PassUntil([&] {
        sOut += testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        return sOut.find("DevRem(x,input,MainTouch)") != std::string::npos;
    }));
    // Ends the capture that the last round started.
    testing::internal::GetCapturedStdout();
    // The 5 is the number of key=value pairs in the line written to the service; the storage
    // notice had none and shows 0.
    EXPECT_NE(sOut.find("DevAdd(x,input,MainTouch,/dev/input/event3,5,x)"), std::string::npos);
    EXPECT_NE(sOut.find("DevAdd(x,storage,USB,/dev/sda1,0,x)"), std::string::npos);
}
