// The board's frame-buffer device: the system calls themselves.
#include "fbdev.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

// Hands each call straight to the matching system call, so results and errno reach the caller
// unchanged; the device opens for reading and writing because FbDevMap asks for both on a shared
// mapping.
int FbDevOpen(const char* szPath)
{
    return ::open(szPath, O_RDWR | O_CLOEXEC);
}

int FbDevIoctl(int iFd, unsigned long ulRequest, void* pArg)
{
    return ::ioctl(iFd, ulRequest, pArg);
}

void* FbDevMap(int iFd, size_t uLength)
{
    return ::mmap(nullptr, uLength, PROT_READ | PROT_WRITE, MAP_SHARED, iFd, 0);
}

int FbDevUnmap(void* pAddress, size_t uLength)
{
    return ::munmap(pAddress, uLength);
}

int FbDevClose(int iFd)
{
    return ::close(iFd);
}
