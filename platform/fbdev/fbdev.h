// The frame-buffer device as the screen uses it: a descriptor, the kernel's
// requests on it and a shared mapping of its memory. The board build goes
// straight to the system calls; the host build to a simulated device.
// Results and errno as the system calls give them.
#pragma once

#include <cstddef>

int FbDevOpen(const char* szPath);
int FbDevIoctl(int iFd, unsigned long ulRequest, void* pArg);
// MAP_FAILED on failure; maps uLength bytes of the device from offset 0.
void* FbDevMap(int iFd, size_t uLength);
int FbDevUnmap(void* pAddress, size_t uLength);
int FbDevClose(int iFd);
