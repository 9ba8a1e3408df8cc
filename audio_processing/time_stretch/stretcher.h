#pragma once

#include "audio_processing/time_stretch/frame_core.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <vector>

namespace velmora {

// A source of samples for the stretcher. Indices outside the source read 0.
// A failed read (a disk source) throws; the exception leaves the stretcher.
class StretchSampleReader {
public:
    virtual ~StretchSampleReader() = default;
    virtual float sample(std::int64_t index, int channel) = 0;
};

// One engine channel's source: a reader and the channel it reads.
struct StretchChannelSource {
    StretchSampleReader* reader = nullptr;
    int sourceChannel = 0;
};

// What the engine reads: a start offset and one source per engine channel.
// Positions are relative to the start offset. Cheap to copy (no ownership).
struct StretchInput {
    std::int64_t startOffset = 0;
    std::span<const StretchChannelSource> channels;

    float sample(int channel, std::int64_t position) const
    {
        if (channel < 0 || static_cast<std::size_t>(channel) >= channels.size())
            return 0.0f;
        const StretchChannelSource& source = channels[static_cast<std::size_t>(channel)];
        return source.reader ? source.reader->sample(startOffset + position, source.sourceChannel) : 0.0f;
    }
};

// Where output sample (frame j, channel c) goes: data[j * frameStride + c * channelStride].
struct StretchOutput {
    float* data = nullptr;
    std::size_t frameStride = 0;
    std::size_t channelStride = 0;

    static StretchOutput interleaved(float* data, std::size_t rowStride) { return {data, rowStride, 1}; }
    static StretchOutput planar(float* data, std::size_t channelStride) { return {data, 1, channelStride}; }
};

// Per channel and bin: the newest analysis, the spectrum one synthesis hop
// earlier, the output kept from frame to frame, and the bin energy.
struct StretchBin {
    float currentRe = 0, currentIm = 0;
    float previousRe = 0, previousIm = 0;
    float outputRe = 0, outputIm = 0;
    float energy = 0;
};

// Where an output bin reads its source: position in bins and amplitude factor.
struct BinMapEntry {
    float source = 0;
    float amplitude = 1;
};

// A spectral peak: its source centroid bin and the bin it maps to.
struct StretchPeak {
    float source = 0;
    float target = 0;
};

// Streaming, pitch-preserving phase-vocoder time stretch with optional
// pitch map and formant correction, on any number of channels sharing one
// frame clock. Drive it with prepare, prime, then process block after
// block: each block consumes sourceAdvance source samples and produces
// outputCount frames; their ratio is that block's stretch.
//
// One instance belongs to one thread at a time. After prepare(), prime()
// and process() allocate nothing (realtime safe, apart from what the
// sample readers do).
class SpectralStretcher {
public:
    explicit SpectralStretcher(std::uint32_t seed = 0);

    // The window (0.12 s) and hop (0.03 s) that tempo following and the loop
    // preview use at a sample rate: 5,292 and 1,323 at 44.1 kHz.
    static std::size_t windowLengthForRate(double sampleRate) noexcept
    {
        return sampleRate > 0 ? static_cast<std::size_t>(0.12 * sampleRate) : 0;
    }
    static std::size_t hopForRate(double sampleRate) noexcept
    {
        return sampleRate > 0 ? static_cast<std::size_t>(0.03 * sampleRate) : 0;
    }
    // Those for a source of `frames` at the rate, halved while the source is
    // shorter than a window and a hop, down to 64 and 16.
    struct SourceWindow {
        std::size_t window = 0;
        std::size_t hop = 0;
    };
    static SourceWindow windowForSource(double sampleRate, std::uint64_t frames) noexcept;

    // Sizes every buffer; the only call that allocates.
    void prepare(int channels, std::size_t windowLength, std::size_t hop);
    // Starts a stream at a source position (relative to the input's start
    // offset). Allocates nothing; reads the source.
    void prime(const StretchInput& input, std::int64_t position);
    // Consumes sourceAdvance source samples from the input's start offset and
    // writes outputCount frames. Allocates nothing, locks nothing.
    void process(const StretchInput& input, std::int64_t sourceAdvance, StretchOutput output, std::size_t outputCount);
    // One numbered spectral step of the current frame. Allocates nothing.
    void runStretchStep(std::size_t index) noexcept;

    // Settings. The frequency map takes and returns normalised frequency
    // (cycles per sample) and replaces the ratio map while set.
    void setPitchRatio(float ratio) noexcept { pitchRatio = ratio; }
    void setCutoff(float normalisedFrequency) noexcept { cutoff = normalisedFrequency; }
    void setFrequencyMap(std::function<float(float)> map) { frequencyMap = std::move(map); }
    void setFormantFollowsPitch(bool follows) noexcept { formantFollowsPitch = follows; }
    void setFormantRatio(float ratio) noexcept
    {
        formantRatio = ratio;
        inverseFormantRatio = 1.0f / ratio;
    }
    // Normalised; 0 or less estimates the envelope width automatically.
    void setFormantFrequency(float normalisedFrequency) noexcept { formantFrequency = normalisedFrequency; }

    float getPitchRatio() const noexcept { return pitchRatio; }
    float getCutoff() const noexcept { return cutoff; }
    float getFormantRatio() const noexcept { return formantRatio; }
    bool getFormantFollowsPitch() const noexcept { return formantFollowsPitch; }

    // Source samples a frame needs beyond its centre.
    std::size_t inputLead() const noexcept { return core.windowLength() - core.analysisCentre(); }
    // Output samples by which the output trails the frame clock.
    std::size_t outputLatency() const noexcept { return core.synthesisCentre(); }
    int channelCount() const noexcept { return channels; }
    std::size_t binCount() const noexcept { return static_cast<std::size_t>(bins); }
    std::size_t windowLength() const noexcept { return core.windowLength(); }
    std::size_t hop() const noexcept { return core.hop(); }
    std::size_t fftSize() const noexcept { return core.fftSize(); }
    bool isActive() const noexcept { return active; }

    // The state of the last frame, for inspection.
    const StretchBin& bin(int channel, std::size_t k) const noexcept { return binRecords[index(channel, k)]; }
    float targetEnergy(int channel, std::size_t k) const noexcept { return targets[index(channel, k)].energy; }
    const std::vector<BinMapEntry>& binMap() const noexcept { return map; }
    const std::vector<StretchPeak>& peaks() const noexcept { return peakList; }
    std::size_t currentStretchStepCount() const noexcept { return static_cast<std::size_t>(stretchStepCount); }
    std::size_t currentFrameStepTotal() const noexcept { return static_cast<std::size_t>(frameStepTotal); }
    bool frameTimeMoved() const noexcept { return timeMoved; }
    bool framePreviousAnalysis() const noexcept { return previousAnalysis; }
    float frameStretchFactor() const noexcept { return stretchFactor; }
    std::uint64_t randomDrawCount() const noexcept { return drawCount; }

private:
    struct TargetRecord {
        float energy = 0;
        float re = 0, im = 0;
    };

    std::size_t index(int channel, std::size_t k) const noexcept
    {
        return static_cast<std::size_t>(channel) * static_cast<std::size_t>(bins) + k;
    }
    void startFrame(const StretchInput& input, std::size_t j, std::int64_t advance, std::size_t count,
                    std::int64_t& lastRead);
    void runFrameStep(std::size_t index) noexcept;
    void writeSource(const StretchInput& input, std::int64_t first, std::int64_t count);
    void resetFrameState() noexcept;

    // The spectral steps.
    float pitchMap(float f) const;
    float draw() noexcept;
    void rotate(int channel) noexcept;
    void pitchEnvelope(int pass) noexcept;
    void findPeaks() noexcept;
    void mapAndEnergies() noexcept;
    void binMapFromPeaks() noexcept;
    void formantStep(int part) noexcept;
    void propagate(int channel) noexcept;
    void lockPhases(int slice) noexcept;
    void closeFrame() noexcept;

    std::uint64_t frameSampleCount = ~std::uint64_t(0);
    std::uint64_t frameStepTotal = 0, frameStepDone = 0;
    bool timeMoved = false, previousAnalysis = false, pitchActive = false, formantActive = false;
    float stretchFactor = 1;
    std::uint64_t silentRun = 0;
    bool active = true;
    float pitchRatio = 1, cutoff = 0.5f;
    std::function<float(float)> frequencyMap;
    bool formantFollowsPitch = false;
    float formantRatio = 1, inverseFormantRatio = 1, formantFrequency = 0;
    SpectralFrameCore core;
    std::vector<float> inputScratch;
    std::vector<float> primingBuffer;
    int channels = 0;
    int bins = 0;
    std::int64_t lastFrameSourcePosition = -1;
    bool seekPending = false;
    float seekStretchFactor = 1;
    std::uint64_t stretchStepCount = 0;

    std::vector<StretchBin> binRecords;
    std::vector<TargetRecord> targets;
    std::vector<BinMapEntry> map;
    std::vector<float> energySum, envelope;
    float filterState = 0;
    std::vector<StretchPeak> peakList;
    std::vector<float> formantEnvelope;
    float formantWidth = 0, formantEnergyState = 0, formantWeightedState = 0;
    std::mt19937 random;
    std::uint64_t drawCount = 0;
};

} // namespace velmora
