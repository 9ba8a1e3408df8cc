/*
 * Drives one drum pattern from two editors and checks that both act on the same source. The
 * fixture places a single pattern twice and selects the second placement; the check then draws a
 * hit in the piano roll, finds it in Steps, enters another in Steps and finds that in the piano
 * roll. Copies of the document and the undo count taken at the start serve as the baseline for
 * later comparisons. The steps build on each other: the two undos at the end of the editing part
 * must bring back exactly that baseline, which the navigation checks then rely on. The audio track
 * part comes last because it opens a different document.
 */
#include "selfchecks/workspace/drum_piano_steps_check.h"

#include <functional>
#include <memory>
#include <stdexcept>

#include "desktop/piano_roll/piano_roll_geometry.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/steps/steps_editor.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "engine/live/live_engine.h"
#include "patterns/legacy_migration.h"
#include "patterns/pattern_expansion.h"
#include "patterns/step_sequencer.h"
#include "project_format/project_size_limit.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks {

namespace {
// Names the clip the check selects; comparing the selection with it shows whether an editor jumped
// to the other placement of the same pattern.
constexpr const char* secondPlacement = "drum-piano-second-placement";

// Sentences are passed as literals, so nothing is allocated while a check holds.
void expect(bool holds, const char* sentence)
{
    if (!holds)
        throw std::runtime_error(sentence);
}

// Builds a four-bar song of 15360 ticks whose 7680-tick pattern is placed at 0 and again at 7680,
// so the two clips fill it without a gap. It relies on makeBlankSong supplying a first pattern,
// track and clip.
Song drumFixture()
{
    Song song = makeBlankSong("Drums in Piano and Steps", Song{}.settings);
    song.arrangementBars = 4;
    song.explicitLengthTicks = 15360;
    MidiPattern& pattern = song.patterns.front();
    pattern.lengthTicks = 7680;
    pattern.notes.clear();
    pattern.controllers.clear();
    Note kick;
    kick.id = "original-kick";
    kick.startTick = 0;
    kick.lengthTicks = 240;
    kick.pitch = 36;
    kick.velocity = 101;
    // Copied from the kick, so the length of 240 carries over; id, start, pitch and velocity must
    // all be set again to make it a separate note.
    Note snare = kick;
    snare.id = "original-snare";
    snare.startTick = 960;
    snare.pitch = 38;
    snare.velocity = 83;
    pattern.notes = {kick, snare};
    // A controller event beside the notes lets the check notice a note edit that drops or alters
    // other pattern content.
    ControllerEvent expression;
    expression.tick = 0;
    expression.controller = 11;
    expression.value = 95;
    expression.id = "original-expression";
    pattern.controllers = {expression};

    Track& drums = song.tracks.front();
    MidiClip& first = drums.midiClips.front();
    first.lengthTicks = pattern.lengthTicks;
    // Copying the clip keeps its link to the pattern, which is what makes this a second placement
    // of one source. Only the id and the start differ.
    MidiClip second = first;
    second.id = secondPlacement;
    second.startTick = pattern.lengthTicks;
    drums.midiClips.push_back(second);
    // Expansion follows the last change to patterns and clips, so it sees both placements; the
    // serializable check then covers the finished song.
    expandPatterns(song);
    checkProjectSerializable(song);
    return song;
}

// The window the check shows its workspace in; it neither owns nor resizes it.
class DrumCheckWindow final : public juce::DocumentWindow {
public:
    DrumCheckWindow(desktop::Workspace& workspace, juce::Colour background)
        : juce::DocumentWindow("Drum Piano and Steps checks", background.withAlpha(1.0f),
                               juce::DocumentWindow::closeButton)
    {
        setContentNonOwned(&workspace, false);
        centreWithSize(1024, 640);
        setVisible(true);
    }
    // The empty body means pressing the close button leaves the window up while the check still
    // uses it.
    void closeButtonPressed() override {}
};

void wait(desktop::Workspace& workspace)
{
    waitForWorkspaceIdle(workspace, waits::drumPianoSteps);
}

// Rows run downwards from pitch 127 at the top, so with a row height of 10 pitch 36 spans 910 to
// 920. The whole row must lie inside the visible area; a partly cut row counts as hidden.
bool pitchRowVisible(desktop::Workspace& workspace, int pitch)
{
    const int row = workspace.pianoRollView().rowHeight();
    const auto area = workspace.pianoRollViewArea();
    const int top = row * (127 - pitch);
    return top >= area.getY() && top + row <= area.getBottom();
}

// The result points into the given song, so it must not be kept across an edit. Null means no
// pattern has that id.
const MidiPattern* patternWithId(const Song& song, const std::string& id)
{
    for (const MidiPattern& pattern : song.patterns)
        if (pattern.id == id)
            return &pattern;
    return nullptr;
}

// Runs `action` while the workspace's job flag is held, standing for a running job; the
// check sets and clears the flag itself, so no job completion reports or refreshes.
void whileBusy(desktop::Workspace& workspace, const std::function<void()>& action)
{
    // Throws before the guard below exists, so a flag that could not be taken is not released
    // either.
    if (!workspace.holdBusyForCheck("Drum Piano/Steps check"))
        throw std::runtime_error("Drum Piano/Steps check could not mark the workspace busy.");
    // Releasing in a destructor clears the flag even when the action throws; otherwise later waits
    // on this workspace would see a job that never ends.
    struct Release {
        desktop::Workspace& workspace;
        ~Release() { workspace.releaseBusyForCheck(); }
    } release{workspace};
    action();
}
} // namespace

bool rectanglesIntersect(juce::Rectangle<float> a, juce::Rectangle<float> b)
{
    // The comparisons are strict, so rectangles that merely touch do not intersect: with one
    // ending at x = 10 and the other starting there, 10 < 10 is false. The size tests reject an
    // empty rectangle lying inside the other.
    return a.getWidth() > 0.0f && a.getHeight() > 0.0f && b.getWidth() > 0.0f && b.getHeight() > 0.0f
        && b.getX() < a.getRight() && b.getY() < a.getBottom() && a.getX() < b.getRight() && a.getY() < b.getBottom();
}

void clickDrumTarget(desktop::Workspace& workspace, juce::Component& target, juce::Point<float> point)
{
    // The events below go straight to the target's handlers and would arrive even if it were
    // covered, so the hit test is done here first. It must yield the target itself; a child
    // component on top of it fails too.
    const juce::Point<int> inWorkspace = workspace.getLocalPoint(&target, point).roundToInt();
    if (workspace.getComponentAt(inWorkspace) != &target)
        throw std::runtime_error("A drum editing target is covered or outside its visible editor.");
    const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
    target.mouseDown(syntheticMouseEvent(target, point, point, left));
    target.mouseUp(syntheticMouseEvent(target, point, point, {}));
    wait(workspace);
}

void drumPianoStepsSmokeTest()
{
    auto workspace = std::make_unique<desktop::Workspace>(true);
    desktop::Workspace& w = *workspace;
    // With the timer stopped, the check calls refresh and sync itself at the points where it needs
    // the editors up to date.
    w.stopRefreshTimer();
    wait(w);
    w.live().reset();
    w.arrangementEngine().unload();

    const Song fixture = drumFixture();
    w.session().open(fixture, std::nullopt, false, nullptr, nullptr);
    w.selectTrack(0);
    w.refresh();
    // The fault selects the first placement, which the opened row must then report.
    const std::string placement =
        selfCheckFault("drum.first-placement") ? fixture.tracks.front().midiClips.front().id : secondPlacement;
    w.selectTimelineClip(0, placement, false);
    w.showStartPage(false);
    w.setSize(1024, 640);
    w.setActivePanel(5);

    // Declared after the workspace, so it is destroyed first and does not outlive the content it
    // shows.
    DrumCheckWindow window(w, w.findColour(juce::ResizableWindow::backgroundColourId));
    wait(w);
    desktop::ChannelRack& steps = w.stepsEditor();
    steps.sync();

    // The document is copied, not referenced, so later edits cannot change the baseline they are
    // compared with.
    const Song d = w.session().document();
    const std::size_t f = w.session().undoCount();
    expect(w.currentPattern() != nullptr,
           "Opening a drum row in Piano changed its source/placement or hid the requested pitch.");
    // The id is kept instead of the pattern pointer, since edits and undo may replace the pattern
    // object.
    const std::string r = w.currentPattern()->id;
    const auto controllersOfR = [&] {
        const MidiPattern* pattern = patternWithId(w.session().document(), r);
        return pattern != nullptr && pattern->controllers == fixture.patterns.front().controllers;
    };

    // 5: a drum row opens in the piano roll on the same placement and source.
    w.showStepsPitchHint(36);
    // Navigation must not be an edit, hence the equal document and undo count. With the fault set,
    // the first placement is selected and the comparison with the second one's id fails.
    expect(w.editorMode == 1 && pitchRowVisible(w, 36) && w.selection().selectedTrackIndex == 0
               && w.selection().primaryClipId == secondPlacement && w.currentPattern() != nullptr
               && w.currentPattern()->id == r && w.session().document() == d && w.session().undoCount() == f,
           "Opening a drum row in Piano changed its source/placement or hid the requested pitch.");

    // 6: drawing a hit at tick 240 edits the shared pattern once.
    w.toolbar().pianoToolButtons[1].onClick();
    // Taken after the tool button's click, so writing the copy back keeps what that click changed
    // and replaces just the snap, length and velocity.
    desktop::ToolState tools = w.tools();
    tools.snapTicks = 240;
    tools.noteLength = 240;
    // Differs from the fixture's 101 and 83, so the drawn note cannot be confused with the kick or
    // the snare.
    tools.newNoteVelocity = 97;
    w.setTools(tools);
    desktop::PianoRollView& piano = w.pianoRollView();
    const int row = piano.rowHeight();
    // Aims one pixel right of tick 240 and at the middle of pitch 36's row, which is row 127 - 36
    // = 91. At 0.125 pixels per tick x is 30 + 1 = 31, or tick 248, which snaps to 240; with a row
    // height of 10, y is 915.
    clickDrumTarget(w, piano,
                    {1.0f + std::floor(240.0f * piano.pixelsPerTick()), static_cast<float>(91 * row + row / 2)});
    // Gives null when the selected pattern is no longer the original source or has no matching
    // note. The pointer goes into that pattern's note list, so it is good only until the next
    // edit.
    const auto drawnAt = [&](std::int64_t tick) -> const Note* {
        const MidiPattern* pattern = w.currentPattern();
        if (pattern == nullptr || pattern->id != r)
            return nullptr;
        const std::int64_t index = findPatternStepNote(*pattern, tick, 36, 240);
        return index < 0 ? nullptr : &pattern->notes[static_cast<std::size_t>(index)];
    };
    const Note* drawn = drawnAt(240);
    // One more undo entry than the baseline shows that the click was recorded as a single step.
    expect(drawn != nullptr && drawn->velocity == 97 && w.selection().primaryClipId == secondPlacement
               && controllersOfR() && w.session().undoCount() == f + 1,
           "Drawing a drum note in Piano failed to edit the selected shared source exactly once.");
    // Both copies are needed later: the document to judge the first undo, and the note because the
    // pointer to it may not survive the next edit.
    const Song afterDraw = w.session().document();
    const Note drawnNote = *drawn;

    // 7: Steps shows the same hit.
    w.setActivePanel(5);
    steps.sync();
    const auto& rows = steps.rowPitches();
    // If pitch 36 has no row, the search ends at rows.size(); the last test below rejects that
    // before it is used as a row.
    const int rowOf36 = static_cast<int>(std::find(rows.begin(), rows.end(), 36) - rows.begin());
    const MidiPattern* edited = steps.editedPattern();
    // The order of the tests matters, as the column count is confirmed before column 1 is read. At
    // least three are required because column 2 is clicked further down.
    bool shown = edited != nullptr && edited->id == r && steps.stepColumnCount() >= 3
        && steps.stepColumns()[1].tick == 240 && rowOf36 < static_cast<int>(rows.size());
    if (shown) {
        // The cell map is flat, so row and column are turned into one position using the column
        // count. The stored value indexes the edited pattern's notes, and a negative one means an
        // empty cell.
        const int index =
            steps.cellMap()
                .noteIndex[static_cast<std::size_t>(steps.cellMap().at(rowOf36, 1, steps.stepColumnCount()))];
        shown = index >= 0 && edited->notes[static_cast<std::size_t>(index)] == drawnNote;
    }
    expect(shown, "Steps did not display the drum hit entered in Piano.");

    // 8: the visible cell of row 0, step 2 is pitch 36 at step 2.
    const juce::Point<float> centre = steps.stepBounds(0, 2).getCentre().roundToInt().toFloat();
    const auto cell = steps.stepCellAt(centre);
    expect(cell.has_value() && cell->first == 36 && cell->second == 2,
           "The visible drum Steps cell points to another sound or time.");

    // 9: a hit entered in Steps shows in the piano roll on the same source.
    clickDrumTarget(w, steps, centre);
    w.showStepsPitchHint(36);
    // Step 2 starts at 2 * 240 = 480 ticks. The pitch hint before it brings the piano roll back to
    // pitch 36, which the visibility test depends on.
    const Note* fromSteps = drawnAt(480);
    expect(fromSteps != nullptr
               && rectanglesIntersect(desktop::noteBounds(*fromSteps, piano.pixelsPerTick(), piano.rowHeight()),
                                      w.pianoRollViewArea().toFloat())
               && controllersOfR() && w.selection().primaryClipId == secondPlacement
               && w.session().undoCount() == f + 2,
           "Piano did not display the drum hit entered in Steps on the same source.");

    // 10-11: Undo takes back each hit in turn.
    w.toolbar().undoButton.onClick();
    wait(w);
    // Whole documents are compared, so the undo must remove the Steps hit and also leave nothing
    // else changed. The second undo is held to the starting document in the same way.
    expect(w.session().document() == afterDraw, "Undo of a Steps hit did not preserve the Piano drum note.");
    w.toolbar().undoButton.onClick();
    wait(w);
    expect(w.session().document() == d, "Undo of a Piano drum note did not restore the original project.");

    // 12: the extreme pitches are reachable.
    for (const int pitch : {0, 127}) {
        // These are the two ends of the scroll range: pitch 127 has its top at 0, and pitch 0 is
        // the last row, from 127 to 128 row heights.
        w.showStepsPitchHint(pitch);
        expect(pitchRowVisible(w, pitch), "Piano navigation clipped MIDI pitch zero or 127.");
    }

    // 13: invalid pitches and a busy workspace change nothing.
    w.setActivePanel(5);
    // Both values lie just outside 0 to 127. Steps was made active first, so a wrongly accepted
    // pitch would show as editorMode leaving 5.
    w.showStepsPitchHint(-1);
    w.showStepsPitchHint(128);
    // Pitch 36 was accepted earlier, so here the busy flag is the one reason left to refuse it.
    whileBusy(w, [&] { w.showStepsPitchHint(36); });
    expect(w.editorMode == 5 && w.session().document() == d && w.selection().primaryClipId == secondPlacement
               && w.session().undoCount() == f,
           "Invalid or busy drum Piano navigation changed the editor, selection or project.");

    // 14: an audio track never opens the piano roll.
    Song withAudio = d;
    // The returned index is used to select the new track and, below, to show that the selection
    // stayed on it.
    const int a = addAudioTrack(withAudio, "Microphone");
    w.session().open(withAudio, std::nullopt, false, nullptr, nullptr);
    w.selectTrack(a);
    w.refresh();
    wait(w);
    w.showStepsPitchHint(36);
    expect(w.editorMode == 5 && w.selection().selectedTrackIndex == a && w.session().document() == withAudio
               && w.currentPattern() == nullptr,
           "Opening Piano from an audio track selected another instrument or created MIDI content.");
}

} // namespace velmora::selfchecks
