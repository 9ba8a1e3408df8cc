#pragma once

// Bringing an audio file from the user's disk in as a new audio source. The
// decoded range streams block by block into a private float media file; a
// whole file is never held in memory. Runs on the caller's thread and blocks
// it for the whole decode; the cancel predicate and progress callback are
// called on that thread.
//
// Refusals of the request (range, path, size, length, start) are
// std::invalid_argument; decoding problems, an empty range, a short read and
// cancellation are std::runtime_error; failed file queries are
// std::filesystem::filesystem_error. A failed import leaves no media behind.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "storage/media/audio_asset.h"

namespace velmora {

using AudioImportCancel = std::function<bool()>;
using AudioImportProgress = std::function<void(double)>;

inline constexpr double maxAudioImportSeconds = 7200.0;
inline constexpr std::uintmax_t maxAudioImportFileBytes = 17179869184ull; // 16 GiB
inline constexpr int audioImportBlockFrames = 32768;

// The whole file, which must not be longer than two hours.
std::shared_ptr<const AudioAsset> loadAudioFileAsset(const std::filesystem::path& path);
std::shared_ptr<const AudioAsset> loadAudioFileAsset(const std::filesystem::path& path, const AudioImportCancel& cancel,
                                                     const AudioImportProgress& progress);

// Up to two hours from `startSeconds` of a file of any length.
std::shared_ptr<const AudioAsset> loadAudioFileAssetRange(const std::filesystem::path& path, double startSeconds,
                                                          double durationSeconds, const AudioImportCancel& cancel,
                                                          const AudioImportProgress& progress);

// One stretch of a file laid out anew: `frames` frames of the file from `sourceFrame`
// on, at frame `frame` of the new source.
struct AudioImportSpan {
    std::int64_t sourceFrame = 0;
    std::int64_t frame = 0;
    std::int64_t frames = 0;

    bool operator==(const AudioImportSpan&) const = default;
};

// The file's frames laid out by `spans` (by rising `frame`; what a span shares with
// an earlier one or what lies outside the file is left out) into one new source that
// ends with the last span, at most two hours long; frames no span covers are silent.
std::shared_ptr<const AudioAsset> loadAudioFileAssetSpans(const std::filesystem::path& path,
                                                          const std::vector<AudioImportSpan>& spans,
                                                          const AudioImportCancel& cancel,
                                                          const AudioImportProgress& progress);

} // namespace velmora
