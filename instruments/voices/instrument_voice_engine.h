#pragma once

// The realtime core of the built-in instruments: 64 voices driven by the MIDI
// events of a block at their exact sample positions, rendered per sample into a
// stereo mix and, for the drum kit, into sixteen stereo pad outputs. The
// "character" parameter chooses the classic engine (parameters read once per
// block) or the studio engine (parameters smoothed per sample, 2 ms takeover
// crossfades). Voices 0-47 serve MIDI channels 1-15, voices 48-63 channel 16.
//
// Where voices share nothing from sample to sample (every studio voice, the
// classic FM keys), the block is cut at its MIDI events into chunks and each
// voice renders a whole chunk before the next; what the held parameters decide
// is then worked out once per chunk. The sound is the same to the bit as the
// sample-by-sample rendering, which the classic drum kit and poly synth keep
// (their voices draw from one noise generator in turn).
//
// prepare runs on the message thread (or an offline worker), reset there or on
// the audio thread between blocks (the engine resets when its playhead jumps),
// never while process runs; reset, process and everything it calls allocate
// nothing, lock nothing and never throw.

#include "instruments/voices/drum_pad_models.h"
#include "instruments/voices/envelope_curve.h"
#include "instruments/voices/instrument_parameters.h"
#include "instruments/voices/instrument_voice.h"
#include "instruments/voices/parameter_smoother.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace juce {
class MidiBuffer;
}

namespace velmora {

class InstrumentVoiceEngine {
public:
    static constexpr int voiceCount = 64;
    static constexpr int channelCount = 16;
    static constexpr int sharedVoiceCount = 48; // voices of channels 1-15
    static constexpr int minimumPadBufferFrames = 16384;

    explicit InstrumentVoiceEngine(InstrumentKind kind);

    // Throws std::invalid_argument "Invalid instrument sample rate." for a rate
    // that is not finite or outside 8,000-192,000 Hz and changes nothing then.
    // Sizes the drum kit's pad outputs (at least 16,384 frames) and resets.
    void prepare(double sampleRate, int maximumBlockSize);

    // Every voice, controller, held key and ramp back to its start; the
    // processor noise reseeded. Keeps the sample rate and the pad buffers.
    void reset() noexcept;

    // Audio thread. Renders `frames` frames into channels 0 and 1 (every given
    // channel is cleared first) from the block's MIDI and the parameters' plain
    // values in parameter order. With fewer than two channels the block stays
    // silent and its MIDI is not applied.
    void process(float* const* channels, int numChannels, int frames, const juce::MidiBuffer& midi,
                 std::span<const float> parameterValues) noexcept;

    // Audio thread: one raw MIDI message.
    void handleMidiEvent(const std::uint8_t* data, int size) noexcept;

    // Pad outputs of the last block (drum kit only; see DrumPadOutputSource).
    int padOutputFrames() const noexcept { return padFrames; }
    const float* padOutputChannel(int pad, int channel) const noexcept;
    int padBufferCapacity() const noexcept { return padCapacity; }
    void setPadOutputsConnected(bool connected) noexcept { padsConnected.store(connected, std::memory_order_release); }
    bool padOutputsConnected() const noexcept { return padsConnected.load(std::memory_order_acquire); }

    double sampleRate() const noexcept { return rate; }
    InstrumentKind kind() const noexcept { return instrumentKind; }
    const std::array<InstrumentVoice, voiceCount>& voices() const noexcept { return voicePool; }
    const ChannelControllers& controllers(int channel) const noexcept
    {
        return channelState[static_cast<std::size_t>(channel & 15)];
    }

private:
    void noteOn(int channel, int note, int velocity) noexcept;
    void noteOff(int channel, int note) noexcept;
    void controllerChange(int channel, int controller, int value) noexcept;
    void releaseVoice(InstrumentVoice& voice) noexcept;
    int allocateVoice(int channel) const noexcept;
    double releaseSeconds() const noexcept;
    void renderFrame(int frame, double& left, double& right) noexcept;
    // Renders voice `index` over frames [offset, offset + frames) of the block
    // into the chunk mix (and its pad output); rows holds each frame's
    // parameters while ramps run, else null.
    void renderVoiceChunk(std::size_t index, int offset, int frames, const float* rows, int rowLength) noexcept;
    // Two sounding studio poly synth voices (first < second) of a chunk without ramps, rendered together.
    void renderVoicePair(std::size_t first, std::size_t second, int offset, int frames) noexcept;
    // Up to groupVoices sounding studio poly synth voices (ascending indices) of a chunk without ramps,
    // whose parameters the group renderer takes, rendered together.
    // lfoSteps, when given, is the silent LFO's phase for the group to step along; true when it did.
    bool renderVoiceGroup(const std::size_t* indices, int count, int offset, int frames, double* lfoSteps) noexcept;
    // Adds a rendered voice (`live` frames sounding, see renderStudioPolySynthBlock) to the chunk mix
    // and its pad output; channel is the voice's channel before it rendered.
    void mixVoiceChunk(InstrumentVoice& voice, int channel, float* padLeft, int frames, const double* samples,
                       const double* pans, int live, bool panHolds) noexcept;
    VoiceRenderContext voiceContext(std::size_t index) noexcept;
    float* padOutputOf(const InstrumentVoice& voice, int offset) noexcept;
    void loadSmoothedValues(int count, bool drums) noexcept;
    // The LFO's value for this sample (0 when depth is 0), then one sample on.
    double nextLfoValue(double lfoRate, double lfoDepth) noexcept;
    // While the LFO's depth is 0: its increment for this rate and its `frames` values all 0,
    // then the phase `frames` samples on (unless a voice group stepped it).
    void prepareSilentLfo(double lfoRate, int frames) noexcept;
    void stepSilentLfo(int frames) noexcept;

    static constexpr int chunkFrames = 256;
    static constexpr int groupVoices = 4;

    InstrumentKind instrumentKind;
    int parameterCount;
    int characterIndex;
    int masterIndex;
    int monoIndex = -1;
    int glideIndex = -1;
    int releaseIndex = -1;
    int lfoRateIndex = -1;
    int lfoDepthIndex = -1;

    double rate = 44100.0;
    bool studio = true; // the engine of the current block
    std::array<float, ParameterSmoother::maximumParameters> cache{};
    ParameterSmoother smoother;

    std::array<InstrumentVoice, voiceCount> voicePool{};
    std::array<double, voiceCount> velocityCurves{}; // velocity^1.3 of each voice, set at its start
    DrumPadDerivedTable padDerived{};
    std::unique_ptr<EnvelopeCurves> envelopeCurves; // the poly synth's and the FM keys'; null for drums
    std::array<ChannelControllers, channelCount> channelState{};
    std::uint64_t startCounter = 0;
    std::uint32_t processorNoise = 0x513A920D;
    double lfoPhase = 0.0;
    double lfoIncrementRate = -1.0; // the LFO rate lfoIncrement was made from
    double lfoIncrement = 0.0;
    double glideMemory = 440.0;
    std::array<std::uint64_t, channelCount> noteCounters{};
    std::array<double, channelCount> lastNoteOnFrequency{};
    std::array<std::array<std::uint64_t, 128>, channelCount> heldStamps{};
    std::array<std::array<float, 128>, channelCount> heldVelocities{};

    // Chunk scratch of the voice-by-voice path: the mix, one voice's samples and
    // pans, the LFO. Nothing in it outlives one process() call, so all engines of
    // a thread share one copy, which stays in the cache where a song's many
    // instruments each with their own would not.
    struct ChunkScratch {
        std::array<double, chunkFrames> mixLeft;
        std::array<double, chunkFrames> mixRight;
        std::array<double, chunkFrames> voiceSamples;
        std::array<double, chunkFrames> voicePans;
        std::array<double, chunkFrames> pairSamples; // the second voice of a pair
        std::array<double, chunkFrames> pairPans;
        std::array<std::array<double, chunkFrames>, groupVoices> groupSamples; // the voices of a group
        std::array<std::array<double, chunkFrames>, groupVoices> groupPans;
        std::array<double, chunkFrames> lfoValues;
    };
    // This thread's scratch (trivial, so the thread gets it without allocating).
    static ChunkScratch& threadScratch() noexcept;
    ChunkScratch* scratch = nullptr; // the current process() call's
    // The parameter values of each frame while ramps run.
    std::vector<float> rampRows;

    std::vector<float> padBuffers; // 32 channels of padCapacity frames: pad 0 left, pad 0 right, ...
    int padCapacity = 0;
    int padFrames = 0;
    std::atomic<bool> padsConnected{false};
};

} // namespace velmora
