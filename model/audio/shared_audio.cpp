#include "model/audio/shared_audio.h"

#include "storage/media/audio_asset.h"

namespace velmora {
namespace {

bool holdsFloatSamples(const AudioAsset& asset)
{
    if (asset.source)
        return asset.source->isFloat();
    return !asset.pcmFloat.empty();
}

} // namespace

bool operator==(const AudioAsset& a, const AudioAsset& b)
{
    if (a.id != b.id || a.name != b.name || a.sampleRate != b.sampleRate || a.channels != b.channels)
        return false;
    if (audioAssetFrameCount(a) != audioAssetFrameCount(b))
        return false;
    if (holdsFloatSamples(a) != holdsFloatSamples(b))
        return false;
    // A digest only one side carries decides nothing.
    if (!a.sha256.empty() && !b.sha256.empty() && a.sha256 != b.sha256)
        return false;
    if (!a.source && !b.source) {
        // Float samples compare by value: NaN never equals, +0 equals -0.
        return a.pcm16 == b.pcm16 && a.pcmFloat == b.pcmFloat;
    }
    // Disk media is never read for a comparison.
    return audioAssetByteCount(a) == audioAssetByteCount(b);
}

bool sameAudioAsset(const SharedAudioAsset& a, const SharedAudioAsset& b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return *a == *b;
}

} // namespace velmora
