// A temp folder standing for KELVRO_ROOT, with a board description written
// into it and loaded. Every path inside the description is used as written,
// so tests name files below Dir().
#pragma once

#include <string>

#include "testutil.h"

class boardroot
{
public:
    boardroot();
    ~boardroot();
    boardroot(const boardroot&) = delete;
    boardroot& operator=(const boardroot&) = delete;

    const tempdir& Dir() const { return m_dir; }
    // Writes <system>sBody</system> as "/var/system.xml" and loads it.
    void Load(const std::string& sBody);
    // Writes the file exactly as given (or not at all) and loads it.
    void LoadRaw(const std::string& sText);
    void LoadMissing();

private:
    tempdir m_dir;
};
