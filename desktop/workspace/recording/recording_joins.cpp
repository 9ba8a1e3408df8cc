// The workspace's recording commands of the track rows and the transport: the track
// input assignments applied to both engines, the arm and input buttons' operations and
// menus, and the finish of the single MIDI take. The rules are in recording_rules/.

#include <limits>
#include <stdexcept>

#include "desktop/recording/keep_midi_dialogs.h"
#include "desktop/recording/track_input_menu.h"
#include "desktop/shell/rules/menu_placement.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "recording_rules/midi_take_commit.h"

namespace velmora::desktop {

namespace {

// The engines as the input rules see them. A check's synthetic inputs stand in for the
// device: the enabled channels become the engine's synthetic input topology.
class WorkspaceInputEngines final : public TrackInputEngines {
public:
    // The engines and the synthetic setup are held by reference, so the adapter serves as a local
    // of one call, as resetTrackInputs and applyTrackInputs make it. The latencies and the
    // callback are held by value.
    WorkspaceInputEngines(ArrangementEngine& engine, LiveEngine& live, std::optional<AudioDeviceSettings>& synthetic,
                          std::pair<std::int32_t, std::int32_t> latencies, std::function<void()> retrospective)
        : engine(engine),
          live(live),
          synthetic(synthetic),
          latencies(latencies),
          retrospective(std::move(retrospective))
    {}

    bool isLoaded() override { return engine.isLoaded(); }
    std::vector<AudioInputEndpoint> availableAudioInputs() override { return engine.availableAudioInputs(); }
    // With synthetic inputs only the input name, endpoint and channels are replaced. Every other
    // field stays what the real engine reports.
    AudioDeviceSettings audioDeviceSettings() override
    {
        AudioDeviceSettings settings = engine.audioDeviceSettings();
        if (synthetic) {
            settings.inputDeviceName = synthetic->inputDeviceName;
            settings.inputEndpointIdentity = synthetic->inputEndpointIdentity;
            settings.inputChannels = synthetic->inputChannels;
        }
        return settings;
    }
    void applyAudioDeviceSettings(const AudioDeviceSettings& settings) override
    {
        // Real inputs go straight to the engine. Synthetic ones are written back into the
        // workspace's own setup first, and that happens even when no engine is loaded, so
        // setTrackInputs can hand them to an engine loaded later.
        if (!synthetic) {
            engine.applyAudioDeviceSettings(settings);
            return;
        }
        *synthetic = settings;
        if (engine.isLoaded())
            engine.setSyntheticInputTopology(settings.inputChannels, latencies.first, latencies.second,
                                             settings.inputDeviceName, settings.inputEndpointIdentity);
    }
    std::vector<InputMonitoringStatus> inputMonitoringStatus() override { return engine.inputMonitoringStatus(); }
    void setTrackInputs(const std::vector<TrackInputAssignment>& routes) override
    {
        // A reloaded engine forgets its synthetic topology; give it back before routing.
        if (synthetic && engine.isLoaded() && !routes.empty())
            engine.setSyntheticInputTopology(synthetic->inputChannels, latencies.first, latencies.second,
                                             synthetic->inputDeviceName, synthetic->inputEndpointIdentity);
        engine.setTrackInputs(routes);
    }
    std::string midiInputIdentifier() override { return live.midiInputIdentifier(); }
    std::vector<MidiInputRoute> midiInputRouting() override { return live.midiInputRouting(); }
    void setMidiInputRouting(const std::vector<MidiInputRoute>& routes) override
    {
        live.setMidiInputRouting(&engine, routes);
    }
    // resetTrackInputs passes an empty callback, and calling an empty std::function throws, hence
    // the check.
    void updateRetrospectiveMidiContext() override
    {
        if (retrospective)
            retrospective();
    }

private:
    ArrangementEngine& engine;
    LiveEngine& live;
    // Refers to the workspace's syntheticInputSetup, so settings applied through this object
    // outlast it. An empty optional means the real device is used.
    std::optional<AudioDeviceSettings>& synthetic;
    std::pair<std::int32_t, std::int32_t> latencies; // the synthetic device's, in frames
    std::function<void()> retrospective;
};

// Appended to a failure only while finishPending is still set, which is the state in which the
// finish can run again on the held take.
constexpr const char* retainedSentence =
    "Your MIDI take is retained in this window. Save a separate recovery project, or resolve the error and press Stop "
    "to retry. Recovery uses the instrument settings captured when recording began.";

} // namespace

void Workspace::joinRecordingCommands()
{
    joins.applyTrackInputs = [this](bool applyDevice, bool routeArmed) { applyTrackInputs(applyDevice, routeArmed); };
    joins.midiFinishRunning = [this] { return finishing; };
    recordingCommands.finishMidiTake = [this] {
        // Stop and the timer reach the finish only while its capture is idle or the take is held.
        finishMidiRecording();
    };
}

// Giving the optional a value is what switches the workspace over. From then on the arm button and
// the menu no longer ask the engine for its inputs but check against the endpoints given here, and
// applyTrackInputs hands the rules a self-check context.
void Workspace::useSyntheticAudioInputs(std::vector<AudioInputEndpoint> endpoints)
{
    trackInputs.endpoints = std::move(endpoints);
    syntheticInputSetup = AudioDeviceSettings{};
    syntheticInputLatencies = {0, 0};
}

void Workspace::resetTrackInputs()
{
    // No retrospective callback is passed here, so a reset cannot run the MIDI context update
    // through this adapter.
    WorkspaceInputEngines engines(engine, liveEngine, syntheticInputSetup, syntheticInputLatencies, {});
    const std::uint64_t identity = documentSession.identity();
    resetTrackInputAssignments(trackInputs, identity);
    recordingSettings.resetForSong(documentSession.document(), identity);
    hideRecordingWindows();
    switchOffDeviceInput(engines);
}

// Brings both engines in line with trackInputs. Audio changes pass applyDevice, because the
// enabled channels belong to the device settings; MIDI changes pass neither flag; the start of a
// MIDI take passes routeArmed alone. It takes no assignment as an argument, so callers change
// trackInputs first and put it back if this throws.
void Workspace::applyTrackInputs(bool applyDevice, bool routeArmed)
{
    // Without a loaded engine this returns silently and applies nothing. Callers that need the
    // change to take effect call ensureAudioEngineReady first.
    if (!engine.isLoaded())
        return;
    // Another document's assignments go with its recording settings and windows.
    const std::uint64_t identity = documentSession.identity();
    // One foreign identity is enough to reset both tables. If the audio table belongs to session 7
    // and the document is session 8, the MIDI assignments go too.
    if (trackInputs.audio.sessionIdentity != identity || trackInputs.midi.sessionIdentity != identity)
        resetTrackInputs();
    WorkspaceInputEngines engines(engine, liveEngine, syntheticInputSetup, syntheticInputLatencies,
                                  updateRetrospectiveMidiContext);
    TrackInputContext context;
    context.song = &documentSession.document();
    context.sessionIdentity = documentSession.identity();
    // With no track selected the id keeps its default value.
    if (const Track* track = selectedTrack())
        context.selectedTrackId = track->id;
    // These are the devices as last listed; nothing is scanned here. The menu's choice refreshes
    // the list itself before it relies on a device.
    for (const MidiInputDevice& device : midiDevices)
        context.midiDeviceIdentifiers.push_back(device.identifier);
    // Either kind of recording counts: a track recording that exists or a MIDI take running in the
    // live engine.
    context.recording = trackRecording != nullptr || liveEngine.isRecording();
    context.selfCheck = isolated || syntheticInputSetup.has_value();
    // The namespace has to be spelled out, because the member function of the same name hides the
    // free function that holds the rules.
    velmora::applyTrackInputs(engines, trackInputs, context, applyDevice, routeArmed);
}

juce::String Workspace::trackInputMonitorText(const std::string& trackId) const
{
    const Track* track = documentSession.document().findTrack(trackId);
    if (track == nullptr)
        return "Input";
    // Kind 1 reads the audio table and every other kind the MIDI table. An audio track without an
    // interface shows "No input" whatever its monitoring mode is.
    if (track->kind == 1) {
        const AudioInputAssignment a = audioInputAssignmentFor(trackInputs.audio, trackId);
        return a.interface.empty() ? juce::String("No input") : monitoringText(a.monitoring);
    }
    return monitoringText(trackInputState(trackInputs.midi, trackId).monitoring);
}

bool Workspace::isTrackInputEnabled(const std::string& trackId) const
{
    const Track* track = documentSession.document().findTrack(trackId);
    if (track == nullptr)
        return false;
    return track->kind == 1 ? audioInputAssignmentFor(trackInputs.audio, trackId).armed
                            : trackInputState(trackInputs.midi, trackId).armed;
}

// Flips the armed flag on a copy of the track's assignment, stores the copy, then applies it. If
// applying throws, the previous table is put back and the error goes on to the caller, so the row
// does not show an arm state that failed.
void Workspace::toggleTrackInput(const std::string& trackId)
{
    if (!canEdit())
        return;
    const Track* found = documentSession.document().findTrack(trackId);
    if (found == nullptr)
        throw StaleEdit("This track no longer exists.");
    // The kind is copied out here, so the track pointer is not needed once the engine has been
    // readied.
    const bool audio = found->kind == 1;
    ensureAudioEngineReady();
    const Song& song = documentSession.document();
    const std::uint64_t identity = documentSession.identity();
    if (audio) {
        AudioInputAssignment next = audioInputAssignmentFor(trackInputs.audio, trackId);
        next.armed = !next.armed;
        // Only arming requires an interface that is present. Disarming skips these checks, so a
        // track whose interface was unplugged is not held back by them.
        if (next.armed) {
            if (next.interface.empty())
                throw std::runtime_error("Choose this track's input interface and mono or stereo channels in its "
                                         "Monitor menu, then arm it.");
            if (!isolated && !syntheticInputSetup)
                trackInputs.endpoints = engine.availableAudioInputs();
            // Throws before the table is touched, so there is nothing to restore at this point.
            requireAudioInputAvailable(next, trackInputs.endpoints);
        }
        // The whole table is copied, not just this track's entry, so a restore also brings back
        // its session identity and generation.
        const AudioInputAssignments kept = trackInputs.audio;
        setTrackAudioInput(trackInputs.audio, song, identity, trackId, next);
        try {
            applyTrackInputs(true, false);
        } catch (...) {
            trackInputs.audio = kept;
            throw;
        }
    } else {
        // Copied before the table is handed to the validation, so that the restore below returns
        // to the state before this click.
        const MidiInputAssignments kept = trackInputs.midi;
        MidiInputAssignment next = trackInputState(trackInputs.midi, trackId);
        next.armed = !next.armed;
        validateMidiInputAssignment(trackInputs.midi, song, identity, trackId, next);
        try {
            applyTrackInputs(false, false);
        } catch (...) {
            trackInputs.midi = kept;
            throw;
        }
    }
    // Outside the try blocks: a failure while redrawing does not take back an assignment the
    // engines already accepted.
    refresh();
}

// Builds the menu and a handler that runs later, when the user picks an item. By then the track,
// the document or the workspace itself may be gone, so the handler captures ids and copies, not
// the track pointer, and checks them again before changing anything.
void Workspace::showTrackInputMenu(const std::string& trackId, juce::Component* target)
{
    if (!canEdit())
        return;
    const Track* track = documentSession.document().findTrack(trackId);
    if (track == nullptr)
        return;
    juce::Component::SafePointer<Workspace> self(this);
    const std::uint64_t identity = documentSession.identity();
    const std::string name = track->name;
    std::function<void(int)> choice;
    if (track->kind == 0) {
        refreshMidiInputStatus(true);
        const MidiInputAssignment shown = trackInputState(trackInputs.midi, trackId);
        // The menu's item numbers refer to this list. The handler decodes the result with the same
        // copy, so a device plugged in meanwhile cannot shift a number onto another device.
        const std::vector<MidiInputDevice> devices = midiDevices;
        lastTrackInputMenu = createMidiInputMenu(name, shown, devices);
        choice = [self, identity, trackId, shown, devices](int result) {
            // A result of 0 means the menu was dismissed. The identity check drops a choice made
            // for a document that has since been replaced.
            if (self == nullptr || result == 0 || !self->canEdit() || self->documentSession.identity() != identity)
                return;
            self->runGuarded([&] {
                Workspace& w = *self;
                // The choice is worked out from the assignment the menu displayed. If the track
                // was, say, armed by its button while the menu was open, the two differ and the
                // choice is refused instead of overwriting the newer state.
                if (!(trackInputState(w.trackInputs.midi, trackId) == shown))
                    throw StaleEdit("The input settings changed. Open this menu again.");
                const std::optional<MidiInputAssignment> next = midiMenuChoice(shown, result, devices);
                if (!next)
                    return;
                // For these results the device list is read afresh and the chosen device is looked
                // up by identifier, since its position may have changed.
                if (result >= 1000) {
                    w.refreshMidiInputStatus(false);
                    const auto& now = w.midiDevices;
                    if (std::none_of(now.begin(), now.end(),
                                     [&](const MidiInputDevice& d) { return d.identifier == next->device; }))
                        throw StaleEdit("This MIDI device disconnected while the menu was open. Reconnect it or "
                                        "choose another input.");
                }
                // The track is looked up again by id because the document may have been edited
                // since the menu opened. An empty blocker text means nothing stands in the way.
                if (result == 1 || result == 2) {
                    const Track* current = w.documentSession.document().findTrack(trackId);
                    if (current == nullptr)
                        throw StaleEdit("This MIDI track no longer exists.");
                    if (std::string blocker = midiInputBlocker(w.documentSession.document(), *current);
                        !blocker.empty())
                        throw std::runtime_error(blocker);
                }
                // Must come before the table changes: applyTrackInputs does nothing without a
                // loaded engine, and the new assignment would then be stored but not applied.
                w.ensureAudioEngineReady();
                const MidiInputAssignments kept = w.trackInputs.midi;
                validateMidiInputAssignment(w.trackInputs.midi, w.documentSession.document(), identity, trackId, *next);
                try {
                    w.applyTrackInputs(false, false);
                } catch (...) {
                    w.trackInputs.midi = kept;
                    throw;
                }
                w.refresh();
            });
        };
    } else {
        if (!isolated && !syntheticInputSetup)
            trackInputs.endpoints = engine.availableAudioInputs();
        const AudioInputAssignment shown = audioInputAssignmentFor(trackInputs.audio, trackId);
        // Audio staleness is judged by this counter of the whole table, not by comparing one
        // assignment as the MIDI branch does.
        const std::uint64_t generation = trackInputs.audio.generation;
        std::vector<AudioInputMenuStatus> statuses;
        if (engine.isLoaded())
            for (const InputMonitoringStatus& status : engine.inputMonitoringStatus())
                if (status.trackId == trackId)
                    statuses.push_back({status.message, status.live});
        // The factor turns the engine's figure into thousandths: 0.012 becomes 12.0. Without a
        // loaded engine the menu is given 0.0.
        const double latency = engine.isLoaded() ? engine.inputRoundTripLatency() * 1000.0 : 0.0;
        AudioInputMenu built = createAudioInputMenu(name, shown, trackInputs.endpoints, statuses, latency);
        lastTrackInputMenu = built.menu;
        // The channel items move into the handler, which needs them to decode the result;
        // built.channelItems is not to be read after this line.
        choice = [self, identity, trackId, shown, generation, items = std::move(built.channelItems)](int result) {
            if (self == nullptr || result == 0 || !self->canEdit() || self->documentSession.identity() != identity)
                return;
            self->runGuarded([&] {
                Workspace& w = *self;
                // Identity 0 is refused outright. Otherwise both the session and the generation
                // must be those seen when the menu was built.
                if (identity == 0 || identity != w.trackInputs.audio.sessionIdentity
                    || generation != w.trackInputs.audio.generation)
                    throw StaleEdit("The audio input settings changed. Open this menu again.");
                const std::optional<AudioInputAssignment> next = audioMenuChoice(shown, result, items);
                if (!next)
                    return;
                // On monitors even an unarmed track, while Auto does so only when armed. Auto with
                // armed false gives false, so that choice alone does not require the interface to
                // be present.
                const bool monitors = next->monitoring == InputMonitoringMode::On
                    || (next->monitoring == InputMonitoringMode::Auto && next->armed);
                if (result >= 100 || monitors) {
                    if (!w.isolated && !w.syntheticInputSetup)
                        w.trackInputs.endpoints = w.engine.availableAudioInputs();
                    requireAudioInputAvailable(*next, w.trackInputs.endpoints);
                }
                w.ensureAudioEngineReady();
                const AudioInputAssignments kept = w.trackInputs.audio;
                setTrackAudioInput(w.trackInputs.audio, w.documentSession.document(), identity, trackId, *next);
                try {
                    w.applyTrackInputs(true, false);
                } catch (...) {
                    w.trackInputs.audio = kept;
                    throw;
                }
                w.refresh();
            });
        };
    }
    // Menu and handler are kept even when the workspace is not showing and no pop-up opens, so a
    // choice can still be run directly with a result number.
    lastTrackInputChoice = choice;
    // A PopupMenu is not a component and so is not part of the workspace's component tree; the
    // look is set explicitly.
    lastTrackInputMenu.setLookAndFeel(&getLookAndFeel());
    // Placed as every workspace pop-up menu: at the button that was clicked.
    if (isShowing())
        lastTrackInputMenu.showMenuAsync(menuOptionsFor(target), choice);
}

// Readies the engine, routes the armed input, starts the capture and only then records the take's
// state and lets the song play. If the capture cannot start, the exception leaves the earlier
// take's fields untouched.
void Workspace::beginSingleMidiTake(const std::string& trackId)
{
    ensureAudioEngineReady();
    applyTrackInputs(false, true);
    const Song& song = documentSession.document();
    std::int64_t start = playheadTick();
    // A playhead outside the song starts the take at the beginning instead of refusing it, unlike
    // the quick audio take. In a song of 3840 ticks, 3839 is kept and 3840 becomes 0.
    if (start < 0 || start >= song.lengthTicks())
        start = 0;
    liveEngine.startRecording(song, start, {trackId});
    // Keeps the document as it is when recording starts. The finish places the take against this
    // base and refuses it if the session identity has changed.
    takeContext = documentSession.beginEdit({}, true);
    armedTrackId = trackId;
    takeStartTick = start;
    heldTake = {};
    // False makes the finish fetch the new take from the live engine instead of reusing a held
    // one.
    takeHeld = false;
    finishing = false;
    latencyStopped = false;
    engine.play();
}

// Takes the events from the live engine, commits them, then refreshes the window. The failure
// handling depends on how far it got: finishPending still set means the take is not in the song
// and can be retried, takeAdded means it is in and only a later step failed.
void Workspace::finishMidiRecording()
{
    finishing = true;
    bool takeAdded = false;
    try {
        // The engine is asked for the take once. If a later step throws, the take stays in
        // heldTake and a retry starts from there.
        if (!takeHeld) {
            heldTake = liveEngine.finishRecordedTake();
            takeHeld = true;
        }
        // Only the identity is compared, not the revision, so edits to the same document during
        // the take do not block the finish here.
        if (!takeContext || !takeContext->base || takeContext->identity != documentSession.identity())
            throw std::runtime_error("The MIDI take's original project context is unavailable.");
        // A take without notes, controller events or pitch wheel points does not require the
        // plug-ins to hand over their pending settings.
        const bool anyEvent =
            !heldTake.notes.empty() || !heldTake.controllerEvents.empty() || !heldTake.pitchWheelPoints.empty();
        if (anyEvent && !pluginEdits.commit())
            throw std::runtime_error("A plug-in could not capture its pending settings.");
        const SongSnapshot startSong = takeContext->base;
        const MidiTakeOutcome outcome =
            commitRecordedMidiTake(documentSession, heldTake, takeHeld, *startSong, armedTrackId, takeStartTick);
        // A negative index means no take was placed, as when nothing was played; that is not an
        // error.
        takeAdded = outcome.trackIndex >= 0;
        // Cleared directly after the commit, before the selection, engine and window updates. If
        // one of those throws, the handler must not offer a retry, which would add the same take
        // again.
        finishPending = false;
        finishing = false;
        takeContext.reset();
        if (takeAdded) {
            selected.selectedTrackIndex = outcome.trackIndex;
            selected.primaryClipId = outcome.clipId;
            updateEngine();
        }
        refresh();
        juce::String message;
        if (latencyStopped)
            message = takeAdded
                ? "MIDI recording stopped because a plug-in changed its latency. The recorded prefix was "
                  "kept; later input was not recorded. Choose the preset before recording again."
                : "MIDI recording stopped because a plug-in changed its latency before any events were "
                  "captured. Choose the preset and record again.";
        // A reason is present when the take could not go on its own track. It is joined to a
        // latency message with a blank line, so one note tells both.
        if (!outcome.separateTrackReason.empty()) {
            if (message.isNotEmpty())
                message << "\n\n";
            message << "The take was placed on a separate instrument track to preserve the existing music. "
                       "Source-track automation was not copied.\n\nSame-track placement was unavailable: "
                    << juce::String::fromUTF8(outcome.separateTrackReason.c_str());
        }
        // Shown only when there is nothing more important to say, since the status line holds one
        // text at a time.
        if (outcome.replacedEmptyClips > 0 && message.isEmpty())
            status.setText("The take replaced the empty pattern it was recorded over. Undo removes the take and "
                           "restores the empty pattern.",
                           juce::dontSendNotification);
        if (message.isNotEmpty()) {
            status.setText(message, juce::dontSendNotification);
            // In a self-check the note appears only if alerts were asked for, but the status line
            // is set either way.
            if (!isolated || alertsInSelfCheck)
                showMidiTakeRetainedNote(this, message);
        }
    } catch (const std::exception& failure) {
        if (finishPending) {
            juce::String text = juce::String::fromUTF8(failure.what());
            if (latencyStopped)
                text << "\n\nRecording stopped because a plug-in changed its latency. The recorded prefix is retained; "
                        "later input was not recorded.";
            text << "\n\n" << retainedSentence;
            status.setText(text, juce::dontSendNotification);
            // The dialog needs both the held take and the song it was recorded against. Without
            // either, the same text is thrown to the caller instead.
            if ((!isolated || alertsInSelfCheck) && takeHeld && takeContext && takeContext->base) {
                juce::Component::SafePointer<Workspace> self(this);
                const std::uint64_t identity = documentSession.identity();
                showKeepRecordedMidi(this, text, [self, identity](int result) {
                    // The dialog is answered later. If a press of Stop has finished the take
                    // meanwhile, finishPending is false and the answer is ignored, as it is while
                    // a job runs or after the document changed.
                    if (self == nullptr || self->jobs.isBusy() || !self->finishPending
                        || self->documentSession.identity() != identity)
                        return;
                    self->runGuarded([&] {
                        // Result 1 saves the recovery project and 2 runs the finish again with the
                        // held take. Any other answer changes nothing and the take stays held.
                        if (result == 1 && self->saveMidiRecovery)
                            self->saveMidiRecovery();
                        else if (result == 2)
                            self->finishMidiRecording();
                    });
                });
                // Returns without throwing, since the dialog and the status line already carry the
                // failure.
                return;
            }
            throw std::runtime_error(text.toStdString());
        }
        // The commit went through and a later step failed, so the message says the take is in the
        // project; otherwise the user might record it again.
        if (takeAdded)
            throw std::runtime_error(std::string("Your MIDI take was added to the project, but playback could not "
                                                 "refresh. ")
                                     + failure.what());
        // Reached when no finish is pending and no take was added, for example when the refresh
        // fails after an empty take. The original exception goes on unchanged.
        throw;
    }
}

} // namespace velmora::desktop
