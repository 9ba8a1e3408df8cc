#pragma once

// The realtime DSP of one stock effect: the block frame shared by all ten kinds
// (engine choice, parameter smoothing, tempo and beat position, ring buffers)
// and each effect's classic and studio processing. The effect processor owns
// one; prepare runs on the message thread (or an offline worker), reset there
// or on the audio thread between blocks (the engine resets when its playhead
// jumps), never while process runs; process and reset allocate, lock and throw
// nothing.

#include "instruments/effects/effect_dsp.h"
#include "instruments/effects/stock_effect_parameters.h"
#include "instruments/effects/zeroed_sample_buffer.h"
#include "instruments/voices/parameter_smoother.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

namespace velmora {

// What the host's play head told about the block's first frame.
struct EffectBlockTiming {
    double bpm = 0.0; // not finite or 0 when unknown
    double quarterNotes = 0.0; // song position; valid when hasPosition
    bool hasTempo = false;
    bool hasPosition = false;
};

// The largest of the last `window` values pushed (and 0), kept as a falling
// run of candidates: the limiter's look-ahead peak without rescanning its ring.
struct SlidingPeak {
    static constexpr std::uint64_t window = 65; // the limiter's slots
    static constexpr std::size_t mask = 127;

    // Pushes max(0, a, b) (a NaN counts as nothing) and returns the window's largest.
    double push(double a, double b) noexcept;

    std::array<double, 128> values{};
    std::array<std::uint64_t, 128> positions{};
    std::size_t head = 0;
    std::size_t count = 0;
    std::uint64_t next = 0;
};

class StockEffectEngine {
public:
    explicit StockEffectEngine(EffectKind kind);

    // Throws std::invalid_argument "Invalid effect sample rate." for a rate that
    // is not finite or outside 8,000-192,000 Hz and changes nothing then. Sizes
    // the rings and clears every state; values are the parameters' current
    // plain values (the reverb starts from them).
    void prepare(double sampleRate, std::span<const float> values);

    // Clears every state; keeps the rate and the ring sizes.
    void reset() noexcept;

    // The slowest tempo (BPM) the host will report, for the next prepare: the
    // delay's ring then holds only what its settings can reach (the longest time,
    // or a synced whole note at that tempo) instead of its full 12 s. Limited to
    // 4-1000 BPM; 4 (the default) leaves the full ring.
    void setSlowestTempo(double bpm) noexcept;
    // The longest delay line (samples, plus the 128 of margin) the delay may ask
    // for at a rate and slowest tempo: its ring size.
    static std::size_t delayRingLength(double sampleRate, double slowestBpm);

    // Audio thread: processes channels 0 and 1 in place. The compressor reads
    // its detector from channels 2 and 3 when sidechainEnabled and the block
    // has them. Fewer than two channels, or an unprepared engine: unchanged.
    void process(float* const* channels, int numChannels, int frames, std::span<const float> values,
                 const EffectBlockTiming& timing, bool sidechainEnabled) noexcept;

    // 64 for the limiter, 1 for the saturation, 0 otherwise.
    int latencySamples() const noexcept;
    double sampleRate() const noexcept { return fs; }
    EffectKind kind() const noexcept { return effectKind; }
    std::size_t ringLength() const noexcept { return ringLeft.size(); }
    // The running song position in quarter notes (start of the next block).
    double beatPosition() const noexcept { return beat; }

    // The largest gain reduction in dB since the last call; resets it to 0.
    float takeGainReductionPeak() noexcept { return reductionPeak.exchange(0.0f, std::memory_order_acq_rel); }

    // Division 0-6 (rounded, limited) as a length in quarter notes.
    static double divisionQuarterNotes(double division) noexcept;

private:
    double param(int index) const noexcept { return current[static_cast<std::size_t>(index)]; }
    void loadSmoothed() noexcept;
    void raiseReductionPeak(double db) noexcept;
    void setReverbParameters(double size, double damping, double width, double wet, double dry) noexcept;

    void processEq(float* left, float* right, int frames) noexcept;
    void processFilter(float* left, float* right, int frames) noexcept;
    void processCompressor(float* left, float* right, const float* detectLeft, const float* detectRight,
                           int frames) noexcept;
    void processLimiter(float* left, float* right, int frames) noexcept;
    void processSaturation(float* left, float* right, int frames) noexcept;
    void processDelay(float* left, float* right, int frames, double bpm) noexcept;
    void processChorus(float* left, float* right, int frames) noexcept;
    void processReverb(float* left, float* right, int frames) noexcept;
    void processBitcrusher(float* left, float* right, int frames) noexcept;
    void processGate(float* left, float* right, int frames, double startBeat, double bpm) noexcept;

    EffectKind effectKind;
    int parameterCount;
    int characterIndex;
    double fs = 44100.0; // the sample rate (named fs: "rate" is a chorus parameter)
    double slowestBpm = 4.0;
    bool studio = true;
    ParameterSmoother smoother;
    bool smoothedLoaded = false; // current holds the smoother's values since the block's targets were set
    std::array<double, 16> current{}; // the values the effect reads this sample
    std::array<double, 16> blockValues{}; // the block's unsmoothed values

    ZeroedSampleBuffer ringLeft;
    ZeroedSampleBuffer ringRight;
    std::uint64_t ringWrite = 0;
    std::uint64_t ringWritten = 0; // samples of each ring written since it was last cleared (at most its size)

    std::array<std::array<Biquad, 3>, 2> biquads{};
    std::array<MorphingSvf, 2> filterSvf{};
    std::array<MorphingSvf, 2> detectorSvf{};
    std::array<AntialiasedTanh, 2> saturators{};
    std::array<float, 2> previousInput{};
    float compressorEnvelope = 0.0f;
    float limiterGain = 1.0f;
    SlidingPeak limiterPeak;
    float gateLevel = 1.0f;
    std::int32_t holdCounter = 0;
    std::array<float, 2> held{};
    double chorusPhase = 0.0;
    double delayCurrent = 0.0;
    double delayPrevious = 0.0;
    std::int32_t crossfadeCounter = 0;
    std::int32_t recomputeCounter = 0;
    double beat = 0.0;
    juce::Reverb reverb;
    std::atomic<float> reductionPeak{0.0f};
};

} // namespace velmora
