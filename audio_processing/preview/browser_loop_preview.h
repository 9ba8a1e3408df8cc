#pragma once

// The browser's loop preview as the arrangement engine mixes it into the song output:
// a loop prepared for one output rate that renders in time with the song. Only the
// interface lives here; the preview itself is built on it.

#include <cstdint>

namespace velmora {

class TempoTimeline;

class BrowserLoopPreview {
public:
    virtual ~BrowserLoopPreview() = default;

    // The rate the loop was prepared for.
    virtual double outputSampleRate() const noexcept = 0;

    // Audio thread; never allocates, locks or throws. Adds `frames` frames of the loop
    // into the two buffers (zeroed by the caller) at the song tempo for the transport
    // frame `position`, following the transport while `playing` and aligned to the
    // loop start tick.
    virtual void render(float* left, float* right, int frames, const TempoTimeline& tempoTimeline,
                        std::int64_t position, bool playing, std::int64_t loopStartTick) noexcept = 0;
};

} // namespace velmora
