#include "recording_rules/quick_take.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>

#include "document/audio_clips/audio_clip_edits.h"
#include "model/timing/tempo_timeline.h"
#include "project_format/project_size_limit.h"
#include "storage/media/audio_asset.h"

namespace velmora {

std::string retainedTakeSuffix(const std::filesystem::path& path)
{
    return " The recording is retained at: " + path.string();
}

double quickTakeMusicOffset(double musicStartTime, double takeStartTime, double recordedSeconds,
                            const std::string& suffix)
{
    // A stale start from an earlier playback lies before the take and is refused too:
    // clamping it would place the take at the wrong tick.
    if (!std::isfinite(musicStartTime) || !(musicStartTime > 0.0) || !std::isfinite(takeStartTime)
        || musicStartTime < takeStartTime)
        throw std::runtime_error("Playback did not establish a recording start time." + suffix);
    const double offset = musicStartTime - takeStartTime;
    if (!std::isfinite(recordedSeconds) || !(recordedSeconds > offset))
        throw std::runtime_error("The recording ended before music playback started." + suffix);
    return offset;
}

std::vector<AudioImportSpan> quickTakeSpans(std::uint32_t takeStartFrame, std::int64_t takeFrames,
                                            const std::vector<PlayedServerFrames>& played)
{
    std::vector<AudioImportSpan> spans;
    // Server frames as frames of the take: the server's count wraps, a take lasts hours.
    const auto inTake = [takeStartFrame](std::uint32_t frame) {
        return static_cast<std::int64_t>(static_cast<std::int32_t>(frame - takeStartFrame));
    };
    const auto music =
        std::find_if(played.begin(), played.end(), [](const PlayedServerFrames& p) { return p.playing; });
    if (music == played.end())
        return spans;
    // The clip starts where the transport started: the song frame rendered first.
    const std::int64_t clipStart = music->songFrame + music->latency;
    for (auto mark = music; mark != played.end(); ++mark) {
        if (!mark->playing)
            continue;
        const std::int64_t from = inTake(mark->serverFrame);
        std::int64_t length = takeFrames - from;
        if (const auto next = std::next(mark); next != played.end()) {
            // The run ends where the next begins, or sooner when the engine missed cycles
            // before it: then the song went on by less than the server's frames did.
            length = std::min(length, inTake(next->serverFrame) - from);
            if (next->songFrame > mark->songFrame)
                length = std::min(length, next->songFrame - mark->songFrame);
        }
        AudioImportSpan span{from, mark->songFrame - clipStart, length};
        const std::int64_t skip = std::max({std::int64_t{0}, -span.sourceFrame, -span.frame});
        span.sourceFrame += skip;
        span.frame += skip;
        span.frames -= skip;
        if (span.frames <= 0)
            continue;
        // A run that goes on where the last one ended is the same span.
        if (!spans.empty() && spans.back().sourceFrame + spans.back().frames == span.sourceFrame
            && spans.back().frame + spans.back().frames == span.frame)
            spans.back().frames += span.frames;
        else
            spans.push_back(span);
    }
    return spans;
}

QuickTakePlacement placeQuickTake(Song& song, std::int64_t startTick, const SharedAudioAsset& asset)
{
    static constexpr const char* beyondLimit = "The recording exceeds the arrangement limit.";
    if (asset == nullptr)
        throw std::runtime_error("The recorded audio did not finish importing.");
    // The timeline reaches the largest arrangement, not only the current one, so that
    // a take running past the end still converts.
    const TempoTimeline timeline(song.tempos, song.settings.baseTempo, static_cast<int>(song.tempoMode),
                                 quickTakeTickLimit);
    const double duration = asset->sampleRate > 0
        ? static_cast<double>(audioAssetFrameCount(*asset)) / static_cast<double>(asset->sampleRate)
        : 0.0;
    if (startTick < 0 || startTick >= quickTakeTickLimit || !std::isfinite(duration) || !(duration > 0.0))
        throw std::runtime_error(beyondLimit);
    const double endTime = timeline.secondsAtTick(static_cast<double>(startTick)) + duration;
    if (!std::isfinite(endTime) || endTime > timeline.secondsAtTick(static_cast<double>(quickTakeTickLimit)))
        throw std::runtime_error(beyondLimit);
    const double endTick = std::ceil(timeline.tickAtSeconds(endTime));
    if (!std::isfinite(endTick) || endTick <= static_cast<double>(startTick)
        || endTick > static_cast<double>(quickTakeTickLimit))
        throw std::runtime_error(beyondLimit);
    const auto end = static_cast<std::int64_t>(endTick);

    Song placed = song;
    if (end > placed.lengthTicks())
        placed.extendLengthTo(end);
    QuickTakePlacement result;
    result.trackIndex = addAudioTrack(placed, "Audio take");
    result.clipId = addAudioClip(placed, result.trackIndex, asset, startTick, 0, 0);
    checkProjectSerializable(placed);
    song = std::move(placed);
    return result;
}

} // namespace velmora
