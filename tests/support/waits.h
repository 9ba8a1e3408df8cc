#pragma once

// Waiting for what a test expects. A machine running the whole suite beside other work
// can hold a thread, a child process or a JACK server off the processor for seconds, so
// a wait for something that must come ends only at `eventDeadline`, far past any quiet
// machine's time; it returns as soon as the thing comes, so a passing test is no slower.
// Only a proof of absence (nothing happens within a moment) watches for a short fixed
// time, which it names where it waits.

#include <chrono>
#include <functional>
#include <thread>

#include <juce_events/juce_events.h>

namespace velmora::tests {

// How long a test waits for something it expects to happen.
inline constexpr std::chrono::milliseconds eventDeadline = std::chrono::seconds(30);

// Runs the message loop until `done` holds or `limit` passes; true when it held.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = eventDeadline)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

// Runs the message loop for a fixed time: for a proof of absence, or to let a user's
// moment pass.
inline void pumpFor(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Looks at `done` every `step` on this thread, without a message loop, until it holds
// or `limit` passes; true when it held.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = eventDeadline,
                      std::chrono::milliseconds step = std::chrono::milliseconds(2))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

} // namespace velmora::tests
