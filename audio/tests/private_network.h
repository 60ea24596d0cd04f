// A network namespace of a test's own: a thread that runs the test's body in
// a fresh namespace with only its loopback up, where nftables rules may
// drop packets without touching anyone else's traffic. Threads and child
// processes started from that thread (servers, the download, nft) share it.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace lumenaudio::test {

// Runs body on a new thread inside a network namespace of its own and waits
// for it. Returns why it could not (no privilege, no loopback) instead of
// running body; nullopt when body ran.
std::optional<std::string> runInPrivateNetwork(const std::function<void()> &body);

// Inside runInPrivateNetwork's body: gives the calling thread a mount
// namespace of its own in which /etc/hosts reads hostsText, so the resolver
// finds names the test makes up. Threads started from that thread see the
// same file; everyone else keeps the machine's. Returns why it could not.
std::optional<std::string> useHostsFile(const std::string &hostsText);

// Applies an nftables script (nft -f) in the calling thread's namespace.
// Returns nft's exit status (127: nft could not be started).
int nft(const std::string &script);

} // namespace lumenaudio::test
