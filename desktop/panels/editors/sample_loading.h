#pragma once

// How a loaded sample becomes a track's sampler: the note a load targets, the new
// sampler settings, and whether a slot plays a copy of the loaded audio. Pure
// functions on the model; refusals are std::invalid_argument with the user's sentence.

#include <cstdint>
#include <memory>
#include <string>

#include <juce_core/juce_core.h>

#include "model/song.h"

namespace velmora::desktop {

// A sampler slot holds at most 64 MiB of 32-bit float samples.
std::uint64_t samplerSlotFrameLimit(int channels) noexcept;

// A melodic sampler with one empty slot, as a track without sampler settings starts.
SamplerSettings defaultSamplerSettings();

// Channel 10 or a Kick, Snare & fills or Hats & cymbals role.
bool isDrumPart(const Track& track);

// The MIDI note (0-127) a load onto the track targets for the pad note (-1: none chosen).
int sampleDestinationNote(const Track& track, int padNote);

// The track's new sampler settings with the asset on its melodic slot, or on the pad
// of the destination note (added when missing); `keepRootTune` keeps the replaced
// slot's root and tuning. A longer file keeps its first 64 MiB.
SamplerSettings loadTrackSample(const Track& track, std::shared_ptr<const AudioAsset> asset, int padNote,
                                bool keepRootTune);

// True when the slot plays the loaded asset itself or the sampler's copy of it.
bool isSamplerCopyOf(const AudioAsset& slotAudio, const AudioAsset& loaded);

// The typed seconds of a time field as a frame within [0, frames].
std::uint64_t secondsFieldToFrames(const juce::String& text, const juce::String& name, double rate,
                                   std::uint64_t frames);

} // namespace velmora::desktop
