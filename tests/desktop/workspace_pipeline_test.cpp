/*
 * Drives whole workspaces through their edit pipeline and checks what a user would notice: undo
 * steps, refreshes, the title, the status line, dialogs and saved files. An edit passes the
 * canEdit gate and the pending plug-in settings, changes the song, and then becomes an undo step
 * that the status line names. Jobs run on a worker thread, and their results arrive through the
 * message loop, so the tests pump that loop before they look. OpenWorkspace serves the tests of
 * edits, jobs and closing; TallSong those that need a timeline taller than its view or the save
 * chooser.
 */
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/workspace.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "model/song.h"
#include "patterns/parts.h"
#include "tests/desktop/chooser_parts.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"
#include "tests/desktop/peer_clicks.h"
#include "tests/support/gui_session.h"
#include "tests/support/private_user_folders.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/setup_skip.h"
#include "theme/wrapped_label_text.h"

namespace velmora::desktop {

namespace {

// An isolated workspace on the desktop, counting its refreshes through the title.
struct OpenWorkspace {
    // Declared before the workspace, the session is set up first and torn down last, so the
    // workspace lives entirely inside it.
    tests::GuiSession gui;
    std::unique_ptr<Workspace> workspace = std::make_unique<Workspace>(true);
    int refreshes = 0;
    juce::String title;

    OpenWorkspace()
    {
        // The counter is compared with absolute numbers later, so the set-up calls below must not
        // reach this callback themselves.
        workspace->onTitleChanged = [this](const juce::String& text) {
            ++refreshes;
            title = text;
        };
        workspace->addToDesktop(0);
        workspace->setVisible(true);
        workspace->showStartPage(false); // the status line lies under Home
    }
    ~OpenWorkspace()
    {
        // Dialogs a test left open are dismissed first, and the loop is pumped so that their
        // callbacks run while the workspace still exists. The explicit reset then closes the
        // workspace before the title and counter, which its callback writes to, are destroyed. A
        // test that has already reset the workspace makes that last step a no-op.
        while (juce::Component::getCurrentlyModalComponent() != nullptr)
            juce::Component::getCurrentlyModalComponent()->exitModalState(0);
        tests::pumpFor(20);
        workspace.reset();
    }
    juce::String status() const { return workspace->statusLine().getText(); }
    std::size_t undoSteps() const { return workspace->session().undoCount(); }
};

void renameSong(Song& song)
{
    song.title = "Night drive";
}

// A refresh and an undo step are separate results: an edit that leaves the song equal still
// refreshes once but adds no step, while a refused or throwing edit does neither.
TEST(EditPipeline, OneChangeIsOneUndoStepAndEveryEditRefreshes)
{
    struct Case {
        const char* name;
        std::function<void(Workspace&)> block; // makes canEdit false, or nothing
        std::function<void(Song&)> change;
        std::size_t undoSteps;
        int refreshes;
        const char* title; // the song's title afterwards
        const char* status; // empty: the status line is untouched
    };
    const Case cases[] = {
        {"one change", {}, renameSong, 1, 1, "Night drive", "Rename project"}, // named by its undo label
        {"an unchanged song", {}, [](Song&) {}, 0, 1, "Untitled project", ""},
        {"a throwing change",
         {},
         [](Song& song) {
             // The title is altered before the throw, so the expected "Untitled project" proves
             // that a half-made change is thrown away as a whole.
             song.title = "Half done";
             throw std::invalid_argument("That bar does not exist.");
         },
         0,
         0,
         "Untitled project",
         "That bar does not exist."},
        {"a held take", [](Workspace& w) { w.trackRecording = std::make_shared<Workspace::TrackRecording>(); },
         renameSong, 0, 0, "Untitled project", ""},
        {"an open recording", [](Workspace& w) { w.finishPending = true; }, renameSong, 0, 0, "Untitled project", ""},
    };
    for (const Case& c : cases) {
        OpenWorkspace open;
        Workspace& w = *open.workspace;
        const juce::String before = open.status();
        if (c.block)
            c.block(w);
        // An empty std::function converts to false, so a row without a block expects an editable
        // workspace.
        EXPECT_EQ(w.canEdit(), !c.block) << c.name;
        w.edit(c.change);
        EXPECT_EQ(open.undoSteps(), c.undoSteps) << c.name;
        EXPECT_EQ(open.refreshes, c.refreshes) << c.name;
        EXPECT_EQ(w.currentSong().title, c.title) << c.name;
        EXPECT_EQ(open.status(), std::string(c.status).empty() ? before : juce::String(c.status)) << c.name;
    }
}

// The message reaches the status line in both cases. Where it goes besides depends on
// alertsInSelfCheck: to standard error, or into a box, but not to both.
TEST(EditPipeline, AFailureShowsAWarningBoxOnlyWhereSomeoneWatches)
{
    struct Case {
        const char* name;
        bool alertsInSelfCheck;
        bool box;
    };
    const Case cases[] = {
        {"a check's workspace writes to standard error", false, false},
        {"unless the check asks for boxes", true, true},
    };
    for (const Case& c : cases) {
        OpenWorkspace open;
        Workspace& w = *open.workspace;
        w.alertsInSelfCheck = c.alertsInSelfCheck;
        testing::internal::CaptureStderr();
        w.runGuarded([] { throw std::runtime_error("The selected audio clip no longer exists."); });
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(open.status(), juce::String("The selected audio clip no longer exists.")) << c.name;
        EXPECT_EQ(err, c.box ? "" : "The selected audio clip no longer exists.\n") << c.name;
        auto* box = tests::modalAlert();
        // Fatal, because the lines below dereference the box. A box that did open stays open here,
        // and the fixture's destructor dismisses it.
        ASSERT_EQ(box != nullptr, c.box) << c.name;
        if (box != nullptr) {
            EXPECT_EQ(box->getName(), juce::String("Velmora")) << c.name;
            EXPECT_EQ(tests::alertMessage(*box), juce::String("The selected audio clip no longer exists.")) << c.name;
        }
    }
}

TEST(EditPipeline, TheTitleFollowsTheProjectAndItsUnsavedState)
{
    OpenWorkspace open;
    open.workspace->edit(renameSong);
    // The text holds bytes beyond ASCII, so it has to go through fromUTF8. The trailing asterisk
    // marks unsaved changes and belongs to the window title only, not to displayName.
    EXPECT_EQ(open.title, juce::String::fromUTF8("Velmora \xe2\x80\x94 Night drive *"));
    EXPECT_EQ(open.workspace->displayName(), juce::String("Night drive"));
}

// The job spins until it is released, which keeps the workspace busy while an edit, a worker edit
// and an undo are tried. They are dropped rather than queued: once the job has ended there is
// still no undo step.
TEST(EditPipeline, NoEditWhileAJobRuns)
{
    OpenWorkspace open;
    Workspace& w = *open.workspace;
    std::atomic<bool> release{false};
    w.runJob("Saving project",
             [&] {
                 while (!release.load())
                     std::this_thread::yield();
             },
             {});
    EXPECT_FALSE(w.canEdit());
    w.edit(renameSong);
    w.editOnWorker("Renaming", renameSong);
    w.applyHistory(false);
    // Released ahead of the first fatal check, since an early return would leave the worker
    // spinning on a flag that nobody sets any more.
    release = true;
    ASSERT_TRUE(tests::pumpUntil([&] { return w.canEdit(); }));
    EXPECT_EQ(open.undoSteps(), 0u);
    EXPECT_EQ(open.status(), juce::String("Ready"));
}

TEST(EditPipeline, AWorkerEditCommitsOnceOrIsCancelledByAClickOnTheStatusLine)
{
    {
        OpenWorkspace open;
        Workspace& w = *open.workspace;
        w.editOnWorker("Renaming", renameSong);
        // The undo step is expected as soon as isJobRunning turns false, so the job has to count
        // as running until its result is committed on the message thread.
        ASSERT_TRUE(tests::pumpUntil([&] { return !w.isJobRunning(); }));
        EXPECT_EQ(open.undoSteps(), 1u);
        EXPECT_EQ(w.currentSong().title, "Night drive");
        EXPECT_EQ(open.status(), juce::String("Rename project")); // the committed edit names itself
    }
    {
        OpenWorkspace open;
        Workspace& w = *open.workspace;
        std::atomic<bool> release{false};
        // The change never looks at the cancel request. It runs to its end and sets the title, and
        // cancelling works by not committing the result.
        w.editOnWorker("Renaming", [&](Song& song) {
            while (!release.load())
                std::this_thread::yield();
            song.title = "Night drive";
        });
        // The workspace's timer shows the job's progress.
        EXPECT_TRUE(tests::pumpUntil([&] { return open.status() == "Renaming  0%  - Escape cancels"; }))
            << open.status();
        tests::clickThroughPeer(w.statusLine());
        EXPECT_TRUE(w.isCancelRequested());
        release = true;
        ASSERT_TRUE(tests::pumpUntil([&] { return !w.isJobRunning(); }));
        EXPECT_EQ(open.status(), juce::String("Edit cancelled. Project unchanged."));
        EXPECT_EQ(open.undoSteps(), 0u);
        EXPECT_EQ(w.currentSong().title, "Untitled project");
    }
}

// The same key has two meanings. On an idle workspace it opens the box with the full status text;
// while a job runs it requests cancellation instead. Both halves run for each key, in a fresh
// workspace.
TEST(EditPipeline, ReturnOrSpaceOnTheFocusedStatusLineCancelsTheJob)
{
    for (const int key : {int(juce::KeyPress::returnKey), int(juce::KeyPress::spaceKey)}) {
        OpenWorkspace open;
        Workspace& w = *open.workspace;
        w.statusLine().grabKeyboardFocus();
        if (!w.statusLine().hasKeyboardFocus(false))
            VELMORA_SKIP_WITHOUT_SETUP() << "this display gives no keyboard focus";
        // Idle: nothing to cancel; the key shows the whole status text instead.
        EXPECT_TRUE(tests::pressKey(w, juce::KeyPress(key)));
        EXPECT_FALSE(w.isCancelRequested());
        ASSERT_TRUE(tests::pumpUntil([] { return tests::modalAlert() != nullptr; }));
        EXPECT_EQ(tests::modalAlert()->getName(), juce::String("Velmora status"));
        // The box took the keyboard focus, so it is dismissed, its closing is pumped through, and
        // the status line is focused again before the second half.
        tests::modalAlert()->exitModalState(0);
        tests::pumpFor(20);
        w.statusLine().grabKeyboardFocus();
        std::atomic<bool> release{false};
        w.runJob("Exporting",
                 [&] {
                     while (!release.load())
                         std::this_thread::yield();
                 },
                 {});
        EXPECT_TRUE(tests::pressKey(w, juce::KeyPress(key)));
        EXPECT_TRUE(w.isCancelRequested());
        release = true;
        ASSERT_TRUE(tests::pumpUntil([&] { return !w.isJobRunning(); }));
    }
}

TEST(EditPipeline, AClickOnTheIdleStatusLineShowsTheWholeText)
{
    OpenWorkspace open;
    tests::clickThroughPeer(open.workspace->statusLine());
    ASSERT_TRUE(tests::pumpUntil([] { return tests::modalAlert() != nullptr; }));
    EXPECT_EQ(tests::modalAlert()->getName(), juce::String("Velmora status"));
    EXPECT_EQ(tests::alertMessage(*tests::modalAlert()),
              juce::String("Ready | Draw notes or load a project to start producing."));
}

// The edit flips whichever loop state the new song starts with, so the test does not depend on
// that default. With a loop at the start, the edit removes it, undo brings it back and redo
// removes it again. The workspace's own loop switch has to follow the song each time. The undo
// count goes 1, 0, 1.
TEST(EditPipeline, UndoAndRedoFollowTheHistoryAndTheLoopSwitch)
{
    OpenWorkspace open;
    Workspace& w = *open.workspace;
    const int before = open.refreshes;
    w.applyHistory(false); // nothing to undo: nothing happens
    EXPECT_EQ(open.refreshes, before);

    const bool looped = w.currentSong().loopRange.has_value();
    w.edit([&](Song& song) {
        if (looped)
            song.loopRange.reset();
        else
            song.loopRange = TimelineLoopRange{0, 3840};
    });
    w.applyHistory(false);
    EXPECT_EQ(w.currentSong().loopRange.has_value(), looped);
    EXPECT_EQ(w.isLoopOn(), looped);
    w.applyHistory(true);
    EXPECT_EQ(w.currentSong().loopRange.has_value(), !looped);
    EXPECT_EQ(w.isLoopOn(), !looped);
    EXPECT_EQ(open.undoSteps(), 1u);
}

// Refreshing only requests a panel synchronisation, and requests made before the message loop runs
// again are merged into one.
TEST(EditPipeline, ThreeRefreshesPostOnePanelSynchronisation)
{
    OpenWorkspace open;
    Workspace& w = *open.workspace;
    // Lets a synchronisation posted during set-up run first; otherwise it would be counted among
    // those of the three refreshes.
    tests::pumpFor(20);
    const int before = w.panelSyncCount();
    w.refresh();
    w.refresh();
    w.refresh();
    ASSERT_TRUE(tests::pumpUntil([&] { return w.panelSyncCount() > before; }));
    // A second synchronisation would arrive only now, after the wait above has already been
    // satisfied by the first.
    tests::pumpFor(20);
    EXPECT_EQ(w.panelSyncCount(), before + 1);
}

// A plug-in editor that cannot write its pending settings now.
struct StuckPluginEditor {
    bool capturable = false;
    bool pending = true;
    int discarded = 0;

    void install(Workspace& w)
    {
        w.pluginEdits.commit = [this] { return capturable; };
        w.pluginEdits.hasPending = [this] { return pending; };
        w.pluginEdits.discard = [this] {
            pending = false;
            capturable = true;
            return ++discarded;
        };
    }
};

// Searches direct children only, which is where an AlertWindow keeps its buttons, and returns null
// when none has the text.
juce::Button* button(juce::Component& dialog, const juce::String& text)
{
    for (auto* child : dialog.getChildren())
        if (auto* found = dynamic_cast<juce::Button*>(child); found != nullptr && found->getButtonText() == text)
            return found;
    return nullptr;
}

// Each row starts an edit that cannot capture the plug-in's settings, answers the dialog in its
// own way and then expects no undo step. Even after a successful retry the edit is not replayed;
// the user is told to repeat it.
TEST(UncapturedPluginEdit, TheEditWaitsForTheAnswerAndIsNeverRepeated)
{
    struct Case {
        const char* name;
        std::function<void(juce::AlertWindow&)> answer;
        bool captureNow; // the plug-in answers again before the user does
        const char* status;
        int discarded;
        // These two have defaults so that rows which need neither can leave them out.
        std::function<void(Workspace&)> meanwhile = {}; // happens while the dialog is open
        bool asksAgain = false; // the dialog comes back
    };
    const auto press = [](int key) {
        return [key](juce::AlertWindow& dialog) { tests::pressKey(dialog, juce::KeyPress(key)); };
    };
    // In the last row the same song is opened again as a new project. The plug-in could answer by
    // then, yet the reply must be refused, so it is the change of project that counts and not a
    // difference in the song.
    const Case cases[] = {
        {"Return tries again and succeeds", press(juce::KeyPress::returnKey), true,
         "Plug-in settings saved. Repeat your edit.", 0},
        {"Escape cancels", press(juce::KeyPress::escapeKey), true, "", 0},
        {"use confirmed settings",
         [](juce::AlertWindow& dialog) { tests::clickThroughPeer(*button(dialog, "Use confirmed settings")); }, false,
         "Unsaved plug-in changes were left out; each plug-in uses its last saved settings.", 1},
        {"Return when the plug-in still cannot answer", press(juce::KeyPress::returnKey), false, "", 0, {}, true},
        {"another project opened meanwhile", press(juce::KeyPress::returnKey), true,
         "The active project changed. Try the command again.", 0,
         [](Workspace& w) { w.session().open(w.currentSong(), std::nullopt, false, nullptr, nullptr); }},
    };
    for (const Case& c : cases) {
        OpenWorkspace open;
        Workspace& w = *open.workspace;
        StuckPluginEditor editor;
        editor.install(w);
        const juce::String before = open.status();
        w.edit(renameSong);
        auto* dialog = tests::modalAlert();
        ASSERT_NE(dialog, nullptr) << c.name;
        EXPECT_EQ(dialog->getName(), juce::String("Plug-in change not saved")) << c.name;
        EXPECT_TRUE(tests::alertMessage(*dialog).contains(
            "Use confirmed settings to keep editing with each plug-in's last saved settings."))
            << c.name;
        w.edit(renameSong); // a second request while the dialog is open is dropped
        EXPECT_EQ(tests::modalAlert(), dialog) << c.name;

        // Set only after the dialog is up, so the first attempt has failed whatever the row says,
        // and only the retry can see the new value.
        editor.capturable = c.captureNow;
        if (c.meanwhile)
            c.meanwhile(w);
        // A retry that fails opens a new dialog, so waiting for "no dialog" would never end in
        // that row. The safe pointer turns null when this particular dialog is deleted.
        juce::Component::SafePointer<juce::AlertWindow> answered(dialog);
        c.answer(*dialog);
        ASSERT_TRUE(tests::pumpUntil([&] { return answered == nullptr; })) << c.name; // deleted when dismissed
        // Gives a dialog that comes back the time to open before its presence or absence is
        // checked.
        tests::pumpFor(20);
        EXPECT_EQ(tests::modalAlert() != nullptr, c.asksAgain) << c.name;
        if (auto* again = tests::modalAlert())
            EXPECT_TRUE(tests::alertMessage(*again).contains("Use confirmed settings to keep editing with")) << c.name;
        EXPECT_EQ(open.status(), std::string(c.status).empty() ? before : juce::String(c.status)) << c.name;
        EXPECT_EQ(editor.discarded, c.discarded) << c.name;
        EXPECT_EQ(open.undoSteps(), 0u) << c.name;
        EXPECT_EQ(w.currentSong().title, "Untitled project") << c.name;
    }
}

// These paths report through the status line and open no dialog. The last row uses the ordinary
// edit, which does ask when a change is pending: with nothing pending there is nothing to give up,
// so it only reports the failure.
TEST(UncapturedPluginEdit, TheOtherEntriesSayWhatStopsThem)
{
    struct Case {
        const char* name;
        bool pending;
        std::function<void(Workspace&)> run;
        const char* status;
    };
    const Case cases[] = {
        {"a worker edit", true, [](Workspace& w) { w.editOnWorker("Renaming", renameSong); },
         "Apply plug-in changes first."},
        {"undo", true, [](Workspace& w) { w.applyHistory(false); },
         "A plug-in change has not been saved yet. If audio stopped, choose File > Save to keep your work with the "
         "plug-in's last saved settings, or reconnect audio and try again."},
        {"nothing pending to offer", false, [](Workspace& w) { w.edit(renameSong); },
         "A plug-in could not save its current settings."},
    };
    for (const Case& c : cases) {
        OpenWorkspace open;
        Workspace& w = *open.workspace;
        StuckPluginEditor editor;
        editor.install(w);
        editor.pending = c.pending;
        c.run(w);
        EXPECT_EQ(open.status(), juce::String(c.status)) << c.name;
        EXPECT_EQ(tests::modalAlert(), nullptr) << c.name;
        EXPECT_FALSE(w.isJobRunning()) << c.name;
        EXPECT_EQ(open.undoSteps(), 0u) << c.name;
    }
}

// Closing must request cancellation, wait for the worker and keep dispatching messages meanwhile.
// The worker ends only after a message it posted has run, so a destructor that merely joined the
// thread would hang. The waiting also keeps the local flags valid, as the worker refers to them.
TEST(Workspace, ClosingWaitsForTheRunningJobAndRunsNoCompletion)
{
    OpenWorkspace open;
    Workspace& w = *open.workspace;
    std::atomic<bool> messageRan{false};
    std::atomic<bool> finished{false};
    bool completed = false;
    w.runJob(
        "Exporting",
        [&] {
            // The job needs the message loop once more before it sees the cancel request.
            juce::MessageManager::callAsync([&] { messageRan = true; });
            while (!messageRan.load() || !w.isCancelRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            finished = true;
        },
        [&] { completed = true; });
    open.workspace.reset();
    EXPECT_TRUE(finished.load());
    // A completion posted just before the workspace went would run during this pumping.
    tests::pumpFor(30);
    EXPECT_FALSE(completed);
}

TEST(Workspace, AnIsolatedWorkspaceKeepsToItsOwnFiles)
{
    OpenWorkspace open;
    Workspace& w = *open.workspace;
    EXPECT_TRUE(w.isIsolated());
    EXPECT_EQ(w.recoveryPersistence(), nullptr);
    EXPECT_TRUE(w.recentProjectsFile().getFileName().endsWith("velmora-recent-projects.json"));
    // Copied out, because the path is needed after the workspace is gone.
    const juce::File recent = w.recentProjectsFile();
    EXPECT_EQ(w.displayName(), juce::String("Untitled project"));
    EXPECT_FALSE(w.session().hasUnsavedChanges() && w.session().projectPath().has_value());
    EXPECT_EQ(w.getWidth(), 1600);
    EXPECT_EQ(w.getHeight(), 928);
    EXPECT_TRUE(w.canEdit());
    open.workspace.reset();
    EXPECT_FALSE(recent.exists());
}

// ---- What a musician sees after an edit: the status line names an edit whose result
// is out of sight, a new track comes into view selected, long sentences are read whole,
// and Return in the save chooser's file field saves.

// A song of sixteen instrument tracks, more than a 1440 x 900 window shows at once.
struct TallSong : tests::DesktopWorkspace {
    TallSong()
    {
        openBlankSong();
        workspace->edit([](Song& song) {
            while (song.tracks.size() < 16)
                addPart(song, 5, "Part " + std::to_string(song.tracks.size() + 1));
        });
        workspace->setSize(1440, 900);
        show();
        select(0);
        tests::pumpFor(50);
    }
    void select(int index)
    {
        // Only the track index is replaced; the rest of the current selection is kept.
        auto selection = workspace->selection();
        selection.selectedTrackIndex = index;
        workspace->select(selection);
    }
    // Whether the whole timeline row of the track lies inside the viewport's view.
    bool rowInView(int index)
    {
        auto& view = workspace->timelineViewportComponent();
        const int height = workspace->timelineViewSettings().rowHeight;
        // The rectangle is one pixel wide and moved to the view's left edge, so horizontal
        // scrolling cannot affect the answer. The row's top is the ruler height plus the heights
        // of the rows above it, and a partly visible row counts as out of view.
        const juce::Rectangle<int> row(0, desktop::TimelineView::rulerHeight + index * height, 1, height);
        return view.getViewArea().contains(row.withX(view.getViewPositionX()));
    }
};

// An added track must end up selected and scrolled into view; an edit to the selected track must
// be named in the status line. The status is set to "Before" first, so an action that reports
// nothing is caught.
TEST(EditFeedback, AnEditOutOfSightIsNamedAndANewTrackComesIntoView)
{
    struct Case {
        const char* action;
        std::function<void(TallSong&)> run;
        const char* status;
        bool addsTrack;
    };
    // The effect picker answered with its first offered effect.
    const auto chooseFirstEffect = [](TallSong& w) {
        w.ws().selfCheckMenuChooser = [](const juce::PopupMenu&) { return 1; };
    };
    const Case cases[] = {
        {"an edit that adds an instrument track",
         [](TallSong& w) { w.ws().edit([](Song& song) { addPart(song, 5, "New part"); }); }, "Add track", true},
        {"an edit that adds an audio track",
         [](TallSong& w) { w.ws().edit([](Song& song) { addAudioTrack(song, "Audio"); }); }, "Add track", true},
        {"Add effect on the selected track",
         [chooseFirstEffect](TallSong& w) {
             chooseFirstEffect(w);
             w.ws().showEffects(true);
         },
         "Edit plug-ins", false},
        {"a factory sound on the selected track", [](TallSong& w) { w.ws().loadPreset("polysynth-1"); },
         "Change instrument", false},
        {"a factory sound with no instrument track selected",
         [](TallSong& w) {
             // The new audio track becomes the selected one, so the preset finds no instrument
             // there and has to add a track of its own. Setting the status again wipes the "Add
             // track" of this preparation, which would otherwise satisfy the check.
             w.ws().edit([](Song& song) { addAudioTrack(song, "Audio"); });
             w.ws().showStatus("Before");
             w.ws().loadPreset("polysynth-1");
         },
         "Add track", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        TallSong w;
        const std::size_t before = w.ws().currentSong().tracks.size();
        // If the last row were already visible, finding the new one in view would prove little.
        ASSERT_FALSE(w.rowInView(static_cast<int>(before) - 1)); // the last track is below the fold
        w.ws().showStatus("Before");
        c.run(w);
        tests::pumpFor(50);
        EXPECT_EQ(w.status(), juce::String(c.status));
        if (!c.addsTrack)
            continue;
        // The new track is the last one. From 16 tracks a single addition gives index 16; the row
        // that adds two gives 17.
        const int added = static_cast<int>(w.ws().currentSong().tracks.size()) - 1;
        ASSERT_GE(added, static_cast<int>(before));
        EXPECT_EQ(w.ws().selection().selectedTrackIndex, added);
        EXPECT_TRUE(w.rowInView(added));
    }
}

TEST(EditFeedback, AnActionsOwnSentenceStaysAndAnEditThatChangedNothingSaysNothing)
{
    TallSong w;
    w.ws().showStatus("Before");
    w.ws().edit([](Song&) {});
    EXPECT_EQ(w.status(), juce::String("Before"));
    // The sentence is shown from inside the change, before the edit is committed. The pipeline
    // would then put the undo label there, and must notice that the action has already spoken.
    w.ws().edit([&w](Song& song) {
        song.tracks[0].muted = true;
        w.ws().showStatus("Muted the first part.");
    });
    EXPECT_EQ(w.status(), juce::String("Muted the first part."));
}

// A screen reader reads the status line's description: it is the sentence shown, whoever
// shows it, not the one before.
TEST(EditFeedback, TheStatusLinesDescriptionIsTheSentenceShown)
{
    TallSong w;
    auto& line = w.ws().statusLine();
    const struct {
        const char* way;
        std::function<void(const juce::String&)> show;
    } ways[] = {
        {"showStatus", [&](const juce::String& text) { w.ws().showStatus(text); }},
        {"the line's own text", [&](const juce::String& text) { line.setText(text, juce::dontSendNotification); }},
    };
    for (const auto& way : ways) {
        // Two sentences in a row are needed: the second shows that the description follows a
        // change and does not lag one text behind.
        for (const juce::String sentence : {"Muted the first part.", "Unmuted the first part."}) {
            SCOPED_TRACE(juce::String(way.way) + ": " + sentence);
            way.show(sentence);
            EXPECT_TRUE(tests::pumpUntil([&] { return line.getDescription() == sentence; })) << line.getDescription();
            EXPECT_EQ(line.getTooltip(), sentence);
            // There may be no accessibility handler, so it is checked only where one exists.
            if (auto* handler = line.getAccessibilityHandler())
                EXPECT_EQ(handler->getDescription(), sentence);
        }
    }
}

// Proves the wrapping in steps: the sentence is too wide for one line, its arrangement holds every
// character inside the label, and the painted label matches that arrangement.
TEST(EditFeedback, ALongStatusSentenceIsShownWhole)
{
    TallSong w;
    const juce::String sentence = "Recovered unsaved work from the last session. Choose File > Save As to keep it; "
                                  "the recovery copy stays where it is.";
    w.ws().showStatus(sentence);
    tests::pumpFor(20);
    auto& line = w.ws().statusLine();
    ASSERT_GT(line.getWidth(), 0);
    ASSERT_GT(line.getFont().getStringWidthFloat(sentence),
              static_cast<float>(line.getWidth())); // too long for one line

    auto arranged = arrangeWrappedLabelText(line, line.getLookAndFeel().getLabelFont(line));
    EXPECT_TRUE(arranged.whole);
    juce::String shown;
    // The text is rebuilt from the glyphs to reveal anything cut off or replaced by an ellipsis.
    // Spaces are left out of the comparison because a line break may swallow one.
    for (int i = 0; i < arranged.glyphs.getNumGlyphs(); ++i)
        shown << juce::String::charToString(arranged.glyphs.getGlyph(i).getCharacter());
    EXPECT_EQ(shown.removeCharacters(" "), sentence.removeCharacters(" "));
    const auto box = arranged.glyphs.getBoundingBox(0, -1, true);
    EXPECT_TRUE(line.getLocalBounds().toFloat().expanded(0.5f).contains(box)) << box.toString();
    EXPECT_EQ(line.getTooltip(), sentence);

    // Painted on two lines: ink in the upper and in the lower half of the line.
    const juce::Image picture = line.createComponentSnapshot(line.getLocalBounds(), true, 1.0f);
    const juce::Colour background = picture.getPixelAt(1, 1);
    // Looks for a pixel whose brightness is more than 0.3 away from the background, in either
    // direction so that it works on light and dark themes. Six pixels at each side are left out to
    // keep clear of the edges.
    const auto inkBetween = [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = 6; x < picture.getWidth() - 6; ++x)
                if (picture.getPixelAt(x, y).getBrightness() - background.getBrightness() > 0.3f
                    || background.getBrightness() - picture.getPixelAt(x, y).getBrightness() > 0.3f)
                    return true;
        return false;
    };
    const int middle = picture.getHeight() / 2;
    EXPECT_TRUE(inkBetween(1, middle - 1));
    EXPECT_TRUE(inkBetween(middle + 1, picture.getHeight() - 1));

    // And what is painted is that arrangement, not a squeezed or cut line: the label's
    // picture matches the arranged glyphs drawn on its background.
    juce::Image expected(juce::Image::ARGB, picture.getWidth(), picture.getHeight(), true);
    {
        // The Graphics object ends with this block, so the drawing is complete before the pixels
        // are read.
        juce::Graphics g(expected);
        g.fillAll(background);
        g.setColour(line.findColour(juce::Label::textColourId));
        arranged.glyphs.draw(g);
    }
    int differing = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            if (std::abs(picture.getPixelAt(x, y).getBrightness() - expected.getPixelAt(x, y).getBrightness()) > 0.25f)
                ++differing;
    // Fewer than one pixel in a hundred may differ clearly, which leaves room for anti-aliasing
    // but not for text in another place or size.
    EXPECT_LT(differing, picture.getWidth() * picture.getHeight() / 100);
}

// The open save chooser's file browser, its file field and its Save button.
struct SaveChooser : tests::ChooserParts {
    juce::Button* saveButton() const
    {
        // Walks the component tree depth first, as the button is not necessarily a direct child of
        // the dialog. The std::function captures itself by reference to recurse, which holds as it
        // is only called within this method.
        std::function<juce::Button*(juce::Component&)> find = [&](juce::Component& c) -> juce::Button* {
            if (auto* button = dynamic_cast<juce::TextButton*>(&c);
                button != nullptr && button->getButtonText() == "Save")
                return button;
            for (auto* child : c.getChildren())
                if (auto* found = find(*child))
                    return found;
            return nullptr;
        };
        return dialog != nullptr ? find(*dialog) : nullptr;
    }

    bool saveButtonEnabled() const
    {
        auto* button = saveButton();
        return button != nullptr && button->isEnabled();
    }
};

// A typed name is resolved against the browser's folder. One that names an existing folder moves
// the browser there and keeps the chooser open; any other is saved, also inside a subfolder.
TEST(EditFeedback, ReturnInTheSaveChoosersFileFieldSavesTheFileItNames)
{
    TallSong w;
    tests::ScratchFolder scratch;
    std::filesystem::create_directory(scratch / "songs");
    struct Case {
        const char* typed;
        std::filesystem::path saved; // empty: Return only opens the folder
    };
    const Case cases[] = {
        {"songs", {}},
        {"songs/First.vlmp", scratch / "songs" / "First.vlmp"},
        {"Second.vlmp", scratch / "Second.vlmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        w.ws().save(true, {});
        const SaveChooser chooser;
        auto* const dialog = chooser.dialog;
        auto* const browser = chooser.browser;
        auto* const field = chooser.field;
        ASSERT_NE(field, nullptr);
        // The folder is set before Return is pressed, since the typed names are relative to it.
        browser->setRoot(juce::File(scratch.path.string()));
        field->setText(juce::String(c.typed));
        field->grabKeyboardFocus();
        ASSERT_TRUE(field->hasKeyboardFocus(false));
        ASSERT_TRUE(tests::pressKey(*field, juce::KeyPress(juce::KeyPress::returnKey)));
        if (c.saved.empty()) {
            tests::pumpFor(50);
            EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), dialog); // still choosing
            EXPECT_EQ(browser->getRoot().getFullPathName(), juce::String((scratch / "songs").string()));
            dialog->exitModalState(0);
            ASSERT_TRUE(tests::pumpUntil([&] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
            tests::pumpFor(50);
            continue;
        }
        // The file can exist before its job has ended, and the next round must not start a save
        // while one is running, so both are awaited.
        EXPECT_TRUE(tests::pumpUntil([&] { return std::filesystem::exists(c.saved) && !w.ws().isJobRunning(); }))
            << w.status();
        EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
    }
}

// A home without a Documents folder, as on a fresh machine: the chooser opened there
// once proposed "Documents" as the file name, and typed keys did not reach the field.
TEST(EditFeedback, SaveAsProposesTheProjectsNameInTheFocusedFileField)
{
    // Has to come before the workspace, so that the workspace already finds the private home
    // folder when it is built.
    tests::PrivateUserFolders folders;
    TallSong w;
    w.ws().edit([](Song& song) { song.title = "Night Drive"; });
    // Keys go to the chooser's window and not to the field, so the text arrives only if the field
    // really holds the focus.
    const auto type = [](juce::Component& window, const juce::String& text) {
        for (const auto character : text)
            tests::pressKey(window, juce::KeyPress(static_cast<int>(character), {}, character));
    };
    struct Case {
        const char* typed; // empty: Return alone keeps the proposed name
        const char* proposed;
        const char* saved;
    };
    // The rows depend on their order: the second finds the project saved by the first. Typing
    // "Demo" replaces the highlighted proposal, and the extension is added on saving, which gives
    // "Demo.vlmp".
    const Case cases[] = {
        {"", "Night Drive.vlmp", "Night Drive.vlmp"},
        {"Demo", "Night Drive.vlmp", "Demo.vlmp"}, // a saved project proposes its own file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        w.ws().save(true, {});
        const SaveChooser chooser;
        ASSERT_NE(chooser.field, nullptr);
        EXPECT_EQ(chooser.browser->getRoot().getFullPathName(), juce::String(folders.home.string()));
        EXPECT_EQ(chooser.field->getText(), juce::String(c.proposed));
        // The chooser's own Save button takes the proposed name as Return does, also when
        // it names an existing project package (a folder to the chooser).
        EXPECT_TRUE(chooser.saveButtonEnabled());
        // The window system focuses the chooser's window after it opened, as X does.
        ASSERT_NE(chooser.dialog->getPeer(), nullptr);
        chooser.dialog->getPeer()->handleFocusGain();
        EXPECT_TRUE(chooser.field->hasKeyboardFocus(false));
        EXPECT_EQ(chooser.field->getHighlightedText(), juce::String(c.proposed));
        type(*chooser.dialog, c.typed);
        ASSERT_TRUE(tests::pressKey(*chooser.dialog, juce::KeyPress(juce::KeyPress::returnKey)));
        const auto saved = folders.home / c.saved;
        EXPECT_TRUE(tests::pumpUntil([&] { return std::filesystem::exists(saved) && !w.ws().isJobRunning(); }))
            << w.status();
        EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
        ASSERT_TRUE(w.ws().session().projectPath().has_value());
        EXPECT_EQ(*w.ws().session().projectPath(), saved);
    }

    // The Save button on the project's own package saves it in place; the chooser opened
    // it as a folder before. Return on another project's package asks first.
    w.ws().edit([](Song& song) { song.title = "Night Drive, take two"; });
    // A package is a folder with the song in Project.vlm. A file that cannot be opened reads as
    // empty text, so polling during a save simply does not find the marker yet.
    const auto projectText = [](const std::filesystem::path& package) {
        std::ifstream in(package / "Project.vlm");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    {
        w.ws().save(true, {});
        const SaveChooser chooser;
        ASSERT_NE(chooser.field, nullptr);
        EXPECT_EQ(chooser.field->getText(), juce::String("Demo.vlmp"));
        // A double-click on the package in the list takes its name; it opened as a folder.
        // Its first click selects the package's row, as a mouse does.
        type(*chooser.dialog, "Other");
        tests::pumpFor(300); // the list reads the folder
        const juce::File package((folders.home / "Demo.vlmp").string());
        juce::ListBox* list = nullptr;
        for (auto* child : chooser.browser->getChildren())
            if (auto* found = dynamic_cast<juce::FileListComponent*>(child)) {
                found->setSelectedFile(package);
                list = found;
            }
        ASSERT_NE(list, nullptr);
        ASSERT_GE(list->getSelectedRow(), 0);
        // The row's position is taken relative to the list as displayed, scrolling included, so
        // the clicks land on the package even in a long folder.
        tests::clicksThroughAt(*list, list->getRowPosition(list->getSelectedRow(), true).getCentre().toFloat(), 2);
        EXPECT_EQ(chooser.browser->getRoot().getFullPathName(), juce::String(folders.home.string()));
        EXPECT_EQ(chooser.field->getText(), juce::String("Demo.vlmp"));
        tests::pumpFor(300); // the list reads its folder again, and the chooser judges its selection
        auto* save = chooser.saveButton();
        ASSERT_NE(save, nullptr);
        ASSERT_TRUE(save->isEnabled());
        tests::clickThroughAt(*save, save->getLocalBounds().getCentre().toFloat());
        // The package existed before, so its presence says nothing about this save; the wait
        // therefore looks for the marker inside it.
        EXPECT_TRUE(tests::pumpUntil([&] {
            return juce::Component::getCurrentlyModalComponent() == nullptr && !w.ws().isJobRunning()
                && projectText(folders.home / "Demo.vlmp").find("take two") != std::string::npos;
        })) << w.status();
        EXPECT_EQ(*w.ws().session().projectPath(), folders.home / "Demo.vlmp");
    }
    {
        w.ws().save(true, {});
        const SaveChooser chooser;
        ASSERT_NE(chooser.field, nullptr);
        type(*chooser.dialog, "Night Drive.vlmp");
        ASSERT_TRUE(tests::pressKey(*chooser.dialog, juce::KeyPress(juce::KeyPress::returnKey)));
        juce::AlertWindow* question = nullptr;
        // The chooser may still be the modal component at first, so the cast is repeated until the
        // modal component is an alert window.
        ASSERT_TRUE(tests::pumpUntil([&] {
            question = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
            return question != nullptr;
        }));
        EXPECT_EQ(question->getName(), juce::String("Replace existing project?"));
        question->exitModalState(0); // No
        EXPECT_TRUE(tests::pumpUntil([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
        tests::pumpFor(50);
        // Declining must leave two things alone: the project keeps its path, and the other package
        // still holds its old title.
        EXPECT_EQ(*w.ws().session().projectPath(), folders.home / "Demo.vlmp");
        EXPECT_EQ(projectText(folders.home / "Night Drive.vlmp").find("take two"), std::string::npos);
    }

    // Escape in the field cancels, as the chooser's Cancel does.
    w.ws().save(true, {});
    const SaveChooser chooser;
    ASSERT_NE(chooser.field, nullptr);
    type(*chooser.dialog, "Never");
    ASSERT_TRUE(tests::pressKey(*chooser.dialog, juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_TRUE(tests::pumpUntil([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    // A save started by mistake would get time to write its file before the check for it.
    tests::pumpFor(50);
    EXPECT_FALSE(std::filesystem::exists(folders.home / "Never.vlmp"));
    EXPECT_EQ(*w.ws().session().projectPath(), folders.home / "Demo.vlmp");
}

} // namespace
} // namespace velmora::desktop
