// The engine tests' platform seam on Linux: rigctl as a child process, BSD
// sockets, setenv.
#include "test_platform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "wait_until.h"

// RunRigctl gives each call its own child process and its own output file, polls until the child
// ends or the limit passes, then returns the text and deletes the file. A failed start and a
// time-out both leave exit_code at -1, so only the output text tells them apart. The child
// inherits the current environment, so what SetEnvironment changes reaches later rigctl runs.
// LoopbackExchange works on its own, with one socket per call.
extern char **environ;

namespace rig::platform {
namespace {

// Together with the process id this keeps output files apart, even for calls from several threads:
// the first call writes rigctl-<pid>-1.out.
std::atomic<int> command_counter{0};

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string EnvOrEmpty(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

} // namespace

bool OnWindows() { return false; }
bool HasFfmpegModule() { return true; }

ProgramResult RunRigctl(const std::vector<std::string> &args, std::chrono::seconds limit) {
    ProgramResult result;
    const std::string program = EnvOrEmpty("RIG_SUPPORT_DIR") + "/rigctl";
    // The output goes to a file, not a pipe: a recorder that rigctl leaves
    // running would hold a pipe open.
    const std::string out_path = EnvOrEmpty("RIG_DIR") + "/rigctl-" + std::to_string(getpid()) + "-" +
                                 std::to_string(++command_counter) + ".out";

    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // These pointers lead into argv_text's strings, so argv_text must be complete before this and
    // stay unchanged until the spawn.
    std::vector<char *> argv;
    for (auto &arg : argv_text)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The actions run in order: standard output must already point to the file when standard error
    // is made a copy of it.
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
        // Reaps the killed child, so no zombie remains and its output is read after it has ended.
        waitpid(pid, &status, 0);
        result.output = ReadFile(out_path) + "\n(rigctl killed after its time limit)";
        unlink(out_path.c_str());
        return result;
    }
    // Death by a signal is told apart from a time-out's -1: SIGTERM (15) gives 143.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.output = ReadFile(out_path);
    unlink(out_path.c_str());
    return result;
}

std::optional<std::string> LoopbackExchange(int port, const std::string &request,
                                            std::chrono::seconds timeout, size_t max_bytes) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    timeval wait_limit{static_cast<time_t>(timeout.count()), 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait_limit, sizeof wait_limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait_limit, sizeof wait_limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::optional<std::string> answer;
    // MSG_NOSIGNAL turns a connection closed by the server into a failed send instead of a SIGPIPE
    // that would end the test program. A partial send counts as failure too.
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        // Set before reading, so a server that closes without a word gives an empty string, not
        // nullopt.
        answer.emplace();
        char buffer[4096];
        ssize_t got = 0;
        while (answer->size() < max_bytes && (got = recv(fd, buffer, sizeof buffer, 0)) > 0)
            answer->append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return answer;
}

void SetEnvironment(const char *name, const char *value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

} // namespace rig::platform
