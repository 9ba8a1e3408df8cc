/*
 * Applies single edits to audio tracks and clips, such as adding, moving, splitting, trimming and
 * slipping. Edits of an existing clip go through ClipEdit, which copies the song, finds the clip
 * on the copy and, on commit, validates the copy and moves it into the caller's song. Until that
 * commit the caller's song is untouched, so a throw at any step leaves it as it was. Most of the
 * arithmetic turns a place on the timeline into a window of the source, where a reversed clip
 * needs the opposite end of the window from a forward one.
 */
#include "document/audio_clips/audio_clip_edits.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "model/audio/audio_clip_queries.h"
#include "model/audio/audio_clip_rules.h"
#include "model/identity.h"
#include "model/audio/tempo_follow.h"
#include "storage/media/audio_asset.h"

namespace velmora {

namespace {

// Bounds the tick change a slip may make, so that the rounded value fits a 64-bit integer.
constexpr double twoToThe40 = 1099511627776.0;

void refuse(const char* sentence)
{
    throw std::invalid_argument(sentence);
}

// The song's working copy with the addressed track and clip found on it. The
// lookups refuse before anything else is checked.
class ClipEdit {
public:
    ClipEdit(const Song& song, int trackIndex, std::string_view clipId) : copy(song), trackIndex(trackIndex)
    {
        Track& found = requireAudioTrack(copy, trackIndex);
        const AudioClip& clip = found.requireAudioClip(clipId);
        // The place is kept as an index, not a pointer, because adding clips can move the list in
        // memory. The subtraction works since the clip is an element of that same contiguous list.
        clipIndex = static_cast<std::size_t>(&clip - found.audioClips.data());
    }

    // Looked up on each call. A reference obtained from clip() must not be kept across an
    // insertion or removal in the list.
    Track& track() { return copy.tracks[static_cast<std::size_t>(trackIndex)]; }
    AudioClip& clip() { return track().audioClips[clipIndex]; }
    // The candidate need not be in the track yet, so a new clip can be checked before it is added.
    void requireEditable(const AudioClip& candidate) { requireAudioClipEditable(copy, track(), candidate); }
    void requireEditable() { requireEditable(clip()); }

    // Validates the copy and moves it into the caller's song.
    void commit(Song& song)
    {
        // Validation comes before the move, so a refused copy never reaches the song. The move
        // empties copy, so an edit can be committed once.
        validateAudioClips(copy);
        song = std::move(copy);
    }

    // As commit, but leaves the song unassigned when nothing changed.
    void commitWhenChanged(Song& song)
    {
        // Compares the whole song, which lets a setter write its value first and still leave the
        // caller's song alone when it was the same.
        if (copy == song)
            return;
        commit(song);
    }

    Song copy;
    const int trackIndex;
    std::size_t clipIndex = 0;
};

const AudioClip& findClip(const Song& song, int trackIndex, std::string_view clipId)
{
    return requireAudioTrack(song, trackIndex).requireAudioClip(clipId);
}

std::uint64_t sourceFrames(const AudioClip& clip)
{
    // A clip without an asset counts as having no frames, so the range checks that use this refuse
    // it.
    return clip.asset ? audioAssetFrameCount(*clip.asset) : 0;
}

double musicalSeconds(const Song& song, std::int64_t startTick, std::int64_t lengthTicks)
{
    // Two positions are converted and subtracted because the tempo may change along the song, so a
    // length in ticks has no fixed duration.
    return song.secondsAtTick(startTick + lengthTicks) - song.secondsAtTick(startTick);
}

void requireFadesFitTrim(const Song& song, const AudioClip& clip, std::int64_t lengthTicks)
{
    const double seconds = musicalSeconds(song, clip.startTick, lengthTicks);
    // The fades are compared one at a time, so fades of 3 and 2 seconds both fit a clip of 4
    // seconds.
    if (seconds < clip.fadeIn || seconds < clip.fadeOut)
        refuse("Each fade must fit the trimmed clip. Shorten fades before trimming.");
}

} // namespace

int addAudioTrack(Song& song, const std::string& name)
{
    if (song.tracks.size() >= maxSongTracksForAudioEdits)
        refuse("The project has reached the 128-track limit.");
    Track track;
    track.id = makeIdentity("audio-track-");
    track.name = name.empty() ? std::string("Audio") : name;
    validateAudioText(track.name);
    track.kind = 1;
    track.gain = 1.0f;
    track.pan = 0.0f;
    Song copy = song;
    copy.tracks.push_back(std::move(track));
    validateAudioClips(copy);
    song = std::move(copy);
    // The track was appended, so the last index is the new one.
    return static_cast<int>(song.tracks.size() - 1);
}

// A frameCount of 0 means everything from sourceStartFrame to the end: start 12000 in a source of
// 48000 frames gives 36000.
std::string addAudioClip(Song& song, int trackIndex, const SharedAudioAsset& source, std::int64_t startTick,
                         std::uint64_t sourceStartFrame, std::uint64_t frameCount)
{
    if (!source)
        refuse("Choose an audio source first.");
    validateAudioAsset(*source);
    const std::uint64_t frames = audioAssetFrameCount(*source);
    // Must come before the subtraction below, which is unsigned and would wrap round for a start
    // past the end.
    if (sourceStartFrame >= frames)
        refuse("Audio trim starts outside the source.");
    Song copy = song;
    Track& track = requireAudioTrack(copy, trackIndex);
    AudioClip clip;
    clip.id = makeIdentity("clip-");
    clip.name = source->name;
    clip.startTick = startTick;
    clip.sourceStartFrame = sourceStartFrame;
    clip.frameCount = frameCount == 0 ? frames - sourceStartFrame : frameCount;
    clip.asset = source;
    requireAudioClipEditable(copy, track, clip);
    // Copied now because the clip is moved into the list on the next line.
    std::string id = clip.id;
    track.audioClips.push_back(std::move(clip));
    validateAudioClips(copy);
    song = std::move(copy);
    return id;
}

std::string duplicateAudioClip(Song& song, int trackIndex, std::string_view clipId, std::int64_t startTick)
{
    ClipEdit edit(song, trackIndex, clipId);
    AudioClip duplicate = edit.clip();
    // Checked twice: here for the clip where it stands, and again below for the new position.
    edit.requireEditable(duplicate);
    duplicate.id = makeIdentity("clip-");
    // The copy starts out unlinked, so it does not share the original's timing link.
    duplicate.timingLinkId.clear();
    duplicate.startTick = startTick;
    if (duplicate.absoluteStartSeconds)
        duplicate.absoluteStartSeconds = edit.copy.secondsAtTick(startTick);
    edit.requireEditable(duplicate);
    std::string id = duplicate.id;
    edit.track().audioClips.push_back(std::move(duplicate));
    edit.commit(song);
    return id;
}

void moveAudioClip(Song& song, int trackIndex, std::string_view clipId, std::int64_t startTick)
{
    // Asking for the present position returns before the song is copied or the clip is checked, so
    // it succeeds even on a locked clip.
    if (findClip(song, trackIndex, clipId).startTick == startTick)
        return;
    ClipEdit edit(song, trackIndex, clipId);
    edit.requireEditable();
    AudioClip& clip = edit.clip();
    clip.startTick = startTick;
    // A clip pinned to absolute seconds needs both positions changed together, or they would
    // disagree.
    if (clip.absoluteStartSeconds)
        clip.absoluteStartSeconds = edit.copy.secondsAtTick(startTick);
    // A clip that may be edited where it was can still land somewhere that refuses edits, such as
    // a locked section.
    edit.requireEditable();
    edit.commit(song);
}

void deleteAudioClip(Song& song, int trackIndex, std::string_view clipId)
{
    ClipEdit edit(song, trackIndex, clipId);
    edit.requireEditable();
    // After this the stored clipIndex no longer points at the clip, so nothing but the commit may
    // follow.
    std::erase_if(edit.track().audioClips, [&](const AudioClip& clip) { return clip.id == clipId; });
    edit.commit(song);
}

std::vector<std::string> repeatAudioClip(Song& song, int trackIndex, std::string_view clipId, int count)
{
    validateAudioClips(song);
    if (count < 1 || count > 256)
        refuse("Repeat between 1 and 256 additional copies.");
    ClipEdit edit(song, trackIndex, clipId);
    // Taken by value, because the additions in the loop can move the list and would leave a
    // reference dangling.
    const AudioClip source = edit.clip();
    edit.requireEditable(source);
    const Song& copy = edit.copy;
    const double s0 = audioClipStartSeconds(copy, source);
    const double d = audioClipDurationSeconds(source);
    const std::int64_t songLength = copy.lengthTicks();
    const double songEndSeconds = copy.secondsAtTick(songLength);
    std::vector<std::string> identities;
    identities.reserve(static_cast<std::size_t>(count));
    for (int k = 1; k <= count; ++k) {
        // Each start is computed from the original, not from the copy before, so rounding errors
        // do not add up. With a start of 2 seconds and a duration of 1.5, the copies start at 3.5,
        // 5 and 6.5.
        const double t = s0 + k * d;
        if (source.tempoFollow) {
            const std::int64_t length = source.tempoFollow->lengthTicks;
            // A tempo-following copy must fit entirely: with start 0, length 1920 and three
            // copies, the last one needs a song of 7680 ticks. Other clips need only start before
            // the song ends. A refusal at a later copy discards the earlier ones as well, since
            // nothing is committed until the loop is done.
            if (songLength < source.startTick + (k + 1) * length)
                refuse("Repeated clips exceed the arrangement. Extend the song first.");
        } else if (!(t < songEndSeconds)) {
            refuse("Repeated clips exceed the arrangement. Extend the song first.");
        }
        AudioClip repeated = source;
        repeated.id = makeIdentity("clip-");
        repeated.startTick =
            source.tempoFollow ? source.startTick + k * source.tempoFollow->lengthTicks : copy.tickAtSeconds(t);
        if (repeated.absoluteStartSeconds)
            repeated.absoluteStartSeconds = t;
        repeated.timingLinkId.clear();
        edit.requireEditable(repeated);
        identities.push_back(repeated.id);
        edit.track().audioClips.push_back(std::move(repeated));
    }
    edit.commit(song);
    return identities;
}

// The left part keeps the clip's identity and place in the list; the right part gets a new
// identity, which is returned.
std::string splitAudioClip(Song& song, int trackIndex, std::string_view clipId, std::int64_t tick)
{
    validateAudioClips(song);
    ClipEdit edit(song, trackIndex, clipId);
    const Song& copy = edit.copy;
    AudioClip left = edit.clip();
    edit.requireEditable(left);
    if (tick <= left.startTick || tick >= audioClipEndTick(copy, left))
        refuse("Choose a split point inside the clip, away from either edge.");
    AudioClip right;
    if (left.tempoFollow) {
        const std::int64_t leftLength = tick - left.startTick;
        const std::int64_t rightLength = left.tempoFollow->lengthTicks - leftLength;
        // The fade in must fit wholly in the left part and the fade out wholly in the right, since
        // neither is cut in two.
        if (copy.secondsAtTick(tick) - copy.secondsAtTick(left.startTick) < left.fadeIn
            || copy.secondsAtTick(left.startTick + left.tempoFollow->lengthTicks) - copy.secondsAtTick(tick)
                < left.fadeOut)
            refuse("This split crosses an audio fade. Shorten the fades before splitting.");
        right = left;
        right.id = makeIdentity("clip-");
        right.startTick = tick;
        left.timingLinkId.clear();
        right.timingLinkId.clear();
        right.tempoFollow->lengthTicks = rightLength;
        left.tempoFollow->lengthTicks = leftLength;
        // A reversed clip plays its source backwards, so the left part holds the later stretch of
        // it. Splitting length 1920 at 480 moves the right part's offset by 480 when forward, but
        // the left part's by 1440 when reversed.
        if (left.reversed)
            left.tempoFollow->offsetTicks += rightLength;
        else
            right.tempoFollow->offsetTicks += leftLength;
    } else {
        // The number of frames the left part keeps.
        const std::int64_t d = audioClipEdgeFrames(copy, left, tick, true);
        const auto frames = static_cast<std::int64_t>(left.frameCount);
        if (d <= 0 || d >= frames)
            refuse("A split must leave at least one source frame in each clip.");
        const double rate = static_cast<double>(left.asset->sampleRate);
        if (left.fadeIn > static_cast<double>(d) / rate || left.fadeOut > static_cast<double>(frames - d) / rate)
            refuse("This split crosses an audio fade. Shorten the fades before splitting the clip.");
        right = left;
        right.id = makeIdentity("clip-");
        right.startTick = tick;
        if (right.absoluteStartSeconds)
            right.absoluteStartSeconds = copy.secondsAtTick(tick);
        right.timingLinkId.clear();
        // Take 1000 frames from source frame 200, split at 300. Forward, the left part starts at
        // 200 and the right at 500. Reversed, the left part starts at 900 and the right at 200.
        // Either way the left has 300 frames and the right 700.
        if (left.reversed)
            left.sourceStartFrame += static_cast<std::uint64_t>(frames - d);
        else
            right.sourceStartFrame += static_cast<std::uint64_t>(d);
        right.frameCount = static_cast<std::uint64_t>(frames - d);
        left.frameCount = static_cast<std::uint64_t>(d);
    }
    // The cut itself gets no fade, so the two parts join as the clip sounded before; the outer
    // fades stay.
    right.fadeIn = 0.0;
    left.fadeOut = 0.0;
    edit.requireEditable(left);
    edit.requireEditable(right);
    std::string id = right.id;
    auto& clips = edit.track().audioClips;
    clips[edit.clipIndex] = std::move(left);
    // Placed directly after the left part, so the list keeps the two in playing order.
    clips.insert(clips.begin() + static_cast<std::ptrdiff_t>(edit.clipIndex) + 1, std::move(right));
    edit.commit(song);
    return id;
}

void trimAudioClipEdge(Song& song, int trackIndex, std::string_view clipId, std::int64_t tick, bool startEdge)
{
    validateAudioClips(song);
    const AudioClip& original = findClip(song, trackIndex, clipId);
    if (tick == (startEdge ? original.startTick : audioClipEndTick(song, original)))
        return;
    ClipEdit edit(song, trackIndex, clipId);
    edit.requireEditable();
    const Song& copy = edit.copy;
    AudioClip& clip = edit.clip();
    if (clip.tempoFollow) {
        TempoFollowState& state = *clip.tempoFollow;
        // The tick is checked first so that the differences below cannot overflow.
        if (tick < 0 || tick > copy.lengthTicks())
            refuse("Choose a trim edge inside the musical clip source.");
        // Both edges are measured from the clip's start. For start 960 and length 1920, moving the
        // start to 1440 gives shift 480 and n 1440; moving the end to 2400 gives shift 1440 and n
        // 1440.
        const std::int64_t shift = tick - clip.startTick;
        const std::int64_t n = startEdge ? state.lengthTicks - shift : shift;
        if (n <= 0)
            refuse("Choose a trim edge inside the musical clip source.");
        // The offset moves when the trimmed edge plays the beginning of the source window: the
        // start edge of a forward clip or the end edge of a reversed one. In the other two cases
        // the length alone shrinks or grows.
        if (!clip.reversed) {
            if (startEdge) {
                state.offsetTicks += shift;
                clip.startTick = tick;
            }
        } else if (!startEdge) {
            // Uses the old length, so it must run before the length is overwritten: going from
            // 1920 to 1440 adds 480.
            state.offsetTicks += state.lengthTicks - n;
        } else {
            clip.startTick = tick;
        }
        state.lengthTicks = n;
        // Runs once offset and length are both updated, so that it resolves the trimmed window;
        // the returned window itself is not used.
        resolveTempoFollowSource(state);
        requireFadesFitTrim(copy, clip, n);
    } else {
        // The edge's new place in frames from the clip's start. A negative value at the start edge
        // widens the clip: with start 200, 1000 frames and e of -100, a forward clip gets start
        // 100 and 1100 frames.
        const std::int64_t e = audioClipEdgeFrames(copy, clip, tick, startEdge);
        const auto frames = static_cast<std::int64_t>(clip.frameCount);
        std::int64_t start = static_cast<std::int64_t>(clip.sourceStartFrame);
        std::int64_t count = 0;
        if (!clip.reversed) {
            if (startEdge) {
                start += e;
                count = frames - e;
            } else {
                count = e;
            }
        } else if (!startEdge) {
            // The end of a reversed clip plays the beginning of its window, so trimming there
            // moves the window's start forward.
            start += frames - e;
            count = e;
        } else {
            count = frames - e;
        }
        const auto available = static_cast<std::int64_t>(sourceFrames(clip));
        // Signed values let a start before the source show up as negative. The start is tested
        // first, so available - start cannot go wrong in the last comparison.
        if (start < 0 || start >= available || count <= 0 || count > available - start)
            refuse("The trimmed clip must contain audio and stay inside its embedded source.");
        if (startEdge) {
            clip.startTick = tick;
            if (clip.absoluteStartSeconds)
                clip.absoluteStartSeconds = copy.secondsAtTick(tick);
        }
        clip.sourceStartFrame = static_cast<std::uint64_t>(start);
        clip.frameCount = static_cast<std::uint64_t>(count);
    }
    edit.requireEditable();
    edit.commit(song);
}

// For a plain clip the frames count in its asset. For a tempo-following clip they count in its
// present render and are turned into musical ticks. The clip's place on the timeline stays the
// same.
void trimAudioClipSourceFrames(Song& song, int trackIndex, std::string_view clipId, std::uint64_t start,
                               std::uint64_t count)
{
    const AudioClip& original = findClip(song, trackIndex, clipId);
    if (start == original.sourceStartFrame && count == original.frameCount)
        return;
    ClipEdit edit(song, trackIndex, clipId);
    edit.requireEditable();
    AudioClip& clip = edit.clip();
    if (clip.tempoFollow) {
        // Frame numbers taken from an outdated render would point at the wrong musical place, so
        // the render must match the song first.
        if (!isTempoFollowRenderCurrent(song, original))
            refuse("Prepare Follow tempo before trimming by source frames.");
        const std::uint64_t rendered = sourceFrames(clip);
        // Comparing count with the frames that remain avoids adding start and count, which could
        // overflow.
        if (start >= rendered || count == 0 || count > rendered - start)
            refuse("The source-frame trim is outside the visible render.");
        TempoFollowState& state = *clip.tempoFollow;
        const double diff = static_cast<double>(start) - static_cast<double>(clip.sourceStartFrame);
        const double frames = static_cast<double>(clip.frameCount);
        const double width = static_cast<double>(count);
        // The new edges in playing order, measured from the clip's start. With 1000 frames, diff
        // 200 and width 300, a forward clip gives 200 to 500 and a reversed one 500 to 800.
        const double a = clip.reversed ? frames - diff - width : diff;
        const double b = clip.reversed ? frames - diff : diff + width;
        const std::int64_t m = tempoAnchorTickAtFrame(state, a);
        const std::int64_t o = tempoAnchorTickAtFrame(state, b);
        if (m >= o)
            refuse("Source-frame trim must retain at least one musical tick.");
        // Reversed playback drops the beginning of the window at the clip's end. With length 1920,
        // m 480 and o 1800, the offset grows by 480 when forward and by 120 when reversed, and the
        // new length is 1320. The old length is needed here, so it is replaced afterwards.
        state.offsetTicks += clip.reversed ? state.lengthTicks - o : m;
        state.lengthTicks = o - m;
        resolveTempoFollowSource(state);
        requireFadesFitTrim(edit.copy, clip, state.lengthTicks);
    } else {
        clip.sourceStartFrame = start;
        clip.frameCount = count;
    }
    edit.requireEditable();
    edit.commit(song);
}

// Slides the source window under the clip: its place on the timeline and its length stay, while
// different audio is heard.
void slipAudioClip(Song& song, int trackIndex, std::string_view clipId, std::int64_t offset)
{
    validateAudioClips(song);
    ClipEdit edit(song, trackIndex, clipId);
    edit.requireEditable();
    AudioClip& clip = edit.clip();
    if (!clip.tempoFollow) {
        // Signed arithmetic in 128 bits keeps the bounds exact for any offset.
        const auto start = static_cast<__int128>(clip.sourceStartFrame);
        // For a source of 1000 frames and a window of 500 from frame 200, the offset may run from
        // -200 to 300.
        const auto highest = static_cast<__int128>(sourceFrames(clip)) - static_cast<__int128>(clip.frameCount) - start;
        if (offset < -start || offset > highest)
            refuse("Slip must keep the entire clip inside its embedded source.");
        clip.sourceStartFrame = static_cast<std::uint64_t>(start + offset);
    } else {
        TempoFollowState& state = *clip.tempoFollow;
        // The offset is added to the warped position, not to the ticks, so the same offset can
        // mean a different number of ticks in different parts of the clip.
        const double p = state.warpPosition(static_cast<double>(state.offsetTicks));
        const double q = state.unwarpPosition(p + static_cast<double>(offset));
        const double change = q - static_cast<double>(state.offsetTicks);
        // Tested before rounding, because turning an infinite or huge value into an integer has no
        // defined result.
        if (!std::isfinite(change) || std::abs(change) > twoToThe40)
            refuse("Invalid source slip.");
        state.offsetTicks += roundHalfAway(change);
        resolveTempoFollowSource(state);
    }
    // A slip that rounds to zero ticks changes nothing, and the song is then left unassigned.
    edit.commitWhenChanged(song);
}

void setAudioClipFades(Song& song, int trackIndex, std::string_view clipId, double fadeInSeconds, double fadeOutSeconds)
{
    const AudioClip& original = findClip(song, trackIndex, clipId);
    // Exact comparison is enough here: it catches the stored values being passed back, and any
    // other pair goes through validation in commit.
    if (original.fadeIn == fadeInSeconds && original.fadeOut == fadeOutSeconds)
        return;
    ClipEdit edit(song, trackIndex, clipId);
    edit.requireEditable();
    edit.clip().fadeIn = fadeInSeconds;
    edit.clip().fadeOut = fadeOutSeconds;
    edit.commit(song);
}

void setAudioClipFadeCurves(Song& song, int trackIndex, std::string_view clipId, AudioFadeCurve fadeInCurve,
                            AudioFadeCurve fadeOutCurve)
{
    validateAudioClips(song);
    ClipEdit edit(song, trackIndex, clipId);
    edit.requireEditable();
    edit.clip().fadeInCurve = static_cast<std::int32_t>(fadeInCurve);
    edit.clip().fadeOutCurve = static_cast<std::int32_t>(fadeOutCurve);
    edit.commitWhenChanged(song);
}

void setAudioClipGain(Song& song, int trackIndex, std::string_view clipId, float gain)
{
    validateAudioClips(song);
    ClipEdit edit(song, trackIndex, clipId);
    edit.requireEditable();
    edit.clip().gain = gain;
    edit.commitWhenChanged(song);
}

void toggleAudioClipReverse(Song& song, int trackIndex, std::string_view clipId)
{
    validateAudioClips(song);
    ClipEdit edit(song, trackIndex, clipId);
    edit.requireEditable();
    // Flips the flag alone; the source window stays, so a second call restores the clip.
    edit.clip().reversed = !edit.clip().reversed;
    edit.commitWhenChanged(song);
}

void setAudioClipLocked(Song& song, int trackIndex, std::string_view clipId, bool locked)
{
    validateAudioClips(song);
    if (findClip(song, trackIndex, clipId).locked == locked)
        return;
    ClipEdit edit(song, trackIndex, clipId);
    AudioClip unlocked = edit.clip();
    // A locked clip is refused as not editable, which would make unlocking impossible. The check
    // therefore runs on a copy with the lock off, so that a locked track or section still refuses.
    unlocked.locked = false;
    edit.requireEditable(unlocked);
    edit.clip().locked = locked;
    edit.commit(song);
}

} // namespace velmora
