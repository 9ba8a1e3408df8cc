/*
 * Turns finished clip gestures into changes of the song passed in. A gesture arrives as plain
 * values, and the edits look the clip up again by track index and identity, since the song may
 * have changed after the press; a clip or track that is gone is mostly reported as a stale edit.
 * Pixels become ticks by dividing by the pixels per tick, then snap to the grid where the gesture
 * calls for it. Edits that can push a clip past the song's end extend the song first. The more
 * involved ones work on a copy of the song and take it over once every step has succeeded.
 */
#include "desktop/timeline/clips/clip_gesture_edits.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "clip_editing/clip_copy.h"
#include "clip_editing/clip_paste.h"
#include "desktop/shell/rules/grid_snap.h"
#include "desktop/timeline/clips/audio_clip_timing.h"
#include "desktop/timeline/view/timeline_rows.h"
#include "document/audio_clips/audio_clip_edge_stretch.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "document/document_session.h"
#include "model/audio/audio_clip_queries.h"
#include "storage/media/audio_asset.h"
#include "model/audio/audio_clip_rules.h"
#include "model/song.h"
#include "patterns/clip_placement.h"
#include "patterns/pattern_drawing.h"

namespace velmora::desktop {

namespace {

// Also covers -1, the value for no track.
bool validTrack(const Song& song, int index)
{
    return index >= 0 && index < static_cast<int>(song.tracks.size());
}

// The pointer leads into the song's own clip list, so it must not be used after an edit that may
// add, remove or reorder clips.
const AudioClip* findAudioClip(const Song& song, int trackIndex, const std::string& clipId)
{
    if (!validTrack(song, trackIndex))
        return nullptr;
    for (const auto& clip : song.tracks[static_cast<std::size_t>(trackIndex)].audioClips)
        if (clip.id == clipId)
            return &clip;
    return nullptr;
}

// The pointer's whole-pixel x as a tick on the snap grid.
std::int64_t pointerGridTick(int pointerX, double pixelsPerTick, std::int64_t snapTicks)
{
    return roundTickToGrid(static_cast<double>(pointerX) / pixelsPerTick, snapTicks);
}

void trimEdit(Song& song, const ClipGesture& g, ClipGestureResult& result)
{
    const std::int64_t end = g.clipStart + g.clipLength;
    const std::int64_t edge = g.side ? g.clipStart : end;
    // The bounds leave at least one tick of the clip: the start edge stops at end - 1 and the end
    // edge at start + 1.
    const std::int64_t low = g.side ? 0 : g.clipStart + 1;
    const std::int64_t high = g.side ? end - 1 : arrangementTickLimit;
    // The edge moves by the pointer's travel, not to its position, so grabbing it a few pixels off
    // causes no jump. At 1/24 pixel per tick, 48 pixels to the right take an edge at 3840 to 4992
    // before snapping.
    const double moved = static_cast<double>(edge) + (g.releaseX - g.pressX) / g.pixelsPerTick;
    // An empty clip at tick 0 would give a high bound of -1, and std::clamp is undefined for a
    // reversed range, hence the max.
    const std::int64_t newEdge = std::clamp(roundTickToGrid(moved, g.snapTicks), low, std::max(low, high));
    if (!g.side)
        song.extendToTick(newEdge);
    if (g.audio) {
        trimAudioClipEdge(song, g.pressedTrack, g.clipId, newEdge, g.side);
        return;
    }
    const MidiClipRef ref{song.tracks[static_cast<std::size_t>(g.pressedTrack)].id, g.clipId};
    const MidiClip* clip = song.findMidiClip(ref);
    if (clip == nullptr)
        throw StaleEdit("The MIDI clip changed.");
    // A copy, because the trim changes the clip the pointer leads to, while the other edge and the
    // widening need its former values.
    const MidiClip before = *clip;
    if (g.side) {
        trimMidiClip(song, ref, newEdge, before.startTick + before.lengthTicks);
    } else {
        trimMidiClip(song, ref, before.startTick, newEdge);
        // Runs after the trim, as it reads the clip's new length. Dragging the start edge leaves
        // the pattern's length alone.
        result.widening = std::make_pair(before, widenPatternToClip(song, ref, before));
    }
}

void fadeEdit(Song& song, const ClipGesture& g)
{
    const AudioClip* clip = findAudioClip(song, g.pressedTrack, g.clipId);
    // The whole clip is compared with the one captured at the press, so a fade dragged against
    // older lengths is not applied to a clip that changed meanwhile.
    if (clip == nullptr || !g.audioAtPress.has_value() || !(*clip == *g.audioAtPress))
        throw StaleEdit("The audio changed during the fade gesture.");
    const double tickAtPress = g.pressX / g.pixelsPerTick;
    // Uses the accumulated drag rather than the release position, because the drag may have been
    // scaled down or up on the way.
    const double tickNow = (g.pressX + g.dragX) / g.pixelsPerTick;
    const double length = fadeLengthAfterDrag(song, *clip, g.side, tickAtPress, tickNow);
    setAudioClipFades(song, g.pressedTrack, g.clipId, g.side ? length : clip->fadeIn, g.side ? clip->fadeOut : length);
}

} // namespace

void clipGestureEdit(Song& song, const ClipGesture& g, ClipGestureResult& result)
{
    if (!validTrack(song, g.pressedTrack))
        throw StaleEdit("The audio track changed.");
    // A trimmed or faded clip is left as the one selected, as a moved one is.
    if (g.mode == TimelineTool::trim) {
        trimEdit(song, g, result);
        result.primaryClipId = g.clipId;
        result.selectedTrack = g.pressedTrack;
        return;
    }
    // A fade on a MIDI clip ends here without a change; without this return it would go on to the
    // move code below, which takes every mode other than trim and fade.
    if (g.mode == TimelineTool::fade) {
        if (g.audio) {
            fadeEdit(song, g);
            result.primaryClipId = g.clipId;
            result.selectedTrack = g.pressedTrack;
        }
        return;
    }
    if (g.audio) {
        // The song has to reach the clip's end at its new place before the clip is put there.
        growSongForMovedAudioClip(song, g.pressedTrack, g.clipId, g.newStart);
        // A target that is no track counts as a drop on the clip's own track.
        if (g.targetTrack == g.pressedTrack || !validTrack(song, g.targetTrack)) {
            if (g.copy) {
                result.primaryClipId = duplicateAudioClip(song, g.pressedTrack, g.clipId, g.newStart);
            } else {
                moveAudioClip(song, g.pressedTrack, g.clipId, g.newStart);
                result.primaryClipId = g.clipId;
            }
            result.selectedTrack = g.pressedTrack;
        } else {
            result.primaryClipId = moveAudioClipToTrack(song, g.pressedTrack, g.clipId, g.targetTrack, g.newStart,
                                                        g.copy, g.clipboardContext);
            result.selectedTrack = g.targetTrack;
        }
        return;
    }
    song.extendToTick(g.newStart + g.clipLength);
    const MidiClipRef ref{song.tracks[static_cast<std::size_t>(g.pressedTrack)].id, g.clipId};
    const MidiClipRef moved = moveMidiClip(song, ref, g.newStart, g.copy, g.targetTrack);
    result.primaryClipId = moved.clipId;
    // The track is looked up from the returned reference, so the selection follows the clip to
    // wherever the move placed it.
    result.selectedTrack = song.patternTrackIndex(moved);
}

void audioClipGestureEdit(Song& song, const AudioToolGesture& g)
{
    if (!validTrack(song, g.track))
        throw StaleEdit("The audio track changed.");
    const AudioClip* clip = findAudioClip(song, g.track, g.clipId);
    if (clip == nullptr)
        throw StaleEdit("The audio clip changed.");
    switch (g.mode) {
    case TimelineTool::slipSource: {
        // The offset is turned into seconds from the clip's own start, because the length of a
        // tick depends on the tempo there. An offset worth 0.5 s at 48000 frames per second slips
        // 24000 frames; without an asset the rate is 0 and so is the slip.
        const double seconds = song.secondsAtTick(std::max<std::int64_t>(0, clip->startTick + g.tickOffset))
            - song.secondsAtTick(clip->startTick);
        const double rate = clip->asset != nullptr ? clip->asset->sampleRate : 0.0;
        slipAudioClip(song, g.track, g.clipId, std::llround(seconds * rate));
        break;
    }
    case TimelineTool::clipGain:
        setAudioClipGain(song, g.track, g.clipId, clipGainAfterDrag(clip->gain, g.gainDrag));
        break;
    case TimelineTool::loopRepeat: {
        // The minimum of 1 prevents a division by zero. The division drops the remainder: 5000
        // ticks over a 1920-tick clip give 2 repeats. A drag to the left, or one shorter than the
        // clip, gives none, and 256 is the most for one gesture.
        const std::int64_t length = std::max<std::int64_t>(1, audioClipEndTick(song, *clip) - clip->startTick);
        const std::int64_t count = g.tickOffset / length;
        if (count > 0)
            repeatAudioClip(song, g.track, g.clipId, static_cast<int>(std::min<std::int64_t>(count, 256)));
        break;
    }
    case TimelineTool::timeStretch:
        stretchAudioClipEdge(song, g.track, g.clipId, g.edgeTick, g.startEdge);
        break;
    default:
        break;
    }
}

void eraseOrSplitClipEdit(Song& song, TimelineTool tool, int pointerX, int trackIndex, const std::string& clipId,
                          bool audio, double pixelsPerTick, std::int64_t snapTicks)
{
    if (!validTrack(song, trackIndex))
        throw StaleEdit("The audio track changed.");
    const MidiClipRef ref{song.tracks[static_cast<std::size_t>(trackIndex)].id, clipId};
    if (tool == TimelineTool::split) {
        const std::int64_t tick = pointerGridTick(pointerX, pixelsPerTick, snapTicks);
        if (audio)
            splitAudioClip(song, trackIndex, clipId, tick);
        else
            splitMidiClip(song, ref, tick);
    } else if (tool == TimelineTool::erase) {
        if (audio)
            deleteAudioClip(song, trackIndex, clipId);
        else
            deleteMidiClip(song, ref);
    }
}

std::string paintPatternEdit(Song& song, int trackIndex, const std::string& patternId, int pointerX,
                             double pixelsPerTick, std::int64_t snapTicks)
{
    const MidiPattern* pattern = song.findPattern(patternId);
    if (pattern == nullptr)
        return {};
    const std::int64_t start = pointerGridTick(pointerX, pixelsPerTick, snapTicks);
    const std::int64_t length = pattern->lengthTicks;
    // The pattern's length sets the clip's length, and the song is extended to that end before the
    // clip is placed.
    song.extendToTick(start + length);
    return placePatternClip(song, trackIndex, patternId, start, length, false).clipId;
}

std::optional<std::pair<std::int64_t, std::int64_t>> emptyLaneRangeAt(const Song& song, const Track& track,
                                                                      std::int64_t tick)
{
    if (track.kind != 0 || track.sharedKit || tick < 0 || tick > arrangementTickLimit - 1)
        return std::nullopt;
    // Starts from the bar line at or before the tick and narrows from there, whatever order the
    // clips are in. With 1920-tick bars, tick 5000 first gives 3840; a clip ending at 4320 raises
    // the start to 4320, and one starting at 7680 sets the end. With no later clip the range runs
    // to the arrangement's limit.
    std::int64_t start = song.tickAtBar(song.barAtTick(tick));
    std::int64_t end = arrangementTickLimit;
    for (const auto& clip : track.midiClips) {
        const std::int64_t clipEnd = clip.startTick + clip.lengthTicks;
        if (clip.startTick <= tick && tick < clipEnd)
            return std::nullopt;
        if (clip.startTick > tick)
            end = std::min(end, clip.startTick);
        else if (clipEnd <= tick)
            start = std::max(start, clipEnd);
    }
    return std::make_pair(start, end);
}

std::int64_t barSpanTicks(const Song& song, std::int64_t tick, int bars)
{
    const std::int32_t bar = song.barAtTick(tick);
    const std::int32_t n = bars >= 2 ? bars : 1;
    // Measured between bar lines, so bars of unequal length add up correctly: a 1920-tick bar
    // followed by one of 1440 gives 3360 for 2 bars.
    const std::int64_t span = song.tickAtBar(bar + n) - song.tickAtBar(bar);
    return span < 2 ? 1 : span;
}

float clipGainAfterDrag(float gain, double dragPixels)
{
    if (!std::isfinite(gain) || gain < 0.0f || gain > 2.0f || !std::isfinite(dragPixels))
        throw std::invalid_argument("Invalid audio clip gain gesture.");
    // Returns the gain untouched, so a drag of nothing neither rounds it nor lifts a silent clip
    // to the small base below.
    if (dragPixels == 0.0)
        return gain;
    double base = gain;
    if (base == 0.0) {
        if (dragPixels < 0.0)
            return 0.0f;
        // Multiplying 0 would leave the clip silent however far the drag went, so an upward drag
        // starts from 0.001: 200 pixels reach 0.01. From 1.0, 200 pixels down give 0.1.
        base = 0.001;
    }
    return static_cast<float>(std::clamp(base * std::pow(10.0, dragPixels / 200.0), 0.0, 2.0));
}

double fadeLengthAfterDrag(const Song& song, const AudioClip& clip, bool fadeIn, double tickAtPress, double tickNow)
{
    // The change is the source time between two pointer positions, so where the handle was grabbed
    // does not matter. Moving 0.5 s to the right makes a 2 s fade in 2.5 s long and a 2 s fade out
    // 1.5 s. Positions outside the clip still count, as the source time continues there.
    const double delta = audioClipSourceSeconds(song, clip, tickNow) - audioClipSourceSeconds(song, clip, tickAtPress);
    const double length = fadeIn ? clip.fadeIn + delta : clip.fadeOut - delta;
    return std::clamp(length, 0.0, audioClipDurationSeconds(clip));
}

// Finds where the clip would end at its new start by trying the move on a copy, then extends the
// real song to that tick. The span in ticks can't simply be carried over: audio of a fixed
// duration that covers 3840 ticks covers 7680 where the tempo is twice as fast.
void growSongForMovedAudioClip(Song& song, int trackIndex, const std::string& clipId, std::int64_t newStart)
{
    const AudioClip* found = findAudioClip(song, trackIndex, clipId);
    if (found == nullptr)
        return;
    Song copy = song;
    AudioClip& clip = copy.tracks[static_cast<std::size_t>(trackIndex)].requireAudioClip(clipId);
    const std::int64_t span = audioClipEndTick(copy, clip) - clip.startTick;
    // A generous guess at the room needed, so that the end is worked out inside the copy's length:
    // a span of 3840 moved to 10000 gives 21520.
    const std::int64_t target = std::min(newStart + 2 * (span + 1920), arrangementTickLimit);
    if (copy.lengthTicks() < target) {
        // The target is an exclusive end, so the tick before it decides the last bar. With
        // 1920-tick bars a target of 7680 needs 4 bars, not 5.
        const std::int32_t bar = copy.barAtTick(target - 1);
        copy.arrangementBars = bar + 1;
        copy.explicitLengthTicks = std::min(copy.tickAtBar(bar + 1), arrangementTickLimit);
    }
    clip.startTick = newStart;
    // A clip that also stores its start in seconds needs both values to agree before its end is
    // computed.
    if (clip.absoluteStartSeconds)
        clip.absoluteStartSeconds = copy.secondsAtTick(newStart);
    song.extendToTick(audioClipEndTick(copy, clip));
}

std::int64_t widenPatternToClip(Song& song, const MidiClipRef& ref, const MidiClip& before)
{
    const MidiClip* clip = song.findMidiClip(ref);
    if (clip == nullptr || clip->looping || before.looping || clip->patternId != before.patternId)
        return 0;
    const MidiPattern* pattern = song.findPattern(clip->patternId);
    if (pattern == nullptr)
        return 0;
    // The last pattern tick the clip reaches: an offset of 480 and a length of 3840 need a pattern
    // of 4320 ticks. A pattern that is already long enough stays as it is.
    const std::int64_t target = clip->sourceOffsetTicks + clip->lengthTicks;
    if (!(pattern->lengthTicks < target && target <= arrangementTickLimit))
        return 0;
    // Clips share the pattern, so a new length would reach the looping ones on every track too; a
    // single one blocks the widening.
    for (const auto& track : song.tracks)
        for (const auto& other : track.midiClips)
            if (other.patternId == pattern->id && other.looping)
                return 0;
    // A refused widening is no error for the gesture: the copy is dropped and the trim stands. The
    // notes passed in belong to the original song, so they stay valid while the copy is edited.
    // After the song is replaced, the clip and pattern pointers must not be used.
    try {
        Song copy = song;
        setPatternNotes(copy, pattern->id, pattern->revision, pattern->notes, pattern->controllers, target);
        song = std::move(copy);
    } catch (const std::exception&) {
        return 0;
    }
    return target;
}

std::string moveAudioClipToTrack(Song& song, int sourceTrack, const std::string& clipId, int targetTrack,
                                 std::int64_t tick, bool copy, std::uint64_t clipboardContext)
{
    // Through the clip clipboard, so the clip lands by the rules of a paste: the target's
    // kind and lock, the arrangement's limits and locked sections, fresh group links.
    Song edited = song;
    const ClipClipboard clipboard = makeClipClipboard(edited, sourceTrack, {clipId}, clipboardContext);
    // The seed names the pasted clip "move-<identity>-clip-0"; a second copy of the same
    // clip would repeat that name, which the song refuses, so it takes a fresh seed.
    std::string seed = "move-" + clipId;
    const std::string derived = seed + "-clip-0";
    for (const Track& track : edited.tracks)
        if (std::any_of(track.audioClips.begin(), track.audioClips.end(),
                        [&](const AudioClip& clip) { return clip.id == derived; }))
            seed = makeClipIdentityPrefix("move-");
    const std::vector<std::string> pasted =
        pasteClipClipboard(edited, clipboard, targetTrack, tick, clipboardContext, seed);
    if (pasted.size() != 1)
        throw std::runtime_error("The audio clip could not be placed on that track.");
    std::string finalId = pasted.front();
    // The source is removed after the paste succeeded and before the identity is handed back, so
    // the two clips do not hold the same one at once. Clip "a1" lands as "move-a1-clip-0" and
    // becomes "a1" again after a move; a copy keeps the pasted name.
    if (!copy) {
        if (!validTrack(edited, sourceTrack))
            throw std::runtime_error("Select an existing track before deleting clips.");
        const Track& source = edited.tracks[static_cast<std::size_t>(sourceTrack)];
        if (source.kind == 0)
            deleteMidiClip(edited, MidiClipRef{source.id, clipId});
        else
            deleteAudioClip(edited, sourceTrack, clipId);
        auto& target = edited.tracks[static_cast<std::size_t>(targetTrack)].audioClips;
        const bool taken =
            std::any_of(target.begin(), target.end(), [&](const AudioClip& clip) { return clip.id == clipId; });
        if (!taken) {
            // A moved clip keeps its identity.
            for (AudioClip& clip : target)
                if (clip.id == finalId)
                    clip.id = clipId;
            finalId = clipId;
        }
    }
    // Checked before the song is replaced, so an exception here or earlier leaves the caller's
    // song unchanged.
    validateAudioClips(edited);
    song = std::move(edited);
    return finalId;
}

// Tracks with a shared kit are refused although they are of the MIDI kind. The fallback is
// returned unchecked.
int pickMidiClipTrack(const Song& song, int fallback, int candidate)
{
    if (validTrack(song, candidate)) {
        const auto& track = song.tracks[static_cast<std::size_t>(candidate)];
        if (track.kind == 0 && !track.sharedKit)
            return candidate;
    }
    return fallback;
}

int pickAudioClipTrack(const Song& song, int fallback, int candidate)
{
    if (validTrack(song, candidate) && song.tracks[static_cast<std::size_t>(candidate)].kind == 1)
        return candidate;
    return fallback;
}

bool dragPassedThreshold(bool audio, TimelineTool mode, double dx, double dy)
{
    // Gain follows the vertical distance alone, so a sideways drag does not start it.
    if (audio && mode == TimelineTool::clipGain)
        return std::abs(dy) >= 4.0;
    if (std::abs(dx) >= 4.0)
        return true;
    // Vertical travel starts a drag where the clip can change tracks, and for MIDI clips in any
    // mode. Trimming an audio clip with a drag of 0, 10 has therefore not started, while 4, 0 has.
    const bool verticalCounts = !audio || mode == TimelineTool::select || mode == TimelineTool::move;
    return verticalCounts && std::abs(dy) >= 4.0;
}

} // namespace velmora::desktop
