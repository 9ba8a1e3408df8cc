// The audio-thread side of the engine: device callbacks, the block processor with
// its sub-block cuts, and the adoption of transport commands and schedules. Nothing
// here allocates, locks or waits; failures are published as codes.

#include <algorithm>
#include <array>
#include "model/timing/time_base.h"
#include <chrono>
#include <cmath>
#include <optional>
#if defined(__x86_64__) || defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "engine/arrangement/engine_impl.h"
#include "engine/capture/midi_take_capture.h"
#include "engine/schedule/schedule_playback.h"
#include "engine/realtime/track_sampler.h"

namespace velmora {
namespace {

// Whether every sample of both channels is finite, as the loudness meter checks them.
bool finiteFrames(const float* left, const float* right, int frames) noexcept
{
    // A block of no frames counts as finite. One NaN or infinity in either channel is enough to
    // end the scan with false.
    for (int i = 0; i < frames; ++i)
        if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
            return false;
    return true;
}

// Slot states are held as 32-bit atomics, so the enum value is converted once here. Storing it
// gives a mailbox slot back for reuse, which must wait until nothing reads the slot's contents any
// more.
constexpr auto freeState = static_cast<std::int32_t>(MailboxSlotState::Free);

double highResolutionSeconds() noexcept
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

void zero(float* buffer, int frames) noexcept
{
    // Null channels and empty blocks are skipped, so the device callbacks can pass every output
    // pointer they were given without checking it first.
    if (buffer != nullptr && frames > 0)
        std::fill(buffer, buffer + frames, 0.0f);
}

// The notes the instrument of `channel` (at `index`) holds: the song's as they were sent,
// and one for each pitch an audition (`audition`, none past the audition channels) or a
// live key holds on it. A built-in instrument hears auditions on their own MIDI channel,
// beside the song's notes; any other instrument has one note a pitch, and a song's note of
// a pitch held by a live key is withheld on both kinds. Audio thread: nothing allocated.
std::uint64_t heldNotesOf(const TrackChannel& channel, const ChannelAudition* audition, const LiveInputHooks& live,
                          std::int32_t index) noexcept
{
    const TrackCursor& sent = channel.sent;
    std::uint64_t notes = sent.heldCount;
    // With no audition and no live key on this channel, the count of sent notes is already the
    // answer and the 128-pitch scan is skipped.
    if ((audition == nullptr || audition->heldTotal == 0) && !live.liveNoteHeldOn(index))
        return notes;
    // The song's notes are counted by pitch, because the same pitch can be held more than once and
    // the corrections below replace a whole pitch at a time.
    std::array<std::uint32_t, 128> songNotes{};
    for (std::uint32_t k = 0; k < sent.heldCount && k < sent.heldNotes.size(); ++k)
        ++songNotes[static_cast<std::size_t>(sent.heldNotes[k].pitch & 127)];
    for (int pitch = 0; pitch < 128; ++pitch) {
        const auto p = static_cast<std::size_t>(pitch);
        const std::uint64_t auditioned = audition != nullptr && audition->held[p] != 0 ? 1 : 0;
        const std::uint64_t played = live.liveNoteHeld(index, pitch) ? 1 : 0;
        if (auditioned + played == 0)
            continue;
        // Example for pitch 60, which the song holds twice. With an audition alone, a built-in
        // instrument holds 2 + 1 = 3 notes. With a live key as well, the song's two are withheld
        // and 0 + 1 + 1 = 2 remain. Any other instrument holds 1 in both cases.
        const std::uint64_t held =
            !channel.builtinInstrument ? 1 : (played != 0 ? 0 : songNotes[p]) + auditioned + played;
        // The pitch's share of the total is swapped for the corrected one. The unsigned
        // subtraction cannot go below zero, since songNotes counts a part of the notes already in
        // the total.
        notes = notes - songNotes[p] + held;
    }
    return notes;
}

} // namespace

#if defined(__x86_64__) || defined(__SSE__)
// Flush-to-zero (bit 15) and denormals-are-zero (bit 6) of the SSE control register.
DenormalGuard::DenormalGuard() noexcept : saved(static_cast<std::intptr_t>(_mm_getcsr()))
{
    // The two bits are added to the saved value, so the thread's rounding mode and exception masks
    // stay as they were. The register belongs to the thread, so the guard has effect for the
    // thread and scope it is created in.
    _mm_setcsr(static_cast<unsigned>(saved) | 0x8040u);
}

DenormalGuard::~DenormalGuard()
{
    // The whole register is put back, so code that shares the audio thread gets its own denormal
    // mode again when the block ends.
    _mm_setcsr(static_cast<unsigned>(saved));
}
#else
// Without SSE the guard changes nothing, and denormals are handled in whatever mode the thread
// already has.
DenormalGuard::DenormalGuard() noexcept {}
DenormalGuard::~DenormalGuard() {}
#endif

void ArrangementEngine::Impl::publishPlaybackFailure(PlaybackFailureCode code, std::int32_t track) noexcept
{
    // The track is stored before the code, so a reader that sees a new code also finds the track
    // that goes with it. A later failure replaces an earlier one. While the code is not zero,
    // processArrangementBlock gives silence instead of running the block body.
    failureTrack.exchange(track);
    failureCode.exchange(static_cast<std::int32_t>(code));
    publishedPlaying.exchange(false);
    countInRemainingFrames.exchange(0);
    peakLeft.exchange(0.0f);
    peakRight.exchange(0.0f);
}

// ---- device callbacks ---------------------------------------------------------------

void ArrangementEngine::Impl::audioDeviceIOCallbackWithContext(const float* const* inputs, int inputCount,
                                                               float* const* outputs, int outputCount, int frames,
                                                               const juce::AudioIODeviceCallbackContext& context)
{
    // The engine mixes to exactly two channels, so a device without a usable stereo pair is a
    // failure. The channels that do exist are still zeroed, since the device would otherwise play
    // whatever its buffers hold.
    if (outputCount < 2 || outputs == nullptr || outputs[0] == nullptr || outputs[1] == nullptr) {
        for (int c = 0; outputs != nullptr && c < outputCount; ++c)
            zero(outputs[c], frames);
        publishPlaybackFailure(PlaybackFailureCode::OutputChanged, -1);
        return;
    }
    const double highResolution = highResolutionSeconds();
    const bool hostTimed = context.hostTimeNs != nullptr;
    const double hostTime = hostTimed ? static_cast<double>(*context.hostTimeNs) * 0.000000001 : 0.0;
    // A host time that is missing, zero, negative or not finite is not used, and the
    // high-resolution counter takes its place.
    const bool hostUsable = std::isfinite(hostTime) && hostTime > 0.0;
    const double blockTime = hostUsable ? hostTime : highResolution;
    clockFromHighResolution = !hostUsable;
    bool jumped = false;
    if (currentTime > 0.0) {
        // currentTime is where the last block ended, so it is when this one should begin. Blocks
        // of 512 frames at 48,000 Hz last about 10.7 ms, four of them 43 ms, so the 0.25 s floor
        // decides. Blocks of 4,096 frames at 44,100 Hz last about 93 ms and raise the limit to
        // about 0.37 s.
        const double threshold = std::max(4.0 * std::max(frames / sampleRate, blockDuration), 0.25);
        if (std::abs(blockTime - currentTime) > threshold) {
            jumped = true;
            liveInput.setAudioCaptureStatus(11);
            liveInput.endMidiTake(true);
            writeHistoryReset();
            // A forward gap is added to the elapsed time because no block was processed during it.
            // A clock that went backwards adds nothing, so elapsedSeconds cannot shrink here.
            elapsedSeconds += std::max(blockTime - currentTime, 0.0);
        }
    }
    // Without a host time the block follows on from the end of the last one, which keeps the
    // irregular timing of callbacks out of the block times. The counter is read directly for the
    // first block and after a jump, where there is no usable end to follow on from.
    const double time = hostUsable ? blockTime : (!jumped && currentTime > 0.0) ? currentTime : highResolution;
    processArrangementBlock(outputs[0], outputs[1], frames, time, inputs, inputCount);
    for (int c = 2; c < outputCount; ++c)
        zero(outputs[c], frames);
}

void ArrangementEngine::Impl::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    liveInput.setAudioCaptureStatus(11);
    // The clock must be cleared before the first block. Otherwise the pause between two device
    // runs would be taken for a clock jump.
    resetBlockClock();
    deviceStarts.fetch_add(1);
    if (device == nullptr)
        return;
    // Positions are converted to seconds with sampleRate throughout, so a device running at
    // another rate would play the song at the wrong speed. The tolerance of 0.001 Hz allows for
    // rounding in the reported rate.
    if (std::abs(device->getCurrentSampleRate() - sampleRate) > 0.001)
        publishPlaybackFailure(PlaybackFailureCode::OutputChanged, -1);
    const juce::BigInteger active = device->getActiveInputChannels();
    // Equal counts together with every wanted channel being active mean that the two sets agree,
    // provided the settings name no channel twice. One extra active input already fails the count.
    bool matches = active.countNumberOfSetBits() == static_cast<int>(deviceSettings.inputChannels.size());
    for (const std::int32_t channel : deviceSettings.inputChannels)
        matches = matches && active[channel];
    inputsMatchDevice = matches;
}

void ArrangementEngine::Impl::audioDeviceStopped()
{
    // A stop is a failure only for a loaded engine that a device drives. In the other cases no
    // playback is interrupted, and no failure code is left behind to silence later blocks.
    if (loaded.load() && deviceDriven.load()) {
        liveInput.setAudioCaptureStatus(2);
        liveInput.endMidiTake(true);
        publishPlaybackFailure(PlaybackFailureCode::OutputChanged, -1);
    }
}

void ArrangementEngine::Impl::audioDeviceError(const juce::String&)
{
    liveInput.setAudioCaptureStatus(2);
    liveInput.endMidiTake(true);
    publishPlaybackFailure(PlaybackFailureCode::OutputChanged, -1);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> ArrangementEngine::Impl::getPosition() const
{
    PositionInfo info;
    // Before the first schedule is adopted there is no tempo or meter to convert with, so an info
    // with none of its fields set is returned.
    if (currentSchedule == nullptr)
        return info;
    const Data& s = *currentSchedule;
    const double q = scheduleBeatAtSample(s, transportPosition);
    // There are 960 ticks to a beat. The small addition keeps a beat that rounding left just under
    // a tick from falling to the one before: 3839.99999995 gives tick 3840, the first of a 4/4
    // bar, and not the last tick of the previous bar.
    const std::int64_t tick = static_cast<std::int64_t>(std::floor(q * 960.0 + 0.0000001));
    const std::int32_t bar = s.meterMap.barAtTick(std::max<std::int64_t>(0, tick));
    const MeterPoint& meter = s.meterMap.pointAt(std::max<std::int64_t>(0, tick));
    info.setTimeInSamples(transportPosition);
    info.setTimeInSeconds(static_cast<double>(transportPosition) / sampleRate);
    info.setPpqPosition(q);
    info.setPpqPositionOfLastBarStart(static_cast<double>(s.meterMap.tickAtBar(bar)) / 960.0);
    info.setBarCount(bar);
    info.setTimeSignature(juce::AudioPlayHead::TimeSignature{meter.numerator, meter.denominator});
    info.setBpm(s.tempoTimeline.tempoAtTick(q * 960.0));
    // Plug-ins see a stopped transport during the count-in, and again once the position passes the
    // musical end, even though the block loop plays on to arrangementEndFrame for the tails.
    info.setIsPlaying(playing && countInElapsedFrames >= countInTotalFrames && transportPosition < maxFrame);
    info.setIsRecording(liveInput.takes().runningTake() != 0);
    info.setIsLooping(loopEnabled);
    return info;
}

// ---- helpers ------------------------------------------------------------------------

std::int64_t ArrangementEngine::Impl::wrapLatencyPosition(std::int64_t frame) const noexcept
{
    // A position moved back by a latency can fall before the loop start, where it stands for the
    // end of the previous pass. With a loop from 1,000 to 5,000, frame 900 gives -100, then 3,900
    // within the length of 4,000, and so frame 4,900. Distances longer than the loop wrap as often
    // as needed.
    if (playing && loopEnabled && loopStart < loopEnd && frame < loopStart) {
        const std::int64_t length = loopEnd - loopStart;
        frame = loopStart + floorMod(loopEnd + (frame - loopStart) % length - loopStart, length);
    }
    // The inner maximum keeps the upper bound from dropping below the lower one, for which
    // std::clamp has no defined result.
    return std::clamp<std::int64_t>(frame, 0, std::max<std::int64_t>(0, maxFrame));
}

std::int64_t ArrangementEngine::Impl::tickAtFrame(std::int64_t frame) const noexcept
{
    if (currentSchedule == nullptr)
        return 0;
    const double beat = scheduleBeatAtSample(*currentSchedule, frame);
    const double scaled = beat * 960.0;
    // Rounds to the nearest tick, halves away from zero, unlike getPosition, which rounds down.
    // Beat 1.5 gives tick 1,440. The result then stays within the song, so lane lookups get no
    // tick beyond its end.
    const auto tick = static_cast<std::int64_t>(scaled < 0.0 ? std::ceil(scaled - 0.5) : std::floor(scaled + 0.5));
    return std::clamp<std::int64_t>(tick, 0, std::max<std::int64_t>(0, currentSchedule->songTicks));
}

void ArrangementEngine::Impl::resetTrackPlayback(TrackChannel& c) noexcept
{
    // What the instrument was sent has to be noted before the sent cursor is emptied below, or the
    // pitches and controllers to put right at the resync would be forgotten. Marks are only added
    // here, so those left by an earlier reset that is still pending survive.
    for (std::uint32_t i = 0; i < c.sent.heldCount; ++i)
        c.soundingNotes[static_cast<std::size_t>(c.sent.heldNotes[i].pitch & 127)] = true;
    for (std::size_t k = 0; k < c.changedControllers.size(); ++k)
        c.changedControllers[k] = c.changedControllers[k] || c.sent.controllers[k] >= 0;
    resetBuiltinVoices(c);
    c.sent = TrackCursor{};
    c.cursorChanged = false;
    c.resyncPending = true;
}

void ArrangementEngine::Impl::takeCursorsOrFlag(const CursorArray& cursors) noexcept
{
    for (std::size_t i = 0; i < channels.size() && i < maxCursorChannels; ++i) {
        TrackChannel& c = *channels[i];
        c.cursor = cursors[i];
        // A channel that is also played live takes the new cursor as a change to work out later. A
        // full reset would cut off the notes the musician is holding on it.
        if (c.receivesLiveMidi)
            c.cursorChanged = true;
        else
            resetTrackPlayback(c);
    }
}

void ArrangementEngine::Impl::emptyCursorsAndReset() noexcept
{
    for (auto& channel : channels) {
        // Held notes and controllers are dropped, but the place in the event list is kept, so the
        // cursor still says how far the track had been followed.
        const std::uint64_t next = channel->cursor.eventsApplied;
        channel->cursor = TrackCursor{};
        channel->cursor.eventsApplied = next;
        if (channel->receivesLiveMidi)
            channel->cursorChanged = true;
        else
            resetTrackPlayback(*channel);
    }
}

void ArrangementEngine::Impl::relocateTracks(std::int64_t position, const CursorArray& cursors,
                                             bool clearDelayLines) noexcept
{
    transportPosition = position;
    takeCursorsOrFlag(cursors);
    // What a musician plays (a live note, a note held in the piano roll, a monitored
    // input) sounds on through the jump, its tails and effects included.
    const auto auditioned = [this] {
        const std::size_t used = std::min(channels.size(), auditionChannelLimit);
        for (std::size_t i = 0; i < used; ++i)
            if (noteAudition.channels[i].heldTotal != 0)
                return true;
        return false;
    };
    // Position and cursors are already taken at this point. What follows only clears stored sound,
    // so leaving early still completes the move.
    if (!clearDelayLines || liveInput.anyLiveNoteHeld() || auditioned())
        return;
    // A monitored input keeps only the channels it passes through (its track and what
    // that track feeds); every other channel starts afresh like the export's, else a
    // silent input left on would carry the song's own tails and LFOs into every Play.
    const bool monitoring = inputMonitoringActive();
    std::array<std::uint8_t, 256> carriesInput{};
    if (monitoring) {
        for (std::size_t i = 0; i < channels.size() && i < carriesInput.size(); ++i)
            carriesInput[i] = channelMonitored(static_cast<std::int32_t>(i)) ? 1 : 0;
        // Passes repeat until one marks nothing new, so the order of the routes does not matter.
        // With bus to group listed before track to bus, the first pass marks the bus, the second
        // the group, and the third ends the loop. Marks are never removed, so it does end, even
        // when routes form a circle.
        for (bool spread = true; spread;) {
            spread = false;
            for (const PreparedRoute& route : routes) {
                const auto from = static_cast<std::size_t>(route.source), to = static_cast<std::size_t>(route.target);
                if (route.source >= 0 && route.target >= 0 && from < carriesInput.size() && to < carriesInput.size()
                    && carriesInput[from] != 0 && carriesInput[to] == 0) {
                    carriesInput[to] = 1;
                    spread = true;
                }
            }
        }
    }
    // Without monitoring nothing is kept. With it, a channel number that is negative or beyond the
    // table counts as carrying input, so its delay lines are left alone when it cannot be told.
    const auto keeps = [&](std::int32_t channel) {
        return monitoring
            && (channel < 0 || static_cast<std::size_t>(channel) >= carriesInput.size()
                || carriesInput[static_cast<std::size_t>(channel)] != 0);
    };
    for (std::size_t i = 0; i < channels.size(); ++i) {
        if (keeps(static_cast<std::int32_t>(i)))
            continue;
        auto& channel = channels[i];
        clearDelayLine(channel->inputDelayLine);
        // The built-in instruments and effects start as a load leaves them (voices, noise
        // seeds, LFO phases, smoothers, delay and reverb tails), so that playing from a
        // position sounds the same every time, as the offline render does.
        for (auto& slot : channel->slots) {
            clearDelayLine(slot->sidechainDelay);
            // Only built-in processors are reset. A hosted plug-in keeps its inner state, so its
            // tails can outlast the jump.
            if (slot->builtin)
                slot->instance->reset();
        }
        // A channel that receives live MIDI is only told the difference to its new cursor,
        // which an instrument started afresh no longer holds: it is told all of it.
        if (channel->receivesLiveMidi
            && (!channel->instrumentLoaded || (!channel->slots.empty() && channel->slots.front()->builtin))) {
            resetBuiltinVoices(*channel);
            channel->soundingNotes.fill(false);
            const std::uint64_t applied = channel->sent.eventsApplied;
            channel->sent = TrackCursor{};
            channel->sent.eventsApplied = applied;
        }
        std::fill(channel->reverbLeft.begin(), channel->reverbLeft.end(), 0.0f);
        std::fill(channel->reverbRight.begin(), channel->reverbRight.end(), 0.0f);
    }
    // A route's delay holds sound from its source channel, so the source decides whether it is
    // cleared.
    for (PreparedRoute& route : routes)
        if (!keeps(route.source))
            clearDelayLine(route.delay);
    for (OutputFeeder& feeder : outputFeeders)
        if (!keeps(feeder.channel))
            clearDelayLine(feeder.delay);
    // The output lags the transport by outputLatencyFrames, so that many frames after a jump
    // belong to positions before the new one. The block loop silences them and counts them down
    // while playing: with 256 frames and a first step of 100, 156 are left.
    if (!monitoring)
        relocationMuteFrames = outputLatencyFrames;
}

void ArrangementEngine::Impl::resetBlockClock() noexcept
{
    clockFromHighResolution = false;
    blockDuration = 0.0;
    // Zero means that no block has run yet. The device callback then skips its jump check, and the
    // next block takes its start time afresh.
    currentTime = 0.0;
    blockStartTime = 0.0;
    liveInput.clearTransportSnapshotFlags();
}

// ---- mailboxes ----------------------------------------------------------------------

void ArrangementEngine::Impl::adoptPublishedSchedule() noexcept
{
    ScheduleSlot* claimed = claimNewestReadySlot(scheduleSlots, adoptedScheduleSerial);
    if (claimed == nullptr)
        return;
    ScheduleSlot& slot = *claimed;
    const Data* next = slot.holder.get();
    const Data* old = currentSchedule;

    const auto remap = [&](std::int64_t frame) {
        // Positions move by beat and not by frame, so a tempo edit keeps the musical place. At
        // 48,000 Hz and 120 bpm frame 96,000 is beat 4; at 60 bpm beat 4 is frame 192,000. The
        // first schedule has nothing to convert from and leaves frames as they are.
        return old == nullptr ? frame : scheduleSampleAtBeat(*next, scheduleBeatAtSample(*old, frame));
    };
    const std::int64_t p = remap(transportPosition);
    loopStart = std::clamp<std::int64_t>(remap(loopStart), 0, next->musicalEndFrame);
    loopEnd = std::clamp<std::int64_t>(remap(loopEnd), 0, next->musicalEndFrame);
    loopEnabled = loopEnabled && loopEnd > loopStart;
    // The schedule's end includes the latency it was built with, which is exchanged here for the
    // engine's current one. An end of 100,000 built with 512 frames becomes 100,256 when the
    // output latency is 768.
    arrangementEndFrame = next->endFrame + outputLatencyFrames - next->latencyFrames;
    transportPosition = std::clamp<std::int64_t>(p, 0, arrangementEndFrame);
    maxFrame = next->musicalEndFrame;
    currentSchedule = next;

    const bool countingIn = countInElapsedFrames < countInTotalFrames;
    for (std::size_t i = 0; i < channels.size() && i < next->tracks.size(); ++i) {
        TrackChannel& c = *channels[i];
        const ScheduledTrack& track = next->tracks[i];
        c.scheduleTrack = &track;
        const TrackCursor at = cursorAtFrame(track, transportPosition);
        // During a count-in the true cursor goes to the saved set, which the block loop restores
        // when the last count-in frame is done. The live cursor stays empty, so no song note
        // starts early.
        if (countingIn && playing) {
            countInSavedCursors[i] = at;
            c.cursor = TrackCursor{};
            c.cursor.eventsApplied = at.eventsApplied;
        } else if (playing) {
            c.cursor = at;
        } else {
            c.cursor = TrackCursor{};
            c.cursor.eventsApplied = at.eventsApplied;
        }
        c.cursorChanged = true;
        loopStartCursors[i] = cursorAtFrame(track, loopStart);
    }
    const auto chosen = static_cast<std::int32_t>(claimed - scheduleSlots.data());
    // The old slot is released only now that currentSchedule and every scheduleTrack handled above
    // point into the new one. Freed earlier, its schedule could be replaced while this thread
    // still read it.
    if (adoptedScheduleSlot >= 0 && adoptedScheduleSlot != chosen)
        scheduleSlots[static_cast<std::size_t>(adoptedScheduleSlot)].state.store(freeState, std::memory_order_release);
    adoptedScheduleSlot = chosen;
    updateGridPhaseMask();
    adoptedScheduleSerial = next->serial;
    // Published last and with release order, so a thread that acquires this serial knows the
    // change of schedule is complete.
    publishedAdoptedSerial.store(next->serial, std::memory_order_release);
}

void ArrangementEngine::Impl::adoptTransportCommand() noexcept
{
    TransportSlot* claimed = claimNewestReadySlot(transportSlots, appliedTransportSerial);
    if (claimed == nullptr)
        return;
    TransportSlot& slot = *claimed;
    TransportCommand& command = slot.command;

    // The command's frames and cursors were worked out for another schedule than the one now
    // playing. They are derived again from its beats, because the same frame number may be a
    // different musical place and the cursors would index other events.
    if (currentSchedule != nullptr && command.scheduleSerial != currentSchedule->serial) {
        const Data& s = *currentSchedule;
        command.position =
            std::clamp<std::int64_t>(scheduleSampleAtBeat(s, command.positionBeats), 0, arrangementEndFrame);
        command.loopStart = std::clamp<std::int64_t>(scheduleSampleAtBeat(s, command.loopStartBeats), 0, maxFrame);
        command.loopEnd = std::clamp<std::int64_t>(scheduleSampleAtBeat(s, command.loopEndBeats), 0, maxFrame);
        command.loopEnabled = command.loopEnabled && command.loopStart < command.loopEnd;
        for (std::size_t i = 0; i < channels.size() && i < s.tracks.size(); ++i) {
            command.startCursors[i] = cursorAtFrame(s.tracks[i], command.position);
            command.loopStartCursors[i] = cursorAtFrame(s.tracks[i], command.loopStart);
        }
    }
    // A command that changes only the loop or the play state carries the relocation serial already
    // applied, so playback goes on from where it is instead of jumping.
    if (command.relocationSerial != appliedRelocationSerial) {
        relocateTracks(command.position, command.startCursors, true);
        appliedRelocationSerial = command.relocationSerial;
    }
    // This compares with the old play state, so it has to run before playing is overwritten. It
    // follows the relocation so that a stop combined with a jump also ends with empty cursors.
    if (playing && !command.playing)
        emptyCursorsAndReset();
    const bool starting = !playing && command.playing;
    playing = command.playing;
    loopEnabled = command.loopEnabled;
    loopStart = command.loopStart;
    loopEnd = command.loopEnd;
    for (std::size_t i = 0; i < channels.size(); ++i)
        loopStartCursors[i] = command.loopStartCursors[i];

    if (command.countInSerial != appliedCountInSerial) {
        appliedCountInSerial = command.countInSerial;
        countInTotalFrames = command.playing ? command.countInFrames : 0;
        countInElapsedFrames = 0;
        countInClickCount = command.clickCount;
        countInClickFrames = command.clickFrames;
        countInClickAccents = command.clickAccents;
        countInNextClick = 0;
        resetClickState();
        // The cursors just set for the start position are put aside and replaced by empty ones, so
        // the instruments get no song notes under the clicks. They come back when
        // countInElapsedFrames reaches the total.
        if (countInTotalFrames != 0)
            for (std::size_t i = 0; i < channels.size(); ++i) {
                TrackChannel& c = *channels[i];
                countInSavedCursors[i] = c.cursor;
                const std::uint64_t next = c.cursor.eventsApplied;
                c.cursor = TrackCursor{};
                c.cursor.eventsApplied = next;
                c.cursorChanged = true;
            }
        countInRemainingFrames.exchange(countInTotalFrames);
        if (command.playing && countInTotalFrames == 0)
            countInEndTime.exchange(currentTime);
    }
    // On a start the gains go straight to their targets. Ramping from the values of the last
    // playback would make the first frames too loud or too quiet.
    if (starting) {
        bool anySolo = false;
        for (const auto& channel : channels)
            anySolo = anySolo || channel->soloedControl.load(std::memory_order_relaxed);
        for (PreparedRoute& route : routes) {
            route.auditionGain = route.auditionTarget;
            route.auditionRampFrames = 0;
        }
        for (std::size_t j = 0; j < channels.size(); ++j) {
            TrackChannel& c = *channels[j];
            const float volume = c.volumeControl.load(std::memory_order_relaxed);
            const float pan = c.panControl.load(std::memory_order_relaxed);
            // A channel that is not audible gets zero gain, while its volume smoother below still
            // takes the real fader value, ready for when it is heard again.
            const double g = isChannelAudible(static_cast<std::int32_t>(j), anySolo) ? volume : 0.0;
            const auto [l, r] = panLawGains(c.equalPower, pan);
            c.leftGain.jump(static_cast<float>(l * g));
            c.rightGain.jump(static_cast<float>(r * g));
            c.volume.jump(volume);
            c.pan.jump(pan);
        }
    }
    // command refers into the slot, so the slot is freed as the very last step, after its last
    // read.
    appliedTransportSerial = slot.serial;
    slot.state.store(freeState, std::memory_order_release);
}

// ---- the block ----------------------------------------------------------------------

void ArrangementEngine::Impl::processArrangementBlock(float* outLeft, float* outRight, int frames, double timeSeconds,
                                                      const float* const* inputs, int inputCount) noexcept
{
    const auto started = std::chrono::steady_clock::now();
    // Read before any work and confirmed only after a block that succeeded. A request that arrives
    // in the middle of a block is therefore confirmed by the next one, which began after it.
    const std::int64_t fenceRequest = blockFenceRequest.load(std::memory_order_acquire);
    zero(outLeft, frames);
    zero(outRight, frames);
    // The outputs are already zero here, so an engine that is not loaded or has failed plays
    // silence until its state changes. Such blocks are still counted below, but they confirm no
    // fence.
    if (!loaded.load(std::memory_order_acquire) || failureCode.load(std::memory_order_acquire) != 0) {
        playedServerFrames.noteUnframed();
        liveInput.finishPendingCaptures(2);
    } else {
        const DenormalGuard denormals;
        try {
            blockStartTime = timeSeconds > 0.0 ? timeSeconds
                : currentTime > 0.0            ? currentTime
                                               : highResolutionSeconds();
            currentTime = blockStartTime;
            blockDuration = frames / sampleRate;
            blockInputs = inputs;
            blockInputCount = inputCount;
            // The function is noexcept, so an exception leaving it would end the program. One
            // thrown in the body, for example by a plug-in, becomes a failure code and a silent
            // block instead.
            processBlockBody(outLeft, outRight, frames, static_cast<std::uint64_t>(fenceRequest));
        } catch (...) {
            publishPlaybackFailure(PlaybackFailureCode::PluginThrew, -1);
            zero(outLeft, frames);
            zero(outRight, frames);
        }
        if (frames >= 1 && failureCode.load(std::memory_order_relaxed) == 0)
            blockFenceCompleted.store(fenceRequest, std::memory_order_release);
    }
    blocksProcessed.fetch_add(1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A block is late when it took longer than the sound it holds: 512 frames at 48,000 Hz allow
    // about 10.7 ms.
    if (frames > 0 && seconds > frames / sampleRate)
        blocksOverrun.fetch_add(1);
    if (seconds > longestBlockSeconds.load(std::memory_order_relaxed))
        longestBlockSeconds.store(seconds, std::memory_order_relaxed);
}

void ArrangementEngine::Impl::processBlockBody(float* outLeft, float* outRight, int frames, std::uint64_t)
{
    const auto failBlock = [&](PlaybackFailureCode code) {
        publishPlaybackFailure(code, -1);
        zero(outLeft, frames);
        zero(outRight, frames);
    };
    adoptInputRoutes();
    // The schedule is adopted before the transport command, which compares its own schedule serial
    // with the current one and converts its positions if they differ. In the opposite order a
    // command could be applied in frames that the new schedule then reinterprets.
    adoptPublishedSchedule();
    liveInput.adoptLiveMidiRoutes();
    adoptSoloAudition();
    adoptTransportCommand();
    collectAuditionSlots();
    if (const std::optional<std::uint32_t> frame = jackCycleFrame())
        playedServerFrames.noteBlock(*frame, transportPosition - outputLatencyFrames, outputLatencyFrames,
                                     playing && countInElapsedFrames >= countInTotalFrames, frames);
    else
        playedServerFrames.noteUnframed();
    liveInput.publishTransportSnapshot();
    if (loopEnabled && loopEnd <= loopStart) {
        publishPlaybackFailure(PlaybackFailureCode::InvalidTransport, -1);
        return;
    }
    const Data& schedule = *currentSchedule;
    const bool masterLanes = schedule.masterVolumeLane >= 0 || schedule.masterPanLane >= 0;
    // Working out every frame's tick is a serial part of a block rendered on workers.
    const bool ticksRead = channels.size() > schedule.tracks.size()
        || std::any_of(schedule.tracks.begin(), schedule.tracks.end(),
                       [](const ScheduledTrack& track) { return readsFrameTicks(track); });
    // The fade-in lasts 5 ms, which is 240 frames at 48,000 Hz. At least one frame is kept because
    // the fade divides by this length.
    const std::int32_t fadeLength = std::max(1, static_cast<std::int32_t>(sampleRate * 0.005));

    // The conditioned song and clicks raise the peaks before the previews join them;
    // the final pass over the whole block adds what the previews made.
    float peakL = 0.0f, peakR = 0.0f;
    std::int64_t done = 0;
    while (done < frames) {
        if (!refreshLatencyCompensation(false)) {
            zero(outLeft, frames);
            zero(outRight, frames);
            return;
        }
        const bool countingIn = playing && countInElapsedFrames < countInTotalFrames;
        // The song stands still under the count-in, so playing is switched off for this step and
        // on again at its end. The code between then treats the transport as stopped and does not
        // advance it.
        if (countingIn)
            playing = false;
        liveInput.captureStep(0);
        // Moving into the loop before the step is sized leaves at least one frame up to loopEnd,
        // which the length limit below relies on.
        if (playing && loopEnabled && (transportPosition < loopStart || transportPosition >= loopEnd)) {
            transportPosition = loopStart;
            takeCursorsOrFlag(loopStartCursors);
        }
        if (playing && !loopEnabled && transportPosition >= arrangementEndFrame) {
            playing = false;
            publishedPlaying.exchange(false);
            emptyCursorsAndReset();
        }
        updateMidiHistory(countingIn);

        // The step starts as long as possible and is then only shortened, so that whatever changes
        // inside the block does so at the first frame of a step. The count-in limit makes the song
        // begin on the exact frame after it.
        std::int64_t n = std::min<std::int64_t>(frames - done, maxSubBlockFrames);
        if (countingIn)
            n = std::min(n, countInTotalFrames - countInElapsedFrames);
        n = liveInput.captureSubBlockLimit(n);
        n = liveInput.applyCaptureRequests(n);
        updateMidiHistory(countingIn);
        n = liveInput.captureSubBlockLimit(n);
        n = liveInput.captureStep(n);
        if (playing) {
            n = std::min(n, (loopEnabled ? loopEnd : arrangementEndFrame) - transportPosition);
            // The search finds the first split strictly after the position, so a split at the
            // position itself cannot make an empty step. From frame 1,000 with 512 left, a split
            // at 1,200 gives a step of 200, and the next one starts on the split.
            const auto split =
                std::upper_bound(schedule.tempoSplits.begin(), schedule.tempoSplits.end(), transportPosition,
                                 [](std::int64_t frame, const TempoSplit& s) { return frame < s.frame; });
            if (split != schedule.tempoSplits.end() && split->frame < transportPosition + n)
                n = split->frame - transportPosition;
        }
        if (playing && schedule.hasParameterAutomation) {
            if (loopEnabled) {
                for (const auto& channel : channels)
                    for (const std::int32_t laneIndex : channel->scheduleTrack->boundLanes) {
                        const ScheduledLane& lane = channel->scheduleTrack->lanes[static_cast<std::size_t>(laneIndex)];
                        if (lane.slotIndex < 0 || static_cast<std::size_t>(lane.slotIndex) >= channel->slots.size())
                            continue;
                        const std::int64_t p = wrapLatencyPosition(
                            transportPosition
                            - channel->slots[static_cast<std::size_t>(lane.slotIndex)]->positionLatency);
                        // Automated parameters change on a grid of 32 frames, seen from the slot's
                        // own delayed position. At p = 70 the remainder is 6, so the step is at
                        // most 26 and the next starts at 96. A wrapped p also stops at loopEnd,
                        // where its position jumps back.
                        n = std::min(n, 32 - floorMod(p, 32));
                        if (p < loopEnd)
                            n = std::min(n, loopEnd - p);
                    }
            } else {
                // Bit k asks for a cut wherever the position less k is a multiple of 32. At
                // position 100 with k = 10, the remainder of 122 is 26, so at most 6 frames remain
                // and the cut falls at 106. Without a loop the positions do not wrap, so one mask
                // replaces the walk over the lanes.
                for (std::int64_t k = 0; k < 32; ++k)
                    if ((gridPhaseMask >> k) & 1u)
                        n = std::min(n, 32 - floorMod(transportPosition + 32 - k, 32));
            }
        }
        // An empty step would never advance done, and the loop would hold the audio thread
        // forever.
        if (n < 1) {
            publishPlaybackFailure(PlaybackFailureCode::InvalidTransport, -1);
            return;
        }
        const int count = static_cast<int>(n);
        liveInput.writeCapturedInput(n, done);
        // One tick for each frame of the step. While stopped, all of them are the tick of the
        // resting position.
        if (ticksRead)
            for (int i = 0; i < count; ++i)
                frameTicks[static_cast<std::size_t>(i)] =
                    tickAtFrame(wrapLatencyPosition(transportPosition + (playing ? i : 0)));

        // Cleared for each step so that it tells whether the latency changed during this
        // rendering. Live playback answers with silence for the step, but an export fails, since
        // the sound already written is aligned to the old latency.
        latencyChanged = false;
        renderTrackBlocks(count, outLeft, outRight, static_cast<int>(done));
        if (latencyChanged && offlineExport)
            publishPlaybackFailure(PlaybackFailureCode::LatencyChangedDuringExport, -1);
        if (failureCode.load(std::memory_order_relaxed) != 0) {
            zero(outLeft, frames);
            zero(outRight, frames);
            return;
        }

        float* left = outLeft + done;
        float* right = outRight + done;
        const bool relocationMute = playing && !liveInput.anyLiveNoteHeld() && !inputMonitoringActive();
        for (int i = 0; i < count; ++i) {
            if (relocationMute && relocationMuteFrames > i)
                left[i] = right[i] = 0.0f;
            if (masterLanes) {
                // The mix leaving here lags the transport by outputLatencyFrames, so the master
                // lanes are read that far back to fall on the sound they were drawn over.
                const std::int64_t t = tickAtFrame(wrapLatencyPosition(transportPosition + i - outputLatencyFrames));
                const double v = schedule.masterVolumeLane >= 0
                    ? schedule.masterLanes[static_cast<std::size_t>(schedule.masterVolumeLane)].valueAt(t, 1.0)
                    : 1.0;
                const double p = schedule.masterPanLane >= 0
                    ? schedule.masterLanes[static_cast<std::size_t>(schedule.masterPanLane)].valueAt(t, 0.0)
                    : 0.0;
                // Panning lowers the opposite side and never raises the other. With pan 0.5 and
                // volume 1, left is halved and right stays whole; at -1, right is silent.
                left[i] *= static_cast<float>(std::min(1.0, 1.0 - p) * v);
                right[i] *= static_cast<float>(v * std::min(1.0, 1.0 + p));
            }
        }
        if (countingIn)
            renderCountInClicks(outLeft, outRight, static_cast<int>(done), count);
        else
            renderMetronomeClick(outLeft, outRight, static_cast<int>(done), count);
        for (int i = 0; i < count; ++i) {
            if (latencyChanged || muteFrames > 0) {
                left[i] = right[i] = 0.0f;
                if (muteFrames > 0)
                    --muteFrames;
            } else if (fadeInFrames > 0) {
                // The gain rises in equal steps and ends at one. With a length of 240, the first
                // frame has 1/240 and the last, when fadeInFrames is 1, has 240/240. The fade
                // waits until the mute has run out.
                const float scale = static_cast<float>(fadeLength - fadeInFrames + 1) / static_cast<float>(fadeLength);
                left[i] *= scale;
                right[i] *= scale;
                --fadeInFrames;
            }
            if (!std::isfinite(left[i]) || !std::isfinite(right[i])) {
                failBlock(PlaybackFailureCode::InvalidAudio);
                return;
            }
            peakL = std::max(peakL, std::abs(left[i]));
            peakR = std::max(peakR, std::abs(right[i]));
        }

        // Previews are added after the mute and the fade, so a latency change in the song does not
        // silence them.
        mixOutputPreviews(left, right, count, blockStartTime + static_cast<double>(done) / sampleRate);
        if (playing) {
            transportPosition += n;
            relocationMuteFrames = std::max<std::int64_t>(0, relocationMuteFrames - n);
        }
        done += n;
        sampleClock += static_cast<std::uint64_t>(n);
        // Worked out from the block's start each time instead of adding up steps, so rounding does
        // not build up over a block cut into many pieces.
        currentTime = blockStartTime + static_cast<double>(done) / sampleRate;
        elapsedSeconds += static_cast<double>(n) / sampleRate;
        noteHistoryPosition();
        if (countingIn) {
            playing = true;
            countInElapsedFrames += n;
            countInRemainingFrames.exchange(countInTotalFrames - countInElapsedFrames);
            if (countInElapsedFrames >= countInTotalFrames) {
                resetClickState();
                countInEndTime.exchange(currentTime);
                // The song's cursors return exactly when the last count-in frame is done, marked
                // as changed so that the next step brings the instruments to the start position.
                for (std::size_t i = 0; i < channels.size(); ++i) {
                    channels[i]->cursor = countInSavedCursors[i];
                    channels[i]->cursorChanged = true;
                }
                liveInput.applyCaptureRequests(0);
            }
        } else {
            liveInput.captureStep(0);
        }
    }

    // The loop above wraps only when it starts another step. A block that ends exactly on the loop
    // end is wrapped here, so the published position already lies inside the loop.
    if (playing && loopEnabled && transportPosition >= loopEnd) {
        transportPosition = loopStart;
        takeCursorsOrFlag(loopStartCursors);
    }
    for (int i = 0; i < frames; ++i) {
        peakL = std::max(peakL, std::abs(outLeft[i]));
        peakR = std::max(peakR, std::abs(outRight[i]));
    }
    // A private offline render's meter has no reader: there only the audio's check remains.
    const bool valid = offlineExport ? loudnessMeter != nullptr && finiteFrames(outLeft, outRight, frames)
                                     : loudnessMeter != nullptr
            && updateLoudnessMeter(*loudnessMeter, outLeft, outRight, static_cast<std::uint64_t>(frames));
    if (!valid) {
        failBlock(PlaybackFailureCode::InvalidAudio);
        return;
    }
    // Clipping comes after the peaks and the loudness are measured, so the meters still show how
    // far the mix went above full scale.
    if (clipOutput)
        for (int i = 0; i < frames; ++i) {
            outLeft[i] = std::clamp(outLeft[i], -1.0f, 1.0f);
            outRight[i] = std::clamp(outRight[i], -1.0f, 1.0f);
        }
    // The notes each instrument holds: the song's as it was sent them, and those an
    // audition or a live key holds. A built-in voice of a held note is that note, and a
    // voice ringing out after its note-off holds none.
    std::uint64_t notes = 0;
    for (std::size_t i = 0; i < channels.size(); ++i)
        notes += heldNotesOf(*channels[i], i < auditionChannelLimit ? &noteAudition.channels[i] : nullptr, liveInput,
                             static_cast<std::int32_t>(i));
    soundingNotes.store(notes, std::memory_order_relaxed);
    publishedPosition.store(transportPosition, std::memory_order_relaxed);
    // The serial is stored after the position and with release order. A reader that acquires it
    // finds a position that already reflects that transport command, not one from before a jump.
    publishedPositionSerial.store(appliedTransportSerial, std::memory_order_release);
    peakLeft.exchange(peakL);
    peakRight.exchange(peakR);
    liveInput.publishTransportSnapshot();
    writeHistoryPosition();
}

} // namespace velmora
