// The Rack check's entry and its phases in order: opening, step clicks, drum sounds and
// bars, the level drag, mute, a locked track, the editor buttons, a new track, a pattern
// started from an empty row and an audio row. Layout and review images are in
// rack_check_layout.cpp.

#include "selfchecks/steps/rack_check.h"

#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/steps/rack_rules.h"
#include "desktop/steps/racks.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/live/live_engine.h"
#include "model/audio/audio_clip_rules.h"
#include "model/song.h"
#include "patterns/clip_placement.h"
#include "patterns/step_sequencer.h"
#include "project_templates/project_templates.h"
#include "selfchecks/panel_fixtures.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/steps/rack_check_support.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks {

namespace rack {

// Runs the message loop until a marker queued behind earlier callbacks has run, for two seconds at
// most. As with the other uses here, failRackCheck is given the condition that must hold and
// throws its sentence when it does not.
void waitForDeferredRefresh()
{
    auto ran = std::make_shared<bool>(false);
    failRackCheck(juce::MessageManager::callAsync([ran] { *ran = true; }), "could not queue a callback marker.");
    const std::uint32_t start = juce::Time::getMillisecondCounter();
    for (;;) {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        // Looked at before the deadline, so a marker that arrives late in the last slice still
        // counts as success.
        if (*ran)
            return;
        failRackCheck(juce::Time::getMillisecondCounter() - start < 2000, "deferred refresh did not finish.");
    }
}

// triggerClick queues the click instead of performing it, so without the wait the caller would
// test the state before the click.
void click(juce::Button& button)
{
    button.triggerClick();
    waitForDeferredRefresh();
}

} // namespace rack

namespace {

using desktop::TrackRack;
using desktop::Workspace;
using rack::click;
using rack::waitForDeferredRefresh;

// One step in ticks: 16 of them make a bar of 3,840, and step 4 starts at 960.
constexpr std::int64_t stepGrid = 240;

// Shows the checked workspace without owning it; detaches it before it goes, also
// when a phase fails.
class RackCheckWindow final : public juce::DocumentWindow {
public:
    explicit RackCheckWindow(Workspace& workspace)
        : juce::DocumentWindow("Velmora Rack checks",
                               workspace.findColour(juce::ResizableWindow::backgroundColourId).withAlpha(1.0f), 0)
    {
        setContentNonOwned(&workspace, false);
        centreWithSize(1400, 860);
        // openTheRack tests isShowing(), which needs the rack to sit in a visible window.
        setVisible(true);
    }
    ~RackCheckWindow() override { clearContentComponent(); }
    void closeButtonPressed() override {}
};

// Fails with a sentence instead of reading past the end or through an empty entry.
TrackRack::Row& rowAt(TrackRack& rack, std::size_t index)
{
    failRackCheck(index < rack.rows.size() && rack.rows[index] != nullptr, "it does not show one row per track.");
    return *rack.rows[index];
}

// Tells whether the row shows steps at all; whether they may be changed is a separate matter, held
// in stepsEditable.
bool offersSteps(const TrackRack::Row& row)
{
    return row.isMidi && row.stepPitch >= 0 && !row.stepTicks.empty();
}

// A left-button press at the visible centre of the cell, as the pointer delivers it.
void clickStep(TrackRack::Row& row, int step)
{
    const juce::Rectangle<float> cell = row.stepBounds(step);
    const juce::Point<float> centre(cell.getX() + cell.getWidth() / 2.0f, cell.getY() + cell.getHeight() / 2.0f);
    // Checks the geometry both ways: the centre of the step's bounds must be found again as the
    // same step. An empty cell fails too.
    failRackCheck(!cell.isEmpty() && row.stepAt(centre) == step, "a step cannot be clicked at its visible centre.");
    // The message loop is not run here, unlike in click(), so the callers' tests right afterwards
    // require the edit to be in the document when mouseDown returns.
    row.mouseDown(syntheticMouseEvent(row, centre, centre, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)));
}

// Replaces the document and selects the first track. checkLockedRow relies on the Undo count being
// 0 after this.
void loadSong(Workspace& workspace, const Song& song)
{
    workspace.session().open(song, std::nullopt, false, nullptr, nullptr);
    desktop::WorkspaceSelection selection;
    selection.selectedTrackIndex = 0;
    workspace.select(selection);
    workspace.refresh();
    waitForDeferredRefresh();
}

// Brings the rows in line with the document after an edit or an Undo, including the part of the
// refresh that is deferred.
void refreshAndWait(Workspace& workspace)
{
    workspace.refresh();
    waitForDeferredRefresh();
}

// The pattern the drum row edits: the selected clip of the first track when it is
// selected, else the first track's earliest clip, as the Rack itself reads it.
const MidiPattern& drumPattern(Workspace& workspace)
{
    const Song& song = rackCheckSong(workspace);
    failRackCheck(!song.tracks.empty(), "the drum track lost its pattern.");
    const auto& selection = workspace.selection();
    // The selected clip counts only while track 0 is selected, since otherwise the clip identifier
    // belongs to another track.
    const MidiClip* clip =
        desktop::findRackClip(song.tracks.front(), selection.selectedTrackIndex == 0 ? selection.primaryClipId : "");
    const MidiPattern* pattern = clip != nullptr ? song.findPattern(clip->patternId) : nullptr;
    failRackCheck(pattern != nullptr, "the drum track lost its pattern.");
    return *pattern;
}

// Looks in the document and not at the row's lit state, so it proves the edit itself; the display
// is tested separately.
bool hitAt(Workspace& workspace, int pitch, std::int64_t tick)
{
    return findPatternStepNote(drumPattern(workspace), tick, pitch, stepGrid) >= 0;
}

// Looks the track up again at each call, so a test after an edit or an Undo does not hold on to an
// earlier track.
const Track& trackAt(Workspace& workspace, std::size_t index)
{
    const Song& song = rackCheckSong(workspace);
    failRackCheck(index < song.tracks.size(), "it does not show one row per track.");
    return song.tracks[index];
}

juce::String flag(bool on)
{
    return on ? "1" : "0";
}

// Covers the three ways of switching the Rack: button on, button off and Ctrl+R. It ends with the
// Rack open, which the following phases need.
void openTheRack(Workspace& workspace, TrackRack& rack)
{
    auto& toolbar = workspace.toolbar();
    juce::Button& rackButton = toolbar.rackButton;
    // Panels count from 1 and these buttons from 0, so index 7 belongs to panel 8 and must light
    // together with the Rack button.
    juce::Button& panelButton = toolbar.panelButtons[7];

    // Starts from another panel, because a click on the Rack button while the Rack is open closes
    // it.
    workspace.setActivePanel(1);
    workspace.resized();
    click(rackButton);
    // The states are read once into locals, so the failure message reports the same values that
    // were tested.
    const bool visible = workspace.isPanelVisible(8);
    const bool showing = rack.isShowing();
    const bool lit = rackButton.getToggleState();
    const bool otherLit = panelButton.getToggleState();
    failRackCheck(workspace.editorMode == 8 && visible && showing && lit && otherLit,
                  "the Rack button did not open the Rack (mode " + juce::String(workspace.editorMode) + ", visible "
                      + flag(visible) + ", showing " + flag(showing) + ", lit " + flag(lit) + "/" + flag(otherLit)
                      + ").");

    click(rackButton);
    failRackCheck(!workspace.isPanelVisible(8) && !rackButton.getToggleState(),
                  "a second Rack click did not close the open rack.");

    const bool used = workspace.keyPressed(juce::KeyPress('r', juce::ModifierKeys::ctrlModifier, 0));
    failRackCheck(used && workspace.isPanelVisible(8) && workspace.editorMode == 8, "Ctrl+R did not open the Rack.");
}

// Returns the step that the later phases click: the first empty one of the drum bar.
int checkDrumSteps(Workspace& workspace, TrackRack& rack)
{
    DocumentSession& session = workspace.session();
    rack.sync();
    failRackCheck(rack.rows.size() == rackCheckSong(workspace).tracks.size(), "it does not show one row per track.");
    TrackRack::Row& drums = rowAt(rack, 0);
    failRackCheck(offersSteps(drums) && !drums.noPattern && !drums.patternId.empty() && drums.stepsEditable
                      && drums.stepTicks.size() == 16 && drums.stepPitch >= 0,
                  "the drum track has no editable 16-step bar.");
    failRackCheck(drums.stepSoundButton.isVisible() && drums.stepSoundButton.getButtonText().isNotEmpty(),
                  "the drum row does not name its step sound.");

    // Stops at the first state that is 0: with states 2, 1, 0 the result is step 2. A bar with no
    // empty step leaves -1 and fails below.
    int step = -1;
    for (std::size_t i = 0; i < drums.stepStates.size() && step < 0; ++i)
        if (drums.stepStates[i] == 0)
            step = static_cast<int>(i);
    failRackCheck(step >= 0, "the demo drum bar has no empty step to test.");

    const int pitch = drums.stepPitch;
    const std::int64_t tick = drums.stepTicks[static_cast<std::size_t>(step)];
    // Each click must add exactly one Undo step to this count: one for the added hit, two once it
    // is removed again.
    const std::size_t before = session.undoCount();
    clickStep(drums, step);
    failRackCheck(session.undoCount() == before + 1 && hitAt(workspace, pitch, tick),
                  "clicking an empty step did not add exactly one hit.");
    failRackCheck(rowAt(rack, 0).stepStates[static_cast<std::size_t>(step)] >= 1, "an added hit is not shown lit.");
    // The row is fetched again, since the first click changed the pattern it shows.
    clickStep(rowAt(rack, 0), step);
    failRackCheck(session.undoCount() == before + 2 && !hitAt(workspace, pitch, tick),
                  "clicking a lit step did not remove the hit.");
    // The fault leaves the removal in place, so the restore below must notice.
    const bool restored = !selfCheckFault("rack.skip-undo") && session.undo();
    failRackCheck(restored && hitAt(workspace, pitch, tick), "Undo did not restore the removed hit.");
    // Undo runs backwards: the first one brought the removed hit back, and this one takes away the
    // hit that was added. The pattern ends as it began, so the returned step is still empty for
    // checkLockedRow.
    failRackCheck(session.undo() && !hitAt(workspace, pitch, tick), "Undo did not remove the added hit.");
    return step;
}

void checkSoundAndBars(Workspace& workspace, TrackRack& rack)
{
    refreshAndWait(workspace);
    rack.sync();
    TrackRack::Row& drums = rowAt(rack, 0);
    if (drums.drumPitches.size() >= 2) {
        // Picks a sound other than the one shown: with sounds 36 and 38, a row on 38 changes to 36
        // and a row on 36 changes to 38. With fewer than two sounds there is nothing to change to,
        // and the part is skipped.
        const int chosen = drums.drumPitches[1] == drums.stepPitch ? drums.drumPitches[0] : drums.drumPitches[1];
        // Copied, because the key is still needed after sync() has updated the rows.
        const std::string trackId = drums.trackId;
        rack.stepPitches[trackId] = chosen;
        rack.sync();
        failRackCheck(rowAt(rack, 0).stepPitch == chosen,
                      "choosing another drum sound did not change the row's steps.");
        // Removing the choice gives the row back its default sound for the later phases.
        rack.stepPitches.erase(trackId);
        rack.sync();
    }

    const std::vector<PatternStepBar> bars = patternStepBars(drumPattern(workspace));
    // A pattern of one bar has no next bar to show.
    if (bars.size() < 2)
        return;
    click(rack.nextBar);
    // shownBar counts from 0, so 1 is the second bar. The row's first step must also start where
    // that bar starts, which proves that the steps moved and not just the number.
    failRackCheck(rack.shownBar == 1 && !rowAt(rack, 0).stepTicks.empty()
                      && rowAt(rack, 0).stepTicks.front() == bars[1].start,
                  "the next-bar button did not show bar 2.");
    click(rack.previousBar);
    failRackCheck(rack.shownBar == 0, "the previous-bar button did not return to bar 1.");
}

// Works on the second track: one drag that is released, one that is cancelled with Escape, then
// mute. The Undo count is followed throughout.
void checkLevelAndMute(Workspace& workspace, TrackRack& rack)
{
    DocumentSession& session = workspace.session();
    workspace.arrangementEngine().load(rackCheckSong(workspace), false, 8000.0);
    const std::size_t before = session.undoCount();
    const float volume = trackAt(workspace, 1).gain;
    // Plays the start and movement of a drag through the slider's own callbacks and leaves the
    // drag open. The row is fetched at each call, so no reference is kept across the refresh
    // between the two drags.
    const auto drag = [&](double value) {
        juce::Slider& level = rowAt(rack, 1).levelSlider;
        if (level.onDragStart)
            level.onDragStart();
        // Set silently, because onValueChange is called by hand just below and would otherwise run
        // twice.
        level.setValue(value, juce::dontSendNotification);
        if (level.onValueChange)
            level.onValueChange();
    };
    const auto release = [&] {
        juce::Slider& level = rowAt(rack, 1).levelSlider;
        if (level.onDragEnd)
            level.onDragEnd();
    };
    // The gain is a float and the expected value a double, and 0.3 differs slightly between the
    // two, so an exact comparison would fail.
    const auto near = [](double value, double expected) { return std::abs(value - expected) <= 0.002; };

    drag(0.3);
    // While the drag is open, the rack reports editing but the project must be untouched. The gain
    // is compared exactly here, since it should not have been written.
    failRackCheck(rack.isEditing() && session.undoCount() == before && trackAt(workspace, 1).gain == volume,
                  "a level drag changed the project before release.");
    release();
    failRackCheck(session.undoCount() == before + 1 && near(trackAt(workspace, 1).gain, 0.3) && !rack.isEditing(),
                  "releasing a level drag did not save exactly one Undo step.");

    refreshAndWait(workspace);
    // 0.9 is far from the saved 0.3, so a cancelled value that slips through cannot pass as a
    // rounding difference.
    drag(0.9);
    failRackCheck(workspace.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)),
                  "Escape was not used to cancel a level drag.");
    // The button still comes up after Escape, so the end of the drag is delivered as well. It must
    // save nothing: the Undo count stays at one above the start.
    release();
    waitForDeferredRefresh();
    failRackCheck(session.undoCount() == before + 1 && near(trackAt(workspace, 1).gain, 0.3)
                      && near(rowAt(rack, 1).levelSlider.getValue(), 0.3),
                  "Escape did not cancel the level drag and restore its control.");

    click(rowAt(rack, 1).muteButton);
    failRackCheck(trackAt(workspace, 1).muted && session.undoCount() == before + 2,
                  "M did not mute the track as one Undo step.");
    // Undoes the mute alone. The level of 0.3 stays and is part of the song that checkLockedRow
    // copies for the later phases.
    failRackCheck(session.undo() && !trackAt(workspace, 1).muted, "Undo did not restore the muted track.");
}

// Returns the song before the locked copy, which the later phases start from.
Song checkLockedRow(Workspace& workspace, TrackRack& rack, int step)
{
    refreshAndWait(workspace);
    // A copy taken before the session is reopened, as the locked version replaces the document.
    const Song unlocked = rackCheckSong(workspace);
    Song locked = unlocked;
    locked.tracks.front().locked = true;
    loadSong(workspace, locked);
    rack.sync();
    TrackRack::Row& drums = rowAt(rack, 0);
    failRackCheck(!drums.stepsEditable && !drums.levelSlider.isEnabled() && !drums.muteButton.isEnabled(),
                  "a locked track's rack row is still editable.");
    // `step` was left empty by checkDrumSteps, so an accepted click would add a hit and make the
    // song differ from the locked copy.
    clickStep(drums, step);
    failRackCheck(rackCheckSong(workspace) == locked && workspace.session().undoCount() == 0,
                  "a locked track's step accepted a click.");
    return unlocked;
}

void checkEditorButtons(Workspace& workspace, TrackRack& rack, const Song& unlocked)
{
    // Opening the unlocked copy drops the locked version. Track 0 is selected again, so the first
    // button, on row 1, has to change the selection.
    loadSong(workspace, unlocked);
    rack.sync();
    click(rowAt(rack, 1).pianoButton);
    failRackCheck(workspace.editorMode == 1 && workspace.selection().selectedTrackIndex == 1
                      && workspace.currentPattern() != nullptr,
                  "Piano did not open that track's pattern.");

    // Each of the three buttons leaves the Rack for another editor, so the panel is reopened and
    // its rows synchronised before the next click. The rows used are 1, 0 and 2, so each click
    // must also move the selection.
    workspace.setActivePanel(8);
    rack.sync();
    click(rowAt(rack, 0).stepsButton);
    failRackCheck(workspace.editorMode == 5 && workspace.selection().selectedTrackIndex == 0,
                  "Steps did not open the drum track in Steps.");

    workspace.setActivePanel(8);
    rack.sync();
    click(rowAt(rack, 2).soundButton);
    failRackCheck(workspace.editorMode == 2 && workspace.selection().selectedTrackIndex == 2,
                  "Sound did not open that track's Sound tab.");
}

void checkNewTrack(Workspace& workspace, TrackRack& rack)
{
    DocumentSession& session = workspace.session();
    workspace.setActivePanel(8);
    rack.sync();
    const std::size_t count = rackCheckSong(workspace).tracks.size();
    click(rack.addBass);
    // Taken after the click, so it refers to the document that has the new track.
    const Song& song = rackCheckSong(workspace);
    failRackCheck(song.tracks.size() == count + 1 && rack.rows.size() == count + 1,
                  "+ Bass / 808 did not add a rack row.");
    const Track& added = song.tracks.back();
    const MidiPattern* pattern =
        added.midiClips.size() == 1 ? song.findPattern(added.midiClips.front().patternId) : nullptr;
    // Bars count from 0 here, so tickAtBar(4) is the start of the fifth bar and therefore the
    // length of four bars.
    failRackCheck(pattern != nullptr && pattern->notes.empty() && pattern->lengthTicks == song.tickAtBar(4),
                  "+ Bass / 808 did not add an empty four-bar pattern.");
    // One Undo must take back the whole addition, so that the track count is what it was.
    failRackCheck(session.undo() && rackCheckSong(workspace).tracks.size() == count,
                  "Undo did not remove the added track.");
}

// Empties the last track and adds an audio track behind it as one edit; then a step
// click on the empty row must start a four-bar pattern.
void checkStartedPattern(Workspace& workspace, TrackRack& rack)
{
    DocumentSession& session = workspace.session();
    refreshAndWait(workspace);
    Song copy = session.document();
    const std::size_t emptied = copy.tracks.size() - 1;
    const std::string emptiedId = copy.tracks[emptied].id;
    // The identifiers are collected first, because deleting a clip changes the list that the loop
    // would be walking through.
    std::vector<std::string> clipIds;
    for (const MidiClip& clip : copy.tracks[emptied].midiClips)
        clipIds.push_back(clip.id);
    for (const std::string& clipId : clipIds)
        deleteMidiClip(copy, MidiClipRef{emptiedId, clipId});
    // Clears the notes held on the track itself, so that the row starts with nothing left of its
    // earlier music.
    copy.tracks[emptied].notes.clear();
    const int audio = addAudioTrack(copy, "Rack audio");
    // 4,800 silent mono samples at 48,000 per second last a tenth of a second, enough to give the
    // track a clip.
    addAudioClip(copy, audio, makeAudioAsset("Rack audio", 48000, 1, std::vector<std::int16_t>(4800, 0)), 0, 0, 0);
    session.commit(std::move(copy), session.beginEdit(), {});
    desktop::WorkspaceSelection selection;
    // Track 0 is selected, so the click below falls on a row whose track is not the selected one.
    selection.selectedTrackIndex = 0;
    workspace.select(selection);
    refreshAndWait(workspace);
    rack.sync();

    TrackRack::Row& row = rowAt(rack, emptied);
    // The row has no pattern and yet must show 16 steps that can be clicked, since the first click
    // is what creates one.
    failRackCheck(offersSteps(row) && row.noPattern && row.stepsEditable && row.stepTicks.size() == 16,
                  "a track without a pattern cannot start one from the rack.");
    const std::size_t before = session.undoCount();
    // Step 4 starts at 4 * 240 = 960 ticks, which is where the new pattern's single note is
    // expected.
    clickStep(row, 4);
    const Song& song = rackCheckSong(workspace);
    const Track& track = trackAt(workspace, emptied);
    failRackCheck(session.undoCount() == before + 1 && track.midiClips.size() == 1,
                  "the first step did not create a pattern.");
    const MidiPattern* pattern = song.findPattern(track.midiClips.front().patternId);
    failRackCheck(pattern != nullptr && pattern->notes.size() == 1 && pattern->notes.front().startTick == 960
                      && pattern->lengthTicks == song.tickAtBar(4),
                  "the first step did not add one hit to a new four-bar pattern.");
    // Pattern, clip and hit were made by one click and must go with one Undo.
    failRackCheck(session.undo() && trackAt(workspace, emptied).midiClips.empty(),
                  "Undo did not remove the started pattern.");

    refreshAndWait(workspace);
    rack.sync();
    // The audio track was added last, so it is the last row. It must offer no steps but keep its
    // level control.
    const TrackRack::Row& audioRow = rowAt(rack, rack.rows.size() - 1);
    failRackCheck(!offersSteps(audioRow) && !audioRow.stepsEditable && audioRow.stepTicks.empty()
                      && audioRow.levelSlider.isEnabled(),
                  "an audio track row offers MIDI steps or lost its mix controls.");
}

} // namespace

// The order matters: checkDrumSteps returns the empty step that checkLockedRow clicks, and
// checkLockedRow returns the song that the editor buttons start from. The started pattern is
// undone, but its audio track and emptied track stay, so the layout check sees those kinds of row
// too.
void rackChecks(Workspace& workspace)
{
    failRackCheck(workspace.isIsolated(), "checks must use an isolated test workspace.");
    // With the timer stopped, the rows change through the phases' own clicks, refreshes and syncs,
    // not at moments set by a clock.
    workspace.stopRefreshTimer();
    workspace.live().reset();
    // A local object, so a phase that throws still detaches the workspace before rackSmokeTest
    // destroys it.
    RackCheckWindow window(workspace);
    workspace.showStartPage(false);
    const Song song = createProjectFromTemplate("house", true, "Rack checks");
    loadSong(workspace, song);

    TrackRack& rack = workspace.trackRackPanel();
    openTheRack(workspace, rack);
    const int step = checkDrumSteps(workspace, rack);
    checkSoundAndBars(workspace, rack);
    checkLevelAndMute(workspace, rack);
    const Song unlocked = checkLockedRow(workspace, rack, step);
    checkEditorButtons(workspace, rack, unlocked);
    checkNewTrack(workspace, rack);
    checkStartedPattern(workspace, rack);
    rack::checkRowsFit(rack);

    // Lays the workspace out again and lets queued updates finish, so the images show the final
    // state.
    workspace.resized();
    waitForDeferredRefresh();
    writeRackReviewImages(workspace);
}

// Owns the workspace for the whole run, which keeps it alive longer than the window that
// rackChecks puts around it.
void rackSmokeTest()
{
    auto workspace = std::make_unique<Workspace>(true);
    rackChecks(*workspace);
}

} // namespace velmora::selfchecks
