// The edge between the engine's C++ and its C callers: no exception may
// cross it. Each exported function runs its body through guarded(); a
// failure the body did not report itself (no memory, no thread could be
// made, anything thrown) becomes the calling thread's error code and the
// function's failure value.
#pragma once

#include "core/error_state.h"

#include <utility>

namespace lumenaudio {

// The error code for the exception being handled: BASS_ERROR_MEM when
// memory or threads ran out, BASS_ERROR_UNKNOWN for anything else.
// Only inside a catch block.
int errorCodeOfCurrentException() noexcept;

template <typename Result, typename Body> Result guarded(Result failure, Body &&body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        setError(errorCodeOfCurrentException());
        return failure;
    }
}

} // namespace lumenaudio
