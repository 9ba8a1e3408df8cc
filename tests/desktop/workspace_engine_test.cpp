/*
 * Checks how a loaded arrangement engine follows edits to the workspace's song. A shared fixture
 * opens a blank song and loads it into the engine; the tests then seek, edit through the workspace
 * and compare the engine's duration and position with the committed song. Direct edits are checked
 * as soon as the call returns, while a worker edit must first be pumped to its end. The last test
 * skips the fixture, so its engine has nothing loaded.
 */
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "model/song.h"
#include "patterns/legacy_migration.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/gui_session.h"

namespace velmora::desktop {
namespace {

struct LoadedWorkspace {
    // Declared before the workspace so that it is constructed first and destroyed last.
    tests::GuiSession gui;
    Workspace workspace{true};

    LoadedWorkspace()
    {
        // The blank song plays without the application's processor factory, which
        // the starter song's built-in instruments and effects would need.
        workspace.session().open(makeBlankSong("", SongSettings{}), std::nullopt, false, nullptr, nullptr);
        workspace.refresh();
        // Must follow the open above, since the engine is loaded from whatever song is current at
        // this moment.
        workspace.arrangementEngine().load(workspace.currentSong(), false, 44100.0);
    }
    ArrangementEngine& engine() { return workspace.arrangementEngine(); }
};

TEST(EngineUpdate, TheEnginePlaysEachCommittedSongFromTheSamePlace)
{
    struct Case {
        const char* name;
        std::function<void(Song&)> change;
        double position; // where the playhead stands before the edit
    };
    const Case cases[] = {
        {"a change the running graph takes", [](Song& song) { song.title = "Night drive"; }, 3.0},
        {"a new track: the graph reloads",
         [](Song& song) {
             Track track;
             track.id = "track-added";
             track.name = "Bass";
             song.tracks.push_back(track);
         },
         3.0},
        {"a longer song", [](Song& song) { song.explicitLengthTicks = song.lengthTicks() + 16 * 3840; }, 5.0},
    };
    for (const Case& c : cases) {
        // A fresh workspace for each case, so one case's edit or playhead cannot carry into the
        // next.
        LoadedWorkspace open;
        ASSERT_TRUE(open.engine().isLoaded()) << c.name;
        // The engine plays a release tail after the song's end.
        const auto tail = [&] {
            // Fetched anew on each call, so after the edit the tail is measured against the
            // committed song. An engine still holding the old length would give a different tail
            // in the longer-song case.
            const Song& song = open.workspace.currentSong();
            return open.engine().durationSeconds() - song.secondsAtTick(song.lengthTicks());
        };
        const double tailBefore = tail();
        open.engine().seek(c.position);
        open.workspace.edit(c.change);
        EXPECT_TRUE(open.engine().isLoaded()) << c.name;
        EXPECT_NEAR(tail(), tailBefore, 1e-3) << c.name;
        EXPECT_NEAR(open.engine().positionSeconds(), c.position, 1e-6) << c.name;
    }
}

TEST(EngineUpdate, AShorterSongMovesThePlayheadToItsNewEnd)
{
    LoadedWorkspace open;
    open.workspace.edit([](Song& song) { song.explicitLengthTicks = song.lengthTicks() + 16 * 3840; });
    const double end = open.engine().durationSeconds();
    open.engine().seek(end - 0.5);
    open.workspace.edit([](Song& song) {
        Track track;
        track.id = "track-added";
        song.tracks.push_back(track); // forces a reload
        song.explicitLengthTicks = 0;
    });
    const double newEnd = open.engine().durationSeconds();
    // Proves that the old playhead lies past the new end; otherwise it could rightly stay where it
    // was and the next check would mean nothing.
    ASSERT_LT(newEnd, end - 0.5);
    // The end here is the engine's full duration, release tail included, not the song's last tick.
    EXPECT_NEAR(open.engine().positionSeconds(), newEnd, 1e-6);
}

TEST(EngineUpdate, AWorkerEditKeepsThePlayheadsMusicalPosition)
{
    LoadedWorkspace open;
    Workspace& w = open.workspace;
    const Song& before = w.currentSong();
    const std::int64_t tick = 4 * 3840; // bar 5
    open.engine().seek(before.secondsAtTick(tick));
    w.editOnWorker("Changing tempo", [](Song& song) {
        song.settings.baseTempo = 60.0;
        for (auto& point : song.tempos)
            point.bpm = 60.0;
    });
    ASSERT_TRUE(tests::pumpUntil([&] { return !w.isJobRunning(); }));
    const Song& after = w.currentSong();
    // Without a real shift in seconds, a playhead that merely kept its old time would also pass
    // the check below.
    ASSERT_NE(after.secondsAtTick(tick), before.secondsAtTick(tick));
    EXPECT_NEAR(open.engine().positionSeconds(), after.secondsAtTick(tick), 1e-3);
}

TEST(EngineUpdate, AnUnloadedEngineIsLeftAlone)
{
    tests::GuiSession gui;
    Workspace workspace(true);
    workspace.edit([](Song& song) { song.title = "Night drive"; });
    EXPECT_FALSE(workspace.arrangementEngine().isLoaded());
    // The edit is still committed as one undo step, though no engine is loaded to follow it.
    EXPECT_EQ(workspace.session().undoCount(), 1u);
}

} // namespace
} // namespace velmora::desktop
