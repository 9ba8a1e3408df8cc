/*
 * Makes a comp draft audible by rebuilding the audio of its take group on copies of the song and
 * recording state. An edit first validates its input and returns early when the draft is already
 * in place, then checks that the destination tracks and sections may be changed. After that the
 * order is fixed: delete the group's earlier clips, make the draft active, deal with other clips
 * in the range, render, append the new clips, and validate again. Failures are thrown, so a caller
 * never receives a half-edited result. The punch helpers work on single clips and return new ones,
 * leaving the song untouched.
 */
#include "desktop/takes/comps/audio_comp_edit.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <set>
#include <utility>

#include "document/audio_clips/audio_clip_edits.h"
#include "model/audio/audio_clip_queries.h"
#include "model/audio/tempo_follow.h"
#include "model/identity.h"
#include "project_format/project_size_limit.h"
#include "recording_rules/take_record_orders.h"
#include "recording_store/comp/recording_comp_render.h"
#include "recording_store/state/recording_state_error.h"
#include "recording_store/state/recording_validation.h"
#include "storage/media/audio_asset.h"

namespace velmora {

namespace {
// In seconds. Clips that only touch the range, or cross it by rounding error alone, do not count
// as overlapping.
constexpr double overlapTolerance = 1e-9;
constexpr double frameSnap = 1e-7;
constexpr double fadeTolerance = 1e-12;
constexpr double tickTolerance = 1e-10;

void refuse(bool broken, const char* sentence)
{
    if (broken)
        throw RecordingStateError(sentence);
}

// A clip without an asset gets rate 0, which cropPunchRemainder refuses before it divides by the
// rate.
double assetRate(const AudioClip& clip)
{
    return clip.asset != nullptr ? static_cast<double>(clip.asset->sampleRate) : 0.0;
}

// A tempo-following clip has its length in ticks, so its end must go through the tempo map; a
// fixed clip ends its own duration after its start.
double clipEndSeconds(const Song& song, const AudioClip& clip)
{
    if (clip.tempoFollow)
        return song.secondsAtTick(audioClipEndTick(song, clip));
    return audioClipStartSeconds(song, clip) + audioClipDurationSeconds(clip);
}

// Both comparisons shrink the clip by the tolerance. A clip from 2.0 to 4.0 does not overlap a
// range from 4.0 to 6.0, but does overlap one starting at 3.9.
bool overlaps(const Song& song, const AudioClip& clip, double start, double end)
{
    return start < clipEndSeconds(song, clip) - overlapTolerance
        && end > audioClipStartSeconds(song, clip) + overlapTolerance;
}

// Either side of a pair counts, so neither the source track nor its frozen audio track can receive
// a comp.
bool isFrozen(const Song& song, const std::string& id)
{
    return std::any_of(song.frozenTracks.begin(), song.frozenTracks.end(), [&](const FrozenTrackPair& pair) {
        return pair.sourceTrackId == id || pair.audioTrackId == id;
    });
}

void checkCancel(const RecordingStorageOptions& options)
{
    if (options.cancelled && options.cancelled())
        throw RecordingCompRenderCancelled();
}

// The absolute start is a fraction of seconds and wins over the tick: 3 over 2 gives 1.5 seconds
// whatever the tempo. Without it the start follows the tempo map.
double compStartSeconds(const Song& song, const RecordingGroup& group)
{
    if (group.absoluteStart)
        return static_cast<double>(group.absoluteStart->numerator)
            / static_cast<double>(group.absoluteStart->denominator);
    return song.secondsAtTick(static_cast<std::int64_t>(group.startTick));
}

// The pointer leads into the state's own vector, so it stays usable only while no comp is added or
// removed. Null means no match.
RecordingComp* findComp(RecordingState& state, const std::string& id)
{
    for (RecordingComp& comp : state.comps)
        if (comp.id == id)
            return &comp;
    return nullptr;
}

RecordingGroup* findGroup(RecordingState& state, const std::string& id)
{
    for (RecordingGroup& group : state.groups)
        if (group.id == id)
            return &group;
    return nullptr;
}

bool sameTargets(const std::vector<RecordingMaterializedTarget>& a, const std::vector<RecordingMaterializedTarget>& b)
{
    return a == b;
}

// The previous comp's clips go before anything is punched, so the comp never punches
// its own earlier render.
void releaseGroupAudio(Song& song, RecordingState& state, const std::string& groupId)
{
    // Every comp of the group is released, not just the active one, so no clip of the group is
    // left sounding beside the new render.
    for (RecordingComp& comp : state.comps) {
        if (comp.groupId != groupId)
            continue;
        for (const RecordingMaterializedTarget& entry : comp.materialized) {
            refuse(entry.kind != RecordingMaterializedKind::audioClip, "The audio comp owns an incompatible artifact.");
            const std::int32_t index = song.trackIndex(entry.trackId);
            refuse(index < 0, "A previous comp destination was removed.");
            deleteAudioClip(song, index, entry.id);
        }
        // Cleared along with the clips, since an entry left here would name a clip the song no
        // longer has.
        comp.materialized.clear();
    }
}
} // namespace

// Callers round a punch-in down and a punch-out up, so a frame the punch covers only in part is
// removed. At 48000 Hz, 0.50001 seconds is 24000.48 frames: 24000 as a punch-in, 24001 as a
// punch-out.
std::uint64_t punchFrameAt(double seconds, double sampleRate, std::uint64_t frameCount, bool roundUp)
{
    double v = sampleRate * seconds;
    // Written as a negated test so that NaN also becomes 0, as negative positions do.
    if (!(v > 0.0))
        v = 0.0;
    v = std::min(v, static_cast<double>(frameCount));
    // Snapping comes before the directed rounding. Otherwise a product such as 24000.00000001
    // would round up to 24001 and lose a frame.
    const double nearest = std::round(v);
    if (std::abs(v - nearest) <= frameSnap)
        v = nearest;
    return static_cast<std::uint64_t>(roundUp ? std::ceil(v) : std::floor(v));
}

// Frames a and b count in playing order from the clip's start. The ticks matter only to a
// tempo-following clip; a fixed one returns before they are read. A fade survives whole or is cut
// away whole, and a cut through one is refused.
AudioClip cropPunchRemainder(const Song& song, const AudioClip& clip, std::uint64_t a, std::uint64_t b,
                             std::int64_t startTick, std::int64_t endTick, bool freshIdentity)
{
    const std::uint64_t n = clip.frameCount;
    const double rate = assetRate(clip);
    refuse(!(a < b && b <= n) || rate <= 0.0, "A punch remainder must retain source frames.");
    const double aSeconds = static_cast<double>(a) / rate;
    const double bSeconds = static_cast<double>(b) / rate;
    // Cutting the front is allowed only once the fade-in has ended. A 0.5 second fade-in refuses a
    // cut at 0.2 seconds.
    refuse(a > 0 && clip.fadeIn > aSeconds + fadeTolerance,
           "Punch crosses an existing fade-in. Shorten the fade or choose another range.");
    // When the end is cut, the fade-in must finish within the kept part and the fade-out may not
    // begin before the last kept frame. With 48000 frames at 48000 Hz and a 0.25 second fade-out,
    // the fade begins at frame 35999, so b may be at most 36000.
    refuse(b < n
               && (clip.fadeIn > bSeconds + fadeTolerance
                   || (clip.fadeOut != 0.0
                       && static_cast<double>(n - 1) / rate - clip.fadeOut + fadeTolerance
                           < static_cast<double>(b - 1) / rate)),
           "Punch crosses an existing fade. Shorten the fade or choose another range.");
    // A part that lost its front must still be long enough to hold the entire fade-out.
    refuse(a > 0 && clip.fadeOut > static_cast<double>(b - a) / rate + fadeTolerance,
           "Punch crosses an existing fade-out. Shorten the fade or choose another range.");

    AudioClip part = clip;
    if (freshIdentity)
        part.id = makeIdentity("clip-");
    // A reversed clip plays its source from the end, so frames dropped from the end of playback
    // are the ones skipped at the start of the source. Keeping 0 to 600 of 1000 moves the source
    // start by 400 when reversed and by 0 otherwise.
    part.sourceStartFrame += clip.reversed ? n - b : a;
    part.frameCount = b - a;
    // The checks above proved that a fade at a cut edge lies outside the kept audio, so clearing
    // it changes nothing that is heard.
    if (a > 0)
        part.fadeIn = 0.0;
    if (b < n)
        part.fadeOut = 0.0;
    if (!clip.tempoFollow) {
        if (a > 0) {
            // An absolute start keeps the remaining audio sample-exact where it sounded.
            const double start = audioClipStartSeconds(song, clip) + aSeconds;
            part.absoluteStartSeconds = start;
            part.startTick = song.tickAtSeconds(start);
        }
        return part;
    }

    TempoFollowState& follow = *part.tempoFollow;
    const std::int64_t oldStart = clip.startTick;
    const std::int64_t oldLength = clip.tempoFollow->lengthTicks;
    part.startTick = startTick;
    // The offset moves by the ticks dropped at the source's beginning. For a clip at tick 0 of
    // length 960 keeping 480 to 960, that is 480 forwards and 0 reversed.
    follow.offsetTicks += clip.reversed ? oldStart + oldLength - endTick : startTick - oldStart;
    follow.lengthTicks = endTick - startTick;
    // The crop describes its rendered range as exactly its own range, and the anchors and key
    // below are worked out from these values, so they must be set first.
    follow.renderedOffsetTicks = follow.offsetTicks;
    follow.renderedLengthTicks = follow.lengthTicks;
    constexpr const char* notExact =
        "This Follow-tempo crop cannot retain the existing render exactly. Choose another punch range.";
    // A remainder whose plan cannot even be made cannot keep the render either.
    try {
        follow.tempoAnchors = planTempoFollowRender(song, part);
    } catch (const std::exception&) {
        throw RecordingStateError(notExact);
    }
    // The crop reuses rendered audio instead of making new audio. That holds only if the new plan
    // ends on the crop's last frame and its key equals the one the existing render was made with.
    const bool exact = !follow.tempoAnchors.empty() && follow.tempoAnchors.back().frame == part.frameCount
        && tempoFollowRenderKey(song, part) == clip.tempoFollow->renderedContext;
    refuse(!exact, notExact);
    refuse(!isTempoFollowRenderCurrent(song, part), "Prepare the current Follow-tempo render before punching.");
    return part;
}

// Works out which frames lie before and after the punch and has cropPunchRemainder build each
// part. A 10 second clip at 1000 Hz punched from 3 to 5 seconds gives frames 0 to 3000 and 5000 to
// 10000.
std::vector<AudioClip> punchAudioClip(const Song& song, const Track& track, const AudioClip& clip, double punchIn,
                                      double punchOut)
{
    try {
        // The editability check reports with another exception type, which is translated so
        // callers see a RecordingStateError with the same text.
        requireAudioClipEditable(song, track, clip);
    } catch (const std::invalid_argument& refusal) {
        throw RecordingStateError(refusal.what());
    }
    refuse(!clip.timingLinkId.empty(), "Unlink the existing audio timing group before replacing its range.");
    const double clipStart = audioClipStartSeconds(song, clip);
    const double clipEnd = clipEndSeconds(song, clip);
    if (punchIn <= clipStart && punchOut >= clipEnd)
        return {};

    const double rate = assetRate(clip);
    const std::uint64_t n = clip.frameCount;
    std::uint64_t inFrame = punchFrameAt(punchIn - clipStart, rate, n, false);
    std::uint64_t outFrame = punchFrameAt(punchOut - clipStart, rate, n, true);
    const std::int64_t clipEndTick = clip.tempoFollow ? clip.startTick + clip.tempoFollow->lengthTicks : clip.startTick;
    std::int64_t leftEndTick = clip.startTick;
    std::int64_t rightStartTick = clipEndTick;

    if (clip.tempoFollow) {
        refuse(!isTempoFollowRenderCurrent(song, clip), "Prepare the current Follow-tempo render before punching.");
        const bool inInside = punchIn > clipStart;
        const bool outInside = punchOut < clipEnd;
        // A tempo-following clip can be cut only on a tick, so a boundary that is not within
        // tickTolerance seconds of its nearest tick is refused instead of being moved.
        const auto boundaryTick = [&](double seconds) {
            const std::int64_t tick = song.tickAtSeconds(seconds);
            refuse(!(std::abs(song.secondsAtTick(tick) - seconds) < tickTolerance),
                   "This punch boundary falls between Follow-tempo ticks. Choose a musical boundary or use Fixed "
                   "audio.");
            return tick;
        };
        // Only a boundary inside the clip needs a tick. One outside keeps the clip's own edge and
        // is not held to the tick rule.
        if (inInside)
            leftEndTick = boundaryTick(punchIn);
        if (outInside)
            rightStartTick = boundaryTick(punchOut);
        // Frames count in the rendered audio, which starts where the render range does.
        const double renderStart = song.secondsAtTick(tempoFollowRenderRange(song, clip).startTick);
        // The clip's start as a frame of the render. Each cut is rounded from the render's start
        // before this is subtracted: with the render at 1.0 s, the clip at 1.5 s and 48000 Hz, a
        // cut at 2.0 s gives 48000 - 24000 = 24000.
        const std::int64_t base = std::llround((clipStart - renderStart) * rate);
        const auto renderFrame = [&](std::int64_t tick) {
            return static_cast<std::uint64_t>(
                std::max<std::int64_t>(0, std::llround((song.secondsAtTick(tick) - renderStart) * rate) - base));
        };
        if (inInside)
            inFrame = renderFrame(leftEndTick);
        if (outInside)
            outFrame = renderFrame(rightStartTick);
    }

    std::vector<AudioClip> parts;
    if (inFrame > 0)
        parts.push_back(cropPunchRemainder(song, clip, 0, inFrame, clip.startTick, leftEndTick, false));
    // The new identity is needed only when a left part already holds the old one. A right part
    // standing alone keeps it, so references to the clip still resolve.
    if (outFrame < n)
        parts.push_back(cropPunchRemainder(song, clip, outFrame, n, rightStartTick, clipEndTick, !parts.empty()));
    return parts;
}

CompEditResult applyAudioCompEdit(const Song& song, const RecordingSessionState& session, const RecordingComp& draft,
                                  const RecordingSessionResources& resources, const RecordingCapsuleSongs& midiCapsules,
                                  AudioCompOverlapPolicy overlapPolicy, const RecordingStorageOptions& options)
{
    refuse(!session.state.has_value(), "The comp being edited no longer exists.");
    checkProjectSerializable(song);
    validateRecordingStateForSong(*session.state, song, midiCapsules);

    const RecordingState& base = *session.state;
    const auto stored = findCompById(base.comps, draft);
    refuse(stored == base.comps.end() || stored->groupId != draft.groupId, "The comp being edited no longer exists.");
    // The stored list decides which clips get deleted, so a draft carrying a different list is
    // stale or foreign and is refused.
    refuse(!sameTargets(stored->materialized, draft.materialized),
           "A comp draft cannot claim or replace unrelated base artifacts.");

    CompEditResult result{song, base, false, {}};
    Song& out = result.song;
    RecordingState& state = result.recordingState;
    RecordingGroup* found = findGroup(state, draft.groupId);
    refuse(found == nullptr || found->kind != RecordingGroupKind::audio, "Choose an audio take group for this edit.");
    // Copied by value, so the checks and timing below do not shift while the state is being
    // edited.
    const RecordingGroup group = *found;

    // Already active, identical to the stored comp, and holding one clip per destination. A comp
    // with one clip for two destinations is incomplete and is rendered again.
    const bool unchanged = group.activeCompId == draft.id && draft == *stored
        && draft.materialized.size() == group.destinationTrackIds.size();
    // ReplaceRange cannot stop here, because another clip may have been placed over the comp since
    // it was rendered.
    if (unchanged && overlapPolicy != AudioCompOverlapPolicy::ReplaceRange)
        return result;

    const double compStart = compStartSeconds(out, group);
    const double compEnd = compStart + static_cast<double>(group.length) / static_cast<double>(group.sampleRate);

    // Held as track indices, so no step before the punch loop may add, remove or reorder tracks.
    std::vector<std::int32_t> destinations;
    for (const std::string& id : group.destinationTrackIds) {
        const std::int32_t index = out.trackIndex(id);
        refuse(index < 0, "A comp destination was removed.");
        const Track& track = out.tracks[static_cast<std::size_t>(index)];
        refuse(track.kind != 1 || track.locked || track.padOutputTrack,
               "Unlock the original audio destination before editing its comp.");
        refuse(isFrozen(out, id), "Unfreeze the comp destination before choosing takes.");
        destinations.push_back(index);
    }
    for (const Section& section : out.sections)
        refuse(section.locked && compStart < out.secondsAtTick(out.sectionEndTick(section))
                   && compEnd > out.secondsAtTick(out.sectionBeginTick(section)),
               "The comp overlaps a locked section.");

    // Rendering again is worthwhile only if a clip not owned by this group sounds within the
    // range. The group's own clips always lie there and must not count.
    if (unchanged) {
        std::set<std::string, std::less<>> own;
        for (const RecordingComp& comp : state.comps)
            if (comp.groupId == group.id)
                for (const RecordingMaterializedTarget& entry : comp.materialized)
                    own.insert(entry.id);
        bool intruder = false;
        for (const std::int32_t index : destinations)
            for (const AudioClip& clip : out.tracks[static_cast<std::size_t>(index)].audioClips)
                intruder = intruder || (!own.contains(clip.id) && overlaps(out, clip, compStart, compEnd));
        if (!intruder)
            return result;
    }

    try {
        releaseGroupAudio(out, state, group.id);
    } catch (const std::invalid_argument& refusal) {
        throw RecordingStateError(refusal.what());
    }
    // This pointer is used until the end of the edit, so state.comps must not change size from
    // here on.
    RecordingComp* comp = findComp(state, draft.id);
    *comp = draft;
    // The draft still lists the clips just deleted. The render loop fills the list again with the
    // new ones.
    comp->materialized.clear();
    findGroup(state, group.id)->activeCompId = draft.id;
    validateRecordingState(state);

    std::set<std::string> displaced;
    // Runs after the group's old clips are gone, so they cannot trigger the refusal. MixOverlaps
    // takes neither branch and leaves other clips as they are.
    if (overlapPolicy == AudioCompOverlapPolicy::RefuseOverlaps) {
        for (const std::int32_t index : destinations)
            for (const AudioClip& clip : out.tracks[static_cast<std::size_t>(index)].audioClips)
                refuse(overlaps(out, clip, compStart, compEnd),
                       "This comp overlaps another clip. Choose Mix overlaps or move that clip first.");
    } else if (overlapPolicy == AudioCompOverlapPolicy::ReplaceRange) {
        // Maps track and clip identity to the group that owns the clip, so a punched clip can be
        // traced back to the other take group losing material.
        std::map<std::pair<std::string, std::string>, std::string> owners;
        for (const RecordingComp& other : state.comps)
            if (other.groupId != group.id)
                for (const RecordingMaterializedTarget& entry : other.materialized)
                    if (entry.kind == RecordingMaterializedKind::audioClip)
                        owners[{entry.trackId, entry.id}] = other.groupId;
        for (const std::int32_t index : destinations) {
            Track& track = out.tracks[static_cast<std::size_t>(index)];
            std::vector<AudioClip> rebuilt;
            for (const AudioClip& clip : track.audioClips) {
                checkCancel(options);
                if (!overlaps(out, clip, compStart, compEnd)) {
                    rebuilt.push_back(clip);
                    continue;
                }
                for (AudioClip& part : punchAudioClip(out, track, clip, compStart, compEnd))
                    rebuilt.push_back(std::move(part));
                // Looked up by the original clip, so the owner is reported even when the punch
                // left no part of it. The set keeps each group once.
                if (const auto owner = owners.find({track.id, clip.id}); owner != owners.end())
                    displaced.insert(owner->second);
            }
            // Replaced only after the loop, which still reads the old clips by reference.
            track.audioClips = std::move(rebuilt);
        }
    }
    result.displacedGroupIds.assign(displaced.begin(), displaced.end());

    RecordingCompRenderControl control;
    control.cancelled = options.cancelled;
    const std::vector<RecordingCompAudio> rendered =
        renderRecordingComp(state, *comp, resources.audioOriginals, control);
    for (const RecordingCompAudio& audio : rendered) {
        const std::int32_t index = out.trackIndex(audio.destination);
        refuse(index < 0, "A comp destination was removed.");
        Track& track = out.tracks[static_cast<std::size_t>(index)];
        AudioClip clip;
        clip.id = makeIdentity("clip-");
        clip.name = comp->name;
        clip.startTick = static_cast<std::int64_t>(group.startTick);
        clip.frameCount = group.length;
        clip.asset = audio.asset;
        // A group placed in absolute time passes that start on; otherwise the clip stays tied to
        // its tick and moves with the tempo.
        if (group.absoluteStart)
            clip.absoluteStartSeconds = compStart;
        try {
            requireAudioClipEditable(out, track, clip);
        } catch (const std::invalid_argument& refusal) {
            throw RecordingStateError(refusal.what());
        }
        // The identity is recorded before the clip is moved into the track, because the move may
        // empty it.
        comp->materialized.push_back({track.id, RecordingMaterializedKind::audioClip, clip.id});
        track.audioClips.push_back(std::move(clip));
    }
    for (const std::string& id : result.displacedGroupIds)
        requireRetainedRecordingGroup(state, id);

    // Checked a second time because the punches and new clips have changed both the song's size
    // and the links between song and state.
    checkProjectSerializable(out);
    validateRecordingStateForSong(state, out, midiCapsules);
    checkCancel(options);
    result.changed = true;
    return result;
}

} // namespace velmora
