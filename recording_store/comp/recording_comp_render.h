#pragma once

// Comp rendering: one audio comp of a recording state becomes one new asset
// per destination track of its take group, frame for frame over the group
// range: the chosen passes' takes, silence where a segment names no pass, and
// crossfades where a transition joins two segments. Streams through three
// fixed buffers into the media writer, so any length renders in bounded
// memory. Runs on the caller's worker thread; the caller gets every
// destination or nothing.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "recording_store/state/recording_state.h"
#include "storage/media/audio_asset.h"

namespace velmora {

struct RecordingCompRenderControl {
    std::function<bool()> cancelled; // may be empty
    std::function<void(std::uint64_t done, std::uint64_t total)> progress; // frames; may be empty
};

struct RecordingCompAudio {
    std::string destination;
    std::shared_ptr<const AudioAsset> asset;
};

class RecordingCompRenderCancelled : public std::runtime_error {
public:
    RecordingCompRenderCancelled() : std::runtime_error("Take comp preparation cancelled.") {}
    explicit RecordingCompRenderCancelled(const std::string& message) : std::runtime_error(message) {}
};

// Retained PCM by audio source identity; an entry may be missing or null.
using RecordingRetainedAudio = std::map<std::string, std::shared_ptr<const AudioAsset>, std::less<>>;

// The outgoing and incoming gains of a crossfade curve at t (0 at a crossfade's
// first frame, 1 at its last).
struct CompCrossfadeGains {
    double outgoing = 1.0;
    double incoming = 0.0;
};
CompCrossfadeGains compCrossfadeGains(RecordingTransitionCurve curve, double t) noexcept;

// Only the comp's identity is read: the comp rendered is the state's own.
// Throws RecordingStateError for every refusal, RecordingCompRenderCancelled
// on a cancel, and passes on the media storage's failures.
std::vector<RecordingCompAudio> renderRecordingComp(const RecordingState& state, const RecordingComp& comp,
                                                    const RecordingRetainedAudio& retained,
                                                    const RecordingCompRenderControl& control);

} // namespace velmora
