/*
 * Checks what a Workspace brings back into line after the song, the selection or the open project
 * changes: the selected clips and track, the editor sizes, the piano roll's scroll position, the
 * undo history window and pattern playback. Changes go in through edit(), select() or
 * session().open(), and results are read back from the workspace and its views. After an edit the
 * checks follow at once, while a project opened through the session is followed by an explicit
 * refresh(). One test calls pianoRollCentrePitch() directly, without a workspace.
 */
#include <optional>

#include <gtest/gtest.h>

#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/shell/rules/fit_zoom.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/workspace.h"
#include "model/audio/sampler.h"
#include "model/song.h"
#include "tests/support/gui_session.h"

namespace velmora::desktop {
namespace {

Track namedTrack(const std::string& id)
{
    Track track;
    track.id = id;
    track.name = id;
    return track;
}

TEST(Refresh, TheSelectionKeepsOnlyWhatTheSongStillHolds)
{
    // Declared before the workspace, so it is destroyed after it; the other tests here keep the
    // same order.
    tests::GuiSession gui;
    Workspace w(true);
    ASSERT_FALSE(w.currentSong().tracks.empty());
    ASSERT_FALSE(w.currentSong().tracks[0].midiClips.empty());
    const std::string clip = w.currentSong().tracks[0].midiClips[0].id;

    struct Case {
        const char* name;
        WorkspaceSelection chosen;
        std::string primary;
        std::vector<std::string> clips;
    };
    // Columns are the selection passed in, then the primary and the clip list expected back. In
    // the second row "clip-gone" is both primary and first in the list: dropping it leaves {clip},
    // and the first survivor becomes the primary.
    const Case cases[] = {
        {"a clip that is gone is dropped", {0, clip, {clip, "clip-gone"}}, clip, {clip}},
        {"the first listed clip when the primary is gone", {0, "clip-gone", {"clip-gone", clip}}, clip, {clip}},
        {"a primary alone is the whole selection", {0, clip, {}}, clip, {clip}},
        {"no clips, no primary", {0, "", {}}, "", {}},
    };
    for (const Case& c : cases) {
        // No refresh() follows, so select() itself has to drop unknown ids and fill in a missing
        // primary or list.
        w.select(c.chosen);
        EXPECT_EQ(w.selection().primaryClipId, c.primary) << c.name;
        EXPECT_EQ(w.selection().selectedClipIds, c.clips) << c.name;
    }

    // A refresh of the same project keeps the selection; another project clears it.
    w.select({0, clip, {clip}});
    w.refresh();
    EXPECT_EQ(w.selection().selectedClipIds, std::vector<std::string>{clip});
    // The copy holds the same clip ids, so a check for missing clips would keep the selection.
    // Only the change of project can empty it.
    Song other = w.currentSong();
    w.session().open(other, std::nullopt, false, nullptr, nullptr);
    w.refresh();
    EXPECT_TRUE(w.selection().selectedClipIds.empty());
    EXPECT_TRUE(w.selection().primaryClipId.empty());
}

TEST(Refresh, ASelectedTrackBeyondTheLastMovesToTheLast)
{
    struct Case {
        const char* name;
        int tracksAdded; // to the first track of a new song, alone
        int selected;
        int tracksRemoved;
        int expected;
    };
    // Added tracks follow the one kept, so two added give indices 0 to 2. With 2 selected and one
    // track removed the last index is 1, and the selection moves there; with both removed it moves
    // to 0. The value -1 means no track and must stay -1, not be pulled up to 0.
    const Case cases[] = {
        {"the selected last track deleted", 2, 2, 1, 1},
        {"still in range", 2, 1, 1, 1},
        {"one track left", 2, 2, 2, 0},
        {"no track selected", 2, -1, 1, -1},
    };
    for (const Case& c : cases) {
        // A new workspace for each case, because the edits change the song and its track count.
        tests::GuiSession gui;
        Workspace w(true);
        w.edit([&](Song& song) {
            // Cuts the new song to one track, so the indices in the table hold however many tracks
            // it starts with.
            song.tracks.resize(1);
            for (int i = 0; i < c.tracksAdded; ++i)
                song.tracks.push_back(namedTrack("track-" + std::to_string(i)));
        });
        w.select({c.selected, {}, {}});
        // The index is expected to be corrected by the edit alone, with no refresh() in between.
        w.edit([&](Song& song) {
            for (int i = 0; i < c.tracksRemoved; ++i)
                song.tracks.pop_back();
        });
        EXPECT_EQ(w.selection().selectedTrackIndex, c.expected) << c.name;
    }
}

TEST(Refresh, TheEditorsAreSizedToTheSong)
{
    tests::GuiSession gui;
    Workspace w(true);
    // Reads the song, zoom and viewport afresh on each call, so the same formulas serve before and
    // after an edit. A failed ASSERT in here leaves only the lambda, and the test goes on to its
    // next step.
    const auto check = [&](const char* name) {
        const Song& song = w.currentSong();
        auto& timeline = w.timelineView();
        auto* viewport = timeline.findParentComponentOfClass<juce::Viewport>();
        ASSERT_NE(viewport, nullptr);
        EXPECT_EQ(timeline.getWidth(), fitZoom(song, timeline.pixelsPerTick(), viewport->getWidth() - 16)) << name;
        // Each track adds 48 pixels to a fixed 28, so two tracks need 2 * 48 + 28 = 124.
        EXPECT_EQ(timeline.getHeight(), static_cast<int>(song.tracks.size()) * 48 + 28) << name;
        // One row for each MIDI pitch from 0 to 127, whatever the song holds.
        EXPECT_EQ(w.pianoRollView().getHeight(), 128 * w.pianoRollView().rowHeight()) << name;
    };
    check("a new song");
    w.edit([](Song& song) {
        song.tracks.push_back(namedTrack("track-a"));
        // 3840 ticks make one 4/4 bar at 960 ticks to the quarter note, so this asks for 64 bars.
        song.explicitLengthTicks = 64 * 3840;
    });
    check("a longer song with another track");
    // The zoom belongs to the view, not to the song, so this changes the expected width while the
    // song stays as it was.
    w.timelineView().setPixelsPerTick(0.5);
    w.refresh();
    check("zoomed in");
}

} // namespace
} // namespace velmora::desktop

namespace velmora::desktop {
namespace {

TEST(Refresh, ThePianoRollCentresOnTheNotesOfEachNewTrack)
{
    const auto patternOf = [](std::vector<int> pitches) {
        MidiPattern pattern;
        for (const int pitch : pitches) {
            Note note;
            note.pitch = pitch;
            pattern.notes.push_back(note);
        }
        return pattern;
    };
    Track drums;
    drums.sampler = SamplerSettings{};
    // Type 1 is what makes the sampler a drum rack for the centre pitch; the melodic track keeps
    // the default type.
    drums.sampler->type = 1;
    Track melodic;
    melodic.sampler = SamplerSettings{};
    struct Case {
        const char* name;
        // A reference, so drums and melodic must outlive the table. The Track{} temporaries bound
        // to it in the braces live as long as the array does.
        const Track& track;
        // Empty means that no pattern is passed at all (a null pointer), which is a different
        // input from a pattern without notes.
        std::optional<MidiPattern> pattern;
        int centre;
    };
    // Without notes the kind of track decides: 48 for a drum rack, 72 otherwise. With notes it is
    // the rounded average plus 8, kept within 40 to 96: 30 + 8 = 38 is raised to 40, and 100 + 8 =
    // 108 is lowered to 96. In the last row 116 / 3 = 38.67 rounds to 39 and gives 47; cutting off
    // the fraction would give 46.
    const Case cases[] = {
        {"a drum rack without notes", drums, std::nullopt, 48},
        {"a drum rack with an empty pattern", drums, patternOf({}), 48},
        {"a melodic sampler", melodic, std::nullopt, 72},
        {"an instrument", Track{}, std::nullopt, 72},
        {"low notes", Track{}, patternOf({30, 30}), 40},
        {"high notes", Track{}, patternOf({100, 100}), 96},
        {"the rounded average plus eight", drums, patternOf({36, 38, 42}), 47}, // 38.7
    };
    for (const Case& c : cases)
        EXPECT_EQ(pianoRollCentrePitch(c.track, c.pattern ? &*c.pattern : nullptr), c.centre) << c.name;
}

TEST(Refresh, AnotherSelectedTrackScrollsThePianoRollOnce)
{
    tests::GuiSession gui;
    Workspace w(true);
    w.edit([](Song& song) { song.tracks.push_back(namedTrack("track-lead")); });
    auto* viewport = w.pianoRollView().findParentComponentOfClass<juce::Viewport>();
    ASSERT_NE(viewport, nullptr);
    const int rowHeight = w.pianoRollView().rowHeight();
    // The largest vertical offset the viewport can take: content height less visible height.
    const int lowest = viewport->getViewedComponent()->getHeight() - viewport->getViewHeight();
    w.select({1, {}, {}});
    // The new track has neither sampler nor notes, so its pitch is 72. Counted down from pitch 127
    // that is 55 rows, limited to the lowest position when the content ends sooner.
    EXPECT_EQ(viewport->getViewPositionY(), std::min((127 - 72) * rowHeight, lowest));
    viewport->setViewPosition(0, 0); // the user scrolls away: a refresh leaves it there
    w.refresh();
    EXPECT_EQ(viewport->getViewPositionY(), 0);
}

} // namespace
} // namespace velmora::desktop

namespace velmora::desktop {
namespace {

// Another project closes the windows of the last one; a refresh of the same project, and
// the view reset after Duplicate Track, keep them.
TEST(Refresh, AnotherProjectClosesTheLastProjectsWindows)
{
    tests::GuiSession gui;
    Workspace w(true);
    w.showUndoHistory();
    ASSERT_NE(w.undoHistoryWindowForChecks(), nullptr);
    w.refresh();
    EXPECT_NE(w.undoHistoryWindowForChecks(), nullptr);
    // The song is the same, so the window has to close because a project was opened, not because
    // the content differs.
    w.session().open(w.currentSong(), std::nullopt, false, nullptr, nullptr);
    w.refresh();
    EXPECT_EQ(w.undoHistoryWindowForChecks(), nullptr);
}

// The engine update ends what no longer fits the song: pattern playback whose pattern
// went, and the keys held on the on-screen keyboard when the project is replaced.
TEST(Refresh, TheEngineUpdateEndsPatternPlaybackWhosePatternWent)
{
    tests::GuiSession gui;
    Workspace w(true);
    w.arrangementEngine().load(w.currentSong(), false, 44100.0);
    // Refers into the current song and is not used past the edit below; the last check reads the
    // song again.
    const Track& first = w.currentSong().tracks.front();
    ASSERT_FALSE(first.midiClips.empty());
    w.select({0, first.midiClips.front().id, {first.midiClips.front().id}});
    w.setPatternPlayback(true);
    ASSERT_TRUE(w.isPatternPlayback());
    // Removes the clip that is playing. The edit has to notice this and switch playback off, with
    // no call to setPatternPlayback(false).
    w.edit([](Song& song) { song.tracks.front().midiClips.clear(); });
    EXPECT_FALSE(w.isPatternPlayback());
    EXPECT_FALSE(w.statusLine().getText().contains("Select a MIDI pattern")); // ended quietly, no refusal
    EXPECT_TRUE(w.currentSong().tracks.front().midiClips.empty());

    w.keyboardState.noteOn(1, 60, 0.8f);
    // Called directly, without opening a project, so this covers only the release of held keys.
    w.resetTransientState();
    EXPECT_FALSE(w.keyboardState.isNoteOn(1, 60));
}

} // namespace
} // namespace velmora::desktop
