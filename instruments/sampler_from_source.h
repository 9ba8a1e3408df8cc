#pragma once

// A melodic sampler built around one source sample: the starter sub-bass and the
// samplers of the self-checks start here.

#include "model/sampler.h"

#include <cstdint>
#include <memory>

namespace velmora {

struct AudioAsset;

// Builds melodic settings that play `asset` across the keyboard from `rootNote`.
// A file-backed source is replaced by a resident copy of its window, a resident
// one is admitted into the shared sample memory; the result passes validateSampler.
// Throws std::invalid_argument with the sampler rule's sentence, or the
// std::runtime_error of a full sample memory.
SamplerSettings makeSamplerFromSource(std::shared_ptr<const AudioAsset> asset, std::int32_t rootNote);

} // namespace velmora
