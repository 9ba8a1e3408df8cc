/*
 * Turns SIGTERM, SIGINT and SIGHUP into a count on one eventfd that stays open for the whole
 * process. The constructor claims the single-owner flag, makes the descriptor on first use,
 * empties it, installs the handler and only then unblocks the signals, so one held back meets the
 * new handler. From then on the handler adds to the descriptor and take() reads it; the destructor
 * puts back what the constructor replaced.
 */
#include "platform/processes/quit_signals.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <stdexcept>

#include "platform/files/system_error.h"

namespace velmora {
namespace {

constexpr int quitSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int signalCount = static_cast<int>(sizeof(quitSignals) / sizeof(quitSignals[0]));

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the descriptor without a lock");
std::atomic<int> requestDescriptor{-1};
std::atomic<bool> installed{false};
// earlier[i] holds a saved action only while caught[i] is true; a signal left ignored never fills
// its slot, so restore() must skip it.
struct sigaction earlier[signalCount];
bool caught[signalCount] = {};

// Async-signal-safe: one write, errno kept for the interrupted code.
extern "C" void countQuitRequest(int)
{
    const int saved = errno;
    const std::uint64_t one = 1;
    // An eventfd adds up what is written: three handler runs before a read make take() return 3.
    [[maybe_unused]] const auto written = ::write(requestDescriptor.load(std::memory_order_acquire), &one, sizeof one);
    errno = saved;
}

void restore(int upTo) noexcept
{
    for (int i = 0; i < upTo; ++i)
        if (caught[i])
            ::sigaction(quitSignals[i], &earlier[i], nullptr);
}

void maskQuitSignals(int how) noexcept
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : quitSignals)
        sigaddset(&set, signal);
    ::pthread_sigmask(how, &set, nullptr);
}

} // namespace

void holdQuitSignals() noexcept
{
    maskQuitSignals(SIG_BLOCK);
}

void releaseQuitSignals() noexcept
{
    maskQuitSignals(SIG_UNBLOCK);
}

QuitSignals::QuitSignals()
{
    if (installed.exchange(true))
        throw std::logic_error("The system's quit signals are already watched.");
    static std::once_flag made;
    std::call_once(made, [] {
        const int descriptor = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (descriptor >= 0)
            requestDescriptor.store(descriptor, std::memory_order_release);
    });
    if (requestDescriptor.load(std::memory_order_acquire) < 0) {
        installed.store(false);
        throw makeSystemError(errno != 0 ? errno : EMFILE, std::generic_category(), "Watch the quit signals");
    }
    take(); // requests counted for an earlier owner are not this one's

    struct sigaction action {};
    action.sa_handler = countQuitRequest;
    action.sa_flags = SA_RESTART; // other threads' system calls carry on
    sigemptyset(&action.sa_mask);
    // Blocks all three during the handler, so one quit signal cannot interrupt another's handler
    // on the same thread.
    for (const int signal : quitSignals)
        sigaddset(&action.sa_mask, signal);
    for (int i = 0; i < signalCount; ++i) {
        caught[i] = false;
        struct sigaction current {};
        if (::sigaction(quitSignals[i], nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        if (::sigaction(quitSignals[i], &action, &earlier[i]) != 0) {
            // Saved first, since the sigaction calls in restore() may overwrite errno. Only
            // earlier signals are undone: a failure at SIGHUP (i = 2) puts back SIGTERM and
            // SIGINT.
            const int failure = errno;
            restore(i);
            installed.store(false);
            throw makeSystemError(failure, std::generic_category(), "Watch the quit signals");
        }
        caught[i] = true;
    }
    releaseQuitSignals();
}

QuitSignals::~QuitSignals()
{
    restore(signalCount);
    installed.store(false);
}

int QuitSignals::descriptor() const noexcept
{
    return requestDescriptor.load(std::memory_order_acquire);
}

std::uint64_t QuitSignals::take() noexcept
{
    std::uint64_t count = 0;
    // A successful read also resets the count to zero.
    while (::read(descriptor(), &count, sizeof count) < 0) {
        if (errno != EINTR)
            return 0; // EAGAIN: nothing waits
    }
    return count;
}

} // namespace velmora
