// Rendering one sub-block of every channel in the graph's order: MIDI into the
// instrument slot or the fallback voices, audio clips, inserts, the fader with its
// lanes and 5 ms smoothing, then the routes through their compensation delays.
// Audio thread only: no allocation, no lock.

#include <algorithm>
#include "model/timing/time_base.h"
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/realtime/builtin_voice_controls.h"
#include "engine/arrangement/engine_impl.h"
#include "engine/monitoring/live_midi_monitor.h"
#include "engine/schedule/schedule_playback.h"
#include "engine/realtime/track_sampler.h"
#include "engine/realtime/track_workers.h"
#include "instruments/drum_pad_output_source.h"
#include "model/audio/audio_clip_queries.h"
#include "storage/media/audio_asset.h"

namespace velmora {
namespace {

// Plain int copies of the enum values, so that they can serve as case labels for an event's kind.
// A kind that matches none of the three reaches the default branch of those switches, which treats
// it as pitch bend.
constexpr int noteOffKind = static_cast<int>(ScheduleEventKind::NoteOff);
constexpr int controllerKind = static_cast<int>(ScheduleEventKind::Controller);
constexpr int noteOnKind = static_cast<int>(ScheduleEventKind::NoteOn);

// An index outside the track's lanes counts as no lane, so callers can pass -1 for "none". A lane
// without points is inactive even in read mode; the fader or send then follows its control
// instead.
bool laneActive(const ScheduledTrack& track, std::int32_t index) noexcept
{
    if (index < 0 || static_cast<std::size_t>(index) >= track.lanes.size())
        return false;
    const AutomationLane& lane = track.lanes[static_cast<std::size_t>(index)].lane;
    return lane.readMode == static_cast<std::int32_t>(AutomationReadMode::Read) && !lane.points.empty();
}

// The largest magnitude; a NaN never wins a comparison and so is passed over.
// Eight running maxima instead of one: the largest of a set does not depend on
// the order it is taken in, and eight chains do not wait on each other.
float peakOf(const float* data, int frames, float gain = 1.0f) noexcept
{
    float lanes[8] = {};
    int i = 0;
    // The running maximum stands first in std::max, which returns its first argument when the
    // comparison with a NaN is false; swapped, a NaN would get in. With 20 frames this loop takes
    // 0 to 15 and the next one 16 to 19.
    for (; i + 8 <= frames; i += 8)
        for (int j = 0; j < 8; ++j)
            lanes[j] = std::max(lanes[j], std::abs(data[i + j] * gain));
    float peak = 0.0f;
    for (; i < frames; ++i)
        peak = std::max(peak, std::abs(data[i] * gain));
    for (const float lane : lanes)
        peak = std::max(peak, lane);
    return peak;
}

// The settled fader's pass over one side: the pre-fader copy (zeros when not
// audible), the output sum, and the output's peak as peakOf takes it (eight
// running maxima, here in two vectors of four), in one loop.
float mixSettled(const float* in, float* pre, float* out, float gain, int frames, bool audible) noexcept
{
    using Floats = float __attribute__((vector_size(16)));
    using Bits = std::int32_t __attribute__((vector_size(16)));
    // Clearing the top bit of an IEEE float gives its magnitude, without a branch.
    const Bits magnitude = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    // The mask keeps the bits of the pre-fader copy or turns them into 0.0. It does not touch the
    // output sum: for an inaudible channel that is silenced by the gain, which has settled at 0 by
    // the time the caller takes this path.
    const Bits keepBits = audible ? Bits{-1, -1, -1, -1} : Bits{};
    Floats low{}, high{};
    int i = 0;
    const auto step = [&](int at, Floats& lanes) {
        Floats v, o, sum;
        // The loads and stores go through memcpy because the sub-block may start at an address
        // that is not 16-byte aligned.
        std::memcpy(&v, in + at, sizeof v);
        std::memcpy(&sum, out + at, sizeof sum);
        o = v * gain;
        sum += o;
        std::memcpy(out + at, &sum, sizeof sum);
        const Floats copy = reinterpret_cast<Floats>(reinterpret_cast<Bits>(v) & keepBits);
        std::memcpy(pre + at, &copy, sizeof copy);
        const Floats a = reinterpret_cast<Floats>(reinterpret_cast<Bits>(o) & magnitude);
        // The comparison picks per element. It is false for a NaN, so the old maximum stays, as in
        // peakOf.
        lanes = lanes < a ? a : lanes;
    };
    for (; i + 8 <= frames; i += 8) {
        step(i, low);
        step(i + 4, high);
    }
    float peak = 0.0f;
    for (; i < frames; ++i) {
        const float o = in[i] * gain;
        pre[i] = audible ? in[i] : 0.0f;
        out[i] += o;
        peak = std::max(peak, std::abs(o));
    }
    for (int j = 0; j < 4; ++j)
        peak = std::max({peak, low[j], high[j]});
    return peak;
}

// Whether no sample is infinite or NaN: |x| <= the largest float, four at a time.
bool allFinite(const float* data, int frames) noexcept
{
    using Floats = float __attribute__((vector_size(16)));
    using Bits = std::int32_t __attribute__((vector_size(16)));
    const Bits magnitude = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    const float largest = std::numeric_limits<float>::max();
    // Starts as all ones and is narrowed by AND: a comparison yields all ones for a finite element
    // and zero for an infinity or a NaN, so one bad sample leaves a zero to the end. An empty
    // buffer counts as finite.
    Bits finite = {-1, -1, -1, -1};
    int i = 0;
    for (; i + 4 <= frames; i += 4) {
        Floats v;
        std::memcpy(&v, data + i, sizeof v);
        finite &= reinterpret_cast<Floats>(reinterpret_cast<Bits>(v) & magnitude) <= largest;
    }
    bool all = (finite[0] & finite[1] & finite[2] & finite[3]) != 0;
    for (; i < frames; ++i)
        all &= std::isfinite(data[i]);
    return all;
}

// The value a controller takes when a song state says nothing about it: volume (7) and expression
// (11) full, pan (10) in the centre, others 0.
std::int32_t controllerDefault(std::int32_t controller) noexcept
{
    return controller == 7 || controller == 11 ? 127 : controller == 10 ? 64 : 0;
}

// Controllers that must not be sent a default when a state leaves them undefined. Data entry (6,
// 38) and 96 to 101 act on a registered or non-registered parameter, and those from 120 up are
// commands: 120 with value 0 would silence the channel rather than restore anything.
bool keepsOnReset(std::int32_t cc) noexcept
{
    return cc == 6 || cc == 38 || (cc >= 96 && cc <= 101) || cc >= 120;
}

// Packs the send's flags into the upper and the level's float bits into the lower 32 bits of one
// atomic word, so a reader gets a level and flags that belong together. Level 1.0 (0x3F800000)
// with flags 3 is stored as 0x000000033F800000.
void publishSendWord(TrackChannel& c, const PreparedRoute& route) noexcept
{
    if (route.sendIndex < 0)
        return;
    SendLevelState& send = *c.sends[static_cast<std::size_t>(route.sendIndex)];
    std::uint32_t bits = 0;
    std::memcpy(&bits, &send.current, sizeof bits);
    send.published.store((static_cast<std::uint64_t>(send.flags) << 32) | bits, std::memory_order_release);
}

// A send whose level holds still for the whole sub-block: no lane, no ramp, no new target.
bool sendIsSteady(const TrackChannel& c, const PreparedRoute& route) noexcept
{
    // The route must carry a send index of 0 or more; emitRoute tests that before it asks.
    const SendLevelState& s = *c.sends[static_cast<std::size_t>(route.sendIndex)];
    const ScheduledTrack& track = *c.scheduleTrack;
    const std::int32_t lane = static_cast<std::size_t>(route.sendIndex) < track.sendLanes.size()
        ? track.sendLanes[static_cast<std::size_t>(route.sendIndex)]
        : -1;
    const float preview = s.previewLevel.load(std::memory_order_relaxed);
    // A preview level of 0 or more overrides the stored level, 0 included; a negative one means
    // that no preview is running.
    const float target = preview >= 0.0f ? preview : s.baseLevel.load(std::memory_order_relaxed);
    return !laneActive(track, lane) && s.rampFrames == 0 && !s.automatedLastBlock && target == s.target;
}

// Copies each tapped pad of the instrument into its tap and takes it out of the
// channel's mix, so a pad routed to its own channel is not heard twice.
bool takePadOutputs(TrackChannel& c, juce::AudioPluginInstance& instrument, int frames) noexcept
{
    // False is returned when the instrument offers no pad outputs, when those it holds are for
    // another frame count, or when a tapped pad is not found. runSlots turns that into a playback
    // failure, so a partly subtracted mix is not played on.
    const auto* pads = dynamic_cast<const DrumPadOutputSource*>(&instrument);
    if (pads == nullptr || pads->padOutputFrames() != frames)
        return false;
    float* left = c.processing.getWritePointer(0);
    float* right = c.processing.getWritePointer(1);
    for (auto& tap : c.taps) {
        int found = -1;
        for (int pad = 0; pad < pads->padOutputCount() && found < 0; ++pad)
            if (pads->padOutputNote(pad) == tap->tap)
                found = pad;
        const float* padLeft = found < 0 ? nullptr : pads->padOutputChannel(found, 0);
        const float* padRight = found < 0 ? nullptr : pads->padOutputChannel(found, 1);
        if (padLeft == nullptr || padRight == nullptr)
            return false;
        for (int i = 0; i < frames; ++i) {
            tap->left[static_cast<std::size_t>(i)] = padLeft[i];
            tap->right[static_cast<std::size_t>(i)] = padRight[i];
            // Subtracting works because the channel still holds the instrument's untouched output,
            // in which the pad is contained; after an insert or the compensation delay the samples
            // would no longer cancel.
            left[i] -= padLeft[i];
            right[i] -= padRight[i];
        }
    }
    return true;
}

} // namespace

// A pitch a musician holds (a live key, or an audition note that shares the
// instrument's channel: built-in instruments hear auditions on their own channel) is
// neither struck again nor cut by the song; the song's state still follows its notes.
bool ArrangementEngine::Impl::pitchHeldByMusician(const TrackChannel& c, std::int32_t index, int pitch) const noexcept
{
    if (liveInput.liveNoteHeld(index, pitch))
        return true;
    // The index is checked against the audition limit before it is used, so a channel beyond that
    // limit, or one given as -1, can be held by live keys alone.
    return !c.builtinInstrument && index >= 0 && static_cast<std::size_t>(index) < auditionChannelLimit && pitch >= 0
        && pitch < 128
        && noteAudition.channels[static_cast<std::size_t>(index)].held[static_cast<std::size_t>(pitch)] != 0;
}

void ArrangementEngine::Impl::publishMixState(TrackChannel& c, float volume, float pan, float left, float right,
                                              std::uint32_t flags) noexcept
{
    TrackMixState& s = c.mixState;
    // A sequence lock: the count is odd while the fields are being written and even again
    // afterwards, for example 8, 9, 10. A reader that sees an odd count, or different counts
    // before and after its read, must read again. The count is loaded and then stored, not
    // incremented atomically, so a channel may have one writer at a time.
    const std::uint64_t sequence = s.sequence.load(std::memory_order_relaxed);
    s.sequence.store(sequence + 1, std::memory_order_relaxed);
    // Keeps the field stores below from becoming visible ahead of the odd count; without it a
    // reader could take new fields for a finished older set.
    std::atomic_thread_fence(std::memory_order_release);
    s.volume.store(volume, std::memory_order_relaxed);
    s.pan.store(pan, std::memory_order_relaxed);
    s.leftGain.store(left, std::memory_order_relaxed);
    s.rightGain.store(right, std::memory_order_relaxed);
    s.flags.store(flags | 32u, std::memory_order_relaxed);
    s.sequence.store(sequence + 2, std::memory_order_release);
}

// The offset counts frames from the start of the sub-block. Events added at the same offset keep
// the order in which they were added, which the pedal, controller and note sequences in the resync
// methods depend on.
void ArrangementEngine::Impl::sendMidi(TrackChannel& c, const juce::MidiMessage& message, int offset) noexcept
{
    c.midi.addEvent(message, offset);
}

// Clears what the last sub-block left, renders the channels either on the workers or one by one in
// processing order, and finally rebuilds the output if there are output feeders. A playback
// failure ends it early with the output as it stands.
void ArrangementEngine::Impl::renderTrackBlocks(int frames, float* outLeft, float* outRight, int offset)
{
    // The meters fall by 24 dB per second whatever the block length: 480 frames at 48000 Hz give
    // 10^(-0.012), about 0.973, which is 0.24 dB in 10 ms.
    const float decay = static_cast<float>(std::pow(10.0, frames * -24.0 / (sampleRate * 20.0)));
    bool anySolo = false;
    const TrackWorkers* parallel = tracksRenderInParallel() ? trackWorkers.get() : nullptr;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        TrackChannel& c = *channels[i];
        const auto n = static_cast<std::size_t>(frames);
        // Clears just the frames that were written last time; the rest of these buffers is zero
        // already. Whoever writes an input must therefore raise its count, as emitRoute does, or
        // old audio stays in the sum.
        std::fill_n(c.inputLeft.begin(), c.inputWrittenFrames, 0.0f);
        std::fill_n(c.inputRight.begin(), c.inputWrittenFrames, 0.0f);
        std::fill_n(c.sidechainLeft.begin(), c.sidechainWrittenFrames, 0.0f);
        std::fill_n(c.sidechainRight.begin(), c.sidechainWrittenFrames, 0.0f);
        c.inputWrittenFrames = 0;
        c.sidechainWrittenFrames = 0;
        // A position of -1 marks a channel outside the processing order; no task renders it, so
        // its output has to be cleared here.
        if (parallel == nullptr || parallel->positionOf[i] < 0) { // else its task clears them
            std::fill_n(c.outputLeft.begin(), n, 0.0f);
            std::fill_n(c.outputRight.begin(), n, 0.0f);
        }
        // The solo state of all channels has to be known before the first one renders, because one
        // solo anywhere can decide whether another channel is audible.
        anySolo = anySolo || c.soloedControl.load(std::memory_order_relaxed);
    }
    monitorInputs(frames, offset);

    // The pointers are moved to the sub-block's offset before the call, so the workers index from
    // 0. A false result means there is no valid plan, and nothing has been rendered yet.
    if (!renderTrackBlocksInParallel(frames, outLeft + offset, outRight + offset, anySolo, decay))
        for (const std::int32_t index : processingOrder) {
            TrackChannel& c = *channels[static_cast<std::size_t>(index)];
            const bool audible = isChannelAudible(index, anySolo);
            renderChannelInOrder(index, frames, audible, decay);
            if (failureCode.load(std::memory_order_relaxed) != 0)
                return;
            for (const std::int32_t r : c.outgoingRoutes)
                emitRoute(c, routes[static_cast<std::size_t>(r)], audible, outLeft + offset, outRight + offset, frames);
        }
    if (failureCode.load(std::memory_order_relaxed) != 0)
        return;

    // With output feeders the sum that the output routes made is discarded and rebuilt from the
    // feeders' post-fader outputs, each through its own delay.
    if (!outputFeeders.empty()) {
        std::fill_n(outLeft + offset, frames, 0.0f);
        std::fill_n(outRight + offset, frames, 0.0f);
        for (OutputFeeder& feeder : outputFeeders) {
            const TrackChannel& c = *channels[static_cast<std::size_t>(feeder.channel)];
            for (int i = 0; i < frames; ++i) {
                float left = c.outputLeft[static_cast<std::size_t>(i)];
                float right = c.outputRight[static_cast<std::size_t>(i)];
                // The delay changes its arguments in place, hence the local copies: the channel's
                // output buffers stay as rendered for the meters and for later readers.
                delayPair(feeder.delay, left, right);
                outLeft[offset + i] += left;
                outRight[offset + i] += right;
            }
        }
    }
}

void ArrangementEngine::Impl::renderChannelInOrder(std::int32_t index, int frames, bool audible, float decay)
{
    TrackChannel& c = *channels[static_cast<std::size_t>(index)];
    // A channel heard late through latency compensation reads its automation from that much
    // earlier in the song. With position 10000 and latency 256, frame 3 takes the tick of frame
    // 9747, before any wrapping. While stopped the frames share one position.
    if (c.appliedOutputLatency != 0) {
        if (readsFrameTicks(*c.scheduleTrack))
            for (int i = 0; i < frames; ++i)
                c.ticks[static_cast<std::size_t>(i)] =
                    tickAtFrame(wrapLatencyPosition(transportPosition + (playing ? i : 0) - c.appliedOutputLatency));
        // Set even when the ticks were not refilled: that happens for a track that does not read
        // them.
        c.blockTicks = c.ticks.data();
    } else {
        c.blockTicks = frameTicks.data();
    }
    renderTrackChannel(c, frames, audible, index);
    if (failureCode.load(std::memory_order_relaxed) != 0)
        return;

    const float* meterSources[6] = {c.inputLeft.data(),   c.inputRight.data(),    c.outputLeft.data(),
                                    c.outputRight.data(), c.sidechainLeft.data(), c.sidechainRight.data()};
    // Input and sidechain nobody wrote this block are zeros: their peak is 0.
    const bool written[6] = {c.inputWrittenFrames > 0,     c.inputWrittenFrames > 0,    true, true,
                             c.sidechainWrittenFrames > 0, c.sidechainWrittenFrames > 0};
    // A meter holds the larger of its decayed old value and the new peak: 0.8 with a decay of
    // 0.973 and a block peak of 0.5 becomes about 0.778. A failed render returns before this and
    // leaves the meters alone.
    for (std::size_t m = 0; m < 6; ++m)
        c.meters[m].store(std::max(c.meters[m].load(std::memory_order_relaxed) * decay,
                                   written[m] ? peakOf(meterSources[m], frames) : 0.0f),
                          std::memory_order_release);
}

// Adds one route's signal to its target's input or sidechain, or to the output. It also advances
// the state that belongs to the route (send ramp, delay line, audition ramp), so it must run once
// per route and sub-block.
void ArrangementEngine::Impl::emitRoute(TrackChannel& c, PreparedRoute& route, bool audible, float* outLeft,
                                        float* outRight, int frames) noexcept
{
    // A channel with the offline flag set sends its main signal only to channels that carry the
    // flag too, and not to the output. Its sidechain routes still run, since the processors they
    // key would otherwise sound different.
    if (c.offlineRoutingTarget && !route.sidechain
        && (route.target < 0 || !channels[static_cast<std::size_t>(route.target)]->offlineRoutingTarget))
        return;
    const float* sourceLeft = c.outputLeft.data();
    const float* sourceRight = c.outputRight.data();
    // A tap takes precedence over the pre-fader choice; without either the route carries the
    // post-fader output.
    if (route.tapIndex >= 0) {
        sourceLeft = c.taps[static_cast<std::size_t>(route.tapIndex)]->left.data();
        sourceRight = c.taps[static_cast<std::size_t>(route.tapIndex)]->right.data();
    } else if (route.preFader) {
        sourceLeft = c.preFaderLeft.data();
        sourceRight = c.preFaderRight.data();
    }
    // The destination stays null for a sidechain route without a target channel. Nothing is summed
    // then, but the send level and the delay below still move on.
    float* destLeft = nullptr;
    float* destRight = nullptr;
    if (route.target < 0) {
        if (!route.sidechain) {
            destLeft = outLeft;
            destRight = outRight;
        }
    } else {
        TrackChannel& t = *channels[static_cast<std::size_t>(route.target)];
        destLeft = route.sidechain ? t.sidechainLeft.data() : t.inputLeft.data();
        destRight = route.sidechain ? t.sidechainRight.data() : t.inputRight.data();
        std::size_t& written = route.sidechain ? t.sidechainWrittenFrames : t.inputWrittenFrames;
        written = std::max(written, static_cast<std::size_t>(frames));
        // The target inherits the longer tail hold. Its fader passes audio while stopped only for
        // as long as its own hold lasts, so without this a bus would cut off the tail of a channel
        // that feeds it.
        t.tailHoldFrames = std::max(t.tailHoldFrames, c.tailHoldFrames);
    }
    // The post-fader output already contains the mute, through its gain. Taps are taken ahead of
    // the fader and do not, so audibility has to be applied here for routes that do not carry the
    // whole channel.
    const bool wholeChannel = route.tapIndex < 0 && !route.preFader;
    // The common case (an output or bus feed at unity, no delay, no audition ramp)
    // is a plain sum.
    if (route.delay.length == 0 && route.auditionRampFrames == 0 && (wholeChannel || audible)
        && (route.sendIndex < 0 || sendIsSteady(c, route))) {
        // Tick 0 will do: a steady send has no active lane, so the tick is not looked at, and one
        // call gives the level for the whole sub-block.
        const float g = route.sendIndex < 0 ? 1.0f : sendLevelAt(c, route, 0);
        if (destLeft != nullptr) {
            juce::FloatVectorOperations::addWithMultiply(destLeft, sourceLeft, g * route.auditionGain, frames);
            juce::FloatVectorOperations::addWithMultiply(destRight, sourceRight, g * route.auditionGain, frames);
        }
        publishSendWord(c, route);
        return;
    }
    for (int i = 0; i < frames; ++i) {
        // An inaudible tap or pre-fader route feeds zeros rather than skipping the loop, so that
        // its delay line empties instead of releasing old audio when the channel becomes audible
        // again.
        const float g = (wholeChannel || audible) ? sendLevelAt(c, route, c.blockTicks[i]) : 0.0f;
        float left = g * sourceLeft[i];
        float right = g * sourceRight[i];
        delayPair(route.delay, left, right);
        if (route.auditionRampFrames > 0) {
            // A linear ramp: the remaining distance divided by the remaining frames. From 0 to 1
            // in 4 frames it gives 0.25, 0.5, 0.75 and 1, and the last step divides by 1 and so
            // ends on the target.
            route.auditionGain +=
                (route.auditionTarget - route.auditionGain) / static_cast<float>(route.auditionRampFrames);
            --route.auditionRampFrames;
        }
        if (destLeft != nullptr) {
            destLeft[i] += left * route.auditionGain;
            destRight[i] += right * route.auditionGain;
        }
    }
    publishSendWord(c, route);
}

// Gives the level for one frame and moves the send's ramp on by one, so it has to be called once
// per frame while a ramp runs. A route that is no send has level 1.
float ArrangementEngine::Impl::sendLevelAt(TrackChannel& c, const PreparedRoute& route, std::int64_t tick) noexcept
{
    if (route.sendIndex < 0)
        return 1.0f;
    SendLevelState& s = *c.sends[static_cast<std::size_t>(route.sendIndex)];
    const float preview = s.previewLevel.load(std::memory_order_relaxed);
    const float target = preview >= 0.0f ? preview : s.baseLevel.load(std::memory_order_relaxed);
    const ScheduledTrack& track = *c.scheduleTrack;
    const std::int32_t lane = static_cast<std::size_t>(route.sendIndex) < track.sendLanes.size()
        ? track.sendLanes[static_cast<std::size_t>(route.sendIndex)]
        : -1;
    if (!laneActive(track, lane)) {
        // The second condition starts a ramp when a lane has just stopped driving the level, even
        // if the target itself is unchanged: the current level is then still where the automation
        // left it.
        if (target != s.target || s.automatedLastBlock) {
            s.target = target;
            // 5 ms, or 240 frames at 48000 Hz, and at least 1 so that the division below has a
            // divisor.
            s.rampFrames = std::max(1, static_cast<std::int32_t>(sampleRate * 0.005));
        }
        if (s.rampFrames > 0) {
            s.current += (s.target - s.current) / static_cast<float>(s.rampFrames);
            --s.rampFrames;
        }
        s.automatedLastBlock = false;
    } else {
        s.current = static_cast<float>(track.lanes[static_cast<std::size_t>(lane)].lane.valueAt(
            tick, c.track.sends[static_cast<std::size_t>(route.sendIndex)].gain));
        // Drops a ramp begun before the lane took over; it would otherwise resume with stale
        // counts once the lane ends.
        s.rampFrames = 0;
        s.automatedLastBlock = true;
    }
    // Bit 0: automation drives the level; bit 1: a usable lane is bound (it drives
    // the level exactly when it is usable, so the two go together).
    s.flags = s.automatedLastBlock ? 3u : 0u;
    return s.current;
}

// Builds one channel's sound in a fixed order: input, state changes and events as MIDI, built-in
// voices or clips, then the slots and the fader. State corrections come before the events of the
// sub-block because both are added to the same MIDI buffer and compared against the same record of
// what was sent.
void ArrangementEngine::Impl::renderTrackChannel(TrackChannel& c, int frames, bool audible, std::int32_t index)
{
    const auto n = static_cast<std::size_t>(frames);
    // A frozen channel gives silence. Its output buffers were cleared beforehand and are left so,
    // and the published gains are 0; pending resyncs, MIDI and slots are not touched.
    if (c.frozen) {
        c.postFaderPeakLeft.store(0.0f, std::memory_order_relaxed);
        c.postFaderPeakRight.store(0.0f, std::memory_order_relaxed);
        std::fill_n(c.preFaderLeft.begin(), n, 0.0f);
        std::fill_n(c.preFaderRight.begin(), n, 0.0f);
        publishMixState(c, c.volume.current, c.pan.current, 0.0f, 0.0f,
                        (c.mutedControl.load() ? 4u : 0u) | (c.soloedControl.load() ? 8u : 0u));
        return;
    }
    // Channels past the stereo pair are only seen by slots.
    const int used = c.slots.empty() ? 2 : c.processing.getNumChannels();
    for (int ch = 0; ch < used; ++ch)
        juce::FloatVectorOperations::clear(c.processing.getWritePointer(ch), frames);
    float* left = c.processing.getWritePointer(0);
    float* right = c.processing.getWritePointer(1);
    // These channels start from the sum their feeding routes left. Other tracks start from
    // silence, and what they play is added below.
    if (c.pannedLikeNode || c.track.kind == 1) {
        std::copy_n(c.inputLeft.begin(), n, left);
        std::copy_n(c.inputRight.begin(), n, right);
    }
    for (auto& tap : c.taps) {
        std::fill_n(tap->left.begin(), n, 0.0f);
        std::fill_n(tap->right.begin(), n, 0.0f);
    }
    c.midi.clear();
    // Remembered before the resync clears the flag, because the delivery of live notes below needs
    // to know that one took place.
    const bool reset = c.resyncPending;
    if (c.resyncPending)
        resyncTrackChannel(c, index);
    // After a resync in this same sub-block this finds no difference: the resync has set the sent
    // state to the cursor, or to the empty state when stopped, which is what gets compared here.
    if (c.cursorChanged)
        applyCursorChange(c, index);
    // Audition notes before the song's events: a pitch the song strikes in this very
    // block is held by the audition then and given way to, not taken for sounding.
    if (c.track.kind == 0 && !c.pannedLikeNode)
        deliverLiveNotes(c, reset, index);
    // After a relocation cleared the hold: an open editor keeps its channel rendering.
    if (c.editorOpen.load(std::memory_order_acquire))
        c.tailHoldFrames = static_cast<std::int64_t>(sampleRate * 10.0);

    // An empty range unless the transport plays. The built-in voices then get no song events but
    // still render, so releases and live notes sound while stopped.
    std::uint64_t firstEvent = c.cursor.eventsApplied;
    std::uint64_t endEvent = firstEvent;
    if (playing)
        dispatchScheduleEvents(c, frames, index, firstEvent, endEvent);
    else
        chaseAutomation(c);
    // The built-in voices read the event range from the schedule itself rather than from the MIDI
    // buffer, which goes to the slots. What is sent to one therefore has to be given to the other
    // separately, as the resync methods do.
    if (c.track.kind == 0 && !c.pannedLikeNode && !c.instrumentLoaded)
        renderBuiltinVoices(c, frames, firstEvent, endEvent);
    if (c.track.kind == 1 && playing && !c.pannedLikeNode)
        renderAudioClips(c, frames);
    // What the musician plays follows the song's events of the same frame, so a live
    // controller or pedal meeting the song's wins; a pedal resend follows the live note-off.
    liveInput.mergeLiveMidi(index, c.midi);
    if (c.sustainResendPending) {
        resendSustain(c, c.sent, nullptr, index);
        c.sustainResendPending = false;
    }
    // For a channel with an instrument plug-in runSlots applies this delay after the first slot
    // instead; the two conditions exclude each other, so the signal is delayed once.
    if (!c.pannedLikeNode && !c.instrumentLoaded)
        applyChannelCompensationDelay(c, frames);
    applyParameterAutomation(c);
    // False means that a failure has been published; the fader is skipped and the channel's output
    // stays at zero.
    if (!runSlots(c, frames, index))
        return;
    applyFader(c, frames, audible, index);
}

void ArrangementEngine::Impl::dispatchScheduleEvents(TrackChannel& c, int frames, std::int32_t index,
                                                     std::uint64_t& firstEvent, std::uint64_t& endEvent) noexcept
{
    const ScheduledTrack& track = *c.scheduleTrack;
    const auto heldByMusician = [&](int pitch) { return pitchHeldByMusician(c, index, pitch); };
    advanceCursor(c.cursor, track, transportPosition); // events before the block pass silently
    firstEvent = c.cursor.eventsApplied;
    advanceCursor(c.cursor, track, transportPosition + frames);
    endEvent = c.cursor.eventsApplied;
    for (std::uint64_t e = firstEvent; e < endEvent; ++e) {
        const ScheduleEvent& event = track.events[static_cast<std::size_t>(e)];
        // Schedule frames are absolute and MIDI offsets relative: an event at frame 96120 in a
        // sub-block starting at 96000 gets offset 120.
        const int offset = static_cast<int>(event.frame - transportPosition);
        const int pitch = std::clamp(event.number, 0, 127);
        switch (event.kind) {
        case noteOnKind:
            // The velocity is kept at 1 or more because a MIDI note-on with velocity 0 means
            // note-off. The pitch is marked as sounding even when a musician holds it and nothing
            // is sent.
            if (!heldByMusician(pitch))
                sendMidi(c,
                         juce::MidiMessage::noteOn(c.midiChannel, pitch,
                                                   static_cast<juce::uint8>(std::clamp(event.value, 1, 127))),
                         offset);
            c.soundingNotes[static_cast<std::size_t>(pitch)] = true;
            break;
        case noteOffKind:
            // A note-off that does not release the pitch sends nothing and leaves the mark, so
            // another note on the same pitch rings on.
            if (event.releasesPitch) {
                if (!heldByMusician(pitch))
                    sendMidi(c, juce::MidiMessage::noteOff(c.midiChannel, pitch), offset);
                c.soundingNotes[static_cast<std::size_t>(pitch)] = false;
            }
            break;
        case controllerKind:
            if ((event.number == 120 || event.number == 123) && c.receivesLiveMidi) {
                // The song's All Sound Off or All Notes Off ends the song's notes only.
                for (int p = 0; p < 128; ++p)
                    if (c.soundingNotes[static_cast<std::size_t>(p)] && !heldByMusician(p)) {
                        sendMidi(c, juce::MidiMessage::noteOff(c.midiChannel, p), offset);
                        c.soundingNotes[static_cast<std::size_t>(p)] = false;
                    }
                // Leaves the switch before the controller itself is forwarded, which would also
                // end the notes played live.
                break;
            }
            sendMidi(c, juce::MidiMessage::controllerEvent(c.midiChannel, pitch, std::clamp(event.value, 0, 127)),
                     offset);
            // Remembers which controllers the song has moved, so that a resync can put back those
            // the new position does not define. Numbers from 120 up are commands and have no value
            // to restore.
            if (event.number >= 0 && event.number < 120)
                c.changedControllers[static_cast<std::size_t>(event.number)] = true;
            break;
        default:
            sendMidi(c, juce::MidiMessage::pitchWheel(c.midiChannel, std::clamp(event.value, 0, 16383)), offset);
            break;
        }
        // The record follows the event even if it was held back for a musician, so later
        // comparisons start from the song's state and not from what was heard.
        applyScheduleEvent(c.sent, track, event);
    }
}

void ArrangementEngine::Impl::renderBuiltinVoices(TrackChannel& c, int frames, std::uint64_t firstEvent,
                                                  std::uint64_t endEvent) noexcept
{
    const ScheduledTrack& track = *c.scheduleTrack;
    // A sampler takes over the whole sub-block, with the same event range, and neither the
    // fallback voices nor their echo run.
    if (c.sampler) {
        renderSamplerBlock(c, track, transportPosition, frames, firstEvent, endEvent);
        return;
    }
    float* left = c.processing.getWritePointer(0);
    float* right = c.processing.getWritePointer(1);
    std::uint64_t e = firstEvent;
    const std::size_t leftLength = c.reverbLeft.size();
    const std::size_t rightLength = c.reverbRight.size();
    for (int j = 0; j < frames; ++j) {
        // Events due at this frame are applied before its sample is rendered, so a note starts on
        // its exact frame.
        while (e < endEvent && track.events[static_cast<std::size_t>(e)].frame <= transportPosition + j) {
            const ScheduleEvent& event = track.events[static_cast<std::size_t>(e++)];
            // Events that belong to no note carry a negative index, raised to 0 here to keep the
            // lookups in range. When the track lists no identity for a note, note-on uses 0 and
            // note-off uses -1, which matches any identity on that pitch.
            const auto note = static_cast<std::size_t>(std::max(0, event.noteIndex));
            switch (event.kind) {
            case noteOnKind:
                builtinNoteOn(
                    c, event.number, event.value, note < track.chanceValues.size() ? track.chanceValues[note] : 0u,
                    note < track.noteIdentities.size() ? static_cast<std::int32_t>(track.noteIdentities[note]) : 0);
                break;
            case noteOffKind:
                builtinNoteOff(
                    c, event.number,
                    note < track.noteIdentities.size() ? static_cast<std::int32_t>(track.noteIdentities[note]) : -1);
                break;
            case controllerKind:
                if ((event.number == 120 || event.number == 123) && c.receivesLiveMidi)
                    releaseBuiltinVoicesBelow(c, LiveMidiMonitor::voiceTagBase);
                else
                    builtinVoicesControllerChange(c, event.number, event.value);
                break;
            default:
                // Maps the 14-bit wheel to semitones: 0 gives -2, 8192 gives 0 and 16383 just
                // under +2.
                builtinPitchBend(c, (event.value - 8192) * (2.0 / 8192.0));
                break;
            }
        }
        const float u = renderFallbackVoices(c.voices);
        const float w = c.reverbLeft[c.reverbLeftPosition];
        const float x = c.reverbRight[c.reverbRightPosition];
        // Each line stores the new sample plus 14 percent of what the other line just gave out, so
        // repeats change sides while they fade. Reading before writing at the same position makes
        // the delay the full length of the line, and neither line may be empty.
        c.reverbLeft[c.reverbLeftPosition] = x * 0.14f + u;
        c.reverbRight[c.reverbRightPosition] = w * 0.14f + u;
        if (++c.reverbLeftPosition == leftLength)
            c.reverbLeftPosition = 0;
        if (++c.reverbRightPosition == rightLength)
            c.reverbRightPosition = 0;
        // A single voice sample of 1 is heard at once at 0.86 and returns on the left one line
        // length later at 0.075 * 0.86, or 0.0645.
        left[j] += (w * 0.075f + u) * 0.86f;
        right[j] += (x * 0.075f + u) * 0.86f;
    }
}

void ArrangementEngine::Impl::renderAudioClips(TrackChannel& c, int frames) noexcept
{
    float* left = c.processing.getWritePointer(0);
    float* right = c.processing.getWritePointer(1);
    const std::int64_t end = transportPosition + frames;
    // Blocks of disk-backed clips are asked for up to two seconds before the clip starts.
    const auto window = static_cast<std::int64_t>(sampleRate * 2.0);
    for (const ScheduledClip& scheduled : c.scheduleTrack->clips) {
        const AudioClip& clip = scheduled.clip;
        if (!clip.asset)
            continue;
        const double sourceRate = static_cast<double>(clip.asset->sampleRate);
        const auto requestAt = [&](std::int64_t position) {
            if (!clip.asset->isDiskBacked() || scheduled.endFrame <= position
                || scheduled.startFrame >= position + window || clip.frameCount == 0)
                return;
            // Converts the distance from the clip's start into source frames: 48000 engine frames
            // at 48000 Hz are 44100 frames of a 44100 Hz file. For a clip still ahead the distance
            // is 0, so its beginning is requested.
            auto source = static_cast<std::uint64_t>(
                static_cast<double>(std::max<std::int64_t>(0, position - scheduled.startFrame)) * sourceRate
                / sampleRate);
            source = std::min<std::uint64_t>(source, clip.frameCount - 1);
            if (clip.reversed)
                source = clip.frameCount - 1 - source;
            clip.asset->requestBlockAt(clip.sourceStartFrame + source);
        };
        requestAt(transportPosition);
        // Near the loop's end the playback jumps back within the window, so the blocks at the loop
        // start are requested as well.
        if (loopEnabled && loopEnd - transportPosition < window)
            requestAt(loopStart);
        // Tested after the requests, so a muted clip still has its blocks asked for.
        if (clip.muted)
            continue;
        const std::int64_t from = std::max(scheduled.startFrame, transportPosition);
        const std::int64_t to = std::min(scheduled.endFrame, end);
        for (std::int64_t f = from; f < to; ++f) {
            // The time is worked out afresh from whole frames rather than added up, so no rounding
            // error builds up over a long clip.
            const double t = static_cast<double>(f - scheduled.startFrame) / sampleRate;
            const float gain = audioClipFadeGain(clip, t) * clip.gain;
            const double position = t * sourceRate;
            const auto i = static_cast<std::size_t>(f - transportPosition);
            left[i] += audioClipSampleAt(clip, position, 0) * gain;
            right[i] += audioClipSampleAt(clip, position, 1) * gain;
        }
    }
}

void ArrangementEngine::Impl::resendSustain(TrackChannel& c, const TrackCursor& state, const TrackCursor* previous,
                                            std::int32_t index) noexcept
{
    // Lifting the pedal ends the notes that ring through it alone; the second message puts the
    // pedal where the state wants it, with an undefined value (-1) taken as 0.
    sendMidi(c, juce::MidiMessage::controllerEvent(c.midiChannel, 64, 0), 0);
    sendMidi(c, juce::MidiMessage::controllerEvent(c.midiChannel, 64, std::max<std::int32_t>(0, state.controllers[64])),
             0);
    const bool auditionsShareTheChannel =
        !c.builtinInstrument && index >= 0 && static_cast<std::size_t>(index) < auditionChannelLimit;
    for (int p = 0; p < 128; ++p) {
        const auto k = static_cast<std::size_t>(p);
        // Strikes again only what the lifted pedal cut: notes that sound with their key up. If a
        // previous state is given they must sound there too, because the caller starts the notes
        // that are new. For pitch 60 at velocity 90 a note-on is followed at once by a note-off,
        // and the pedal holds it.
        if (state.velocityByPitch[k] == 0 || state.keyDownByPitch[k] != 0
            || (previous != nullptr && previous->velocityByPitch[k] == 0))
            continue;
        sendMidi(c, juce::MidiMessage::noteOn(c.midiChannel, p, state.velocityByPitch[k]), 0);
        // When an audition holds the pitch on this same MIDI channel the note-off is left out,
        // since it would end the musician's note as well.
        if (!auditionsShareTheChannel || noteAudition.channels[static_cast<std::size_t>(index)].held[k] == 0)
            sendMidi(c, juce::MidiMessage::noteOff(c.midiChannel, p), 0);
    }
}

void ArrangementEngine::Impl::applyChannelCompensationDelay(TrackChannel& c, int frames) noexcept
{
    if (c.inputDelayLine.length == 0)
        return;
    float* left = c.processing.getWritePointer(0);
    float* right = c.processing.getWritePointer(1);
    for (int i = 0; i < frames; ++i)
        delayPair(c.inputDelayLine, left[i], right[i]);
}

void ArrangementEngine::Impl::applyParameterAutomation(TrackChannel& c) noexcept
{
    const ScheduledTrack& track = *c.scheduleTrack;
    for (const std::int32_t laneIndex : track.boundLanes) {
        const ScheduledLane& lane = track.lanes[static_cast<std::size_t>(laneIndex)];
        // A lane may point at a slot or a parameter that the channel does not have; both indices
        // are checked and such a lane is skipped.
        if (lane.slotIndex < 0 || static_cast<std::size_t>(lane.slotIndex) >= c.slots.size())
            continue;
        arrangement_detail::Processor& slot = *c.slots[static_cast<std::size_t>(lane.slotIndex)];
        const auto& parameters = slot.instance->getParameters();
        if (lane.parameterIndex < 0 || lane.parameterIndex >= parameters.size())
            continue;
        // The slot works on audio that is late by its position latency, so its automation is read
        // from that much earlier. The position is rounded down to a multiple of 32 frames: 1000
        // becomes 992.
        const std::int64_t s = wrapLatencyPosition(transportPosition - slot.positionLatency);
        const double value = lane.lane.valueAt(tickAtFrame(s - floorMod(s, 32)), lane.preparedValue);
        juce::AudioProcessorParameter* parameter = parameters[lane.parameterIndex];
        // The parameter is set only when it really differs, so a flat lane does not write to the
        // plug-in in each sub-block.
        if (std::abs(value - static_cast<double>(parameter->getValue())) > 0.0000001)
            parameter->setValue(static_cast<float>(value));
    }
}

// While stopped no events are dispatched, so the lanes' values at the playhead are sent from here.
// They are compared with the record of what was sent, which keeps a playhead at rest quiet after
// the first pass.
void ArrangementEngine::Impl::chaseAutomation(TrackChannel& c) noexcept
{
    const ScheduledTrack& track = *c.scheduleTrack;
    const std::int64_t tick = tickAtFrame(transportPosition);
    for (std::size_t k = 0; k < track.lanes.size(); ++k) {
        const AutomationLane& lane = track.lanes[k].lane;
        if (!laneActive(track, static_cast<std::int32_t>(k)))
            continue;
        if (lane.target == static_cast<std::int32_t>(AutomationTarget::MidiController)) {
            const std::int32_t cc = lane.controllerNumber;
            if (cc < 0 || cc > 127 || ((cc == 120 || cc == 123) && c.receivesLiveMidi))
                continue;
            const auto value = static_cast<std::int32_t>(
                std::clamp(std::round(lane.valueAt(tick, controllerDefault(cc) == 127 ? 127.0 : 0.0)), 0.0, 127.0));
            if (c.sent.controllers[static_cast<std::size_t>(cc)] == value)
                continue;
            sendMidi(c, juce::MidiMessage::controllerEvent(c.midiChannel, cc, value), 0);
            builtinVoicesControllerChange(c, cc, value);
            c.sent.controllers[static_cast<std::size_t>(cc)] = static_cast<std::int16_t>(value);
        } else if (lane.target == static_cast<std::int32_t>(AutomationTarget::PitchBend)) {
            // Maps -1..1 onto the 14-bit wheel: -1 gives 0, 0 gives 8191.5, which rounds to the
            // centre 8192, and 1 gives 16383.
            const auto v = static_cast<std::int32_t>(
                std::clamp(std::round((lane.valueAt(tick, 0.0) + 1.0) * 8191.5), 0.0, 16383.0));
            if (c.sent.pitchBend == v)
                continue;
            sendMidi(c, juce::MidiMessage::pitchWheel(c.midiChannel, v), 0);
            builtinPitchBend(c, (v - 8192) * std::ldexp(1.0, -13) * 2.0);
            c.sent.pitchBend = v;
        }
    }
}

// Runs the channel's processors in place, one after the other, on the same buffer. The first slot
// is the instrument if one is loaded, and pad taps and the compensation delay are handled between
// it and the inserts.
bool ArrangementEngine::Impl::runSlots(TrackChannel& c, int frames, std::int32_t index)
{
    if (c.slots.empty())
        return true;
    // The view shares the channel's memory and limits it to this sub-block's frames, so what a
    // plug-in writes is already in place for the next slot.
    juce::AudioBuffer<float> view(c.processing.getArrayOfWritePointers(), c.processing.getNumChannels(), frames);
    float* left = view.getWritePointer(0);
    float* right = view.getWritePointer(1);
    for (std::size_t k = 0; k < c.slots.size(); ++k) {
        arrangement_detail::Processor& slot = *c.slots[k];
        juce::AudioPluginInstance& instance = *slot.instance;
        // Checked before and after processing because a plug-in may announce a new latency from
        // another thread or during the call. This raises the flag and renders on with the prepared
        // delays.
        if (slot.reportedLatency.load(std::memory_order_acquire) != slot.preparedLatency)
            latencyChanged = true;
        // A mono input gets the average of both sides, so equal sides keep their level. After
        // processing, a mono output is copied to the right, which would otherwise hold no valid
        // signal.
        if (instance.getMainBusNumInputChannels() == 1) {
            for (int i = 0; i < frames; ++i)
                left[i] = (left[i] + right[i]) * 0.5f;
            juce::FloatVectorOperations::clear(right, frames);
        }
        if (slot.sidechainAvailable && instance.getBusCount(true) > 1 && instance.getBus(true, 1)->isEnabled()) {
            const int first = instance.getChannelIndexInProcessBlockBuffer(true, 1, 0);
            const int count = instance.getBus(true, 1)->getNumberOfChannels();
            // The plug-in's channel layout is checked against the buffer before the pointers are
            // taken; a sidechain bus that does not fit is left unfed.
            if (first >= 0 && first + count <= view.getNumChannels()) {
                float* sideLeft = view.getWritePointer(first);
                float* sideRight = count > 1 ? view.getWritePointer(first + 1) : nullptr;
                for (int i = 0; i < frames; ++i) {
                    float l = c.sidechainLeft[static_cast<std::size_t>(i)];
                    float r = c.sidechainRight[static_cast<std::size_t>(i)];
                    delayPair(slot.sidechainDelay, l, r);
                    if (sideRight != nullptr) {
                        sideLeft[i] = l;
                        sideRight[i] = r;
                    } else {
                        sideLeft[i] = (l + r) * 0.5f;
                    }
                }
            }
        }
        // Each slot gets a fresh copy of the events, because processBlock may change the buffer it
        // is given and the next slot must still see the channel's own.
        c.slotMidi.clear();
        c.slotMidi.addEvents(c.midi, 0, frames, 0);
        instance.processBlock(view, c.slotMidi);
        if (slot.reportedLatency.load(std::memory_order_acquire) != slot.preparedLatency)
            latencyChanged = true;
        if (instance.getMainBusNumOutputChannels() == 1)
            std::copy_n(left, frames, right);
        if (k == 0 && c.instrumentLoaded) {
            // Pads are taken out directly after the instrument, before the delay and the inserts
            // change the mix they are subtracted from.
            if (!c.taps.empty() && !takePadOutputs(c, instance, frames)) {
                publishPlaybackFailure(PlaybackFailureCode::PadOutputsLost, index);
                return false;
            }
            applyChannelCompensationDelay(c, frames);
        }
    }
    return true;
}

bool ArrangementEngine::Impl::applyFader(TrackChannel& c, int frames, bool audible, std::int32_t index) noexcept
{
    const ScheduledTrack& track = *c.scheduleTrack;
    const float* left = c.processing.getReadPointer(0);
    const float* right = c.processing.getReadPointer(1);
    const float volumeValue = c.volumeControl.load(std::memory_order_relaxed);
    const float panValue = c.panControl.load(std::memory_order_relaxed);
    // Muting is a target of 0 and so runs through the same 5 ms ramp as a fader move, without a
    // jump, as long as no lane drives the fader.
    const float targetVolume = audible ? volumeValue : 0.0f;
    const bool volumeLane = laneActive(track, track.volumeLane);
    const bool panLane = laneActive(track, track.panLane);
    const std::int32_t rampFrames = std::max(1, static_cast<std::int32_t>(sampleRate * 0.005));
    // When a lane has just stopped driving the value, the ramp has to start from the last value it
    // published. This must come before the ramps are aimed, or they would start from where they
    // stood before the lane.
    if (c.volumeLaneActive && !volumeLane)
        c.volume.current = c.mixState.volume.load(std::memory_order_relaxed);
    if (c.panLaneActive && !panLane)
        c.pan.current = c.mixState.pan.load(std::memory_order_relaxed);
    c.volume.aim(targetVolume, rampFrames);
    c.pan.aim(panValue, rampFrames);
    const auto [lawLeft, lawRight] = panLawGains(c.equalPower, panValue);
    const bool lanesTurnedOff = (c.volumeLaneActive && !volumeLane) || (c.panLaneActive && !panLane);
    const auto gainLeft = static_cast<float>(targetVolume * lawLeft);
    const auto gainRight = static_cast<float>(targetVolume * lawRight);
    // Target and counter are set directly so that a full ramp runs from the automated gain to the
    // control's, whatever the old target was.
    if (lanesTurnedOff) {
        c.leftGain.target = gainLeft;
        c.leftGain.counter = rampFrames;
        c.rightGain.target = gainRight;
        c.rightGain.counter = rampFrames;
    } else {
        c.leftGain.aim(gainLeft, rampFrames);
        c.rightGain.aim(gainRight, rampFrames);
    }

    float peakLeft = 0.0f, peakRight = 0.0f;
    float v = volumeValue, p = panValue, lastLeft = 0.0f, lastRight = 0.0f;
    // The short path needs all four ramps at rest, no lane, and each frame active: either playing
    // or with a tail that covers the whole sub-block.
    const bool settled = frames > 0 && !volumeLane && !panLane && c.volume.counter == 0 && c.pan.counter == 0
        && c.leftGain.counter == 0 && c.rightGain.counter == 0 && (playing || c.tailHoldFrames >= frames);
    // A buffer with an infinity or a NaN is left to the loop below, which finds the sample and
    // publishes the failure.
    const bool fast = settled && allFinite(left, frames) && allFinite(right, frames);
    if (fast) {
        // Nothing moves and every frame is active: the loop below with its gains taken once.
        v = c.volume.current;
        p = c.pan.current;
        lastLeft = c.leftGain.current;
        lastRight = c.rightGain.current;
        const float gl = lastLeft, gr = lastRight;
        // Plain pointers, so that the loops need not reload them after every store.
        float* const preLeft = c.preFaderLeft.data();
        float* const preRight = c.preFaderRight.data();
        float* const outLeft = c.outputLeft.data();
        float* const outRight = c.outputRight.data();
        peakLeft = mixSettled(left, preLeft, outLeft, gl, frames, audible);
        peakRight = mixSettled(right, preRight, outRight, gr, frames, audible);
    }
    for (int j = 0; j < frames && !fast; ++j) {
        const auto i = static_cast<std::size_t>(j);
        if (!std::isfinite(left[j]) || !std::isfinite(right[j])) {
            publishPlaybackFailure(PlaybackFailureCode::InvalidAudio, index);
            return false;
        }
        const float rampedVolume = c.volume.advance();
        const float rampedPan = c.pan.advance();
        const float rampedLeft = c.leftGain.advance();
        const float rampedRight = c.rightGain.advance();
        // While stopped a channel sounds only as long as its tail hold: with 100 frames left in a
        // block of 256, frames 0 to 99 pass and the rest are silent. The ramps above advance all
        // the same.
        const bool active = playing || j < c.tailHoldFrames;
        c.preFaderLeft[i] = active && audible ? left[j] : 0.0f;
        c.preFaderRight[i] = active && audible ? right[j] : 0.0f;
        float gl = 0.0f, gr = 0.0f;
        if (!volumeLane && !panLane) {
            v = rampedVolume;
            p = rampedPan;
            if (active) {
                gl = rampedLeft;
                gr = rampedRight;
            }
        } else {
            v = volumeLane ? static_cast<float>(
                    track.lanes[static_cast<std::size_t>(track.volumeLane)].lane.valueAt(c.blockTicks[i], volumeValue))
                           : rampedVolume;
            p = panLane ? static_cast<float>(
                    track.lanes[static_cast<std::size_t>(track.panLane)].lane.valueAt(c.blockTicks[i], panValue))
                        : rampedPan;
            // With a lane the gain is computed from scratch for the frame, and the mute is this
            // condition rather than a ramp. Volume and pan may come from different sources: one
            // from its lane, the other from its ramp.
            if (active && audible) {
                const auto [l, r] = panLawGains(c.equalPower, p);
                gl = static_cast<float>(v * l);
                gr = static_cast<float>(v * r);
            }
        }
        lastLeft = gl;
        lastRight = gr;
        const float outL = left[j] * gl;
        const float outR = right[j] * gr;
        c.outputLeft[i] += outL;
        c.outputRight[i] += outR;
        peakLeft = std::max(peakLeft, std::abs(outL));
        peakRight = std::max(peakRight, std::abs(outR));
    }
    // Audio input monitored on this channel, or any live key, keeps it sounding; the
    // channels the monitored track feeds take its hold through their routes.
    const bool held = channelMonitored(index) || liveInput.anyLiveNoteHeld();
    // A held channel gets ten seconds again in each sub-block, 480000 frames at 48000 Hz.
    // Otherwise the hold runs down by the block length and stops at 0: 300 becomes 44 after 256
    // frames, then 0.
    c.tailHoldFrames =
        held ? static_cast<std::int64_t>(sampleRate * 10.0) : std::max<std::int64_t>(0, c.tailHoldFrames - frames);
    c.postFaderPeakLeft.store(peakLeft, std::memory_order_relaxed);
    c.postFaderPeakRight.store(peakRight, std::memory_order_relaxed);
    c.volumeLaneActive = volumeLane;
    c.panLaneActive = panLane;
    if (volumeLane || panLane) {
        // The ramped gains stood still while the lane drove the sound. They take over its last
        // values, so that the ramp after the lane ends begins at the gain last heard.
        c.leftGain.jump(lastLeft);
        c.rightGain.jump(lastRight);
        c.leftGain.target = lastLeft;
        c.rightGain.target = lastRight;
    }
    const bool muted = c.mutedControl.load(std::memory_order_relaxed);
    const bool soloed = c.soloedControl.load(std::memory_order_relaxed);
    // Flag bits: 1 volume lane active, 2 pan lane active, 4 muted, 8 soloed, 16 the last gain was
    // not zero on at least one side.
    publishMixState(c, v, p, lastLeft, lastRight,
                    (volumeLane ? 1u : 0u) | (panLane ? 2u : 0u) | (muted ? 4u : 0u) | (soloed ? 8u : 0u)
                        | (lastLeft != 0.0f || lastRight != 0.0f ? 16u : 0u));
    return true;
}

// Brings the instrument to the song's state after a break: silence first, then pitch bend and
// controllers, then the notes that should be sounding. The order matters, since the silencing
// messages would undo anything sent before them.
void ArrangementEngine::Impl::resyncTrackChannel(TrackChannel& c, std::int32_t index) noexcept
{
    for (std::size_t p = 0; p < 128; ++p) {
        if (c.soundingNotes[p] && c.vst3Instrument && !pitchHeldByMusician(c, index, static_cast<int>(p)))
            sendMidi(c, juce::MidiMessage::noteOff(c.midiChannel, static_cast<int>(p)), 0);
        c.soundingNotes[p] = false;
    }
    // From here on the sent state is the goal. While stopped it is empty, so no song notes are
    // struck and no controller values follow.
    if (playing)
        c.sent = c.cursor;
    else
        c.sent = TrackCursor{};
    sendMidi(c, juce::MidiMessage::controllerEvent(c.midiChannel, 64, 0), 0);
    if (c.vst3Instrument && playing) {
        // Such an instrument gets its notes ended one by one above, and here a default only for
        // controllers that the song had moved and the new state leaves undefined (-1). The pedal
        // is excluded because it was just sent as 0.
        for (std::int32_t cc = 0; cc < 120; ++cc)
            if (c.changedControllers[static_cast<std::size_t>(cc)] && !keepsOnReset(cc) && cc != 64
                && c.sent.controllers[static_cast<std::size_t>(cc)] < 0)
                sendMidi(c, juce::MidiMessage::controllerEvent(c.midiChannel, cc, controllerDefault(cc)), 0);
    } else {
        // Controller 121 resets the controllers, so it has to go out before the pitch bend and the
        // values sent below.
        sendMidi(c, juce::MidiMessage::controllerEvent(c.midiChannel, 120, 0), 0);
        sendMidi(c, juce::MidiMessage::controllerEvent(c.midiChannel, 123, 0), 0);
        sendMidi(c, juce::MidiMessage::controllerEvent(c.midiChannel, 121, 0), 0);
    }
    c.changedControllers.fill(false);
    sendMidi(c, juce::MidiMessage::pitchWheel(c.midiChannel, std::clamp(c.sent.pitchBend, 0, 16383)), 0);
    builtinPitchBend(c, (c.sent.pitchBend - 8192) * (2.0 / 8192.0));
    for (std::int32_t cc = 0; cc < 128; ++cc) {
        const std::int16_t value = c.sent.controllers[static_cast<std::size_t>(cc)];
        if (value < 0)
            continue;
        sendMidi(c, juce::MidiMessage::controllerEvent(c.midiChannel, cc, value), 0);
        builtinVoicesControllerChange(c, cc, value);
    }
    if (playing) {
        // The pedal's value has gone out with the controllers above, so a note whose key is
        // already up can be struck and released at once and still ring on the pedal.
        for (int p = 0; p < 128; ++p) {
            const std::uint8_t velocity = c.sent.velocityByPitch[static_cast<std::size_t>(p)];
            if (velocity == 0)
                continue;
            sendMidi(c, juce::MidiMessage::noteOn(c.midiChannel, p, velocity), 0);
            if (c.sent.keyDownByPitch[static_cast<std::size_t>(p)] == 0)
                sendMidi(c, juce::MidiMessage::noteOff(c.midiChannel, p), 0);
            c.soundingNotes[static_cast<std::size_t>(p)] = true;
        }
        // The built-in voices are started from the list of held notes instead of from the pitches,
        // because two notes of the same pitch are separate voices with their own identities.
        if (!c.instrumentLoaded)
            for (std::uint32_t h = 0; h < c.sent.heldCount; ++h) {
                const HeldNote& note = c.sent.heldNotes[h];
                builtinNoteOn(c, note.pitch, note.velocity, note.chanceValue,
                              static_cast<std::int32_t>(note.noteIdentity));
                if (!note.keyDown)
                    builtinNoteOff(c, note.pitch, static_cast<std::int32_t>(note.noteIdentity));
            }
    }
    c.resyncPending = false;
}

void ArrangementEngine::Impl::applyCursorChange(TrackChannel& c, std::int32_t index) noexcept
{
    // A stopped transport sounds no notes of the song, as a resync leaves a channel: a
    // jump of the stopped playhead into held notes does not strike them under what a
    // musician plays live.
    static constexpr TrackCursor stopped{};
    const TrackCursor& next = playing ? c.cursor : stopped;
    TrackCursor& sent = c.sent;
    if (next.pitchBend != sent.pitchBend) {
        sendMidi(c, juce::MidiMessage::pitchWheel(c.midiChannel, std::clamp(next.pitchBend, 0, 16383)), 0);
        builtinPitchBend(c, (next.pitchBend - 8192) * (2.0 / 8192.0));
    }
    for (std::int32_t cc = 0; cc < 128; ++cc) {
        const auto k = static_cast<std::size_t>(cc);
        // Unchanged controllers are skipped. One that the new state no longer defines goes to its
        // default, so volume 90 followed by undefined becomes 127, except for those that must keep
        // their value.
        if (next.controllers[k] == sent.controllers[k] || (next.controllers[k] < 0 && keepsOnReset(cc)))
            continue;
        const std::int32_t value = next.controllers[k] >= 0 ? next.controllers[k] : controllerDefault(cc);
        sendMidi(c, juce::MidiMessage::controllerEvent(c.midiChannel, cc, value), 0);
        builtinVoicesControllerChange(c, cc, value);
    }
    bool releasedUnderPedal = false;
    for (int p = 0; p < 128; ++p) {
        const auto k = static_cast<std::size_t>(p);
        if (sent.velocityByPitch[k] != 0 && next.velocityByPitch[k] == 0) {
            if (!pitchHeldByMusician(c, index, p)) {
                sendMidi(c, juce::MidiMessage::noteOff(c.midiChannel, p), 0);
                // Looks at the pedal of the old state, which is still intact because the sent
                // record is replaced at the very end. From 64 up the pedal counts as down.
                releasedUnderPedal = releasedUnderPedal || sent.controllers[64] >= 64;
            }
            c.soundingNotes[k] = false;
        }
    }
    const auto holds = [](const TrackCursor& cursor, std::uint32_t identity) {
        for (std::uint32_t h = 0; h < cursor.heldCount; ++h)
            if (cursor.heldNotes[h].noteIdentity == identity)
                return true;
        return false;
    };
    if (!c.instrumentLoaded) {
        // Voices are matched by note identity, so if one note ends and another of the same pitch
        // begins, the old voice is released and a new one started, although the pitch loops see no
        // change.
        for (std::uint32_t h = 0; h < sent.heldCount; ++h)
            if (!holds(next, sent.heldNotes[h].noteIdentity))
                builtinNoteOff(c, sent.heldNotes[h].pitch, static_cast<std::int32_t>(sent.heldNotes[h].noteIdentity));
        for (std::uint32_t h = 0; h < next.heldCount; ++h) {
            const HeldNote& note = next.heldNotes[h];
            if (holds(sent, note.noteIdentity))
                continue;
            builtinNoteOn(c, note.pitch, note.velocity, note.chanceValue, static_cast<std::int32_t>(note.noteIdentity));
            if (!note.keyDown)
                builtinNoteOff(c, note.pitch, static_cast<std::int32_t>(note.noteIdentity));
        }
    }
    // A note the new state no longer holds would ring on under the pedal after its
    // note-off: the pedal is lifted and set again, and what both states hold through it
    // is struck again.
    if (releasedUnderPedal)
        resendSustain(c, next, &sent, index);
    // Notes new to this state are struck after the pedal has been lifted and set again; struck
    // earlier, those with their key already up would be cut by that lift.
    for (int p = 0; p < 128; ++p) {
        const auto k = static_cast<std::size_t>(p);
        if (next.velocityByPitch[k] != 0 && sent.velocityByPitch[k] == 0) {
            if (!pitchHeldByMusician(c, index, p)) {
                sendMidi(c, juce::MidiMessage::noteOn(c.midiChannel, p, next.velocityByPitch[k]), 0);
                if (next.keyDownByPitch[k] == 0)
                    sendMidi(c, juce::MidiMessage::noteOff(c.midiChannel, p), 0);
            }
            c.soundingNotes[k] = true;
        }
    }
    // The event count is carried over because the copied state brings its own, and the empty
    // stopped state would set it back to its default.
    const std::uint64_t applied = sent.eventsApplied;
    sent = next;
    sent.eventsApplied = applied;
    c.cursorChanged = false;
}

} // namespace velmora
