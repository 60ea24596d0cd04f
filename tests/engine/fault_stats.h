// What the fault server saw of a scenario's last connection (its
// /_stats/NAME answer), read over loopback.
#pragma once

#include <optional>
#include <string>

namespace rig {

struct FaultStats {
    long long requests = 0;
    long long active = 0;            // connections of this scenario open now
    long long last_bytes_sent = 0;   // bytes the last connection took
    bool last_client_closed = false; // the client went away before the end
    std::string raw;                 // the JSON as received

    // The value of a request header of the last request ("" when absent).
    std::string LastHeader(const std::string &lower_case_name) const;
};

// nullopt when the server does not answer.
std::optional<FaultStats> ReadFaultStats(const std::string &scenario);

} // namespace rig
