// What a C caller gets when the engine throws: the function's failure value
// and an error code for its thread, never the exception.
#include "api/c_boundary.h"
#include "bass.h"
#include "core/error_state.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <new>
#include <stdexcept>
#include <system_error>

namespace lumenaudio {
namespace {

constexpr int kFailure = -7;
constexpr int kSuccess = 1;

TEST(CBoundary, ExceptionsBecomeTheCallersErrorCode) {
    struct Case {
        const char *name;
        std::function<void()> thrower;
        int code;
    };
    const Case cases[] = {
        {"no memory", [] { throw std::bad_alloc(); }, BASS_ERROR_MEM},
        // std::thread's constructor when pthread_create fails.
        {"no thread (EAGAIN)", [] { throw std::system_error(EAGAIN, std::generic_category()); },
         BASS_ERROR_MEM},
        {"no memory (ENOMEM)", [] { throw std::system_error(ENOMEM, std::generic_category()); },
         BASS_ERROR_MEM},
        // std::thread::join on its own thread.
        {"deadlock", [] { throw std::system_error(EDEADLK, std::generic_category()); }, BASS_ERROR_UNKNOWN},
        {"any other error", [] { throw std::runtime_error("broken"); }, BASS_ERROR_UNKNOWN},
        {"not an exception class", [] { throw 42; }, BASS_ERROR_UNKNOWN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setError(BASS_OK);
        const int result = guarded<int>(kFailure, [&] {
            c.thrower();
            return kSuccess;
        });
        EXPECT_EQ(result, kFailure);
        EXPECT_EQ(lastError(), c.code);
    }
}

TEST(CBoundary, BodyThatDoesNotThrowKeepsItsResultAndCode) {
    setError(BASS_ERROR_UNKNOWN);
    const int result = guarded<int>(kFailure, [] {
        setError(BASS_ERROR_HANDLE);
        return kSuccess;
    });
    EXPECT_EQ(result, kSuccess);
    EXPECT_EQ(lastError(), BASS_ERROR_HANDLE);
}

} // namespace
} // namespace lumenaudio
