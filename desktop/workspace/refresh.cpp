// After every change the engine plays the new song without losing the playhead,
// loop and transport state, and the views show it.

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "clip_editing/edited_clip.h"
#include "desktop/panels/side_panels.h"
#include "desktop/piano_roll/pattern_playback_song.h"
#include "desktop/piano_roll/piano_roll_geometry.h"
#include "desktop/piano_roll/piano_keys.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/piano_roll/velocity_lane.h"
#include "desktop/shell/rules/fit_zoom.h"
#include "desktop/steps/racks.h"
#include "desktop/takes/take_operations.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "patterns/drum_pads.h"

namespace velmora::desktop {

namespace {

const juce::String& emDashTitle()
{
    static const juce::String prefix = juce::String::fromUTF8("Velmora \xe2\x80\x94 ");
    return prefix;
}

} // namespace

int pianoRollCentrePitch(const Track& track, const MidiPattern* pattern)
{
    if (pattern != nullptr && !pattern->notes.empty()) {
        double sum = 0.0;
        for (const Note& note : pattern->notes)
            sum += note.pitch;
        const auto average = static_cast<int>(std::lround(sum / static_cast<double>(pattern->notes.size())));
        return std::clamp(average + 8, 40, 96);
    }
    const bool drumRack = track.sampler.has_value() && track.sampler->type == 1;
    return drumRack ? 48 : 72;
}

const Track* Workspace::selectedTrack() const
{
    const Song& song = documentSession.document();
    const int index = selected.selectedTrackIndex;
    if (index < 0 || index >= static_cast<int>(song.tracks.size()))
        return nullptr;
    return &song.tracks[static_cast<std::size_t>(index)];
}

const MidiPattern* Workspace::currentPattern() const
{
    // The pattern the piano roll edits: with no clip of the track selected, its first clip's.
    const Track* track = selectedTrack();
    if (track == nullptr)
        return nullptr;
    const MidiClip* clip = editedMidiClip(*track, selected.primaryClipId);
    return clip != nullptr ? documentSession.document().findPattern(clip->patternId) : nullptr;
}

Song Workspace::previewPattern() const
{
    const Song& song = documentSession.document();
    if (!patternPlayback)
        return song;
    const MidiPattern* pattern = currentPattern();
    if (pattern == nullptr)
        throw std::runtime_error("Select a MIDI pattern to audition.");
    return patternPlaybackSong(song, selected.selectedTrackIndex, pattern->id, selected.primaryClipId);
}

void Workspace::refresh()
{
    const Song& song = documentSession.document();

    if (documentSession.identity() != documentIdentity) {
        // Another project: what belonged to the last one goes. (An identity of 0 is the
        // first refresh, or a view reset of the same project after Duplicate Track, which
        // keeps its windows.)
        if (documentIdentity != 0) {
            if (joins.closeEditorWindows)
                joins.closeEditorWindows(); // workflow editor, "Undo History", recent MIDI
            recentMidiSource = nullptr;
            recentMidiError.clear();
            releaseAudition(0);
        }
        engine.setRetrospectiveContext(nullptr);
        engine.setSoloAudition({});
        documentIdentity = documentSession.identity();
        selected.primaryClipId.clear();
        selected.selectedClipIds.clear();
        selected.timelineClipSelection.clear();
        runGuarded([this] { resetTrackInputs(); });
        showStartPage(false); // the new project is what the user came for
    }
    // After an undo or any edit that removed clips, the selection shrinks to what exists.
    normalizeClipSelection(song, selected);

    pianoRoll->syncFromPattern();

    const int trackCount = static_cast<int>(song.tracks.size());
    if (selected.selectedTrackIndex >= trackCount)
        selected.selectedTrackIndex = trackCount >= 2 ? trackCount - 1 : 0;

    // The title follows the document: a selection or a refresh of the untouched starter
    // song marks nothing.
    const bool unsaved = hasWorkToSave();
    const juce::String name = displayName();
    if (onTitleChanged)
        onTitleChanged(emDashTitle() + name + (unsaved ? " *" : ""));

    timeline->refreshRows(false);
    timeline->layoutInViewport(timelineViewport.getWidth());

    pianoRoll->layoutCanvas();
    pianoKeyColumn->stopAudition();
    pianoKeyColumn->repaint();
    pianoVelocityLane->repaint();

    if (const Track* track = selectedTrack(); track != nullptr && track->id != pianoTrackId) {
        // Another track in the piano roll: show where its notes are, or a drum track's pads.
        pianoTrackId = track->id;
        const MidiPattern* shown = pianoRoll->currentPattern();
        const int row = pianoRoll->rowHeight();
        int y = (127 - pianoRollCentrePitch(*track, shown)) * row;
        if (shown == nullptr || shown->notes.empty())
            if (const int pads = padRangeScroll(drumPadPitches(*track), row, pianoRollViewport.getHeight()); pads >= 0)
                y = pads;
        pianoRollViewport.setViewPosition(pianoRollViewport.getViewPositionX(), y);
    }

    refreshControls();

    if (!panelSyncPending) {
        panelSyncPending = true;
        juce::Component::SafePointer<Workspace> self(this);
        juce::MessageManager::callAsync([self] {
            if (self != nullptr)
                self->syncPanels();
        });
    }
    refreshRulers();
    repaint();
    refreshRecordingTakeEditor();
    if (joins.scheduleRecordingRecovery)
        joins.scheduleRecordingRecovery();
}

void Workspace::syncPanels()
{
    panelSyncPending = false;
    ++panelSyncs;
    browser->syncDestination();
    mixer->sync();
    channelRack->sync();
    automationEditor->sync();
    audioEditor->sync();
    soundEditor->sync();
    routingEditor->sync();
    trackRack->sync();
}

void Workspace::updateEngine()
{
    // A take preview plays a song of its own: it ends, and the project comes back.
    if (isTakePreviewActive()) {
        stopTakePreview();
        return;
    }
    if (!engine.isLoaded()) {
        if (currentPattern() == nullptr)
            patternPlayback = false;
        return;
    }
    if (!pluginEdits.commit())
        throw std::runtime_error(
            "A plug-in change has not been saved yet. If audio stopped, choose File > Save to keep your work with the "
            "plug-in's last saved settings, or reconnect audio and try again.");
    // Pattern playback ends with its pattern.
    if (patternPlayback && currentPattern() == nullptr)
        patternPlayback = false;
    const Song song = previewPattern();
    const bool wasPlaying = engine.isPlaying();
    const double position = engine.positionSeconds();
    patternTempo = song.settings.baseTempo;
    if (engine.updateSchedule(song)) {
        if (joins.captureRecentMidiSource)
            joins.captureRecentMidiSource(song);
        syncLoopToEngine();
        if (joins.applyTrackInputs)
            joins.applyTrackInputs(false, false);
        return;
    }
    const auto solo = engine.soloAudition();
    // A song loaded without an output (for an editor) is loaded again without one.
    const bool onDevice = !isolated && engine.loadedOnAudioDevice();
    releaseAudition(0);
    browser->stopPreview(true, true);
    liveEngine.reset();
    engine.load(song, onDevice, 44100.0);
    if (joins.captureRecentMidiSource)
        joins.captureRecentMidiSource(song);
    std::vector<std::string> kept;
    for (const auto& id : solo) {
        const bool exists = std::any_of(song.routingNodes.begin(), song.routingNodes.end(),
                                        [&](const auto& node) { return node.id == id; });
        if (exists)
            kept.push_back(id);
    }
    engine.setSoloAudition(kept);
    engine.seek(std::min(position, engine.durationSeconds()));
    syncLoopToEngine();
    if (wasPlaying)
        engine.play();
    // A reloaded graph starts without input routes.
    if (joins.applyTrackInputs)
        joins.applyTrackInputs(false, false);
}

void Workspace::syncLoopToEngine()
{
    if (!engine.isLoaded())
        return;
    // A take preview keeps its own loop over the take.
    if (takeOperations != nullptr && takeOperations->syncRecordingLoop())
        return;
    if (trackRecording != nullptr) {
        engine.setMetronomeEnabled(metronomeOn);
        return;
    }
    const Song song = previewPattern();
    std::int64_t start = 0;
    std::int64_t end = song.lengthTicks();
    if (song.loopRange) {
        start = song.loopRange->start;
        end = song.loopRange->end;
    }
    const bool recordingNow = liveEngine.isRecording() || recorder.isRecording() || finishPending;
    const bool looping = !recordingNow && (patternPlayback || loopOn);
    engine.setLoop(looping, song.secondsAtTick(start), song.secondsAtTick(end));
    engine.setMetronomeEnabled(metronomeOn);
}

void Workspace::resetTransientState()
{
    if (takeOperations != nullptr)
        takeOperations->stopTakePreview(false);
    patternPlayback = false;
    loopOn = false;
    patternPlaybackPosition = 0.0;
    if (controls != nullptr)
        controls->loopToggle.setToggleState(false, juce::dontSendNotification);
    keyboardState.reset(); // no on-screen key stays down into the next project
    timelineViewport.setViewPosition(0, 0);
    pianoRollViewport.setViewPosition(0, pianoRollViewport.getViewPositionY());
}

} // namespace velmora::desktop
