/*
 * Fetches single samples from recorded media: a position halfway through a pass or clip is worked
 * out, one frame is read there, and its first channel is kept.
 */
#include "selfchecks/recording/pass_sample_reads.h"

#include <stdexcept>

#include "storage/media/audio_asset.h"

namespace velmora::selfchecks {

namespace {

float firstChannelAt(const AudioAsset& asset, std::uint64_t frame)
{
    // Room for one whole interleaved frame, one value per channel. The minimum of 1 keeps front()
    // valid for an asset that reports no channels.
    std::vector<float> interleaved(static_cast<std::size_t>(std::max(asset.channels, 1)));
    readAudioAssetFrames(asset, frame, 1, interleaved.data());
    return interleaved.front();
}

float clipMiddle(const Song& song)
{
    if (song.tracks.empty() || song.tracks.front().audioClips.empty()
        || song.tracks.front().audioClips.front().asset == nullptr)
        throw std::runtime_error("The compared song has no recorded audio clip.");
    const AudioClip& clip = song.tracks.front().audioClips.front();
    // The middle is counted from where the clip starts in its source: a start of 1,000 and a count
    // of 48,000 give frame 25,000.
    return firstChannelAt(*clip.asset, clip.sourceStartFrame + clip.frameCount / 2);
}

} // namespace

std::vector<float> readMidPassSamples(const std::vector<RecordedAudioPass>& passes)
{
    std::vector<float> samples;
    for (const RecordedAudioPass& pass : passes) {
        if (pass.media == nullptr)
            throw std::runtime_error("A recorded pass has no audio media.");
        // Same rule for a pass: offset plus half the length, with an odd length rounded down.
        samples.push_back(firstChannelAt(*pass.media, static_cast<std::uint64_t>(pass.sourceOffset + pass.length / 2)));
    }
    return samples;
}

std::pair<float, float> readCompSamplePair(const Song& before, const Song& after)
{
    return {clipMiddle(before), clipMiddle(after)};
}

} // namespace velmora::selfchecks
