/*
 * Puts a processed clip back to its last saved states, and works out whether and how one edge of a
 * clip can be stretched. Restoring edits a copy of the song and commits it at the end. Planning
 * only reads the song: it derives the new frame count from seconds, tries the new geometry on a
 * copy of the clip, and then weighs the new audio against the sources that clips and their
 * histories retain.
 */
#include "document/audio_clips/clip_processing_history.h"

#include <cmath>
#include <map>
#include <stdexcept>
#include <unordered_set>

#include "model/audio/audio_clip_history.h"
#include "model/audio/audio_clip_queries.h"
#include "model/audio/audio_clip_rules.h"
#include "model/identity.h"
#include "storage/media/audio_asset.h"

namespace velmora {

namespace {

void refuse(const char* sentence)
{
    throw std::invalid_argument(sentence);
}

// PCM bytes of every distinct source the song keeps alive, each identity once.
struct RetainedSources {
    // Keyed by asset identity, so a source shared by several clips or history states is charged
    // once; emplace leaves the first entry in place when an identity comes again.
    std::map<std::string, std::uint64_t, std::less<>> bytes;

    void add(const SharedAudioAsset& asset)
    {
        if (asset)
            bytes.emplace(asset->id, audioAssetByteCount(*asset));
    }

    // Takes clips and saved clip states alike, since both carry an asset and an optional
    // tempo-follow state with an asset of its own.
    template <class Record>
    void addRecord(const Record& record)
    {
        add(record.asset);
        if (record.tempoFollow)
            add(record.tempoFollow->asset);
    }

    std::uint64_t total() const
    {
        std::uint64_t sum = 0;
        for (const auto& entry : bytes)
            sum += entry.second;
        return sum;
    }
};

} // namespace

std::vector<std::string> restoreAudioClipProcessing(Song& song, int trackIndex, std::string_view clipId)
{
    validateAudioClips(song);
    Song copy = song;
    Track& track = requireAudioTrack(copy, trackIndex);
    // A copy, not a reference, because the clip is erased from the track below while its identity
    // and history are still needed.
    const AudioClip current = track.requireAudioClip(clipId);
    requireAudioClipEditable(copy, track, current);
    if (current.processingHistory.empty())
        refuse("This clip has no retained processing history.");
    const ProcessingStep step = current.processingHistory.back();

    // The index must be found before the erase, as the restored clips go in at the same place.
    std::size_t position = 0;
    while (track.audioClips[position].id != current.id)
        ++position;
    std::erase_if(track.audioClips, [&](const AudioClip& clip) { return clip.id == current.id; });

    // Collected after the erase, so that the clip's own identity is free for the first restored
    // clip.
    std::unordered_set<std::string> taken;
    for (const Track& each : copy.tracks)
        for (const AudioClip& clip : each.audioClips)
            taken.insert(clip.id);

    std::vector<std::string> identities;
    for (std::size_t i = 0; i < step.states.size(); ++i) {
        AudioClip restored = makeAudioClipFromState(step.states[i]);
        if (i == 0)
            restored.id = current.id;
        // A saved identity may be in use again by now, on this track or another; such a clip gets
        // a new one so that identities stay unique across the song.
        if (taken.count(restored.id) != 0)
            restored.id = makeIdentity("clip-");
        taken.insert(restored.id);
        // With three steps in the history, the restored clip carries the older two. A step that
        // saved several clips does not pass the remaining history on to them.
        if (step.states.size() == 1)
            // Restoring again walks one step further back.
            restored.processingHistory.assign(current.processingHistory.begin(), current.processingHistory.end() - 1);
        requireAudioClipEditable(copy, track, restored);
        identities.push_back(restored.id);
        // A clip from index 2 whose step saved three states comes back as indices 2, 3 and 4.
        const std::size_t at = std::min(position + i, track.audioClips.size());
        track.audioClips.insert(track.audioClips.begin() + static_cast<std::ptrdiff_t>(at), std::move(restored));
    }
    validateAudioClips(copy);
    song = std::move(copy);
    return identities;
}

AudioClipStretchPlan planAudioClipStretch(const Song& song, int trackIndex, std::string_view clipId, std::int64_t tick,
                                          bool startEdge)
{
    validateAudioClips(song);
    const Track& track = requireAudioTrack(song, trackIndex);
    const AudioClip& clip = track.requireAudioClip(clipId);
    requireAudioClipEditable(song, track, clip);
    if (tick < 0 || tick > song.lengthTicks())
        refuse("Choose a stretch edge inside the arrangement.");
    const std::int64_t endTick = audioClipEndTick(song, clip);
    // An edge that stays put returns the present geometry at ratio 1 before the length and budget
    // checks, so even a clip under 256 frames passes here.
    if (tick == (startEdge ? clip.startTick : endTick))
        return AudioClipStretchPlan{clip.startTick, endTick, clip.frameCount, 1.0};
    if (clip.frameCount < 256)
        refuse("This clip is too short for pitch-preserving stretching. Use at least 256 source frames.");

    const AudioAsset& asset = *clip.asset;
    const double rate = static_cast<double>(asset.sampleRate);
    // h and g are the new start and end in seconds. The edge that moves comes from the tick, the
    // other from the clip as it is now.
    const double h = startEdge ? song.secondsAtTick(tick) : audioClipStartSeconds(song, clip);
    const double g =
        startEdge ? audioClipStartSeconds(song, clip) + audioClipDurationSeconds(clip) : song.secondsAtTick(tick);
    const double o = rate * (g - h);
    const double budget = song.arrangementBars <= 0 ? 67108864.0 : 17179869184.0;
    // Must come before the cast, since converting a negative or too large double to an unsigned
    // integer is undefined. A value below 1 also catches an edge dragged past the opposite one.
    // With a 64 MiB budget, stereo float audio may have 67108864 / 8 = 8388608 frames.
    if (!std::isfinite(o) || o < 1.0 || o > budget / (static_cast<double>(asset.channels) * 4.0))
        refuse("The stretched source must fit 64 MiB and contain audio.");
    const auto u = static_cast<std::uint64_t>(roundHalfAway(o));
    // Taken from the rounded frame count, so it matches the audio to be made: 48000 frames
    // stretched to 72000 give 1.5.
    const double ratio = static_cast<double>(u) / static_cast<double>(clip.frameCount);
    if (ratio < 0.5 || ratio > 2.0)
        refuse("Pitch-preserving stretch supports durations from half to twice the original.");
    if (u > static_cast<std::uint64_t>(asset.sampleRate) * audioSourceSecondsLimit)
        refuse("The stretched source must not exceed two hours.");

    // A trial copy with the new geometry, so that the editing and arrangement checks judge the
    // range the clip would cover, not the one it covers now.
    AudioClip planned = clip;
    planned.frameCount = u;
    if (startEdge)
        planned.startTick = tick;
    if (planned.absoluteStartSeconds)
        planned.absoluteStartSeconds = h;
    if (planned.tempoFollow)
        planned.tempoFollow->lengthTicks = (startEdge ? endTick : tick) - planned.startTick;
    requireAudioClipEditable(song, track, planned);
    if (framesToArrangementEnd(song, planned.startTick, static_cast<std::uint32_t>(asset.sampleRate)) < u)
        refuse("Stretched clip exceeds the arrangement. Move the edge earlier or extend the song.");

    RetainedSources sources;
    for (const Track& each : song.tracks)
        for (const AudioClip& retained : each.audioClips) {
            sources.addRecord(retained);
            for (const ProcessingStep& step : retained.processingHistory)
                for (const AudioClipState& state : step.states)
                    sources.addRecord(state);
        }
    const std::uint64_t media = projectMediaBudgetBytes(song);
    const std::uint64_t used = sources.total();
    const std::uint64_t needed = u * static_cast<std::uint64_t>(asset.channels) * 4u;
    // The stretched audio is one more source, hence >= on the count. used > media is tested first
    // because the unsigned subtraction would wrap. With 10 bytes left, a need of 10 fits and 11 is
    // refused.
    if (sources.bytes.size() >= maxEmbeddedAudioSources || used > media || media - used < needed)
        refuse("Stretch plus retained original source exceeds the project audio budget. Remove unused clips or "
               "processing history first.");
    // The end is worked out again from the whole frame count, so it can differ slightly from the
    // tick asked for.
    return AudioClipStretchPlan{planned.startTick, song.tickAtSeconds(static_cast<double>(u) / rate + h), u, ratio};
}

} // namespace velmora
