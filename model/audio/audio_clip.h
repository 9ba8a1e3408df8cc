#pragma once

// Audio clips with their processing history and tempo-following state.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/audio/shared_audio.h"

namespace velmora {

// Stored as int32 in the clips' fade curve fields.
enum class AudioFadeCurve : std::int32_t { Linear = 0, EqualPower = 1, Slow = 2, Fast = 3 };

struct TempoAnchor {
    std::int64_t tick = 0; // offset from the clip start
    std::uint64_t frame = 0; // frame of the render

    bool operator==(const TempoAnchor&) const = default;
};

struct WarpMarker {
    std::string id;
    std::uint64_t sourceFrame = 0;
    std::int64_t tick = 0;
    bool pinned = false;

    bool operator==(const WarpMarker&) const = default;
};

// How a tempo-following clip maps its original audio onto musical time.
// Equality compares `asset` last, after every other field.
struct TempoFollowState {
    SharedAudioAsset asset; // the original audio
    std::uint64_t sourceStartFrame = 0;
    std::uint64_t sourceFrameCount = 0;
    std::int64_t sourceLengthTicks = 0;
    std::int64_t offsetTicks = 0;
    std::int64_t lengthTicks = 0;
    std::int64_t renderedOffsetTicks = 0;
    std::int64_t renderedLengthTicks = 0;
    bool renderedReversed = false;
    std::vector<TempoAnchor> tempoAnchors;
    std::vector<WarpMarker> warpMarkers;
    std::vector<WarpMarker> renderedWarpMarkers;
    std::uint64_t renderedContext = 0;
    std::int64_t warpDownbeat = 0;

    bool operator==(const TempoFollowState& other) const;

    // Musical tick of the source -> frame of the original, and back: linear
    // across the window without warp markers, else piecewise linear between the
    // markers, extrapolating the outer segments. Any thread; no allocation
    // (model/tempo_follow_timing.cpp).
    double warpPosition(double musicalTick) const noexcept;
    double unwarpPosition(double sourceFrame) const noexcept;

    // The warp map, or when it is empty the two pinned endpoints "warp-start"
    // and "warp-end" of the source window.
    std::vector<WarpMarker> warpMarkersOrEndpoints() const;
    // Forgets the timing of the current render, so the clip renders again.
    void clearRenderedTiming() noexcept;
};

// A clip as it was before a processing step. Equality compares `asset` last.
struct AudioClipState {
    std::string id;
    std::string name;
    std::string groupId;
    std::int64_t startTick = 0;
    std::uint64_t sourceStartFrame = 0;
    std::uint64_t frameCount = 0;
    float gain = 1.0f;
    bool locked = false;
    bool muted = false;
    bool reversed = false;
    std::uint32_t color = 0;
    double fadeIn = 0.0;
    double fadeOut = 0.0;
    std::int32_t fadeInCurve = static_cast<std::int32_t>(AudioFadeCurve::Linear);
    std::int32_t fadeOutCurve = static_cast<std::int32_t>(AudioFadeCurve::Linear);
    SharedAudioAsset asset;
    std::optional<TempoFollowState> tempoFollow;
    std::optional<double> absoluteStartSeconds;
    std::string timingLinkId;

    bool operator==(const AudioClipState& other) const;
};

struct ProcessingStep {
    std::string label;
    std::vector<AudioClipState> states; // the clips before the step

    bool operator==(const ProcessingStep&) const = default;
};

// One clip of an audio track. Equality compares `asset` last.
struct AudioClip {
    std::string id;
    std::string name;
    std::int64_t startTick = 0;
    std::uint64_t sourceStartFrame = 0;
    std::uint64_t frameCount = 0;
    float gain = 1.0f;
    bool locked = false;
    SharedAudioAsset asset; // for a tempo-following clip, the rendered audio
    double fadeIn = 0.0; // seconds
    double fadeOut = 0.0; // seconds
    bool muted = false;
    bool reversed = false;
    std::uint32_t color = 0;
    std::int32_t fadeInCurve = static_cast<std::int32_t>(AudioFadeCurve::Linear);
    std::int32_t fadeOutCurve = static_cast<std::int32_t>(AudioFadeCurve::Linear);
    std::string groupId;
    std::vector<ProcessingStep> processingHistory; // oldest first
    std::int64_t tailFrames = 0; // not saved, but compared
    std::optional<TempoFollowState> tempoFollow;
    std::optional<double> absoluteStartSeconds;
    std::string timingLinkId;

    bool operator==(const AudioClip& other) const;

    // Appends a step and drops the oldest when more than 8 remain
    // (model/audio_clip_history.cpp).
    void pushProcessingHistory(std::string label, std::vector<AudioClipState> states);
};

} // namespace velmora
