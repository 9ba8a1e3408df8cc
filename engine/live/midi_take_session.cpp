// MIDI takes of the live engine: starting a take on the arrangement engine, turning
// the captured records into notes through one recorder per armed track, cutting the
// passes, and the status, finish and discard of the take. Message thread only.

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/capture/audio_capture_data.h"
#include "engine/live/live_engine_impl.h"
#include "model/timing/time_base.h"

namespace velmora {
namespace {

using time_base::ticksPerQuarter;
// Runs a take from its start to the handover of its passes. startTake checks the request, makes
// one recorder per armed track and gets a take handle from the engine; a nonzero takeHandle then
// means a take is present. collectCapturedMidi drains the engine's records, processCapturedRecords
// feeds them to the recorders by session, and closeTakePass turns recorder contents into entries
// of passes. Status, stop and finish each collect first, so they act on current started, passOpen,
// ended and failed flags. The handle returns to zero in finishRecordedTakes or discardCapture, and
// the next take can start after that.
constexpr std::uint64_t maxTakeNotes = 200'000;
// Both take limits count per track over all passes: closeTakePass adds each pass to the track's
// totals and compares afterwards.
constexpr std::uint64_t maxTakeOthers = 400'000;
// Shared by all views of one status call, live and finished together, whatever larger limit the
// caller asks for.
constexpr std::size_t maxStatusNotes = 65'536;

const char* const limitWarning =
    "MIDI capture reached its total event limit; earlier complete passes remain available for recovery.";
const char* const clockWarning = "MIDI capture stopped because the audio device clock was interrupted. The captured "
                                 "prefix is retained for recovery.";
const char* const earlyInputWarning =
    "MIDI capture stopped because MIDI input arrived more than two seconds ahead of the audio clock and was closed. "
    "The captured prefix is retained for recovery.";
const char* const changedWarning = "MIDI capture ended after its audio clock, destination, or bounded queue changed. "
                                   "The captured prefix is retained for recovery.";
const char* const afterEndWarning =
    "MIDI capture: MIDI played after the end of the arrangement was not recorded. Lengthen the arrangement "
    "before recording past its end.";

// Quarter notes to ticks, halves away from zero; false when unusable.
bool positionTick(double quarters, std::int64_t& tick)
{
    // The bound is checked in quarter notes, before the multiplication, so the product stays near
    // the 64-bit range at most.
    const double largest = static_cast<double>(std::numeric_limits<std::int64_t>::max()) / ticksPerQuarter;
    if (!std::isfinite(quarters) || quarters < 0.0 || quarters > largest)
        return false;
    const double ticks = std::round(quarters * ticksPerQuarter);
    // The 64-bit maximum becomes 2^63 as a double, and casting that back is undefined. Anything
    // from 9.2e18 up is therefore set to the maximum instead of being cast.
    tick = ticks >= 9.2e18 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(ticks);
    return true;
}

// The punch and loop request of a take; the transport start and the capture range the
// recording settings carry beside it are not part of it.
bool samePunchAndLoop(const RecordingBounds& a, const RecordingBounds& b)
{
    // Range ends are compared even when punch and loop are both off, so two requests that differ
    // only in loopIn still count as different.
    return a.punch == b.punch && a.loop == b.loop && a.punchIn == b.punchIn && a.punchOut == b.punchOut
        && a.loopIn == b.loopIn && a.loopOut == b.loopOut && a.maxPasses == b.maxPasses
        && a.stopAtRangeEnd == b.stopAtRangeEnd;
}

const Track* firstMidiTrack(const Song& song, const std::string& id)
{
    // A track with the right id but another kind is passed over and the search goes on; null means
    // that no track of kind 0 has this id.
    for (const Track& track : song.tracks)
        if (track.id == id && track.kind == 0)
            return &track;
    return nullptr;
}

} // namespace

// Seconds are song time, not device time: processCapturedRecords derives them from the record's
// position through the captured song.
void recordLiveEvent(MidiTakeRecorder& recorder, const LiveMidiEvent& event, double seconds)
{
    switch (static_cast<LiveMidiEventType>(event.type)) {
    case LiveMidiEventType::NoteOn:
        recorder.noteOn(event.number, event.value, seconds);
        break;
    case LiveMidiEventType::NoteOff:
        recorder.noteOff(event.number, seconds);
        break;
    case LiveMidiEventType::Controller:
        recorder.controllerChange(event.number, event.value, seconds);
        break;
    case LiveMidiEventType::PitchBend:
        recorder.pitchWheel(event.value, seconds);
        break;
    default:
        break; // pressure and program changes are heard live, not recorded
    }
}

void LiveEngine::Impl::addCaptureWarning(const std::string& text)
{
    const std::lock_guard<std::mutex> status(statusMutex);
    // A failed take reports the same text on every collect, so a text already listed is not added
    // again.
    if (std::find(captureWarnings.begin(), captureWarnings.end(), text) == captureWarnings.end())
        captureWarnings.push_back(text);
}

void LiveEngine::Impl::reportTakeFailure(const std::string& text)
{
    // The first cause stays the take's failure, later ones become warnings only. When
    // closeTakePass reports the event limit, the general text collectCapturedMidi adds afterwards
    // does not replace it.
    if (takeFailure.empty())
        takeFailure = text;
    addCaptureWarning(text);
}

void LiveEngine::Impl::releaseTakeRoutes()
{
    // Callers hold midiMutex and call this while takeTracks is still filled, since the sessions
    // stored there select the routes.
    for (const auto& route : routes)
        for (const MidiTakeTrack& track : takeTracks)
            if (route->session == track.session) {
                releaseRouteNotes(*route, 0, 16);
                break;
            }
}

void LiveEngine::startRecording(const Song& song, std::int64_t startTick, const std::vector<std::string>& armed,
                                const RecordingBounds& bounds)
{
    pimpl->startTake(*this, song, startTick, armed, nullptr, bounds);
}

void LiveEngine::startRecording(const Song& song, std::int64_t startTick, const std::vector<std::string>& armed,
                                PreparedAudioCapture& audio, const RecordingBounds& bounds)
{
    pimpl->startTake(*this, song, startTick, armed, &audio, bounds);
}

void LiveEngine::Impl::startTake(LiveEngine& live, const Song& song, std::int64_t startTick,
                                 const std::vector<std::string>& armed, PreparedAudioCapture* audio,
                                 const RecordingBounds& bounds)
{
    // Everything that can be refused by these checks is refused before the take's state is
    // touched. The handle is published last, after the engine has accepted the take.
    Impl::requireMessageThread();
    Impl& d = *this;
    // An audio capture that is present but empty counts as none, so the take then needs at least
    // one armed MIDI track.
    const bool withAudio = audio != nullptr && !audio->empty();
    if (d.engine == nullptr || !live.isMonitoringReady())
        throw std::runtime_error("Enable the armed tracks' MIDI input before recording.");
    if (d.takeHandle.load(std::memory_order_acquire) != 0)
        throw std::runtime_error("Finish or cancel the current MIDI take before starting another.");
    const std::int64_t length = song.lengthTicks();
    // An empty song gives 0 seconds and is refused below. A start tick equal to the length is
    // refused too, so the last usable start is length - 1.
    const double seconds = length > 0 ? song.secondsAtTick(length) : 0.0;
    if (!std::isfinite(seconds) || seconds <= 0.0 || startTick < 0 || startTick >= length)
        throw std::invalid_argument("Recording must begin inside a valid arrangement.");
    // With audio joined the armed list may be empty; such a take has no recorders and yields no
    // MIDI passes.
    if ((armed.empty() && !withAudio) || armed.size() > 64)
        throw std::invalid_argument("Arm 1–64 MIDI tracks before recording.");
    if (withAudio && !samePunchAndLoop(audio->bounds(), bounds))
        throw std::invalid_argument("Audio and MIDI recording must use the same punch/loop bounds.");

    std::vector<MidiTakeTrack> made;
    std::vector<MidiMonitorHandle> destinations;
    {
        const std::lock_guard<std::mutex> lock(d.midiMutex);
        for (std::size_t i = 0; i < armed.size(); ++i) {
            // Looks for the same id among the earlier entries. For {a, b, a}, the third entry
            // finds a at index 0 rather than reaching index 2, and the start is refused.
            if (std::find(armed.begin(), armed.begin() + static_cast<std::ptrdiff_t>(i), armed[i])
                != armed.begin() + static_cast<std::ptrdiff_t>(i))
                throw std::invalid_argument("A MIDI recording track was included twice.");
            const auto route = std::find_if(d.routes.begin(), d.routes.end(),
                                            [&](const auto& r) { return r->route.trackId == armed[i]; });
            if (route == d.routes.end() || !d.engine->isMidiMonitorOpen((*route)->session))
                throw std::invalid_argument("An armed MIDI track has no valid input route.");
            if (firstMidiTrack(song, armed[i]) == nullptr)
                throw std::invalid_argument("An armed MIDI track is missing from the capture project.");
            MidiTakeTrack track;
            track.trackId = armed[i];
            track.session = (*route)->session;
            track.recorder = createMidiTakeRecorder();
            destinations.push_back(track.session);
            made.push_back(std::move(track));
        }
    }
    // The handle is still zero here, so this throws away records queued before the take; they
    // can't land in the new recorders.
    live.collectCapturedMidi();

    // From here on, ticks and seconds of the take are converted with this song, whatever is passed
    // to later calls.
    d.captureProject = song;
    d.bounds = bounds;
    d.passes.clear();
    d.passOpen = false;
    d.passIndex = 0;
    // A provisional position for the status until the first pass-start record brings the real
    // tick. Punch wins over loop when both are set.
    d.passStartTick = bounds.punch ? bounds.punchIn : bounds.loop ? bounds.loopIn : startTick;
    d.furthestTick = d.passStartTick;
    d.failed = d.ended = d.stopRequested = d.started = false;
    d.takeFailure.clear();
    d.lastEventTime = song.secondsAtTick(startTick);

    // Held to the end of the function, so other holders of midiMutex see the new tracks and the
    // new handle together.
    const std::lock_guard<std::mutex> lock(d.midiMutex);
    if (!bounds.punch && !bounds.loop)
        for (const auto& route : d.routes)
            if (std::find(destinations.begin(), destinations.end(), route->session) != destinations.end()) {
                // A take without punch or loop starts from released notes and a centred wheel:
                // 8192 is the middle of the 14-bit range 0 to 16383.
                d.releaseRouteNotes(*route, 0, 16);
                d.deliverToRoute(*route, juce::MidiMessage::pitchWheel(1, 8192), 0, true, false, false);
            }
    std::uint64_t take = 0;
    try {
        // The begin command carries the audio capture, so audio and MIDI start on one block.
        take = withAudio ? d.engine->beginAudioRecording(destinations, *audio)
                         : d.engine->beginMidiRecording(destinations, startTick, bounds);
    } catch (...) {
        // The handle is still zero and the new recorders are still local, so emptying the song is
        // enough to leave no take behind.
        d.captureProject = Song{};
        throw;
    }
    d.audioJoined = withAudio;
    d.takeTracks = std::move(made);
    {
        const std::lock_guard<std::mutex> status(d.statusMutex);
        // Warnings of the previous take stay readable until the engine has accepted a new one.
        d.captureWarnings.clear();
    }
    d.captureWarningBits.store(0, std::memory_order_release);
    // The release store comes last, so a thread that reads the new handle with acquire also sees
    // the tracks and cleared warnings written before it.
    d.takeHandle.store(take, std::memory_order_release);
}

void LiveEngine::collectCapturedMidi()
{
    Impl::requireMessageThread();
    // What was played beside the take reaches the retrospective history first.
    pollCapturedMidi();
    Impl& d = *pimpl;
    if (d.engine == nullptr)
        return;
    const std::uint64_t take = d.takeHandle.load(std::memory_order_acquire);
    if (take == 0) {
        // Without a take the queue is still emptied and its records dropped.
        d.engine->takeCapturedMidi();
        return;
    }
    // Status is read before the records are drained. In the other order a take could end between
    // the two calls, and its end would be seen here while its TakeEnd record was still queued,
    // which the check below would count as a failure.
    const MidiRecordingStatus status = d.engine->midiRecordingStatus();
    d.processCapturedRecords(d.engine->takeCapturedMidi());
    if (status.takeIdentity == take) {
        d.failed = d.failed || status.failed;
        // The records just processed should have set ended. If the engine says the take is over
        // and they did not, the end marker is missing and the take counts as failed.
        if (status.ended && !d.ended)
            d.failed = d.ended = true;
    }
    const bool engineLost = !d.engine->isLoaded() || !d.engine->playbackError().empty();
    if (engineLost) {
        if (d.started && !d.ended) {
            const TransportSnapshot snapshot = d.engine->transportSnapshot();
            const std::int64_t length = d.captureProject.lengthTicks();
            std::int64_t tick = 0;
            // The transport position moves lastEventTime forward only when it lies inside the
            // song. finishRecordedTakes closes a pass left open at that time, so the pass reaches
            // as far as the transport did.
            if (snapshot.valid && positionTick(snapshot.positionQuarterNotes, tick)
                && snapshot.positionQuarterNotes <= static_cast<double>(length) / ticksPerQuarter)
                d.lastEventTime = std::max(d.lastEventTime,
                                           d.captureProject.secondsAtTick(std::clamp<std::int64_t>(tick, 0, length)));
        }
        d.failed = d.ended = true;
    }
    // Runs again on each collect while the failed take is still present; reportTakeFailure keeps
    // the first cause and lists each text once.
    if (d.ended && d.failed) {
        // A take the engine still runs that failed on its records here: its audio says so
        // rather than "cancelled". (The engine's own failures already carry their code.)
        const bool engineFailed = engineLost || (status.takeIdentity == take && (status.failed || status.ended));
        d.engine->cancelMidiTake(take, engineFailed ? 1 : 13);
        // A clock interruption is named ahead of failure code 12, and whatever is neither gets the
        // general text.
        d.reportTakeFailure(status.clockInterrupted        ? clockWarning
                                : status.failureCode == 12 ? earlyInputWarning
                                                           : changedWarning);
    }
}

void LiveEngine::Impl::processCapturedRecords(const std::vector<CapturedMidiRecord>& records)
{
    // Records must come in the order first pass start, events, pass end, then later passes with
    // the index rising by one, and at last the take end. A break of this order sets failed and
    // ended together; passes closed before it stay in the list.
    const std::uint64_t take = takeHandle.load(std::memory_order_acquire);
    const std::int64_t length = captureProject.lengthTicks();
    const auto fail = [this] { failed = ended = true; };
    for (const CapturedMidiRecord& r : records) {
        // A break inside the switch below leaves just the switch, so this test is what stops the
        // loop after a failure or a take end.
        if (ended)
            break;
        // Records of another take are skipped before their position is checked, so a bad one among
        // them can't fail this take.
        if (r.takeIdentity != take)
            continue;
        std::int64_t raw = 0;
        if (!positionTick(r.position, raw)) {
            fail();
            break;
        }
        // The clamped tick drives the recorders, while raw is kept to tell whether the event lay
        // past the end. In a song of 1,000 ticks, raw 1,200 gives tick 1,000.
        const std::int64_t tick = std::clamp<std::int64_t>(raw, 0, length);
        const double seconds = captureProject.secondsAtTick(tick);
        switch (static_cast<CapturedMidiKind>(r.kind)) {
        case CapturedMidiKind::FirstPassStart:
        case CapturedMidiKind::LaterPassStart: {
            const bool first = r.kind == static_cast<std::uint32_t>(CapturedMidiKind::FirstPassStart);
            // Refuses a start while a pass is open, a second first pass, a later pass without a
            // first, and a skipped or repeated index. After pass 2 the next start must carry 3. A
            // start at or past the song's end would be refused by the recorders.
            if (passOpen || (first && started)
                || (!first && (!started || r.passIndex != static_cast<std::uint32_t>(passIndex) + 1))
                || tick >= length) {
                fail();
                break;
            }
            // The same recorders serve every pass; closeTakePass has finished them before the next
            // begin, which refuses while a take is recording.
            for (MidiTakeTrack& track : takeTracks)
                track.recorder->begin(captureProject, tick, seconds);
            passIndex = static_cast<std::int32_t>(r.passIndex);
            passStartTick = furthestTick = tick;
            // The device clock at the pass start is the zero point from which midiTakeStatus
            // measures elapsed time.
            passStartClock = r.deviceClock;
            passOpen = started = true;
            lastEventTime = seconds;
            break;
        }
        case CapturedMidiKind::TakeEnd:
            if (!started) {
                fail();
                break;
            }
            // A take may end inside a pass; that pass is closed here and carries the completeness
            // the record reports.
            if (passOpen)
                closeTakePass(tick, r.deviceClock, r.complete != 0);
            ended = true;
            break;
        case CapturedMidiKind::Event:
        case CapturedMidiKind::PassEnd: {
            // Time may not run backwards within a pass, except for rounding: after 2.0 s, an event
            // 1e-10 s earlier is accepted and one at 1.999 s fails the take.
            if (!started || !passOpen || r.passIndex != static_cast<std::uint32_t>(passIndex)
                || seconds < lastEventTime - 1e-9) {
                fail();
                break;
            }
            // Set before the applied test, so an event that is not recorded still moves the take's
            // time forward.
            lastEventTime = seconds;
            if (r.kind == static_cast<std::uint32_t>(CapturedMidiKind::PassEnd)) {
                closeTakePass(tick, r.deviceClock, r.complete != 0);
                break;
            }
            if (r.applied == 0)
                break;
            const auto track = std::find_if(takeTracks.begin(), takeTracks.end(),
                                            [&](const MidiTakeTrack& t) { return t.session == r.session; });
            if (track == takeTracks.end()) {
                fail();
                break;
            }
            // The recorder keeps nothing past the end of the song: say so rather than drop it quietly.
            const auto type = static_cast<LiveMidiEventType>(r.event.type);
            // Note-offs give no warning: they end a note and add nothing new past the end.
            if (raw >= length
                && (type == LiveMidiEventType::NoteOn || type == LiveMidiEventType::Controller
                    || type == LiveMidiEventType::PitchBend))
                addCaptureWarning(afterEndWarning);
            recordLiveEvent(*track->recorder, r.event, seconds);
            break;
        }
        default:
            break;
        }
    }
}

void LiveEngine::Impl::closeTakePass(std::int64_t endTick, std::uint64_t endClock, bool complete)
{
    if (!passOpen)
        return;
    const bool ranged = bounds.punch || bounds.loop;
    const double endSeconds = captureProject.secondsAtTick(endTick);
    // Each recorder is finished even after one track has gone over its limit; otherwise the rest
    // would still be recording when the pass is marked closed.
    for (MidiTakeTrack& track : takeTracks) {
        RecordedMidi recorded = track.recorder->finish(endSeconds);
        track.noteCount += recorded.notes.size();
        track.otherCount += recorded.controllerEvents.size() + recorded.pitchWheelPoints.size();
        // The totals already include this pass. With 150,000 notes kept and 60,000 new ones,
        // 210,000 exceeds the limit: the new pass is dropped for this track, the earlier one stays
        // and the take fails.
        if (track.noteCount > maxTakeNotes || track.otherCount > maxTakeOthers || track.recorder->hasOverflowed()) {
            ended = failed = true;
            reportTakeFailure(limitWarning);
            continue;
        }
        const bool empty =
            recorded.notes.empty() && recorded.controllerEvents.empty() && recorded.pitchWheelPoints.empty();
        // A pass of zero length is dropped. An empty one is dropped in punch and loop takes but
        // kept in a plain take, which so still returns its track and range.
        if (passStartTick < endTick && (!ranged || !empty))
            passes.push_back({track.trackId, std::move(recorded), passIndex, passStartTick, endTick, passStartClock,
                              endClock, complete});
    }
    passOpen = false;
}

void LiveEngine::requestMidiTakeStop()
{
    Impl::requireMessageThread();
    Impl& d = *pimpl;
    const std::uint64_t take = d.takeHandle.load(std::memory_order_acquire);
    if (take == 0 || d.engine == nullptr)
        return;
    // Collecting first catches a take that has already ended, which then needs no stop request.
    collectCapturedMidi();
    if (d.ended || d.stopRequested)
        return;
    bool accepted = false;
    {
        const std::lock_guard<std::mutex> lock(d.midiMutex);
        accepted = d.engine->requestMidiTakeStop(take);
    }
    if (accepted) {
        // Acceptance does not end the take; ended follows when its TakeEnd record is collected.
        // The flag keeps repeated calls from asking again.
        d.stopRequested = true;
    } else {
        // A refused stop counts as a failure, and the second collect cancels the take and records
        // the reason.
        d.failed = d.ended = true;
        collectCapturedMidi();
    }
}

MidiTakeStatus LiveEngine::midiTakeStatus(std::uint32_t noteLimit)
{
    Impl::requireMessageThread();
    Impl& d = *pimpl;
    collectCapturedMidi();
    MidiTakeStatus s;
    s.takeId = d.takeHandle.load(std::memory_order_acquire);
    if (s.takeId == 0 || d.engine == nullptr)
        return s;
    s.bounds = d.bounds;
    s.started = d.started;
    s.ended = d.ended;
    s.failed = d.failed;
    if (d.failed)
        s.failure = d.takeFailure;
    s.passIndex = d.passIndex;
    s.positionTick = d.passStartTick;
    std::size_t budget = std::min<std::size_t>(noteLimit, maxStatusNotes);
    const Song& song = d.captureProject;
    if (d.passOpen) {
        const std::int64_t limit = d.bounds.punch ? d.bounds.punchOut
            : d.bounds.loop                       ? d.bounds.loopOut
                                                  : song.lengthTicks();
        const TransportSnapshot snapshot = d.engine->transportSnapshot();
        double elapsed = 0.0;
        // Sample clocks are subtracted only when the snapshot is later than the pass start, so the
        // difference can't wrap. At 48,000 Hz, 96,000 samples give 2.0 s.
        if (snapshot.valid && snapshot.sampleRate > 0.0 && snapshot.deviceClock > d.passStartClock)
            elapsed = static_cast<double>(snapshot.deviceClock - d.passStartClock) / snapshot.sampleRate;
        // Takes the furthest of the last shown position, the last event and the clock estimate, so
        // the display does not step back when a snapshot is invalid or late. The range or song end
        // caps it.
        std::int64_t position = std::max({d.furthestTick, song.tickAtSeconds(d.lastEventTime),
                                          song.tickAtSeconds(song.secondsAtTick(d.passStartTick) + elapsed)});
        position = std::min(std::max(position, d.passStartTick), limit);
        s.positionTick = d.furthestTick = position;
        const double now = song.secondsAtTick(position);
        for (std::size_t i = 0; i < d.takeTracks.size(); ++i) {
            const std::size_t remaining = d.takeTracks.size() - i;
            // An even share rounded up, with unused notes passed on. For a budget of 100 and three
            // tracks the first may show 34; if it has only 10, the next may show (90 + 1) / 2 =
            // 45.
            const auto share = static_cast<std::uint32_t>((budget + remaining - 1) / remaining);
            MidiTakeSnapshot snap = d.takeTracks[i].recorder->snapshot(now, share);
            MidiTakeTrackView view;
            view.trackId = d.takeTracks[i].trackId;
            view.passIndex = d.passIndex;
            view.startTick = d.passStartTick;
            view.endTick = position;
            view.live = !d.ended;
            budget -= std::min(budget, snap.notes.size());
            view.notes = std::move(snap.notes);
            view.heldPitches = std::move(snap.heldPitches);
            view.truncated = snap.truncated;
            s.views.push_back(std::move(view));
        }
    } else if (!d.passes.empty()) {
        s.positionTick = d.passes.back().endTick;
    }
    if (d.audioJoined)
        s.audio = d.engine->audioTakeProgress();
    // Newest passes come first and use what the live views left. A pass of 80 notes with 50 left
    // shows its last 50 as truncated; older passes are still listed, but without notes.
    for (auto pass = d.passes.rbegin(); pass != d.passes.rend(); ++pass) {
        MidiTakeTrackView view;
        view.trackId = pass->trackId;
        view.passIndex = pass->passIndex;
        view.startTick = pass->startTick;
        view.endTick = pass->endTick;
        view.complete = pass->complete;
        const std::vector<Note>& notes = pass->recorded.notes;
        const std::size_t k = std::min(budget, notes.size());
        view.notes.assign(notes.end() - static_cast<std::ptrdiff_t>(k), notes.end());
        view.truncated = k < notes.size();
        budget -= k;
        s.views.push_back(std::move(view));
    }
    return s;
}

std::vector<MidiTakePass> LiveEngine::finishRecordedTakes()
{
    Impl::requireMessageThread();
    Impl& d = *pimpl;
    if (d.takeHandle.load(std::memory_order_acquire) == 0)
        return {};
    requestMidiTakeStop();
    collectCapturedMidi();
    // This and the audio check below throw before the take is touched, so its passes and handle
    // remain and the call can be repeated.
    if (!isCaptureIdle())
        throw std::runtime_error("Recording is waiting for its audio callback and media finish acknowledgment.");
    if (d.audioJoined && d.engine != nullptr) {
        const AudioRecordingStatus audio = d.engine->audioRecordingStatus();
        if (audio.statusCode != 0)
            throw std::runtime_error(audio.message);
    }
    if (d.passOpen) {
        const TransportSnapshot snapshot = d.engine != nullptr ? d.engine->transportSnapshot() : TransportSnapshot{};
        // A pass is still open here when the take failed inside it. It ends at the last known
        // time, not before its own start, and is marked incomplete.
        d.closeTakePass(std::max(d.passStartTick, d.captureProject.tickAtSeconds(d.lastEventTime)),
                        snapshot.deviceClock, false);
    }
    std::vector<MidiTakePass> result = std::move(d.passes);
    // A moved-from vector has no promised contents, so it is emptied explicitly.
    d.passes.clear();
    d.takeHandle.store(0, std::memory_order_release);
    d.captureProject = Song{};
    {
        const std::lock_guard<std::mutex> lock(d.midiMutex);
        // Must come before takeTracks is cleared, because the route search needs the sessions
        // stored there.
        d.releaseTakeRoutes();
    }
    d.takeTracks.clear();
    return result;
}

RecordedMidi LiveEngine::finishRecordedTake()
{
    Impl::requireMessageThread();
    Impl& d = *pimpl;
    if (d.takeHandle.load(std::memory_order_acquire) == 0) {
        allNotesOff();
        return {};
    }
    // Checked before anything is finished, so a take with another number of tracks stays intact
    // for finishRecordedTakes.
    if (d.takeTracks.size() != 1)
        throw std::logic_error("Collect a multi-track take with finishRecordedTakes.");
    std::vector<MidiTakePass> passes = finishRecordedTakes();
    // Returns the first kept pass; a take without one gives an empty result.
    return passes.empty() ? RecordedMidi{} : std::move(passes.front().recorded);
}

void LiveEngine::discardCapture()
{
    Impl::requireMessageThread();
    Impl& d = *pimpl;
    if (d.engine != nullptr) {
        const std::lock_guard<std::mutex> lock(d.midiMutex);
        // Swapping the handle to zero under midiMutex gives this call alone the take to cancel.
        // Calling it without a take just resets the state.
        const std::uint64_t take = d.takeHandle.exchange(0, std::memory_order_acq_rel);
        if (take != 0) {
            d.engine->cancelMidiTake(take);
            d.releaseTakeRoutes();
        }
    } else {
        d.takeHandle.store(0, std::memory_order_release);
    }
    d.takeTracks.clear();
    d.passes.clear();
    d.passOpen = false;
    d.captureProject = Song{};
    d.audioJoined = d.failed = d.ended = d.stopRequested = d.started = false;
    d.takeFailure.clear();
    if (d.engine == nullptr)
        allNotesOff();
}

bool LiveEngine::isCaptureIdle() const
{
    Impl::requireMessageThread();
    const Impl& d = *pimpl;
    // A take that has ended counts as idle even before it is collected; finishRecordedTakes relies
    // on this.
    if (d.takeHandle.load(std::memory_order_acquire) != 0 && !d.ended)
        return false;
    if (d.engine == nullptr)
        return true;
    const MidiRecordingStatus status = d.engine->midiRecordingStatus();
    if (status.takeIdentity != 0 && !status.ended)
        return false;
    const AudioRecordingStatus audio = d.engine->audioRecordingStatus();
    // Joined audio has to report both its recording and its media as finished; identity 0 means
    // there is no audio take to wait for.
    return audio.takeIdentity == 0 || (audio.finished && audio.mediaFinished);
}

} // namespace velmora
