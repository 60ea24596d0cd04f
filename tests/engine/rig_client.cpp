/*
 * Finds the rig through environment variables and passes commands on to the platform layer. The
 * Have checks tell whether a service's variables are set, not whether it answers.
 */
#include "rig_client.h"

#include <sys/stat.h>

#include <cstdlib>

namespace rig {

std::string Env(const char *name) {
    const char *value = std::getenv(name);
    // An unset variable reads as empty, so the Have checks treat both alike.
    return value ? value : "";
}

bool HaveStation() { return !Env("RIG_STATION_URL").empty(); }
bool HaveFaultServer() { return !Env("RIG_FAULT_URL").empty(); }
bool HavePulse() { return !Env("PULSE_SERVER").empty(); }
bool HaveServers() {
    return !Env("RIG_NGINX_URL").empty() && !Env("RIG_MPD_LAME_URL").empty() &&
           !Env("RIG_MPD_VORBIS_URL").empty();
}

std::string StationUrl(const std::string &mount) { return Env("RIG_STATION_URL") + mount; }
std::string FaultUrl(const std::string &path) { return Env("RIG_FAULT_URL") + path; }
std::string RigPath(const std::string &name) { return Env("RIG_DIR") + "/" + name; }

CommandResult Rigctl(const std::vector<std::string> &args, std::chrono::seconds limit) {
    return platform::RunRigctl(args, limit);
}

long long FileSize(const std::string &path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return -1;
    return static_cast<long long>(info.st_size);
}

} // namespace rig
