#include "platform/threads/timer_thread_retry.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <juce_events/juce_events.h>

namespace velmora {

bool frameworkTimerThreadRuns()
{
    // The framework names it so; the kernel keeps each thread's name in its task folder.
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "JUCE Timer")
            return true;
    }
    return false;
}

TimerThreadRetry::TimerThreadRetry()
{
    descriptor = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (descriptor < 0)
        return;
    // Often: a short-lived worker of the program may hold the one free place at any
    // moment, and a slow retry could keep meeting it.
    const itimerspec often{{0, 100'000'000}, {0, 100'000'000}};
    if (::timerfd_settime(descriptor, 0, &often, nullptr) != 0) {
        ::close(descriptor);
        descriptor = -1;
        return;
    }
    juce::LinuxEventLoop::registerFdCallback(descriptor, [this](int) { check(); });
}

TimerThreadRetry::~TimerThreadRetry()
{
    if (descriptor < 0)
        return;
    juce::LinuxEventLoop::unregisterFdCallback(descriptor);
    ::close(descriptor);
}

void TimerThreadRetry::check()
{
    std::uint64_t expirations = 0;
    [[maybe_unused]] const auto read = ::read(descriptor, &expirations, sizeof expirations);
    if (frameworkTimerThreadRuns()) {
        // Disarmed rather than unwatched: the loop may not drop a callback while it runs.
        const itimerspec never{};
        ::timerfd_settime(descriptor, 0, &never, nullptr);
        return;
    }
    // Without its thread the framework posts itself another start of it.
    juce::Timer::callPendingTimersSynchronously();
}

} // namespace velmora
