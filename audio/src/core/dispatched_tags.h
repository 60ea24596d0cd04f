// The tags a META or OGG_CHANGE sync was called for. The output thread
// stores a change's text as the stream's current tags when it is heard and
// posts the sync; by the time the callback thread runs that sync, a newer
// change may have been heard already. While the sync runs, a callback that
// reads its stream's tags of that kind gets the text of its own change.
#pragma once

#include "bass.h"
#include "core/tag_store.h"

#include <string>

namespace lumenaudio {

class DispatchedTags {
public:
    // Marks the calling thread's current sync dispatch for handle and kind.
    DispatchedTags(HSTREAM handle, TagKind kind, const std::string &text);
    ~DispatchedTags();

    DispatchedTags(const DispatchedTags &) = delete;
    DispatchedTags &operator=(const DispatchedTags &) = delete;

    // The text of the change whose syncs run on this thread now, for handle
    // and kind; nullptr outside such a dispatch.
    static const std::string *find(HSTREAM handle, TagKind kind);

private:
    HSTREAM handle_;
    TagKind kind_;
    const std::string &text_;
    const DispatchedTags *outer_;
};

} // namespace lumenaudio
