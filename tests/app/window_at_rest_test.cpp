// The main window at rest: with nothing playing and nothing changing, nothing in it asks
// to be painted, on the start page or in the workspace with the piano roll shown; what
// changes still paints. Nor does it look at the X library's queue of events when nothing
// came, or ask the X server about its windows.

#include "app/velmora_application.h"

#include <gtest/gtest.h>

#include "bench/support/workspace_song.h"
#include "project_format/project_package_save.h"

#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/piano_roll/velocity_lane.h"
#include "desktop/workspace/home/start_page.h"
#include "desktop/workspace/workspace.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/peer_clicks.h"
#include "tests/support/gui_session.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/private_user_folders.h"
#include "tests/support/repaint_count.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/x_library_calls.h"

namespace velmora {
namespace {

// Long enough for the duties the workspace's tick and the start page run once a second.
constexpr int restMilliseconds = 2200;

// Lets what a start or a change set going end: until the window went half a second
// without a repaint, five seconds at most. What repaints more often never settles.
void settle(juce::Component& window)
{
    tests::ScopedRepaintCount paints(window);
    for (int i = 0; i < 10; ++i) {
        paints.reset();
        tests::pumpFor(500);
        if (paints.repaints() == 0)
            return;
    }
}

// Shows the starter song in the workspace with its Keys clip in the piano roll; the index
// of the Keys track, -1 when the song has none.
int showKeysClip(desktop::Workspace& workspace)
{
    tests::clickThroughAt(workspace.startPage->content().continueProject, {20.0f, 10.0f});
    tests::pumpFor(50);
    const Song& song = workspace.currentSong();
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        if (song.tracks[i].name == "Keys" && !song.tracks[i].midiClips.empty()) {
            const std::string clipId = song.tracks[i].midiClips.front().id;
            workspace.select({static_cast<int>(i), clipId, {clipId}, {}});
            return static_cast<int>(i);
        }
    return -1;
}

TEST(WindowAtRest, LooksAtNoEventQueueAndAsksTheXServerNothing)
{
    tests::GuiSession gui;
    tests::PrivateUserFolders user;
    Application application; // the program's keepers of its windows' events
    Application::Window window(true);
    tests::XLibraryCalls calls;
    ASSERT_TRUE(calls.ready()) << "needs the X display scripts/test gives each test";
    auto& workspace = window.workspace();

    // The framework's own check of the active window asks the server about the program's
    // windows, at first often, then once every 1.7 s: a few queries in a rest, not twenty
    // a second.
    constexpr int frameworkFocusChecks = 6;
    const auto expectAtRest = [&](const char* where) {
        settle(window);
        calls.reset();
        tests::pumpFor(restMilliseconds);
        EXPECT_EQ(calls.count(tests::XLibraryCalls::queueLooks), 0)
            << where << ": the event queue was looked at with nothing in it";
        EXPECT_LE(calls.count(tests::XLibraryCalls::windowQueries), frameworkFocusChecks)
            << where << ": the X server was asked about windows at rest";
    };
    ASSERT_TRUE(workspace.isStartPageShowing());
    expectAtRest("the start page");

    ASSERT_GE(showKeysClip(workspace), 0);
    ASSERT_FALSE(workspace.isStartPageShowing());
    ASSERT_TRUE(workspace.pianoRollView().isShowing());
    expectAtRest("the workspace with the piano roll");
}

TEST(WindowAtRest, PaintsNothingUntilSomethingChanges)
{
    tests::GuiSession gui;
    tests::PrivateUserFolders user;
    // The program's keepers of its windows' events, as in the program: without them the
    // framework's late restacking events on a loaded machine moved the focus from the
    // piano roll to the window, and on to the workspace.
    Application application;
    Application::Window window(true);
    auto& workspace = window.workspace();
    settle(window); // the first paint, the posted panel sync, the recent list's check
    ASSERT_TRUE(workspace.isStartPageShowing());
    {
        tests::ScopedRepaintCount paints(window);
        tests::pumpFor(restMilliseconds);
        EXPECT_EQ(paints.repaints(), 0) << "the start page at rest";
    }

    // The starter song in the workspace, its Keys clip in the piano roll with a note drawn there.
    tests::clickThroughAt(workspace.startPage->content().continueProject, {20.0f, 10.0f});
    tests::pumpFor(50);
    ASSERT_FALSE(workspace.isStartPageShowing());
    const Song& song = workspace.currentSong();
    int keys = -1;
    for (std::size_t i = 0; i < song.tracks.size(); ++i)
        if (song.tracks[i].name == "Keys" && !song.tracks[i].midiClips.empty())
            keys = static_cast<int>(i);
    ASSERT_GE(keys, 0);
    const std::string clipId = song.tracks[static_cast<std::size_t>(keys)].midiClips.front().id;
    workspace.select({keys, clipId, {clipId}, {}});
    auto& roll = workspace.pianoRollView();
    ASSERT_TRUE(roll.isShowing());
    ASSERT_NE(roll.currentPattern(), nullptr);
    workspace.pianoRollViewportComponent().setViewPosition(0, (127 - 72) * roll.rowHeight());
    workspace.setNoteTool(2); // Draw
    tests::clickThroughAt(roll, tests::pianoRollPoint(roll, 0, 67));
    ASSERT_EQ(roll.currentPattern()->notes.size(), 1u);
    settle(window);
    {
        tests::ScopedRepaintCount paints(window);
        tests::pumpFor(restMilliseconds);
        EXPECT_EQ(paints.repaints(), 0) << "the workspace with the piano roll at rest";
    }

    // A selection and a note change repaint the canvas and the velocity lane.
    tests::ScopedRepaintCount canvas(roll);
    tests::ScopedRepaintCount lane(workspace.velocityLane());
    const auto expectBothRepainted = [&](const char* what) {
        tests::pumpFor(60);
        EXPECT_GT(canvas.repaints(), 0) << what;
        EXPECT_GT(lane.repaints(), 0) << what;
        canvas.reset();
        lane.reset();
    };
    workspace.setNoteTool(1); // Select
    tests::clickThroughAt(roll, tests::pianoRollPoint(roll, 1920, 70));
    ASSERT_TRUE(roll.selectedNoteIndices().empty());
    expectBothRepainted("the drawn note's selection cleared");
    tests::clickThroughAt(roll, tests::pianoRollPoint(roll, 0, 67));
    ASSERT_EQ(roll.selectedNoteIndices(), std::set<int>{0});
    expectBothRepainted("the note selected");
    ASSERT_NE(window.getPeer(), nullptr);
    window.getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::upKey));
    ASSERT_EQ(roll.currentPattern()->notes.front().pitch, 68);
    expectBothRepainted("the note moved up");
}

// The workspace's tick at rest, twenty times a second for as long as the program is open:
// in a 64-track song with nothing playing, a tick that finds nothing changed formats no
// text, copies no list and builds no layout; the heap allocations it makes are the count
// of that work. What changes is still shown at the next tick.
TEST(WindowAtRest, ATickThatFindsNothingChangedDoesNextToNothing)
{
    tests::GuiSession gui;
    tests::PrivateUserFolders user;
    tests::ScratchFolder scratch;
    const auto song = scratch / "Sixty-four tracks.vlmp";
    writeProjectPackage(bench::workspaceSong(), song);
    Application::Window window(true);
    auto& workspace = window.workspace();
    workspace.openProject(juce::File(juce::String(song.string())));
    ASSERT_TRUE(tests::pumpUntil([&] {
        return workspace.currentSong().tracks.size() == 64 && !workspace.isStartPageShowing()
            && !workspace.isJobRunning();
    }));
    settle(window);

    // The device checks that run five times a second and once a second may allocate;
    // every other tick allocates nothing.
    constexpr int ticks = 40;
    int allocatingTicks = 0;
    std::size_t total = 0;
    for (int i = 0; i < ticks; ++i) {
        test::AllocationCounter allocations;
        workspace.tickForChecks();
        allocatingTicks += allocations.count() > 0 ? 1 : 0;
        total += allocations.count();
    }
    EXPECT_LE(allocatingTicks, ticks / 4) << total << " allocations in " << ticks << " ticks at rest";

    // What changes is shown at the next tick: another position format, an edited tempo.
    workspace.positionDisplay = 3; // seconds
    workspace.tickForChecks();
    EXPECT_EQ(workspace.positionReadout.getText(), juce::String("0.000 s"));
    workspace.edit([](Song& edited) { edited.tempos.front().bpm = 96.0; });
    workspace.tickForChecks();
    EXPECT_EQ(workspace.tempoReadout.getValue(), 96.0);
}

// In a shown window the tick rides on the window's vertical blank, at about its own rate;
// a check that stops the refresh stops those ticks too, so that only what it drives runs.
TEST(WindowAtRest, TheTickRidesOnTheWindowsBlanksAndStopsWithTheRefresh)
{
    tests::GuiSession gui;
    tests::PrivateUserFolders user;
    Application::Window window(true);
    auto& workspace = window.workspace();
    const int first = workspace.ticksForChecks();
    ASSERT_TRUE(tests::pumpUntil([&] { return workspace.ticksForChecks() >= first + 20; }));
    EXPECT_TRUE(workspace.ticksOnVerticalBlankForChecks());

    workspace.stopRefreshTimer();
    const int stopped = workspace.ticksForChecks();
    tests::pumpFor(500); // a proof of absence: ten ticks' time
    EXPECT_EQ(workspace.ticksForChecks(), stopped) << "the window's blanks ticked a stopped refresh";
}

} // namespace
} // namespace velmora
