#pragma once

// How the model holds audio: a shared pointer to an immutable asset. Copying a
// record copies the pointer, never the samples.

#include <memory>

namespace velmora {

struct AudioAsset;

using SharedAudioAsset = std::shared_ptr<const AudioAsset>;

// Equality of two asset pointers inside a record: the same object (two nulls
// included), or two non-null assets that are equal by AudioAsset equality.
// Disk-backed assets are compared without reading their PCM.
bool sameAudioAsset(const SharedAudioAsset& a, const SharedAudioAsset& b);

} // namespace velmora
