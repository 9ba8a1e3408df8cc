// Piano roll selection, group edits and clipboard on the fixture workspace.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/piano_roll/piano_roll_geometry.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/workspace/workspace.h"
#include "patterns/legacy_migration.h"
#include "patterns/pattern_expansion.h"
#include "project_format/project_size_limit.h"
#include "selfchecks/workspace/harness.h"
#include "selfchecks/workspace/smoke/fixture_groups.h"

namespace velmora::selfchecks {

using desktop::Workspace;

namespace {

// Builds an unlocked or locked note 960 ticks long and assigns no id, which the legacy checks rely
// on.
Note fixtureNote(std::int64_t start, int pitch, int velocity, bool locked)
{
    Note note;
    note.startTick = start;
    note.lengthTicks = 960;
    note.pitch = pitch;
    note.velocity = velocity;
    note.locked = locked;
    return note;
}

// A, B and C of the group edits: C is locked.
std::vector<Note> fixtureNotes()
{
    return {fixtureNote(0, 60, 100, false), fixtureNote(960, 64, 90, false), fixtureNote(1'920, 67, 80, true)};
}

// Returns a reference into the current pattern, so callers copy what they compare across an edit.
// It throws when no pattern is selected.
const MidiPattern& editedPattern(const Workspace& w)
{
    const MidiPattern* pattern = w.currentPattern();
    if (pattern == nullptr)
        throw std::runtime_error("Piano edit changed a note identity.");
    return *pattern;
}

// An empty id never matches; otherwise the first note without an identity would pass for the one
// looked for. A missing note throws, so callers need no null check.
const Note& findNoteByIdentity(const Workspace& w, const std::string& id)
{
    for (const Note& note : editedPattern(w).notes)
        if (!id.empty() && note.id == id)
            return note;
    throw std::runtime_error("Piano edit changed a note identity.");
}

std::size_t noteCount(const Workspace& w)
{
    return editedPattern(w).notes.size();
}

// Uses the view's present zoom, so a rectangle is valid only until the zoom changes.
juce::Rectangle<float> rectOf(desktop::PianoRollView& piano, const Note& note)
{
    return desktop::noteBounds(note, piano.pixelsPerTick(), piano.rowHeight());
}

// Call it after an edit and before reading notes or selecting: it first lets pending work finish,
// then makes the piano roll take over the resulting pattern.
void settle(Workspace& w)
{
    waitForWorkspaceIdle(w, waits::desktopPreparation);
    w.pianoRollView().syncFromPattern();
}

// The piano roll edits the pattern of the selected clip: the track's first.
void editFirstClip(Workspace& w, int trackIndex)
{
    w.selectTrack(trackIndex);
    auto selection = w.selection();
    selection.primaryClipId = w.currentSong().tracks.at(static_cast<std::size_t>(trackIndex)).midiClips.at(0).id;
    w.select(selection);
    w.refresh();
}

// One continuous story on three notes: each step starts from the positions and selection the last
// one left, so steps cannot be reordered alone. C is locked and must come through unchanged.
void groupEditChecks(Workspace& w)
{
    desktop::PianoRollView& piano = w.pianoRollView();
    editFirstClip(w, w.selection().selectedTrackIndex);
    w.replacePatternNotes(fixtureNotes());
    settle(w);
    // Read back from the pattern instead of from fixtureNotes(), because the lookups below need
    // the ids the stored notes carry.
    const std::vector<Note> kept = editedPattern(w).notes;
    requireCheck(kept.size() == 3, "Piano lasso did not select its enclosed notes.");
    const Note a = kept[0], b = kept[1], c = kept[2];

    juce::Rectangle<float> lasso = rectOf(piano, a).getUnion(rectOf(piano, b));
    // Widens the union of A and B by one pixel on each side but keeps it from going below zero. C
    // begins at tick 1,920, exactly where B ends, but its pitch of 67 lies above B's 64, so the
    // lasso passes it by.
    lasso = juce::Rectangle<float>(std::max(0.0f, lasso.getX() - 1.0f), std::max(0.0f, lasso.getY() - 1.0f),
                                   lasso.getWidth() + 2.0f, lasso.getHeight() + 2.0f);
    piano.selectInRect(lasso, false);
    requireCheck(piano.selectedKeys().size() == 2, "Piano lasso did not select its enclosed notes.");

    // A goes from tick 0 to 960 and B from pitch 64 to 76.
    piano.transformSelection(960, 12, 0, 0);
    settle(w);
    requireCheck(findNoteByIdentity(w, a.id).startTick == 960 && findNoteByIdentity(w, b.id).pitch == 76
                     && findNoteByIdentity(w, c.id) == c,
                 "Piano group move changed an unselected or locked note.");
    // Past tick 0 and pitch 0 the whole group stops at the boundary.
    piano.transformSelection(-30'720, -127, 0, 0);
    settle(w);
    requireCheck(findNoteByIdentity(w, a.id).startTick == 0 && findNoteByIdentity(w, a.id).pitch == 0
                     && findNoteByIdentity(w, b.id).pitch == 4,
                 "Piano group move did not preserve spacing at its boundaries.");

    const std::int64_t lengthBefore = editedPattern(w).lengthTicks;
    const Note bBefore = findNoteByIdentity(w, b.id);
    // B starts at tick 960 and grows from 960 to 31,680 ticks, so it ends at 32,640 and the
    // pattern must reach at least that far.
    piano.transformSelection(0, 0, 30'720, 0);
    settle(w);
    const Note& bAfter = findNoteByIdentity(w, b.id);
    requireCheck(bAfter.lengthTicks == bBefore.lengthTicks + 30'720 && editedPattern(w).lengthTicks > lengthBefore
                     && editedPattern(w).lengthTicks >= bAfter.startTick + bAfter.lengthTicks,
                 "Piano group resize past the pattern's end did not grow the pattern to hold the notes.");

    // A and B are still selected, so the paste takes the count from three to five. The deletion
    // that follows returns it to three only if the selection then holds just the two pasted notes.
    piano.copySelection(false);
    const bool pasted = piano.pasteSelection(piano.pasteTick());
    settle(w);
    requireCheck(pasted && noteCount(w) == 5, "Piano clipboard did not paste selected notes with fresh identities.");
    piano.deleteSelection();
    settle(w);
    requireCheck(noteCount(w) == 3 && findNoteByIdentity(w, c.id) == c,
                 "Piano deletion removed notes outside its selection.");
    const bool undone = w.session().undo();
    // Counted between Undo and Redo, since the final check needs the state in the middle as well
    // as the end.
    const std::size_t afterUndo = noteCount(w);
    const bool redone = w.session().redo();
    requireCheck(undone && afterUndo == 5 && redone && noteCount(w) == 3,
                 "Piano group edit did not create one undoable action.");

    // Undo and Redo went straight to the session, so the views are refreshed before notes are
    // selected again.
    w.refresh();
    settle(w);
    // The selection includes locked C on purpose: Cut must leave it as the only note, and Paste
    // must then add exactly two.
    piano.selectAllNotes();
    piano.copySelection(true);
    settle(w);
    requireCheck(noteCount(w) == 1 && findNoteByIdentity(w, c.id) == c, "Piano Cut removed a locked note.");
    const bool restored = piano.pasteSelection(piano.pasteTick());
    settle(w);
    requireCheck(restored && noteCount(w) == 3, "Piano Cut/Paste did not restore unlocked notes.");

    // A revision from outside ends the bound gesture.
    piano.selectAllNotes();
    // Binds the gesture to the present revision; the replacement below creates a newer one behind
    // its back.
    piano.bindPattern();
    std::vector<Note> revised = editedPattern(w).notes;
    Note high = fixtureNote(0, 90, 100, false);
    revised.push_back(high);
    w.replacePatternNotes(revised);
    // Checked without settle(), so the binding has to be gone as soon as the outside edit returns.
    requireCheck(!piano.isBound(), "Piano gesture survived an intervening pattern revision.");
    w.selectTrack(1);
    requireCheck(piano.selectedKeys().empty(), "Piano selection leaked to another track.");
    checkProjectSerializable(w.currentSong());
}

// Repeats selection, deletion and Undo on notes without ids, where an id cannot tell them apart,
// then opens an equal document under a bound gesture.
void legacyNoteChecks(Workspace& w)
{
    desktop::PianoRollView& piano = w.pianoRollView();
    Song legacy = makeBlankSong("Untitled project", SongSettings{});
    // The notes go straight into the pattern, not through setPatternNotes() as in an ordinary
    // edit, so they arrive as fixtureNote() made them, without ids.
    for (const Note& note : fixtureNotes())
        legacy.patterns.at(0).notes.push_back(note);
    expandPatterns(legacy);
    checkProjectSerializable(legacy);
    w.session().open(legacy, std::nullopt, false, nullptr, nullptr);
    // No clip chosen: the piano roll finds the track's pattern by itself.
    w.selectTrack(0);
    auto selection = w.selection();
    selection.primaryClipId.clear();
    w.select(selection);
    w.refresh();
    settle(w);

    const std::vector<Note> notes = editedPattern(w).notes;
    piano.selectInRect(rectOf(piano, notes.at(0)), false);
    // The second note is asked for together with its index 1, because its empty id equals that of
    // the selected note.
    requireCheck(piano.selectedKeys().size() == 1 && !piano.isSelected(notes.at(1), 1),
                 "Piano selection treated anonymous legacy notes as one event.");
    piano.deleteSelection();
    settle(w);
    // With A deleted, B must be first, hence pitch 64, and C must still follow it.
    requireCheck(noteCount(w) == 2 && editedPattern(w).notes.front().pitch == 64,
                 "Deleting one anonymous note changed its neighbors.");
    w.session().undo();
    w.refresh();
    settle(w);
    // The three notes are back, but the pattern is at another revision, where an old selection
    // could point at the wrong note.
    requireCheck(piano.selectedKeys().empty() && noteCount(w) == 3,
                 "An anonymous note selection survived its source revision.");

    piano.selectAllNotes();
    piano.bindPattern();
    // Opens the same song again, so ids and content match; only the change of document can tell
    // the gesture that it is outdated.
    w.session().open(w.currentSong(), std::nullopt, false, nullptr, nullptr);
    // Tested before refresh(), so the refusal cannot come from the view having been rebuilt.
    requireCheck(!piano.hasEditablePattern(), "A piano gesture accepted a different document with matching note IDs.");
    w.refresh();
    settle(w);
    requireCheck(!piano.isBound() && piano.selectedKeys().empty(),
                 "Piano selection was not reset at a document boundary.");
}

} // namespace

// The legacy checks replace the document, so they run after the group edits, which need the clips
// of the song already open.
void pianoClipboardChecks(Workspace& w)
{
    groupEditChecks(w);
    legacyNoteChecks(w);
}

} // namespace velmora::selfchecks
