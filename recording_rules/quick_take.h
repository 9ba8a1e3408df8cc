#pragma once

// The pure steps of the quick audio take: the sentence that names a retained take file,
// where the music starts inside the recording, and placing the imported recording on a
// new "Audio take" track. Every refusal is a std::runtime_error with the user's whole
// sentence; the caller's song changes only when placeQuickTake returns.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "document/audio_file_import.h"
#include "engine/realtime/played_server_frames.h"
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

// A take recorded on a JACK server's clock (its first frame the server's frame
// `takeStartFrame`, `takeFrames` frames long, the cycles it missed silent in it) laid
// out against the song the engine played on that server (`played`, its marks from
// before Play on): the clip begins at the song frame where the music started, and each
// song frame gets the take's frame that the server heard while that song frame sounded,
// across the cycles either client missed; a song frame that sounded while nothing was
// recorded, or never sounded, stays silent. Empty when the music never sounded while
// the take recorded.
std::vector<AudioImportSpan> quickTakeSpans(std::uint32_t takeStartFrame, std::int64_t takeFrames,
                                            const std::vector<PlayedServerFrames>& played);

struct QuickTakePlacement {
    std::int32_t trackIndex = -1;
    std::string clipId;
};

// Adds the track "Audio take" holding one clip of the whole asset at `startTick`,
// growing the arrangement to the take's end when it ends later, and proves the song
// still saves.
QuickTakePlacement placeQuickTake(Song& song, std::int64_t startTick, const SharedAudioAsset& asset);

} // namespace velmora
