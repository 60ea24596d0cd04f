// Waiting in tests for something other threads do, when it gives no signal
// to wait on: the condition is looked at again and again until it holds or
// the deadline passes. The library's unit tests and the engine's black-box
// tests both wait this way.
#pragma once

#include <chrono>
#include <thread>

namespace lumenaudio::test {

// Often enough that a wait ends soon after its event, seldom enough for a
// condition that asks a server or another program.
constexpr std::chrono::milliseconds kWaitPoll{20};

// True as soon as done() holds; false when limit passed first.
template <typename Condition>
bool waitUntil(Condition &&done, std::chrono::milliseconds limit,
               std::chrono::milliseconds poll = kWaitPoll) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

} // namespace lumenaudio::test
