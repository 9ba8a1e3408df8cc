#pragma once

// One voice of the built-in instruments' 64-voice pool, the per-channel MIDI
// controller state, and what a voice renderer needs for one sample. Plain
// values: the voice engine owns them and touches them on the audio thread only.

#include <array>
#include <cstdint>

namespace velmora {

enum class VoiceStage : std::int32_t { idle = 0, attack = 1, decay = 2, sustain = 3, release = 4 };

struct InstrumentVoice {
    std::int32_t note = -1;
    std::int32_t channel = 1;
    std::int32_t pad = 0; // note - 36: the drum pad for the drum kit
    VoiceStage stage = VoiceStage::idle; // idle marks a free voice
    std::uint64_t startStamp = 0;
    double phase1 = 0.0; // main oscillator or carrier, [0, 1)
    double phase2 = 0.0; // second oscillator or modulator
    double subPhase = 0.0; // sub oscillator
    double elapsed = 0.0; // seconds since the start (drum models)
    double frequency = 440.0; // current frequency; moves toward the target when gliding
    float velocity = 0.0f; // 0-1
    float level = 0.0f; // classic envelope; the drum envelope of both engines
    float releaseStep = 0.0f; // per-sample decrement of level in release
    float filter1 = 0.0f; // classic one-pole filters
    float filter2 = 0.0f;
    float noiseFilter = 0.0f; // drum noise low-pass
    bool keyDown = false;
    // Studio amplitude envelope.
    VoiceStage ampStage = VoiceStage::idle;
    std::uint64_t ampSamples = 0;
    double ampLevel = 0.0;
    double ampReleaseFrom = 0.0;
    // Studio second envelope: filter (poly synth) or modulator (FM keys).
    VoiceStage modStage = VoiceStage::idle;
    std::uint64_t modSamples = 0;
    double modLevel = 0.0;
    double modReleaseFrom = 0.0;
    // Studio state-variable filter.
    double svfState1 = 0.0;
    double svfState2 = 0.0;
    double svfG = 0.0;
    double svfK = 1.4142135623730951;
    double svfH = 1.0;
    std::array<double, 6> partialPhases{}; // studio metal models
    std::uint32_t noiseState = 1; // per-voice noise (studio engine)
    double lastOutput = 0.0; // most recent output sample (studio engine)
    double takeoverFrom = 0.0; // last output of the voice this one replaced
    std::int32_t takeoverSamples = 0; // crossfade samples left
    // The poly synth voice group's last values of exp2, tan and sin (pitch, key tracking, filter
    // coefficient, spread, detune), each with the bits of its argument: a voice whose note and
    // settings hold still takes them again without working them out.
    struct KeptValue {
        std::uint64_t argumentBits = ~std::uint64_t{0}; // a NaN no argument has
        double value = 0.0;
    };
    std::array<KeptValue, 5> keptValues{};

    bool sounding() const noexcept { return stage != VoiceStage::idle; }
};

// A cleared voice: the defaults above (stage idle).
inline void clearVoice(InstrumentVoice& voice) noexcept
{
    voice = InstrumentVoice{};
}

struct ChannelControllers {
    float bendRatio = 1.0f;
    float volume = 1.0f;
    float expression = 1.0f;
    float pan = 0.0f; // -1 to 1
    bool sustainDown = false;
};

// The one noise generator of the built-in voices: a 32-bit xorshift whose
// sample is uniform in [-1, 1), rounded to float.
constexpr void advanceNoise(std::uint32_t& state) noexcept
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
}

inline float nextNoiseSample(std::uint32_t& state) noexcept
{
    advanceNoise(state);
    return static_cast<float>(static_cast<double>(state) * (1.0 / 2147483648.0) - 1.0);
}

struct DrumPadDerived;
struct EnvelopeCurves;

// What a voice renderer reads besides its voice: the parameter cache (plain
// values in parameter order), the rate, and the processor-wide state.
struct VoiceRenderContext {
    const float* parameters = nullptr;
    double sampleRate = 44100.0;
    double lfoValue = 0.0; // poly synth LFO, sin(2 pi phase)
    std::uint32_t* processorNoise = nullptr; // shared classic-engine noise
    double* glideMemory = nullptr; // classic processor-wide glide frequency
    const ChannelControllers* channels = nullptr; // the 16 channels' controllers (pitch bend every sample)
    const DrumPadDerived* drumPads = nullptr; // drum kit: per-pad derived values
    double velocityCurve = 0.0; // the voice's velocity^1.3 (studio drums)
    EnvelopeCurves* envelopeCurves = nullptr; // the instrument's kept envelope curves (block renderers)
    // A phase in [0, 1) the poly synth's voice group steps by carriedIncrement (>= 0) once per
    // frame for the caller, as the silent LFO's phase steps, inside a loop with time to spare.
    double* carriedPhase = nullptr;
    double carriedIncrement = 0.0;
};

// One voice's sample and its pan offset (-1 to 1) for the mixer.
struct VoiceOutput {
    double sample = 0.0;
    double pan = 0.0;
};

} // namespace velmora
