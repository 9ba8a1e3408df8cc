#pragma once

// Sampler instruments that work without any audio file: their samples are
// synthesised in memory once per process and shared by every copy.

#include "model/audio/sampler.h"

namespace velmora {

// The sixteen-pad drum rack that a new blank song's drum track plays. Built on the
// first call (the resident-audio budget may refuse it; the next call tries again);
// every call returns a copy whose pad assets are the same objects.
SamplerSettings starterDrumKit();

// Builds the drum rack; used only by starterDrumKit.
SamplerSettings makeStarterDrumKit();

// The melodic sub-bass sampler "Velmora sub808": a two-second 55 Hz tone looped over
// its first second, mono and legato. Built once like the drum rack; copies share the
// asset.
SamplerSettings starterSub808Sampler();

// Builds the sub-bass sampler; used only by starterSub808Sampler.
SamplerSettings makeStarterSub808();

} // namespace velmora
