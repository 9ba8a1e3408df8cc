#pragma once

// The public face of audio cleanup: the two stages over a source window (hum
// notches and click repair, then spectral noise reduction), a preview of at
// most 30 seconds, and the splice that puts cleaned audio back into a
// full-length copy of a clip's source.

#include <cstdint>
#include <functional>
#include <memory>

#include "audio_processing/cleanup/audio_cleanup.h"
#include "audio_processing/cleanup/noise_reduction.h"

namespace velmora {

// `profile` may be null while noise reduction is off. The result is the
// source window with `changed` false when no stage produced audio.
AudioCleanupResult processAudioCleanup(const AudioSourceRange& source, const AudioCleanupOptions& options,
                                       const AudioNoiseProfile* profile, const AudioCleanupCallbacks& callbacks);

// The pipeline over frames [first, first + frames) of the window, at most 30 seconds.
AudioCleanupResult prepareCleanupPreview(const AudioSourceRange& source, const AudioCleanupOptions& options,
                                         std::uint64_t first, std::uint64_t frames, const AudioNoiseProfile* profile,
                                         const AudioCleanupCallbacks& callbacks);

// The replacement for the clip's whole source: the result itself when the
// clip plays all of it, else "<name> cleaned" with the cleaned window spliced
// into the original. Reports 0.8 to 0.9 directly to the caller's progress.
std::shared_ptr<const AudioAsset> spliceCleanedSource(const AudioSourceRange& clipWindow,
                                                      const AudioCleanupResult& result,
                                                      const AudioCleanupCallbacks& callbacks);

// The splice shared by the processing operations: `processed` itself when the
// window is the whole original and `processed` starts at its frame 0, else
// "<original name><suffix>", a full-length copy of the original with the
// window's frames taken from `processed`. Calls throwIfCancelled before each
// 65,536-frame stretch and after the last; reports 0.8 to 0.9 to `progress`
// when it is set. Callers check that `processed` fits the window.
std::shared_ptr<const AudioAsset> spliceProcessedRange(const AudioSourceRange& window,
                                                       const AudioSourceRange& processed, const char* suffix,
                                                       const std::function<void()>& throwIfCancelled,
                                                       const std::function<void(double)>& progress);

} // namespace velmora
