#pragma once

// The "tracks" section of the project text: every track with its mixer values,
// note list, controller events, phrases, plug-in slots and audio clips with
// their processing history. Later sections walk the same track list again.

#include "project_format/audio_clip_records.h"
#include "project_format/project_text_tables.h"

#include <cstdint>
#include <iosfwd>

namespace velmora {
struct Song;

inline constexpr std::int64_t trackReadLimit = 1024;
inline constexpr std::int64_t songAudioClipReadLimit = 4096;
inline constexpr std::int64_t sourceHistoryReadLimit = 8;
inline constexpr std::int64_t historyStatesPerStep = 256;
inline constexpr std::int64_t songHistoryStateReadLimit = 4096;

void writeTrackRecords(std::ostream& out, const Song& song);

// Replaces song.tracks with the tracks of the text; totals carries the song-wide
// tempo-anchor and warp-marker counts into the clip readers.
void readTrackRecords(std::istream& in, Song& song, int version, const DeclaredAssetTable& assets,
                      UsedAssetIdentities& used, ClipTimingTotals& totals);
} // namespace velmora
