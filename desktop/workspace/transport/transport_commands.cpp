// The small commands behind the transport and tool buttons: play, stop, record,
// pattern playback, the loop, typed tempo, the timeline tool and the selected track.

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "audio_processing/tempo_follow/tempo_follow_render.h"
#include "desktop/panels/side_panels.h"
#include "desktop/shell/texts/note_status.h"
#include "desktop/shell/rules/tool_tables.h"
#include "desktop/timeline/rulers/loop_ruler.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/steps/steps_editor.h"
#include "desktop/takes/take_operations.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "document/routing/mixer_values.h"
#include "model/audio/audio_clip_queries.h"
#include "model/song.h"
#include "model/audio/tempo_follow.h"

namespace velmora::desktop {

namespace {

constexpr const char* unsavedPluginChange =
    "A plug-in change has not been saved yet. If audio stopped, choose File > Save to keep your work with the "
    "plug-in's last saved settings, or reconnect audio and try again.";

bool audioOnly(int tool)
{
    for (const auto& row : timelineToolTable())
        if (static_cast<int>(row.tool) == tool)
            return row.audioOnly;
    return false;
}

const TimelineToolRow* toolRow(int tool)
{
    for (const auto& row : timelineToolTable())
        if (static_cast<int>(row.tool) == tool)
            return &row;
    return nullptr;
}

} // namespace

double Workspace::playheadSeconds() const
{
    return patternPlayback ? patternPlaybackPosition : engine.positionSeconds();
}

std::int64_t Workspace::playheadTick() const
{
    // While a pattern is auditioned the engine plays that pattern alone; the song's
    // playhead is the arrangement position it left.
    return documentSession.document().tickAtSeconds(playheadSeconds());
}

void Workspace::togglePlayback()
{
    // What plays instead of the song ends first: a take preview (the project comes back),
    // an editor's audition, the Browser's preview.
    if (takeOperations != nullptr)
        takeOperations->stopTakePreview(true);
    releaseAudition(0);
    if (!browser->isPreviewing())
        browser->stopPreview(true, true);
    if (jobs.isBusy())
        return;
    if (trackRecording != nullptr) {
        if (recordingCommands.cancelPreparation)
            recordingCommands.cancelPreparation();
        return;
    }
    if (liveEngine.isRecording() || recorder.isRecording()) {
        stopTransport();
        return;
    }
    ensureAudioEngineReady();
    if (engine.isPlaying())
        engine.pause();
    else
        engine.play();
}

void Workspace::stopTransport()
{
    browser->stopPreview(true, true);
    releaseAudition(0);
    if (takeOperations != nullptr)
        takeOperations->stopTakePreview(false);
    // A take action's job is cancelled, and the transport goes back to the start.
    if (takeOperations != nullptr && takeOperations->isTakeOperationPreparing()) {
        jobs.requestCancel();
        engine.stop();
        liveEngine.allNotesOff();
        return;
    }
    if (jobs.isBusy())
        return;
    if (trackRecording != nullptr) {
        if (recordingCommands.cancelPreparation)
            recordingCommands.cancelPreparation();
        return;
    }
    if (recorder.isRecording()) {
        if (recordingCommands.toggleQuickTake)
            recordingCommands.toggleQuickTake();
        return;
    }
    if (!finishPending) {
        if (liveEngine.isRecording()) {
            liveEngine.requestMidiTakeStop();
            finishPending = true;
            engine.pause();
        } else {
            engine.stop();
            liveEngine.allNotesOff();
        }
    }
    // A second Stop finishes the take once its capture has gone idle, or retries a held take.
    if (finishPending && (takeHeld || liveEngine.isCaptureIdle()) && recordingCommands.finishMidiTake)
        recordingCommands.finishMidiTake();
}

void Workspace::startOrStopRecording()
{
    browser->stopPreview(true, true);
    if (trackRecording != nullptr) {
        if (recordingCommands.cancelPreparation)
            recordingCommands.cancelPreparation();
        return;
    }
    // makeRoom says whether it recorded a step; the revision tells whether that step is
    // still the newest (the undo count cannot: a full history keeps it the same).
    const bool roomAdded = recordingCommands.makeRoom();
    const std::uint64_t revisionWithRoom = documentSession.revision();
    try {
        recordingCommands.begin();
    } catch (...) {
        // The bars added for the take go with the take that never started.
        if (roomAdded && trackRecording == nullptr && documentSession.revision() == revisionWithRoom)
            applyHistory(false);
        throw;
    }
}

void Workspace::setPatternPlayback(bool on)
{
    if (takeOperations != nullptr)
        takeOperations->stopTakePreview(true);
    if (!canEdit())
        return;
    if (on && currentPattern() == nullptr)
        throw std::runtime_error("Select a MIDI pattern to audition.");
    if (on == patternPlayback)
        return;
    if (!pluginEdits.commit())
        throw std::runtime_error(unsavedPluginChange);
    const bool loaded = engine.isLoaded();
    const bool played = engine.isPlaying();
    if (on)
        patternPlaybackPosition = engine.positionSeconds();
    liveEngine.reset();
    engine.unload();
    patternPlayback = on;
    if (loaded) {
        ensureAudioEngineReady(); // loads the pattern or the song, and routes the inputs again
        engine.seek(on ? 0.0 : std::min(patternPlaybackPosition, engine.durationSeconds()));
        if (played)
            engine.play();
    }
    refresh();
}

bool Workspace::clearTimelineLoop()
{
    if (!canEdit() || !documentSession.document().loopRange)
        return false;
    return setTimelineLoop(std::nullopt, std::nullopt);
}

void Workspace::toggleTimelineLoop()
{
    if (!canEdit())
        return;
    runGuarded([this] {
        // A take preview loops over its own take; the song's loop takes over from it.
        if (takeOperations != nullptr)
            takeOperations->stopTakePreview(true);
        loopOn = !loopOn;
        if (controls != nullptr)
            controls->loopToggle.setToggleState(loopOn, juce::dontSendNotification);
        syncLoopToEngine();
        // Only the flag changed: a full refresh would also end a range being drawn on the
        // ruler and a held piano-key audition, which a controller's Loop button may reach.
        if (loopRulerStrip != nullptr) {
            loopRulerStrip->describeLoop();
            loopRulerStrip->repaint();
        }
        timeline->repaint();
    });
}

bool Workspace::loopSelectedClip()
{
    const Track* track = selectedTrack();
    if (!canEdit() || track == nullptr || selected.primaryClipId.empty())
        return false;
    const Song& song = documentSession.document();
    std::optional<TimelineLoopRange> range;
    for (const MidiClip& clip : track->midiClips)
        if (clip.id == selected.primaryClipId)
            range = TimelineLoopRange{clip.startTick, clip.startTick + clip.lengthTicks};
    for (const AudioClip& clip : track->audioClips)
        if (clip.id == selected.primaryClipId)
            range = TimelineLoopRange{clip.startTick, audioClipEndTick(song, clip)};
    if (!range || range->start >= range->end)
        return false;
    return setTimelineLoop(range, std::nullopt); // the loop turns on, as a range drawn on the ruler does
}

void Workspace::changeMix(const std::string& channelId, int parameter, double value)
{
    edit([&](Song& song) {
        setMixerValue(song, mixerChannelState(song, channelId), static_cast<MixParameter>(parameter), value);
    });
}

void Workspace::showStepsPitchHint(int pitch)
{
    const Track* track = selectedTrack();
    if (!canEdit() || pitch < 0 || pitch > 127 || track == nullptr || track->kind != 0
        || pianoRoll->currentPattern() == nullptr)
        return;
    channelRack->discardPendingEdits();
    pianoRoll->cancelGesture();
    setActivePanel(1);
    resizeEditors();
    const int row = std::max(pianoRoll->rowHeight(), 1);
    const int y = std::max(row * (127 - pitch) + row / 2 - pianoRollViewport.getHeight() / 2, 0);
    pianoRollViewport.setViewPosition(pianoRollViewport.getViewPositionX(), y);
    clipEditTarget = false;
    if (pianoRoll->isShowing())
        pianoRoll->grabKeyboardFocus();
    showStatus("Piano: " + noteName(pitch) + " / MIDI " + juce::String(pitch)
               + ". Draw enters notes in the same pattern used by Steps.");
}

void Workspace::showCommandMenu(int menuIndex, juce::Component* target)
{
    juce::PopupMenu menu = createMainMenu(menuIndex);
    menu.setLookAndFeel(&getLookAndFeel());
    showMenuFor(menu, target);
}

void Workspace::toggleMetronome()
{
    metronomeOn = !metronomeOn;
    if (engine.isLoaded())
        engine.setMetronomeEnabled(metronomeOn);
    refresh();
}

void Workspace::applyTempo(double bpm)
{
    applyTempoAtPlayhead(bpm, curveChoice());
}

void Workspace::applyTempoAtPlayhead(double bpm, int curve)
{
    if (!canEdit())
        return;
    const Song& song = documentSession.document();
    const bool fixed = song.tempoMode == 0;
    if (fixed && bpm == song.settings.baseTempo)
        return;
    const std::int64_t tick = playheadTick();
    const auto kind = static_cast<TempoCurve>(curve >= 0 && curve <= 2 ? curve : 0);
    editOnWorker("Updating tempo", [bpm, tick, kind, fixed](Song& copy) {
        if (!std::isfinite(bpm) || bpm < 4.0 || bpm > 1000.0)
            throw std::runtime_error("Tempo must be 4 to 1000 BPM.");
        if (fixed)
            copy.settings.baseTempo = bpm;
        else
            copy.setTempoPoint(tick, bpm, kind);
        if (checkTempoFollowBudget(copy))
            refreshTempoAudioClips(copy, {});
    });
}

void Workspace::selectTool(int tool)
{
    const TimelineToolRow* row = toolRow(tool);
    if (row == nullptr)
        return;
    if (audioOnly(tool)) {
        const Track* track = selectedTrack();
        if (track == nullptr || track->kind != 1) {
            showStatus("This tool requires an audio track. Select an audio track first.");
            return;
        }
    }
    timeline->cancelGestures();
    toolState.timelineTool = static_cast<TimelineTool>(tool);
    // A tool chosen by key or menu lights its button as a click would.
    if (controls != nullptr) {
        for (std::size_t i = 0; i < controls->arrangementToolButtons.size(); ++i)
            controls->arrangementToolButtons[i].setToggleState(tool == static_cast<int>(i) + 1,
                                                               juce::dontSendNotification);
        controls->moveToolButton.setToggleState(tool == 6, juce::dontSendNotification);
    }
    const juce::String description = juce::String::fromUTF8(row->description).replace("Option-drag", "Alt-drag");
    showStatus(juce::String::fromUTF8(row->label) + juce::String::fromUTF8(" \xe2\x80\x94 ") + description);
    timeline->repaint();
}

void Workspace::selectTrack(int index)
{
    if (!canEdit() || index < 0 || index >= static_cast<int>(documentSession.document().tracks.size()))
        return;
    if (index != selected.selectedTrackIndex) {
        liveEngine.releaseLiveNotes();
        selected.primaryClipId.clear();
        selected.selectedClipIds.clear();
        selected.timelineClipSelection.clear();
    }
    selected.selectedTrackIndex = index;
    if (patternPlayback)
        runGuarded([this] { updateEngine(); });
    // The selected MIDI track takes the computer keys and Auto monitoring.
    if (engine.isLoaded() && joins.applyTrackInputs)
        runGuarded([this] { joins.applyTrackInputs(false, false); });
    refresh();
}

bool Workspace::isTrackHeaderFocused() const
{
    for (auto* c = juce::Component::getCurrentlyFocusedComponent(); c != nullptr && c != this;
         c = c->getParentComponent())
        if (static_cast<bool>(c->getProperties()["velmora.trackHeader"]))
            return isParentOf(c);
    return false;
}

} // namespace velmora::desktop
