#pragma once

// Edits of audio tracks and audio clips. Each works on a copy of the song,
// runs validateAudioClips on it and moves it into the caller's song only on
// success: a refusal (std::invalid_argument with the user's sentence) leaves
// the song exactly as it was. Tracks are addressed by index, clips by their
// identity within the track. Tempo-following clips change their musical
// window and are rendered again later.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/audio/audio_clip.h"
#include "model/song.h"

namespace velmora {

inline constexpr std::size_t maxSongTracksForAudioEdits = 128;

// A new audio track named `name` ("Audio" when empty) with gain 1 and centre
// pan; returns its index. Refuses a song of 128 tracks.
int addAudioTrack(Song& song, const std::string& name);

// A new clip of the source at the start tick; frameCount 0 takes the source
// from the start frame to its end. Returns the clip's identity.
std::string addAudioClip(Song& song, int trackIndex, const SharedAudioAsset& source, std::int64_t startTick,
                         std::uint64_t sourceStartFrame, std::uint64_t frameCount);

std::string duplicateAudioClip(Song& song, int trackIndex, std::string_view clipId, std::int64_t startTick);
void moveAudioClip(Song& song, int trackIndex, std::string_view clipId, std::int64_t startTick);
void deleteAudioClip(Song& song, int trackIndex, std::string_view clipId);

// 1 to 256 copies, each one clip duration after the previous; their identities in order.
std::vector<std::string> repeatAudioClip(Song& song, int trackIndex, std::string_view clipId, int count);

// Splits at the tick; returns the identity of the new right part.
std::string splitAudioClip(Song& song, int trackIndex, std::string_view clipId, std::int64_t tick);

void trimAudioClipEdge(Song& song, int trackIndex, std::string_view clipId, std::int64_t tick, bool startEdge);
void trimAudioClipSourceFrames(Song& song, int trackIndex, std::string_view clipId, std::uint64_t start,
                               std::uint64_t count);

// Moves the source window by frames (of the original audio for tempo-following clips).
void slipAudioClip(Song& song, int trackIndex, std::string_view clipId, std::int64_t offset);

void setAudioClipFades(Song& song, int trackIndex, std::string_view clipId, double fadeInSeconds,
                       double fadeOutSeconds);
void setAudioClipFadeCurves(Song& song, int trackIndex, std::string_view clipId, AudioFadeCurve fadeInCurve,
                            AudioFadeCurve fadeOutCurve);
void setAudioClipGain(Song& song, int trackIndex, std::string_view clipId, float gain);
void toggleAudioClipReverse(Song& song, int trackIndex, std::string_view clipId);

// A locked clip may be unlocked; the track lock and locked sections still refuse.
void setAudioClipLocked(Song& song, int trackIndex, std::string_view clipId, bool locked);

} // namespace velmora
