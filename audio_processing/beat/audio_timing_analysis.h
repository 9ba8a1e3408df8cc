#pragma once

// The pulse of a range of audio: an onset envelope of the mixed-down signal, its
// autocorrelation over musical tempos, and a tempo refined over several beats.
// Plain C++ on the calling thread (the file import runs it on its job thread);
// it reads only the cancel flag outside its own state.

#include <atomic>
#include <cstdint>
#include <string>

namespace velmora {

struct AudioAsset;

enum class AudioTimingStatus : std::int32_t {
    Reliable = 0,
    Uncertain = 1,
    NoPulse = 2,
    TooShort = 3,
    Cancelled = 4,
};

struct AudioTimingAnalysis {
    AudioTimingStatus status = AudioTimingStatus::NoPulse;
    double bpm = 0.0; // 0 without a pulse
    double confidence = 0.0; // 0 to 1
    std::string sourceId; // the analysed asset's identity

    bool operator==(const AudioTimingAnalysis&) const = default;
};

// Frames outside the asset are not read: the range is clipped to it. Reports
// Cancelled (never throws for it) when the flag is set during the analysis.
AudioTimingAnalysis analyzeAudioTiming(const AudioAsset& asset, std::uint64_t startFrame, std::uint64_t frameCount,
                                       const std::atomic<bool>& cancelled);

} // namespace velmora
