/*
 * Keeps a per-thread stack of the dispatches under way, linked through outer_, which find()
 * searches from the innermost outwards.
 */
#include "core/dispatched_tags.h"

namespace lumenaudio {
namespace {
thread_local const DispatchedTags *current = nullptr;
} // namespace

DispatchedTags::DispatchedTags(HSTREAM handle, TagKind kind, const std::string &text)
    : handle_(handle), kind_(kind), text_(text), outer_(current) {
    current = this;
}

// Restores the enclosing scope, so scopes must end in reverse order on the thread that made them.
DispatchedTags::~DispatchedTags() { current = outer_; }

const std::string *DispatchedTags::find(HSTREAM handle, TagKind kind) {
    for (const DispatchedTags *scope = current; scope != nullptr; scope = scope->outer_) {
        if (scope->handle_ == handle && scope->kind_ == kind)
            return &scope->text_;
    }
    return nullptr;
}

} // namespace lumenaudio
