#include "platform/processes/quit_signals.h"

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/support/waits.h"

namespace velmora {
namespace {

bool readable(int descriptor)
{
    pollfd watched{descriptor, POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN) != 0;
}

volatile std::sig_atomic_t earlierHandlerRan = 0;
extern "C" void earlierHandler(int)
{
    earlierHandlerRan = 1;
}

// Each quit signal, sent to this thread or to the process, is counted on the
// descriptor and nothing else happens; the count is taken once.
TEST(QuitSignals, EachQuitSignalIsCountedOnTheDescriptorInsteadOfEndingTheProcess)
{
    QuitSignals signals;
    EXPECT_FALSE(readable(signals.descriptor()));
    EXPECT_EQ(signals.take(), 0u);
    struct Case {
        const char* name;
        int signal;
        bool toProcess; // kill(getpid()) instead of raise
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, false},
        {"SIGINT", SIGINT, false},
        {"SIGHUP", SIGHUP, false},
        {"SIGTERM to the process", SIGTERM, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.toProcess ? ::kill(::getpid(), c.signal) : ::raise(c.signal), 0);
        // A signal to the process may land on another thread a moment later.
        tests::waitUntil([&] { return readable(signals.descriptor()); });
        EXPECT_TRUE(readable(signals.descriptor()));
        EXPECT_EQ(signals.take(), 1u);
        EXPECT_FALSE(readable(signals.descriptor()));
        EXPECT_EQ(signals.take(), 0u);
    }
    // Requests that come before the message thread looks are all counted.
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_EQ(::raise(SIGHUP), 0);
    EXPECT_EQ(signals.take(), 2u);
    EXPECT_THROW(QuitSignals second, std::logic_error);
}

// While the program starts, the signals are held back: a request then waits, instead of
// ending the program, and is counted once they are watched; later ones count at once.
TEST(QuitSignals, ARequestHeldBackWhileTheProgramStartsIsCountedOnceTheyAreWatched)
{
    holdQuitSignals();
    ASSERT_EQ(::raise(SIGTERM), 0); // would end the test program, were it not held back
    ASSERT_EQ(::raise(SIGHUP), 0);
    QuitSignals signals;
    EXPECT_EQ(signals.take(), 2u);
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_EQ(signals.take(), 1u);
}

// A signal the process was started ignoring (nohup's SIGHUP) stays ignored, and
// the handlers from before come back when the watch ends.
TEST(QuitSignals, LeavesIgnoredSignalsAloneAndPutsTheEarlierHandlersBack)
{
    struct sigaction ignore {
    }, handle{}, before[2]{};
    ignore.sa_handler = SIG_IGN;
    handle.sa_handler = earlierHandler;
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &before[0]), 0);
    ASSERT_EQ(::sigaction(SIGTERM, &handle, &before[1]), 0);
    {
        QuitSignals signals;
        ASSERT_EQ(::raise(SIGHUP), 0);
        EXPECT_EQ(signals.take(), 0u);
        ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_EQ(signals.take(), 1u);
        EXPECT_EQ(earlierHandlerRan, 0);
    }
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_EQ(earlierHandlerRan, 1);
    {
        QuitSignals again;
        ASSERT_EQ(::raise(SIGTERM), 0); // counted, never taken
    }
    // A later watch starts with none of the earlier one's requests.
    QuitSignals last;
    EXPECT_EQ(last.take(), 0u);
    ASSERT_EQ(::sigaction(SIGHUP, &before[0], nullptr), 0);
    ASSERT_EQ(::sigaction(SIGTERM, &before[1], nullptr), 0);
}

} // namespace
} // namespace velmora
