// The audition and render guards against a stand-in of the workspace: preview slots
// that free only when the test says so, a clock the test moves, and a job runner that
// records what it was handed.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/workflow/audition_guards.h"
#include "patterns/legacy_migration.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using desktop::AuditionGuards;

// Tests hand a StandInPort to an AuditionGuards and then play the part of the application around
// it. They flip the port's public flags, call startPendingAudition or pollRenderJob as a periodic
// tick would, and read the outcome from the guards' queries or the port's event log. Attaching a
// preview takes the slots, and they stay taken until a test sets slotsFree again. A job's work
// runs inside runJob but its completion is kept until finishJob, which leaves a gap for changing
// the project or cancelling. The port is declared before the guards that refer to it, so it
// outlives them.
struct Playback final : desktop::AuditionPlayback {
    bool playing = true;
    bool isPlaying() const override { return playing; }
};

struct StandInPort final : desktop::AuditionPort {
    DocumentSession documentSession{makeBlankSong("", SongSettings{}), std::nullopt, false, nullptr, nullptr};
    bool editable = true;
    bool closing = false;
    bool liveOutput = true;
    bool slotsFree = true;
    bool busy = false;
    bool cancel = false;
    bool runnerRefuses = false;
    const char* threadRefusal = nullptr; // the system refuses the job's thread with this sentence
    double now = 1000.0;
    juce::String jobLabel;
    // Calls in the order they arrived. The first test compares the whole list, so a new entry
    // pushed by any method here can break it.
    std::vector<std::string> events;
    std::vector<std::shared_ptr<Playback>> started;
    std::function<void()> pendingDone; // the completion of the job the runner took

    // A busy runner blocks editing too, which is how a render that is only waiting keeps the
    // document from changing.
    bool canEdit() const override { return editable && !busy; }
    bool isClosing() const override { return closing; }
    bool isIsolatedCheck() const override { return false; }
    void ensureAudioOutput() override {}
    void stopBrowserPreview(bool announce) override { events.push_back(announce ? "browser announced" : "browser"); }
    DocumentSession& session() override { return documentSession; }
    void collectRetiredPreviews() override {}
    // Reports the flag and changes nothing, so polling it repeatedly never frees a slot by itself.
    bool retireOutputPreviews() override { return slotsFree; }
    bool isLiveOutputReady() const override { return liveOutput; }
    // The port keeps its own reference to each playback, so a test can still end one through
    // started after the guards have been handed it.
    std::shared_ptr<desktop::AuditionPlayback> attachPreview(const Song& song) override
    {
        events.push_back("attach " + song.title);
        slotsFree = false; // the new preview holds a slot until the audio thread retires it
        started.push_back(std::make_shared<Playback>());
        return started.back();
    }
    // Only logs. The slot stays held after a detach, and that is what makes the next preview or
    // render wait.
    void detachOutputPreview() override { events.push_back("detach"); }
    bool isJobBusy() const override { return busy; }
    bool isCancelRequested() const override { return cancel; }
    // Reserves the runner without giving it work. A stale cancel request is cleared so that it
    // cannot drop the new reservation; a refused call leaves the label and the cancel flag as they
    // were.
    bool occupyJobRunner(const juce::String& label) override
    {
        if (busy)
            return false;
        busy = true;
        cancel = false;
        jobLabel = label;
        return true;
    }
    void vacateJobRunner() override { busy = false; }
    // False means the job was not taken and nothing changed. True does not prove that it ran: with
    // threadRefusal set, only the sentence is shown, neither work nor done is called and busy
    // stays false. A reservation made through occupyJobRunner counts as busy here, so it must be
    // vacated before the job is handed over.
    bool runJob(juce::String label, std::function<void()> work, std::function<void()> done) override
    {
        if (busy || runnerRefuses)
            return false;
        if (threadRefusal != nullptr) { // as the workspace's error hook says it
            showStatus(threadRefusal);
            return true;
        }
        busy = true;
        jobLabel = label;
        events.push_back("job " + label.toStdString());
        work();
        // The runner is freed before done is called, so a completion sees it idle. The lambda
        // holds this, so the port must stay in place until finishJob.
        pendingDone = [this, done] {
            busy = false;
            if (done)
                done();
        };
        return true;
    }
    void showStatus(const juce::String& text) override { events.push_back("status " + text.toStdString()); }
    double nowMilliseconds() const override { return now; }

    // The field is emptied before the call, so each completion runs once. With no job pending this
    // calls an empty function, which throws.
    void finishJob() { std::exchange(pendingDone, nullptr)(); }
    // Searches from the newest event back and cuts the seven characters of the prefix. The result
    // is empty when no status was shown.
    std::string lastStatus() const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->rfind("status ", 0) == 0)
                return it->substr(7);
        return {};
    }
};

Song named(const std::string& title)
{
    Song song;
    song.title = title;
    return song;
}

TEST(AuditionGuards, ASecondPreviewStartsOnlyOnceTheSlotsAreFree)
{
    StandInPort port;
    AuditionGuards guards(port);
    const auto first = guards.auditionSong(named("first"));
    EXPECT_NE(first, 0u);
    EXPECT_TRUE(guards.isAuditionPlaying());
    ASSERT_EQ(port.started.size(), 1u);

    const auto second = guards.auditionSong(named("second"));
    EXPECT_NE(second, first);
    // The first was released before the second was requested; its slot is still held.
    EXPECT_EQ(port.events, (std::vector<std::string>{"browser", "attach first", "browser", "detach"}));
    // The request counts as pending although no playback has been attached for it yet.
    EXPECT_TRUE(guards.isAuditionRequested());
    guards.startPendingAudition(); // a tick while the slot is held
    EXPECT_EQ(port.started.size(), 1u);

    port.slotsFree = true;
    guards.startPendingAudition();
    EXPECT_EQ(port.events.back(), "attach second");
    EXPECT_TRUE(guards.isAuditionPlaying());
    EXPECT_EQ(guards.auditionIdentity(), second);

    // An older identity releases nothing; a playback that ends is released by the tick.
    guards.releaseAudition(first);
    EXPECT_TRUE(guards.isAuditionPlaying());
    port.started.back()->playing = false;
    guards.startPendingAudition();
    EXPECT_FALSE(guards.isAuditionPlaying());
    // Ending the playback also retires its identity, so the identity returned for the second
    // request no longer matches.
    EXPECT_NE(guards.auditionIdentity(), second);
}

// Each change is made while the preview plays, and its effect is checked after one tick.
TEST(AuditionGuards, AnAuditionEndsWithItsDocumentStateOrOutput)
{
    struct Case {
        const char* name;
        std::function<void(StandInPort&)> change;
    } cases[]{
        {"commit",
         [](StandInPort& p) {
             Song song = p.documentSession.document();
             song.title = "Edited";
             // This edits the open project, while the next case replaces the project altogether.
             p.documentSession.commit(song, p.documentSession.beginEdit(), "Edit");
         }},
        {"other project",
         [](StandInPort& p) {
             p.documentSession.open(makeBlankSong("Other", SongSettings{}), std::nullopt, true, nullptr, nullptr);
         }},
        {"output lost", [](StandInPort& p) { p.liveOutput = false; }},
    };
    for (const auto& c : cases) {
        StandInPort port;
        AuditionGuards guards(port);
        guards.auditionSong(named("preview"));
        ASSERT_TRUE(guards.isAuditionPlaying()) << c.name;
        c.change(port);
        guards.startPendingAudition();
        EXPECT_FALSE(guards.isAuditionPlaying()) << c.name;
    }

    StandInPort port;
    port.editable = false;
    AuditionGuards guards(port);
    EXPECT_EQ(tests::refusalOf([&] { guards.auditionSong(named("preview")); }),
              "Finish the current recording or operation before auditioning.");
}

TEST(AuditionGuards, ARequestWaitsAtMostFiveSecondsForTheSlots)
{
    StandInPort port;
    port.slotsFree = false;
    AuditionGuards guards(port);
    guards.auditionSong(named("waiting"));
    // Requested at 1000, so at 6000 exactly five seconds have passed and the request still stands.
    port.now += 5000.0;
    guards.startPendingAudition();
    EXPECT_TRUE(guards.isAuditionRequested());
    // At 6001 the limit is exceeded. The refusal comes out of the tick, not out of auditionSong,
    // and the request is dropped with it.
    port.now += 1.0;
    EXPECT_EQ(tests::refusalOf([&] { guards.startPendingAudition(); }),
              "The previous audition is still releasing its audio graph. Try Preview again.");
    EXPECT_FALSE(guards.isAuditionRequested());
    EXPECT_TRUE(port.started.empty());
}

TEST(AuditionGuards, AnExportDuringAnAuditionWaitsForTheSlotsThenRuns)
{
    StandInPort port;
    AuditionGuards guards(port);
    guards.auditionSong(named("preview"));
    bool rendered = false, completed = false;
    // The preview still holds its slot, so the render only reserves the runner, under a label of
    // its own, and its work is not called yet.
    guards.releaseAuditionForRender(
        "Export song", std::make_shared<const Song>(named("source")), [&] { rendered = true; },
        [&] { completed = true; });
    EXPECT_FALSE(guards.isAuditionPlaying());
    EXPECT_TRUE(guards.isRenderWaiting());
    EXPECT_TRUE(port.busy); // editing is refused while it waits
    EXPECT_EQ(port.jobLabel, "Releasing audition for Export song");
    EXPECT_FALSE(rendered);

    port.slotsFree = true;
    guards.pollRenderJob();
    EXPECT_FALSE(guards.isRenderWaiting());
    EXPECT_EQ(port.jobLabel, "Export song");
    EXPECT_TRUE(rendered);
    port.finishJob();
    EXPECT_TRUE(completed);
}

TEST(AuditionGuards, AWaitingRenderIsDroppedWithItsSentence)
{
    struct Case {
        const char* name;
        std::function<void(StandInPort&)> meanwhile;
        const char* status;
    } cases[]{
        {"other project",
         [](StandInPort& p) {
             p.documentSession.open(makeBlankSong("Other", SongSettings{}), std::nullopt, true, nullptr, nullptr);
         },
         "Render cancelled because the active project changed. Existing files are unchanged."},
        {"cancel", [](StandInPort& p) { p.cancel = true; },
         "Render cancelled before preparation. Existing files are unchanged."},
        {"time-out", [](StandInPort& p) { p.now += 5001.0; },
         "Audition resources are still in use. Try export again when the previous preview has stopped."},
    };
    for (const auto& c : cases) {
        StandInPort port;
        port.slotsFree = false;
        AuditionGuards guards(port);
        bool rendered = false;
        guards.releaseAuditionForRender("Export song", std::make_shared<const Song>(), [&] { rendered = true; }, {});
        // The first poll changes nothing, which shows that the drop afterwards comes from the
        // case's own change.
        guards.pollRenderJob();
        ASSERT_TRUE(guards.isRenderWaiting()) << c.name;
        c.meanwhile(port);
        guards.pollRenderJob();
        EXPECT_FALSE(guards.isRenderWaiting()) << c.name;
        // A dropped render must give its reservation back, or editing would stay blocked.
        EXPECT_FALSE(port.busy) << c.name;
        EXPECT_FALSE(rendered) << c.name;
        EXPECT_EQ(port.lastStatus(), c.status) << c.name;
    }
}

TEST(AuditionGuards, ARenderThatChangesProjectOrIsCancelledSkipsItsCompletion)
{
    for (const bool cancel : {false, true}) {
        StandInPort port;
        AuditionGuards guards(port);
        bool completed = false;
        // No preview holds a slot, so the job starts within this call and its work is finished
        // before the change below.
        guards.releaseAuditionForRender(
            "Freeze", std::make_shared<const Song>(), [] {}, [&] { completed = true; });
        ASSERT_FALSE(guards.isRenderWaiting());
        // The cancel is set only now because occupying the runner clears the flag.
        if (cancel)
            port.cancel = true;
        else
            port.documentSession.open(makeBlankSong("Other", SongSettings{}), std::nullopt, true, nullptr, nullptr);
        port.finishJob();
        EXPECT_FALSE(completed);
        EXPECT_EQ(port.lastStatus(), "Render cancelled. Existing files and the active project are unchanged.");
    }
}

TEST(AuditionGuards, RenderRequestsTheRunnerCannotTakeAreNeverLostUnseen)
{
    StandInPort port;
    AuditionGuards guards(port);
    EXPECT_EQ(tests::refusalOf([&] {
                  guards.releaseAuditionForRender(
                      "Export", nullptr, [] {}, [] {});
              }),
              "A render requires its captured source project.");

    port.busy = true; // another job runs: dropped without a word
    guards.releaseAuditionForRender(
        "Export", std::make_shared<const Song>(), [] {}, [] {});
    EXPECT_FALSE(guards.isRenderWaiting());
    // This check has to come before the later steps: they share the port, and its log keeps every
    // status shown.
    EXPECT_TRUE(port.lastStatus().empty());

    port.busy = false;
    port.runnerRefuses = true; // the runner does not take the job it is handed
    guards.releaseAuditionForRender(
        "Export", std::make_shared<const Song>(), [] {}, [] {});
    EXPECT_EQ(port.lastStatus(), "Render cancelled before preparation. Existing files are unchanged.");
    EXPECT_FALSE(port.busy);

    // The system refuses the job's thread: its sentence stays on the status line, as in the box.
    port.runnerRefuses = false;
    port.threadRefusal = "Velmora could not start a worker thread: the system allows no more threads for this user.";
    guards.releaseAuditionForRender(
        "Export", std::make_shared<const Song>(), [] {}, [] {});
    // The guards must not cover the sentence with a cancellation message of their own, although
    // the work never ran.
    EXPECT_EQ(port.lastStatus(), port.threadRefusal);
    EXPECT_FALSE(port.busy);
    port.threadRefusal = nullptr;

    // A completion that arrives after the guards are gone does nothing.
    port.runnerRefuses = false;
    bool completed = false;
    {
        // These guards are destroyed while their completion is still stored in the port, which
        // outlives them.
        AuditionGuards shortLived(port);
        shortLived.releaseAuditionForRender(
            "Export", std::make_shared<const Song>(), [] {}, [&] { completed = true; });
    }
    port.finishJob();
    EXPECT_FALSE(completed);
}

} // namespace
} // namespace velmora
