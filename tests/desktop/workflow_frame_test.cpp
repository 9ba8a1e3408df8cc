// The workflow editor frame with a probe editor whose job waits on a latch: the
// Close / Cancel processing button and Escape, results that reach only a live frame
// of the same job, the freeze when the source changes, Apply and previews.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "desktop/workflow/workflow_panel.h"
#include "tests/desktop/desktop_fixtures.h"
#include "patterns/legacy_migration.h"
#include "tests/support/gui_session.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using desktop::WorkflowEditorCallbacks;
using desktop::workflow_detail::Panel;
namespace text = desktop::workflow_detail;

// The smallest editor that can stand in the frame. It has no controls of its own and only records
// what the frame asks of it, so the tests see the frame's behaviour alone.
class ProbeEditor final : public Panel {
public:
    using Panel::Panel;
    void layoutEditor(int width) override
    {
        laidOutWidth = width;
        // The frame takes the body's height from this value, which is why the first test expects a
        // body 300 high.
        contentHeight = 300;
    }
    void refreshActionButtons() override { ++buttonRefreshes; }
    int laidOutWidth = 0;
    int buttonRefreshes = 0;
};

// Opened by the test; a job's worker waits until it is.
struct Latch {
    // Both flags are atomic because the test thread and the worker thread share them: the test
    // sets `open` and reads `entered`, the worker does the reverse.
    std::atomic<bool> open{false};
    std::atomic<bool> entered{false};
    void wait()
    {
        // Set before the loop, so a test that sees it knows the worker is inside the job and will
        // stay there until the latch opens.
        entered = true;
        while (!open.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// The frame under test with a fake host around it. The callbacks read their answers from the plain
// fields and log their calls there, so a test steers the host by setting a field and checks it by
// reading one. `editor` is declared last because its callbacks point into the other members.
struct Frame {
    tests::GuiSession gui;
    std::shared_ptr<const Song> snapshot = std::make_shared<const Song>(makeBlankSong("", SongSettings{}));
    // Answer of isCurrent. Setting it to false plays the part of a project or selection that
    // changed under the editor.
    bool current = true;
    int closes = 0;
    bool applyResult = true;
    std::vector<std::string> appliedLabels;
    // The id the next preview gets. Zero stands for a preview that could not start.
    std::uint64_t nextPreview = 7;
    std::vector<std::uint64_t> previews;
    std::vector<std::uint64_t> released;
    // Shared with the job, which holds its own copy: a worker may still be waiting on the latch
    // after the editor is gone.
    std::shared_ptr<Latch> latch = std::make_shared<Latch>();
    // Counts how often a job's `done` ran. It is shared like the latch, so that a late result has
    // something valid to count on.
    std::shared_ptr<std::atomic<int>> doneRuns = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<ProbeEditor> editor;

    Frame()
    {
        WorkflowEditorCallbacks callbacks;
        callbacks.isCurrent = [this] { return current; };
        // The label is logged before the answer is given, so a refused apply leaves a label too.
        callbacks.apply = [this](Song, std::string label) {
            appliedLabels.push_back(label);
            return applyResult;
        };
        callbacks.preview = [this](Song) {
            previews.push_back(nextPreview);
            return nextPreview;
        };
        callbacks.releasePreview = [this](std::uint64_t id) { released.push_back(id); };
        // Closing is only counted. The editor stays alive afterwards, which lets a test go on
        // using it after a close.
        callbacks.close = [this] { ++closes; };
        editor = std::make_unique<ProbeEditor>(snapshot, callbacks, "Probe", "A probe editor.");
        editor->setSize(780, 620);
        editor->addToDesktop(0);
        editor->setVisible(true);
    }
    ~Frame()
    {
        // The order matters. The latch opens first so that the worker can end, then the editor
        // goes, and the short pump lets messages already posted arrive while the session and the
        // counters still exist.
        latch->open = true; // a worker still waiting finishes on its own
        editor.reset();
        tests::pumpFor(20);
    }

    // A job that waits for the latch; `done` counts.
    void startLatchedJob()
    {
        // The outer lambda may capture `this` because it runs before the call returns. The two
        // inner ones outlive it, so they hold shared copies of the latch and the counter instead.
        editor->runGuardedAction([this] {
            editor->run(
                "Probing...", [latch = latch](const AudioCleanupCallbacks&) { latch->wait(); },
                [runs = doneRuns] { ++*runs; });
        });
        // Waiting for `entered` makes sure the caller acts on a job in progress and not on one
        // that is still starting. A failed ASSERT leaves only this helper, not the test that
        // called it.
        ASSERT_TRUE(tests::pumpUntil([this] { return latch->entered.load(); }));
    }
    juce::String status() const { return editor->statusText(); }
    bool pressEscape() { return tests::pressKey(*editor, juce::KeyPress(juce::KeyPress::escapeKey)); }
};

TEST(WorkflowFrame, OpensIdleWithItsChromeAndRefusesAMissingSnapshot)
{
    Frame f;
    // The status and the layout are already in place when the fixture's constructor returns, so
    // nothing is pumped here.
    EXPECT_EQ(f.status(), "Edits are private until Apply. One Undo restores an applied edit.");
    EXPECT_EQ(f.editor->closeControl().getButtonText(), "Close");
    EXPECT_EQ(f.editor->closeControl().getComponentID(), "workflow.close");
    EXPECT_EQ(f.editor->state(), Panel::State::idle);
    // The body is at least 540 wide and as high as the editor says.
    EXPECT_GE(f.editor->laidOutWidth, 540);
    EXPECT_EQ(f.editor->body().getHeight(), 300);
    // A null snapshot is refused in the constructor itself, with std::invalid_argument, so no
    // half-usable editor comes to exist.
    EXPECT_EQ(tests::refusalOf<std::invalid_argument>([] { ProbeEditor editor(nullptr, {}, "Probe", "None"); }),
              "The project snapshot is unavailable.");
}

TEST(WorkflowFrame, EscapeCancelsARunningJobAndThenCloses)
{
    Frame f;
    f.startLatchedJob();
    EXPECT_EQ(f.editor->state(), Panel::State::running);
    EXPECT_EQ(f.status(), "Probing...");
    EXPECT_EQ(f.editor->closeControl().getButtonText(), "Cancel processing");
    // The body is switched off during the job while the close control stays in use as the way to
    // cancel.
    EXPECT_FALSE(f.editor->body().isEnabled());

    // A second start while one runs is ignored and leaves the status line alone.
    std::atomic<bool> secondRan{false};
    // Called without runGuardedAction, so this also shows that an ignored start does not throw.
    f.editor->run("Second", [&secondRan](const AudioCleanupCallbacks&) { secondRan = true; }, {});
    EXPECT_EQ(f.status(), "Probing...");

    // The first Escape only asks for the end. The frame is `cancelling`, not idle, because the
    // worker still waits on the latch.
    ASSERT_TRUE(f.pressEscape());
    EXPECT_EQ(f.status(), "Cancelling processing; the original remains unchanged.");
    EXPECT_EQ(f.editor->state(), Panel::State::cancelling);
    EXPECT_EQ(f.closes, 0); // the window stays open while the job ends

    // The job does not look at the cancellation and returns normally once the latch opens. The
    // frame must drop that result itself: `done` does not run and the status reads as cancelled.
    f.latch->open = true;
    ASSERT_TRUE(tests::pumpUntil([&] { return f.editor->state() == Panel::State::idle; }));
    EXPECT_EQ(f.status(), "Cancelled. Your original project is unchanged.");
    EXPECT_EQ(f.editor->closeControl().getButtonText(), "Close");
    EXPECT_TRUE(f.editor->body().isEnabled());
    EXPECT_EQ(f.doneRuns->load(), 0);
    EXPECT_FALSE(secondRan.load());

    // With no job left, the same key now closes: one key, two meanings, chosen by the state.
    ASSERT_TRUE(f.pressEscape());
    EXPECT_EQ(f.closes, 1);
}

TEST(WorkflowFrame, JobOutcomesEndOnTheStatusLine)
{
    // One way for a job to end per row. A progress value of 2.0 does not spoil a success, a std
    // exception shows its own text, and something thrown that is no std::exception, like the int
    // 42, gets the general text. A job that throws AudioCleanupCancelled unasked shows that
    // exception's text, not the one the frame uses after Cancel.
    struct Case {
        const char* name;
        std::function<void(const AudioCleanupCallbacks&)> work;
        int doneRuns;
        const char* status;
    } cases[]{
        {"success", [](const AudioCleanupCallbacks& c) { c.progress(2.0); }, 1, "Done."},
        {"refusal", [](const AudioCleanupCallbacks&) { throw std::invalid_argument("Cleanup refused."); }, 0,
         "Cleanup refused."},
        {"foreign", [](const AudioCleanupCallbacks&) { throw 42; }, 0,
         "Audio processing failed; the original project is unchanged."},
        {"cancelled inside", [](const AudioCleanupCallbacks&) { throw AudioCleanupCancelled(); }, 0,
         "Audio cleanup cancelled."},
    };
    for (const auto& c : cases) {
        // A new frame for each case, so the counter starts at 0 and no status text is left over
        // from the case before.
        Frame f;
        f.editor->runGuardedAction([&] {
            f.editor->run("Working...", c.work, [&f, runs = f.doneRuns] {
                ++*runs;
                // `done` may set the status, and its text must remain: the frame does not write
                // over it when it returns to idle.
                f.editor->setStatus("Done.");
            });
        });
        ASSERT_TRUE(tests::pumpUntil([&] { return f.editor->state() == Panel::State::idle; })) << c.name;
        EXPECT_EQ(f.doneRuns->load(), c.doneRuns) << c.name;
        EXPECT_EQ(f.status(), c.status) << c.name;
    }
}

TEST(WorkflowFrame, AWorkerThatCannotStartLeavesTheFrameIdle)
{
    Frame f;
    // `startWorker` is the replaceable step that launches the thread. Throwing from it plays the
    // case where the system has no thread to give, after `run` was called but before any work
    // began.
    f.editor->startWorker = [](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "The processing thread could not start.");
    };
    f.editor->runGuardedAction([&] { f.editor->run("Working...", [](const AudioCleanupCallbacks&) {}, {}); });
    EXPECT_EQ(f.editor->state(), Panel::State::idle);
    // Only the beginning is compared, because std::system_error appends the system's own
    // description of the error code to the text.
    EXPECT_TRUE(f.status().startsWith("The processing thread could not start."));
    EXPECT_EQ(f.editor->closeControl().getButtonText(), "Close");
    EXPECT_TRUE(f.editor->body().isEnabled());
    // Idle means a later job can start.
    f.editor->startWorker = [](std::function<void()> body) { std::thread(std::move(body)).detach(); };
    // A frame still marked as running would ignore this start, the latch would not be entered and
    // the helper would fail.
    f.startLatchedJob();
    EXPECT_EQ(f.editor->state(), Panel::State::running);
}

TEST(WorkflowFrame, AResultNeverReachesADestroyedFrame)
{
    Frame f;
    f.startLatchedJob();
    // The worker is still inside the latch and keeps it alive through its own copy, so opening it
    // afterwards is valid although the editor no longer exists.
    f.editor.reset(); // the window closed during the job
    f.latch->open = true;
    // The job ends now. Pumping gives its result the chance to arrive, without which a count of 0
    // would prove nothing.
    tests::pumpFor(100);
    EXPECT_EQ(f.doneRuns->load(), 0);
}

TEST(WorkflowFrame, AChangedSourceFreezesTheEditorAndCancelsItsJob)
{
    Frame f;
    f.editor->runGuardedAction([&] { f.editor->startPreview(Song{}); });
    ASSERT_EQ(f.editor->runningPreview(), 7u);
    f.nextPreview = 8;
    f.startLatchedJob(); // a job releases the preview
    EXPECT_EQ(f.released, (std::vector<std::uint64_t>{7}));

    // Nothing is sent to the editor; it has to ask isCurrent by itself.
    f.current = false;
    // The editor notices on its own timer; how soon is the timer's business, not a wall-clock
    // bound a loaded machine could break.
    ASSERT_TRUE(tests::pumpUntil([&] { return f.editor->isStale(); }));
    EXPECT_EQ(f.status(), "The project or source selection changed. Close and reopen this editor.");
    // `stale` covers the job's state: the worker is still waiting on the latch although the state
    // no longer says running.
    EXPECT_EQ(f.editor->state(), Panel::State::stale);
    EXPECT_FALSE(f.editor->body().isEnabled());

    f.latch->open = true;
    // The wait asks isRunning and not for the idle state, because a stale frame does not go back
    // to idle.
    ASSERT_TRUE(tests::pumpUntil([&] { return !f.editor->isRunning(); }));
    EXPECT_EQ(f.status(), "Cancelled. Your original project is unchanged.");
    EXPECT_EQ(f.doneRuns->load(), 0);

    // Frozen for good: actions do nothing, Apply and previews are refused, Close closes.
    bool ran = false;
    // A stale frame skips a guarded action without running it. The next two calls are therefore
    // made directly, so that their refusals can be seen.
    f.editor->runGuardedAction([&] { ran = true; });
    EXPECT_FALSE(ran);
    const std::string changed = text::sourceChangedText;
    EXPECT_EQ(tests::refusalOf([&] { f.editor->publishDraft(Song{}, "Edit"); }), changed);
    EXPECT_EQ(tests::refusalOf([&] { f.editor->startPreview(Song{}); }), changed);
    // Being current again does not thaw the editor. The pump gives its timer time to ask once more
    // before the check.
    f.current = true;
    tests::pumpFor(150);
    EXPECT_TRUE(f.editor->isStale());
    // The job has ended, so this closes at once instead of cancelling.
    f.editor->closeOrCancel();
    EXPECT_EQ(f.closes, 1);
}

TEST(WorkflowFrame, ApplyPublishesOnlyAChangedDraft)
{
    Frame f;
    f.editor->runGuardedAction([&] { f.editor->startPreview(Song{}); });
    // The draft is a plain copy of the snapshot. The frame compares the two and does not call the
    // host's apply, so the window stays open and no label is logged.
    f.editor->runGuardedAction([&] { f.editor->publishDraft(*f.snapshot, "Recording cleanup"); });
    EXPECT_EQ(f.status(), "This draft makes no change; no Undo entry was added.");
    EXPECT_TRUE(f.appliedLabels.empty());
    EXPECT_EQ(f.closes, 0);
    EXPECT_EQ(f.released, (std::vector<std::uint64_t>{7})); // Apply releases the preview

    Song changed = *f.snapshot;
    // A different title is enough to count as a change.
    changed.title = "Changed";
    f.editor->runGuardedAction([&] { f.editor->publishDraft(changed, "Recording cleanup"); });
    EXPECT_EQ(f.appliedLabels, (std::vector<std::string>{"Recording cleanup"}));
    EXPECT_EQ(f.closes, 1);

    // The host refuses now. The status tells it and the window stays open, so `closes` remains at
    // the 1 from the apply before.
    f.applyResult = false;
    f.editor->runGuardedAction([&] { f.editor->publishDraft(changed, "Recording cleanup"); });
    EXPECT_EQ(f.status(), "The edit could not be published. Your original project was retained.");
    EXPECT_EQ(f.closes, 1);
}

TEST(WorkflowFrame, PreviewsRunOneAtATime)
{
    Frame f;
    f.editor->runGuardedAction([&] { f.editor->startPreview(Song{}); });
    // A different id, so that the log shows which of the two previews was released.
    f.nextPreview = 9;
    f.editor->runGuardedAction([&] { f.editor->startPreview(Song{}); });
    // Starting the second preview released the first: 7 is in the log while 9 is the one running.
    EXPECT_EQ(f.released, (std::vector<std::uint64_t>{7}));
    EXPECT_EQ(f.editor->runningPreview(), 9u);
    f.editor->stopPreview();
    EXPECT_EQ(f.released, (std::vector<std::uint64_t>{7, 9}));
    f.editor->stopPreview(); // nothing left to release
    EXPECT_EQ(f.released.size(), 2u);

    // An id of 0 is treated as a failure to start, and the guarded action puts the reason on the
    // status line.
    f.nextPreview = 0;
    f.editor->runGuardedAction([&] { f.editor->startPreview(Song{}); });
    EXPECT_EQ(f.status(), "The preview could not start. Reconnect the output and try again.");

    f.nextPreview = 11;
    f.editor->runGuardedAction([&] { f.editor->startPreview(Song{}); });
    f.editor->closeOrCancel(); // Close releases the preview, then closes
    EXPECT_EQ(f.released.back(), 11u);
    EXPECT_EQ(f.closes, 1);

    // Without an isCurrent callback the editor is not taken for stale: the action runs and gets as
    // far as finding that no preview callback exists.
    ProbeEditor silent(f.snapshot, {}, "Probe", "No callbacks.");
    silent.runGuardedAction([&] { silent.startPreview(Song{}); });
    EXPECT_EQ(silent.statusText(), "An audio output is not available for preview.");
}

} // namespace
} // namespace velmora
