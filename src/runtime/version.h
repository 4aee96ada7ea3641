// The program's version and short name: the start-up banner, the data log's
// configuration report and the versions page show them.
#pragma once

constexpr unsigned VERSION_MAJOR = 1;
constexpr unsigned VERSION_MINOR = 38;
constexpr unsigned VERSION_BUILD = 4;

// The application's short name.
constexpr const wchar_t* PROGRAM_SHORT_NAME = L"KvR";

unsigned GetVersionMajor();
unsigned GetVersionMinor();
unsigned GetVersionBuild();
