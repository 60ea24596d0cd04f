// The tags in effect on one stream (ICY metadata and Ogg comments).
//
// A pointer handed out by get() stays valid after the tags change, for a
// while at least: every version is kept until kVersionsKept newer ones exist.
// The decoder makes at most one change per PCM chunk (about ten a second),
// so a text stays readable for seconds; the memory stays bounded.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace lumenaudio {

enum class TagKind { Meta, Ogg };

class TagStore {
public:
    static constexpr std::size_t kVersionsKept = 32;

    // A text equal to the current one adds no version.
    void set(TagKind kind, std::string text);
    bool has(TagKind kind) const;
    // The current text or nullptr when none has taken effect yet.
    const char *get(TagKind kind) const;
    // Copies the current text (embedded NULs and all) into out; false, and
    // out untouched, when none has taken effect yet.
    bool copy(TagKind kind, std::string &out) const;

private:
    std::deque<std::string> &versions(TagKind kind);
    const std::deque<std::string> &versions(TagKind kind) const;

    mutable std::mutex mutex_;
    std::deque<std::string> meta_;
    std::deque<std::string> ogg_;
};

} // namespace lumenaudio
