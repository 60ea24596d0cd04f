// The opener's order and bounds when following playlists, with attempts
// answered from a table instead of a network: which URLs are tried, in
// which order, and which error the open ends with.
#include "core/stream_opener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumenaudio {
namespace {

class SilentHost : public StreamHost {
public:
    void onStreamEvent(HSTREAM, DWORD, std::string) override {}
    void onStreamEnded(HSTREAM) override {}
};

// What an attempt at a URL gives: a playlist's entries, an error, or (for
// a URL in neither) a stream that plays.
struct Answers {
    std::map<std::string, std::vector<std::string>> playlists;
    std::map<std::string, int> errors;
};

struct OpenRun {
    std::vector<std::string> tried;
    bool opened = false;
    int error = BASS_OK;
    bool oneDeadline = true;
};

OpenRun openWith(const Answers &answers, const std::string &url) {
    SilentHost host;
    OpenRun run;
    std::optional<StreamOpener::Clock::time_point> firstDeadline;
    StreamOpener opener(
        url, std::chrono::milliseconds(5000),
        [&](const std::string &candidate, StreamOpener::Clock::time_point deadline,
            OpenResult &result) -> std::shared_ptr<Stream> {
            run.tried.push_back(candidate);
            if (!firstDeadline)
                firstDeadline = deadline;
            run.oneDeadline = run.oneDeadline && deadline == *firstDeadline;
            if (const auto it = answers.playlists.find(candidate); it != answers.playlists.end()) {
                result.isPlaylist = true;
                result.playlistEntries = it->second;
                return nullptr;
            }
            if (const auto it = answers.errors.find(candidate); it != answers.errors.end()) {
                result.error = it->second;
                return nullptr;
            }
            // Never started: it holds no thread.
            return std::make_shared<Stream>(
                StreamSetup{1, candidate, 0, nullptr, nullptr, NetworkOptions{5000, true, 0, {}}, 44100},
                host);
        });
    run.opened = opener.open(run.error) != nullptr;
    return run;
}

std::vector<std::string> numbered(const std::string &prefix, int count) {
    std::vector<std::string> urls;
    for (int i = 0; i < count; ++i)
        urls.push_back(prefix + std::to_string(i));
    return urls;
}

TEST(StreamOpener, FollowsPlaylistsDepthFirstWithinItsBounds) {
    struct Case {
        const char *name;
        Answers answers;
        std::vector<std::string> tried;
        bool opened;
        int error;
    };
    const std::vector<Case> cases = {
        {"the URL itself plays", {}, {"top"}, true, BASS_OK},
        {"a playlist's entries come before its siblings",
         {{{"top", {"a", "b"}}, {"a", {"a1", "a2"}}},
          {{"a1", BASS_ERROR_FILEFORM}, {"a2", BASS_ERROR_NONET}}},
         {"top", "a", "a1", "a2", "b"},
         true,
         BASS_OK},
        {"the last failure is the open's error",
         {{{"top", {"a", "b"}}}, {{"a", BASS_ERROR_NONET}, {"b", BASS_ERROR_CODEC}}},
         {"top", "a", "b"},
         false,
         BASS_ERROR_CODEC},
        {"a playlist three deep is not followed",
         {{{"top", {"p1"}}, {"p1", {"p2"}}, {"p2", {"p3"}}, {"p3", {"p4"}}}, {}},
         {"top", "p1", "p2", "p3"},
         false,
         BASS_ERROR_FILEOPEN},
        {"an empty playlist is no format", {{{"top", {}}}, {}}, {"top"}, false, BASS_ERROR_FILEFORM},
        {"a time-out ends the open with entries left",
         {{{"top", {"a", "b"}}}, {{"a", BASS_ERROR_TIMEOUT}}},
         {"top", "a"},
         false,
         BASS_ERROR_TIMEOUT},
        {"an engine freed meanwhile ends the open",
         {{{"top", {"a", "b"}}}, {{"a", BASS_ERROR_INIT}}},
         {"top", "a"},
         false,
         BASS_ERROR_INIT},
    };
    for (const Case &c : cases) {
        const OpenRun run = openWith(c.answers, "top");
        EXPECT_EQ(run.tried, c.tried) << c.name;
        EXPECT_EQ(run.opened, c.opened) << c.name;
        EXPECT_EQ(run.error, c.error) << c.name;
        EXPECT_TRUE(run.oneDeadline) << c.name << ": every attempt shares the open's deadline";
    }
}

TEST(StreamOpener, MakesAtMostItsConnectionsForOneOpen) {
    const std::vector<std::string> entries = numbered("e", 2 * StreamOpener::kMaxConnectionAttempts);
    Answers answers{{{"top", entries}}, {}};
    for (const auto &url : entries)
        answers.errors[url] = BASS_ERROR_NONET;
    const OpenRun run = openWith(answers, "top");
    EXPECT_EQ(run.tried.size(), static_cast<std::size_t>(StreamOpener::kMaxConnectionAttempts));
    EXPECT_FALSE(run.opened);
    EXPECT_EQ(run.error, BASS_ERROR_NONET);
}

} // namespace
} // namespace lumenaudio
