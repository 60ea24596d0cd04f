// Something that happened in the stream and takes effect when it is heard.
#pragma once

#include <string>

namespace lumenaudio {

struct StreamEvent {
    enum class Kind { MetaChange, OggLinkChange };
    Kind kind;
    std::string tagText; // the new ICY block, or the link's "key=value\0...\0" list
};

} // namespace lumenaudio
