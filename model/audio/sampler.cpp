/*
 * Compares two sample zones, leaving the asset to sameAudioAsset, which also accepts equal assets
 * in distinct objects.
 */
#include "model/audio/sampler.h"

namespace velmora {

// Every other field in order first, the asset last.
bool SamplerSource::operator==(const SamplerSource& o) const
{
    // Floats compare by value, so a zone with a NaN gain is unequal even to itself.
    return startFrame == o.startFrame && endFrame == o.endFrame && loopStart == o.loopStart && loopEnd == o.loopEnd
        && loop == o.loop && reverse == o.reverse && rootNote == o.rootNote && gain == o.gain && pan == o.pan
        && tune == o.tune && attack == o.attack && decay == o.decay && sustain == o.sustain && release == o.release
        && chokeGroup == o.chokeGroup && output == o.output && sameAudioAsset(asset, o.asset);
}

} // namespace velmora
