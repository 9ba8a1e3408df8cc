/*
 * Runs the workspace's transport commands against a real open workspace: tool choice, track
 * selection, pattern audition, recording start, looping and the piano hint. Each test builds its
 * own fixture, puts tracks and a selection in place, calls one command and reads the result back
 * from the song, the selection, the undo count or the status line. Commands that may refuse go
 * through runGuarded, and the refusal is then read as status text. Recording is driven through two
 * replaceable callbacks, so no audio device takes part in those cases.
 */
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "desktop/workspace/workspace.h"
#include "patterns/legacy_migration.h"
#include "model/song.h"
#include "patterns/parts.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"

namespace velmora::desktop {
namespace {

struct OpenWorkspace : tests::DesktopWorkspace {
    OpenWorkspace()
    {
        openBlankSong();
        show();
    }
    // Replaces the whole selection. An empty clip leaves both the id list and the primary id
    // empty, and track -1 stands for no track.
    void selectTrackAndClip(int track, std::string clip)
    {
        WorkspaceSelection selection;
        selection.selectedTrackIndex = track;
        if (!clip.empty())
            selection.selectedClipIds = {clip};
        // The move has to come after the id was copied into selectedClipIds; moved first, the
        // string's content would be unspecified when the list takes it.
        selection.primaryClipId = std::move(clip);
        workspace->select(std::move(selection));
    }
};

// The starter song's drum track (a MIDI track) and, after it, an audio track.
void addAudioTrack(Workspace& ws)
{
    // Going through edit() makes this a document change like a user's. The new track lands at
    // index 1, which the tests below rely on.
    ws.edit([](Song& song) {
        Track audio;
        audio.id = "vocals";
        audio.name = "Vocals";
        audio.kind = 1;
        song.tracks.push_back(audio);
    });
}

TEST(TransportCommands, AudioOnlyToolsNeedAnAudioTrack)
{
    const juce::String refusal = "This tool requires an audio track. Select an audio track first.";
    struct Case {
        const char* name;
        int track; // -1: none
        int tool;
        int expectedTool; // the tool in use afterwards (1 before)
        // An empty text has two meanings. With expectedTool 1 the status must stay as it was; with
        // another tool, as for clip gain (8), neither branch runs and just the tool is compared.
        juce::String status;
    };
    const Case cases[] = {
        {"Move on a MIDI track, with the Alt-drag wording", 0, 6, 6,
         juce::String::fromUTF8("Move \xe2\x80\x94 Drag clip bodies to move them. Alt-drag makes a copy.")},
        {"Fade on a MIDI track", 0, 3, 1, refusal},
        {"Fade without a track", -1, 3, 1, refusal},
        {"Time stretch on a MIDI track", 0, 10, 1, refusal},
        {"Fade on an audio track", 1, 3, 3,
         juce::String::fromUTF8(
             "Fade \xe2\x80\x94 Shape an audio clip's entrance or exit. Drag near the desired fade side.")},
        {"Clip gain on an audio track", 1, 8, 8, {}},
        {"a tool past the table is ignored", 0, 11, 1, {}},
        {"tool 0 is ignored", 0, 0, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh workspace per case puts the tool back to 1; otherwise a refused case would see
        // the tool the case before it had chosen.
        OpenWorkspace open;
        addAudioTrack(open.ws());
        open.selectTrackAndClip(c.track, {});
        // Read after the selection is made, so that anything the setup itself reports is not taken
        // for the tool's answer.
        const juce::String before = open.status();
        open.ws().selectTool(c.tool);
        EXPECT_EQ(static_cast<int>(open.ws().tools().timelineTool), c.expectedTool);
        if (c.status.isNotEmpty())
            EXPECT_EQ(open.status(), c.status);
        else if (c.expectedTool == 1)
            EXPECT_EQ(open.status(), before); // ignored: nothing said
    }
}

TEST(TransportCommands, SelectingAnotherTrackClearsTheClipSelection)
{
    OpenWorkspace open;
    addAudioTrack(open.ws());
    open.selectTrackAndClip(0, "clip-1");
    // Track 0 is already selected, so choosing it again must keep the clip. Only a real change of
    // track, as to track 1 below, drops it.
    open.ws().selectTrack(0);
    EXPECT_EQ(open.ws().selection().primaryClipId, "clip-1");
    open.ws().selectTrack(5); // past the tracks: nothing
    EXPECT_EQ(open.ws().selection().selectedTrackIndex, 0);
    open.ws().selectTrack(1);
    EXPECT_EQ(open.ws().selection().selectedTrackIndex, 1);
    EXPECT_TRUE(open.ws().selection().primaryClipId.empty());
    EXPECT_TRUE(open.ws().selection().selectedClipIds.empty());
}

TEST(TransportCommands, PatternPlaybackNeedsAPatternAndReturnsThePlayhead)
{
    OpenWorkspace open;
    Workspace& ws = open.ws();
    addAudioTrack(ws);
    open.selectTrackAndClip(1, {});
    // Track 1 is the audio track and has no pattern to play, so the request ends as a status text
    // with playback still off.
    ws.runGuarded([&] { ws.setPatternPlayback(true); });
    EXPECT_EQ(open.status(), juce::String("Select a MIDI pattern to audition."));
    EXPECT_FALSE(ws.isPatternPlayback());
    // With no clip selected the piano roll shows the track's first clip: that pattern auditions.
    open.selectTrackAndClip(0, {});
    ws.runGuarded([&] { ws.setPatternPlayback(true); });
    EXPECT_TRUE(ws.isPatternPlayback());
    ws.runGuarded([&] { ws.setPatternPlayback(false); });
    ASSERT_FALSE(ws.isPatternPlayback());

    open.selectTrackAndClip(0, "clip-1");
    ws.arrangementEngine().load(ws.currentSong(), false, 44100.0);
    // Gives the arrangement a position to remember. The audition then starts at 0.0 and is moved
    // to 1.0, so a result of 3.0 at the end can only be the remembered position.
    ws.arrangementEngine().seek(3.0);
    ws.runGuarded([&] { ws.setPatternPlayback(true); });
    ASSERT_TRUE(ws.isPatternPlayback());
    EXPECT_DOUBLE_EQ(ws.arrangementEngine().positionSeconds(), 0.0);
    ws.arrangementEngine().seek(1.0);
    // Meanwhile the song's playhead is the arrangement position the audition left.
    EXPECT_EQ(ws.playheadTick(), ws.currentSong().tickAtSeconds(3.0));
    ws.runGuarded([&] { ws.setPatternPlayback(false); });
    EXPECT_FALSE(ws.isPatternPlayback());
    // Back to 3.0, not the 1.0 the audition had reached. The comparison allows a microsecond of
    // rounding.
    EXPECT_NEAR(ws.arrangementEngine().positionSeconds(), 3.0, 1e-6);
}

TEST(TransportCommands, AFailedRecordingStartTakesBackTheBarsItAdded)
{
    struct Case {
        const char* name;
        bool addsRoom;
        bool fails;
        int extraSteps; // undo steps left afterwards
    };
    const Case cases[] = {
        {"room added, start fails: the bars go", true, true, 0},
        {"no room needed, start fails: nothing to take back", false, true, 0},
        {"room added, take starts: the bars stay", true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenWorkspace open;
        Workspace& ws = open.ws();
        const std::int32_t bars = ws.currentSong().barCount();
        // Counts are compared with this starting value, so the test does not depend on how many
        // steps a blank song begins with.
        const auto steps = ws.session().undoCount();
        // Stands in for the step that lengthens the song before a take, and returns whether it
        // added bars. Its edit is one undo step: that step must vanish when begin throws and
        // remain when the take starts.
        ws.recordingCommands.makeRoom = [&ws, &c] {
            if (!c.addsRoom)
                return false;
            ws.edit([](Song& song) {
                // The bar count is set first because the length in ticks on the next line is
                // computed from it.
                song.arrangementBars = song.barCount() + 32;
                song.explicitLengthTicks = song.tickAtBar(song.arrangementBars);
            });
            ws.showStatus("Added 32 bars so the take has room to run.");
            return true;
        };
        // Returning normally counts as a started take. The exception's message must end up in the
        // status line, replacing the "Added 32 bars" text shown just before.
        ws.recordingCommands.begin = [&c] {
            if (c.fails)
                throw std::runtime_error("No armed track is ready to record.");
        };
        ws.runGuarded([&] { ws.startOrStopRecording(); });
        EXPECT_EQ(ws.session().undoCount(), steps + static_cast<std::size_t>(c.extraSteps));
        EXPECT_EQ(ws.currentSong().barCount(), bars + (c.extraSteps == 1 ? 32 : 0));
        if (c.fails)
            EXPECT_EQ(open.status(), juce::String("No armed track is ready to record."));
    }
}

TEST(TransportCommands, ClearingTheLoopRemovesTheRangeOnce)
{
    OpenWorkspace open;
    Workspace& ws = open.ws();
    ws.edit([](Song& song) { song.loopRange = TimelineLoopRange{0, 3840}; });
    ws.toggleTimelineLoop();
    EXPECT_TRUE(ws.isLoopOn());
    // Taken after the range was set and looping switched on, so the difference below belongs to
    // clearing alone.
    const auto steps = ws.session().undoCount();
    EXPECT_TRUE(ws.clearTimelineLoop());
    EXPECT_FALSE(ws.currentSong().loopRange.has_value());
    EXPECT_FALSE(ws.isLoopOn());
    EXPECT_EQ(ws.session().undoCount(), steps + 1);
    EXPECT_FALSE(ws.clearTimelineLoop()); // nothing left to clear
    EXPECT_EQ(ws.session().undoCount(), steps + 1);
}

TEST(TransportCommands, LoopingTheSelectedClipTakesItsRange)
{
    OpenWorkspace open;
    Workspace& ws = open.ws();
    // Removes any range the song starts with, so one found later must come from loopSelectedClip.
    ws.edit([](Song& song) { song.loopRange.reset(); });
    open.selectTrackAndClip(0, {});
    // Unlike pattern playback, looping does not fall back to the track's first clip when none is
    // selected.
    EXPECT_FALSE(ws.loopSelectedClip()); // no selected clip: nothing changes
    EXPECT_FALSE(ws.currentSong().loopRange.has_value());

    open.selectTrackAndClip(0, "clip-1");
    const MidiClip& clip = ws.currentSong().tracks[0].midiClips.front();
    // Computed by value before the command runs, because that changes the song which clip refers
    // to.
    const TimelineLoopRange expected{clip.startTick, clip.startTick + clip.lengthTicks};
    EXPECT_TRUE(ws.loopSelectedClip());
    ASSERT_TRUE(ws.currentSong().loopRange.has_value());
    EXPECT_EQ(*ws.currentSong().loopRange, expected);
    EXPECT_TRUE(ws.isLoopOn()); // as a range drawn on the ruler: looping is on
}

TEST(TransportCommands, AStepsPitchHintShowsThePianoRollAndNamesTheNote)
{
    OpenWorkspace open;
    Workspace& ws = open.ws();
    open.selectTrackAndClip(0, "clip-1");
    const juce::String before = open.status();
    // The nearest values outside the MIDI range 0 to 127; both must leave the status untouched.
    for (const int pitch : {-1, 128}) {
        ws.showStepsPitchHint(pitch);
        EXPECT_EQ(open.status(), before) << pitch;
    }
    ws.setActivePanel(5);
    // The octave is pitch / 12 - 1 in whole numbers: 60 gives C4, 61 gives C#4, and 0 gives C-1.
    ws.showStepsPitchHint(60);
    EXPECT_EQ(open.status(), juce::String("Piano: C4 / MIDI 60. Draw enters notes in the same pattern used by Steps."));
    EXPECT_EQ(ws.editorMode, 1) << "the piano roll comes to the front";
    EXPECT_FALSE(ws.clipEditTarget);
    ws.showStepsPitchHint(61);
    EXPECT_EQ(open.status(),
              juce::String("Piano: C#4 / MIDI 61. Draw enters notes in the same pattern used by Steps."));
    ws.showStepsPitchHint(0);
    EXPECT_TRUE(open.status().startsWith("Piano: C-1 / MIDI 0."));
}

} // namespace
} // namespace velmora::desktop
