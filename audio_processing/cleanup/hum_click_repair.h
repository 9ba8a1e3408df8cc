#pragma once

// The time-domain stage of the cleanup: isolated clicks repaired by
// straight-line interpolation, then mains hum removed by a cascade of notch
// filters at the mains frequency and its harmonics. Streams the window in
// blocks of 65,536 frames with a context margin on both sides, so a click at a
// block edge is judged the same from both blocks.

#include <cstdint>
#include <span>
#include <vector>

#include "audio_processing/cleanup/audio_cleanup.h"

namespace velmora {

// One notch of the cascade; its state runs on from block to block.
struct HumNotch {
    double b0 = 1.0, b1 = 0.0, b2 = 1.0;
    double a1 = 0.0, a2 = 0.0;
    double depth = 0.0; // share of the filtered signal in the output
    double x1[2] = {0.0, 0.0}, x2[2] = {0.0, 0.0};
    double y1[2] = {0.0, 0.0}, y2[2] = {0.0, 0.0};
    bool primed[2] = {false, false};

    // One sample of channel 0 or 1. The first sample seeds the state, so a
    // constant input passes unchanged from its first sample on.
    double process(double x, std::uint32_t channel) noexcept;
};

// Notches for the enabled harmonics below 0.48 × the sample rate, in
// ascending order; none when hum is off or its reduction is 0 dB.
std::vector<HumNotch> buildHumNotches(const AudioCleanupOptions& options, int sampleRate);

// The longest repaired click in frames: at least 1.
std::uint64_t maxClickFrames(const AudioCleanupOptions& options, int sampleRate);

// Rewrites the clicks of one block in `work`, detecting them in `read` (the
// same frames, never modified). Both hold the context interleaved; positions
// are window frames. A click is counted only in the block where it starts.
void repairClicks(std::span<const float> read, std::span<float> work, std::uint32_t channels,
                  std::uint64_t contextStart, std::uint64_t blockStart, std::uint64_t blockFrames,
                  std::uint64_t maxClickWidth, double clickThreshold, AudioCleanupResult& counters);

// Runs the stage over the window and returns the window of the new asset
// ("<name> — cleanup"), or the source window when no notch was built and no
// click was found. Reports from 0 to `progressScale`.
AudioSourceRange removeHumAndClicks(const AudioSourceRange& source, const AudioCleanupOptions& options,
                                    AudioCleanupResult& counters, CleanupProgressReporter& reporter,
                                    double progressScale);

} // namespace velmora
