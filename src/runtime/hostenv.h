// The host seams: the only place that reads the environment. Unset, every
// value is exactly the board's, so the board build behaves as it always did.
//   KELVRO_ROOT           folder put in front of every fixed absolute path
//   KELVRO_SOCKET_SUFFIX  appended to every abstract socket name
//   KELVRO_NTP            NTP server as address:port (127.0.0.1:123)
#pragma once

#include <cstdint>

#include "runtime/wstr.h"

namespace hostenv {

// "" when KELVRO_ROOT is unset.
const char* Root();
// A fixed absolute path ("/var/system.xml") with the root in front.
astr Path(const char* szAbsolute);
const char* SocketSuffix();
// An abstract socket name ("Kelvro_Sysman") with the suffix behind it.
astr SocketName(const char* szBase);
// Dotted IPv4 address and port of the NTP server.
const char* NtpAddress();
uint16_t NtpPort();

// Reads the environment again (tests that change it in-process).
void Reload();

} // namespace hostenv
