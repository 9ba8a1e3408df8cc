/*
 * Builds the song the workflow stages work on and gives them their shared tools: expectations that
 * throw, waits that keep the message loop running, direct mouse clicks, document queries and a
 * player for synthetic notes. The player routes an input to the track, renders in blocks while
 * recent MIDI is collected, and returns the recovered performance. The waits and clicks work with
 * JUCE's message loop and components, so they belong on the message thread.
 */
#include "selfchecks/workspace/workflow/workflow_support.h"

#include <algorithm>
#include <stdexcept>

#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/live/live_engine.h"
#include "engine/live/recent_midi_recovery.h"
#include "patterns/pattern_expansion.h"
#include "plugins/factory_sound_states.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks::workflow {

using desktop::Workspace;

Song makeWorkflowFixture()
{
    Song song;
    song.title = "Workflow UI checks";
    song.settings.baseTempo = 120.0;
    song.tempos = {TempoPoint{0, 120.0, 0, std::nullopt}};
    song.arrangementBars = 8;
    Section main;
    main.id = "workflow-section";
    main.name = "Main"; // of the default kind
    // The first bar (counted from 0): eight bars from the second would pass the
    // arrangement's end, which the document refuses.
    main.startBar = 0;
    main.barCount = 8;
    main.energy = 0.5f;
    main.locked = false;
    main.anchorStartTick = -1;
    main.anchorLengthTicks = 0;
    song.sections = {main};
    // The fault names the second track wrongly; recent MIDI is routed to "Played keys".
    const std::string played = selfCheckFault("workflow.played-key") ? "Played key" : "Played keys";
    song.tracks.clear();
    // The order matters: stages address the decoy as index 0 and the played track as index 1. Id
    // and name are the same text, which lets the MIDI route find the track by id.
    for (const std::string& name : {std::string("Decoy"), played}) {
        Track track;
        track.id = name;
        track.name = name;
        track.instrument = factoryPresetState("polysynth", "");
        song.tracks.push_back(std::move(track));
    }
    // Runs last, when the section and both tracks are in place.
    expandPatterns(song);
    return song;
}

// Throws with the sentence as its message, so the first failure ends the stage and the guards on
// the stack clean up.
void expect(bool holds, const char* sentence)
{
    if (!holds)
        throw std::runtime_error(sentence);
}

void waitIdle(Workspace& workspace)
{
    waitForWorkspaceIdle(workspace, waits::workflowUi);
}

// Returns without an error when the time limit passes, so the caller has to check the condition
// again. The condition is tested at least once.
void settle(Workspace& workspace, const std::function<bool()>& condition)
{
    const auto start = juce::Time::getMillisecondCounter();
    for (;;) {
        waitIdle(workspace);
        // The counter is unsigned 32-bit, so the difference survives a wrap: from 4294967290 to 10
        // gives 16 ms.
        if (condition() || juce::Time::getMillisecondCounter() - start > settleLimitMs)
            return;
        // An idle workspace returns from its wait at once; let posted work run.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
}

// Unlike settle(), it does not wait for the workspace to become idle. It also returns quietly at
// the limit, so the caller checks the outcome.
void dialogWait(const std::function<bool()>& condition)
{
    const auto start = juce::Time::getMillisecondCounter();
    while (juce::Time::getMillisecondCounter() - start < dialogLimitMs) {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        if (condition())
            return;
    }
}

// Calls the component's mouse handlers directly, without hit testing, so the click reaches it even
// if something covers it. A component of 100 by 40 is clicked at (50, 20).
void clickAtCentre(juce::Component& component)
{
    const auto bounds = component.getLocalBounds().toFloat();
    const juce::Point<float> centre{bounds.getX() + bounds.getWidth() / 2.0f,
                                    bounds.getY() + bounds.getHeight() / 2.0f};
    // One reading of the clock for the press and the release.
    const juce::Time now = juce::Time::getCurrentTime();
    const auto at = [&](juce::ModifierKeys modifiers) {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), centre, modifiers, 1.0f, 0.0f, 0.0f,
                                0.0f, 0.0f, &component, &component, now, centre, now, 1, false);
    };
    component.mouseDown(at(juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)));
    // The release carries no button, and shares its time and position with the press, so the pair
    // is one click without a drag.
    component.mouseUp(at(juce::ModifierKeys()));
}

// A reference to the session's document; copy it to keep a state for comparison after an edit.
const Song& document(Workspace& workspace)
{
    return workspace.session().document();
}

std::size_t undoCount(Workspace& workspace)
{
    return workspace.session().undoCount();
}

std::size_t redoCount(Workspace& workspace)
{
    return workspace.session().redoCount();
}

// Gathers the track's own notes and then those of the pattern behind each clip. Two own notes and
// two clips of one three-note pattern give 8. Pattern notes keep their pattern's ticks and are not
// moved to the clip's position. An index past the end gives an empty list.
std::vector<Note> trackNotes(const Song& song, std::size_t trackIndex)
{
    std::vector<Note> notes;
    if (trackIndex >= song.tracks.size())
        return notes;
    const Track& track = song.tracks[trackIndex];
    notes = track.notes;
    for (const MidiClip& clip : track.midiClips)
        for (const MidiPattern& pattern : song.patterns)
            if (pattern.id == clip.patternId)
                notes.insert(notes.end(), pattern.notes.begin(), pattern.notes.end());
    return notes;
}

void selectTrack(Workspace& workspace, int trackIndex)
{
    // Changes a copy and hands it back whole, so the rest of the selection is kept.
    auto selection = workspace.selection();
    selection.selectedTrackIndex = trackIndex;
    workspace.select(selection);
}

void SyntheticPlayer::route()
{
    MidiInputRoute line;
    // By identity: a fixture whose second track is called otherwise gets nothing played.
    line.trackId = playedKeysId;
    line.inputId = syntheticInput;
    line.channel = 0;
    line.monitor = true;
    line.focused = true;
    workspace.live().setMidiInputRouting(&workspace.arrangementEngine(), {line});
    // The callback may be unset, and calling an empty one would throw.
    if (workspace.updateRetrospectiveMidiContext)
        workspace.updateRetrospectiveMidiContext();
}

void SyntheticPlayer::render(int frames)
{
    while (frames > 0) {
        // Keeps each block within the buffers. With blocks of 512, 8000 frames become 15 full
        // blocks and one of 320.
        const int block = std::min(frames, blockFrames);
        workspace.arrangementEngine().processDeterministic(left.data(), right.data(), block);
        // Collects after each block, so callers get recent MIDI just for what has been rendered.
        workspace.collectRecentMidi();
        frames -= block;
    }
}

// Plays one note of 8000 frames and returns an immutable snapshot, which later playing cannot
// alter and which callers can compare by pointer.
std::shared_ptr<const RetrospectiveMidiRecovery> SyntheticPlayer::play(int pitch)
{
    route();
    render(1);
    workspace.live().sendSyntheticMidi(syntheticInput, 0x90, pitch, 100, 0.0);
    render(8000);
    workspace.live().sendSyntheticMidi(syntheticInput, 0x80, pitch, 0, 0.0);
    // Sending the note-off is not enough: it has to pass through a rendered block and be collected
    // before the recovery below can see the note's end.
    render(64);
    // The tempo given here matches the fixture's 120 BPM.
    return std::make_shared<const RetrospectiveMidiRecovery>(workspace.live().recoverRecentMidi(0, 120.0));
}

} // namespace velmora::selfchecks::workflow
