/*
 * Keeps one string per thread and tag kind, so threads never overwrite each other's texts.
 */
#include "api/tag_slots.h"

namespace lumenaudio {
namespace {
thread_local std::string metaSlot;
thread_local std::string oggSlot;
} // namespace

std::string &tagSlot(TagKind kind) { return kind == TagKind::Meta ? metaSlot : oggSlot; }

} // namespace lumenaudio
