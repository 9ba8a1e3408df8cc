#pragma once

// What every cleanup operation shares: the options and their limits, the
// source window and its checks, the cancel and progress callbacks with the
// progress throttle, the block reader of the frame analyses and the result.
// The operations run on their caller's worker thread and touch no document
// session; refusals are std::invalid_argument carrying the user's sentence.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "storage/media/audio_asset.h"

namespace velmora {

struct AudioCleanupOptions {
    bool humEnabled = false;
    std::int32_t humFrequencyHz = 60;
    std::uint32_t humHarmonics = 4;
    double humNotchWidthHz = 2.0;
    double humReductionDb = 36.0;
    bool clicksEnabled = false;
    double clickThreshold = 6.0;
    double maxClickWidthMs = 0.5;
    bool noiseEnabled = false;
    double noiseReductionDb = 12.0;
    double noiseSensitivity = 1.5;

    // Checks every field, those of switched-off stages too; throws the first
    // failing sentence.
    void validate() const;

    bool operator==(const AudioCleanupOptions&) const = default;
};

// A window of an immutable asset; positions inside it count from `start`.
struct AudioSourceRange {
    std::shared_ptr<const AudioAsset> asset;
    std::uint64_t start = 0;
    std::uint64_t frames = 0;
};

// Either may be empty: no cancel, no progress. Called on the working thread;
// the flag behind isCancelled is the caller's atomic.
struct AudioCleanupCallbacks {
    std::function<bool()> isCancelled;
    std::function<void(double)> progress;
};

struct AudioCleanupResult {
    std::shared_ptr<const AudioAsset> asset;
    std::uint64_t start = 0;
    std::uint64_t frames = 0;
    std::uint64_t repairedClicks = 0;
    std::uint64_t repairedClickFrames = 0;
    bool changed = false;
};

class AudioCleanupCancelled : public std::runtime_error {
public:
    AudioCleanupCancelled();
};

// Duration limit of processed media: 7,210 seconds.
inline constexpr std::uint64_t cleanupMaxSeconds = 7210;
inline constexpr std::uint64_t cleanupBlockFrames = 65536;

void validateCleanupSource(const AudioSourceRange& source);

// Throws AudioCleanupCancelled when the caller's predicate says so.
void throwIfCleanupCancelled(const AudioCleanupCallbacks& callbacks);

// Passes a report on when it is the first, reaches 1 or has grown by at least
// 0.005; checks cancellation before and after.
class CleanupProgressReporter {
public:
    explicit CleanupProgressReporter(const AudioCleanupCallbacks& callbacks) noexcept : callbacks(callbacks) {}

    void report(double fraction);
    const AudioCleanupCallbacks& owner() const noexcept { return callbacks; }

private:
    const AudioCleanupCallbacks& callbacks;
    double lastReported = -1.0;
};

// One sample of the window at a time through a cache of one 65,536-frame
// block; positions outside the window read silence. Every block is checked
// for non-finite samples when it is loaded.
class CleanupBlockReader {
public:
    explicit CleanupBlockReader(const AudioSourceRange& source);

    float sample(std::int64_t position, std::uint32_t channel);

private:
    void load(std::uint64_t position);

    const AudioSourceRange& source;
    std::uint32_t channels = 1;
    bool cached = false;
    std::uint64_t blockStart = 0;
    std::uint64_t blockLength = 0;
    std::vector<float> buffer;
};

// Reads frames of the window and refuses a non-finite sample with the
// cleanup's own sentence.
void readCleanupFrames(const AudioSourceRange& source, std::uint64_t first, std::uint64_t count, float* destination);

} // namespace velmora
