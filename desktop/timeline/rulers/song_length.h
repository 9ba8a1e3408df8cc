#pragma once

// The song edits and sentences of the song's length: setting it in bars, making
// room for a take near the end, and telling the user the song grew.

#include <cstdint>
#include <string>

namespace velmora {
struct Song;
}

namespace velmora::desktop {

// Sets the length to `bars` bars; refuses to cut clips or to start the loop after
// the end, and shortens a loop that reaches past it. True when the loop was shortened.
bool songLengthEdit(Song& song, int bars);

// The room a take has from the playhead to the song end: L − P before the end, else L.
std::int64_t recordingRoom(const Song& song, std::int64_t playheadTick);
// The tick a take start grows the song to, or 0 when the song has room enough.
std::int64_t recordingRoomGrowth(const Song& song, std::int64_t playheadTick);
// Adds 32 bars after the bar holding the song's last tick when under 16 4/4 bars of
// room remain; false when the song keeps its length.
bool recordingRoomEdit(Song& song, std::int64_t playheadTick);

// "The song grew to n bars to fit. Undo restores its length.", empty when it did not grow.
std::string songGrowthText(const Song& song, std::int64_t previousLengthTicks);

// "The song is now n bars long." and the loop's note.
std::string songLengthText(int bars, bool loopShortened);

} // namespace velmora::desktop
