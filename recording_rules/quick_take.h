#pragma once

// The pure steps of the quick audio take: the sentence that names a retained take file,
// where the music starts inside the recording, and placing the imported recording on a
// new "Audio take" track. Every refusal is a std::runtime_error with the user's whole
// sentence; the caller's song changes only when placeQuickTake returns.

#include <cstdint>
#include <filesystem>
#include <string>

#include "model/audio/shared_audio.h"
#include "model/song.h"

namespace velmora {

// The longest arrangement a take may grow it to: 120,000 quarter notes.
inline constexpr std::int64_t quickTakeTickLimit = 115'200'000;

// " The recording is retained at: " and the path as UTF-8 text.
std::string retainedTakeSuffix(const std::filesystem::path& path);

// Seconds of the recording before the music started. The start times are on the same
// high-resolution clock; a music start of 0 means playback never started.
double quickTakeMusicOffset(double musicStartTime, double takeStartTime, double recordedSeconds,
                            const std::string& suffix);

struct QuickTakePlacement {
    std::int32_t trackIndex = -1;
    std::string clipId;
};

// Adds the track "Audio take" holding one clip of the whole asset at `startTick`,
// growing the arrangement to the take's end when it ends later, and proves the song
// still saves.
QuickTakePlacement placeQuickTake(Song& song, std::int64_t startTick, const SharedAudioAsset& asset);

} // namespace velmora
