// Access from the engine tests to the rig that run_engine_tests.sh set up:
// addresses of the local station and the fault server, and rigctl for
// changing titles, stopping sources and recording the null sink.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "test_platform.h"

namespace rig {

// Empty when the variable is not set.
std::string Env(const char *name);

bool HaveStation();
bool HaveFaultServer();
bool HavePulse();
// nginx and MPD (run_engine_tests.sh --servers): RIG_NGINX_URL, RIG_MPD_LAME_URL
// and RIG_MPD_VORBIS_URL.
bool HaveServers();

// "http://127.0.0.1:8000" + mount, e.g. StationUrl("/256").
std::string StationUrl(const std::string &mount);
// The fault server's base URL + path, e.g. FaultUrl("/mp3").
std::string FaultUrl(const std::string &path);
// A path inside the rig's private temp dir.
std::string RigPath(const std::string &name);

// exit_code -1: did not end in time (it was killed); output: standard
// output and error together.
using CommandResult = platform::ProgramResult;

// Runs tests/support/rigctl with args and waits for it, at most limit.
CommandResult Rigctl(const std::vector<std::string> &args,
                     std::chrono::seconds limit = std::chrono::seconds(60));

// Size of a file in bytes, -1 when it cannot be read. Recordings grow in
// real time, so sizes taken at two moments mark a stretch of the recording.
long long FileSize(const std::string &path);

} // namespace rig
