/*
 * Records armed MIDI and audio tracks as one take, held by the host and driven through numbered
 * states by repeated calls to pollTrackRecording. beginTrackRecording checks the inputs, fixes the
 * range and installs the take; polling then waits for an idle capture engine and starts a storage
 * job, whose completion starts capture and playback. Once capture has ended, endCapture gathers
 * the passes and hands them to publishTrackRecording, with its flag set when a failure calls for
 * recovery. A take abandoned before capture waits in state 4 until the engine is idle, and
 * clearTrackRecording then releases it.
 */
#include "desktop/takes/recording/track_recording.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <stdexcept>

#include "model/song.h"
#include "model/audio/audio_clip.h"
#include "storage/media/audio_asset.h"

namespace velmora::desktop {

namespace {
constexpr std::uint32_t liveEventLimit = 16'384;
// In ticks, which makes 3,840 per bar. It is a fixed length and does not follow the song's own bar
// lengths.
constexpr std::int64_t eightBars = 30'720;

std::uint64_t latencyOf(const ArrangementEngine& engine)
{
    // A running count rather than a latency value: a difference between two readings means a
    // replan took place in between.
    return engine.audioStatistics().latencyReplans;
}

bool hasEvents(const MidiTakePass& take)
{
    return !take.recorded.notes.empty() || !take.recorded.controllerEvents.empty()
        || !take.recorded.pitchWheelPoints.empty();
}

// The bar the song ends in, counted from 1 as the user reads it.
std::int32_t endBarNumber(const Song& song)
{
    // barAtTick counts from zero, so a result of 7 is shown as bar 8.
    return song.barAtTick(song.lengthTicks()) + 1;
}

// Every routed input of a MIDI destination must be open.
bool armedInputsOpen(LiveEngine& live, const std::vector<std::string>& midiDestinations)
{
    const std::vector<MidiTrackActivity> activity = live.midiTrackActivity();
    for (const MidiInputRoute& route : live.midiInputRouting()) {
        // Routes without an input, and routes to tracks outside this take, cannot block it.
        if (route.inputId.empty()
            || std::find(midiDestinations.begin(), midiDestinations.end(), route.trackId) == midiDestinations.end())
            continue;
        // A routed track with no activity entry at all counts as closed. With no relevant routes
        // the function returns true.
        const bool open = std::any_of(activity.begin(), activity.end(), [&](const MidiTrackActivity& a) {
            return a.trackId == route.trackId && a.inputOpen;
        });
        if (!open)
            return false;
    }
    return true;
}

void pauseTransport(TrackRecordingHost& host)
{
    host.arrangement().pause();
}

std::string modeText(const TrackRecording& take, const Song& song)
{
    if (take.bounds.loop)
        return " | loop, up to " + std::to_string(take.bounds.maxPasses) + " passes";
    if (take.bounds.punch)
        return " | punch range";
    return " | single take, stops at bar " + std::to_string(endBarNumber(song)) + " (song end)";
}

bool stillValid(TrackRecordingHost& host, const TrackRecording& take)
{
    DocumentSession& session = host.documentSession();
    // The take stays valid only while the document is the one it started from, the input map
    // belongs to that document, and the audio inputs have not been reconfigured since.
    return take.startContext && session.isCurrent(*take.startContext) && host.inputMapToken() == session.identity()
        && host.audioInputGeneration() == take.audioInputGeneration;
}

void abandonBeforeCapture(TrackRecordingHost& host, TrackRecording& take)
{
    take.preparedCapture = PreparedAudioCapture{};
    // Set before polling, so that the poll below takes the cancel branch. It clears the take at
    // once if capture is idle; otherwise a later poll does so.
    take.state = 4;
    host.liveInput().discardCapture();
    pauseTransport(host);
    pollTrackRecording(host);
}

// The completion of the storage job: starts MIDI and audio capture with playback.
void startCapture(TrackRecordingHost& host, const std::shared_ptr<TrackRecording>& shared)
{
    // The job may complete after the host has gone or the take has been cleared or replaced, so
    // this must come before any other use of the host.
    if (!host.exists() || host.take() != shared)
        return;
    TrackRecording& take = *shared;
    try {
        // Tested ahead of cancellation, so a storage failure is reported as an error even if the
        // user has also cancelled.
        if (!take.jobErrorText.empty())
            throw std::runtime_error(take.jobErrorText);
        if (take.cancelled() || !stillValid(host, take)) {
            abandonBeforeCapture(host, take);
            return;
        }
        TrackInputJoins& inputs = host.trackInputs();
        if (inputs.applyTrackInputs)
            inputs.applyTrackInputs(false, true);
        const Song& song = *take.startContext->base;
        const std::int64_t startTick = take.bounds.startTick;
        // A take without armed audio never fills the prepared capture, and so records through the
        // overload that takes only MIDI destinations.
        if (take.preparedCapture.empty())
            host.liveInput().startRecording(song, startTick, take.midiDestinations, take.bounds);
        else
            host.liveInput().startRecording(song, startTick, take.midiDestinations, take.preparedCapture, take.bounds);
        // Reached only once recording has been accepted. If starting playback then throws, the
        // handler below moves the take on to state 4.
        take.state = 2;
        host.arrangement().playWithCountIn(static_cast<CountIn>(take.countInBars));
        host.setStatusText("Recording " + std::to_string(take.midiDestinations.size()) + " MIDI + "
                               + std::to_string(take.audioDestinations.size()) + " audio tracks" + modeText(take, song)
                               + " - Stop to finish",
                           false);
    } catch (const std::exception& failure) {
        // Everything started so far is undone before the error is reported, and the poll may
        // already have cleared the take by then.
        take.preparedCapture = PreparedAudioCapture{};
        take.requestCancel();
        take.state = 4;
        host.liveInput().discardCapture();
        pauseTransport(host);
        pollTrackRecording(host);
        host.reportError(failure);
    }
}

void endCapture(TrackRecordingHost& host, const std::shared_ptr<TrackRecording>& shared)
{
    TrackRecording& take = *shared;
    LiveEngine& live = host.liveInput();
    const AudioRecordingStatus status = live.audioRecordingStatus();
    const bool audio = !take.audioDestinations.empty();
    // An audio failure takes this branch even when MIDI arrived intact, since the group is then
    // kept for recovery as a whole.
    if (audio && status.statusCode != 0) {
        // What reached the disk before the failure is kept, never dropped.
        if (!take.audioCollected) {
            // Collecting can fail too. The passes are then treated as empty, which selects the
            // message below that says no audio is available.
            try {
                take.audioPasses = live.collectAudioRecording();
            } catch (const std::exception&) {
                take.audioPasses.clear();
            }
            // Marks the surviving passes as partial, so they are not taken for finished
            // recordings.
            for (RecordedAudioPass& pass : take.audioPasses)
                pass.complete = false;
            take.audioCollected = true;
        }
        take.failureText = (status.message.empty() ? std::string("Audio capture failed.") : status.message)
            + (take.audioPasses.empty()
                   ? " Incomplete audio is unavailable for recovery and was not added to the project."
                   : " Partial audio is retained for recovery.");
        if (!take.midiCollected) {
            take.midiTakes = live.recoverMidiAfterAudioFailure();
            take.midiCollected = true;
        }
    } else {
        // Each collected flag is set right after its collection. If the audio collection below
        // throws, the take stays in its state and the next poll comes back here without collecting
        // the MIDI a second time.
        if (!take.midiCollected) {
            take.midiTakes = live.finishRecordedTakes();
            take.midiCollected = true;
        }
        if (audio && !take.audioCollected) {
            take.audioPasses = live.collectAudioRecording();
            take.audioCollected = true;
        }
    }
    // Passes without notes, controllers or pitch-wheel points are dropped first, so an armed but
    // silent MIDI track does not make an empty take look recorded.
    std::erase_if(take.midiTakes, [](const MidiTakePass& t) { return !hasEvents(t); });
    take.captureWarnings = live.midiCaptureWarnings();
    // Warnings that mention a limit or MIDI capture are promoted to failure text. That alone sends
    // an otherwise good take to recovery instead of into the song; other warnings stay in
    // captureWarnings.
    for (const std::string& warning : take.captureWarnings)
        if (warning.find("limit") != std::string::npos
            || (warning.size() >= 12 && warning.find("MIDI capture") != std::string::npos))
            take.failureText += (take.failureText.empty() ? "" : " ") + warning;
    take.captureCollected = true;
    // Entered before publishing. While the take remains in this state, cancelRecordingPreparation
    // attempts the publication again.
    take.state = 5;
    // A punch take that ran its course keeps playing past the punch-out.
    if (!(take.bounds.punch && !take.stopRequested && !take.bounds.loop))
        pauseTransport(host);
    live.releaseLiveNotes();
    if (take.audioPasses.empty() && take.midiTakes.empty()) {
        const std::string message =
            take.failureText.empty() ? "The take contained no recordable events or audio frames." : take.failureText;
        // Clearing may return a note about the inputs, which is appended so that the user sees
        // both messages.
        const std::string cleared = clearTrackRecording(host);
        host.setStatusText(message + cleared, true);
        return;
    }
    if (take.failureText.empty()) {
        publishTrackRecording(host, false);
    } else {
        host.setStatusText(take.failureText + " Saving the retained originals for recovery...", false);
        publishTrackRecording(host, true);
    }
}

void pollPreparing(TrackRecordingHost& host, const std::shared_ptr<TrackRecording>& shared)
{
    TrackRecording& take = *shared;
    // Leaves the state at 0, so the next poll tries again once the previous capture has finished.
    if (!host.liveInput().isCaptureIdle())
        return;
    if (!stillValid(host, take)) {
        // Cleared before throwing, or the host would keep a take that can no longer start.
        clearTrackRecording(host);
        throw StaleEdit("The project or input settings changed before recording began.");
    }
    try {
        ArrangementEngine& engine = host.arrangement();
        const Song& song = *take.startContext->base;
        pauseTransport(host);
        // The engine follows the loop range of the take's bounds. Without a loop, the range runs
        // from zero to the song's end with looping off.
        if (take.bounds.loop)
            engine.setLoop(true, song.secondsAtTick(take.bounds.loopIn), song.secondsAtTick(take.bounds.loopOut));
        else
            engine.setLoop(false, 0.0, song.secondsAtTick(song.lengthTicks()));
        engine.seek(song.secondsAtTick(take.bounds.startTick));
        // For a MIDI-only take the capture request stays empty, and the storage job below then has
        // nothing to open.
        if (!take.audioDestinations.empty()) {
            const std::uint64_t frames = recordingFrameCount(song, take.bounds, engine.sampleRate());
            std::vector<AudioCaptureDestination> destinations;
            for (const AudioRecordingDestination& d : take.audioDestinations) {
                // The track id stands in as the name unless the track is found in the song.
                std::string name = d.trackId;
                for (const Track& track : song.tracks)
                    if (track.id == d.trackId)
                        name = track.name;
                destinations.push_back({d.trackId, name, d.firstChannel, d.secondChannel});
            }
            take.captureRequest =
                engine.prepareAudioRecording(destinations, take.bounds.startTick, frames, 0, take.bounds);
        }
    } catch (...) {
        clearTrackRecording(host);
        throw;
    }
    // Set before the job is handed over, so that the state chosen by its completion is not
    // overwritten.
    take.state = 1;
    host.runTakeJob(
        "Preparing recording storage",
        [shared] {
            // The error is kept as text on the take, and startCapture rethrows it in the
            // completion, where the host can be cleaned up. The work itself touches only the take,
            // not the host.
            try {
                if (shared->captureRequest && !shared->cancelled())
                    shared->preparedCapture = startRecordingWriter(*shared->captureRequest);
            } catch (const std::exception& failure) {
                shared->jobErrorText = failure.what();
            }
        },
        [&host, shared] { startCapture(host, shared); });
}
} // namespace

std::string makeTakeName()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The remainder keeps just the milliseconds within the current second; 7 becomes ".007", so
    // names made within one second can still differ.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local);
    std::array<char, 8> fraction{};
    std::snprintf(fraction.data(), fraction.size(), ".%03d", static_cast<int>(millis));
    return std::string(text.data()) + fraction.data();
}

std::string clearTrackRecording(TrackRecordingHost& host)
{
    // Callers that go on using the take must hold their own shared pointer, because this drops the
    // host's.
    host.take().reset();
    host.setRecordingFlag(false);
    host.syncLoopToEngine();
    std::string attention;
    try {
        if (host.trackInputs().applyTrackInputs)
            host.trackInputs().applyTrackInputs(false, false);
    } catch (const std::exception& failure) {
        // Returned rather than thrown, so the workspace is still refreshed. The leading space lets
        // callers append the text directly to a message.
        attention = std::string(" Input setup still needs attention: ") + failure.what();
    }
    host.refreshWorkspace();
    return attention;
}

void beginTrackRecording(TrackRecordingHost& host)
{
    // Starting while a take exists acts as stop or cancel, so the same command can serve both ends
    // of a recording.
    if (host.take() != nullptr) {
        cancelRecordingPreparation(host);
        return;
    }
    if (!host.canEditNow())
        return;
    ArrangementEngine& engine = host.arrangement();
    LiveEngine& live = host.liveInput();
    DocumentSession& session = host.documentSession();
    TrackInputJoins& inputs = host.trackInputs();
    // The preview ends first, so a refusal below never leaves it playing.
    host.stopTakePreview();
    // Comes before anything is armed or captured, so unsaved plug-in changes stop the recording at
    // the outset.
    if (!engine.commitPluginEditors())
        throw std::runtime_error("A plug-in change has not been saved yet. If audio stopped, choose File > Save to "
                                 "keep your work with the plug-in's last saved settings, or reconnect audio and try "
                                 "again.");
    host.prepareForRecording();
    if (const std::string failure = engine.playbackError(); !failure.empty())
        throw std::runtime_error(failure);
    if (inputs.inputMapsCurrent && !inputs.inputMapsCurrent() && inputs.resetTrackInputs)
        inputs.resetTrackInputs();

    auto take = std::make_shared<TrackRecording>();
    const auto midiArmed = [&](const Track& t) { return inputs.midiArmed && inputs.midiArmed(t); };
    const auto audioInput = [&](const Track& t) {
        return inputs.audioInput ? inputs.audioInput(t) : TrackAudioInput{};
    };
    // Kind 0 is a MIDI track and has its own arm test; other kinds are judged by their audio input
    // assignment.
    const auto armed = [&](const Track& t) { return t.kind == 0 ? midiArmed(t) : audioInput(t).armed; };
    {
        const Song& song = session.document();
        // With nothing armed, the selected track is armed instead. A MIDI track needs no further
        // choice, but an audio track must already have an interface assigned.
        if (std::none_of(song.tracks.begin(), song.tracks.end(), armed)) {
            const Track* selected = host.selectedTrack();
            if (selected == nullptr)
                throw std::invalid_argument("Select or arm a track before recording.");
            if (selected->kind != 0) {
                TrackAudioInput assignment = audioInput(*selected);
                if (assignment.interfaceName.empty())
                    throw std::invalid_argument(
                        "Choose an interface and mono or stereo input on the audio track before recording.");
                assignment.armed = true;
                if (inputs.setAudioInput)
                    inputs.setAudioInput(*selected, assignment);
            } else if (inputs.armMidi) {
                inputs.armMidi(*selected);
            }
        }
    }
    const Song& song = session.document();
    for (const Track& track : song.tracks) {
        // Arming is read again here, so a track armed just above is picked up like the others. One
        // unsuitable armed track refuses the whole recording instead of being left out.
        if (!armed(track))
            continue;
        if (track.kind == 0) {
            if (inputs.checkMidiArmTarget)
                if (const std::string blocker = inputs.checkMidiArmTarget(song, track); !blocker.empty())
                    throw std::invalid_argument(blocker);
            take->midiDestinations.push_back(track.id);
            continue;
        }
        // Without a blocker callback, the built-in checks apply: the track must be of kind 1 and
        // unlocked. An empty text means there is no objection.
        const std::string blocker = inputs.audioInputBlocker ? inputs.audioInputBlocker(song, track)
            : track.kind != 1                                ? "Choose an audio track for interface input."
            : track.locked                                   ? "Unlock this audio track before enabling its input."
                                                             : "";
        if (!blocker.empty())
            throw std::invalid_argument(blocker);
        const TrackAudioInput assignment = audioInput(track);
        if (assignment.interfaceName.empty())
            throw std::invalid_argument("Choose an interface and physical input channels for every armed audio track.");
        take->audioDestinations.push_back(
            {track.id, assignment.interfaceName, assignment.firstChannel, assignment.secondChannel});
    }
    // Also catches a selected MIDI track that could not be armed because the callback is unset.
    if (take->midiDestinations.empty() && take->audioDestinations.empty())
        throw std::invalid_argument("Arm an editable MIDI or audio track before recording.");
    if (inputs.refreshMidiInputStatus)
        inputs.refreshMidiInputStatus(false);
    const Track* selected = host.selectedTrack();
    if (inputs.prepareMidiInputs && !inputs.prepareMidiInputs(selected != nullptr ? selected->id : std::string{}))
        throw std::invalid_argument("An armed MIDI track's chosen device is disconnected. Reconnect it or explicitly "
                                    "choose computer keys before recording.");
    // The position is read before the pause below, so the take starts where the transport stood
    // when recording was requested.
    const std::int64_t startTick = song.tickAtSeconds(engine.positionSeconds());
    engine.pause();
    // The device opens the armed tracks' channels too: arming alone enables only the
    // channels of monitored tracks.
    if (inputs.applyTrackInputs)
        inputs.applyTrackInputs(true, true);
    // Checked after the inputs have been applied, since that is the step that gives them the
    // chance to open.
    if (!armedInputsOpen(live, take->midiDestinations))
        throw std::invalid_argument("An armed MIDI input could not be opened. Release it in the other application or "
                                    "explicitly choose another input.");
    // From here on the take works from this context's base song, and stillValid compares the
    // document against it before capture begins.
    take->startContext = session.beginEdit({}, true);
    take->takeName = makeTakeName();
    take->audioInputGeneration = host.audioInputGeneration();
    const std::uint64_t token = take->startContext->identity;
    RecordingSettings& settings = host.recordingSettings();
    settings.resetForSong(song, token);
    // Assigned after the reset, so the loop button has the last word for this take.
    settings.loop = host.loopButtonOn();
    // Without a stored loop range the whole song is used, from tick 0 to its end.
    const TimelineLoopRange loopRange = song.loopRange.value_or(TimelineLoopRange{0, song.lengthTicks()});
    take->bounds = resolveRecordingBounds(song, settings, token, startTick, loopRange);
    // A plain MIDI take has no audio frame count to end it, so it is told to stop at the end of
    // its range.
    if (take->audioDestinations.empty() && !take->bounds.punch && !take->bounds.loop)
        take->bounds.stopAtRangeEnd = true;
    recordingFrameCount(song, take->bounds, engine.sampleRate());
    take->liveStatus.bounds = take->bounds;
    // Item ids 1, 2 and 3 give 0, 1 and 2 bars. An id of 0 is clamped to no count-in, and higher
    // ids to two bars.
    take->countInBars = std::clamp(host.countInItemId() - 1, 0, 2);
    // The baseline for this take: polling compares later readings with it while capture runs.
    take->latencyStamp = latencyOf(engine);
    // The host receives the take only now, so a refusal above leaves no half-prepared take behind.
    host.take() = take;
    host.setRecordingFlag(true);
    // In a song of 40,000 ticks, a start at 10,000 leaves 30,000, less than the 30,720 limit, so
    // the hint about more bars appears. Punch and loop takes have their own end and skip it.
    if (!take->bounds.punch && !take->bounds.loop && song.lengthTicks() - take->bounds.startTick < eightBars)
        host.setStatusText("Preparing recording. It stops at the song end (bar " + std::to_string(endBarNumber(song))
                               + "); press +8 bars first for a longer take.",
                           false);
    else
        host.setStatusText("Preparing all armed recording tracks...", false);
    // Polled at once, so preparation begins immediately if the capture engine is already idle.
    pollTrackRecording(host);
}

void pollTrackRecording(TrackRecordingHost& host)
{
    // The local shared pointer keeps the take alive while this call runs, even if a step below
    // clears it from the host.
    const std::shared_ptr<TrackRecording> shared = host.take();
    if (shared == nullptr)
        return;
    TrackRecording& take = *shared;
    LiveEngine& live = host.liveInput();
    switch (take.state) {
    case 1:
    case 6:
    case 7:
        // A job is in progress, so a cancel is only noted on the take. For state 1, startCapture
        // reads it on completion.
        if (host.jobCancelRequested())
            take.requestCancel();
        return;
    case 0:
        pollPreparing(host, shared);
        return;
    case 4:
        if (live.isCaptureIdle()) {
            const std::string cleared = clearTrackRecording(host);
            host.setStatusText("Recording cancelled before capture." + cleared, false);
        }
        return;
    case 2:
    case 3: {
        live.collectCapturedMidi();
        if (!take.captureCollected) {
            // Only a status that has started and not ended is kept, so the display holds the last
            // live picture when the take closes.
            MidiTakeStatus status = live.midiTakeStatus(liveEventLimit);
            if (status.started && !status.ended)
                take.liveStatus = std::move(status);
        }
        // Moving to state 3 also skips the latency check below, so the first failure found keeps
        // its message. The failure text later makes endCapture publish for recovery.
        if (take.state == 2 && !armedInputsOpen(live, take.midiDestinations)) {
            take.failureText = "An armed MIDI input disconnected. The captured group requires explicit recovery.";
            take.stopRequested = true;
            take.state = 3;
            live.requestMidiTakeStop();
        }
        // A replan during capture may shift tracks against each other, so the take is stopped and
        // kept for recovery instead of being added.
        if (take.state == 2 && latencyOf(host.arrangement()) != take.latencyStamp) {
            take.failureText = "A plug-in changed latency during recording. The original MIDI events require "
                               "explicit recovery; the mixed take was not added.";
            take.stopRequested = true;
            take.state = 3;
            live.requestMidiTakeStop();
            pauseTransport(host);
        }
        // Tested in the same poll as the stop requests above, but the take ends only when the
        // engine has really gone idle.
        if (live.isCaptureIdle())
            endCapture(host, shared);
        return;
    }
    default:
        return;
    }
}

void cancelRecordingPreparation(TrackRecordingHost& host)
{
    const std::shared_ptr<TrackRecording> shared = host.take();
    if (shared == nullptr)
        return;
    TrackRecording& take = *shared;
    // During a count-in nothing worth keeping has been played, so the take is discarded. With 0
    // count-in bars this is false and a stop keeps what was recorded.
    const bool countingIn = take.state == 2 && take.countInBars > 0 && host.arrangement().countInEndTime() == 0.0;
    if (take.state == 0 || countingIn) {
        take.requestCancel();
        host.liveInput().discardCapture();
        pauseTransport(host);
        take.state = 4;
        host.setStatusText("Cancelling count-in; waiting for input cleanup...", false);
        pollTrackRecording(host);
    } else if (take.state == 1) {
        take.requestCancel();
        host.requestJobCancel();
        host.setStatusText("Cancelling recording preparation...", false);
    } else if (take.state == 2) {
        // Marks a stop by the user, which makes endCapture pause the transport even for a punch
        // take.
        take.stopRequested = true;
        take.state = 3;
        host.liveInput().requestMidiTakeStop();
        pollTrackRecording(host);
    } else if (take.state == 5) {
        // The project may have moved on since capture. An existing failure text is kept, and
        // either one turns the publication into a recovery save.
        if (take.failureText.empty() && !host.documentSession().isCurrent(*take.startContext))
            take.failureText = "The project changed after capture. The original take must be recovered separately.";
        publishTrackRecording(host, !take.failureText.empty());
    } else if (take.state == 6 || take.state == 7) {
        take.requestCancel();
        host.requestJobCancel();
    } else {
        // States 3 and 4 are already ending, so another request merely advances them.
        pollTrackRecording(host);
    }
}

MidiTakeStatus liveTakeState(TrackRecordingHost& host)
{
    const std::shared_ptr<TrackRecording> shared = host.take();
    if (shared == nullptr)
        return MidiTakeStatus{};
    // Outside capture the last stored status is returned, which holds at least the take's bounds
    // from the time it was prepared.
    if (shared->state == 2 || shared->state == 3) {
        MidiTakeStatus status = host.liveInput().midiTakeStatus(liveEventLimit);
        if (status.started && !status.ended)
            shared->liveStatus = std::move(status);
    }
    return shared->liveStatus;
}

void pumpSyntheticInput(ArrangementEngine& engine, LiveEngine& live, int frames, double& hostTime, float inputA,
                        float inputB, const std::function<double()>& clock)
{
    std::array<float, 256> a{}, b{}, left{}, right{};
    a.fill(inputA);
    b.fill(inputB);
    const std::array<const float*, 2> inputs{a.data(), b.data()};
    // Works in blocks of at most 256 frames, the size of the buffers: 600 frames run as 256, 256
    // and 88. Zero or a negative count does nothing.
    while (frames > 0) {
        const int block = std::min(frames, 256);
        // Host time never runs backwards: it follows the clock if that is ahead, and otherwise
        // continues from the previous block's end. At 8,000 frames per second, 256 frames add
        // 0.032 seconds.
        hostTime = std::max(clock(), hostTime);
        engine.processSyntheticInput(inputs.data(), 2, left.data(), right.data(), block, hostTime);
        hostTime += block / 8'000.0;
        live.collectCapturedMidi();
        frames -= block;
    }
}

namespace {
float midpointSample(const AudioAsset& asset, std::uint64_t start, std::uint64_t frames)
{
    // Reading a frame yields one value per channel, so the buffer needs room for them all, though
    // only the first channel is returned.
    std::vector<float> frame(static_cast<std::size_t>(std::max(asset.channels, 1)));
    // Integer division picks the middle: start 100 with 9 frames reads frame 104. A length of 0
    // reads the start frame itself.
    readAudioAssetFrames(asset, start + frames / 2, 1, frame.data());
    return frame[0];
}
} // namespace

std::vector<float> passMidpointSamples(const std::vector<RecordedAudioPass>& passes)
{
    std::vector<float> samples;
    // Expects media on every pass; the result has one sample per pass, in the same order.
    for (const RecordedAudioPass& pass : passes)
        samples.push_back(midpointSample(*pass.media, static_cast<std::uint64_t>(pass.sourceOffset),
                                         static_cast<std::uint64_t>(pass.length)));
    return samples;
}

std::vector<float> clipPairMidpointSamples(const AudioClip& first, const AudioClip& second)
{
    std::vector<float> samples;
    for (const AudioClip* clip : {&first, &second})
        samples.push_back(
            clip->asset != nullptr ? midpointSample(*clip->asset, clip->sourceStartFrame, clip->frameCount) : 0.0f);
    // Holds two samples, the first clip's before the second's. A clip without an asset contributes
    // 0.0, so the positions still match.
    return samples;
}

} // namespace velmora::desktop
