/*
 * Drives the system-manager client through its static interface and checks what its callbacks get
 * and what the service end receives. The fixture tests start a fakesysman child as the service;
 * both sides find each other through a shared socket suffix. A test runs the client by hand in
 * passes, reads the child's output lines and steers it through stdin. Callbacks write into a seen
 * record, passed as their user pointer. Client time-outs follow a fake clock, while waits for the
 * child take real time. The dispatch tests at the end need no child: they encode and decode a
 * message and hand it straight to Dispatch.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fakeclock.h"
#include "runtime/hostenv.h"
#include "services/localconn.h"
#include "services/sysmanclient.h"
#include "testutil.h"
#include "tztable.h"

using sysman::sysmanmsg;

namespace {

// What the callbacks saw.
struct seen {
    // Counts the calls, so a test can prove that a callback ran exactly once or, with 0, that it
    // has not run yet.
    int iCalls = 0;
    uint8_t uCode = 0;
    // What a slot holds depends on the callback that filled it; a record reused for several
    // callbacks keeps old values in slots the latest one does not write.
    uint32_t auValue[3] = {};
    std::wstring asText[3];
    std::vector<std::pair<std::wstring, std::wstring>> vParams;
    // Owns the table handed to OnTable and stays null when the callback got none.
    std::unique_ptr<sysman::protocoltzlist> pTable;
};

void OnIdentity(void* pUser, uint8_t uCode, uint32_t uVersion, const wchar_t* pFeatures)
{
    seen& s = *static_cast<seen*>(pUser);
    ++s.iCalls;
    s.uCode = uCode;
    s.auValue[0] = uVersion;
    // Copied into a wstring, so the text may go away after the callback. This also means the
    // client must pass an empty text, not null, when it has none.
    s.asText[0] = pFeatures;
}

void OnCheck(void* pUser, uint8_t uCode, uint32_t uFlags, uint32_t uValue, const wchar_t* pText, uint32_t uValue2)
{
    seen& s = *static_cast<seen*>(pUser);
    ++s.iCalls;
    s.uCode = uCode;
    s.auValue[0] = uFlags;
    s.auValue[1] = uValue;
    // Comes last in the argument list, behind the text, but goes into the third slot to keep the
    // numbers together.
    s.auValue[2] = uValue2;
    s.asText[0] = pText;
}

void OnInstall(void* pUser, uint8_t uCode, uint32_t uResult)
{
    seen& s = *static_cast<seen*>(pUser);
    ++s.iCalls;
    s.uCode = uCode;
    s.auValue[0] = uResult;
}

void OnDone(void* pUser, uint8_t uCode)
{
    seen& s = *static_cast<seen*>(pUser);
    ++s.iCalls;
    s.uCode = uCode;
}

void OnZone(void* pUser, uint8_t uCode, const wchar_t* pZone)
{
    seen& s = *static_cast<seen*>(pUser);
    ++s.iCalls;
    s.uCode = uCode;
    s.asText[0] = pZone;
}

void OnTable(void* pUser, uint8_t uCode, sysman::protocoltzlist* pTable)
{
    seen& s = *static_cast<seen*>(pUser);
    ++s.iCalls;
    s.uCode = uCode;
    // The receiver of the table has to free it; reset takes that over and frees the table of an
    // earlier call.
    s.pTable.reset(pTable);
}

void OnAdded(void* pUser, const wchar_t* pKind, const wchar_t* pName, const wchar_t* pNode, uint32_t uParamCnt,
             const sysman::sysmanparam* pParams)
{
    seen& s = *static_cast<seen*>(pUser);
    ++s.iCalls;
    s.asText[0] = pKind;
    s.asText[1] = pName;
    s.asText[2] = pNode;
    // Starts afresh on each notice, so that a second device does not add its parameters to those
    // of the first.
    s.vParams.clear();
    for (uint32_t u = 0; u < uParamCnt; ++u) {
        s.vParams.emplace_back(pParams[u].pKey, pParams[u].pValue);
    }
}

void OnRemoved(void* pUser, const wchar_t* pKind, const wchar_t* pName)
{
    seen& s = *static_cast<seen*>(pUser);
    ++s.iCalls;
    s.asText[0] = pKind;
    s.asText[1] = pName;
}

void OnProgress(void* pUser, uint32_t uValue, uint16_t uStatus, const wchar_t* pText, uint16_t uProgress)
{
    seen& s = *static_cast<seen*>(pUser);
    ++s.iCalls;
    s.auValue[0] = uValue;
    s.auValue[1] = uStatus;
    s.auValue[2] = uProgress;
    s.asText[0] = pText;
}

// Fixture for the tests with a peer process. SetUp readies the client but starts no peer, so a
// test can file requests or set handlers before the service exists and choose the peer's options
// itself through StartPeer.
class sysmanclienttest : public ::testing::Test
{
protected:
    // The suffix has to be in the environment before the reload, and the reload comes before the
    // client is set up. StartPeer gives the same suffix to the child.
    void SetUp() override
    {
        setenv("KELVRO_SOCKET_SUFFIX", m_sSuffix.c_str(), 1);
        hostenv::Reload();
        sysmanclient::Init();
        sysmanclient::SockInit();
    }
    // Undoes SetUp: the socket closes before the client ends, and the reload after unsetenv keeps
    // this test's suffix from lingering in the process for the next one.
    void TearDown() override
    {
        sysmanclient::SockClose();
        sysmanclient::Term();
        unsetenv("KELVRO_SOCKET_SUFFIX");
        hostenv::Reload();
    }

    // Takes the arguments by value because the tool path is put in front of them. True only once
    // the child has printed a line starting with READY within 5 s; rfind with position 0 can match
    // at the start only, so it works as a prefix test.
    bool StartPeer(std::vector<std::string> vsArgs)
    {
        vsArgs.insert(vsArgs.begin(), ToolPath("fakesysman"));
        m_peer.EnableStdin();
        std::string sLine;
        return m_peer.Start(vsArgs, {"KELVRO_SOCKET_SUFFIX=" + m_sSuffix}) && m_peer.ReadLine(sLine, 5000) &&
               sLine.rfind("READY", 0) == 0;
    }

    // One round of the client: the socket step, then the request step. The tests have no thread or
    // loop doing this for them, so a test that holds back its passes leaves incoming messages
    // queued and time-outs unnoticed.
    static void Pass()
    {
        sysmanclient::SockPoll(0);
        sysmanclient::Poll(0);
    }

    // Runs passes in real time until fnDone holds.
    template <typename F> static bool PassUntil(F fnDone, unsigned uTimeoutMs = 5000)
    {
        // Real time passes here but m_clock stands still, so waiting for a slow peer cannot set
        // off a time-out in the client.
        return WaitFor(
            [&] {
                Pass();
                return fnDone();
            },
            uTimeoutMs);
    }

    // The next line of the peer that tells what it received or did,
    // skipping SENT lines; the client runs its passes meanwhile.
    std::string PeerLine(unsigned uTimeoutMs = 5000)
    {
        std::string sLine;
        // SENT lines are read and lost here, so a test that wants to see one must call ReadLine on
        // the peer itself. The short 2 ms read lets the client's passes go on between attempts.
        bool bGot = WaitFor(
            [&] {
                Pass();
                return m_peer.ReadLine(sLine, 2) && sLine.rfind("SENT", 0) != 0;
            },
            uTimeoutMs);
        // A time-out gives the empty string, which then fails the caller's comparison with the
        // expected line instead of hanging the test.
        return bGot ? sLine : "";
    }

    // Connected, with the mask sent and acknowledged.
    void ConnectReady(const std::string& sMaskHex = "00000000")
    {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(PassUntil([] { return sysmanclient::IsConnected(); }));
        EXPECT_EQ(PeerLine(), "CONNECT");
        // The peer reports class, code, number of fields, then the field bytes in hex. "RECV 17 1
        // 1 01000000" is class 17, code 1, one field holding the 32-bit value 1 with its low byte
        // first; without fields the line ends at the 0.
        EXPECT_EQ(PeerLine(), "RECV 17 1 1 " + sMaskHex);
        // Waits for the state to leave SMC_MASK_SENT rather than to reach SMC_READY, because a
        // request already waiting may take the client straight on to that request's own state.
        ASSERT_TRUE(PassUntil([] { return sysmanclient::GetState() != sysmanclient::SMC_MASK_SENT; }));
    }

    // The request in flight times out uMs after it was sent, not before,
    // with code 3.
    void ExpectTimeOutAfter(uint32_t uMs, const seen& s)
    {
        // Counts from the present fake time, so the request must have gone out with no Advance
        // since, and s must not have been called yet. For 10000 the clock first moves 9999, where
        // a call would be too early, then 1 more.
        m_clock.Advance(uMs - 1);
        Pass();
        EXPECT_EQ(s.iCalls, 0);
        m_clock.Advance(1);
        Pass();
        ASSERT_EQ(s.iCalls, 1);
        EXPECT_EQ(s.uCode, sysman::SYSMAN_UNKNOWN);
    }

    // Constructed with the fixture, before SetUp runs, so the client is started with the fake
    // clock already in place.
    fakeclock m_clock;
    std::string m_sSuffix = UniqueSuffix();
    childproc m_peer;
};

} // namespace

TEST_F(sysmanclienttest, RequestsWaitForTheServiceAndTheMaskGoesFirst)
{
    seen s;
    // Accepted although no service is there: the request is kept in its slot. A second one of the
    // same kind is turned down while the first still holds that slot.
    EXPECT_TRUE(sysmanclient::RequestIdentity(OnIdentity, &s));
    EXPECT_FALSE(sysmanclient::RequestIdentity(OnIdentity, &s));
    for (int i = 0; i < 20; ++i) {
        Pass();
    }
    EXPECT_FALSE(sysmanclient::IsConnected());
    // Unlike a filed request, a message given to Send directly is not kept for later, so it fails
    // without a connection.
    EXPECT_FALSE(sysmanclient::Send(sysmanmsg(sysman::SYSMAN_IDENTIFY, sysman::SYSMAN_REQUEST)));
    EXPECT_EQ(sysmanclient::GetState(), uint32_t(sysmanclient::SMC_WAIT_CONNECT));
    EXPECT_EQ(s.iCalls, 0);

    ASSERT_TRUE(StartPeer({"--version", "0x02030004", "--features", "time,update,"}));
    ConnectReady();
    EXPECT_EQ(PeerLine(), "RECV 16 1 0");
    ASSERT_TRUE(PassUntil([&] { return s.iCalls > 0; }));
    EXPECT_EQ(s.iCalls, 1);
    EXPECT_EQ(s.uCode, sysman::SYSMAN_DONE);
    EXPECT_EQ(s.auValue[0], 0x02030004u);
    EXPECT_EQ(s.asText[0], L"time,update,");
    // The slot is free again.
    EXPECT_TRUE(sysmanclient::RequestIdentity(OnIdentity, &s));
}

TEST_F(sysmanclienttest, AnUnacknowledgedMaskIsSentAgainEvery10Seconds)
{
    ASSERT_TRUE(StartPeer({"--ignore", "17"}));
    seen s;
    ASSERT_TRUE(sysmanclient::RequestIdentity(OnIdentity, &s));
    ASSERT_TRUE(PassUntil([] { return sysmanclient::IsConnected(); }));
    EXPECT_EQ(PeerLine(), "CONNECT");
    for (int iRound = 0; iRound < 3; ++iRound) {
        EXPECT_EQ(PeerLine(), "RECV 17 1 1 00000000") << iRound;
        // One millisecond short of the 10 s: the passes that follow must not send the mask again.
        // The single millisecond added at the end of the round makes it due.
        m_clock.Advance(9999);
        for (int i = 0; i < 50; ++i) {
            Pass();
        }
        std::string sLine;
        // Reads the peer directly, since PeerLine would hide SENT lines and run further passes.
        EXPECT_FALSE(m_peer.ReadLine(sLine, 100)) << sLine; // nothing else meanwhile
        m_clock.Advance(1);
        Pass();
        Pass();
    }
    // The identity request has been waiting all along; without an acknowledged mask it is neither
    // sent nor timed out, even after 30 s on the fake clock.
    EXPECT_EQ(s.iCalls, 0);
}

TEST_F(sysmanclienttest, WaitingRequestsGoOneAtATimeInTheirOrderAndTheTableLast)
{
    seen sIdentity, sCheck, sInstall, sClock, sSetZone, sGetZone, sTable;
    // Filed in the reverse of the order they go out in.
    ASSERT_TRUE(sysmanclient::GetTimeZoneList(OnTable, &sTable, 0, 0));
    ASSERT_TRUE(sysmanclient::GetTimeZone(OnZone, &sGetZone));
    ASSERT_TRUE(sysmanclient::SetTimeZone(L"U", OnDone, &sSetZone));
    ASSERT_TRUE(sysmanclient::SetClock(1, OnDone, &sClock));
    ASSERT_TRUE(sysmanclient::InstallUpdate(L"i", OnInstall, &sInstall));
    ASSERT_TRUE(sysmanclient::CheckUpdate(L"c", OnCheck, &sCheck));
    ASSERT_TRUE(sysmanclient::RequestIdentity(OnIdentity, &sIdentity));
    ASSERT_TRUE(StartPeer({"--zone", "UTC"}));
    ConnectReady();
    // The texts are single letters, so the bytes are easy to check: c is 63, i is 69 and U is 55,
    // each as a 4-byte unit with the low byte first. The clock value 1 fills eight bytes.
    const char* aszOrder[] = {
        "RECV 16 1 0",          "RECV 33 1 1 63000000", "RECV 34 1 1 69000000", "RECV 80 1 1 0100000000000000",
        "RECV 82 1 1 55000000", "RECV 81 1 0",          "RECV 83 1 0",
    };
    for (const char* szLine : aszOrder) {
        std::string sLine = PeerLine();
        if (sLine == "SKIP 32") { // the install's progress notice, not subscribed
            sLine = PeerLine();
        }
        EXPECT_EQ(sLine, szLine);
    }
    // The table request goes out last, so its answer is the one to wait for; by then the others
    // must have been called exactly once.
    ASSERT_TRUE(PassUntil([&] { return sTable.iCalls > 0; }));
    for (const seen* p : {&sIdentity, &sCheck, &sInstall, &sClock, &sSetZone, &sGetZone}) {
        EXPECT_EQ(p->iCalls, 1);
    }
}

TEST_F(sysmanclienttest, OnlyAMaskReplyWithCode2Acknowledges)
{
    ASSERT_TRUE(StartPeer({"--ignore", "17"}));
    ASSERT_TRUE(PassUntil([] { return sysmanclient::IsConnected(); }));
    EXPECT_EQ(PeerLine(), "CONNECT");
    EXPECT_EQ(PeerLine(), "RECV 17 1 1 00000000");
    EXPECT_EQ(sysmanclient::GetState(), uint32_t(sysmanclient::SMC_MASK_SENT));
    for (const char* szCode : {"03", "05", "01"}) {
        // Eight bytes and no field: two bytes that start each raw message here, the length 8 as
        // 0800, the class 11 hex, which is 17, then the code and a field count of 0. Only the code
        // differs from round to round.
        ASSERT_TRUE(m_peer.WriteStdin(std::string("raw b1fb080011") + szCode + "0000\n"));
        std::string sLine;
        // Waits without passes until the peer reports the reply as sent; the 20 passes after that
        // give the client ample chance to read it and wrongly move on.
        ASSERT_TRUE(WaitFor([&] { return m_peer.ReadLine(sLine, 2) && sLine.rfind("SENT", 0) == 0; }, 5000));
        EXPECT_EQ(sLine, std::string("SENT 17 ") + std::to_string(std::stoi(szCode)));
        for (int i = 0; i < 20; ++i) {
            Pass();
        }
        EXPECT_EQ(sysmanclient::GetState(), uint32_t(sysmanclient::SMC_MASK_SENT)) << szCode;
    }
    // The same message with code 2. No request is waiting, so the client comes to rest in
    // SMC_READY.
    ASSERT_TRUE(m_peer.WriteStdin("raw b1fb080011020000\n"));
    ASSERT_TRUE(PassUntil([] { return sysmanclient::GetState() == sysmanclient::SMC_READY; }));
}

// A service flooding the client with malformed datagrams: each pass reads a
// bounded number of them, and the whole run is logged twice, not 200 times.
TEST_F(sysmanclienttest, AFloodOfMalformedDatagramsIsReadInBoundedPassesAndLoggedOnce)
{
    ASSERT_TRUE(StartPeer({}));
    ConnectReady();
    logcapture log;
    const unsigned uFlood = 200;
    ASSERT_TRUE(m_peer.WriteStdin("flood " + std::to_string(uFlood) + " 000102\n"));
    // A well-formed message behind the flood ends the run of malformed ones, which is what makes
    // the client log the total. Without it the line with the 200 would not be due.
    ASSERT_TRUE(m_peer.WriteStdin("raw b1fb080011020000\n"));
    // Everything is queued before the client reads any of it.
    unsigned uSent = 0;
    std::string sLine;
    ASSERT_TRUE(WaitFor(
        [&] {
            while (m_peer.ReadLine(sLine, 1)) {
                uSent += sLine.rfind("SENT", 0) == 0;
            }
            return uSent >= uFlood + 1;
        },
        5000));
    unsigned uPasses = 0;
    auto fnRunEnded = [&] { return log.Contains("Dropped 200 malformed messages in a row from Kelvro_Sysman"); };
    EXPECT_TRUE(WaitFor(
        [&] {
            Pass();
            ++uPasses;
            return fnRunEnded();
        },
        5000));
    // Division rounded up: if a pass read at most 64 messages, for instance, 200 of them would
    // take at least (200 + 63) / 64 = 4 passes. Fewer passes would mean that the limit was not
    // kept.
    EXPECT_GE(uPasses, (uFlood + sysman::LOCALCONN_DRAIN_CNT - 1) / sysman::LOCALCONN_DRAIN_CNT);
    size_t uLines = 0;
    for (const std::string& sLogged : log.Lines()) {
        uLines += sLogged.find("malformed") != std::string::npos;
    }
    // One line when the run begins and one with the total when it ends.
    EXPECT_EQ(uLines, 2u);
    EXPECT_TRUE(sysmanclient::IsConnected());
}

TEST_F(sysmanclienttest, UnansweredRequestsTimeOut)
{
    ASSERT_TRUE(StartPeer({"--ignore", "33"}));
    ConnectReady();
    seen s;
    ASSERT_TRUE(sysmanclient::CheckUpdate(L"/usb/update.pkg", OnCheck, &s));
    // This pass sends the request at the present fake time, from which ExpectTimeOutAfter then
    // counts.
    Pass();
    EXPECT_EQ(sysmanclient::GetState(), uint32_t(sysmanclient::SMC_CHECK_UPDATE));
    std::string sLine = PeerLine();
    EXPECT_EQ(sLine.substr(0, 12), "RECV 33 1 1 ");
    // The path has 15 characters of 4 bytes, and each byte prints as two hex digits: 120 digits
    // behind the 12 characters of the prefix.
    EXPECT_EQ(sLine.size(), 12u + 2 * 4 * 15); // the path as UTF-32
    ExpectTimeOutAfter(10000, s);
    // A timed-out request still gets its full callback, with zeros and an empty text in place of
    // the missing answer.
    EXPECT_EQ(s.auValue[0], 0u);
    EXPECT_EQ(s.auValue[1], 0u);
    EXPECT_EQ(s.auValue[2], 0u);
    EXPECT_EQ(s.asText[0], L"");
    EXPECT_EQ(sysmanclient::GetState(), uint32_t(sysmanclient::SMC_READY));
}

TEST_F(sysmanclienttest, TheTableRequestRunsBesideOthersAndTimesOutAfter20Seconds)
{
    ASSERT_TRUE(StartPeer({"--ignore", "83"}));
    ConnectReady();
    seen sTable;
    seen sClock;
    // With a third argument of 1 the fourth travels as an eight-byte field, low byte first; calls
    // that pass 0 send the request without a field.
    ASSERT_TRUE(sysmanclient::GetTimeZoneList(OnTable, &sTable, 1, 0x0102030405060708ll));
    Pass();
    EXPECT_EQ(PeerLine(), "RECV 83 1 1 0807060504030201");
    ASSERT_TRUE(sysmanclient::SetClock(1700000000, OnDone, &sClock));
    Pass();
    // 1700000000 is 6553f100 in hex, which reads 00f15365 with the low byte first, followed by
    // four zero bytes.
    EXPECT_EQ(PeerLine(), "RECV 80 1 1 00f1536500000000");
    ASSERT_TRUE(PassUntil([&] { return sClock.iCalls > 0; }));
    EXPECT_EQ(sClock.uCode, sysman::SYSMAN_DONE);
    // The clock request was filed later and is already answered, so the open table request did not
    // hold it up.
    EXPECT_EQ(sTable.iCalls, 0);

    ExpectTimeOutAfter(20000, sTable);
    EXPECT_EQ(sTable.pTable, nullptr);
}

// A clock set that wants no answer still goes out, once, and frees its slot.
TEST_F(sysmanclienttest, ClockSetWithoutCallbackIsSent)
{
    ASSERT_TRUE(StartPeer({}));
    ConnectReady();
    ASSERT_TRUE(sysmanclient::SetClock(0x0102030405060708LL, nullptr, nullptr));
    // The slot is taken even though the first call named no callback.
    EXPECT_FALSE(sysmanclient::SetClock(1, nullptr, nullptr));
    EXPECT_EQ(PeerLine(), "RECV 80 1 1 0807060504030201");
    seen s;
    // SetClock itself is the condition: it returns false while the first request holds the slot,
    // and the first success ends the loop, so the second request is filed just once.
    ASSERT_TRUE(PassUntil([&] { return sysmanclient::SetClock(2, OnDone, &s); }));
    ASSERT_TRUE(PassUntil([&] { return s.iCalls == 1; }));
}

TEST_F(sysmanclienttest, EveryRequestIsAnsweredThroughItsCallback)
{
    tempdir dir;
    std::string sTzFile = dir.File("zones.tbl");
    logcapture log;
    ASSERT_TRUE(StartPeer({"--tzfile", sTzFile, "--zone", "Europe/Berlin", "--delay", "50", "--garbage"}));
    ConnectReady();
    seen sCheck, sInstall, sGet, sSet, sTable, sProgress;
    // Set before the install is filed, because the peer sends its progress notice only to a client
    // whose mask asks for it.
    sysmanclient::SetUpdateProgressHandler(OnProgress, &sProgress);
    ASSERT_TRUE(sysmanclient::CheckUpdate(L"pkg", OnCheck, &sCheck));
    ASSERT_TRUE(sysmanclient::InstallUpdate(L"pkg", OnInstall, &sInstall));
    ASSERT_TRUE(sysmanclient::GetTimeZone(OnZone, &sGet));
    ASSERT_TRUE(sysmanclient::SetTimeZone(L"UTC", OnDone, &sSet));
    ASSERT_TRUE(sysmanclient::GetTimeZoneList(OnTable, &sTable, 0, 0));
    ASSERT_TRUE(
        PassUntil([&] { return sCheck.iCalls && sInstall.iCalls && sGet.iCalls && sSet.iCalls && sTable.iCalls; }));
    EXPECT_EQ(sysmanclient::GetMask(), sysman::SYSMAN_MASK_PROGRESS);
    EXPECT_EQ(sCheck.uCode, sysman::SYSMAN_DONE);
    EXPECT_EQ(sCheck.auValue[0], 1u);
    EXPECT_EQ(sCheck.auValue[1], 0x00020001u);
    // The peer's answer repeats the path, which shows that the text arrived whole and that the
    // reply belongs to this request.
    EXPECT_EQ(sCheck.asText[0], L"checked pkg");
    EXPECT_EQ(sCheck.auValue[2], 7u);
    EXPECT_EQ(sInstall.uCode, sysman::SYSMAN_DONE);
    EXPECT_EQ(sProgress.iCalls, 1);
    EXPECT_EQ(sProgress.asText[0], L"Installing");
    EXPECT_EQ(sProgress.auValue[2], 500u);
    EXPECT_EQ(sSet.uCode, sysman::SYSMAN_DONE);
    // Set goes before get: the service reports the zone just set.
    EXPECT_EQ(sGet.asText[0], L"UTC");
    ASSERT_NE(sTable.pTable, nullptr);
    EXPECT_EQ(sTable.pTable->GetRowCount(), 3u);
    const wchar_t* pName = nullptr;
    ASSERT_TRUE(sTable.pTable->GetString(1, 0, pName));
    EXPECT_STREQ(pName, L"Europe/Berlin");
    int32_t iOffset = 0;
    ASSERT_TRUE(sTable.pTable->GetInt(0, 6, iOffset));
    // Minus eight hours in seconds (-8 * 3600); a negative value has to survive the trip through
    // the table.
    EXPECT_EQ(iOffset, -28800);
    // The malformed message was dropped and logged without costing any of the requests its answer.
    EXPECT_TRUE(log.Contains("Dropped a malformed message from Kelvro_Sysman"));
}

TEST_F(sysmanclienttest, AfterThePeerClosesTheClientReconnectsAndResends)
{
    ASSERT_TRUE(StartPeer({"--ignore", "16"}));
    ConnectReady();
    seen s;
    ASSERT_TRUE(sysmanclient::RequestIdentity(OnIdentity, &s));
    Pass();
    EXPECT_EQ(PeerLine(), "RECV 16 1 0");
    EXPECT_EQ(sysmanclient::GetState(), uint32_t(sysmanclient::SMC_IDENTITY));

    // Makes the peer close the connection but go on listening, so ConnectReady can expect a new
    // CONNECT and the mask once more.
    ASSERT_TRUE(m_peer.WriteStdin("drop\n"));
    EXPECT_EQ(PeerLine(), "DISCONNECT");
    ConnectReady();
    EXPECT_EQ(PeerLine(), "RECV 16 1 0");
    // Losing the connection is not reported to the caller; the request stays filed and is sent
    // again instead.
    EXPECT_EQ(s.iCalls, 0);

    // The service vanishes: the client goes back to waiting and keeps trying.
    ASSERT_TRUE(m_peer.WriteStdin("quit\n"));
    ASSERT_TRUE(PassUntil([] { return !sysmanclient::IsConnected(); }));
    Pass();
    Pass();
    EXPECT_EQ(sysmanclient::GetState(), uint32_t(sysmanclient::SMC_WAIT_CONNECT));
}

TEST_F(sysmanclienttest, ATableRequestInFlightIsSentAgainAfterReconnecting)
{
    ASSERT_TRUE(StartPeer({"--ignore", "83"}));
    ConnectReady();
    seen s;
    ASSERT_TRUE(sysmanclient::GetTimeZoneList(OnTable, &s, 0, 0));
    EXPECT_EQ(PeerLine(), "RECV 83 1 0");
    // Less than the 20 s limit, so the request is still open when the connection drops. If the
    // time ran on from the first send, the check below at 15000 + 19999 ms would find the callback
    // already called.
    m_clock.Advance(15000);

    ASSERT_TRUE(m_peer.WriteStdin("drop\n"));
    EXPECT_EQ(PeerLine(), "DISCONNECT");
    ConnectReady();
    EXPECT_EQ(PeerLine(), "RECV 83 1 0");
    // Timed from the second send: 20 s from the first have gone by.
    ExpectTimeOutAfter(20000, s);
    EXPECT_EQ(s.pTable, nullptr);
}

TEST_F(sysmanclienttest, ARequestLostWithTheServiceIsSentToTheNextOne)
{
    // The two messages are the mask and the zone request, so the peer goes away having read the
    // request but not answered it.
    ASSERT_TRUE(StartPeer({"--vanish-after", "2"}));
    seen s;
    ASSERT_TRUE(sysmanclient::GetTimeZone(OnZone, &s));
    ConnectReady();
    EXPECT_EQ(PeerLine(), "RECV 81 1 0");
    EXPECT_EQ(PeerLine(), "VANISH");
    ASSERT_TRUE(PassUntil([] { return !sysmanclient::IsConnected(); }));
    // Makes sure the old process has ended before a new one is started under the same suffix.
    EXPECT_GE(m_peer.Wait(3000), 0);
    for (int i = 0; i < 20; ++i) {
        Pass();
    }
    EXPECT_EQ(sysmanclient::GetState(), uint32_t(sysmanclient::SMC_WAIT_CONNECT));
    EXPECT_EQ(s.iCalls, 0);

    // A new service: the mask first, then the request again.
    childproc peerNew;
    peerNew.EnableStdin();
    std::string sLine;
    ASSERT_TRUE(peerNew.Start({ToolPath("fakesysman"), "--zone", "UTC"}, {"KELVRO_SOCKET_SUFFIX=" + m_sSuffix}));
    ASSERT_TRUE(peerNew.ReadLine(sLine, 5000));
    ASSERT_TRUE(PassUntil([&] { return s.iCalls > 0; }));
    EXPECT_EQ(s.uCode, sysman::SYSMAN_DONE);
    EXPECT_EQ(s.asText[0], L"UTC");
    std::vector<std::string> vsSeen;
    // The new peer's lines have piled up unread while the client ran; this reads until 100 ms go
    // by without one. Only RECV lines are kept, as the order of the requests is what counts.
    while (peerNew.ReadLine(sLine, 100)) {
        if (sLine.rfind("RECV", 0) == 0) {
            vsSeen.push_back(sLine);
        }
    }
    EXPECT_EQ(vsSeen, (std::vector<std::string>{"RECV 17 1 1 00000000", "RECV 81 1 0"}));
}

TEST_F(sysmanclienttest, ATextTooLongForOneRequestIsRefusedAndHoldsNothingUp)
{
    ASSERT_TRUE(StartPeer({}));
    ConnectReady();
    logcapture log;
    // 8 header + 4 field header + 4 per character: 1021 characters fill 4096 bytes.
    const std::wstring sFits(1021, L'p');
    // One character more makes 8 + 4 + 4 * 1022 = 4100 bytes, past the 4096 that one message may
    // fill.
    const std::wstring sLong(1022, L'p');
    seen s;
    // Lambdas without captures convert to plain function pointers, which lets calls with different
    // callback types share one loop.
    struct longcase {
        const char* szWhat;
        bool (*pfnFile)(const wchar_t* pText, seen& s);
    } aCases[] = {
        {"check update", [](const wchar_t* p, seen& sSeen) { return sysmanclient::CheckUpdate(p, OnCheck, &sSeen); }},
        {"install update",
         [](const wchar_t* p, seen& sSeen) { return sysmanclient::InstallUpdate(p, OnInstall, &sSeen); }},
        {"set time zone", [](const wchar_t* p, seen& sSeen) { return sysmanclient::SetTimeZone(p, OnDone, &sSeen); }},
    };
    for (const longcase& lc : aCases) {
        EXPECT_FALSE(lc.pfnFile(sLong.c_str(), s)) << lc.szWhat;
    }
    EXPECT_TRUE(log.Contains("System-manager request refused: package path of 1022 characters is too long"));
    EXPECT_TRUE(log.Contains("System-manager request refused: zone name of 1022 characters is too long"));

    // Nothing was filed: a request behind them goes out at once.
    ASSERT_TRUE(sysmanclient::SetClock(0, OnDone, &s));
    EXPECT_EQ(PeerLine(), "RECV 80 1 1 0000000000000000");
    ASSERT_TRUE(PassUntil([&] { return s.iCalls == 1; }));

    // The longest text that fits goes out whole.
    ASSERT_TRUE(sysmanclient::CheckUpdate(sFits.c_str(), OnCheck, &s));
    std::string sLine = PeerLine();
    EXPECT_EQ(sLine.substr(0, 12), "RECV 33 1 1 ");
    EXPECT_EQ(sLine.size(), 12u + 2 * 4 * 1021);
}

namespace {

// Asks again from inside its own callback, once.
void OnIdentityAskAgain(void* pUser, uint8_t uCode, uint32_t uVersion, const wchar_t* pFeatures)
{
    seen& s = *static_cast<seen*>(pUser);
    OnIdentity(pUser, uCode, uVersion, pFeatures);
    // OnIdentity has already counted this call, so the first one sees 1 and files again, while the
    // second sees 2 and stops. The request is accepted only if the client frees the slot before it
    // runs the callback.
    if (s.iCalls == 1) {
        EXPECT_TRUE(sysmanclient::RequestIdentity(OnIdentityAskAgain, pUser));
    }
}

} // namespace

TEST_F(sysmanclienttest, ARequestFiledFromItsOwnCallbackIsSent)
{
    ASSERT_TRUE(StartPeer({}));
    ConnectReady();
    seen s;
    ASSERT_TRUE(sysmanclient::RequestIdentity(OnIdentityAskAgain, &s));
    EXPECT_EQ(PeerLine(), "RECV 16 1 0");
    EXPECT_EQ(PeerLine(), "RECV 16 1 0");
    ASSERT_TRUE(PassUntil([&] { return s.iCalls == 2; }));
    EXPECT_EQ(s.uCode, sysman::SYSMAN_DONE);
}

TEST_F(sysmanclienttest, DeviceNoticesReachTheHandlers)
{
    seen sAdded, sRemoved;
    // Both handlers are set before the peer starts, so the very first mask sent already carries
    // the device bit.
    sysmanclient::SetDeviceAddedHandler(OnAdded, &sAdded);
    sysmanclient::SetDeviceRemovedHandler(OnRemoved, &sRemoved);
    EXPECT_EQ(sysmanclient::GetMask(), sysman::SYSMAN_MASK_DEVICES);
    ASSERT_TRUE(StartPeer({"--add-after", "0", "storage,USB,/dev/sda1"}));
    ConnectReady("01000000");
    ASSERT_TRUE(PassUntil([&] { return sAdded.iCalls == 1; }));
    EXPECT_EQ(sAdded.asText[1], L"USB");

    ASSERT_TRUE(m_peer.WriteStdin("add input MainTouch /dev/input/event1 rot=90 xmin=12 xmax=4000\n"));
    ASSERT_TRUE(PassUntil([&] { return sAdded.iCalls == 2; }));
    EXPECT_EQ(sAdded.asText[0], L"input");
    EXPECT_EQ(sAdded.asText[1], L"MainTouch");
    EXPECT_EQ(sAdded.asText[2], L"/dev/input/event1");
    ASSERT_EQ(sAdded.vParams.size(), 3u);
    EXPECT_EQ(sAdded.vParams[0], std::make_pair(std::wstring(L"rot"), std::wstring(L"90")));
    EXPECT_EQ(sAdded.vParams[2], std::make_pair(std::wstring(L"xmax"), std::wstring(L"4000")));

    // A device-added notice with two fields only, then a removal.
    ASSERT_TRUE(m_peer.WriteStdin("raw b1fb18001202020004000000610000000400000062000000\n"));
    ASSERT_TRUE(m_peer.WriteStdin("remove input MainTouch\n"));
    ASSERT_TRUE(PassUntil([&] { return sRemoved.iCalls == 1; }));
    // The notice with two fields had a good header: length 24 as 1800, class 12 hex, which is 18,
    // and two fields of 4 bytes. It was sent before the removal, so it had been read by now, and
    // was dropped for want of its third field.
    EXPECT_EQ(sAdded.iCalls, 2);
    EXPECT_EQ(sRemoved.asText[0], L"input");
    EXPECT_EQ(sRemoved.asText[1], L"MainTouch");

    // Both handlers gone: the mask bit clears and the new mask is sent.
    sysmanclient::SetDeviceAddedHandler(nullptr, nullptr);
    // The two device handlers share one mask bit, so it has to stay set while the removal handler
    // is still there.
    EXPECT_EQ(sysmanclient::GetMask(), sysman::SYSMAN_MASK_DEVICES);
    sysmanclient::SetDeviceRemovedHandler(nullptr, nullptr);
    EXPECT_EQ(sysmanclient::GetMask(), 0u);
    Pass();
    EXPECT_EQ(PeerLine(), "RECV 17 1 1 00000000");
}

TEST_F(sysmanclienttest, TheServiceSendsOnlyTheNoticesTheMaskAsksFor)
{
    ASSERT_TRUE(StartPeer({"--add-after", "0", "storage,USB,/dev/sda1"}));
    ConnectReady();
    seen sAdded, sInstall;
    ASSERT_TRUE(m_peer.WriteStdin("add input MainTouch /dev/input/event1\n"));
    // The peer reports a notice it holds back because of the mask as SKIP with the class, here 18
    // for an added device.
    EXPECT_EQ(PeerLine(), "SKIP 18");
    ASSERT_TRUE(sysmanclient::InstallUpdate(L"pkg", OnInstall, &sInstall));
    EXPECT_EQ(PeerLine().substr(0, 11), "RECV 34 1 1");
    EXPECT_EQ(PeerLine(), "SKIP 32");

    // Once subscribed: the notice timed from the subscription, then new ones.
    sysmanclient::SetDeviceAddedHandler(OnAdded, &sAdded);
    EXPECT_EQ(PeerLine(), "RECV 17 1 1 01000000");
    ASSERT_TRUE(PassUntil([&] { return sAdded.iCalls == 1; }));
    EXPECT_EQ(sAdded.asText[1], L"USB");
    ASSERT_TRUE(m_peer.WriteStdin("add input MainTouch /dev/input/event1\n"));
    ASSERT_TRUE(PassUntil([&] { return sAdded.iCalls == 2; }));
    EXPECT_EQ(sAdded.asText[1], L"MainTouch");
    // The install is answered in spite of its skipped progress notice: the mask governs notices,
    // not replies.
    EXPECT_EQ(sInstall.iCalls, 1);
}

TEST_F(sysmanclienttest, TheServiceAnswersARequestWithoutItsFieldWithCode5)
{
    ASSERT_TRUE(StartPeer({}));
    ConnectReady();
    std::string sLine;
    // Empties the output first; otherwise the SENT line for the mask could be taken for the answer
    // to the first case below.
    while (m_peer.ReadLine(sLine, 50)) {
    } // the answer to the mask
    // Four zero bytes from which the cases take fields of 0, 2 or 4 bytes, so a field must not be
    // made longer than that.
    const uint32_t uFour = 0;
    // A missing field and an empty one are different cases: the zone request without a field gets
    // code 5, with an empty field code 2. The last entry is a class the peer does not know,
    // answered with code 3.
    struct badcase {
        uint8_t uClass;
        uint16_t uFieldLen; // 0xFFFF: no field at all
        const char* szAnswer;
    } aCases[] = {
        {sysman::SYSMAN_MASK, 0xFFFF, "SENT 17 5"},
        {sysman::SYSMAN_MASK, 2, "SENT 17 5"},
        {sysman::SYSMAN_SET_CLOCK, 4, "SENT 80 5"},
        {sysman::SYSMAN_CHECK_UPDATE, 0xFFFF, "SENT 33 5"},
        {sysman::SYSMAN_INSTALL_UPDATE, 0xFFFF, "SENT 34 5"},
        {sysman::SYSMAN_SET_TIMEZONE, 0xFFFF, "SENT 82 5"},
        {sysman::SYSMAN_SET_TIMEZONE, 0, "SENT 82 2"},
        {sysman::SYSMAN_GET_TIMEZONE, 0xFFFF, "SENT 81 2"},
        {0x70, 0xFFFF, "SENT 112 3"},
    };
    for (const badcase& bc : aCases) {
        sysmanmsg msg(bc.uClass, sysman::SYSMAN_REQUEST);
        if (bc.uFieldLen != 0xFFFF) {
            msg.AddField(&uFour, bc.uFieldLen);
        }
        // Goes out through Send because the request functions always add a proper field. No pass
        // runs in this loop; the test reads the outcome from the peer's SENT line, not from a
        // callback.
        ASSERT_TRUE(sysmanclient::Send(msg));
        ASSERT_TRUE(WaitFor([&] { return m_peer.ReadLine(sLine, 2) && sLine.rfind("SENT", 0) == 0; }, 5000));
        EXPECT_EQ(sLine, bc.szAnswer) << int(bc.uClass) << "/" << bc.uFieldLen;
    }
}

TEST_F(sysmanclienttest, APeerOfAnotherUserIsRefused)
{
    if (getuid() != 0) {
        GTEST_SKIP() << "needs root to start the peer as another user";
    }
    logcapture log;
    ASSERT_TRUE(StartPeer({"--uid", "65534"}));
    // Enough passes for repeated connection attempts, so that a refusal logged each time would
    // show in the count below.
    for (int i = 0; i < 50; ++i) {
        Pass();
    }
    EXPECT_FALSE(sysmanclient::IsConnected());
    EXPECT_TRUE(log.Contains("neither root nor our user"));
    size_t uRefusals = 0;
    for (const std::string& sLine : log.Lines()) {
        uRefusals += sLine.find("Refused") != std::string::npos;
    }
    EXPECT_EQ(uRefusals, 1u); // logged once, not on every pass
}

// ---- Dispatch of messages as they arrive ----

namespace {

struct builtmsg {
    std::vector<std::vector<uint8_t>> vvData;
    std::vector<std::wstring> vsTexts;
    sysmanmsg msg;
};

// Builds field bytes by hand with the low byte first, whatever the byte order of the machine:
// U32(7) gives 7, 0, 0, 0.
std::vector<uint8_t> U32(uint32_t u)
{
    return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}
std::vector<uint8_t> U16(uint16_t u)
{
    return {uint8_t(u), uint8_t(u >> 8)};
}
// Each character becomes four bytes and no terminator is added, so the field's length alone marks
// the end: L"x" gives 78 00 00 00 in hex, and an empty text gives an empty field.
std::vector<uint8_t> Txt(const wchar_t* p)
{
    std::vector<uint8_t> vu;
    for (; *p; ++p) {
        std::vector<uint8_t> vuChar = U32(static_cast<uint32_t>(*p));
        vu.insert(vu.end(), vuChar.begin(), vuChar.end());
    }
    return vu;
}

// Encoded and decoded again, as the socket step would hand it over.
void Deliver(uint8_t uClass, uint8_t uCode, const std::vector<std::vector<uint8_t>>& vvFields)
{
    // Needs no connection and no pass: Dispatch runs the callback before it returns, so the caller
    // can check its record at once. Field sizes are cut to 16 bits, so a field must stay below
    // 65536 bytes.
    sysmanmsg msgOut(uClass, uCode);
    for (const std::vector<uint8_t>& vu : vvFields) {
        msgOut.AddField(vu.data(), static_cast<uint16_t>(vu.size()));
    }
    sysman::sysmanrxbuf buf;
    int32_t iLen = sysmanmsg::Encode(buf.m_acData, msgOut);
    ASSERT_GT(iLen, 0);
    sysmanmsg msg;
    ASSERT_TRUE(sysmanmsg::Decode(buf.m_acData, static_cast<uint32_t>(iLen), msg));
    sysmanclient::Dispatch(msg);
}

} // namespace

TEST(sysmanclientdispatch, ProgressNoticesNeedTheirFields)
{
    // Codes 0 and 2 are accepted and code 1 is not. The first three fields must be there, with the
    // value and status long enough, or the handler is not called. Progress may be missing; a
    // single byte where two are needed counts as missing and reads as 0.
    struct progresscase {
        const char* szWhat;
        uint8_t uCode;
        std::vector<std::vector<uint8_t>> vvFields;
        int iCalls;
        uint32_t uProgress;
    } aCases[] = {
        {"full", 2, {U32(7), U16(3), Txt(L"x"), U16(250)}, 1, 250},
        {"code 0", 0, {U32(7), U16(3), Txt(L"x"), U16(250)}, 1, 250},
        {"without progress", 2, {U32(7), U16(3), Txt(L"x")}, 1, 0},
        {"short progress", 2, {U32(7), U16(3), Txt(L"x"), {1}}, 1, 0},
        {"code 1", 1, {U32(7), U16(3), Txt(L"x")}, 0, 0},
        {"two fields", 2, {U32(7), U16(3)}, 0, 0},
        {"short value", 2, {U16(7), U16(3), Txt(L"x")}, 0, 0},
        {"short status", 2, {U32(7), {3}, Txt(L"x")}, 0, 0},
    };
    for (const progresscase& pc : aCases) {
        // A fresh start for each case, before the handler is tied to this round's own record.
        sysmanclient::Init();
        seen s;
        sysmanclient::SetUpdateProgressHandler(OnProgress, &s);
        Deliver(sysman::SYSMAN_UPDATE_PROGRESS, pc.uCode, pc.vvFields);
        EXPECT_EQ(s.iCalls, pc.iCalls) << pc.szWhat;
        if (s.iCalls) {
            EXPECT_EQ(s.auValue[0], 7u) << pc.szWhat;
            EXPECT_EQ(s.auValue[1], 3u) << pc.szWhat;
            EXPECT_EQ(s.auValue[2], pc.uProgress) << pc.szWhat;
        }
    }
}

TEST(sysmanclientdispatch, RepliesOnlyReachBusySlots)
{
    sysmanclient::Init();
    seen s;
    // No identity request has been filed, so this reply has no slot to go to and is dropped.
    Deliver(sysman::SYSMAN_IDENTIFY, 2, {U32(1)});
    EXPECT_EQ(s.iCalls, 0);
    ASSERT_TRUE(sysmanclient::RequestIdentity(OnIdentity, &s));
    // A short version reads as 0, a missing feature list as the empty text.
    Deliver(sysman::SYSMAN_IDENTIFY, 5, {U16(1)});
    EXPECT_EQ(s.iCalls, 1);
    EXPECT_EQ(s.uCode, sysman::SYSMAN_BADPARAM);
    EXPECT_EQ(s.auValue[0], 0u);
    EXPECT_EQ(s.asText[0], L"");
    // The reply before freed the slot, so a second one for the same request finds nobody waiting
    // and the count stays at 1.
    Deliver(sysman::SYSMAN_IDENTIFY, 2, {U32(1)});
    EXPECT_EQ(s.iCalls, 1);

    // No pass follows, so the request is never sent; being filed is enough for its slot to take a
    // reply.
    ASSERT_TRUE(sysmanclient::InstallUpdate(L"p", OnInstall, &s));
    Deliver(sysman::SYSMAN_INSTALL_UPDATE, 2, {});
    EXPECT_EQ(s.iCalls, 2);
    // A reply without any field still completes the request, with 0 as the result.
    EXPECT_EQ(s.auValue[0], 0u);
}

TEST(sysmanclientdispatch, ATableReplyWithAShortFieldGivesNoTable)
{
    tempdir dir;
    std::string sPath = dir.File("z.tbl");
    ASSERT_TRUE(tztable::Write(sPath, tztable::Sample()));
    wstr sWide = wstr::FromUtf8(sPath.c_str());
    // A table needs both code 2 and a readable path. With code 3 a good path is not used, and
    // three bytes are too short for even one 4-byte character.
    struct tablecase {
        const char* szWhat;
        uint8_t uCode;
        std::vector<std::vector<uint8_t>> vvFields;
        bool bTable;
    } aCases[] = {
        {"good", 2, {Txt(sWide.Str())}, true},
        {"code 3", 3, {Txt(sWide.Str())}, false},
        {"short field", 2, {{'/', 0, 0}}, false},
        {"no field", 2, {}, false},
    };
    for (const tablecase& tc : aCases) {
        sysmanclient::Init();
        seen s;
        ASSERT_TRUE(sysmanclient::GetTimeZoneList(OnTable, &s, 0, 0));
        Deliver(sysman::SYSMAN_TIMEZONE_TABLE, tc.uCode, tc.vvFields);
        EXPECT_EQ(s.iCalls, 1) << tc.szWhat;
        // The reply's own code is passed on unchanged, so code 2 may come with a null table and
        // the receiver has to check the pointer as well.
        EXPECT_EQ(s.uCode, tc.uCode) << tc.szWhat;
        EXPECT_EQ(s.pTable != nullptr, tc.bTable) << tc.szWhat;
    }
}
