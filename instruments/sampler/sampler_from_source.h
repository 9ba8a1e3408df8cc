#pragma once

// A melodic sampler built around one source sample: the starter sub-bass and the
// samplers of the self-checks start here.

#include "model/audio/sampler.h"

#include <cstdint>
#include <memory>

namespace velmora {

struct AudioAsset;

// Builds melodic settings that play `asset` across the keyboard from `rootNote`.
// A file-backed source is replaced by a resident copy of its window, a resident
// one is admitted into the shared sample memory; the result passes validateSampler.
// Throws std::invalid_argument with the sampler rule's sentence, or the
// std::runtime_error of a full sample memory.
// Makes a checked slot independent of files: a file-backed asset becomes a resident
// copy of the slot's window (start 0, end the window length, loop points moved
// with it, or 0 without a loop); a resident asset is admitted into the shared
// sample memory. An empty slot is left alone. Throws the std::runtime_error of a
// full sample memory.
void makeSamplerSlotSelfContained(SamplerSource& slot);

SamplerSettings makeSamplerFromSource(std::shared_ptr<const AudioAsset> asset, std::int32_t rootNote);

} // namespace velmora
