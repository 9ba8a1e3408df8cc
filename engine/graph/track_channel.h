#pragma once

// One channel of the prepared graph (a song track or a routing node) and one
// connection between channels with its compensation delay line. Built by a load on
// the message thread, then read and written by the audio thread only, except the
// control atomics the message thread writes and the published mix state it reads.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/realtime/fallback_voices.h"
#include "engine/graph/plugin_slot.h"
#include "engine/schedule/prepared_schedule.h"
#include "instruments/sampler/sampler_engine.h"

namespace velmora {

inline constexpr int maxSubBlockFrames = 512;

using arrangement_detail::DelayLine;

// Writes the pair into the ring and returns the pair written `length` frames earlier
// (zeros until the ring has filled). Audio thread; no allocation.
inline void delayPair(DelayLine& line, float& left, float& right) noexcept
{
    if (line.length <= 0)
        return;
    const float outLeft = line.fill >= line.length ? line.left[line.position] : 0.0f;
    const float outRight = line.fill >= line.length ? line.right[line.position] : 0.0f;
    line.left[line.position] = left;
    line.right[line.position] = right;
    if (++line.position == line.length)
        line.position = 0;
    if (line.fill < line.length)
        ++line.fill;
    left = outLeft;
    right = outRight;
}

// Reserves `bytes` for the buffer's events and writes them once, so that its pages
// are committed here and not at the audio thread's first event. Message thread.
inline void reserveCommittedMidi(juce::MidiBuffer& buffer, int bytes)
{
    buffer.data.resize(bytes);
    buffer.data.clearQuick();
}

inline void clearDelayLine(DelayLine& line) noexcept
{
    line.position = 0;
    line.fill = 0;
}

struct ChannelTap {
    std::int32_t tap = 0; // pad note, or 128 for a sampler's own output
    std::array<float, maxSubBlockFrames> left{};
    std::array<float, maxSubBlockFrames> right{};
};

// The level of one send, ramped and published as one 64-bit word.
struct SendLevelState {
    std::atomic<float> baseLevel{1.0f}; // the song's level; the message thread rewrites it on a swap
    std::atomic<float> previewLevel{-1.0f}; // -1: none
    float current = 1.0f;
    float target = 1.0f;
    float step = 0.0f;
    std::int32_t rampFrames = 0;
    bool automatedLastBlock = false;
    std::uint32_t flags = 0;
    std::atomic<std::uint64_t> published{0}; // flags << 32 | level bits; bit 32 automated, bit 33 lane bound
};

// The sequence-counted mix state a channel publishes every block.
struct TrackMixState {
    std::atomic<std::uint64_t> sequence{0}; // odd while writing
    std::atomic<float> volume{0.0f};
    std::atomic<float> pan{0.0f};
    std::atomic<float> leftGain{0.0f};
    std::atomic<float> rightGain{0.0f};
    std::atomic<std::uint32_t> flags{0};
};

// A value moving linearly to its target over a fixed number of frames.
struct Ramp {
    float current = 0.0f;
    float target = 0.0f;
    std::int32_t counter = 0;

    void jump(float value) noexcept
    {
        current = target = value;
        counter = 0;
    }
    void aim(float value, std::int32_t frames) noexcept
    {
        if (value == target)
            return;
        target = value;
        counter = frames;
    }
    float advance() noexcept
    {
        if (counter > 0) {
            current += (target - current) / static_cast<float>(counter);
            --counter;
        }
        return current;
    }
};

struct TrackChannel {
    Track track;
    const ScheduledTrack* scheduleTrack = nullptr;
    TrackCursor cursor;
    bool pannedLikeNode = false;
    bool soloExempt = false;
    bool frozen = false;
    bool equalPower = true; // the pan law: equal power, else balance
    bool masterNode = false;
    bool offlineRoutingTarget = false; // a channel of an offline render's closed sub-mix
    std::int32_t kitSourceIndex = -1;

    // Applied latency plan and the planner's working values.
    std::int32_t inputDelay = 0;
    std::int32_t appliedOutputLatency = 0;
    std::int32_t appliedChainLatency = 0;
    std::int64_t chainLatency = 0;
    std::int64_t inputLatency = 0;
    std::int64_t outputLatency = 0;
    DelayLine inputDelayLine;

    // Render buffers.
    std::array<float, maxSubBlockFrames> inputLeft{}, inputRight{};
    std::array<float, maxSubBlockFrames> sidechainLeft{}, sidechainRight{};
    // Leading frames of the input (sidechain) pair that may hold anything but
    // zeros: every writer raises it, the block's clear clears only those. Most
    // channels have no feed, and their clears and meters cost nothing then.
    std::size_t inputWrittenFrames = maxSubBlockFrames;
    std::size_t sidechainWrittenFrames = maxSubBlockFrames;
    std::array<float, maxSubBlockFrames> outputLeft{}, outputRight{};
    std::array<float, maxSubBlockFrames> preFaderLeft{}, preFaderRight{};
    std::array<std::int64_t, maxSubBlockFrames> ticks{}; // the frames' ticks of a channel shifted by latency
    const std::int64_t* blockTicks = nullptr; // this block's tick of each frame: the engine's, or ticks
    juce::AudioBuffer<float> processing;
    bool processingClear = false;
    juce::MidiBuffer midi;
    juce::MidiBuffer slotMidi;

    std::vector<std::unique_ptr<ChannelTap>> taps;
    std::vector<std::int32_t> outgoingRoutes;
    std::vector<std::unique_ptr<SendLevelState>> sends;

    // Playback state.
    TrackCursor sent; // what the instrument has received
    bool cursorChanged = false;
    bool resyncPending = false;
    std::array<bool, 128> soundingNotes{};
    std::array<bool, 120> changedControllers{};
    std::int64_t tailHoldFrames = 0;
    std::atomic<bool> editorOpen{false}; // an outside instrument's live editor is open (message thread writes)
    bool receivesLiveMidi = false;
    bool sustainResendPending = false; // a live key was released under the song's pedal

    std::vector<std::unique_ptr<arrangement_detail::Processor>> slots;
    FallbackVoiceBank voices;
    std::unique_ptr<SamplerEngine> sampler; // the track's built-in sampler, when it plays one
    std::vector<float> reverbLeft, reverbRight;
    std::size_t reverbLeftPosition = 0, reverbRightPosition = 0;
    double sampleRate = 44100.0;
    std::int32_t midiChannel = 1;
    bool instrumentLoaded = false;
    bool builtinInstrument = false;
    bool vst3Instrument = false;

    // Fader smoothing.
    Ramp leftGain, rightGain, volume, pan;
    bool volumeLaneActive = false;
    bool panLaneActive = false;

    // Meters: input L/R, output L/R, sidechain L/R (decaying peaks). Written by the audio
    // thread, read by the message thread's meter read-out: atomics, release/acquire.
    std::array<std::atomic<float>, 6> meters{};
    std::atomic<float> postFaderPeakLeft{0.0f}, postFaderPeakRight{0.0f};

    // Controls written by the message thread.
    std::atomic<float> volumeControl{1.0f};
    std::atomic<float> panControl{0.0f};
    std::atomic<bool> mutedControl{false};
    std::atomic<bool> soloedControl{false};

    TrackMixState mixState;
};

struct PreparedRoute {
    std::int32_t source = 0;
    std::int32_t target = -1; // -1: the stereo output
    std::int32_t sendIndex = -1;
    std::int32_t tapIndex = -1;
    std::int32_t tapLatency = 0;
    bool preFader = false;
    bool sidechain = false;
    DelayLine delay;
    float auditionGain = 1.0f;
    float auditionTarget = 1.0f;
    std::int32_t auditionRampFrames = 0;
};

// Offline range renders only: a channel fed straight to the outputs.
struct OutputFeeder {
    std::int32_t channel = 0;
    DelayLine delay;
};

// Equal power: cos/sin((pan + 1) pi/4); balance: min(1, 1 -+ pan).
inline std::pair<double, double> panLawGains(bool equalPower, double pan) noexcept
{
    if (!equalPower)
        return {std::min(1.0, 1.0 - pan), std::min(1.0, 1.0 + pan)};
    constexpr double quarterPi = 0.7853981633974483;
    return {std::cos((pan + 1.0) * quarterPi), std::sin((pan + 1.0) * quarterPi)};
}

} // namespace velmora
