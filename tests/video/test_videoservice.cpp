/*
 * Runs the video service in a child process and talks to it over its local socket with
 * hand-written message bytes. Results come back along three paths: the replies on the socket, the
 * lines the players leave in a shared record file, and the exit status and stderr of the child.
 * The fixture puts a unique suffix into the environment before anything is started, so service and
 * clients of one test meet on the same socket name. Most checks wait for a number of record lines,
 * because the players run in other processes.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "runtime/hostenv.h"
#include "runtime/thread.h"
#include "services/sysmanmsg.h"
#include "testutil.h"
#include "video/videorequest.h"
#include "video/videoservice.h"
#include "videotestutil.h"

namespace {

// Silence this long counts as no reply or no effect. A passing check for silence costs the whole
// time, so a larger value slows the tests down.
constexpr unsigned NO_REPLY_MS = 200;
constexpr uid_t NOBODY_UID = 65534;
// A loop that spins uses every tick of the time (100 a second).
constexpr unsigned IDLE_MEASURE_MS = 500;
// A spinning loop would use about 50 ticks in the 500 ms measured; 5 leaves room for a few short
// wakeups.
constexpr long IDLE_MAX_TICKS = 5;

// Signal 0 sends nothing and only checks the pid. EPERM still means that the process is there, so
// ESRCH alone says it is gone. A zombie that nobody has waited for counts as existing too.
bool ProcessExists(pid_t pid)
{
    return kill(pid, 0) == 0 || errno != ESRCH;
}

// Low byte first: 52 becomes 34 00 in hex. Bits above the lowest 16 are dropped.
void PutLe16(std::vector<uint8_t>& vu, uint32_t uValue)
{
    vu.push_back(static_cast<uint8_t>(uValue));
    vu.push_back(static_cast<uint8_t>(uValue >> 8));
}

// A playlist request for a path, with an optional raw second field.
std::vector<uint8_t> PlaylistRequest(const std::string& sPath, const std::vector<uint8_t>& vuStop = {},
                                     bool bStop = false)
{
    // Each character takes four bytes, low byte first, so "a" becomes 61 00 00 00. The field is
    // then a multiple of four long and needs no padding before a second field.
    std::vector<uint8_t> vuField;
    for (unsigned char c : sPath) { // the test paths are ASCII
        vuField.insert(vuField.end(), {c, 0, 0, 0});
    }
    // The two zero bytes after B1 FB hold the place of the total length, which is known only at
    // the end.
    std::vector<uint8_t> vu = Hex("B1 FB 00 00 30 01");
    vu.push_back(bStop ? 2 : 1);
    vu.push_back(0);
    PutLe16(vu, static_cast<uint32_t>(vuField.size()));
    PutLe16(vu, 0);
    vu.insert(vu.end(), vuField.begin(), vuField.end());
    if (bStop) {
        // The size is the one without padding. That lets a test send a stop field of two bytes,
        // {1, 0}, and have it refused for its size.
        PutLe16(vu, static_cast<uint32_t>(vuStop.size()));
        PutLe16(vu, 0);
        vu.insert(vu.end(), vuStop.begin(), vuStop.end());
        // Pads the message to a multiple of four. A path of 10 characters gives 8 + 4 + 40 = 52
        // bytes; a stop field of one byte adds 4 + 1, and 57 is padded to 60.
        while (vu.size() % 4) {
            vu.push_back(0);
        }
    }
    // The length counts the header and the padding as well, so it must be written after the last
    // byte is added: 60 becomes 3C 00.
    vu[2] = static_cast<uint8_t>(vu.size());
    vu[3] = static_cast<uint8_t>(vu.size() >> 8);
    return vu;
}

class videoservicetest : public ::testing::Test
{
protected:
    // The order matters: the suffix is set before Reload, and the socket name is asked for after
    // it. All of this comes before a test starts its service, so the child inherits the suffix and
    // the record path.
    void SetUp() override
    {
        m_sSuffix = UniqueSuffix();
        setenv("KELVRO_SOCKET_SUFFIX", m_sSuffix.c_str(), 1);
        hostenv::Reload();
        m_sName = hostenv::SocketName("Kelvro_Video").Str();
        SetPlayerRecord(m_record.Path());
    }
    // Undoes SetUp for the tests that run later in this process; Reload has to follow the
    // unsetenv. The members, the service child among them, are destroyed after this.
    void TearDown() override
    {
        SetPlayerRecord("");
        unsetenv("KELVRO_SOCKET_SUFFIX");
        hostenv::Reload();
    }
    // The assertion returns only from this helper, not from the test that calls it. The same holds
    // for Connect.
    void StartService(playerbody pfnBody)
    {
        ASSERT_TRUE(m_service.Fork([pfnBody] { return ServiceMain(pfnBody); }));
    }
    void Connect(rawclient& client) { ASSERT_TRUE(client.Connect(m_sName, 3000)); }
    // A missing reply is recorded as a failure here, so a test that ignores the returned bytes
    // still notices it. The test goes on with whatever arrived.
    std::vector<uint8_t> Ask(rawclient& client, const std::vector<uint8_t>& vuRequest)
    {
        std::vector<uint8_t> vuReply;
        EXPECT_TRUE(client.Send(vuRequest));
        EXPECT_TRUE(client.Receive(vuReply, 3000));
        return vuReply;
    }
    // Writes one entry per line. The running number gives every call a file of its own, so a new
    // playlist never overwrites one already handed to the service.
    std::string ListFile(const std::vector<std::string>& vsEntries)
    {
        std::string sText;
        for (const std::string& s : vsEntries) {
            sText += s + "\n";
        }
        return m_dir.Write("ss/list" + std::to_string(m_iLists++) + ".txt", sText);
    }
    // The full path the tests expect the player to get for a bare name in a list: the entry lies
    // in the same "ss" directory as the list file.
    std::string Entry(const std::string& sName) { return m_dir.Path() + "/ss/" + sName; }
    // Takes the newest "pid " line and skips its four leading characters. The result is -1 as long
    // as no player has written one, so wait for a line of the player first.
    pid_t LastPlayerPid()
    {
        std::vector<std::string> vs = m_record.LinesWith("pid ");
        return vs.empty() ? -1 : std::stoi(vs.back().substr(4));
    }

    std::string m_sSuffix;
    std::string m_sName;
    tempdir m_dir;
    recordfile m_record;
    // Declared after the directory and the record file, so it is destroyed before them.
    servicechild m_service;
    int m_iLists = 0;
};

// What the request loop checks besides the reply. EFFECT_NONE adds no check at all; it does not
// prove that nothing happened.
enum effect {
    EFFECT_NONE,
    EFFECT_WINDOW,  // the next video starts in this window
    EFFECT_NO_QUIT, // the current video goes on
    EFFECT_QUIT,    // the current video is asked to quit
};

struct requestcase {
    const char* szName;
    std::vector<uint8_t> vuRequest; // empty: a playlist request built by the test
    // Used together with bStopField, and only if vuRequest is empty.
    std::vector<uint8_t> vuStopField;
    bool bStopField;
    std::string sReply; // hex; "" for no reply at all
    effect eEffect;
    // Compared only for EFFECT_WINDOW.
    videowindow window;
};

// The length 44 00 is 68: 8 bytes of header, a field of 4 + 4 and a field of 4 + 48. Keep this
// above REQUEST_CASES, which copies it while the globals are initialized in the order of their
// definition.
const std::string IDENTIFY_REPLY = "B1 FB 44 00 10 02 02 00 04 00 00 00 38 00 01 01 30 00 00 00 "
                                   "73 00 00 00 69 00 00 00 6E 00 00 00 67 00 00 00 6C 00 00 00 65 00 00 00 "
                                   "5F 00 00 00 76 00 00 00 69 00 00 00 64 00 00 00 65 00 00 00 6F 00 00 00";

// The rows run in this order against one service, and its state carries over.
// WindowSecondFieldTwoBytes is refused as a whole, so it expects the 1024 by 600 window of the row
// before it, although its first field is well formed. WindowThreeFields sends 640, 360 and 8 and
// expects 0 for the two fields left out; with no fields at all the window is 100 by 100 at 0, 0.
// Moving a row can therefore change what its neighbours must expect.
const std::vector<requestcase> REQUEST_CASES = {
    {"Identify", Hex("B1 FB 08 00 10 01 00 00"), {}, false, IDENTIFY_REPLY, EFFECT_NONE, {}},
    {"IdentifyWithCode2", Hex("B1 FB 08 00 10 02 00 00"), {}, false, "", EFFECT_NONE, {}},
    {"WindowFiveFields",
     Hex("B1 FB 30 00 20 01 05 00 04 00 00 00 00 04 00 00 04 00 00 00 58 02 00 00 "
         "04 00 00 00 00 00 00 00 04 00 00 00 54 00 00 00 01 00 00 00 01 00 00 00"),
     {},
     false,
     "B1 FB 08 00 20 02 00 00",
     EFFECT_WINDOW,
     {1024, 600, 0, 84, 1}},
    {"WindowSecondFieldTwoBytes",
     Hex("B1 FB 18 00 20 01 02 00 04 00 00 00 80 02 00 00 02 00 00 00 68 01 00 00"),
     {},
     false,
     "B1 FB 08 00 20 05 00 00",
     EFFECT_WINDOW,
     {1024, 600, 0, 84, 1}},
    {"WindowThreeFields",
     Hex("B1 FB 20 00 20 01 03 00 04 00 00 00 80 02 00 00 04 00 00 00 68 01 00 00 04 00 00 00 08 00 00 00"),
     {},
     false,
     "B1 FB 08 00 20 02 00 00",
     EFFECT_WINDOW,
     {640, 360, 8, 0, 0}},
    {"WindowNoFields",
     Hex("B1 FB 08 00 20 01 00 00"),
     {},
     false,
     "B1 FB 08 00 20 02 00 00",
     EFFECT_WINDOW,
     {100, 100, 0, 0, 0}},
    {"ModeThree",
     Hex("B1 FB 10 00 31 01 01 00 01 00 00 00 03 00 00 00"),
     {},
     false,
     "B1 FB 08 00 31 05 00 00",
     EFFECT_NONE,
     {}},
    {"ModeTwoBytes",
     Hex("B1 FB 10 00 31 01 01 00 02 00 00 00 01 00 00 00"),
     {},
     false,
     "B1 FB 08 00 31 05 00 00",
     EFFECT_NONE,
     {}},
    {"ModeMissing", Hex("B1 FB 08 00 31 01 00 00"), {}, false, "B1 FB 08 00 31 05 00 00", EFFECT_NONE, {}},
    {"PlaylistNoField", Hex("B1 FB 08 00 30 01 00 00"), {}, false, "B1 FB 08 00 30 05 00 00", EFFECT_NONE, {}},
    {"PlaylistStopFieldTwoBytes", {}, {1, 0}, true, "B1 FB 08 00 30 05 00 00", EFFECT_NO_QUIT, {}},
    {"PlaylistStopSeven", {}, {7}, true, "B1 FB 08 00 30 02 00 00", EFFECT_NO_QUIT, {}},
    {"PlaylistStopNow", {}, {1}, true, "B1 FB 08 00 30 02 00 00", EFFECT_QUIT, {}},
    {"Next", Hex("B1 FB 08 00 32 01 00 00"), {}, false, "B1 FB 08 00 32 02 00 00", EFFECT_QUIT, {}},
    {"UnknownClass", Hex("B1 FB 08 00 40 01 00 00"), {}, false, "B1 FB 08 00 40 03 00 00", EFFECT_NONE, {}},
    {"Malformed", Hex("B1 FB 09 00 10 01 00 00"), {}, false, "", EFFECT_NONE, {}},
};

TEST_F(videoservicetest, RequestsGetTheirRepliesAndEffects)
{
    StartService(ObedientPlayer);
    rawclient client;
    Connect(client);
    std::string sList = ListFile({"a.mp4", "b.mp4"});
    // Gives the service a running video, without which the rows that expect a quit would have
    // nothing to stop.
    EXPECT_EQ(HexOf(Ask(client, PlaylistRequest(sList))), "B1 FB 08 00 30 02 00 00");
    ASSERT_TRUE(m_record.WaitLines("start", 1, 3000));

    for (const requestcase& c : REQUEST_CASES) {
        SCOPED_TRACE(c.szName);
        // The record file grows through the whole loop, so each row counts from what is there
        // before its own request.
        size_t uStarts = m_record.LinesWith("start").size();
        size_t uQuits = m_record.LinesWith("cmd q").size();
        std::vector<uint8_t> vuRequest =
            c.vuRequest.empty() ? PlaylistRequest(sList, c.vuStopField, c.bStopField) : c.vuRequest;
        ASSERT_TRUE(client.Send(vuRequest));
        std::vector<uint8_t> vuReply;
        if (c.sReply.empty()) {
            // At the end of a connection Receive succeeds with an empty reply. False therefore
            // means that the service stayed quiet and also kept the connection open.
            EXPECT_FALSE(client.Receive(vuReply, NO_REPLY_MS)) << HexOf(vuReply);
        } else {
            ASSERT_TRUE(client.Receive(vuReply, 3000));
            EXPECT_EQ(HexOf(vuReply), c.sReply);
        }
        switch (c.eEffect) {
        case EFFECT_NONE: break;
        case EFFECT_WINDOW:
            // A stop-now reload shows which window the next video gets.
            EXPECT_EQ(HexOf(Ask(client, PlaylistRequest(sList, {1}, true))), "B1 FB 08 00 30 02 00 00");
            ASSERT_TRUE(m_record.WaitLines("start", uStarts + 1, 3000));
            // The reload begins the list again, so the newest start line is for a.mp4 and carries
            // the window now in force.
            EXPECT_EQ(m_record.LinesWith("start").back(), StartLine(Entry("a.mp4"), c.window, false));
            break;
        case EFFECT_NO_QUIT:
            // That something does not happen can only be seen by waiting for it.
            usleep(NO_REPLY_MS * 1000);
            EXPECT_EQ(m_record.LinesWith("cmd q").size(), uQuits);
            break;
        case EFFECT_QUIT:
            EXPECT_TRUE(m_record.WaitLines("cmd q", uQuits + 1, 3000));
            // Also settles the state for the next row: a start that came later would be counted
            // there.
            ASSERT_TRUE(m_record.WaitLines("start", uStarts + 1, 3000));
            break;
        }
    }
    m_service.Signal(SIGTERM);
    // This is the raw wait status; 0 means exit code 0 and no death by a signal.
    EXPECT_EQ(m_service.Wait(5000), 0);
}

// The first byte of the last group is the mode: 1 brings "cmd g", 2 brings "cmd p" and 0 brings
// "cmd q". The waits are for totals, so the second pause is awaited as two "cmd p" lines.
TEST_F(videoservicetest, ModesReachThePlayer)
{
    StartService(ObedientPlayer);
    rawclient client;
    Connect(client);
    Ask(client, PlaylistRequest(ListFile({"a.mp4"})));
    // The start mode is pause.
    ASSERT_TRUE(m_record.WaitLines("cmd p", 1, 3000));
    EXPECT_EQ(HexOf(Ask(client, Hex("B1 FB 10 00 31 01 01 00 01 00 00 00 01 00 00 00"))), "B1 FB 08 00 31 02 00 00");
    ASSERT_TRUE(m_record.WaitLines("cmd g", 1, 3000));
    EXPECT_EQ(HexOf(Ask(client, Hex("B1 FB 10 00 31 01 01 00 01 00 00 00 02 00 00 00"))), "B1 FB 08 00 31 02 00 00");
    ASSERT_TRUE(m_record.WaitLines("cmd p", 2, 3000));
    EXPECT_EQ(HexOf(Ask(client, Hex("B1 FB 10 00 31 01 01 00 01 00 00 00 00 00 00 00"))), "B1 FB 08 00 31 02 00 00");
    ASSERT_TRUE(m_record.WaitLines("cmd q", 1, 3000));
    // Stopped: nothing more starts.
    usleep(NO_REPLY_MS * 1000);
    EXPECT_EQ(m_record.LinesWith("start").size(), 1u);
}

// Runs the built program itself instead of a forked ServiceMain, so its own start and exit are
// covered too. No playlist is sent, which is why stderr has to report that no videos were loaded.
TEST_F(videoservicetest, TheRealProgramAnswersIdentify)
{
    ASSERT_TRUE(m_service.Exec(KELVROVIDEO_PATH, {}));
    rawclient client;
    Connect(client);
    EXPECT_EQ(HexOf(Ask(client, Hex("B1 FB 08 00 10 01 00 00"))), IDENTIFY_REPLY);
    EXPECT_EQ(HexOf(Ask(client, Hex("B1 FB 08 00 40 01 00 00"))), "B1 FB 08 00 40 03 00 00");
    m_service.Signal(SIGINT);
    int iStatus = m_service.Wait(5000);
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << iStatus;
    std::string sErr = m_service.Stderr();
    EXPECT_NE(sErr.find("Could not load any videos \n"), std::string::npos);
    EXPECT_NE(sErr.find("Video sigint\n"), std::string::npos);
}

// Both processes inherit the same suffix and so want the same socket name. The client has to
// connect before the second start, or either of them could win the name.
TEST_F(videoservicetest, ASecondInstanceFindsTheNameTaken)
{
    ASSERT_TRUE(m_service.Exec(KELVROVIDEO_PATH, {}));
    rawclient client;
    Connect(client); // the first one listens
    servicechild second;
    ASSERT_TRUE(second.Exec(KELVROVIDEO_PATH, {}));
    int iStatus = second.Wait(5000);
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == SERVICE_EXIT_NO_SOCKET) << iStatus;
    EXPECT_NE(second.Stderr().find("Binding to service address: "), std::string::npos);
    EXPECT_NE(second.Stderr().find("Is the service already running?\n"), std::string::npos);
}

TEST_F(videoservicetest, AFourthClientIsServedOnceASlotFrees)
{
    StartService(ObedientPlayer);
    rawclient aClient[VIDEO_CLIENT_CNT];
    for (rawclient& client : aClient) {
        Connect(client);
        // A connection alone may still sit in the listen queue. The reply proves that the service
        // has accepted this client and its slot is taken.
        EXPECT_EQ(HexOf(Ask(client, Hex("B1 FB 08 00 40 01 00 00"))), "B1 FB 08 00 40 03 00 00");
    }
    rawclient fourth;
    Connect(fourth); // waits in the listen queue
    // The request is sent only once. It waits in the socket until a slot frees, and the reply read
    // at the end answers it.
    ASSERT_TRUE(fourth.Send(Hex("B1 FB 08 00 40 01 00 00")));
    std::vector<uint8_t> vuReply;
    EXPECT_FALSE(fourth.Receive(vuReply, NO_REPLY_MS));
    // The waiting client must not keep the service awake meanwhile.
    long lBefore = CpuTicks(m_service.Pid());
    usleep(IDLE_MEASURE_MS * 1000);
    EXPECT_LE(CpuTicks(m_service.Pid()) - lBefore, IDLE_MAX_TICKS);
    // Frees a slot in the middle, so the service must find a free one that is neither the first
    // nor the last.
    aClient[1].Close();
    ASSERT_TRUE(fourth.Receive(vuReply, 3000));
    EXPECT_EQ(HexOf(vuReply), "B1 FB 08 00 40 03 00 00");
}

TEST_F(videoservicetest, ClientsThatHangUpAtOnceLeaveTheSlotsFree)
{
    StartService(ObedientPlayer);
    // Twice as many clients as slots: if each of them left a slot occupied, none would remain for
    // the clients below, which need every one.
    for (int iRound = 0; iRound < 2 * static_cast<int>(VIDEO_CLIENT_CNT); ++iRound) {
        rawclient gone;
        Connect(gone);
    }
    rawclient aClient[VIDEO_CLIENT_CNT];
    for (rawclient& client : aClient) {
        Connect(client);
        EXPECT_EQ(HexOf(Ask(client, Hex("B1 FB 08 00 40 01 00 00"))), "B1 FB 08 00 40 03 00 00");
    }
}

TEST_F(videoservicetest, AnIdleServiceSleeps)
{
    StartService(ObedientPlayer);
    rawclient client;
    Connect(client);
    // Nothing to play, one quiet client: only a message or a signal wakes it.
    long lBefore = CpuTicks(m_service.Pid());
    // Two readings of -1 would differ by 0 and pass the check below.
    ASSERT_GE(lBefore, 0);
    usleep(IDLE_MEASURE_MS * 1000);
    EXPECT_LE(CpuTicks(m_service.Pid()) - lBefore, IDLE_MAX_TICKS);
    // A dead service uses no ticks either; the reply shows that this one was only asleep.
    EXPECT_EQ(HexOf(Ask(client, Hex("B1 FB 08 00 40 01 00 00"))), "B1 FB 08 00 40 03 00 00");
}

// Starts more clients of another user than there are slots and keeps them all alive while a client
// of our own asks. That client can be answered only if the strangers occupy no slot.
TEST_F(videoservicetest, ClientsOfAnotherUserGetNeitherRepliesNorSlots)
{
    if (getuid() != 0) {
        GTEST_SKIP() << "needs root to start a client of another user";
    }
    StartService(ObedientPlayer);
    rawclient probe;
    Connect(probe); // the service listens
    probe.Close();
    // More strangers than slots; each holds on until the pipe closes.
    int aiHold[2];
    // Nothing is ever written to this pipe. A read ends when the last write end is closed, which
    // releases all strangers at once. The service is forked before the pipe exists and so holds no
    // copy that would keep it open.
    ASSERT_EQ(pipe(aiHold), 0);
    std::vector<std::unique_ptr<servicechild>> vpStrangers;
    std::string sName = m_sName;
    for (uint32_t uIdx = 0; uIdx < VIDEO_CLIENT_CNT + 1; ++uIdx) {
        vpStrangers.emplace_back(new servicechild);
        ASSERT_TRUE(vpStrangers.back()->Fork([&] {
            // Without this the child would wait for its own copy of the write end and never
            // return.
            close(aiHold[1]);
            // The group goes first, because after setuid the process may no longer change it. The
            // exit codes tell which step failed: 10 the change of user, 11 the connection, 12 a
            // reply or a timeout.
            if (setgid(NOBODY_UID) != 0 || setuid(NOBODY_UID) != 0) {
                return 10;
            }
            rawclient stranger;
            if (!stranger.Connect(sName, 3000)) {
                return 11;
            }
            // Closed unanswered: the send fails, or the end of the
            // connection comes instead of a reply.
            std::vector<uint8_t> vuReply;
            int iCode = 0;
            if (stranger.Send(Hex("B1 FB 08 00 10 01 00 00"))) {
                bool bGot = stranger.Receive(vuReply, 3000);
                iCode = bGot && vuReply.empty() ? 0 : 12;
            }
            char cByte;
            // Keeps the process and its socket alive, so the refusal cannot be explained by the
            // stranger hanging up.
            ssize_t iIgnored = read(aiHold[0], &cByte, 1);
            (void)iIgnored;
            return iCode;
        }));
    }
    close(aiHold[0]);
    // With the strangers still there, our own client is served at once.
    rawclient client;
    Connect(client);
    EXPECT_EQ(HexOf(Ask(client, Hex("B1 FB 08 00 10 01 00 00"))), IDENTIFY_REPLY);
    // Must come before the waits below, since the strangers exit only after this.
    close(aiHold[1]);
    for (auto& pStranger : vpStrangers) {
        int iStatus = pStranger->Wait(5000);
        EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << WEXITSTATUS(iStatus);
    }
    EXPECT_NE(m_service.Stderr().find("Refused a client of user 65534"), std::string::npos);
}

// The service's clock: a minute ahead once the file exists.
std::string s_sMinuteAheadFile;
// The service runs in another process, so a file serves as the switch; it is looked up on every
// call. The 61 seconds are just over the minute after which refusals are logged again.
void ClockMinuteAhead(uint32_t& uSec, uint32_t& uUsec)
{
    ClockMonotonic(uSec, uUsec);
    if (access(s_sMinuteAheadFile.c_str(), F_OK) == 0) {
        uSec += 61;
    }
}

// A client of another user connects iCount times, each connection closed
// unanswered before the next.
int StrangerConnects(const std::string& sName, int iCount)
{
    servicechild stranger;
    // The change of user cannot be undone, so it happens in a child and the test keeps its own
    // rights.
    bool bForked = stranger.Fork([&] {
        if (setgid(NOBODY_UID) != 0 || setuid(NOBODY_UID) != 0) {
            return 10;
        }
        for (int iTry = 0; iTry < iCount; ++iTry) {
            rawclient client;
            std::vector<uint8_t> vuReply;
            // A successful Receive with no bytes means the service closed the connection. Waiting
            // for that before the next try makes the refusals happen one after another.
            if (!client.Connect(sName, 3000) || !client.Receive(vuReply, 3000) || !vuReply.empty()) {
                return 11;
            }
        }
        return 0;
    });
    // Gives the raw wait status. The -1 for a failed fork does not pass WIFEXITED, so the callers
    // need no extra check.
    return bForked ? stranger.Wait(20000) : -1;
}

TEST_F(videoservicetest, RefusalsOfAStrangerAreLoggedOnceThenCountedAMinuteApart)
{
    if (getuid() != 0) {
        GTEST_SKIP() << "needs root to start a client of another user";
    }
    constexpr int CONNECTS = 100;
    // Set before the fork, because the child gets its own copy of the string. The file itself is
    // created only between the two rounds.
    s_sMinuteAheadFile = m_dir.File("minute-ahead");
    ASSERT_TRUE(m_service.Fork([] {
        // Set in the child only, so the clock of the test process stays as it is.
        g_pfnClock = ClockMinuteAhead;
        return ServiceMain(ObedientPlayer);
    }));
    rawclient probe;
    Connect(probe); // the service listens
    probe.Close();
    int iStatus = StrangerConnects(m_sName, CONNECTS);
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << iStatus;
    m_dir.Write("minute-ahead", "");
    iStatus = StrangerConnects(m_sName, CONNECTS);
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << iStatus;
    m_service.Signal(SIGTERM);
    iStatus = m_service.Wait(5000);
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << iStatus;
    // The first refusal; the first one a minute later with the count of
    // those between; the rest when the service stops.
    std::vector<std::string> vsRefused;
    std::string sErr = m_service.Stderr();
    // Cuts out the text from each "Refused" to the end of its line. The increment steps past the
    // match, or find would return the same one forever.
    for (size_t uPos = 0; (uPos = sErr.find("Refused", uPos)) != std::string::npos; ++uPos) {
        vsRefused.push_back(sErr.substr(uPos, sErr.find('\n', uPos) - uPos));
    }
    const std::string sCounted = " more clients of other users (the last of user 65534)";
    // An assertion, because the lines below index the vector.
    ASSERT_EQ(vsRefused.size(), 3u) << sErr.substr(0, 2000);
    EXPECT_EQ(vsRefused[0].rfind("Refused a client of user 65534 (process ", 0), 0u) << vsRefused[0];
    // The first round leaves 99 refusals uncounted after its first; with the one that brings this
    // line they make 100. The other 99 of the second round are written at the stop.
    EXPECT_EQ(vsRefused[1], "Refused " + std::to_string(CONNECTS) + sCounted);
    EXPECT_EQ(vsRefused[2], "Refused " + std::to_string(CONNECTS - 1) + sCounted);
}

struct stopcase {
    const char* szName;
    playerbody pfnBody;
    // The longest time allowed from the signal to the end of the service.
    unsigned uMaxMs;
};

// Names the case (the bytes of a struct with padding are not all set).
void PrintTo(const stopcase& c, std::ostream* pOut)
{
    *pOut << c.szName;
}

class videoservicestop : public videoservicetest, public ::testing::WithParamInterface<stopcase>
{};

TEST_P(videoservicestop, SigtermDuringAVideoEndsCleanWithThePlayerGone)
{
    StartService(GetParam().pfnBody);
    rawclient client;
    Connect(client);
    Ask(client, PlaylistRequest(ListFile({"a.mp4", "b.mp4"})));
    // By now the player runs and has written its pid, so the signal arrives in the middle of a
    // video.
    ASSERT_TRUE(m_record.WaitLines("cmd p", 1, 3000));
    pid_t pidPlayer = LastPlayerPid();
    ASSERT_GT(pidPlayer, 0);
    auto tStop = std::chrono::steady_clock::now();
    m_service.Signal(SIGTERM);
    int iStatus = m_service.Wait(5000);
    auto uMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tStop).count();
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == SERVICE_EXIT_STOPPED) << iStatus;
    EXPECT_LE(uMs, GetParam().uMaxMs);
    // The pid must be gone as soon as the service has exited, so a player left running or an
    // unreaped one fails here.
    EXPECT_FALSE(ProcessExists(pidPlayer));
    EXPECT_EQ(m_record.LinesWith("cmd q").size(), 1u); // asked to quit first
    EXPECT_NE(m_service.Stderr().find("Video sigint\n"), std::string::npos);
}

// The names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(players, videoservicestop,
                         ::testing::Values(stopcase{"Obedient", ObedientPlayer, 1000},
                                           stopcase{"Stubborn", StubbornPlayer, 3000}),
                         [](const ::testing::TestParamInfo<stopcase>& info) { return std::string(info.param.szName); });

TEST_F(videoservicetest, AnEndedPlayerWakesTheServiceAtOnce)
{
    StartService(ObedientPlayer);
    rawclient client;
    Connect(client);
    Ask(client, PlaylistRequest(ListFile({"a.mp4", "b.mp4"})));
    ASSERT_TRUE(m_record.WaitLines("cmd p", 1, 3000));
    // Nothing else happens: only the child signal can end the wait.
    kill(LastPlayerPid(), SIGKILL);
    // The window is the one in force when no client has set any. The limit of 1000 ms is shorter
    // than elsewhere because the test is about waking at once.
    ASSERT_TRUE(m_record.WaitLines("start", 2, 1000));
    EXPECT_EQ(m_record.LinesWith("start").back(), StartLine(Entry("b.mp4"), {100, 100, 0, 0, 0}, false));
}

} // namespace
