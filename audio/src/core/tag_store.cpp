/*
 * Holds one optional text per tag kind, each guarded by the same mutex. An unset text differs from
 * an empty one: has() and copy() return true for an empty string that was set.
 */
#include "core/tag_store.h"

namespace lumenaudio {

// Takes no lock itself; callers hold mutex_ while they use the reference.
std::optional<std::string> &TagStore::textOf(TagKind kind) { return kind == TagKind::Meta ? meta_ : ogg_; }

const std::optional<std::string> &TagStore::textOf(TagKind kind) const {
    return kind == TagKind::Meta ? meta_ : ogg_;
}

void TagStore::set(TagKind kind, std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    textOf(kind) = std::move(text);
}

bool TagStore::has(TagKind kind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return textOf(kind).has_value();
}

bool TagStore::copy(TagKind kind, std::string &out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto &text = textOf(kind);
    if (!text)
        return false;
    out.assign(*text);
    return true;
}

} // namespace lumenaudio
