#include "api/c_boundary.h"

#include "bass.h"

#include <new>
#include <system_error>

namespace lumenaudio {

int errorCodeOfCurrentException() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc &) {
        return BASS_ERROR_MEM;
    } catch (const std::system_error &error) {
        // pthread_create reports a thread it cannot make (no memory for its
        // stack, or the process's thread limit) as EAGAIN.
        const std::error_code code = error.code();
        if (code == std::errc::resource_unavailable_try_again || code == std::errc::not_enough_memory)
            return BASS_ERROR_MEM;
        return BASS_ERROR_UNKNOWN;
    } catch (...) {
        return BASS_ERROR_UNKNOWN;
    }
}

} // namespace lumenaudio
