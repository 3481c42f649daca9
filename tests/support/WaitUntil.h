#pragma once
// Waits for a condition the test cannot be told about directly, looking again
// every millisecond, up to a generous deadline. Never a fixed sleep.
#include <chrono>
#include <thread>

namespace kelvo::test {

template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace kelvo::test
