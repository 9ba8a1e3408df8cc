#pragma once

// Opens a connection to the display DISPLAY names, through the X library's XOpenDisplay
// the caller loaded. A server whose last client has just left resets and refuses
// connections for a moment (scripts/test's and xvfb-run's servers do, so that each test
// starts on a fresh display), so a refusal is tried again for up to two seconds before
// it counts.

#include <chrono>
#include <thread>

namespace velmora::tests {

template <typename OpenDisplay>
void* openDisplayOnceAccepted(OpenDisplay openDisplay)
{
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);;) {
        if (void* display = openDisplay(nullptr); display != nullptr || std::chrono::steady_clock::now() > end)
            return display;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace velmora::tests
