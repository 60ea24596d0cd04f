#pragma once

#include <cstddef>

// Blocks of at least this size come straight from the system and go back
// to it when freed (the C library's own starting value).
constexpr std::size_t kLargeAllocationBytes = 128 * 1024;

// Makes every large block, not only the first ones, go back to the system
// when freed; each stream's download ring is one. Left to itself glibc
// raises its threshold at the first such free and keeps the later ones in
// its heaps, where they stay resident: the player stayed about 3.5 MB
// larger from the first reconnection on. Elsewhere this does nothing.
void keepLargeAllocationsMapped();
