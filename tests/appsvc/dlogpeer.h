// The service end of the data log's socket inside the test process: a
// listener on the abstract stream name (with the test's socket suffix) that
// accepts the client, reads what it sends and writes what the test says.
#pragma once

#include <string>
#include <vector>

class dlogpeer
{
public:
    dlogpeer();
    ~dlogpeer();
    dlogpeer(const dlogpeer&) = delete;
    dlogpeer& operator=(const dlogpeer&) = delete;

    bool IsListening() const { return m_fdListen >= 0; }
    // Takes the waiting client; false when none is waiting.
    bool Accept();
    bool HasClient() const { return m_fdClient >= 0; }
    // A small receive buffer holds the client's writes back.
    void ShrinkReceiveBuffer();
    // Everything the client wrote so far is appended to Received().
    void Read();
    const std::string& Received() const { return m_sIn; }
    void ClearReceived() { m_sIn.clear(); }
    // The received stream split at each NUL (a trailing piece without one left out).
    std::vector<std::string> Documents() const;
    bool Write(const std::string& sBytes);
    void CloseClient();
    void StopListening();

private:
    int m_fdListen = -1;
    int m_fdClient = -1;
    std::string m_sIn;
};

// Root element names of the documents, in order.
std::vector<std::string> RootsOf(const std::vector<std::string>& vsDocs);
// The canonical form of a serialised document, "" when it does not parse.
std::string Canonical(const std::string& sDoc);

// A unique socket suffix for the test, the transport and the client set up,
// torn down again at the end.
class dlogfixture
{
public:
    dlogfixture();
    ~dlogfixture();
    dlogfixture(const dlogfixture&) = delete;
    dlogfixture& operator=(const dlogfixture&) = delete;

    const std::string& Suffix() const { return m_sSuffix; }

private:
    std::string m_sSuffix;
};
