// What the engine tests do differently on Linux and on Windows (cross-built,
// run under Wine), behind one seam: reaching the rig's helper rigctl, a
// plain exchange with a loopback server, and the process's environment.
// test_platform_posix.cpp and test_platform_windows.cpp implement it; the
// build picks one.
//
// Under Wine the program still sees the host's file system and network:
// absolute Unix paths name the same files (the current drive maps to /), and
// 127.0.0.1 is the host's loopback.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace rig::platform {

// True in the Windows build.
bool OnWindows();
// Whether the engine has its FFmpeg module (formats other than MPEG audio);
// the Windows build has none.
bool HasFfmpegModule();

struct ProgramResult {
    int exit_code = -1; // -1: did not end in time (it was killed)
    std::string output; // standard output and error together
};

// Runs the rig's rigctl (RIG_SUPPORT_DIR) with args and waits at most limit.
// On Linux it is started as a child; a Windows program cannot wait for a
// Linux one, so there run_engine_tests.sh serves rigctl on loopback
// (rigctl_bridge.py, its port in RIG_RIGCTL_BRIDGE_PORT).
ProgramResult RunRigctl(const std::vector<std::string> &args, std::chrono::seconds limit);

// Sends request to 127.0.0.1:port and reads the answer until the server
// closes, at most max_bytes; every send and receive waits at most timeout.
// nullopt when it cannot connect or send.
std::optional<std::string> LoopbackExchange(int port, const std::string &request,
                                            std::chrono::seconds timeout, size_t max_bytes);

// Sets name in this process's environment; a null value removes it.
void SetEnvironment(const char *name, const char *value);

} // namespace rig::platform
