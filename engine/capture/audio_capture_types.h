#pragma once

// The values an audio take hands out while it records and when it is collected:
// the live waveform overview, the pass progress and the recorded passes. Plain
// values; no JUCE.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

struct AudioAsset;

// One column of a destination's live waveform: the extremes of frameCount media
// frames from firstFrame. A mono destination repeats its left values on the right.
struct CapturePeak {
    std::uint64_t firstFrame = 0;
    std::uint64_t frameCount = 0;
    float leftMin = 0.0f;
    float leftMax = 0.0f;
    float rightMin = 0.0f;
    float rightMax = 0.0f;

    bool operator==(const CapturePeak&) const = default;
};

inline constexpr std::size_t maxCapturePeaks = 4096;
inline constexpr std::uint64_t initialFramesPerPeak = 256;

struct CaptureOverview {
    std::string trackId;
    std::uint32_t channelCount = 1; // 1 mono, 2 stereo
    std::vector<CapturePeak> peaks; // at most maxCapturePeaks, room reserved up front
};

// One pass of one destination, cut from that destination's whole recorded file.
struct RecordedAudioPass {
    std::string trackId;
    std::shared_ptr<const AudioAsset> media;
    std::int64_t sourceOffset = 0; // frames from the start of media
    std::int64_t length = 0; // frames
    std::int64_t startTick = 0;
    double transportStart = 0.0; // seconds
    std::uint64_t startClock = 0; // device clock at the pass start
    std::uint64_t endClock = 0; // device clock at the pass end
    std::uint32_t passIndex = 0;
    std::int64_t endTick = 0;
    bool complete = false; // the pass reached its range end
    std::int32_t deviceInputLatency = 0, deviceOutputLatency = 0, graphLatency = 0, extraLatency = 0;
};

struct AudioTakePassProgress {
    std::uint32_t passIndex = 0;
    std::int64_t startTick = 0;
    std::int64_t endTick = 0; // live for the open pass
    std::int64_t sourceOffset = 0; // frames from the start of the recorded media
    std::int64_t length = 0; // frames
    bool recording = false; // open and the capture not finished
    bool complete = false; // reached its range end

    bool operator==(const AudioTakePassProgress&) const = default;
};

struct AudioTakeProgress {
    std::uint64_t takeIdentity = 0;
    double sampleRate = 0.0;
    bool began = false;
    bool finished = false;
    std::int32_t statusCode = 0;
    std::vector<AudioTakePassProgress> passes;
    std::vector<CaptureOverview> overviews;
};

// What a failed take leaves for recovery: the frames of one destination that had
// reached its file before the failure, closed into an asset that keeps the file.
struct RetainedCaptureAudio {
    std::string trackId;
    std::shared_ptr<const AudioAsset> media; // media frame k = capture frame k + latency
    std::uint64_t frames = 0;
};

} // namespace velmora
