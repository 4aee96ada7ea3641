// Opening a file that the service only reads: a FIFO or a device named in
// a playlist must not hold the loop or a player in its open.
#pragma once

// A read-only descriptor of a regular file, opened without waiting; -1
// (errno set) when it cannot be opened or is anything else.
int OpenPlainFile(const char* szPath);
