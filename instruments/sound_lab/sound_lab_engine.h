#pragma once

// The sound-producing core of the Sound Lab instrument: 64 voices rendered sample
// by sample in double precision (48 for MIDI channels, 16 for editor auditions),
// per-channel controller state, smoothed parameters and sixteen stereo pad outputs.
// Owned by the Sound Lab processor; processBlock runs on the audio thread and never
// allocates, locks or waits. Prepare and reset run on the message thread while no
// block is being processed.

#include "instruments/effects/effect_dsp.h"
#include "instruments/sound_lab/sound_lab_patch.h"

#include <array>
#include <bit>
#include <limits>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace juce {
class AudioParameterFloat;
class MidiBuffer;
class MidiMessage;
template <typename Type>
class AudioBuffer;
} // namespace juce

namespace velmora {

// The last result of a costly function and the argument it came from (by its
// bits), so that a sample whose argument holds still reuses it.
struct SoundLabMemo {
    std::uint64_t argument = 0x7FF8000000000001ull; // a NaN no argument has
    double result = 0.0;

    template <class Function>
    double operator()(double x, Function&& function) noexcept
    {
        const auto bits = std::bit_cast<std::uint64_t>(x);
        if (bits != argument) {
            argument = bits;
            result = function(x);
        }
        return result;
    }
};

struct SoundLabVoice {
    std::int32_t note = -1; // -1: free
    std::int32_t channel = 0; // slot 0-15 MIDI channels 1-16, 16 auditions
    std::int32_t pad = 0;
    std::int32_t mode = 0;
    bool held = false;
    std::uint64_t stamp = 0;
    double phase1 = 0.0, phase2 = 0.0, subPhase = 0.0, time = 0.0;
    double frequency = 440.0;
    double velocity = 0.0;
    double noiseLowpass = 0.0;
    double fade = 1.0;
    std::array<double, 6> metalPhases{};
    std::uint32_t noiseState = 1;
    std::int32_t stage = 0; // 0 idle, 1 attack, 2 decay, 3 sustain, 4 release
    std::uint64_t stageSamples = 0;
    double level = 0.0, releaseStart = 0.0;
    double filterS1 = 0.0, filterS2 = 0.0;
    AntialiasedTanh saturator;
    // Synth voices: pitch, detune, filter, drive and velocity terms while they hold.
    SoundLabMemo pitchMemo, detuneMemo, tanMemo, driveMemo, driveRootMemo, velocityMemo;
};

class SoundLabEngine {
public:
    static constexpr int channelSlots = 17;
    static constexpr int auditionSlot = 16;
    static constexpr int voiceCount = 64;
    static constexpr int midiVoiceCount = 48;
    static constexpr int padOutputChannels = 32;

    // The processor appends its parameters in table order.
    std::vector<juce::AudioParameterFloat*> parameters;
    std::atomic<std::uint32_t> parameterSequence{0};
    std::atomic<std::uint64_t> seed{42};
    std::atomic<std::int32_t> lastNote{-1};
    std::array<std::atomic<std::int32_t>, 128> auditionRequest{};
    // Written by the message thread, read by the audio thread at its next block.
    std::atomic<bool> padOutputsConnected{false};
    // Frames valid in the pad buffers for the last block; written by the audio thread.
    std::atomic<std::int32_t> padOutputFrames{0};

    SoundLabEngine();

    // Message thread, no block running: rate, pad buffers and smoothing.
    void prepare(double sampleRate, int maximumBlock);
    void resetVoices() noexcept;

    void processBlock(juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi) noexcept;
    void handleMidiEvent(const juce::MidiMessage& message, bool audition) noexcept;
    double renderDrumVoice(SoundLabVoice& voice) noexcept;
    double renderSynthVoice(SoundLabVoice& voice) noexcept;
    static double morphedOscillator(double shape, double phase, double increment) noexcept;

    const float* padChannel(int pad, int channel) const noexcept;
    const SoundLabVoice& voice(int index) const noexcept { return voices[static_cast<std::size_t>(index)]; }
    int currentEffectiveMode() const noexcept { return currentMode; }

private:
    void takeSnapshot() noexcept;
    // One smoothing step of the values still on their way to their targets.
    void stepSmoothedValues() noexcept;
    void markMovingValues() noexcept;
    void releaseSynthVoice(SoundLabVoice& voice) noexcept;
    void makeIdle(SoundLabVoice& voice) noexcept { voice = SoundLabVoice{}; }
    double noiseSample(SoundLabVoice& voice) noexcept;
    double value(std::size_t position) const noexcept { return smoothed[position]; }
    double padValue(int pad, int k) const noexcept
    {
        return smoothed[soundLabGlobalParameterCount + static_cast<std::size_t>(pad) * soundLabParametersPerPad
                        + static_cast<std::size_t>(k)];
    }

    std::array<double, soundLabParameterCount> smoothed{};
    std::array<double, soundLabParameterCount> target{};
    std::array<double, soundLabParameterCount> scratch{};
    // The values still moving (a step changes them), and the target each settled one reached.
    std::array<bool, soundLabParameterCount> moving{};
    std::array<std::uint16_t, soundLabParameterCount> movingList{};
    std::size_t movingCount = 0;
    std::array<double, soundLabParameterCount> settledTarget = notSettled();

    static std::array<double, soundLabParameterCount> notSettled() noexcept
    {
        std::array<double, soundLabParameterCount> values{};
        values.fill(std::numeric_limits<double>::quiet_NaN());
        return values;
    }
    std::array<SoundLabVoice, voiceCount> voices{};
    struct PanMemory {
        std::int32_t note = -1; // the note `spread` belongs to
        double spread = 0.0; // sin(note * golden angle)
        double pan = std::numeric_limits<double>::quiet_NaN(); // the pan `left` and `right` belong to
        double left = 0.0;
        double right = 0.0;
    };
    std::array<PanMemory, voiceCount> panMemory{};
    std::array<std::array<std::uint64_t, 128>, channelSlots> noteStamps{};
    std::array<std::array<float, 128>, channelSlots> velocities{};
    std::array<float, channelSlots> pitchBend{};
    std::array<float, channelSlots> volume{};
    std::array<float, channelSlots> expression{};
    std::array<float, channelSlots> pan{};
    std::array<bool, channelSlots> sustain{};
    std::array<double, channelSlots> lastFrequency{};
    std::array<std::int32_t, 128> auditionApplied{};
    std::array<std::vector<float>, padOutputChannels> padOutputs;
    int padBufferCapacity = 0;
    int currentMode = -1;
    std::uint64_t noteCounter = 0;
    std::array<std::uint64_t, channelSlots> channelNoteCount{};
    double sampleRate = 48000.0;
    double smoothingCoefficient = 0.002;
    double motionPhase = 0.0;
    bool primed = false;
};

} // namespace velmora
