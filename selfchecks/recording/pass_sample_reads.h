#pragma once

// Blocking reads of recorded PCM for the recording workflow check, meant for a
// std::async thread: the sample in the middle of each recorded pass, and the middle
// sample of the first audio clip of the first track in two songs.

#include <utility>
#include <vector>

#include "engine/capture/audio_capture_types.h"
#include "model/song.h"

namespace velmora::selfchecks {

// The first channel's sample at the middle frame of each pass, in the passes' order.
// Throws std::runtime_error for a pass without media.
std::vector<float> readMidPassSamples(const std::vector<RecordedAudioPass>& passes);

// The first channel's sample in the middle of the first audio clip of the first track
// of `before` and of `after`. Throws std::runtime_error when a song has no such clip.
std::pair<float, float> readCompSamplePair(const Song& before, const Song& after);

} // namespace velmora::selfchecks
