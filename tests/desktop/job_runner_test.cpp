/*
 * Drives a JobRunner through real jobs and checks what it reports through its hooks. Owner
 * supplies those hooks and records status texts, errors and refreshes, so a test starts a job,
 * pumps the message loop until the runner is no longer busy, and then compares the records. Work
 * runs off the test's thread, which is why the tests hold it with atomic flags, while completions
 * wait for the loop to be pumped. Every test creates its GuiSession before the Owner, so the
 * session outlives the component and the runner.
 */
#include "desktop/shell/job_runner.h"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/gui_session.h"

namespace velmora::desktop {
namespace {

// An owner that records what the runner reports.
struct Owner {
    juce::Component component;
    std::vector<juce::String> statuses;
    std::vector<std::string> errors;
    int refreshes = 0;
    bool closing = false;
    // Declared last so that it is destroyed first: its hooks write to the members above.
    std::unique_ptr<JobRunner> runner;

    Owner()
    {
        runner = std::make_unique<JobRunner>(component,
                                             JobRunner::Hooks{
                                                 [this] { return closing; },
                                                 [] {},
                                                 [this](const juce::String& text) { statuses.push_back(text); },
                                                 [this](const std::exception& e) { errors.emplace_back(e.what()); },
                                                 [this](const std::function<void()>& action) {
                                                     // A completion's exception ends up in the same list
                                                     // as a job's failure. Anything not derived from
                                                     // std::exception would pass through.
                                                     try {
                                                         action();
                                                     } catch (const std::exception& e) {
                                                         errors.emplace_back(e.what());
                                                     }
                                                 },
                                                 [this] { ++refreshes; },
                                             });
    }
    ~Owner()
    {
        closing = true; // as the workspace's destructor does first
        runner->shutDown();
    }
};

TEST(JobRunner, ReportsHowEachJobEnded)
{
    tests::GuiSession gui;
    struct Case {
        const char* name;
        std::function<void()> work;
        bool cancel; // the cancel request is set while the work runs
        std::function<void()> done;
        std::vector<juce::String> statuses;
        std::vector<std::string> errors;
        // Says whether markDone ran, not whether the completion was called. In the "completion
        // throws" row the completion does run, but it never touches the flag; its error text shows
        // the call happened.
        bool doneRuns;
        int refreshes;
    };
    bool doneRan = false;
    const auto markDone = [&] { doneRan = true; };
    const Case cases[] = {
        {"success", [] {}, false, markDone, {"Ready"}, {}, true, 1},
        {"failure",
         [] { throw std::runtime_error("The disk is full."); },
         false,
         markDone,
         {},
         {"The disk is full."},
         false,
         0},
        {"failure after cancel",
         [] { throw std::runtime_error("The disk is full."); },
         true,
         markDone,
         {"Operation cancelled."},
         {},
         false,
         0},
        {"not a std::exception", [] { throw 42; }, false, markDone, {}, {JobRunner::unexpectedFailure}, false, 0},
        {"completion throws: no refresh",
         [] {},
         false,
         [] { throw std::runtime_error("Could not publish."); },
         {"Ready"},
         {"Could not publish."},
         false,
         0},
        {"cancelled but finished: still published", [] {}, true, markDone, {"Ready"}, {}, true, 1},
    };
    for (const Case& c : cases) {
        Owner owner;
        // The flag is shared by all rows, so a successful row would otherwise leave it true for
        // the next one.
        doneRan = false;
        // Keeps the job from finishing before the busy check below has looked at it.
        std::atomic<bool> release{false};
        auto* runner = owner.runner.get();
        owner.runner->runJob(
            "Saving project",
            [&, runner] {
                while (!release.load(std::memory_order_acquire))
                    std::this_thread::yield();
                // The request is made before the work ends, so a throw after it is reported as a
                // cancellation with no error, while a normal return still counts as success.
                if (c.cancel)
                    runner->requestCancel();
                c.work();
            },
            c.done);
        EXPECT_TRUE(owner.runner->isBusy()) << c.name;
        release.store(true, std::memory_order_release);
        ASSERT_TRUE(tests::pumpUntil([&] { return !owner.runner->isBusy(); })) << c.name;
        // The status line names the job as it starts, then says how it ended.
        std::vector<juce::String> statuses{"Saving project  0%  - Escape cancels"};
        statuses.insert(statuses.end(), c.statuses.begin(), c.statuses.end());
        EXPECT_EQ(owner.statuses, statuses) << c.name;
        EXPECT_EQ(owner.errors, c.errors) << c.name;
        EXPECT_EQ(doneRan, c.doneRuns) << c.name;
        EXPECT_EQ(owner.refreshes, c.refreshes) << c.name;
    }
}

TEST(JobRunner, RunsOneJobAtATimeAndShowsItsProgress)
{
    tests::GuiSession gui;
    Owner owner;
    std::atomic<bool> release{false};
    // Both the work and the completion of the second job add to it, so zero proves that neither
    // ran.
    int second = 0;
    owner.runner->runJob("Saving project",
                         [&] {
                             while (!release.load(std::memory_order_acquire))
                                 std::this_thread::yield();
                         },
                         {});
    owner.runner->runJob(
        "Opening project", [&] { ++second; }, [&] { ++second; });
    // The percentage is cut, not rounded: 0.429 shows as 42%. The status list checked below has no
    // 42% entry, so setting progress does not itself send a status.
    owner.runner->setProgress(0.429);
    EXPECT_EQ(owner.runner->progressText(), juce::String("Saving project  42%  - Escape cancels"));
    release.store(true, std::memory_order_release);
    ASSERT_TRUE(tests::pumpUntil([&] { return !owner.runner->isBusy(); }));
    // Gives a second job that had been queued by mistake the time to start and be counted.
    tests::pumpFor(50);
    EXPECT_EQ(second, 0); // dropped, not queued, and not named on the status line
    EXPECT_EQ(owner.statuses, (std::vector<juce::String>{"Saving project  0%  - Escape cancels", "Ready"}));

    // A new job starts from 0%.
    owner.runner->runJob("Bouncing", [] {}, {});
    EXPECT_EQ(owner.runner->progressText(), juce::String("Bouncing  0%  - Escape cancels"));
    ASSERT_TRUE(tests::pumpUntil([&] { return !owner.runner->isBusy(); }));
}

TEST(JobRunner, ACompletionAfterTheOwnerBeganClosingOrWentDoesNothing)
{
    tests::GuiSession gui;
    {
        Owner owner;
        bool ran = false;
        owner.runner->runJob(
            "Saving project", [] {}, [&] { ran = true; });
        // isFinished() turns true without the message loop, unlike the end of isBusy(), which the
        // other tests pump for. Pumping here would deliver the completion before closing is set.
        while (!owner.runner->isFinished()) // without running the loop: the completion waits
            std::this_thread::yield();
        owner.closing = true;
        tests::pumpFor(30);
        EXPECT_FALSE(ran);
        EXPECT_EQ(owner.statuses, std::vector<juce::String>{"Saving project  0%  - Escape cancels"}); // no end
        // Closing refuses new jobs too.
        owner.runner->runJob("Opening project", [&] { ran = true; }, {});
        tests::pumpFor(30);
        EXPECT_FALSE(ran);
    }
    // The owner and its runner are gone when the posted completion arrives.
    bool ran = false;
    {
        // The flag outlives this Owner, so a completion arriving late would still write to a live
        // variable and be noticed.
        Owner owner;
        owner.runner->runJob(
            "Saving project", [] {}, [&] { ran = true; });
        while (!owner.runner->isFinished())
            std::this_thread::yield();
    }
    tests::pumpFor(30);
    EXPECT_FALSE(ran);
}

TEST(JobRunner, ShutDownCancelsAndWaitsForTheJobWhileTheMessageLoopRuns)
{
    tests::GuiSession gui;
    auto owner = std::make_unique<Owner>();
    std::atomic<bool> sawCancel{false};
    std::atomic<bool> messageRan{false};
    // The job must not go through `owner`: reset() empties that pointer before it runs the
    // destructor, while the job is still polling for the cancel request.
    auto* runner = owner->runner.get();
    owner->runner->runJob(
        "Exporting",
        [&, runner] {
            // The job needs the message thread once before it can stop.
            juce::MessageManager::callAsync([&] { messageRan = true; });
            // Both conditions are needed to leave the loop. If shutDown did not request the
            // cancel, or blocked without running messages, the job would never end and the reset
            // below would hang.
            while (!runner->isCancelRequested() || !messageRan.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sawCancel = true;
        },
        [] { FAIL() << "no completion after shutdown"; });
    owner.reset(); // shutDown pumps the loop, so the job's message runs and the job ends
    // The job sets this as its last step, so finding it true right after the reset shows that
    // shutDown waited for the job.
    EXPECT_TRUE(sawCancel.load());
    // Lets a completion that was still posted arrive and hit the FAIL above.
    tests::pumpFor(20);
}

} // namespace
} // namespace velmora::desktop
