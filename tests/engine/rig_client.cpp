#include "rig_client.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "wait_until.h"

extern char **environ;

namespace rig {
namespace {

std::atomic<int> command_counter{0};

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::string Env(const char *name) {
    const char *value = std::getenv(name);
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
    CommandResult result;
    const std::string program = Env("RIG_SUPPORT_DIR") + "/rigctl";
    const std::string out_path =
        RigPath("rigctl-" + std::to_string(getpid()) + "-" + std::to_string(++command_counter) + ".out");

    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &arg : argv_text)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int spawn_error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawn_error != 0) {
        result.output = "cannot start " + program;
        return result;
    }

    int status = 0;
    if (!lumenaudio::test::waitUntil([&] { return waitpid(pid, &status, WNOHANG) != 0; }, limit)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        result.output = ReadFile(out_path) + "\n(rigctl killed after its time limit)";
        unlink(out_path.c_str());
        return result;
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.output = ReadFile(out_path);
    unlink(out_path.c_str());
    return result;
}

long long FileSize(const std::string &path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return -1;
    return static_cast<long long>(info.st_size);
}

} // namespace rig
