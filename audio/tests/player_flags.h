// The flags the player opens its station with, for tests that open streams
// the way it does.
#pragma once

#include "bass.h"

namespace lumenaudio::test {

constexpr DWORD kPlayerFlags = BASS_STREAM_BLOCK | BASS_STREAM_STATUS | BASS_STREAM_AUTOFREE;

} // namespace lumenaudio::test
