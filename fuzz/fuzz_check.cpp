/*
 * Ends the process on a failed FUZZ_CHECK, after naming the condition on standard error.
 */
#include "fuzz_input.h"

#include <cstdio>
#include <cstdlib>

namespace lumenharbor::fuzz {

void fail(const char *what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

} // namespace lumenharbor::fuzz
