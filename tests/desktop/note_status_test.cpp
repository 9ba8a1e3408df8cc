// The piano toolbar's note actions ("Snap to Scale", "Random Velocity...",
// "Quantize") and the note status line follow the edited pattern and the selected
// notes: with nothing selected they act on the pattern's unlocked notes, with a
// selection on its unlocked notes.

#include <gtest/gtest.h>

#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/workspace/controls/controls.h"
#include "patterns/pattern_expansion.h"
#include "tests/desktop/open_workspace.h"

namespace velmora::tests {
namespace {

// The start depends on the pitch so that two notes of a case do not overlap: pitch 60 covers ticks
// 0 to 480, another pitch 960 to 1440. The fixed velocity of 100 is what the last case reads back
// in its status text.
Note patternNote(const char* id, int pitch, bool locked)
{
    Note note;
    note.id = id;
    note.startTick = pitch == 60 ? 0 : 960;
    note.lengthTicks = 480;
    note.pitch = pitch;
    note.velocity = 100;
    note.locked = locked;
    return note;
}

TEST(NoteStatus, NoteActionsFollowThePatternAndTheSelection)
{
    struct Case {
        const char* name;
        std::vector<Note> notes;
        // Selection keys, not bare note ids: the note with id "a" is selected by the key
        // "event:a".
        std::vector<std::string> selected;
        bool enabled;
        const char* status; // null: not checked
    };
    // The last three rows share the same two notes, so only the selection decides: none selected
    // enables the buttons through "b", while selecting the locked "a" disables them. Pitch 64
    // reads as E4, four semitones above 60.
    const Case cases[] = {
        {"empty pattern", {}, {}, false, "Select notes to edit"},
        {"only locked notes", {patternNote("a", 60, true)}, {}, false, nullptr},
        {"an unlocked note, none selected",
         {patternNote("a", 60, true), patternNote("b", 64, false)},
         {},
         true,
         "Select notes to edit"},
        {"a locked note selected",
         {patternNote("a", 60, true), patternNote("b", 64, false)},
         {"event:a"},
         false,
         nullptr},
        {"an unlocked note selected",
         {patternNote("a", 60, true), patternNote("b", 64, false)},
         {"event:b"},
         true,
         "E4 | Velocity 100"},
    };
    DesktopWorkspace fixture;
    desktop::Workspace& w = fixture.ws();
    desktop::WorkspaceControls& controls = w.toolbar();
    for (const Case& c : cases) {
        // One workspace serves all the cases, so each opens a song of its own to replace what the
        // case before left.
        Song song = makeBlankSong("", SongSettings{});
        song.patterns.front().notes = c.notes;
        expandPatterns(song);
        w.session().open(song, std::nullopt, true, nullptr, nullptr);
        w.selectTrack(0);
        w.selectTimelineClip(0, song.tracks.front().midiClips.front().id, false);
        w.refresh();
        // The keys name notes of the selected clip, so they are set after the clip is selected and
        // the view refreshed. The expectations read the controls straight after the update, with
        // no message loop in between.
        w.pianoRollView().setSelectedKeys(c.selected);
        w.updateNoteStatus();
        EXPECT_EQ(controls.snapToScaleButton.isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(controls.randomVelocityButton.isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(controls.quantizeButton.isEnabled(), c.enabled) << c.name;
        if (c.status != nullptr)
            EXPECT_EQ(controls.noteStatusLabel.getText(), c.status) << c.name;
    }
}

} // namespace
} // namespace velmora::tests
