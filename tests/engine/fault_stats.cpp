/*
 * Fetches a scenario's counters from the fault server with a bare socket request and cuts single
 * values out of the JSON text by string search. ReadFaultStats takes the port from RIG_FAULT_URL,
 * and each call makes a new connection, so tests can poll it for fresh numbers. The whole body
 * stays in raw, which LastHeader searches later.
 */
#include "fault_stats.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>

#include "rig_client.h"

namespace rig {
namespace {

// Applies to each blocking send or receive, not to the exchange as a whole.
constexpr int kReceiveTimeoutSeconds = 5;
constexpr size_t kMaxAnswerBytes = 1 << 20;

// GET path from 127.0.0.1:port, the body of the answer.
std::optional<std::string> LoopbackGet(int port, const std::string &path) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return std::nullopt;
    timeval timeout{kReceiveTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the test process.
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            ssize_t got = 0;
            // The cap is tested before each read, so the answer can pass it by less than one
            // buffer. A time-out ends the loop just as the server's close does.
            while (answer.size() < kMaxAnswerBytes && (got = recv(fd, buffer, sizeof buffer, 0)) > 0)
                answer.append(buffer, static_cast<size_t>(got));
        }
    }
    close(fd);
    const auto body = answer.find("\r\n\r\n");
    if (body == std::string::npos)
        return std::nullopt;
    return answer.substr(body + 4);
}

std::string ValueAfter(const std::string &json, const std::string &key) {
    const std::string pattern = "\"" + key + "\": ";
    const auto at = json.find(pattern);
    if (at == std::string::npos)
        return "";
    const auto start = at + pattern.size();
    // In {"active": 2, "requests": 5} the key active yields 2, cut at the comma. String values
    // keep their quotes, which LastHeader relies on to tell them from other values.
    const auto end = json.find_first_of(",}", start);
    return json.substr(start, end - start);
}

} // namespace

std::string FaultStats::LastHeader(const std::string &lower_case_name) const {
    const std::string value = ValueAfter(raw, lower_case_name);
    if (value.size() < 2 || value.front() != '"')
        return "";
    return value.substr(1, value.find('"', 1) - 1);
}

std::optional<FaultStats> ReadFaultStats(const std::string &scenario) {
    const std::string base = Env("RIG_FAULT_URL");
    const auto colon = base.rfind(':');
    if (colon == std::string::npos)
        return std::nullopt;
    const int port = std::atoi(base.c_str() + colon + 1);
    const auto body = LoopbackGet(port, "/_stats/" + scenario);
    if (!body)
        return std::nullopt;
    FaultStats stats;
    stats.raw = *body;
    // A missing key yields an empty string, which atoll reads as 0.
    stats.requests = std::atoll(ValueAfter(*body, "requests").c_str());
    stats.active = std::atoll(ValueAfter(*body, "active").c_str());
    stats.last_bytes_sent = std::atoll(ValueAfter(*body, "last_bytes_sent").c_str());
    stats.last_client_closed = ValueAfter(*body, "last_client_closed") == "true";
    return stats;
}

} // namespace rig
