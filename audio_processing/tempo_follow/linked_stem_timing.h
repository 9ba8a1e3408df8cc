#pragma once

// Time-stretches one to 64 equal-length audio sources together along one time
// map, through one spectral stretcher, so linked stems come out aligned. Runs
// on the calling thread; output streams block by block into new media files.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/audio/audio_clip.h"

namespace velmora {

struct AudioAsset;

inline constexpr std::size_t maxLinkedStemsPerRender = 64;

// Maps an output frame position (0 = the first output frame, at the source
// rate) to a source position in frames from the clip's source start, in
// playback order (for a reversed clip 0 is its last frame).
using StemTimeMap = std::function<double(double)>;

// Reads of each clip: its name, asset, source start, frame count and reverse
// flag. Returns one asset of outputFrames frames per clip, in clip order,
// stored in source order (a reversed clip keeps playing it reversed); clips
// over the same window of the same asset share one result. Refusals are
// std::invalid_argument; a cancel is std::runtime_error "Audio processing
// cancelled."; failures of the engine, readers and media writers pass
// through. Nothing is kept on failure.
std::vector<std::shared_ptr<const AudioAsset>> renderLinkedStemTiming(const std::vector<AudioClip>& clips,
                                                                      std::uint64_t outputFrames,
                                                                      const StemTimeMap& timeMap,
                                                                      const std::function<bool()>& cancel);

// One clip's render named `name` and kept in playing order even when the clip
// plays reversed, for a caller that bakes the reversal into the new audio.
std::shared_ptr<const AudioAsset> renderStemTimingInPlayingOrder(const AudioClip& clip, std::uint64_t outputFrames,
                                                                 const StemTimeMap& timeMap, const std::string& name,
                                                                 const std::function<bool()>& cancel);

} // namespace velmora
