#pragma once

// Sampler instruments that work without any audio file: their samples are
// synthesised in memory once per process and shared by every copy.

#include "model/sampler.h"

namespace velmora {

// The sixteen-pad drum rack that a new blank song's drum track plays. Built on the
// first call (the resident-audio budget may refuse it; the next call tries again);
// every call returns a copy whose pad assets are the same objects.
SamplerSettings starterDrumKit();

// Builds the drum rack; used only by starterDrumKit.
SamplerSettings makeStarterDrumKit();

} // namespace velmora
