#pragma once
// Serves the worker's window calls on the test thread until a condition
// holds, looking at it again at least every 20 ms: some conditions (the
// protocol log, a simulator's counts) wake nobody.
#include "worker/WindowCalls.h"

#include <chrono>
#include <functional>

namespace kelvo::test {

inline bool ServeCallsUntil(WindowCalls& calls, const std::function<bool()>& done,
                            std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!calls.ServeUntil(done, std::chrono::milliseconds(20)))
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    return true;
}

} // namespace kelvo::test
