#pragma once

// The stretcher as the pitch render drives it: configured once, fed by
// a reader function (the sample of a frame and channel), primed once and then
// asked for output frame after frame at time ratio 1, so output frame n lines
// up with input frame n. An adapter over SpectralStretcher, which does the
// spectral work; the adapter keeps the input cursor.
//
// One instance belongs to one thread at a time. After configure(), prime()
// and process() allocate nothing apart from what the reader does.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "audio_processing/time_stretch/stretcher.h"

namespace velmora {

class SpectralReaderStretcher {
public:
    // Returns the sample of a frame (counted from the reader's first frame) and channel.
    using Reader = std::function<float(std::int64_t frame, int channel)>;

    explicit SpectralReaderStretcher(std::uint32_t seed = 0) : stretcher(seed) {}

    // Sets the window and hop and resets the stretcher's state.
    void configure(int channels, std::size_t windowLength, std::size_t hop);

    // Consumes `frames` input frames; with alignedLeadIn() frames the next
    // output frame is the one aligned with input frame 0 (output frame n
    // follows input frame n + frames - alignedLeadIn()).
    void prime(const Reader& reader, std::size_t frames);

    // The stretcher's frames look inputLead() ahead of their centre and its
    // output trails by outputLatency(); their sum is the window whenever the
    // hop divides the window (the centres then sit in its middle).
    std::size_t alignedLeadIn() const noexcept { return stretcher.inputLead() + stretcher.outputLatency(); }

    // Writes `frames` interleaved output frames at the current settings,
    // consuming as many input frames from the reader's current position.
    void process(const Reader& reader, std::size_t frames, float* interleavedOutput);

    void setPitchRatio(float ratio) noexcept { stretcher.setPitchRatio(ratio); }
    void setCutoff(float normalisedFrequency) noexcept { stretcher.setCutoff(normalisedFrequency); }
    void setFormantPreservation(bool preserve) noexcept { stretcher.setFormantFollowsPitch(preserve); }

private:
    class FunctionReader final : public StretchSampleReader {
    public:
        const Reader* reader = nullptr;
        float sample(std::int64_t index, int channel) override { return (*reader)(index, channel); }
    };

    SpectralStretcher stretcher;
    FunctionReader source;
    StretchChannelSource channelSources[8];
    std::int64_t cursor = 0;
};

} // namespace velmora
