// The third stage, in the piano roll: the editor's track menu, A minor from the key
// and scale menus, drawing in key, Snap to Scale, Detect key, Quantize of one played
// note and of a whole pattern, a velocity ramp over the hats, a stem dragged to the
// top, the next note taking its velocity and length, and Random Velocity.

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "clip_editing/key_estimate.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/piano_roll/velocity_lane.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "patterns/scales.h"
#include "selfchecks/workspace/harness.h"
#include "selfchecks/workspace/sixty/sixty_bar_steps.h"

namespace velmora::selfchecks {

namespace {
// Returns a copy, so the result outlives later edits. If several notes start on the tick, the
// first in stored order wins, whatever its pitch.
std::optional<Note> findNoteAt(SixtyBarCheck& check, std::int64_t tick)
{
    for (const Note& note : checkSixtyBarPianoRoll(check).notes)
        if (note.startTick == tick)
            return note;
    return std::nullopt;
}

// Looks a note up by id because Quantize changes its start; a lost note ends the check here
// instead of giving the caller an empty result.
Note findPlayedNote(SixtyBarCheck& check, const std::string& id)
{
    for (const Note& note : checkSixtyBarPianoRoll(check).notes)
        if (note.id == id)
            return note;
    failSixtyBar("note " + id + " is missing.");
}

// Lists the velocities of pitch 36 in stored order, so comparing two lists shows a changed
// velocity as well as a lost or added kick.
std::vector<int> kickVelocities(SixtyBarCheck& check)
{
    std::vector<int> velocities;
    for (const Note& note : checkSixtyBarPianoRoll(check).notes)
        if (note.pitch == 36)
            velocities.push_back(note.velocity);
    return velocities;
}

void clearSelection(SixtyBarCheck& check)
{
    check.w.pianoRollView().setSelectedKeys({});
}

// True only if the whole row is visible, with the same 28-pixel margin at the top that the bounce
// check uses.
bool trackShown(SixtyBarCheck& check, int track)
{
    const juce::Viewport& viewport = timelineViewport(check);
    const auto& rows = check.w.timelineView().rows();
    const int top = viewport.getViewPositionY();
    return rows.topOfTrack(track) >= top + 28 && rows.bottomOfTrack(track) <= top + viewport.getViewHeight();
}

// Tracks whose notes name the key: MIDI tracks that are neither drums nor kit parts.
bool isMelodic(const Track& track)
{
    if (track.kind != 0 || track.sharedKit || !track.sharedKitOwnerId.empty())
        return false;
    // For a sampler track the sampler's type alone decides; its channel and role are not looked
    // at.
    if (track.sampler)
        return track.sampler->type != 1;
    return track.midiChannel != 9 && track.role != 0 && track.role != 1 && track.role != 2;
}

// Makes a plain note that sounds every time, with probability 1, one ratchet and no swing delay.
// The caller picks the id so that findPlayedNote can follow the note after it moves.
Note playedNote(const std::string& id, std::int64_t start, std::int64_t length, int pitch)
{
    Note note;
    note.startTick = start;
    note.lengthTicks = length;
    note.pitch = pitch;
    note.velocity = 96;
    note.id = id;
    note.probability = 1.0f;
    note.ratchets = 1;
    note.swingDelayTicks = 0;
    note.chanceSeed = 0;
    return note;
}

// Picks the lead through the editor's own menu, then sets A minor through the key and scale menus;
// the later steps in this stage count on that key.
void chooseLeadAndKey(SixtyBarCheck& check)
{
    desktop::Workspace& w = check.w;
    desktop::WorkspaceControls& controls = w.toolbar();
    openClipInPianoRoll(check, check.lead, 61'440);
    // Menu ids are track index plus one. The first track is chosen before the lead because a JUCE
    // combo box sends no notification when the chosen id is already selected, and the lead's clip
    // was just opened.
    controls.trackChooser.setSelectedId(1, juce::sendNotificationSync);
    controls.trackChooser.setSelectedId(check.lead + 1, juce::sendNotificationSync);
    check.wait();
    expectSixtyBar(w.selection().selectedTrackIndex == check.lead && trackShown(check, check.lead),
                   "choosing the lead in the editor's track menu did not show it on the timeline.");

    // Opens the lead's clip at bar 17 (16 x 3,840 = 61,440) again, since the menu choices above
    // went through another track.
    openClipInPianoRoll(check, check.lead, 61'440);
    // Key ids are pitch class plus one: with C as 0, A is 9 and its id is 10.
    controls.keyChooser.setSelectedId(10, juce::sendNotificationSync);
    // The scale is found by its label, so the order of the menu does not matter. If no label
    // matches, nothing is chosen and the expectation below reports it.
    for (int i = 0; i < controls.scaleChooser.getNumItems(); ++i)
        if (controls.scaleChooser.getItemText(i) == "Natural minor")
            controls.scaleChooser.setSelectedId(controls.scaleChooser.getItemId(i), juce::sendNotificationSync);
    check.wait();
    const SongSettings& settings = check.song().settings;
    expectSixtyBar(settings.keyPitchClass == 9 && effectiveScale(settings) == 1,
                   "the Piano key and scale menus did not set A minor.");
}

// Draws one note with the scale lock on and two with it off, then expects Snap to Scale to move
// just those two.
void drawInKeyAndSnap(SixtyBarCheck& check)
{
    desktop::Workspace& w = check.w;
    desktop::WorkspaceControls& controls = w.toolbar();
    w.toggleScaleLock();
    expectSixtyBar(w.tools().scaleLock && controls.keyHighlightToggle.getToggleState(),
                   "Draw new notes in scale did not turn on with the scale guide.");
    w.setNoteTool(2);
    desktop::ToolState tools = w.tools();
    // 960 ticks is one beat, a quarter of the 3,840-tick bar.
    tools.noteLength = 960;
    w.setTools(tools);
    // Tick 9,600 is beat 3 of bar 3. Pitch 73 is C#, with C (72) and D (74) equally near and both
    // in A minor, so the test also fixes that a tie goes down.
    clickPianoRoll(check, 9600, 73);
    const auto locked = findNoteAt(check, 9600);
    expectSixtyBar(locked && locked->pitch == 72, "a note drawn on C# did not land on C, in A minor.");

    // With the lock off, 75 (D#) and 78 (F#) stay outside A minor on purpose; they are the two
    // strays Snap to Scale must find.
    w.toggleScaleLock();
    clickPianoRoll(check, 13'440, 75);
    clickPianoRoll(check, 21'120, 78);
    const auto free = findNoteAt(check, 13'440);
    expectSixtyBar(free && free->pitch == 75, "with Draw in scale off, a note did not stay on the row drawn.");

    // With nothing selected these commands work on the whole pattern, so their buttons must stay
    // enabled; the status is refreshed before they are read.
    clearSelection(check);
    w.updateNoteStatus();
    expectSixtyBar(controls.snapToScaleButton.isEnabled() && controls.randomVelocityButton.isEnabled()
                       && controls.quantizeButton.isEnabled(),
                   "Snap to Scale, Random Velocity or Quantize is off with no notes selected.");
    const std::size_t u = w.session().undoCount();
    controls.snapToScaleButton.onClick();
    check.wait();
    for (const Note& note : checkSixtyBarPianoRoll(check).notes)
        expectSixtyBar(scaleContainsPitch(note.pitch, 9, 1), "Snap to Scale left a note outside A minor.");
    const juce::String status = w.statusLine().getText();
    // The number in the status line matters: a count above two would mean that notes already in
    // key were moved as well.
    expectSixtyBar(w.session().undoCount() == u + 1 && status.startsWith("Moved 2 notes into A Natural minor"),
                   "Snap to Scale did not fix exactly the two stray notes in one step (\"" + status.toStdString()
                       + "\").");
}

// Runs Detect key, compares the result with an estimate worked out here from the same notes,
// measures how well that key fits, and leaves the song in A minor again.
void detectKey(SixtyBarCheck& check)
{
    desktop::Workspace& w = check.w;
    const SongSettings s = check.song().settings;
    w.detectSongKeyFromNotes();
    check.wait();
    const KeyEstimate key = pitchClassWeights(check.song());
    const SongSettings& now = check.song().settings;
    expectSixtyBar(key.found && now.keyPitchClass == key.root && effectiveScale(now) == key.mode,
                   "Detect key did not set the song to the key its notes are in.");
    // Notes are weighed by length, so a 960-tick note counts four times as much as a 240-tick one
    // and short passing notes weigh little.
    std::int64_t total = 0;
    std::int64_t inKey = 0;
    for (const Track& track : check.song().tracks) {
        if (!isMelodic(track))
            continue;
        for (const Note& note : track.notes) {
            total += note.lengthTicks;
            if (scaleContainsPitch(note.pitch, key.root, key.mode))
                inKey += note.lengthTicks;
        }
    }
    // The failure text is built even when the check passes, so the divisor is held at 1 or more; a
    // song without melodic notes then fails with a message instead of dividing by zero.
    expectSixtyBar(total > 0 && static_cast<double>(inKey) / static_cast<double>(total) >= 0.85,
                   "the detected key fits only " + std::to_string(inKey * 100 / std::max<std::int64_t>(total, 1))
                       + "% of the melodic notes.");
    // Undo is pressed only if Detect key changed the settings. If it found A minor again, Undo
    // might take back an earlier edit.
    if (!(check.song().settings == s)) {
        w.toolbar().undoButton.onClick();
        check.wait();
        expectSixtyBar(check.song().settings == s, "Undo did not return the song to A minor after Detect key.");
    }
}

// Adds three notes off the grid to the lead, quantizes one by selection and then the rest with no
// selection. The lead's clip must still be open from the steps before.
void quantizePlayedNotes(SixtyBarCheck& check)
{
    desktop::Workspace& w = check.w;
    desktop::WorkspaceControls& controls = w.toolbar();
    writeSixtyBarReviewImage(w, "sixty-bar-key-and-scale.png");
    std::vector<Note> notes = checkSixtyBarPianoRoll(check).notes;
    // On the 240-tick grid, 17,317 is 37 late and goes back to 72 x 240 = 17,280, while 25,891 is
    // 29 early and goes on to 108 x 240 = 25,920.
    notes.push_back(playedNote("played-1", 17'317, 480, 76));
    notes.push_back(playedNote("played-2", 25'891, 480, 79));
    // This note ends exactly at the clip's end (30,511 + 209 = 30,720), so adding it must not
    // lengthen the pattern. Its nearest grid line is 127 x 240 = 30,480.
    notes.push_back(playedNote("played-3", 30'511, 209, 81));
    w.replacePatternNotes(std::move(notes));
    check.wait();
    expectSixtyBar(checkSixtyBarPianoRoll(check).lengthTicks == 30'720, "the played notes changed the lead's length.");

    // Selection keys put "event:" before the note's id. Only the first note is selected, so the
    // second must stay at 25,891.
    w.pianoRollView().setSelectedKeys({"event:played-1"});
    controls.quantizeButton.onClick();
    check.wait();
    expectSixtyBar(findPlayedNote(check, "played-1").startTick == 17'280
                       && findPlayedNote(check, "played-2").startTick == 25'891,
                   "Quantize with one note selected did not move that note alone.");

    clearSelection(check);
    controls.quantizeButton.onClick();
    check.wait();
    expectSixtyBar(findPlayedNote(check, "played-2").startTick == 25'920
                       && findPlayedNote(check, "played-3").startTick == 30'480
                       && checkSixtyBarPianoRoll(check).lengthTicks == 30'720,
                   "Quantize of the whole pattern left a note off the 1/16 grid or changed its length.");
    // Covers the lead's older notes too, not just the three added here.
    for (const Note& note : checkSixtyBarPianoRoll(check).notes)
        expectSixtyBar(note.startTick % 240 == 0, "a lead note is off the grid after Quantize.");
    expectSixtyBar(w.statusLine().getText().startsWith("Quantized"), "Quantize did not say what it did.");
}

// Drags a velocity ramp over the selected hats, then drags one kick's stem to the top, and checks
// that a newly drawn note takes over that kick's velocity and length.
void rampHatsAndDragKick(SixtyBarCheck& check)
{
    desktop::Workspace& w = check.w;
    openClipInPianoRoll(check, check.drums, 30'720);
    desktop::VelocityLane& lane = w.velocityLane();
    expectSixtyBar(lane.isShowing() && lane.getHeight() > 23, "the velocity lane is not on screen.");

    desktop::PianoRollView& piano = w.pianoRollView();
    const float left = static_cast<float>(w.pianoRollViewArea().getX());
    // Turns a clip tick into an x position in the lane: ticks times zoom, less the distance
    // scrolled.
    const auto stemX = [&](std::int64_t tick) { return static_cast<float>(tick) * piano.pixelsPerTick() - left; };
    const float h = static_cast<float>(lane.getHeight());
    // Turns a velocity into the height of its stem's top. In a lane 110 pixels high, 127 gives 110
    // - 3 - 100 = 7 and 0 gives 107, so louder is nearer the top. This has to agree with the
    // lane's own scale, or the presses miss.
    const auto stemY = [&](int velocity) {
        return h - 3.0f
            - static_cast<float>(velocity) * static_cast<float>(std::max(lane.getHeight() - 10, 1)) / 127.0f;
    };
    std::vector<std::int64_t> hats;
    // Only hats well inside the lane are measured, since the drag cannot reach a stem that is
    // scrolled out of view.
    for (const Note& note : checkSixtyBarPianoRoll(check).notes)
        if (note.pitch == 42 && stemX(note.startTick) > 4.0f
            && stemX(note.startTick) < static_cast<float>(lane.getWidth() - 8))
            hats.push_back(note.startTick);
    // The ramp is read from the first hat to the last, so the ticks must be in time order,
    // whatever order the pattern stores them in.
    std::sort(hats.begin(), hats.end());
    expectSixtyBar(hats.size() >= 4, "fewer than four hats are on screen above the velocity lane.");

    const std::vector<int> kicks = kickVelocities(check);
    std::vector<std::string> keys;
    const MidiPattern& drums = checkSixtyBarPianoRoll(check);
    // Hats are selected across the whole pattern, off screen too, while the kicks are left out, so
    // the ramp must pass over the kicks without changing them.
    for (std::size_t i = 0; i < drums.notes.size(); ++i)
        if (drums.notes[i].pitch == 42)
            keys.push_back(piano.noteKey(drums.notes[i], i));
    clearSelection(check);
    piano.setSelectedKeys(keys);
    // The drag starts 10 pixels before the first hat and ends 10 after the last so that both lie
    // inside it. They therefore land a little short of 30 and 120: with 400 pixels between them,
    // 90 x 10 / 420 is about 2, within the 3 allowed.
    const juce::Point<float> press{stemX(hats.front()) - 10.0f, stemY(30)};
    const juce::Point<float> end{stemX(hats.back()) + 10.0f, stemY(120)};
    const juce::ModifierKeys button(juce::ModifierKeys::leftButtonModifier);
    lane.mouseDown(syntheticMouseEvent(lane, press, press, button));
    lane.mouseDrag(syntheticMouseEvent(lane, end, press, button));
    lane.mouseUp(syntheticMouseEvent(lane, end, press, {}));
    check.wait();
    std::vector<int> ramp;
    // Velocities are gathered in tick order. Two hats on one tick would be counted more than once
    // and fail the size comparison below.
    for (std::int64_t tick : hats)
        for (const Note& note : checkSixtyBarPianoRoll(check).notes)
            if (note.pitch == 42 && note.startTick == tick)
                ramp.push_back(note.velocity);
    expectSixtyBar(ramp.size() == hats.size() && std::abs(ramp.front() - 30) <= 3 && std::abs(ramp.back() - 120) <= 3
                       && std::is_sorted(ramp.begin(), ramp.end()),
                   "the velocity ramp did not rise from 30 to 120 across the hats.");
    expectSixtyBar(kickVelocities(check) == kicks, "the hat ramp changed the kicks.");

    // Kept as a copy, because the drag below edits the pattern and the old velocity and length are
    // still needed.
    std::optional<Note> kick;
    for (const Note& note : checkSixtyBarPianoRoll(check).notes)
        if (note.startTick == 0 && note.pitch == 36) {
            kick = note;
            break;
        }
    expectSixtyBar(kick.has_value(), "there is no kick on beat 1.");
    const float x = stemX(0) + 1.0f;
    const juce::Point<float> grab{x, stemY(kick->velocity)};
    // Full velocity sits 7 pixels from the top, so a drag to 2 goes past it and the lane must stop
    // at 127.
    const juce::Point<float> top{x, 2.0f};
    lane.mouseDown(syntheticMouseEvent(lane, grab, grab, button));
    lane.mouseDrag(syntheticMouseEvent(lane, top, grab, button));
    lane.mouseUp(syntheticMouseEvent(lane, top, grab, {}));
    check.wait();
    bool raised = false;
    for (const Note& note : checkSixtyBarPianoRoll(check).notes)
        raised = raised || (note.startTick == 0 && note.pitch == 36 && note.velocity == 127);
    expectSixtyBar(findNoteAt(check, 0).has_value() && raised,
                   "dragging the kick's stem to the top did not set velocity 127.");
    // Read after the drag: touching a note must pass its velocity and length to the next one
    // drawn, replacing the 960 ticks set for the lead.
    const desktop::ToolState tools = w.tools();
    expectSixtyBar(tools.newNoteVelocity == 127 && tools.noteLength == kick->lengthTicks,
                   "the next note does not take the kick's velocity and length (velocity "
                       + std::to_string(tools.newNoteVelocity) + ", length " + std::to_string(tools.noteLength)
                       + " ticks, kick " + std::to_string(kick->lengthTicks) + ").");

    w.setNoteTool(2);
    // Tick 15,120 is the last sixteenth of bar 4 (63 x 240). The new note is then found by pitch
    // alone, which relies on no other note in the drum pattern using 39.
    clickPianoRoll(check, 15'120, 39);
    std::optional<Note> drawn;
    for (const Note& note : checkSixtyBarPianoRoll(check).notes)
        if (note.pitch == 39) {
            drawn = note;
            break;
        }
    expectSixtyBar(drawn && drawn->velocity == 127 && drawn->lengthTicks == kick->lengthTicks,
                   "a new note did not copy the last note's velocity and length.");
}

// Varies the open drum pattern by up to 20 with nothing selected, then checks that a later clip in
// the song plays the new velocities. It needs the drum clip left open by the step before.
void randomVelocity(SixtyBarCheck& check)
{
    desktop::Workspace& w = check.w;
    writeSixtyBarReviewImage(w, "sixty-bar-velocity.png");
    const std::vector<Note> b = checkSixtyBarPianoRoll(check).notes;
    clearSelection(check);
    w.updateNoteStatus();
    w.toolbar().randomVelocityButton.onClick();
    juce::AlertWindow& dialog = requireOptionsDialog("Random Velocity");
    juce::TextEditor* amount = dialog.getTextEditor("amount");
    expectSixtyBar(amount != nullptr, "Random Velocity has no amount field.");
    amount->setText("20", true);
    // Closes the dialog with result 1 in place of a button press. JUCE delivers that result later,
    // hence the wait for the notes to differ.
    dialog.exitModalState(1);
    waitForSixtyBarJob(
        check, [&] { return checkSixtyBarPianoRoll(check).notes != b; }, "Random Velocity");
    const std::vector<Note> a = checkSixtyBarPianoRoll(check).notes;
    std::size_t changed = 0;
    // Notes are compared by index, so a change in their stored order fails just like a changed
    // start or pitch. A velocity of 120 may become anything from 100 to 127, never more.
    for (std::size_t i = 0; i < b.size(); ++i) {
        expectSixtyBar(i < a.size() && std::abs(a[i].velocity - b[i].velocity) <= 20 && a[i].velocity >= 1
                           && a[i].velocity <= 127 && a[i].startTick == b[i].startTick && a[i].pitch == b[i].pitch,
                       "Random Velocity moved a note or varied it by more than 20.");
        if (a[i].velocity != b[i].velocity)
            ++changed;
    }
    // Half is enough, since a random step can be zero and a note already at 127 can be held there.
    expectSixtyBar(changed >= b.size() / 2,
                   "Random Velocity with nothing selected changed only " + std::to_string(changed) + " notes.");

    // Track notes count ticks from the start of the song and pattern notes from the start of the
    // clip, so 215,040 here and 0 below are the same kick, heard at bar 57 and edited in the
    // pattern.
    const Note* atBar57 = nullptr;
    for (const Note& note : check.song().tracks.front().notes)
        if (note.startTick == 215'040 && note.pitch == 36) {
            atBar57 = &note;
            break;
        }
    const Note* edited = nullptr;
    for (const Note& note : a)
        if (note.startTick == 0 && note.pitch == 36) {
            edited = &note;
            break;
        }
    expectSixtyBar(atBar57 != nullptr && edited != nullptr && atBar57->velocity == edited->velocity,
                   "the drum clip at bar 57 does not play the edited velocities.");
}
} // namespace

// The steps build on each other: the first opens the lead and sets A minor, Detect key must give
// that key back, Quantize works on the lead still open, and the last two share the drum clip that
// the ramp step opens.
void editSixtyBarKeyAndVelocity(SixtyBarCheck& check)
{
    chooseLeadAndKey(check);
    drawInKeyAndSnap(check);
    detectKey(check);
    quantizePlayedNotes(check);
    rampHatsAndDragKick(check);
    randomVelocity(check);
}

} // namespace velmora::selfchecks
