#pragma once

// One Browser preview request and the state its file worker shares with the Browser.
// The worker thread touches only its PreviewWork: it reads the request and the asset,
// writes the results, polls `cancelled`, and raises `done` as its very last action.
// The message thread reads the results only after it has seen `done`.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <juce_core/juce_core.h>

#include "audio_processing/beat/audio_timing_analysis.h"
#include "document/document_session.h"
#include "model/song.h"

namespace velmora {
struct AudioAsset;
class StretchedLoopPreview;
} // namespace velmora

namespace velmora::desktop {

// Timing units of a Sync preview: the item ids of the unit boxes.
enum PreviewTimingUnit { originalSpeed = 0, sourceBpm = 1, quarterBeats = 2, fourFourBars = 3 };

struct PendingPreview {
    std::string key; // "file:" + full path, or a factory sound's id
    bool live = true;
    EditContext context;
    juce::File file; // empty for a sound
    int timingUnit = originalSpeed;
    double timingValue = 0.0;
    double deadline = 0.0; // milliseconds on the Browser's clock
    juce::String timingText;
    bool reviewed = false;
};

struct PreviewWork {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> done{false};
    PendingPreview request;
    double outputSampleRate = 44100.0;
    std::shared_ptr<StretchedLoopPreview> loopPreview;
    std::optional<Song> originalSong;
    std::shared_ptr<const AudioAsset> asset;
    AudioTimingAnalysis analysis;
    std::string error;
    // Called on the worker from the decode's cancel poll; lets a check change the file
    // while it is decoded.
    std::function<void()> onDecodeStep;
};

inline constexpr double soundPreviewDeadlineMs = 5000.0;
inline constexpr double filePreviewDeadlineMs = 10000.0;
inline constexpr std::int64_t previewDecodedBytesLimit = 67'108'864; // 64 MiB of 32-bit floats
inline constexpr std::int64_t previewMinimumFrames = 64;
inline constexpr double reviewedBpmMinimum = 4.0;
inline constexpr double reviewedBpmMaximum = 1000.0;
inline constexpr double reviewedBeatsMaximum = 120'000.0;

// Whether a source of this shape may be auditioned: 1 or 2 channels, 64 frames or
// more, and no more than 64 MiB once decoded as floats.
bool fitsPreviewLimits(int channels, std::int64_t frames) noexcept;

// The number a timing text holds: the whole trimmed text read in the C locale,
// finite and above 0; otherwise 0.
double readTimingValue(const juce::String& text);

// A loop's length in quarter-note beats for a unit and value (unit 1 needs the
// audio's duration in seconds).
double timingBeats(int unit, double value, double durationSeconds) noexcept;

// The song an "Original" preview plays: the asset on one audio track at 120 BPM.
Song makeOriginalAudioSong(const std::shared_ptr<const AudioAsset>& asset);

// The worker body: never throws; raises `done` last.
void runPreviewWork(std::shared_ptr<PreviewWork> work) noexcept;

} // namespace velmora::desktop
