// An Ogg link's comments in the form BASS_TAG_OGG hands out:
// "key=value\0key=value\0\0".
#pragma once

#include <string>

struct AVDictionary;

namespace lumenaudio {

std::string oggCommentList(const AVDictionary *comments);

} // namespace lumenaudio
