// kelvrovideo: the video service. Started by the system, it serves the
// video socket until SIGINT or SIGTERM.
#include "video/playermain.h"
#include "video/videoservice.h"

int main()
{
    return ServiceMain(PlayerMain);
}
