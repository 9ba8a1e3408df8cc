#pragma once

// Saved clips of the processing history: a processing operation saves the
// clips it consumes before it replaces their audio (AudioClip::pushProcessingHistory).

#include "model/audio/audio_clip.h"

namespace velmora {

inline constexpr std::size_t maxRetainedProcessingSteps = 8;

// Every field of the clip except its history and tail; sources are shared.
AudioClipState makeAudioClipState(const AudioClip& clip);

// A clip with every field of the state, no history and no tail.
AudioClip makeAudioClipFromState(const AudioClipState& state);

} // namespace velmora
