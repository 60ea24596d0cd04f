/*
 * Counts open scopes per thread, so active() stays true until the outermost one ends.
 */
#include "core/callback_scope.h"

namespace lumenaudio {
namespace {
thread_local int scopeDepth = 0;
}

CallbackScope::CallbackScope() { ++scopeDepth; }

CallbackScope::~CallbackScope() { --scopeDepth; }

bool CallbackScope::active() { return scopeDepth > 0; }

} // namespace lumenaudio
