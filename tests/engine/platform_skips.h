// The engine tests that cannot run on this platform, by name, each with its
// reason: one table, looked up by the fixture's SetUp. On Linux it is empty.
#pragma once

#include <optional>
#include <string>

namespace rig {

// The reason the current test cannot run here, if it cannot.
std::optional<std::string> SkipReasonOnThisPlatform();

// Whether a GoogleTest full name ("Suite.Name", "Prefix/Suite.Name/Param")
// matches a pattern in which '*' stands for any run of characters.
bool NameMatches(const std::string &pattern, const std::string &name);

} // namespace rig
