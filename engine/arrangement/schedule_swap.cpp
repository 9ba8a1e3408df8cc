// Message-thread controls of the running engine: the transport commands published
// through the three-slot mailbox, the schedule swap after an edit, and the entries
// that run the block processor without a device.

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/arrangement/engine_impl.h"
#include "engine/schedule/schedule_compatibility.h"
#include "engine/schedule/schedule_playback.h"
#include "engine/schedule/schedule_preparation.h"
#include "engine/schedule/schedule_rebuild_song.h"

namespace velmora {
namespace {

// Each transport call edits the one staged command, which keeps its fields from call to call, and
// publishes a copy of it through a free mailbox slot. Play, seek, stop and loop also work out the
// channel cursors at their target frame here, so these travel inside the command. Edits take two
// steps: prepareSchedule builds a new schedule against the applied one without holding the lock,
// and applySchedule accepts it only if that base is still in place, then carries the staged frames
// over by beat. The deterministic entries skip the mailbox and run the block processor directly on
// the caller's buffers.
constexpr auto readyState = static_cast<std::int32_t>(MailboxSlotState::Ready);

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. The value must be finite and fit
// the integer, since the cast is undefined otherwise; seek and setLoop check for that first.
std::int64_t nearestFrame(double value) noexcept
{
    return static_cast<std::int64_t>(value < 0.0 ? std::ceil(value - 0.5) : std::floor(value + 0.5));
}

// The read-ahead is only a head start: a block that cannot be read stays uncached, the
// audio thread plays silence for it and keeps asking for it, so neither a transport
// command nor an edit is refused for media that went missing.
void readAheadQuietly(const ArrangementEngine::PreparedSchedule::Data& schedule, std::int64_t frame,
                      std::int64_t length) noexcept
{
    // The function is noexcept, so an exception that got past this catch would end the program.
    try {
        schedule.prefetchMedia(frame, length);
    } catch (...) {}
}

void readAheadAt(const ArrangementEngine::Impl& engine, std::int64_t frame) noexcept
{
    try {
        engine.prefetchAt(frame);
    } catch (...) {}
}

} // namespace

// ---- transport mailbox (message thread) ----------------------------------------------

TransportCommand& ArrangementEngine::Impl::stageTransportCommand(TransportCommandKind kind)
{
    // Only the kind changes here; all other fields still hold what earlier commands staged, so the
    // caller sets what differs and then publishes.
    staged.kind = static_cast<std::int32_t>(kind);
    if (kind == TransportCommandKind::Pause || kind == TransportCommandKind::Seek
        || kind == TransportCommandKind::Stop) {
        // A new serial with no frames and no clicks replaces the count-in of an earlier Play. Loop
        // skips this branch and carries the count-in fields on as they were; Play fills them
        // itself.
        ++staged.countInSerial;
        staged.countInFrames = 0;
        staged.clickCount = 0;
        countInRemainingFrames.exchange(0);
    }
    return staged;
}

// Returns the commanded frame until the published serial has caught up with the command. After a
// seek to frame 48000 with serial 7, a published serial of 6 still gives 48000; from 7 on the
// published position counts. Without this the playhead would jump back briefly after each seek.
std::int64_t ArrangementEngine::Impl::playheadFrame() const noexcept
{
    // The serial first: a position read after it is at least as new.
    const std::uint64_t commanded = commandedPositionSerial.load(std::memory_order_acquire);
    const std::int64_t frame = commandedPosition.load(std::memory_order_relaxed);
    if (publishedPositionSerial.load(std::memory_order_acquire) < commanded)
        return frame;
    return publishedPosition.load(std::memory_order_relaxed);
}

// Call this after publishTransportCommand, which advances the counter read here; called before,
// the frame would be tied to the previous command. The release store makes the frame visible to
// whoever acquires the new serial.
void ArrangementEngine::Impl::commandPlayhead(std::int64_t frame) noexcept
{
    commandedPosition.store(frame, std::memory_order_relaxed);
    commandedPositionSerial.store(transportSerialCounter, std::memory_order_release);
}

// Leaves the output untouched when no schedule is applied, and fills no cursor beyond
// maxCursorChannels.
void ArrangementEngine::Impl::seekStatesAt(std::int64_t position, CursorArray& out) const
{
    std::shared_ptr<const Data> schedule;
    {
        // The lock covers just the pointer copy; the shared pointer keeps the schedule alive while
        // events are replayed outside the lock.
        const std::lock_guard<std::mutex> lock(engineMutex);
        schedule = appliedSchedule;
    }
    if (!schedule)
        return;
    for (std::size_t i = 0; i < schedule->tracks.size() && i < maxCursorChannels; ++i)
        out[i] = cursorAtFrame(schedule->tracks[i], position);
}

void ArrangementEngine::Impl::publishTransportCommand()
{
    {
        const std::lock_guard<std::mutex> lock(engineMutex);
        if (appliedSchedule) {
            // Frames have a meaning only in the schedule whose serial goes with them, while beats
            // survive a tempo edit. At 48 kHz and 120 BPM frame 48000 is beat 2; at 60 BPM the
            // same beat lies at frame 96000.
            staged.scheduleSerial = appliedSchedule->serial;
            staged.positionBeats = scheduleBeatAtSample(*appliedSchedule, staged.position);
            staged.loopStartBeats = scheduleBeatAtSample(*appliedSchedule, staged.loopStart);
            staged.loopEndBeats = scheduleBeatAtSample(*appliedSchedule, staged.loopEnd);
        }
    }
    const int slot = claimWritableSlot(transportSlots);
    // With no free slot the failure is published and the serial counter stays put, but the staged
    // command keeps the change.
    if (slot < 0) {
        publishPlaybackFailure(PlaybackFailureCode::InvalidTransport, -1);
        return;
    }
    TransportSlot& target = transportSlots[static_cast<std::size_t>(slot)];
    // Command and serial are written before the slot turns Ready with release order, so a reader
    // that acquires Ready sees both whole.
    target.command = staged;
    target.serial = ++transportSerialCounter;
    target.state.store(readyState, std::memory_order_release);
}

// The stored end includes the latency known at preparation; this swaps in the current one. An end
// of 480512 with 512 frames of latency becomes 481024 once the latency is 1024. Without a schedule
// the end is 0.
std::int64_t ArrangementEngine::Impl::arrangementEndOfApplied() const
{
    const std::lock_guard<std::mutex> lock(engineMutex);
    if (!appliedSchedule)
        return 0;
    return appliedSchedule->endFrame - appliedSchedule->latencyFrames + currentLatency.load(std::memory_order_acquire);
}

void ArrangementEngine::play()
{
    playWithCountIn(CountIn::Off);
}

// All refusals come before anything is staged, so a throw leaves the staged command as it was. A
// call while already playing does nothing, whatever count-in it asks for.
void ArrangementEngine::playWithCountIn(CountIn countIn)
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    // An enum can hold a number outside its named values, and this number serves as the bar count
    // below.
    if (static_cast<std::int32_t>(countIn) < 0 || static_cast<std::int32_t>(countIn) > 2)
        throw std::invalid_argument("Count-in must be Off, one bar or two bars.");
    if (!d.loaded.load())
        throw std::runtime_error("Load a song before playback.");
    if (const std::string error = playbackError(); !error.empty())
        throw std::runtime_error(error);
    if (isPlaying())
        return;

    // The loop end is exclusive, so a playhead standing exactly on it starts again at the loop
    // start. Otherwise a playhead at or past the end of the arrangement starts from zero.
    std::int64_t start = d.playheadFrame();
    if (d.staged.loopEnabled && (start < d.staged.loopStart || start >= d.staged.loopEnd))
        start = d.staged.loopStart;
    else if (start >= d.arrangementEndOfApplied())
        start = 0;
    readAheadAt(d, start);

    TransportCommand& command = d.stageTransportCommand(TransportCommandKind::Play);
    command.position = start;
    d.seekStatesAt(start, command.startCursors);
    // Bumped by the commands that move the playhead. Pause, and a loop change that leaves the
    // playhead inside, keep the old serial, because their staged position may be one that playback
    // has long passed.
    ++command.relocationSerial;
    command.playing = true;
    ++command.countInSerial;
    command.countInFrames = 0;
    command.clickCount = 0;
    if (countIn != CountIn::Off) {
        std::shared_ptr<const Impl::Data> schedule;
        {
            const std::lock_guard<std::mutex> lock(d.engineMutex);
            schedule = d.appliedSchedule;
        }
        // Beats are quarter notes and the maps are asked in 960ths of one, so beat 4.5 is tick
        // 4320. The meter and tempo found at the start frame hold for the whole count-in.
        const double beat = scheduleBeatAtSample(*schedule, start);
        const auto tick = static_cast<std::int64_t>(beat * 960.0);
        const MeterPoint& meter = schedule->meterMap.pointAt(std::max<std::int64_t>(0, tick));
        const double tempo = schedule->tempoTimeline.tempoAtTick(beat * 960.0);
        // Frames per denominator unit: at 48 kHz and 120 BPM an eighth is 48000 * 60 / 120 * 4 / 8
        // = 12000 frames.
        const double g = d.sampleRate * 60.0 / tempo * 4.0 / meter.denominator;
        const std::int32_t numerator = meter.numerator;
        // Without beat groups, compound meters click every three units: 6/8 clicks at 0 and 3. 3/8
        // and 6/4 click on each unit.
        const std::int32_t step = numerator > 3 && numerator % 3 == 0 && meter.denominator >= 8 ? 3 : 1;
        const std::int32_t bars = static_cast<std::int32_t>(countIn);
        std::int32_t clicks = 0;
        for (std::int32_t b = 0; b < bars; ++b) {
            std::size_t group = 0;
            for (std::int32_t offset = 0; offset < numerator && clicks < maxCountInClicks;) {
                // Each click is rounded from the start of the count-in rather than from the
                // previous click, so rounding errors do not add up.
                command.clickFrames[static_cast<std::size_t>(clicks)] = nearestFrame((b * numerator + offset) * g);
                command.clickAccents[static_cast<std::size_t>(clicks)] = offset == 0 ? 1 : 0;
                ++clicks;
                // Groups of 2, 2 and 3 in 7/8 click at units 0, 2 and 4. The minimum of 1 keeps a
                // zero group from looping forever.
                offset +=
                    meter.beatGroups.empty() ? step : std::max(1, meter.beatGroups[group++ % meter.beatGroups.size()]);
            }
        }
        command.clickCount = clicks;
        // The length comes from the bars, not from the clicks, so it stays full even when
        // maxCountInClicks cuts the clicks off. Two bars of 6/8 at 12000 frames a unit last 144000
        // frames.
        command.countInFrames = nearestFrame(bars * numerator * g);
    }
    d.countInEndTime.exchange(0.0);
    d.countInRemainingFrames.exchange(command.countInFrames);
    d.publishTransportCommand();
    d.commandPlayhead(start);
    d.publishedPlaying.exchange(true);
}

void ArrangementEngine::pause()
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    if (!d.loaded.load())
        return;
    d.stageTransportCommand(TransportCommandKind::Pause).playing = false;
    d.publishTransportCommand();
    d.publishedPlaying.exchange(false);
}

void ArrangementEngine::stop()
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    // Comes before the loaded check, so audition notes are released even when no song is loaded.
    releaseAllAuditionNotes();
    if (!d.loaded.load())
        return;
    TransportCommand& command = d.stageTransportCommand(TransportCommandKind::Stop);
    // Stop goes to zero even when a loop begins later; the next Play then moves the start to the
    // loop.
    command.position = 0;
    d.seekStatesAt(0, command.startCursors);
    ++command.relocationSerial;
    command.playing = false;
    d.publishTransportCommand();
    d.publishedPlaying.exchange(false);
    d.commandPlayhead(0);
}

void ArrangementEngine::seek(double seconds)
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    // NaN would pass through the clamp below unchanged and reach the integer cast.
    if (!std::isfinite(seconds))
        throw std::invalid_argument("Seek position must be finite.");
    if (!d.loaded.load())
        return;
    // Clamped to the duration first, then pulled into the loop: with a loop from 48000 to 96000, a
    // seek to 96000 lands on 48000.
    std::int64_t frame = nearestFrame(std::clamp(seconds, 0.0, durationSeconds()) * d.sampleRate);
    if (d.staged.loopEnabled && (frame < d.staged.loopStart || frame >= d.staged.loopEnd))
        frame = d.staged.loopStart;
    readAheadAt(d, frame);
    const bool wasPlaying = isPlaying();
    TransportCommand& command = d.stageTransportCommand(TransportCommandKind::Seek);
    command.position = frame;
    command.playing = wasPlaying;
    d.seekStatesAt(frame, command.startCursors);
    ++command.relocationSerial;
    d.publishTransportCommand();
    d.commandPlayhead(frame);
}

void ArrangementEngine::setLoop(bool enabled, double startSeconds, double endSeconds)
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    if (!d.loaded.load())
        return;
    const char* outside = "The loop must lie inside the musical arrangement.";
    // Turning the loop off accepts any finite bounds, in either order, since they are clamped
    // below and not checked further.
    if (!std::isfinite(startSeconds) || !std::isfinite(endSeconds)
        || (enabled && (startSeconds < 0.0 || startSeconds >= endSeconds)))
        throw std::invalid_argument(outside);
    const double duration = durationSeconds();
    const std::int64_t s = nearestFrame(std::clamp(startSeconds, 0.0, duration) * d.sampleRate);
    const std::int64_t e = nearestFrame(std::clamp(endSeconds, 0.0, duration) * d.sampleRate);
    if (enabled) {
        // The duration used for the clamp also covers tail and latency, so an end inside the tail
        // gets past it and has to be refused against the musical end.
        std::int64_t musicalEnd = 0;
        {
            const std::lock_guard<std::mutex> lock(d.engineMutex);
            musicalEnd = d.appliedSchedule ? d.appliedSchedule->musicalEndFrame : 0;
        }
        if (e > musicalEnd)
            throw std::invalid_argument(outside);
        // Different times can round to one frame: at 48 kHz, 1.000001 and 1.000002 seconds both
        // become 48000.
        if (s >= e)
            throw std::invalid_argument("The loop must contain at least one sample.");
    }
    // Nothing is published for an unchanged loop. While the loop is off, new bounds passed with
    // enabled false are ignored too.
    if (enabled == d.staged.loopEnabled && (!enabled || (s == d.staged.loopStart && e == d.staged.loopEnd)))
        return;
    if (enabled)
        readAheadAt(d, s);
    const bool wasPlaying = isPlaying();
    TransportCommand& command = d.stageTransportCommand(TransportCommandKind::Loop);
    command.loopEnabled = enabled;
    command.loopEnd = e;
    command.loopStart = s;
    command.playing = wasPlaying;
    d.seekStatesAt(s, command.loopStartCursors);
    const std::int64_t position = d.playheadFrame();
    // A playhead already inside the loop plays on without a relocation; one outside jumps to the
    // loop start and reuses the cursors just worked out for it.
    if (enabled && (position < s || position >= e)) {
        command.position = s;
        command.startCursors = command.loopStartCursors;
        ++command.relocationSerial;
        d.publishTransportCommand();
        d.commandPlayhead(s);
    } else {
        d.publishTransportCommand();
    }
}

double ArrangementEngine::durationSeconds() const
{
    return static_cast<double>(pimpl->arrangementEndOfApplied()) / pimpl->sampleRate;
}

// ---- schedule swap ---------------------------------------------------------------------

ArrangementEngine::PreparedSchedule ArrangementEngine::Impl::prepareSchedule(const Song& song) const
{
    // An empty result means the edit cannot be swapped in: the engine has failed, nothing is
    // applied, the song no longer matches the loaded graph, or the delays cannot reach the new
    // tempo.
    std::shared_ptr<const Data> applied;
    std::shared_ptr<const LivePresetTable> presets;
    std::uint64_t presetGeneration = 0;
    {
        // All three are read under one lock, so the generation belongs to the presets taken with
        // it. The long work below runs unlocked.
        const std::lock_guard<std::mutex> lock(engineMutex);
        applied = appliedSchedule;
        presets = livePresets;
        presetGeneration = livePresetGeneration;
    }
    if (failureCode.load() != 0 || !applied)
        return {};
    // The edited song without copies of the notes and controllers the applied schedule holds.
    RebuildSong rebuild = rebuildSong(song, *applied);
    if (!matchesLoadedGraph(*applied, rebuild.song, presets))
        return {};
    auto data = std::make_shared<Data>();
    data->graphGeneration = applied->graphGeneration;
    // Ties the result to its base. If 5 and 6 are both prepared from schedule 4, applying 5 makes
    // applySchedule refuse 6.
    data->baseSerial = applied->serial;
    data->serial = nextScheduleSerial.fetch_add(1);
    data->livePresetGeneration = presetGeneration;
    data->sampleRate = applied->sampleRate;
    data->tailSeconds = applied->tailSeconds;
    prepareStreamingSchedule(*data, std::move(rebuild.song), rebuild.listsKept, *applied, nextNoteIdentity);
    // A slower tempo than the delays' rings were sized for: the load sizes them again.
    data->delayTempoReach = applied->delayTempoReach;
    if (!delaysReachSchedule(*data))
        return {};
    data->bindings = applied->bindings;
    bindAutomationParameters(*data);
    data->latencyFrames = currentLatency.load(std::memory_order_acquire);
    // Rounded up so that a partial last frame still counts. The latency goes in after the rounding
    // and is kept in its own field, so arrangementEndOfApplied can take it out again.
    data->endFrame = static_cast<std::int64_t>(std::ceil((data->songSeconds + data->tailSeconds) * data->sampleRate))
        + data->latencyFrames;
    // The playhead is carried over by beat, so the media read ahead is what the new schedule plays
    // at the same musical place.
    const double beat = scheduleBeatAtSample(*applied, playheadFrame());
    readAheadQuietly(*data, scheduleSampleAtBeat(*data, beat), static_cast<std::int64_t>(2.0 * data->sampleRate));
    lastPreparedSerial.exchange(data->serial);
    return PreparedSchedule{std::move(data)};
}

bool ArrangementEngine::Impl::applySchedule(PreparedSchedule prepared)
{
    requireMessageThread();
    if (!prepared.data)
        return false;
    // Held to the end of the method. The mutex is not recursive, so nothing called below may lock
    // it again; the cursors are therefore computed directly and not through seekStatesAt.
    const std::lock_guard<std::mutex> lock(engineMutex);
    const Data& next = *prepared.data;
    if (!loaded.load() || failureCode.load() != 0 || !appliedSchedule
        || next.livePresetGeneration != livePresetGeneration || next.graphGeneration != graphGeneration
        || next.baseSerial != appliedSchedule->serial)
        return false;
    const Data& old = *appliedSchedule;
    // Reads the old schedule, which may be freed once appliedSchedule is replaced, so all
    // remapping has to be done before that.
    const auto remap = [&](std::int64_t frame) { return scheduleSampleAtBeat(next, scheduleBeatAtSample(old, frame)); };
    const auto window = static_cast<std::int64_t>(2.0 * sampleRate);
    // Repeats the read-ahead of the preparation, because the playhead may have moved since.
    readAheadQuietly(next, remap(playheadFrame()), window);
    if (staged.loopEnabled)
        readAheadQuietly(next, remap(staged.loopStart), window);

    // Claimed before any staged field changes, so a refusal leaves the engine as it was; no return
    // follows until the swap is complete.
    const int slot = claimWritableSlot(scheduleSlots);
    if (slot < 0)
        return false;

    staged.position = remap(staged.position);
    // A loop past a shortened song collapses and is switched off: 120000 to 144000 with a musical
    // end of 96000 becomes 96000 to 96000.
    staged.loopStart = std::clamp<std::int64_t>(remap(staged.loopStart), 0, next.musicalEndFrame);
    staged.loopEnd = std::clamp<std::int64_t>(remap(staged.loopEnd), 0, next.musicalEndFrame);
    staged.loopEnabled = staged.loopEnabled && staged.loopEnd > staged.loopStart;
    // Later commands go out with the new schedule's serial, so the cursors they carry must come
    // from its event lists.
    for (std::size_t k = 0; k < next.tracks.size() && k < maxCursorChannels; ++k) {
        staged.startCursors[k] = cursorAtFrame(next.tracks[k], staged.position);
        staged.loopStartCursors[k] = cursorAtFrame(next.tracks[k], staged.loopStart);
    }
    for (std::size_t k = 0; k < channels.size() && k < next.tracks.size(); ++k) {
        TrackChannel& c = *channels[k];
        const Track& track = next.tracks[k].track;
        c.volumeControl.exchange(track.gain);
        c.panControl.exchange(track.pan);
        c.mutedControl.exchange(track.muted);
        c.soloedControl.exchange(track.soloed);
        for (std::size_t s = 0; s < c.sends.size() && s < track.sends.size(); ++s)
            c.sends[s]->baseLevel.exchange(track.sends[s].gain);
    }

    appliedSchedule = prepared.data;
    ScheduleSlot& target = scheduleSlots[static_cast<std::size_t>(slot)];
    // The reference to the new schedule stays valid after this move, since the slot and
    // appliedSchedule both own it.
    target.holder = std::move(prepared.data);
    target.serial = next.serial;
    lastPublishedSerial.exchange(next.serial);
    target.state.store(readyState, std::memory_order_release);
    return true;
}

ArrangementEngine::PreparedSchedule ArrangementEngine::prepareSchedule(const Song& song) const
{
    return pimpl->prepareSchedule(song);
}

bool ArrangementEngine::applySchedule(PreparedSchedule prepared)
{
    return pimpl->applySchedule(std::move(prepared));
}

// False leaves the applied schedule in place. It covers edits that cannot be swapped in as well as
// a moment with no free slot.
bool ArrangementEngine::updateSchedule(const Song& song)
{
    pimpl->requireMessageThread();
    return applySchedule(prepareSchedule(song));
}

// ---- deterministic entries ----------------------------------------------------------

void ArrangementEngine::Impl::requireDeterministic(const char* deviceMessage) const
{
    if (deviceDriven.load() || hostForPreview != nullptr)
        throw std::logic_error(deviceMessage);
}

namespace {
bool validBuffers(const float* left, const float* right, int frames) noexcept
{
    return left != nullptr && right != nullptr && left != right && frames > 0;
}
} // namespace

void ArrangementEngine::processDeterministic(float* left, float* right, int frames)
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    d.requireDeterministic("Deterministic processing cannot run alongside a live or shared device.");
    if (!validBuffers(left, right, frames))
        throw std::invalid_argument("Provide disjoint stereo buffers and a positive frame count.");
    d.processArrangementBlock(left, right, frames, 0.0, nullptr, 0);
}

void ArrangementEngine::processDeterministicAt(float* left, float* right, int frames, double timeSeconds)
{
    Impl& d = *pimpl;
    d.requireMessageThread();
    d.requireDeterministic("Deterministic processing cannot run alongside a live or shared device.");
    // The entries without a timestamp pass 0.0 to the processor, so a caller's time has to be
    // above zero.
    if (!validBuffers(left, right, frames) || !std::isfinite(timeSeconds) || timeSeconds <= 0.0)
        throw std::invalid_argument("Provide stereo buffers, positive frames and a valid monotonic timestamp.");
    d.processArrangementBlock(left, right, frames, timeSeconds, nullptr, 0);
}

// Unlike the two entries above, this one does not insist on the message thread, so a test can run
// blocks from its own worker thread.
void ArrangementEngine::processTestBlock(float* left, float* right, int frames)
{
    Impl& d = *pimpl;
    d.requireDeterministic("A test audio worker cannot run alongside a live or shared device.");
    if (!validBuffers(left, right, frames))
        throw std::invalid_argument("Provide disjoint stereo buffers and a positive frame count.");
    d.processArrangementBlock(left, right, frames, 0.0, nullptr, 0);
}

} // namespace velmora
