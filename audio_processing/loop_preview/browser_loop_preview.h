#pragma once

// A browser file auditioned as a loop at the song's tempo without changing its
// pitch. The preview worker decodes the loop into memory and prepares the
// stretcher (makeLoopPreview); the engine's output-preview mixer then calls
// render on its audio thread for every block and adds the two blocks to the
// song output. Nothing of the project is touched.
//
// Threads: makeLoopPreview on the preview worker; render on the audio thread
// only (never allocates, locks or throws); setGain, tempoRatioOutOfRange,
// lengthBeats and outputSampleRate from any thread.

#include <cstdint>
#include <functional>
#include <memory>

#include "audio_processing/time_stretch/stretcher.h"

namespace velmora {

struct AudioAsset;
class TempoTimeline;

// The loop repeated forever and converted to the output rate by linear
// interpolation: index plus offset is a loop position at the output rate,
// counted from the downbeat without wrapping. A mono loop answers every
// channel. Reads only the samples it was given; never allocates.
class LoopSampleReader final : public StretchSampleReader {
public:
    LoopSampleReader(const float* samples, std::uint32_t channels, double frames, double sourceSampleRate,
                     double outputSampleRate) noexcept;

    float sample(std::int64_t index, int channel) override;
    float sampleAt(double position, int channel) const noexcept;

    double offset = 0.0;

private:
    const float* samples;
    std::uint32_t channels;
    double frames;
    std::int64_t wholeFrames;
    double step; // source frames per output sample
};

// The loop preview as the arrangement engine mixes it into the song output: a
// loop prepared for one output rate that renders in time with the song.
class BrowserLoopPreview {
public:
    virtual ~BrowserLoopPreview() = default;

    // The rate the loop was prepared for.
    virtual double outputSampleRate() const noexcept = 0;

    // Writes frameCount samples into the blocks (which the caller cleared)
    // for the song position samplePosition; `following` while the song plays,
    // anchorTick is the song tick of the loop's downbeat (0 without one).
    // Audio thread only; never allocates, locks or throws.
    virtual void render(float* left, float* right, int frameCount, const TempoTimeline& timeline,
                        std::int64_t samplePosition, bool following, double anchorTick) noexcept = 0;
};

// The browser's preview: the whole loop in memory, stretched to the song tempo.
class StretchedLoopPreview final : public BrowserLoopPreview {
public:
    struct Impl;

    explicit StretchedLoopPreview(std::unique_ptr<Impl> implementation) noexcept;
    ~StretchedLoopPreview() override;
    StretchedLoopPreview(const StretchedLoopPreview&) = delete;
    StretchedLoopPreview& operator=(const StretchedLoopPreview&) = delete;

    double lengthBeats() const noexcept;
    double outputSampleRate() const noexcept override;
    // Non-finite stores 0; otherwise clamped to 0..1. Any thread.
    void setGain(float gain) noexcept;
    float gain() const noexcept;
    // The last block's playback ratio left 1/16..16 and it stayed silent.
    bool tempoRatioOutOfRange() const noexcept;

    void render(float* left, float* right, int frameCount, const TempoTimeline& timeline, std::int64_t samplePosition,
                bool following, double anchorTick) noexcept override;

private:
    void renderSlice(float* left, float* right, int frameCount, const TempoTimeline& timeline,
                     std::int64_t samplePosition, bool following, double anchorTick) noexcept;

    std::unique_ptr<Impl> impl;
};

// Loads the whole loop (at most 64 MiB of floats, charged to the memory-render
// budget for the preview's life) and prepares the stretcher. Refusals:
// std::invalid_argument with the user's sentence, std::runtime_error "Loop
// preview cancelled." and the budget's own.
std::shared_ptr<StretchedLoopPreview> makeLoopPreview(const AudioAsset& asset, double outputSampleRate,
                                                      double lengthBeats, const std::function<bool()>& cancel);

} // namespace velmora
