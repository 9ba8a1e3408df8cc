#pragma once

// How the model holds audio: a shared pointer to an immutable asset. Copying a
// record copies the pointer, never the samples.

#include <memory>

namespace velmora {

struct AudioAsset;

using SharedAudioAsset = std::shared_ptr<const AudioAsset>;

// Equality of two assets: identity, name, rate, channels, frame count, sample
// format, the SHA-256 digests when both carry one, then the samples. When
// either asset lives on disk its PCM is never read: the byte counts decide.
bool operator==(const AudioAsset& a, const AudioAsset& b);

// Equality of two asset pointers inside a record: the same object (two nulls
// included), or two non-null assets that are equal by AudioAsset equality.
// Disk-backed assets are compared without reading their PCM.
bool sameAudioAsset(const SharedAudioAsset& a, const SharedAudioAsset& b);

} // namespace velmora
