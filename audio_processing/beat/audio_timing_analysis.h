#pragma once

// The tempo and beats of a window of audio: a band-wise spectral-flux onset
// envelope, the normalised autocorrelation of that envelope with a preference
// for tempos near 120 BPM, dynamic-programming beat tracking, and a
// confidence for the result. Never throws for unusable input or a failed
// analysis: every outcome is a status. Any thread; it reads only its
// arguments and the cancel flag, which another thread may set at any time.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

struct AudioAsset;
struct AudioClip;

enum class AudioTimingStatus : std::int32_t {
    Detected = 0, // confident beats with even intervals
    Ambiguous = 1, // beats, but not confident; or the onset list reached its limit
    NoPulse = 2, // silence, too few onsets or no usable periodicity
    TooShort = 3, // under two seconds, or under four beats
    Cancelled = 4,
    Unsupported = 5, // format, window or length outside the limits, or a failure
};

struct TempoCandidate {
    double bpm = 0.0;
    double score = 0.0; // autocorrelation peak, 0 to 1

    bool operator==(const TempoCandidate&) const = default;
};

inline constexpr std::size_t maxAnalysedOnsets = 131072;
inline constexpr std::size_t maxAnalysisFrames = 800000;

struct AudioTimingAnalysis {
    AudioTimingStatus status = AudioTimingStatus::NoPulse;
    double bpm = 0.0; // 0 unless beats were tracked
    double confidence = 0.0; // 0 to 1; 0 unless beats were tracked
    std::string sourceId; // the analysed asset's identity
    std::uint64_t sourceStart = 0;
    std::uint64_t frameCount = 0; // analysed frames; 0 when the source was refused
    std::vector<std::uint64_t> onsets; // asset frames, ascending
    std::vector<std::uint64_t> beats; // asset frames, ascending
    std::vector<TempoCandidate> tempoCandidates; // at most four, best first

    bool operator==(const AudioTimingAnalysis&) const = default;
};

// Detected and Ambiguous results carry a usable tempo.
inline bool hasUsableTempo(const AudioTimingAnalysis& analysis) noexcept
{
    return analysis.status == AudioTimingStatus::Detected || analysis.status == AudioTimingStatus::Ambiguous;
}

// Analyses frameCount frames from sourceStart (0: up to the asset's end).
// `cancel` may be null.
AudioTimingAnalysis analyzeAudioTiming(const AudioAsset& asset, std::uint64_t sourceStart, std::uint64_t frameCount,
                                       const std::atomic<bool>* cancel);

// A tempo-following clip is analysed over the window of its original that it
// covers (a refusal of that window is thrown); any other clip over its own
// asset window. A clip without audio gives Unsupported.
AudioTimingAnalysis analyzeAudioClipTiming(const AudioClip& clip, const std::atomic<bool>* cancel);

} // namespace velmora
