/*
 * Stores the code in a thread-local, so a thread reads BASS_OK until it sets one.
 */
#include "core/error_state.h"

#include "bass.h"

namespace lumenaudio {
namespace {
thread_local int threadErrorCode = BASS_OK;
}

void setError(int code) { threadErrorCode = code; }
int lastError() { return threadErrorCode; }

} // namespace lumenaudio
