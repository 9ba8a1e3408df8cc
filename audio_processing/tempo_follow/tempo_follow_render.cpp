/*
 * Brings the audio of tempo-following clips into line with the song's tempo.
 * refreshTempoAudioClips works on a copy of the song; Refresh walks that copy, gathers clips that
 * share a timing link into a group, and plans one tick range and one frame count for the whole
 * group. The group's audio is the original asset if no stretching is needed, else the cache of
 * this run, else each member's earlier render, else a fresh linked render. writeBack then crops
 * that audio for each clip and adds it to the cache, so groups handled early can supply later
 * ones.
 */
#include "audio_processing/tempo_follow/tempo_follow_render.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "audio_processing/tempo_follow/linked_stem_timing.h"
#include "model/audio/audio_clip_queries.h"
#include "model/audio/audio_clip_rules.h"
#include "model/timing/song_timing.h"
#include "model/audio/tempo_follow.h"
#include "model/timing/tempo_timeline.h"
#include "storage/media/audio_asset.h"

namespace velmora {

namespace {

// Largest signed 32-bit value, kept as a double because the frame counts are compared as doubles.
constexpr double int32Limit = 2147483647.0;

// One finished group member, kept for the rest of the run so that a later clip with an equal
// widened state can share its audio.
struct CacheEntry {
    TempoFollowState key; // widened member state whose anchors are the group's
    bool reversed = false;
    SharedAudioAsset asset;
    std::uint64_t offset = 0;
};

// Audio covering the whole group range: frame 0 of the range is frame `offset` of the asset. A
// fresh render has offset 0, an identity render the first frame of the source window.
struct MemberAudio {
    SharedAudioAsset asset;
    std::uint64_t offset = 0;
};

// The clip showing more of its musical source, over [rs, re), at the same song positions.
AudioClip widen(const AudioClip& clip, std::int64_t rs, std::int64_t re)
{
    AudioClip wide = clip;
    TempoFollowState& state = *wide.tempoFollow;
    // A reversed clip plays its source backwards, so its offset moves with the right edge instead
    // of the left. With startTick 100, lengthTicks 50 and the range [80, 160), a forward offset
    // changes by 80 - 100 = -20 and a reversed one by 150 - 160 = -10.
    state.offsetTicks += clip.reversed ? clip.startTick + state.lengthTicks - re : rs - clip.startTick;
    wide.startTick = rs;
    // Set after the offset, which needs the old length in the reversed case.
    state.lengthTicks = re - rs;
    return wide;
}

// Compares markers pairwise by tick and by distance from each state's own source start, so stems
// that begin at different frames can still match: frame 1500 with start 1000 equals frame 700 with
// start 200.
bool sameRelativeMarkers(const TempoFollowState& a, const TempoFollowState& b)
{
    if (a.warpMarkers.size() != b.warpMarkers.size())
        return false;
    for (std::size_t i = 0; i < a.warpMarkers.size(); ++i) {
        const WarpMarker& x = a.warpMarkers[i];
        const WarpMarker& y = b.warpMarkers[i];
        const auto rx = static_cast<std::int64_t>(x.sourceFrame - a.sourceStartFrame);
        const auto ry = static_cast<std::int64_t>(y.sourceFrame - b.sourceStartFrame);
        if (x.tick != y.tick || rx != ry)
            return false;
    }
    return true;
}

// The stored anchors are compared with the group's new plan and not with those in `wide`, because
// `wide` is a copy of the member and still carries the anchors of its last render.
bool cacheMatches(const CacheEntry& entry, const TempoFollowState& wide, bool reversed,
                  const std::vector<TempoAnchor>& groupAnchors)
{
    const TempoFollowState& key = entry.key;
    return entry.reversed == reversed && key.asset == wide.asset && key.sourceStartFrame == wide.sourceStartFrame
        && key.sourceFrameCount == wide.sourceFrameCount && key.sourceLengthTicks == wide.sourceLengthTicks
        && key.offsetTicks == wide.offsetTicks && key.lengthTicks == wide.lengthTicks
        && key.warpMarkers == wide.warpMarkers && key.tempoAnchors == groupAnchors;
}

// One run over a working copy of the song. It keeps references to the song and the cancel
// callback, so both must outlive it. The tempo timeline is built once at construction, so the
// tempo map must not change during the run.
class Refresh {
public:
    Refresh(Song& working, const std::function<bool()>& cancelled)
        : work(working), cancel(cancelled), timeline(makeTempoTimeline(working))
    {}

    // Each tempo-following clip not yet processed becomes the leader of a group, in track and clip
    // order. Clips are rewritten in place and none is added or removed, so the indices stay valid
    // throughout.
    void run()
    {
        for (std::size_t t = 0; t < work.tracks.size(); ++t)
            for (std::size_t c = 0; c < work.tracks[t].audioClips.size(); ++c) {
                if (cancel && cancel())
                    throw std::runtime_error("Tempo-follow rendering cancelled.");
                const AudioClip& clip = work.tracks[t].audioClips[c];
                if (!clip.tempoFollow || processed.contains(clip.id))
                    continue;
                group(t, c);
            }
    }

private:
    struct Place {
        std::size_t track;
        std::size_t clip;
    };

    AudioClip& at(const Place& place) { return work.tracks[place.track].audioClips[place.clip]; }

    // Collects the leader and its linked clips and renders them unless all are current. One stale
    // member is enough to redo the whole group, which keeps linked stems on one shared plan.
    void group(std::size_t leaderTrack, std::size_t leaderClip)
    {
        std::vector<Place> members{{leaderTrack, leaderClip}};
        const AudioClip& leader = at(members.front());
        // An empty link id means the clip stands alone; without this test all unlinked clips would
        // join one group.
        if (!leader.timingLinkId.empty())
            for (std::size_t t = 0; t < work.tracks.size(); ++t)
                for (std::size_t c = 0; c < work.tracks[t].audioClips.size(); ++c) {
                    const AudioClip& other = work.tracks[t].audioClips[c];
                    if (other.id != leader.id && other.timingLinkId == leader.timingLinkId)
                        members.push_back({t, c});
                }
        bool current = true;
        for (const Place& place : members)
            current = current && isTempoFollowRenderCurrent(work, at(place));
        if (current) {
            // Current members are marked as well, so run() does not gather the same group again
            // for each of them.
            for (const Place& place : members)
                processed.insert(at(place).id);
            return;
        }
        render(members);
    }

    // Plans on the leader, checks that each member agrees with it, finds audio for all of them,
    // and only then starts to write members back.
    void render(const std::vector<Place>& members)
    {
        const AudioClip leader = at(members.front());
        // fromCache() reads the direction from this field; the member checks below ensure that it
        // holds for the whole group.
        leaderReversed = leader.reversed;
        const TempoFollowRenderRange range = tempoFollowRenderRange(work, leader);
        const std::int64_t rs = range.startTick;
        const std::int64_t re = range.endTick;
        const AudioClip wideLeader = widen(leader, rs, re);
        const std::vector<TempoAnchor> anchors = planTempoFollowRender(work, wideLeader);
        const TempoFollowState& wideState = *wideLeader.tempoFollow;
        const TempoFollowSourceWindow window = resolveTempoFollowSource(wideState);
        const double rate = static_cast<double>(wideState.asset->sampleRate);
        // The last anchor marks the end of the range, so its frame is the length of the full
        // render.
        const std::uint64_t total = anchors.back().frame;
        const std::uint64_t key = tempoFollowRenderKey(work, wideLeader);
        // The output must stay within both the duration limit at this sample rate and the 32-bit
        // limit; the source window is held to the 32-bit limit.
        if (static_cast<double>(total) > rate * static_cast<double>(audioSourceSecondsLimit)
            || static_cast<double>(total) > int32Limit || static_cast<double>(window.frameCount) > int32Limit)
            throw std::invalid_argument("Tempo-follow render exceeds supported audio duration.");
        const double startSeconds = timeline.secondsAtTick(static_cast<double>(rs));

        // Source frames from the window start, in playback order, at a tick offset from rs.
        const double windowStart = static_cast<double>(window.firstFrame);
        const double windowEnd = windowStart + static_cast<double>(window.frameCount);
        const bool reversed = leader.reversed;
        // Takes x in playing order, so for a reversed group x = 0 is the end of the window. With
        // offset 0, length 100 and 20 source frames per tick over frames 1000 to 3000, x = 25
        // gives 3000 - 2500 = 500 reversed and 1500 - 1000 = 500 forward.
        auto sourceAt = [&wideState, windowStart, windowEnd, reversed](double x) {
            const double musicalStart = static_cast<double>(wideState.offsetTicks);
            return reversed
                ? windowEnd - wideState.warpPosition(musicalStart + static_cast<double>(wideState.lengthTicks) - x)
                : wideState.warpPosition(musicalStart + x) - windowStart;
        };

        // The source can play as it is when the lengths match and the source position at each
        // anchor equals its output frame. The margin of just over half a frame admits differences
        // that come only from rounding to whole frames.
        bool identity = total == window.frameCount;
        for (const TempoAnchor& anchor : anchors)
            identity = identity
                && std::abs(sourceAt(static_cast<double>(anchor.tick)) - static_cast<double>(anchor.frame)) <= 0.501;
        for (std::size_t i = 0; i + 1 < anchors.size(); ++i) {
            // Two anchors on the same frame would make the division below divide by zero.
            if (anchors[i + 1].frame <= anchors[i].frame)
                continue;
            const double d = static_cast<double>(anchors[i + 1].frame - anchors[i].frame);
            // Source frames used per output frame: 3200 source frames over 100 output frames give
            // 32, which is refused.
            const double ratio =
                (sourceAt(static_cast<double>(anchors[i + 1].tick)) - sourceAt(static_cast<double>(anchors[i].tick)))
                / d;
            // Written as a negated range test so that NaN is refused too, as are zero and negative
            // ratios.
            if (!(ratio >= 0.0625 && ratio <= 16.0))
                throw std::invalid_argument("Tempo-follow stretch exceeds 16 times faster or slower than the source.");
        }

        // These three lists run parallel to `members`: index k means the same clip in each.
        std::vector<AudioClip> renderClips;
        std::vector<AudioClip> widened;
        std::vector<MemberAudio> audio;
        for (const Place& place : members) {
            const AudioClip& member = at(place);
            if (!member.tempoFollow)
                throw std::invalid_argument("A timing group member is not following tempo.");
            const TempoFollowState& own = *member.tempoFollow;
            // One time map serves the whole group, so members must agree with the leader in
            // position, length, offset and direction.
            if (member.startTick != leader.startTick || own.lengthTicks != leader.tempoFollow->lengthTicks
                || own.offsetTicks != leader.tempoFollow->offsetTicks || member.reversed != leader.reversed)
                throw std::invalid_argument(
                    "Linked stem timing differs. Unlink or realign these clips before processing.");
            AudioClip wide = widen(member, rs, re);
            const TempoFollowSourceWindow ownWindow = resolveTempoFollowSource(*wide.tempoFollow);
            // Only the window length and the sample rate have to match; stems may start at
            // different frames of their own assets.
            if (ownWindow.frameCount != window.frameCount || own.asset->sampleRate != wideState.asset->sampleRate)
                throw std::invalid_argument("Linked stem source timing differs.");
            if (!sameRelativeMarkers(own, *leader.tempoFollow))
                throw std::invalid_argument("Linked stems have different warp markers.");
            // The stretcher gets the widened source window, not the member's current crop, so that
            // its output covers the full range.
            AudioClip source;
            source.name = member.name;
            source.asset = own.asset;
            source.sourceStartFrame = ownWindow.firstFrame;
            source.frameCount = ownWindow.frameCount;
            source.gain = 1.0f;
            source.reversed = member.reversed;
            renderClips.push_back(std::move(source));
            if (identity)
                audio.push_back({own.asset, ownWindow.firstFrame});
            else
                work.checkProcessedAudioBudget(total, static_cast<std::uint64_t>(own.asset->channels));
            widened.push_back(std::move(wide));
        }

        if (!identity) {
            // Reuse is all or nothing: the first member without reusable audio ends the search,
            // and the whole group is rendered together.
            bool found = true;
            for (std::size_t k = 0; k < members.size() && found; ++k) {
                MemberAudio reuse;
                found = fromCache(*widened[k].tempoFollow, anchors, reuse)
                    || fromPreviousRender(at(members[k]), rs, re, key, total, startSeconds, reuse);
                if (found)
                    audio.push_back(std::move(reuse));
            }
            if (!found) {
                // Entries found before the miss must go, or audio[k] would no longer belong to
                // members[k].
                audio.clear();
                if (window.frameCount < 64)
                    throw std::invalid_argument("Pitch-preserving tempo following needs at least 64 source frames.");
                const auto rendered = renderLinkedStemTiming(
                    renderClips, total,
                    [&](double p) {
                        // Turns an output frame into song seconds, then a tick, then an offset
                        // from rs. At a rate of 48000, p = 24000 lies 0.5 seconds after
                        // startSeconds.
                        const double seconds = p / rate + startSeconds;
                        const double tick = timeline.tickAtSeconds(seconds);
                        return sourceAt(tick - static_cast<double>(rs));
                    },
                    cancel);
                for (const auto& asset : rendered)
                    audio.push_back({asset, 0});
            }
        }

        for (std::size_t k = 0; k < members.size(); ++k)
            writeBack(at(members[k]), widened[k], anchors, audio[k], total, startSeconds, key, rate);
    }

    // Looks for audio that an earlier group of this run wrote back. The first match wins, and
    // `out` is left alone on a miss.
    bool fromCache(const TempoFollowState& wide, const std::vector<TempoAnchor>& anchors, MemberAudio& out) const
    {
        for (const CacheEntry& entry : cache)
            if (cacheMatches(entry, wide, leaderReversed, anchors)) {
                out = {entry.asset, entry.offset};
                return true;
            }
        return false;
    }

    // The member keeps its earlier render when the current window lies inside
    // the rendered one and the tempo over that span did not change.
    bool fromPreviousRender(const AudioClip& member, std::int64_t rs, std::int64_t re, std::uint64_t key,
                            std::uint64_t total, double startSeconds, MemberAudio& out) const
    {
        const TempoFollowState& state = *member.tempoFollow;
        // Context 0 is accepted as well as the current key; in both cases the anchor comparison
        // below still tests the tempo.
        if (state.renderedLengthTicks <= 0 || state.offsetTicks < state.renderedOffsetTicks
            || state.offsetTicks + state.lengthTicks > state.renderedOffsetTicks + state.renderedLengthTicks
            || member.reversed != state.renderedReversed || state.renderedWarpMarkers != state.warpMarkers
            || (state.renderedContext != key && state.renderedContext != 0) || state.tempoAnchors.empty()
            || !member.asset || !state.asset || member.asset->sampleRate != state.asset->sampleRate
            || member.asset->channels != state.asset->channels)
            return false;
        AudioClip probe = member;
        // Moves the start back to where the earlier render began. With startTick 1000 and a
        // current window of 30 to 80 inside a rendered one of 10 to 90, a forward clip began at
        // 1000 - 20 = 980 and a reversed one at 1000 + 80 - 90 = 990.
        probe.startTick = member.reversed ? member.startTick + (state.offsetTicks + state.lengthTicks)
                - (state.renderedOffsetTicks + state.renderedLengthTicks)
                                          : member.startTick - (state.offsetTicks - state.renderedOffsetTicks);
        probe.tempoFollow->offsetTicks = state.renderedOffsetTicks;
        probe.tempoFollow->lengthTicks = state.renderedLengthTicks;
        if (probe.startTick < rs || probe.startTick + state.renderedLengthTicks > re)
            return false;
        try {
            // Planning the old span against the present tempo map must reproduce the stored
            // anchors exactly, or the tempo under it has changed.
            if (planTempoFollowRender(work, probe) != state.tempoAnchors)
                return false;
        } catch (const std::invalid_argument&) {
            return false; // a span that cannot be planned cannot be reused; a fresh render decides
        }
        const double rate = static_cast<double>(state.asset->sampleRate);
        std::int64_t j =
            std::llround(rate * (timeline.secondsAtTick(static_cast<double>(probe.startTick)) - startSeconds));
        // Reversed audio is stored in source order, so the distance is counted from the other end.
        // With total 1000 and a rendered span of 600 frames that begins at 100, j becomes 300.
        if (member.reversed)
            j = static_cast<std::int64_t>(total) - static_cast<std::int64_t>(state.tempoAnchors.back().frame) - j;
        const auto s = static_cast<std::int64_t>(member.sourceStartFrame);
        // s is taken as the rendered span's start in the asset and j as its start in the range, so
        // s - j is where the range itself begins. With s = 500 and j = 300 that is frame 200; a j
        // above s would put it before the asset.
        if (j < 0 || j > s)
            return false;
        const std::uint64_t offset = static_cast<std::uint64_t>(s - j);
        // The asset must hold the full range from that offset, since writeBack() crops anywhere
        // within it.
        if (audioAssetFrameCount(*member.asset) < offset + total)
            return false;
        out = {member.asset, offset};
        return true;
    }

    // Points the member at its part of the group audio and records the timing it was rendered for,
    // which later reuse checks compare against. The old duration and the old rendered window are
    // read first because both are overwritten here.
    void writeBack(AudioClip& member, const AudioClip& wide, const std::vector<TempoAnchor>& groupAnchors,
                   const MemberAudio& audio, std::uint64_t total, double startSeconds, std::uint64_t key, double rate)
    {
        TempoFollowState& state = *member.tempoFollow;
        const double oldDuration = audioClipDurationSeconds(member);
        const bool windowUnchanged =
            state.lengthTicks == state.renderedLengthTicks && state.offsetTicks == state.renderedOffsetTicks;
        std::vector<TempoAnchor> own = planTempoFollowRender(work, member);
        const std::uint64_t ownFrames = own.back().frame;
        std::int64_t j =
            std::llround(rate * (timeline.secondsAtTick(static_cast<double>(member.startTick)) - startSeconds));
        // The order of the tests matters: total - j is unsigned and would wrap if j were negative
        // or above total.
        if (j < 0 || static_cast<std::uint64_t>(j) > total || total - static_cast<std::uint64_t>(j) < ownFrames)
            throw std::invalid_argument("Tempo crop exceeds its shared render.");
        // Counts the crop from the far end, as reversed audio is stored in source order: with
        // total 1000, 400 own frames and j = 100, it starts at 500.
        if (member.reversed)
            j = static_cast<std::int64_t>(total - ownFrames) - j;
        member.asset = audio.asset;
        member.sourceStartFrame = static_cast<std::uint64_t>(j) + audio.offset;
        member.frameCount = ownFrames;
        member.tailFrames = 0;
        const double newDuration = static_cast<double>(ownFrames) / static_cast<double>(audio.asset->sampleRate);
        // Fades scale with the clip while it shows the same musical window: a 0.5 second fade
        // becomes 1 second when 2 seconds turn into 4. After a trim they keep their length in
        // seconds, apart from the clamp below.
        if (windowUnchanged && oldDuration > 0.0) {
            member.fadeIn *= newDuration / oldDuration;
            member.fadeOut *= newDuration / oldDuration;
        }
        member.fadeIn = std::min(member.fadeIn, newDuration);
        member.fadeOut = std::min(member.fadeOut, newDuration);
        state.renderedLengthTicks = state.lengthTicks;
        state.renderedOffsetTicks = state.offsetTicks;
        state.renderedReversed = member.reversed;
        state.tempoAnchors = std::move(own);
        state.renderedWarpMarkers = state.warpMarkers;
        state.renderedContext = key;
        processed.insert(member.id);
        // Stores the widened state and the offset of the whole range, not this member's crop, so
        // that another clip can cut its own part from it.
        CacheEntry entry{*wide.tempoFollow, member.reversed, audio.asset, audio.offset};
        entry.key.tempoAnchors = groupAnchors;
        cache.push_back(std::move(entry));
    }

    Song& work;
    const std::function<bool()>& cancel;
    const TempoTimeline timeline;
    std::unordered_set<std::string> processed;
    std::vector<CacheEntry> cache;
    bool leaderReversed = false;
};

} // namespace

void refreshTempoAudioClips(Song& song, std::function<bool()> cancel)
{
    validateAudioClips(song);
    // A false result ends the call before the song is copied.
    if (!checkTempoFollowBudget(song))
        return;
    Song work = song;
    Refresh(work, cancel).run();
    if (cancel && cancel())
        throw std::runtime_error("Tempo-follow rendering cancelled.");
    // Checked before the move, so an exception up to this point never replaces the caller's song.
    validateAudioClips(work);
    song = std::move(work);
}

} // namespace velmora
