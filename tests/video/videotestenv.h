// Shared set-up of the video tests: the media framework with the board
// stand-in plugin from the build tree, a private registry, GLib criticals
// made fatal; the fixture files; time bounds that stretch under Valgrind.
#pragma once

#include <map>
#include <string>

// Path of a video fixture (tests/data/video).
std::string VideoFixture(const std::string& sName);

// uMs, stretched when the test runs under Valgrind.
unsigned ScaledMs(unsigned uMs);

// The key=value lines the stand-in sink writes; empty when the file is missing.
std::map<std::string, long> ReadSinkReport(const std::string& sPath);

// Name of the variable that tells the stand-in sink where to report.
constexpr const char* SINK_REPORT_ENV = "KELVRO_SINK_REPORT";
