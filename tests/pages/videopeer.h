// The video service's end of the video socket, played by the test: it
// accepts the client's connection, reads each request datagram (raw and
// as a short description), answers and hangs up on request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class videopeer
{
public:
    // Sets a private socket suffix and listens on the video socket.
    videopeer();
    ~videopeer();
    videopeer(const videopeer&) = delete;
    videopeer& operator=(const videopeer&) = delete;

    // Polls the client until it is connected and accepts it; true on success.
    bool Connect();
    // Closes the accepted connection (the service went away).
    void Hangup();
    // One main-loop pass of the client side: the socket poll, then the
    // video-requests tick.
    static void Pass();
    // The next datagram that arrived (waits briefly); empty when none.
    std::vector<uint8_t> TakeRaw();
    // The next request described: "mode 1", "window 10000x10000+0+0 r1",
    // "playlist /path 1", "next"; "" when none came.
    std::string Take();
    // Every request sent in n passes, one Take after each pass.
    std::vector<std::string> Passes(uint32_t uCount);
    // A reply (class, code) to the client.
    void Reply(uint8_t uClass, uint8_t uCode);

private:
    std::string m_sSuffix;
    int m_fdListen = -1;
    int m_fdPeer = -1;
};
