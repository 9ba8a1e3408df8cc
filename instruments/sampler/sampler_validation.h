#pragma once

// The rules every sampler instrument of a song satisfies, tested in a fixed order
// with fixed sentences. Read-only; refusals are std::invalid_argument.

#include "model/audio/sampler.h"
#include "model/song.h"

namespace velmora {

// One zone: tuning, envelope, choke group, then its audio window and loop.
void validateSamplerSlots(const SamplerSource& slot);

// Type, voices and portamento, pad count, the main zone, then every pad.
void validateSampler(const SamplerSettings& sampler);

// Every track with sampler settings, in track order: a MIDI track, a valid sampler,
// and zone outputs that name a bus, a return or a pad-audio channel track.
void validateSamplerTracks(const Song& song);

} // namespace velmora
