/*
 * Sets the song's length in bars and lengthens the song when a take would have too little room. In
 * songLengthEdit the checks come before the first write, so a refused length throws with the song
 * unchanged. recordingRoomGrowth only computes a target tick, which recordingRoomEdit turns into a
 * bar count. Both edits store the length twice, as bars and as explicit ticks, and the two must
 * stay in step.
 */
#include "desktop/timeline/rulers/song_length.h"

#include <algorithm>
#include <stdexcept>

#include "desktop/timeline/view/timeline_rows.h"
#include "model/audio/audio_clip_queries.h"
#include "model/song.h"

namespace velmora::desktop {

namespace {
constexpr std::int64_t roomThresholdTicks = 61'440; // 16 bars of 4/4
}

bool songLengthEdit(Song& song, int bars)
{
    if (bars < 1)
        throw std::runtime_error("Enter a song length of at least 1 bar.");
    // Bar indices count from zero, so the start of bar index `bars` is the end of a song that many
    // bars long.
    const std::int64_t end = song.tickAtBar(bars);
    if (end <= 0 || end > arrangementTickLimit)
        throw std::runtime_error("That song would be longer than Velmora can arrange.");
    std::int64_t latest = 0;
    for (const auto& track : song.tracks) {
        for (const auto& clip : track.midiClips)
            latest = std::max(latest, clip.startTick + clip.lengthTicks);
        for (const auto& clip : track.audioClips)
            latest = std::max(latest, audioClipEndTick(song, clip));
    }
    if (end < latest) {
        // The last occupied tick is latest - 1, so a clip ending exactly on a barline does not
        // claim the next bar. In 4/4 at 3840 ticks a bar, latest 7680 gives index 1 and the
        // message says 2.
        const std::string n = std::to_string(song.barAtTick(latest - 1) + 1);
        throw std::runtime_error("Clips reach bar " + n + ". Move or shorten them first, or choose at least " + n
                                 + " bars.");
    }
    bool loopShortened = false;
    if (song.loopRange.has_value() && end < song.loopRange->end) {
        // Trimming a loop that starts at or past the new end would leave it empty or reversed.
        if (song.loopRange->start >= end)
            throw std::runtime_error("The loop range starts after that length. Move the loop first.");
        song.loopRange->end = end;
        loopShortened = true;
    }
    song.arrangementBars = bars;
    song.explicitLengthTicks = end;
    return loopShortened;
}

std::int64_t recordingRoom(const Song& song, std::int64_t playheadTick)
{
    const std::int64_t length = song.lengthTicks();
    return playheadTick < length ? length - playheadTick : length;
}

std::int64_t recordingRoomGrowth(const Song& song, std::int64_t playheadTick)
{
    const std::int64_t length = song.lengthTicks();
    if (recordingRoom(song, playheadTick) >= roomThresholdTicks || length >= arrangementTickLimit)
        return 0;
    // The last bar's index plus 33 is the end of 32 further bars: a 4-bar song has last index 3,
    // so the target is the start of index 36.
    const std::int32_t target = song.barAtTick(std::max<std::int64_t>(length - 1, 0)) + 33;
    const std::int64_t t = std::min(song.tickAtBar(target), arrangementTickLimit);
    return length < t ? t : 0;
}

bool recordingRoomEdit(Song& song, std::int64_t playheadTick)
{
    const std::int64_t length = song.lengthTicks();
    const std::int64_t t = recordingRoomGrowth(song, playheadTick);
    if (t == 0)
        return false;
    // The growth tick may have been capped at the arrangement limit inside a bar, so the count
    // comes from the bar holding its last tick, and that bar's end is capped again.
    const std::int32_t bar = song.barAtTick(t - 1);
    song.arrangementBars = bar + 1;
    song.explicitLengthTicks = std::min(song.tickAtBar(bar + 1), arrangementTickLimit);
    return song.lengthTicks() > length;
}

std::string songGrowthText(const Song& song, std::int64_t previousLengthTicks)
{
    const std::int64_t length = song.lengthTicks();
    if (length <= previousLengthTicks)
        return {};
    const std::int32_t bars = song.barAtTick(length - 1) + 1;
    return "The song grew to " + std::to_string(bars) + " bars to fit. Undo restores its length.";
}

std::string songLengthText(int bars, bool loopShortened)
{
    std::string text = "The song is now " + std::to_string(bars) + (bars == 1 ? " bar" : " bars") + " long.";
    if (loopShortened)
        text += " The loop now ends at the song's end.";
    return text;
}

} // namespace velmora::desktop
