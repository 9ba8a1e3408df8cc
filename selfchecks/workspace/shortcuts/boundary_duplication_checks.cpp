/*
 * Checks edits that sit at an edge: duplicating notes at the end of a pattern, copying a clip to
 * the next row and deleting the last track. Each is driven through keys, the mouse, a toolbar
 * button or a menu command, compared with counts or values taken beforehand, then undone. The
 * three steps share one workspace in a fixed order, and the second works on the song the first one
 * opened.
 */
#include <vector>

#include "desktop/panels/browser/browser.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/projects/starter_song.h"
#include "engine/live/live_engine.h"
#include "model/timing/meter_map.h"
#include "patterns/legacy_migration.h"
#include "patterns/parts.h"
#include "selfchecks/workspace/shortcuts/later_section_support.h"
#include "selfchecks/workspace/shortcuts/later_sections.h"

namespace velmora::selfchecks {

namespace {

using namespace later_shortcuts;

constexpr int deleteTrackCommand = 4004;

std::size_t midiClipCount(const Song& song, std::size_t track)
{
    return song.tracks.at(track).midiClips.size();
}

void duplicateAtPatternEnd(desktop::Workspace& workspace)
{
    openCopy(workspace, desktop::makeModernSynthPopSong());
    workspace.refresh();
    // The piano roll edits the selected clip's pattern: the first clip of track 0.
    const MidiClip* clip = firstMidiClip(document(workspace).tracks.at(0));
    expect(clip != nullptr, "Boundary duplication did not grow the pattern or pitch exceeded MIDI127.");
    workspace.selectTimelineClip(0, clip->id, false);
    const MidiPattern* pattern = workspace.currentPattern();
    expect(pattern != nullptr, "Boundary duplication did not grow the pattern or pitch exceeded MIDI127.");
    const std::int64_t length = pattern->lengthTicks;
    Note boundary;
    // The note fills the last 960 ticks at the highest MIDI pitch, so its duplicate must start
    // past the old end and cannot go higher. A pattern of 3840 ticks puts it at 2880.
    boundary.startTick = length - 960;
    boundary.lengthTicks = 960;
    boundary.pitch = 127;
    boundary.velocity = 100;
    workspace.replacePatternNotes({boundary});
    auto& roll = workspace.pianoRollView();
    roll.selectAllNotes();
    // Read back from the pattern, so later comparisons use the note as it is stored.
    const std::vector<Note> saved = workspace.currentPattern()->notes;
    const MeterMap meters(workspace.currentPattern()->meters);
    // The copy's last tick is length + 959, and the pattern must grow to the end of the bar that
    // holds it. With bars and a length of 3840 ticks that tick is 4799, in the second bar, so the
    // new length is 7680.
    const std::int64_t grown = meters.tickAtBar(meters.barAtTick(length + 959) + 1);

    roll.keyPressed(juce::KeyPress('B', juce::ModifierKeys::ctrlModifier, 0));
    // Raising a note already at 127 must change nothing.
    roll.keyPressed(juce::KeyPress(juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0));
    const MidiPattern* after = workspace.currentPattern();
    expect(after != nullptr && after->lengthTicks == grown && after->notes.size() == 2
               && after->notes.front() == saved.front() && after->notes.back().startTick == length
               && after->notes.back().pitch == 127,
           "Boundary duplication did not grow the pattern or pitch exceeded MIDI127.");

    // One undo has to bring back both length and notes, so the rejected raise may not leave a step
    // of its own on top.
    pressUndo(workspace);
    const MidiPattern* undone = workspace.currentPattern();
    expect(undone != nullptr && undone->lengthTicks == length && undone->notes == saved,
           "Undo did not restore the source length and notes together.");
}

void copyClipsAndDeleteTrack(desktop::Workspace& workspace)
{
    setTimelineTool(workspace, desktop::TimelineTool::select);
    const Song& song = document(workspace);
    const MidiClip* first = firstMidiClip(song.tracks.at(0));
    expect(first != nullptr, "Vertical Ctrl-drag failed to copy a MIDI clip to another track.");
    // Copied by value, since the edits below change the song that the pointer leads into.
    const MidiClip source = *first;
    const std::size_t m0 = midiClipCount(song, 0);
    const std::size_t m1 = midiClipCount(song, 1);
    auto& timeline = workspace.timelineView();
    // Ten pixels inside the clip's left edge. The release keeps x and moves down by exactly one
    // row, from 40 to 100 with rows of 60, so only the track changes.
    const float x = static_cast<float>(static_cast<double>(source.startTick) * timeline.pixelsPerTick() + 10.0);
    Gesture gesture(timeline);
    gesture.press({x, 40.0f}, ctrlLeft);
    gesture.release({x, static_cast<float>(workspace.timelineViewSettings().rowHeight + 40)});
    expect(midiClipCount(document(workspace), 0) == m0 && midiClipCount(document(workspace), 1) == m1 + 1,
           "Vertical Ctrl-drag failed to copy a MIDI clip to another track.");

    // Takes the copy back, so that the clip count from before the drag holds again.
    pressUndo(workspace);
    workspace.selectTimelineClip(0, source.id, false);
    workspace.toolbar().clipDuplicateButton.onClick();
    waitIdle(workspace);
    expect(midiClipCount(document(workspace), 0) == m0 + 1,
           "The arrangement Duplicate button did not duplicate the clip.");

    pressUndo(workspace);
    const std::size_t tracks = document(workspace).tracks.size();
    workspace.performMainMenuCommand(deleteTrackCommand);
    expect(document(workspace).tracks.size() + 1 == tracks, "Delete track left the channel in the project.");
    pressUndo(workspace);
    expect(document(workspace).tracks.size() == tracks, "Undo did not restore the deleted track.");
}

Song makeMonitoringFixture()
{
    Song song = makeBlankSong("Track deletion monitoring", SongSettings{});
    addPart(song, 4, "Second instrument");
    return song;
}

void monitoringFollowsDeletedTrack(desktop::Workspace& workspace)
{
    const Song fixture = makeMonitoringFixture();
    openCopy(workspace, fixture);
    auto selection = workspace.selection();
    // Deleting the last track leaves its old index past the end: with two tracks, index 1 is gone.
    // The selection and monitoring must both move to a track that remains.
    selection.selectedTrackIndex = static_cast<int>(fixture.tracks.size()) - 1;
    workspace.select(std::move(selection));
    workspace.refresh();
    if (!workspace.browserPanel().isPreviewing())
        workspace.browserPanel().stopPreview(true, true);
    workspace.ensureAudioOutput();
    workspace.applyTrackInputs(false, false);
    auto& live = workspace.live();
    expect(live.isAttached(), "Last-track deletion regression did not start monitoring.");

    workspace.performMainMenuCommand(deleteTrackCommand);
    const Track* selected = workspace.selectedTrack();
    expect(document(workspace).tracks.size() + 1 == fixture.tracks.size() && selected != nullptr && live.isAttached()
               && live.focusedInputTrack() == selected->id,
           "Deleting the selected last track left MIDI monitoring stopped or bound to a deleted track.");
    pressUndo(workspace);
    expect(document(workspace).tracks.size() == fixture.tracks.size() && live.isAttached(),
           "Undo track deletion lost MIDI monitoring.");
    live.reset();
    workspace.arrangementEngine().unload();
}

} // namespace

void boundaryDuplicationChecks(desktop::Workspace& workspace)
{
    ensureMenus(workspace);
    duplicateAtPatternEnd(workspace);
    copyClipsAndDeleteTrack(workspace);
    monitoringFollowsDeletedTrack(workspace);
}

} // namespace velmora::selfchecks
