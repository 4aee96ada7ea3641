// Commands on standard input, one a line, as the fake services take them
// from a test: whatever a read brings is split at line feeds, and a line
// cut by the read waits for its end.
#pragma once

#include <string>
#include <unistd.h>

class stdinlines
{
public:
    // The descriptor to poll, -1 once the input has ended (the service
    // keeps serving).
    int Fd() const { return m_bOpen ? 0 : -1; }

    // After poll found the input readable: each whole line goes to
    // fnCommand; false when a command ends the run.
    template <typename command> bool Take(command fnCommand)
    {
        char acBuf[1024];
        ssize_t iRead = read(0, acBuf, sizeof(acBuf));
        if (iRead <= 0) {
            m_bOpen = false;
            return true;
        }
        m_sPending.append(acBuf, static_cast<size_t>(iRead));
        size_t uNl;
        while ((uNl = m_sPending.find('\n')) != std::string::npos) {
            std::string sLine = m_sPending.substr(0, uNl);
            m_sPending.erase(0, uNl + 1);
            if (!fnCommand(sLine)) {
                return false;
            }
        }
        return true;
    }

private:
    std::string m_sPending;
    bool m_bOpen = true;
};
