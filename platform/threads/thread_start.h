#pragma once

// Starting a thread. The system may refuse one (a per-user thread limit, the
// kernel's own): the caller then gets ThreadStartRefused, whose message is the
// sentence the user reads, rather than the bare system text, and decides what is
// left undone. Nothing of the work runs when the start is refused.

#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

namespace velmora {

// Still a std::system_error with the system's code, for callers that go on with fewer threads.
class ThreadStartRefused : public std::system_error {
public:
    explicit ThreadStartRefused(std::error_code code);
    // The user's whole sentence, e.g. "Velmora could not start a worker thread: the
    // system allows no more threads for this user."
    const char* what() const noexcept override;

private:
    const char* sentence;
};

namespace thread_start_detail {
// Starts still allowed before they are refused; negative: no limit.
extern std::atomic<int> allowedStarts;
void refuseWhenLimited();
} // namespace thread_start_detail

// For tests: the next `starts` thread starts go ahead and every later one is refused
// as the system would refuse it; a negative count lifts the limit.
void limitThreadStarts(int starts) noexcept;

// Thread is std::thread or std::jthread; the arguments are its constructor's.
template <typename Thread = std::thread, typename... Arguments>
Thread startThread(Arguments&&... arguments)
{
    thread_start_detail::refuseWhenLimited();
    try {
        return Thread(std::forward<Arguments>(arguments)...);
    } catch (const std::system_error& failure) {
        throw ThreadStartRefused(failure.code());
    }
}

} // namespace velmora
