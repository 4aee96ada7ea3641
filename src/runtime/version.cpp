/*
 * Returns the header's compile-time version numbers through three plain functions.
 */
#include "runtime/version.h"

unsigned GetVersionMajor()
{
    return VERSION_MAJOR;
}

unsigned GetVersionMinor()
{
    return VERSION_MINOR;
}

unsigned GetVersionBuild()
{
    return VERSION_BUILD;
}
