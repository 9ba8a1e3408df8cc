/*
 * Feeds a reader callback to the spectral stretcher, using equal input and output counts for each
 * block. Priming sets the cursor just past the consumed input, and each processed block moves it
 * on from there.
 */
#include "audio_processing/time_stretch/reader_stretcher.h"

#include <algorithm>
#include <span>

namespace velmora {

void SpectralReaderStretcher::configure(int channels, std::size_t windowLength, std::size_t hop)
{
    // channelSources has eight entries, and at least one channel is needed.
    channels = std::clamp(channels, 1, 8);
    stretcher.prepare(channels, windowLength, hop);
    for (int c = 0; c < channels; ++c)
        channelSources[c] = {&source, c};
    cursor = 0;
}

void SpectralReaderStretcher::prime(const Reader& reader, std::size_t frames)
{
    // Only the address is kept; both entry points set it again, so the reader need only outlive
    // the call.
    source.reader = &reader;
    const std::span<const StretchChannelSource> channels(channelSources,
                                                         static_cast<std::size_t>(stretcher.channelCount()));
    cursor = static_cast<std::int64_t>(frames);
    stretcher.prime(StretchInput{0, channels}, cursor);
}

void SpectralReaderStretcher::process(const Reader& reader, std::size_t frames, float* interleavedOutput)
{
    source.reader = &reader;
    const std::size_t channelCount = static_cast<std::size_t>(stretcher.channelCount());
    const std::span<const StretchChannelSource> channels(channelSources, channelCount);
    stretcher.process(StretchInput{cursor, channels}, static_cast<std::int64_t>(frames),
                      StretchOutput::interleaved(interleavedOutput, channelCount), frames);
    cursor += static_cast<std::int64_t>(frames);
}

} // namespace velmora
