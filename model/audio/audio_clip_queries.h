#pragma once

// Lookups, time queries and edit guards shared by every audio clip edit and by
// the readers of audio clips (timeline, playback schedule, bounce planning).
// None of them changes anything; refusals are std::invalid_argument carrying
// the user's sentence.

#include <cstdint>
#include <string_view>

#include "model/audio/audio_clip.h"
#include "model/song.h"

namespace velmora {

// Throws std::invalid_argument with the sentence when the condition is false.
void throwInvalidUnless(bool condition, const char* sentence);

// The audio track at the index: "Select an existing audio track." for an index
// outside the list, "Choose an audio track for audio clips." for a MIDI track.
const Track& requireAudioTrack(const Song& song, int trackIndex);
Track& requireAudioTrack(Song& song, int trackIndex);

// Refuses locked tracks and clips ("Unlock the audio track and clip before
// editing.") and clips that overlap a locked section ("The audio clip overlaps
// a locked section."); touching a section at one boundary is allowed.
void requireAudioClipEditable(const Song& song, const Track& track, const AudioClip& clip);

// frameCount / the asset's rate; 0 without an asset or rate.
double audioClipDurationSeconds(const AudioClip& clip);
double audioClipDurationSeconds(const AudioClipState& clip);

// absoluteStartSeconds when set, else the seconds of startTick.
double audioClipStartSeconds(const Song& song, const AudioClip& clip);

// With tempoFollow startTick + lengthTicks; otherwise the tick of start + duration.
std::int64_t audioClipEndTick(const Song& song, const AudioClip& clip);

// Frames at the rate from the tick to the arrangement end, a value within 1e-7
// above a whole number counting as that number. Refuses a tick outside the
// arrangement or a rate outside 8-192 kHz ("Choose an audio frame range inside
// the arrangement.") and a range beyond 2^63 frames ("Audio frame range exceeds
// supported time.").
std::uint64_t framesToArrangementEnd(const Song& song, std::int64_t tick, std::uint32_t sampleRate);

// The frame offset of a clip edge at the tick, from the clip start, rounded
// half away from zero. With raise the offset is raised so that the part after
// the edge never reaches past the arrangement end.
std::int64_t audioClipEdgeFrames(const Song& song, const AudioClip& clip, std::int64_t tick, bool raise);

// Fade gain 0 to 1 at seconds from the clip start; 0 outside the clip.
float audioClipFadeGain(const AudioClip& clip, double seconds);

// One linearly interpolated sample at a frame position from the clip start
// (reversed clips read backwards); 0 where the clip or its source has none.
// Disk sources read through the media cache and never block.
float audioClipSampleAt(const AudioClip& clip, double position, std::uint32_t channel);

// The curve as the user sees it: "Linear", "Equal power", "Slow" or "Fast";
// values outside the list shape like Linear and are named so.
const char* audioFadeCurveLabel(AudioFadeCurve curve);

// Rounding used throughout the audio clip rules: halves away from zero.
std::int64_t roundHalfAway(double value);

} // namespace velmora
