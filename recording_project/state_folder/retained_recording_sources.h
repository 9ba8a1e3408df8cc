#pragma once

// Whether a retained audio source may be trusted: its PCM file is present with
// exactly the declared byte count and hashes to the declared digest, float PCM
// holds only whole, finite samples, and a source that reuses an asset identity
// of the base song holds that very asset's PCM. Each check only reads.

#include "recording_project/state_folder/recording_storage_options.h"
#include "recording_store/state/recording_state_song.h"

#include <cstddef>
#include <filesystem>

namespace velmora {
struct RecordingAudioSource;
struct RecordingState;
struct Song;

// "Retained audio is missing or its length changed." (judged from the file's
// size before any byte is read), "Retained audio checksum mismatch.", and the
// refusals of streamRecordingFile. With a destination the file is copied while
// it is hashed; the copy stays where it is on a refusal.
void verifyRetainedAudioFile(const std::filesystem::path& file, const RecordingAudioSource& source,
                             const RecordingStorageOptions& options, const std::filesystem::path& destination = {});

// "Recording PCM contains an incomplete float sample." for a length that is not
// a multiple of 4; "Recording PCM contains a nonfinite sample." for the first
// NaN or infinity (little-endian IEEE 754 single precision). Subnormals pass.
void checkFloatPcmSamples(const void* bytes, std::size_t count);

// validateRecordingStateForSong against the base song and the capsules' song
// outlines, then "Retained source identity differs from the base PCM." for a
// source whose assetId names a base asset with other PCM bytes.
void checkBaseSourceIdentities(const RecordingState& state, const Song& song, const RecordingCapsuleSongs& outlines);
} // namespace velmora
