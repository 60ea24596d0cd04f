// The tags in effect on one stream (ICY metadata and Ogg comments). Written
// on the download, decoder and output threads, read by BASS_ChannelGetTags
// on any thread, which copies the text out (see api/tag_slots.h).
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace lumenaudio {

enum class TagKind { Meta, Ogg };

class TagStore {
public:
    void set(TagKind kind, std::string text);
    bool has(TagKind kind) const;
    // Copies the current text (embedded NULs and all) into out; false, and
    // out untouched, when none has taken effect yet.
    bool copy(TagKind kind, std::string &out) const;

private:
    std::optional<std::string> &textOf(TagKind kind);
    const std::optional<std::string> &textOf(TagKind kind) const;

    mutable std::mutex mutex_;
    std::optional<std::string> meta_; // guarded by mutex_
    std::optional<std::string> ogg_;  // guarded by mutex_
};

} // namespace lumenaudio
