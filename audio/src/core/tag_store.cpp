#include "core/tag_store.h"

namespace lumenaudio {

std::deque<std::string> &TagStore::versions(TagKind kind) { return kind == TagKind::Meta ? meta_ : ogg_; }

const std::deque<std::string> &TagStore::versions(TagKind kind) const {
    return kind == TagKind::Meta ? meta_ : ogg_;
}

void TagStore::set(TagKind kind, std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto &list = versions(kind);
    if (!list.empty() && list.back() == text)
        return;
    // deque::push_back never moves the strings already held, so the texts
    // handed out earlier stay where they are.
    list.push_back(std::move(text));
    while (list.size() > kVersionsKept)
        list.pop_front();
}

bool TagStore::has(TagKind kind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !versions(kind).empty();
}

const char *TagStore::get(TagKind kind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto &list = versions(kind);
    return list.empty() ? nullptr : list.back().c_str();
}

bool TagStore::copy(TagKind kind, std::string &out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto &list = versions(kind);
    if (list.empty())
        return false;
    out.assign(list.back());
    return true;
}

} // namespace lumenaudio
