/*
 * Mixes the chosen clips of one track into a new stereo asset and puts a single clip in their
 * place. A first pass over the selection gathers the time span, the saved states and pointers to
 * the clips; the common rate and the output length follow from these. The mix is then made chunk
 * by chunk into an AudioMediaWriter, and the finished asset goes into the merged clip. The clip
 * pointers refer to the working copy's track, so that track's clip list must stay untouched until
 * the merged clip has taken what it needs from them.
 */
#include "document/audio_clips/audio_clip_consolidate.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include "audio_processing/time_stretch/clip_sample_reader.h"
#include "audio_processing/tempo_follow/tempo_follow_render.h"
#include "model/audio/audio_clip_history.h"
#include "model/audio/audio_clip_queries.h"
#include "model/audio/audio_clip_rules.h"
#include "model/identity.h"
#include "model/audio/tempo_follow.h"
#include "model/timing/tempo_timeline.h"
#include "storage/media/audio_asset.h"
#include "storage/media/audio_media_writer.h"

namespace velmora {

namespace {

// The mix buffer holds this many stereo frames whatever the length of the result, so memory for
// mixing stays fixed: 131072 floats.
constexpr std::uint64_t chunkFrames = 65536;
constexpr double minimumRate = 44100.0;
constexpr double overlapSecondsLimit = 1845760.0; // 256 clips of 7,210 seconds

[[noreturn]] void refuse(const char* sentence)
{
    throw std::invalid_argument(sentence);
}

// One merged clip while it is mixed.
struct Source {
    // Points into the working copy's track, so it is valid only while that clip list is unchanged.
    const AudioClip* clip = nullptr;
    std::unique_ptr<ClipSampleReader> reader;
    std::int64_t firstFrame = 0; // J: its first output frame
    std::int64_t length = 0; // K: its output frames
};

std::string consolidateOnCopy(Song& song, int trackIndex, const std::vector<std::string>& clipIds)
{
    validateAudioClips(song);
    if (clipIds.empty() || clipIds.size() > maxConsolidatedClips)
        refuse("Select between 1 and 256 audio clips to consolidate.");

    Song copy = song;
    Track& track = requireAudioTrack(copy, trackIndex);
    std::unordered_set<std::string> chosen;
    std::vector<const AudioClip*> clips;
    std::vector<AudioClipState> states;
    std::int64_t earliestTick = copy.lengthTicks();
    const double songEnd = copy.secondsAtTick(copy.lengthTicks());
    double earliest = songEnd;
    double latestEnd = 0.0;
    bool anyAbsolute = false;
    for (const std::string& id : clipIds) {
        // A repeated identity would be mixed twice and so sound louder; insert reports it through
        // its second value.
        if (!chosen.insert(id).second)
            refuse("A consolidation selection contains a duplicate clip.");
        const AudioClip& clip = track.requireAudioClip(id);
        requireAudioClipEditable(copy, track, clip);
        const double start = audioClipStartSeconds(copy, clip);
        earliestTick = std::min(earliestTick, clip.startTick);
        earliest = std::min(earliest, start);
        latestEnd = std::max(latestEnd, start + audioClipDurationSeconds(clip));
        anyAbsolute = anyAbsolute || clip.absoluteStartSeconds.has_value();
        // Keeping pointers is sound because the track's clip list is not changed before
        // clips.clear() below.
        clips.push_back(&clip);
        states.push_back(makeAudioClipState(clip));
    }

    // The highest asset rate wins, with 44100 as the floor: clips at 22050 and 48000 give 48000, a
    // lone clip at 22050 gives 44100.
    double rate = minimumRate;
    for (const AudioClip* clip : clips)
        rate = std::max(rate, static_cast<double>(clip->asset->sampleRate));
    // Rounding down keeps the result inside the song, while the small addition stops a rounding
    // error from costing a whole frame: 44099.999999995 still counts as 44100. The end of the last
    // clip is rounded up instead, so its final partial frame is kept.
    const double toSongEnd = std::floor((songEnd - earliest) * rate + 1e-8);
    const double toLastEnd = std::ceil((latestEnd - earliest) * rate);
    const double span = std::min(toSongEnd, toLastEnd);
    // Written as a negated comparison so that a span that is not a number is refused too, before
    // it is cast to an integer.
    if (!(span > 0.0) || span > rate * static_cast<double>(audioSourceSecondsLimit))
        refuse("Consolidated audio must fit two hours.");
    const auto frames = static_cast<std::uint64_t>(span);
    copy.checkProcessedAudioBudget(frames, 2);

    AudioMediaWriter writer = AudioMediaWriter::processing("Consolidated audio", static_cast<int>(rate), 2, frames);
    std::vector<Source> sources;
    for (const AudioClip* clip : clips) {
        if (clip->muted || clip->gain == 0.0f)
            continue; // counted in the span, silent in the mix
        Source source;
        source.clip = clip;
        // The reader is told about reversal here, so the mixing loop can count frames in playing
        // order for both directions.
        source.reader =
            std::make_unique<ClipSampleReader>(clip->asset, static_cast<std::int64_t>(clip->sourceStartFrame),
                                               static_cast<std::int64_t>(clip->frameCount), clip->reversed);
        // Placement is relative to the earliest clip, which lands on frame 0. At 48000, a clip
        // starting half a second later begins at frame 24000.
        source.firstFrame = std::llround((audioClipStartSeconds(copy, *clip) - earliest) * rate);
        source.length = static_cast<std::int64_t>(std::ceil(audioClipDurationSeconds(*clip) * rate));
        sources.push_back(std::move(source));
    }

    const double overlapLimit = rate * overlapSecondsLimit;
    double mixed = 0.0;
    std::vector<float> mix(chunkFrames * 2);
    const auto total = static_cast<std::int64_t>(frames);
    for (std::int64_t chunkStart = 0; chunkStart < total; chunkStart += static_cast<std::int64_t>(chunkFrames)) {
        // The last chunk may be shorter: 100000 frames are written as 65536 and then 34464.
        const std::int64_t chunkEnd = std::min(total, chunkStart + static_cast<std::int64_t>(chunkFrames));
        std::fill(mix.begin(), mix.end(), 0.0f);
        for (Source& source : sources) {
            // Only the part of the clip that overlaps this chunk is mixed; an empty overlap is
            // skipped.
            const std::int64_t from = std::max(chunkStart, source.firstFrame);
            const std::int64_t to = std::min(source.firstFrame + source.length, chunkEnd);
            if (from >= to)
                continue;
            // Counts mixed frames per clip, so ten clips sounding together cost ten times the work
            // of one. The check comes before the loop it is meant to bound.
            mixed += static_cast<double>(to - from);
            if (mixed > overlapLimit)
                refuse("Too much overlapping consolidation work.");
            const AudioClip& clip = *source.clip;
            const double assetRate = static_cast<double>(clip.asset->sampleRate);
            const auto last = static_cast<std::int64_t>(clip.frameCount) - 1;
            const int assetChannels = clip.asset->channels;
            for (std::int64_t j = from; j < to; ++j) {
                const double t = static_cast<double>(j - source.firstFrame) / rate;
                const double g = static_cast<double>(audioClipFadeGain(clip, t)) * static_cast<double>(clip.gain);
                // Linear interpolation between two source frames. For a 44100 asset in a 48000
                // mix, output frame 1 gives p = 0.91875, so the value lies 0.91875 of the way from
                // source frame 0 to frame 1.
                const double p = assetRate * t;
                const double n = std::floor(p);
                const auto at = static_cast<std::int64_t>(n);
                // Held at the last frame, so interpolating at the very end does not read past the
                // clip's window.
                const std::int64_t next = std::min(at + 1, last);
                const double fraction = p - n;
                float* out = &mix[static_cast<std::size_t>(j - chunkStart) * 2];
                for (int c = 0; c < 2; ++c) {
                    // A mono asset feeds both output channels.
                    const int channel = assetChannels == 1 ? 0 : c;
                    const double a = source.reader->sample(at, channel);
                    const double b = source.reader->sample(next, channel);
                    out[c] += static_cast<float>((a + (b - a) * fraction) * g);
                }
            }
        }
        writer.append(mix.data(), static_cast<std::uint64_t>(chunkEnd - chunkStart));
    }
    sources.clear();

    const AudioClip& first = *clips.front();
    AudioClip merged;
    merged.id = makeIdentity("clip-");
    merged.name = clips.size() > 1 ? std::string("Consolidated audio") : first.name + " consolidated";
    merged.startTick = earliestTick;
    // One clip pinned to absolute seconds makes the result pinned as well. Its tick is then
    // derived from the seconds, so the two agree.
    if (anyAbsolute) {
        merged.absoluteStartSeconds = earliest;
        merged.startTick = roundHalfAway(copy.tempoTimeline().tickAtSeconds(earliest));
    }
    merged.frameCount = frames;
    merged.gain = 1.0f;
    merged.color = first.color;
    // The group survives only when the whole selection shares it; a mixed selection gives an
    // ungrouped clip.
    const bool oneGroup =
        std::all_of(clips.begin(), clips.end(), [&](const AudioClip* clip) { return clip->groupId == first.groupId; });
    merged.groupId = oneGroup ? first.groupId : std::string();
    // A lone clip brings its earlier history along. With several clips there is no single history
    // to continue, so theirs live on in the saved states.
    if (clips.size() == 1)
        merged.processingHistory = first.processingHistory;
    merged.asset = writer.finish();
    merged.pushProcessingHistory("Consolidate", std::move(states));
    requireAudioClipEditable(copy, track, merged);

    // The erase below leaves these pointers dangling, and the reference first with them, so
    // neither may be used from here on.
    clips.clear();
    std::erase_if(track.audioClips, [&](const AudioClip& clip) { return chosen.count(clip.id) != 0; });
    std::string id = merged.id;
    track.audioClips.push_back(std::move(merged));
    validateAudioClips(copy);
    song = std::move(copy);
    return id;
}

} // namespace

// The mix reads each clip's asset, which for a tempo-following clip is its render, so renders are
// refreshed first when checkTempoFollowBudget returns true. That happens on a separate copy: if
// the consolidation then refuses, the refreshed renders are dropped too and the song is unchanged.
std::string consolidateAudioClips(Song& song, int trackIndex, const std::vector<std::string>& clipIds)
{
    if (checkTempoFollowBudget(song)) {
        Song refreshed = song;
        refreshTempoAudioClips(refreshed, {});
        std::string id = consolidateOnCopy(refreshed, trackIndex, clipIds);
        song = std::move(refreshed);
        return id;
    }
    return consolidateOnCopy(song, trackIndex, clipIds);
}

} // namespace velmora
