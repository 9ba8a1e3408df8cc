// Deleting the selected track hands MIDI monitoring to the track selected after it,
// wherever the deleted track sat; and the Pattern button names a clip's transpose.

#include <gtest/gtest.h>

#include "app/main_menu.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "engine/live/live_engine.h"
#include "patterns/clip_placement.h"
#include "patterns/legacy_migration.h"
#include "patterns/parts.h"
#include "tests/desktop/open_workspace.h"

namespace velmora {
namespace {

// Each case builds a fresh workspace, starts monitoring on the selected track, deletes that track
// through the menu command and compares the engine's focused track with the new selection.
TEST(TrackDeletionMonitoring, MonitoringMovesToTheTrackSelectedAfterTheDeletion)
{
    struct Case {
        int selected; // of three tracks
        int expectedIndex; // after the deletion
    };
    // Deleting index 0 or 1 lets the following track slide into the same index; index 2 has no
    // follower, so the selection drops to 1.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 1}}) {
        SCOPED_TRACE(c.selected);
        tests::DesktopWorkspace open;
        desktop::Workspace& ws = open.ws();
        Song song = makeBlankSong("Monitoring", SongSettings{});
        addPart(song, 4, "Second");
        addPart(song, 5, "Third");
        ws.session().open(song, std::nullopt, true, nullptr, nullptr);
        auto selection = ws.selection();
        selection.selectedTrackIndex = c.selected;
        ws.select(selection);
        ws.ensureAudioOutput();
        ws.applyTrackInputs(false, false);
        // Monitoring has to be on the doomed track first, or the checks after the deletion would
        // not show that it moved.
        ASSERT_TRUE(ws.live().isAttached());
        ASSERT_EQ(ws.live().focusedInputTrack(), song.tracks[static_cast<std::size_t>(c.selected)].id);

        performMainMenuCommand(ws, 4004);
        ASSERT_EQ(ws.currentSong().tracks.size(), 2u);
        ASSERT_EQ(ws.selection().selectedTrackIndex, c.expectedIndex);
        EXPECT_TRUE(ws.live().isAttached());
        // Compared by id, since in the first two cases the index stays the same while the track
        // behind it changes.
        EXPECT_EQ(ws.live().focusedInputTrack(), ws.selectedTrack()->id);
        ws.live().reset();
        ws.arrangementEngine().unload();
    }
}

TEST(TrackDeletionMonitoring, ThePatternButtonNamesTheSelectedClipsTranspose)
{
    struct Case {
        int transpose;
        const char* text;
    };
    // Zero adds no suffix; other values carry an explicit sign, so 7 reads "+7".
    for (const Case c : {Case{0, "Pattern"}, Case{7, "Pattern (plays +7)"}, Case{-12, "Pattern (plays -12)"}}) {
        SCOPED_TRACE(c.transpose);
        tests::DesktopWorkspace open;
        desktop::Workspace& ws = open.ws();
        Song song = makeBlankSong("Transpose", SongSettings{});
        // Guarantees a clip on the first track, so that front() below is valid.
        if (song.tracks[0].midiClips.empty())
            placePatternClip(song, 0, addPattern(song, "Riff", 3840), 0, 3840, false);
        // A reference into the local song: the transpose must be set before open() receives the
        // song.
        MidiClip& clip = song.tracks[0].midiClips.front();
        clip.transpose = c.transpose;
        ws.session().open(song, std::nullopt, true, nullptr, nullptr);
        ws.refresh();
        auto selection = ws.selection();
        selection.selectedTrackIndex = 0;
        selection.primaryClipId = clip.id;
        ws.select(selection);
        // Read straight after select(), with no event pumping between, so the text must be updated
        // within that call.
        EXPECT_EQ(ws.toolbar().patternMenuButton.getButtonText(), c.text);
    }
}

} // namespace
} // namespace velmora
