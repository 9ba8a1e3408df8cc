#pragma once

// What the model knows about tempo-following audio clips: how the musical
// window maps to the original audio, the render plan of anchors, the range a
// render covers, its 64-bit key, and whether a stored render still matches the
// song. Queries only; refusals are std::invalid_argument. Any thread: the plan
// builds its own TempoTimeline and keeps no state.

#include <cstdint>
#include <vector>

#include "model/audio/audio_clip.h"
#include "model/song.h"

namespace velmora {

// The part of the original that a tempo-following clip plays.
struct TempoFollowSourceWindow {
    std::uint64_t firstFrame = 0;
    std::uint64_t frameCount = 0;

    bool operator==(const TempoFollowSourceWindow&) const = default;
};

struct TempoFollowRenderRange {
    std::int64_t startTick = 0;
    std::int64_t endTick = 0;

    bool operator==(const TempoFollowRenderRange&) const = default;
};

// The anchors the renderer follows, first (0, 0): ticks from the clip start
// and frames of the render, refined where the tempo bends.
std::vector<TempoAnchor> planTempoFollowRender(const Song& song, const AudioClip& clip);

// The part of the timeline the whole musical source would occupy around the
// clip, clipped to the arrangement.
TempoFollowRenderRange tempoFollowRenderRange(const Song& song, const AudioClip& clip);

// 64-bit FNV-1a over the widened window and its plan; never 0.
std::uint64_t tempoFollowRenderKey(const Song& song, const AudioClip& clip);

// True for clips that do not follow tempo and for renders that match the song.
bool isTempoFollowRenderCurrent(const Song& song, const AudioClip& clip);

TempoFollowSourceWindow resolveTempoFollowSource(const TempoFollowState& state);

// The tick offset of a frame of the render, by the state's anchors.
std::int64_t tempoAnchorTickAtFrame(const TempoFollowState& state, double frame);

// Refuses songs whose tempo-following clips times tempo points exceed the
// scheduling budget; true when at least one clip needs a new render.
bool checkTempoFollowBudget(const Song& song);

} // namespace velmora
