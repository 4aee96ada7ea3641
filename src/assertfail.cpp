/*
 * Logs the failed expression with its place, then ends the process through exit.
 */
#include "assertfail.h"

#include <cstdlib>
#include <syslog.h>

#include "logger.h"

void AssertFailure(const char* szExpr, const char* szFile, unsigned long ulLine)
{
    Log(LOG_ERR, "%s:%lu Assertion failure %s\n", szFile, ulLine, szExpr);
    exit(-1);
}
