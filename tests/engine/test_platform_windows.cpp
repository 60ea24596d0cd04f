// The engine tests' platform seam on Windows (run under Wine): Winsock, the
// rig's rigctl reached through rigctl_bridge.py on loopback, _putenv_s.
#include "test_platform.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <mutex>

namespace rig::platform {
namespace {

// The bridge answers once rigctl has ended or was killed after its limit.
constexpr std::chrono::seconds kBridgeSlack{10};
constexpr size_t kMaxRigctlOutput = 1 << 20;

// Winsock is started once for the whole program and left running.
void StartWinsock() {
    static std::once_flag started;
    std::call_once(started, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

// One request to the bridge: the limit, the count of arguments, then each
// argument as its length in bytes on a line of its own and its bytes.
std::string BridgeRequest(const std::vector<std::string> &args, std::chrono::seconds limit) {
    std::string request =
        "RIGCTL " + std::to_string(limit.count()) + " " + std::to_string(args.size()) + "\n";
    for (const std::string &arg : args)
        request += std::to_string(arg.size()) + "\n" + arg;
    return request;
}

} // namespace

bool OnWindows() { return true; }
bool HasFfmpegModule() { return false; }

ProgramResult RunRigctl(const std::vector<std::string> &args, std::chrono::seconds limit) {
    ProgramResult result;
    const char *port_text = std::getenv("RIG_RIGCTL_BRIDGE_PORT");
    if (!port_text) {
        result.output = "RIG_RIGCTL_BRIDGE_PORT is not set: run through run_engine_tests.sh";
        return result;
    }
    const auto answer = LoopbackExchange(std::atoi(port_text), BridgeRequest(args, limit),
                                         limit + kBridgeSlack, kMaxRigctlOutput);
    const auto line_end = answer ? answer->find('\n') : std::string::npos;
    if (line_end == std::string::npos) {
        result.output = "no answer from the rigctl bridge on port " + std::string(port_text);
        return result;
    }
    result.exit_code = std::atoi(answer->c_str());
    result.output = answer->substr(line_end + 1);
    return result;
}

std::optional<std::string> LoopbackExchange(int port, const std::string &request,
                                            std::chrono::seconds timeout, size_t max_bytes) {
    StartWinsock();
    const SOCKET socket_handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket_handle == INVALID_SOCKET)
        return std::nullopt;
    const DWORD wait_limit_ms = static_cast<DWORD>(std::chrono::milliseconds(timeout).count());
    setsockopt(socket_handle, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&wait_limit_ms),
               sizeof wait_limit_ms);
    setsockopt(socket_handle, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char *>(&wait_limit_ms),
               sizeof wait_limit_ms);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::optional<std::string> answer;
    if (connect(socket_handle, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        send(socket_handle, request.data(), static_cast<int>(request.size()), 0) ==
            static_cast<int>(request.size())) {
        answer.emplace();
        char buffer[4096];
        int got = 0;
        while (answer->size() < max_bytes && (got = recv(socket_handle, buffer, sizeof buffer, 0)) > 0)
            answer->append(buffer, static_cast<size_t>(got));
    }
    closesocket(socket_handle);
    return answer;
}

void SetEnvironment(const char *name, const char *value) { _putenv_s(name, value ? value : ""); }

} // namespace rig::platform
