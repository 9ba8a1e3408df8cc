/*
 * Exercises the persistence service from outside: which requests it refuses, how delayed recovery
 * checkpoints are replaced, cancelled or drained, and where completions run. Most tests inject a
 * project writer that records or blocks instead of touching the disk, and a dispatcher with its
 * own thread, then compare returned or delivered results with what the writer saw. The dispatcher
 * and the writer's log are declared before the service, because the service holds callbacks into
 * both and must be destroyed first. Delays are chosen per test: 0 runs a checkpoint promptly,
 * while 60 seconds keeps it pending until something else decides its fate.
 */
#include "persistence/message_thread_dispatcher.h"
#include "persistence/persistence_service.h"
#include "persistence/recovery/recovery_folders.h"
#include "persistence/recovery/recovery_stage.h"
#include "tests/persistence/persistence_fixtures.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/waits.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <future>
#include <limits>

namespace velmora {
namespace {

using tests::refusalOf;
using Status = PersistenceService::ResultStatus;
using Kind = PersistenceService::RequestKind;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A project writer that records what it was asked to write, and may be held.
struct WriterLog {
    std::mutex mutex;
    std::vector<std::pair<std::shared_ptr<const Song>, fs::path>> writes;
    std::atomic<int> count{0};

    PersistenceService::ProjectWriter writer()
    {
        // The callback captures this, so the log has to outlive any service that holds it.
        return [this](const Song& song, const fs::path& path) {
            std::lock_guard lock(mutex);
            // The song arrives by reference, so a copy is kept for comparison after the request
            // has ended. Tests therefore compare songs by value, not by pointer.
            writes.emplace_back(std::make_shared<const Song>(song), path);
            ++count;
        };
    }
};

// Gathers the settings that the tests vary; every other option keeps its default. The dispatcher
// is captured by pointer inside the returned options, so it must outlive the service built from
// them.
PersistenceService::Options optionsWith(tests::RecordingDispatcher& dispatcher,
                                        PersistenceService::ProjectWriter writer, std::int64_t delay = 250)
{
    PersistenceService::Options options;
    options.recoveryDelayMilliseconds = delay;
    options.projectWriter = std::move(writer);
    options.completionDispatcher = dispatcher.dispatcher();
    return options;
}

// Each case breaks exactly one setting of otherwise usable options and expects the constructor
// itself to throw, with the message naming that setting.
TEST(PersistenceService, RefusesUnusableOptions)
{
    tests::RecordingDispatcher dispatcher;
    struct Case {
        const char* expected;
        std::function<void(PersistenceService::Options&)> spoil;
    };
    const Case cases[] = {
        {"Recovery delay cannot be negative.", [](auto& o) { o.recoveryDelayMilliseconds = -1; }},
        {"Recovery history limits must be greater than zero.", [](auto& o) { o.historyLimits.maximumCheckpoints = 0; }},
        {"Recovery history limits must be greater than zero.", [](auto& o) { o.historyLimits.maximumBytes = 0; }},
        {"A completion dispatcher is required on this platform.", [](auto& o) { o.completionDispatcher = nullptr; }},
    };
    for (const auto& c : cases) {
        // Fresh options for each case, so that an earlier spoiled value cannot cause the refusal
        // being checked.
        auto options = optionsWith(dispatcher, {});
        c.spoil(options);
        EXPECT_EQ(refusalOf<std::invalid_argument>([&] { PersistenceService service(options); }), c.expected);
    }
}

TEST(PersistenceService, ABurstOfCheckpointsGivesOneOfTheNewestSnapshot)
{
    tests::RecordingDispatcher dispatcher;
    WriterLog log;
    // Far longer than the burst's 10 ms steps: a loaded machine has held the calling
    // thread past a 250 ms delay between two calls, and the burst then was two.
    constexpr std::int64_t delay = 2000;
    PersistenceService service(optionsWith(dispatcher, log.writer(), delay));

    std::vector<std::shared_ptr<const Song>> snapshots;
    Clock::time_point lastCall;
    for (int index = 0; index < 10; ++index) {
        snapshots.push_back(tests::persistenceSong(1, "Edit " + std::to_string(index)));
        // Taken before the call, so the time measured from here to the arrival includes the whole
        // delay. Each pass overwrites it, leaving the time of the tenth call.
        lastCall = Clock::now();
        service.scheduleRecovery(snapshots.back(), tests::contextFor(snapshots.back()), "/nowhere/Recovery.vlmp",
                                 dispatcher.completion());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    const auto results = dispatcher.waitFor(10);
    ASSERT_EQ(results.size(), 10u);
    const auto arrivals = dispatcher.arrivalTimes();
    int superseded = 0;
    for (std::size_t index = 0; index < 9; ++index) {
        superseded += results[index].status == Status::superseded;
        // Generations start at 1 and rise by one per call, so results[0] carries 1 and results[8]
        // carries 9. This also checks that superseded results are delivered in the order of their
        // calls.
        EXPECT_EQ(results[index].generation, index + 1);
        EXPECT_FALSE(service.isLatestRecovery(results[index]));
    }
    EXPECT_EQ(superseded, 9);
    EXPECT_EQ(results[9].status, Status::completed) << results[9].message;
    EXPECT_EQ(results[9].generation, 10u);
    EXPECT_TRUE(service.isLatestRecovery(results[9]));
    // Performed once the delay after the last call had passed, not before.
    EXPECT_GE(arrivals[9] - lastCall, std::chrono::milliseconds(delay));

    ASSERT_EQ(log.count.load(), 1);
    // The single write must hold the song titled "Edit 9"; writing any earlier snapshot would fail
    // here even though the count is right.
    EXPECT_EQ(*log.writes[0].first, *snapshots.back());
}

TEST(PersistenceService, TheGenerationLimitRefusesEveryQueuingCallAndKeepsTheQueue)
{
    tests::RecordingDispatcher dispatcher;
    WriterLog log;
    // A minute's delay keeps the checkpoint queued while the refused calls are made, so the drain
    // below can show that it survived them.
    PersistenceService service(optionsWith(dispatcher, log.writer(), 60'000));
    // One below the maximum leaves room for a single request: the next call takes the maximum
    // itself, and any call after it would have to wrap round to 0.
    persistence_detail::setGenerationCounter(service, std::numeric_limits<std::uint64_t>::max() - 1);

    const auto song = tests::persistenceSong();
    EXPECT_EQ(
        service.scheduleRecovery(song, tests::contextFor(song), "/nowhere/Recovery.vlmp", dispatcher.completion()),
        std::numeric_limits<std::uint64_t>::max());

    // The receipt is filled in so that registration gets past its own validation and reaches the
    // generation limit. An empty receipt is refused earlier, with std::invalid_argument instead of
    // std::overflow_error.
    PersistenceService::RecordingProjectPublication receipt;
    receipt.path = "/nowhere/Project History/x-project.vlmp";
    receipt.projectSha256 = "signature";
    receipt.projectPublished = receipt.confirmed = true;

    // Cancelling and a discarding drain belong in this list too: they also need a new generation,
    // and have to throw before withdrawing the pending checkpoint.
    const std::function<void()> calls[] = {
        [&] { service.scheduleRecovery(song, tests::contextFor(song), "/nowhere/Recovery.vlmp", {}); },
        [&] { service.cancelRecovery(); },
        [&] { service.saveAndWait(song, tests::contextFor(song), "/nowhere/Song.vlmp"); },
        [&] { service.checkpointHistory(tests::contextFor(song), "/nowhere/Recovery.vlmp", "stamp", true, {}); },
        [&] {
            service.checkpointHistoryAndWait(song, tests::contextFor(song), "/nowhere/Recovery.vlmp", "stamp", true,
                                             false);
        },
        [&] { service.inspectRecovery("/nowhere/Recovery.vlmp", {}); },
        [&] { service.registerManagedHistory(receipt, {}); },
        [&] { service.drain(true); },
    };
    for (const auto& call : calls)
        EXPECT_EQ(refusalOf<std::overflow_error>(call), "Persistence generation limit reached.");

    // Nothing was withdrawn: the pending checkpoint is still there and runs on drain.
    service.drain(false);
    const auto results = dispatcher.waitFor(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, Status::completed);
    EXPECT_TRUE(service.isLatestRecovery(results[0]));
}

// Two promises fix the order of events: entered shows that the writer is running, and release
// holds it there until the cancel has been made. The checkpoint has then left the queue, so it can
// no longer be withdrawn, only made stale.
TEST(PersistenceService, CancellingWithNothingPendingStillMakesARunningCheckpointStale)
{
    tests::RecordingDispatcher dispatcher;
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    PersistenceService service(optionsWith(
        dispatcher,
        [&](const Song&, const fs::path&) {
            // A promise can be set only once, so this writer suits a test with exactly one write.
            entered.set_value();
            released.wait();
        },
        0));

    const auto song = tests::persistenceSong();
    service.scheduleRecovery(song, tests::contextFor(song), "/nowhere/Recovery.vlmp", dispatcher.completion());
    entered.get_future().wait();
    service.cancelRecovery();
    release.set_value();

    const auto results = dispatcher.waitFor(1);
    ASSERT_EQ(results.size(), 1u);
    // The write did finish, so the status is completed. Staleness shows only through
    // isLatestRecovery, which is why a caller has to ask both.
    EXPECT_EQ(results[0].status, Status::completed);
    EXPECT_FALSE(service.isLatestRecovery(results[0]));
}

TEST(PersistenceService, ASaveOvertakesThePendingCheckpointWhichKeepsItsDueTime)
{
    tests::RecordingDispatcher dispatcher;
    WriterLog log;
    PersistenceService service(optionsWith(dispatcher, log.writer(), 300));

    const auto song = tests::persistenceSong();
    // Read before scheduling, so the 300 ms check below cannot come out short because of time
    // spent inside the call.
    const auto scheduled = Clock::now();
    service.scheduleRecovery(song, tests::contextFor(song), "/nowhere/Recovery.vlmp", dispatcher.completion());
    const auto saved = service.saveAndWait(song, tests::contextFor(song), "/nowhere/Song.vlmp");
    EXPECT_EQ(saved.status, Status::completed) << saved.message;
    EXPECT_EQ(saved.kind, Kind::save);
    // Saves draw from the same counter as checkpoints: the checkpoint took 1 and the save 2. A
    // save is still not a recovery, so the higher number does not make the checkpoint stale.
    EXPECT_EQ(saved.generation, 2u);
    EXPECT_FALSE(service.isLatestRecovery(saved));

    const auto results = dispatcher.waitFor(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, Status::completed);
    EXPECT_TRUE(service.isLatestRecovery(results[0]));
    EXPECT_GE(dispatcher.arrivalTimes()[0] - scheduled, std::chrono::milliseconds(300));
    // Both writes have ended by now, as the save has returned and the checkpoint's completion has
    // arrived. Their order shows that the save did not wait behind the checkpoint.
    ASSERT_EQ(log.writes.size(), 2u);
    EXPECT_EQ(log.writes[0].second, "/nowhere/Song.vlmp");
    EXPECT_EQ(log.writes[1].second, "/nowhere/Recovery.vlmp");
}

TEST(PersistenceService, DrainPerformsOrCancelsThePendingCheckpoint)
{
    // The same pending checkpoint is drained both ways: false writes it without waiting out the
    // minute, and true delivers a cancelled result with no write. The completion is called in both
    // cases.
    for (const bool discard : {false, true}) {
        tests::RecordingDispatcher dispatcher;
        WriterLog log;
        PersistenceService service(optionsWith(dispatcher, log.writer(), 60'000));
        const auto song = tests::persistenceSong();
        service.scheduleRecovery(song, tests::contextFor(song), "/nowhere/Recovery.vlmp", dispatcher.completion());

        service.drain(discard);
        const auto results = dispatcher.waitFor(1);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].status, discard ? Status::cancelled : Status::completed) << discard;
        EXPECT_EQ(log.count.load(), discard ? 0 : 1) << discard;
    }
}

TEST(PersistenceService, RefusesBadRequestsBeforeQueuingAnything)
{
    tests::RecordingDispatcher dispatcher;
    WriterLog log;
    PersistenceService service(optionsWith(dispatcher, log.writer(), 0));
    const auto song = tests::persistenceSong();
    const auto equal = tests::persistenceSong(); // another object, equal song
    const auto other = tests::persistenceSong(3, "Other");

    struct Case {
        std::string expected;
        std::function<void()> call;
    };
    const std::string badStamp = "History requires a single unique filename stamp.";
    const std::string mismatch = "Persistence source does not match its edit context.";
    // Two ways to fail the same check: a null base beside identity 7, and a matching base beside
    // identity 0.
    EditContext noBase = tests::contextFor(nullptr);
    EditContext noIdentity = tests::contextFor(song, 0);
    const Case cases[] = {
        {badStamp, [&] { service.checkpointHistory(tests::contextFor(song), "/r/Recovery.vlmp", "a/b", true, {}); }},
        {badStamp, [&] { service.checkpointHistory(tests::contextFor(song), "/r/Recovery.vlmp", "a\\b", true, {}); }},
        {badStamp, [&] { service.checkpointHistory(tests::contextFor(song), "/r/Recovery.vlmp", "..", true, {}); }},
        {badStamp, [&] { service.checkpointHistory(tests::contextFor(song), "/r/Recovery.vlmp", "", true, {}); }},
        {badStamp,
         [&] {
             // The explicit length keeps the embedded null. Built from the literal alone, the
             // string would end at "a" and be an acceptable stamp. The two paths with embedded
             // nulls below pass their lengths, 17 and 10, for the same reason.
             service.checkpointHistoryAndWait(song, tests::contextFor(song), "/r/Recovery.vlmp", std::string("a\0b", 3),
                                              true, false);
         }},
        {"Recovery storage inspection requires a valid path.",
         [&] { service.inspectRecovery(std::string("/r/Rec\0overy.vlmp", 17), {}); }},
        {"Recovery storage inspection requires a valid path.", [&] { service.inspectRecovery("", {}); }},
        {"Managed recording history requires an exact confirmed publication receipt.",
         [&] { service.registerManagedHistory({}, {}); }},
        {"Persistence requires a captured document snapshot.",
         [&] { service.scheduleRecovery(nullptr, tests::contextFor(song), "/r/Recovery.vlmp", {}); }},
        {mismatch, [&] { service.scheduleRecovery(song, noBase, "/r/Recovery.vlmp", {}); }},
        {mismatch, [&] { service.scheduleRecovery(song, noIdentity, "/r/Recovery.vlmp", {}); }},
        {mismatch, [&] { service.saveAndWait(other, tests::contextFor(song), "/r/Song.vlmp"); }},
        {"Persistence requires a valid destination path.",
         [&] { service.saveAndWait(song, tests::contextFor(song), ""); }},
        {"Persistence requires a valid destination path.",
         [&] { service.saveAndWait(song, tests::contextFor(song), std::string("/r/a\0.vlmp", 10)); }},
    };
    // The exceptions reach the calling thread directly, rather than arriving later as failed
    // results.
    for (const auto& c : cases)
        EXPECT_EQ(refusalOf<std::invalid_argument>(c.call), c.expected);

    // With a delay of 0, the drain would perform anything a refused call had left behind, so a
    // write count of 0 shows that nothing entered the queue.
    service.drain(false);
    EXPECT_EQ(log.count.load(), 0);
    EXPECT_TRUE(dispatcher.waitFor(0).empty());

    // An equal song that is another object is the same snapshot for the service.
    EXPECT_EQ(service.saveAndWait(equal, tests::contextFor(song), "/r/Song.vlmp").status, Status::completed);
}

// The inner save would wait for the worker that is busy running this very writer, and so would
// never return. The service throws std::logic_error instead; the writer catches it, which lets the
// outer save complete.
TEST(PersistenceService, AWriterOnTheWorkerCannotWaitOnItsOwnQueue)
{
    tests::RecordingDispatcher dispatcher;
    // The writer is built before the service exists, so it reaches it through this pointer. The
    // pointer is set before the first request, the earliest moment the writer can run.
    PersistenceService* self = nullptr;
    std::string refusal;
    const auto song = tests::persistenceSong();
    PersistenceService service(optionsWith(
        dispatcher,
        [&](const Song&, const fs::path&) {
            refusal =
                refusalOf<std::logic_error>([&] { self->saveAndWait(song, tests::contextFor(song), "/r/Inner.vlmp"); });
        },
        0));
    self = &service;

    const auto result = service.saveAndWait(song, tests::contextFor(song), "/r/Outer.vlmp");
    EXPECT_EQ(result.status, Status::completed);
    EXPECT_EQ(refusal, "A persistence writer cannot wait on its own queue.");
}

// The writer reports a stage from inside a request, which has to reach the observer in the service
// options. The recorded thread ids then show that the completion ran on the dispatcher's loop and
// not on the thread that wrote.
TEST(PersistenceService, CompletionsRunOnTheDispatcherAndStagesReachTheObserver)
{
    tests::RecordingDispatcher dispatcher;
    std::vector<int> stages;
    std::thread::id workerThread;
    auto options = optionsWith(
        dispatcher,
        [&](const Song&, const fs::path&) {
            workerThread = std::this_thread::get_id();
            recovery_storage::reportRecoveryStage(4);
        },
        0);
    options.recoveryStageObserver = [&](int stage) { stages.push_back(stage); };
    PersistenceService service(std::move(options));

    const auto song = tests::persistenceSong();
    service.scheduleRecovery(song, tests::contextFor(song), "/r/Recovery.vlmp", dispatcher.completion());
    // Once the completion has arrived the writer has finished, so stages and workerThread can be
    // read without a lock.
    ASSERT_EQ(dispatcher.waitFor(1).size(), 1u);
    EXPECT_EQ(stages, std::vector<int>{4});
    EXPECT_EQ(dispatcher.threads()[0], dispatcher.loopThread());
    EXPECT_NE(dispatcher.threads()[0], workerThread);
    // Outside a request no observer is reached.
    recovery_storage::reportRecoveryStage(5);
    EXPECT_EQ(stages.size(), 1u);
}

// The inner scope destroys the service while a history request and a checkpoint with a minute's
// delay may both be outstanding. The dispatcher lives outside that scope, so results posted during
// destruction still have somewhere to go.
TEST(PersistenceService, DestructionCancelsThePendingCheckpointAndFinishesQueuedWork)
{
    tests::ScratchFolder scratch;
    tests::RecordingDispatcher dispatcher;
    WriterLog log;
    std::vector<PersistenceService::Result> results;
    {
        PersistenceService service(optionsWith(dispatcher, log.writer(), 60'000));
        const auto song = tests::persistenceSong();
        // A snapshot of a missing recovery package that writes no project: performed, touching nothing.
        service.checkpointHistory(tests::contextFor(song), scratch / "Recovery.vlmp", "2026-01-01 10-00-00 x", false,
                                  dispatcher.completion());
        service.scheduleRecovery(song, tests::contextFor(song), scratch / "Recovery.vlmp", dispatcher.completion());
    }
    results = dispatcher.waitFor(2);
    ASSERT_EQ(results.size(), 2u);
    // Keyed by kind because the test does not depend on which of the two results is delivered
    // first.
    std::map<Kind, Status> byKind;
    for (const auto& result : results)
        byKind[result.kind] = result.status;
    EXPECT_EQ(byKind.at(Kind::recoveryCheckpoint), Status::cancelled);
    EXPECT_NE(byKind.at(Kind::historyCheckpoint), Status::cancelled); // performed, not withdrawn
    EXPECT_EQ(log.count.load(), 0);
}

TEST(PersistenceService, ACustomWriterRefusesProjectsWithTakesOrFolders)
{
    tests::RecordingDispatcher dispatcher;
    WriterLog log;
    PersistenceService service(optionsWith(dispatcher, log.writer(), 0));
    const auto song = tests::persistenceSong();
    auto context = tests::contextFor(song);
    // A default-constructed folder state is enough to trigger the refusal: what counts is that the
    // context carries one, not that it holds folders.
    context.folders = std::make_shared<const TrackFolderState>();

    const auto result = service.saveAndWait(song, context, "/r/Song.vlmp");
    // Unlike a malformed request, which throws, this refusal comes back as a failed result with a
    // message, and the writer is never called.
    EXPECT_EQ(result.status, Status::failed);
    EXPECT_EQ(result.message, "The configured project writer does not support saved takes or track folders.");
    EXPECT_EQ(log.count.load(), 0);
}

// Checks that releasing a staging owner removes its folder straight away, even on the worker in
// the middle of a request, and not at some later cleanup.
TEST(PersistenceService, AnOwnerReleasedDuringARequestIsGoneBeforeTheRequestEnds)
{
    tests::ScratchFolder scratch;
    tests::RecordingDispatcher dispatcher;
    fs::path folder;
    bool goneInsideTheWriter = false;
    PersistenceService service(optionsWith(
        dispatcher,
        [&](const Song&, const fs::path&) {
            auto owner = recovery_storage::createRecoveryStaging(scratch.path, "checkpoint", "Target.vlmp", "payload");
            // The path is copied first, since the owner can no longer be asked for it after the
            // reset.
            folder = owner->directory;
            owner.reset();
            // Tested inside the writer, while the request is still running. A check after
            // saveAndWait could not tell immediate removal from removal at the end of the request.
            goneInsideTheWriter = !fs::exists(folder);
        },
        0));
    const auto song = tests::persistenceSong();
    EXPECT_EQ(service.saveAndWait(song, tests::contextFor(song), scratch / "Song.vlmp").status, Status::completed);
    EXPECT_FALSE(folder.empty());
    EXPECT_TRUE(goneInsideTheWriter);
}

TEST(PersistenceService, TheProgramsDispatcherDeliversOnTheMessageThread)
{
    auto* messages = juce::MessageManager::getInstance();
    // Makes the test's own thread the message thread, so completions are delivered only while this
    // thread pumps messages.
    messages->setCurrentThreadAsMessageThread();
    std::optional<PersistenceService::Result> delivered;
    bool onMessageThread = false;
    {
        PersistenceService::Options options;
        options.recoveryDelayMilliseconds = 0;
        options.projectWriter = [](const Song&, const fs::path&) {};
        options.completionDispatcher = messageThreadDispatcher();
        PersistenceService service(std::move(options));
        const auto song = tests::persistenceSong();
        service.scheduleRecovery(song, tests::contextFor(song), "/r/Recovery.vlmp",
                                 [&](PersistenceService::Result result) {
                                     onMessageThread = messages->isThisTheMessageThread();
                                     delivered = std::move(result);
                                 });
        // Draining finishes the write, but the completion may still be waiting in the message
        // queue; the pump below lets it run while the service and the captured variables are
        // alive.
        service.drain(false);
        tests::pumpUntil([&] { return static_cast<bool>(delivered); });
    }
    // Done before the assertions, because a failing ASSERT_TRUE returns from the test at once and
    // would leave the message manager behind for later tests.
    juce::MessageManager::deleteInstance();
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->status, Status::completed);
    EXPECT_TRUE(onMessageThread);
}

} // namespace
} // namespace velmora
