// Where the texts that BASS_ChannelGetTags returns live: one slot per
// calling thread and tag kind, owned by the interface and not by the
// stream. A text stays readable until the same thread asks for the same
// kind again, even when its stream is freed (BASS_STREAM_AUTOFREE frees it
// on the callback thread at any moment) or BASS_Free is called.
#pragma once

#include "core/tag_store.h"

#include <string>

namespace lumenaudio {

// The calling thread's slot for this kind of tag.
std::string &tagSlot(TagKind kind);

} // namespace lumenaudio
