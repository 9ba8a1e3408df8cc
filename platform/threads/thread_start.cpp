/*
 * Words the refusal of a thread start and keeps the countdown that can force one.
 * limitThreadStarts() sets the counter, and refuseWhenLimited() takes one from it or throws.
 */
#include "platform/threads/thread_start.h"

namespace velmora {
namespace {
const char* sentenceFor(std::error_code code) noexcept
{
    // EAGAIN is what pthread_create answers at RLIMIT_NPROC, the usual limit.
    if (code == std::errc::resource_unavailable_try_again)
        return "Velmora could not start a worker thread: the system allows no more threads for this user.";
    return "Velmora could not start a worker thread: the system refused it.";
}
} // namespace

// The base class's what() would add the system's text, so the bare sentence is kept apart; it
// points to a string literal and needs no freeing.
ThreadStartRefused::ThreadStartRefused(std::error_code code)
    : std::system_error(code, sentenceFor(code)), sentence(sentenceFor(code))
{}

const char* ThreadStartRefused::what() const noexcept
{
    return sentence;
}

namespace thread_start_detail {
std::atomic<int> allowedStarts{-1};

void refuseWhenLimited()
{
    int allowed = allowedStarts.load(std::memory_order_acquire);
    while (allowed >= 0) {
        if (allowed == 0)
            throw ThreadStartRefused(std::make_error_code(std::errc::resource_unavailable_try_again));
        // A failed exchange reloads allowed, so of two threads racing for the last start one takes
        // it and the other sees 0 and throws.
        if (allowedStarts.compare_exchange_weak(allowed, allowed - 1, std::memory_order_acq_rel))
            return;
    }
}
} // namespace thread_start_detail

void limitThreadStarts(int starts) noexcept
{
    thread_start_detail::allowedStarts.store(starts < 0 ? -1 : starts, std::memory_order_release);
}

} // namespace velmora
