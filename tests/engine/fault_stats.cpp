/*
 * Fetches one scenario's counters from the fault server and picks them out of the JSON by text
 * search, without a parser. No port, no answer or no header end yields nullopt, whereas a key
 * absent from the body reads as 0 or false.
 */
#include "fault_stats.h"

#include <chrono>
#include <cstdlib>

#include "rig_client.h"
#include "test_platform.h"

namespace rig {
namespace {

constexpr std::chrono::seconds kReceiveTimeout{5};
constexpr size_t kMaxAnswerBytes = 1 << 20;

// GET path from 127.0.0.1:port, the body of the answer.
std::optional<std::string> LoopbackGet(int port, const std::string &path) {
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    const auto answer = platform::LoopbackExchange(port, request, kReceiveTimeout, kMaxAnswerBytes);
    // A missing answer and one without the blank line after its head both end up as npos.
    const auto body = answer ? answer->find("\r\n\r\n") : std::string::npos;
    if (body == std::string::npos)
        return std::nullopt;
    return answer->substr(body + 4);
}

// Expects exactly one space after the colon and takes the first match, up to the next comma or
// brace. In {"active": 0, "requests": 12} the key requests gives 12. Strings keep their quotes,
// which LastHeader strips.
std::string ValueAfter(const std::string &json, const std::string &key) {
    const std::string pattern = "\"" + key + "\": ";
    const auto at = json.find(pattern);
    if (at == std::string::npos)
        return "";
    const auto start = at + pattern.size();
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
    // The last colon is the one before the port, since the scheme has a colon too; atoi stops at
    // any path that follows.
    const auto colon = base.rfind(':');
    if (colon == std::string::npos)
        return std::nullopt;
    const int port = std::atoi(base.c_str() + colon + 1);
    const auto body = LoopbackGet(port, "/_stats/" + scenario);
    if (!body)
        return std::nullopt;
    FaultStats stats;
    stats.raw = *body;
    stats.requests = std::atoll(ValueAfter(*body, "requests").c_str());
    stats.active = std::atoll(ValueAfter(*body, "active").c_str());
    stats.last_bytes_sent = std::atoll(ValueAfter(*body, "last_bytes_sent").c_str());
    stats.last_client_closed = ValueAfter(*body, "last_client_closed") == "true";
    return stats;
}

} // namespace rig
