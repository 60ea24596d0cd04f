// Systems without Linux's network namespaces (Windows): the tests that need
// a network of their own skip, saying why.
#include "private_network.h"

namespace lumenaudio::test {
namespace {

constexpr const char *kWhy = "network namespaces and nftables are Linux's; this system has none";

} // namespace

std::optional<std::string> runInPrivateNetwork(const std::function<void()> &) { return kWhy; }

std::optional<std::string> useHostsFile(const std::string &) { return kWhy; }

int nft(const std::string &) { return 127; }

} // namespace lumenaudio::test
