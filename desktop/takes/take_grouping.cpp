/*
 * Turns the passes of one finished capture into retained recording state: sources, takes, lanes
 * and up to two groups, one for audio and one for MIDI. The request is first checked against both
 * the song at the start of recording and the present one, then its parts are sorted by pass index,
 * and each kind is walked in that order. Work is done on copies of the session's state and
 * resources, so a refusal or a cancel at a checkpoint throws and leaves the caller's session as it
 * was. The state is validated before anything is added and again at the end, and only then packed
 * into a new session. Audio lengths are counted in frames and MIDI lengths in ticks, which is why
 * the range checks meet in seconds.
 */
#include "desktop/takes/take_grouping.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

#include "desktop/takes/comps/comp_proposals.h"
#include "model/song.h"
#include "project_format/project_size_limit.h"
#include "recording_project/recording_midi_capsule_storage.h"
#include "recording_store/recording_identities.h"
#include "recording_store/state/recording_midi_capsule.h"
#include "recording_store/state/recording_state_error.h"
#include "recording_store/state/recording_state_song.h"
#include "storage/media/audio_asset.h"

namespace velmora {

namespace {
// Counted over audio and MIDI parts together. One kind alone can just reach it: 256 passes times
// 64 destinations is 16,384.
constexpr std::size_t maxRetainedEntries = 16'384;
// Applied to each kind separately, as the audio and MIDI lists are checked in separate calls.
constexpr std::size_t maxDestinations = 64;

void checkpoint(const RecordingStorageOptions& options, std::string_view stage)
{
    // The stage is announced before the cancel test, so a cancel raised during the announcement
    // takes effect at this same checkpoint.
    options.checkpoint(stage);
    if (options.cancelled && options.cancelled())
        throw RecordingStorageCancelled();
}

// The condition names the bad case: true throws. Callers order their `||` terms so that null and
// sign tests come before the terms that depend on them.
void refuse(bool broken, const char* sentence)
{
    if (broken)
        throw RecordingStateError(sentence);
}

// The pointer leads into the song's own track list, so it is valid only while that song lives and
// the list is unchanged. Null means that no track has this id.
const Track* findTrack(const Song& song, const std::string& id)
{
    for (const Track& track : song.tracks)
        if (track.id == id)
            return &track;
    return nullptr;
}

bool isFrozen(const Song& song, const std::string& id)
{
    // Both halves of a frozen pair count, the source track as well as the audio track standing for
    // it.
    return std::any_of(song.frozenTracks.begin(), song.frozenTracks.end(), [&](const FrozenTrackPair& pair) {
        return pair.sourceTrackId == id || pair.audioTrackId == id;
    });
}

// Passes by index, each with one part per destination at most.
template <class Part>
std::map<std::uint32_t, std::vector<const Part*>>
byPassIndex(const std::vector<Part>& parts, const std::vector<std::string>& destinations, std::size_t& entries)
{
    // An ordered map, so callers walk the passes by rising index; gaps are accepted, and indexes 0
    // and 2 simply give two entries. The stored pointers lead into `parts`, which must outlive the
    // result without being resized.
    std::map<std::uint32_t, std::vector<const Part*>> passes;
    for (const Part& part : parts) {
        refuse(++entries > maxRetainedEntries, "Too many retained recording lanes.");
        // Each part must belong to a listed destination and have an index from 0 to 255. The range
        // test also makes the unsigned cast below exact.
        refuse(std::find(destinations.begin(), destinations.end(), part.trackId) == destinations.end()
                   || part.passIndex < 0 || part.passIndex >= 256,
               "A take has an unknown destination or pass index.");
        auto& pass = passes[static_cast<std::uint32_t>(part.passIndex)];
        // A track may appear once per pass. Since an entry is created only to receive a part, no
        // pass in the result is empty, and callers rely on that when they take front().
        for (const Part* other : pass)
            refuse(other->trackId == part.trackId, "A recording pass repeats a destination.");
        pass.push_back(&part);
    }
    return passes;
}

std::string passName(std::uint32_t index, bool partial)
{
    // Indexes start at 0 and names at 1: index 2 of an incomplete pass gives "Take 3 (partial)".
    return "Take " + std::to_string(index + 1) + (partial ? " (partial)" : "");
}
} // namespace

void checkRetainedRangeUnlocked(const Song& song, std::int64_t startTick, double seconds)
{
    // The range is compared in seconds, so that one check serves audio, whose length comes from
    // frames, and MIDI, whose length comes from ticks.
    const double begin = song.secondsAtTick(startTick);
    for (const Section& section : song.sections) {
        if (!section.locked)
            continue;
        // Touching is not overlapping. For a recording from 4 s to 6 s, a locked section ending at
        // 4 s is skipped here and one beginning at 6 s passes the test below, while one beginning
        // at 5.9 s is refused.
        if (song.secondsAtTick(song.sectionEndTick(section)) <= begin)
            continue;
        if (begin + seconds > song.secondsAtTick(song.sectionBeginTick(section)))
            throw RecordingStateError(
                "A retained recording overlaps a locked section. Unlock it or recover the takes separately.");
    }
}

void checkRecordingDestinations(const TakePublicationRequest& request, const std::vector<std::string>& destinations,
                                bool audio, const TakeGroupingJoins& joins)
{
    refuse(destinations.size() > maxDestinations, "Too many recording destinations.");
    std::set<std::string> seen;
    // Each destination is looked up in both songs: it must have been recordable when capture began
    // and still be so in the song that receives the takes.
    const Song& start = *request.startSong;
    const Song& current = *request.targetSong;
    for (const std::string& id : destinations) {
        // The empty test comes first, so an empty id is never inserted. A failed insert means the
        // id was already listed.
        refuse(id.empty() || !seen.insert(id).second, "A recording destination is missing or duplicated.");
        const Track* before = findTrack(start, id);
        const Track* now = findTrack(current, id);
        // A vanished track is reported with a different exception type from the refusals around
        // it. This must stay ahead of them, as they read through both pointers.
        if (before == nullptr || now == nullptr)
            throw std::invalid_argument("The armed MIDI track no longer exists. The take is retained for recovery.");
        const std::int32_t kind = audio ? 1 : 0;
        refuse(before->kind != kind || now->kind != kind || before->sharedKit || now->sharedKit
                   || before->padOutputTrack || now->padOutputTrack,
               "A recording destination changed kind or is not an editable track. Recover the captured takes "
               "separately.");
        refuse(before->locked || now->locked, "Unlock the recorded destination before preparing its takes.");
        refuse(isFrozen(start, id) || isFrozen(current, id),
               "A recording destination was frozen. The captured takes need recovery.");
        // Audio destinations must have kept exactly the clips they had at the start. For MIDI the
        // comparison is left to the supplied callback, once for each take on this track; without a
        // callback no such comparison is made.
        if (audio) {
            refuse(before->audioClips != now->audioClips || before->sharedKitOwnerId != now->sharedKitOwnerId,
                   "The recorded audio destination changed during capture. Recover the original takes separately.");
        } else if (joins.verifyMidiTakeContext) {
            for (const MidiTakePass& take : request.midiTakes)
                if (take.trackId == id)
                    joins.verifyMidiTakeContext(current, start, take);
        }
    }
}

CapturedTakeGroups materializeCapturedTakes(const TakePublicationRequest& request,
                                            const RecordingStorageOptions& options, const TakeGroupingJoins& joins)
{
    // Checkpoints stand before each costly stage and at each pass, so a cancel is noticed between
    // passes and not only at the end.
    checkpoint(options, "before-recorded-take-groups");
    refuse(!request.captureComplete || !request.failureText.empty(),
           "Capture did not finish cleanly. Retain the originals for recovery before preparing a comp.");
    refuse(request.startSong == nullptr || request.targetSong == nullptr, "The captured document is unavailable.");
    const Song& start = *request.startSong;
    const Song& target = *request.targetSong;
    checkProjectSerializable(start);
    checkProjectSerializable(target);
    // Pass ticks were captured against the start song but are placed in the target. With a
    // different tempo, meter or length, the same tick could mean another moment, so any difference
    // refuses the whole capture.
    refuse(start.tempoMode != target.tempoMode || start.settings.baseTempo != target.settings.baseTempo
               || start.tempos != target.tempos || start.meters != target.meters
               || start.lengthTicks() != target.lengthTicks(),
           "Project timing changed during capture. Recover the recorded takes separately.");
    checkRecordingDestinations(request, request.audioDestinations, true, joins);
    checkRecordingDestinations(request, request.midiDestinations, false, joins);

    // One counter is handed to both groupings below, which is what makes the entry limit cover
    // audio and MIDI together.
    std::size_t entries = 0;
    // The views and several pointers further down lead into this copy, so it must not grow or be
    // reordered after this point.
    std::vector<RecordedAudioPass> audioParts = request.audioPasses;
    // Tested while the index is still unsigned; after the narrowing below, a huge value could come
    // out as a different, even negative, index.
    for (RecordedAudioPass& pass : audioParts)
        refuse(pass.passIndex >= 256, "A take has an unknown destination or pass index.");
    // The audio pass index is unsigned; group both kinds through one signed view.
    struct AudioView {
        const RecordedAudioPass* pass;
        std::string trackId;
        std::int32_t passIndex;
    };
    std::vector<AudioView> audioViews;
    for (const RecordedAudioPass& pass : audioParts)
        audioViews.push_back({&pass, pass.trackId, static_cast<std::int32_t>(pass.passIndex)});
    const auto audioPasses = byPassIndex(audioViews, request.audioDestinations, entries);
    const auto midiPasses = byPassIndex(request.midiTakes, request.midiDestinations, entries);
    // Only the front part of each kind is compared. That is enough because the loops below require
    // the other parts of a pass to share the front part's start clock, and the group's start tick.
    // An index present in only one kind has nothing to compare.
    for (const auto& [index, audio] : audioPasses) {
        const auto midi = midiPasses.find(index);
        if (midi == midiPasses.end())
            continue;
        const RecordedAudioPass& a = *audio.front()->pass;
        const MidiTakePass& m = *midi->second.front();
        refuse(a.startTick != m.startTick || a.startClock != m.startClock,
               "Audio and MIDI no longer share the captured pass-start fence. Recover the originals separately.");
    }

    CapturedTakeGroups result;
    // With no passes at all, the empty result is returned before any state is built.
    if (audioPasses.empty() && midiPasses.empty())
        return result;

    RecordingState state =
        request.session != nullptr && request.session->state.has_value() ? *request.session->state : RecordingState{};
    auto resources = std::make_shared<RecordingSessionResources>();
    // Copies the resource tables into a new object, so additions below do not show up in the
    // session the request came from.
    if (request.session != nullptr && request.session->resources != nullptr)
        *resources = *request.session->resources;
    RecordingIdentities identities(joins.identitySource);
    const bool fresh = request.session == nullptr || !request.session->state.has_value();
    // Ids already in the state are collected before the first new one is drawn for it. A state
    // without a history instead gets its own document and generation ids here.
    if (!fresh)
        identities.collect(state);
    else {
        state.documentId = identities.fresh();
        state.generationId = identities.fresh();
        state.baseSha256 = std::string(64, '0');
    }
    // Validation needs the songs behind the MIDI sources. Those already retained are entered here,
    // and each new capsule adds its own below, before the second validation.
    RecordingCapsuleSongs capsuleSongs;
    for (const auto& [id, song] : resources->midiOriginals)
        capsuleSongs.emplace(id, song);
    validateRecordingStateForSong(state, target, capsuleSongs);
    // One id for the whole capture, written into the audio passes and the MIDI passes alike, so
    // the two groups can be tied to the same recording.
    const std::string captureId = identities.fresh();

    if (!audioPasses.empty()) {
        checkpoint(options, "before-retain-audio-passes");
        // The first part of the lowest pass sets the group's sample rate and start tick; later
        // parts are measured against both. The rate is checked before it is used as a divisor.
        const RecordedAudioPass& first = *audioPasses.begin()->second.front()->pass;
        refuse(first.media == nullptr || first.media->sampleRate <= 0, "The captured audio source is unavailable.");
        const auto rate = static_cast<std::uint32_t>(first.media->sampleRate);
        RecordingGroup group;
        group.id = identities.fresh();
        group.name = "Recorded audio takes";
        group.kind = RecordingGroupKind::audio;
        group.unit = RecordingUnit::frames;
        group.sampleRate = rate;
        group.destinationTrackIds = request.audioDestinations;
        // Clamped only so that the unsigned conversion cannot wrap. A negative start is not
        // accepted: the part check below refuses it.
        group.startTick = static_cast<std::uint64_t>(std::max<std::int64_t>(first.startTick, 0));
        std::uint64_t latestEnd = 0;
        std::uint64_t longest = 0;
        std::map<std::string, const RecordedAudioPass*> firstOfDestination;
        const RecordedAudioPass* firstComplete = nullptr;
        std::vector<std::vector<TakePassPart>> parts;
        std::vector<std::string> passIds;
        for (const auto& [index, views] : audioPasses) {
            checkpoint(options, "retain-audio-pass");
            const RecordedAudioPass& head = *views.front()->pass;
            // A pass may start exactly where the previous one ended: after clocks 0 to 48,000, a
            // start at 48,000 passes and 47,999 is refused. The test is made once per pass, before
            // its own parts raise latestEnd.
            refuse(head.startClock < latestEnd, "Recorded audio passes overlap or run backward on the capture clock.");
            // A pass is partial if a destination is absent from it or if one of its parts was cut
            // short. With two armed tracks and one captured part it is partial even if that part
            // is complete.
            bool partial = views.size() != request.audioDestinations.size();
            for (const AudioView* v : views)
                partial = partial || !v->pass->complete;
            RecordingPass pass{identities.fresh(), passName(index, partial), captureId};
            std::vector<TakePassPart> passParts;
            for (const AudioView* v : views) {
                const RecordedAudioPass& part = *v->pass;
                const AudioAsset* asset = part.media.get();
                refuse(asset == nullptr || asset->sampleRate != static_cast<std::int32_t>(rate) || asset->channels < 1
                           || asset->channels > 2 || !isSha256Text(asset->sha256),
                       "A captured audio original lacks verified PCM metadata. Retain it for recovery.");
                const std::uint64_t assetFrames = audioAssetFrameCount(*asset);
                // The sign tests come first, so the casts see no negative values. A window may end
                // on the last frame: offset 96,000 with length 48,000 fits an asset of 144,000
                // frames.
                refuse(part.length < 1 || part.sourceOffset < 0
                           || static_cast<std::uint64_t>(part.sourceOffset) >= assetFrames
                           || static_cast<std::uint64_t>(part.sourceOffset + part.length) > assetFrames,
                       "A captured source window exceeds its immutable audio.");
                // The transport start may differ from the song's time at that tick by one frame
                // plus a nanosecond, about 20.8 microseconds at 48 kHz. An audio part may end on
                // its start tick, unlike a MIDI take, because its length is held in frames.
                refuse(part.startTick < 0 || part.startTick != static_cast<std::int64_t>(group.startTick)
                           || part.endTick < part.startTick || part.endTick > start.lengthTicks()
                           || !std::isfinite(part.transportStart)
                           || std::abs(part.transportStart - start.secondsAtTick(part.startTick))
                               > 1.0 / rate + 0.000000001,
                       "An audio pass no longer matches its captured musical clock.");
                // The capture clock counts frames, so its span must equal the part's length. The
                // order test comes first because the unsigned subtraction would wrap.
                refuse(part.endClock < part.startClock
                           || part.endClock - part.startClock != static_cast<std::uint64_t>(part.length)
                           || part.startClock != head.startClock,
                       "Linked audio inputs have incompatible capture boundaries.");
                // Remembers the first part seen for each track. Later parts must use the same
                // media object, with the offset advancing as far as the clock: from offset 0 at
                // clock 1,000, a part at clock 49,000 must have offset 48,000.
                const auto [known, added] = firstOfDestination.try_emplace(part.trackId, &part);
                if (!added) {
                    const RecordedAudioPass& origin = *known->second;
                    refuse(origin.media != part.media
                               || part.sourceOffset - origin.sourceOffset
                                   != static_cast<std::int64_t>(part.startClock - origin.startClock),
                           "Audio passes no longer reference one continuous original with matching source windows.");
                }
                // Partial parts are exempt, as they may stop early. The next check applies the
                // same rule across passes through firstComplete, so all complete parts in the
                // group share one length and end tick.
                refuse(part.complete && head.complete && (part.length != head.length || part.endTick != head.endTick),
                       "Complete linked audio passes have different lengths.");
                if (part.complete) {
                    if (firstComplete == nullptr)
                        firstComplete = &part;
                    refuse(part.length != firstComplete->length || part.endTick != firstComplete->endTick,
                           "Complete audio passes changed their capture range.");
                }
                // One source per original; a reused identity must describe the same PCM.
                const RecordingAudioSource described{
                    "",
                    asset->id,
                    asset->name,
                    asset->sha256,
                    (asset->source ? asset->source->isFloat() : !asset->pcmFloat.empty())
                        ? RecordingSampleFormat::f32le
                        : RecordingSampleFormat::s16le,
                    rate,
                    static_cast<std::uint32_t>(asset->channels),
                    assetFrames,
                    audioAssetByteCount(*asset)};
                std::string sourceId;
                // Sources are matched by asset id, including those from earlier recordings. The
                // match must agree in hash, format, rate, channels and size before its source id
                // is reused.
                for (const RecordingAudioSource& source : state.audioSources)
                    if (source.assetId == asset->id) {
                        refuse(source.sha256 != described.sha256 || source.sampleFormat != described.sampleFormat
                                   || source.sampleRate != rate || source.channels != described.channels
                                   || source.frameCount != assetFrames || source.byteCount != described.byteCount,
                               "An audio identity describes conflicting original PCM.");
                        sourceId = source.id;
                    }
                // The first part that uses an asset registers the source and its media; later
                // passes over the same asset find it in the loop above and add only a take.
                if (sourceId.empty()) {
                    RecordingAudioSource added = described;
                    added.id = sourceId = identities.fresh();
                    state.audioSources.push_back(added);
                    resources->audioOriginals[sourceId] = part.media;
                }
                const std::string takeId = identities.fresh();
                // The take is just a window into the source, offset and length, so looped passes
                // cut from one original add no audio.
                state.takes.push_back(RecordingAudioTake{takeId, sourceId,
                                                         static_cast<std::uint64_t>(part.sourceOffset),
                                                         static_cast<std::uint64_t>(part.length)});
                RecordingLane lane{identities.fresh(), group.id, pass.id, part.trackId, takeId, pass.name};
                // The lane is recorded twice, by id in the group and in full in the state, and the
                // two must stay in step.
                group.laneIds.push_back(lane.id);
                state.lanes.push_back(lane);
                passParts.push_back({part.trackId, static_cast<std::uint64_t>(part.length), part.complete});
                longest = std::max(longest, static_cast<std::uint64_t>(part.length));
                latestEnd = std::max(latestEnd, part.endClock);
            }
            group.passes.push_back(pass);
            // passIds and parts grow together, one entry per pass, so position i names the same
            // pass in both.
            passIds.push_back(pass.id);
            parts.push_back(passParts);
        }
        const auto selection = selectTakeGroupPass(parts, group.destinationTrackIds);
        // With no selected pass, the group takes the length of its longest part.
        group.length = selection ? selection->length : longest;
        // Checks the longest part rather than group.length, since every retained lane has to clear
        // the locked sections. If the selected pass lasted 2 s and another lane 3 s, the full 3 s
        // would be tested.
        checkRetainedRangeUnlocked(target, static_cast<std::int64_t>(group.startTick),
                                   static_cast<double>(longest) / rate);
        // Must come before the group is pushed: push_back stores a copy, so a later change to this
        // local group would not reach the state.
        proposeGroupComp(state, group, selection, passIds, identities, result);
        result.groupIds.push_back(group.id);
        state.groups.push_back(group);
    }

    if (!midiPasses.empty()) {
        checkpoint(options, "before-retain-midi-passes");
        const MidiTakePass& first = *midiPasses.begin()->second.front();
        RecordingGroup group;
        group.id = identities.fresh();
        group.name = "Recorded MIDI takes";
        group.kind = RecordingGroupKind::midi;
        group.unit = RecordingUnit::ticks;
        group.destinationTrackIds = request.midiDestinations;
        group.startTick = static_cast<std::uint64_t>(std::max<std::int64_t>(first.startTick, 0));
        // Starts again from 0 for MIDI. Audio and MIDI passes of one index cover the same clock
        // span, so a shared end mark would refuse the normal case.
        std::uint64_t latestEnd = 0;
        std::uint64_t longest = 0;
        const MidiTakePass* firstComplete = nullptr;
        std::vector<std::vector<TakePassPart>> parts;
        std::vector<std::string> passIds;
        for (const auto& [index, takes] : midiPasses) {
            checkpoint(options, "retain-midi-pass");
            const MidiTakePass& head = *takes.front();
            refuse(head.startClock < latestEnd, "Recorded MIDI passes overlap or run backward on the capture clock.");
            std::vector<MidiTakePass> passTakes;
            for (const MidiTakePass* take : takes) {
                const std::int64_t a = take->startTick, b = take->endTick;
                // An empty range is refused here (`b <= a`), so the length taken from these ticks
                // further down is at least 1.
                refuse(a < 0 || a != static_cast<std::int64_t>(group.startTick) || b <= a || b > start.lengthTicks()
                           || take->startClock != head.startClock || take->endClock < take->startClock,
                       "A MIDI pass has an invalid capture range.");
                refuse(take->complete && head.complete && b != head.endTick,
                       "Complete linked MIDI passes have different lengths.");
                if (take->complete) {
                    if (firstComplete == nullptr)
                        firstComplete = take;
                    refuse(b != firstComplete->endTick, "Complete MIDI passes changed their capture range.");
                }
                // A note must start before the pass end but may finish on it, while controllers
                // and pitch bends may sit on the end tick itself. In a pass from 3,840 to 7,680, a
                // note starting at 7,680 is refused and a controller there is kept.
                for (const Note& note : take->recorded.notes)
                    refuse(note.startTick < a || note.startTick >= b || note.lengthTicks < 1
                               || note.startTick + note.lengthTicks > b,
                           "A captured MIDI note exceeds its original pass.");
                for (const ControllerEvent& event : take->recorded.controllerEvents)
                    refuse(event.tick < a || event.tick > b, "A captured controller exceeds its original pass.");
                for (const AutomationPoint& point : take->recorded.pitchWheelPoints)
                    refuse(point.tick < a || point.tick > b, "A captured pitch bend exceeds its original pass.");
                passTakes.push_back(*take);
                latestEnd = std::max(latestEnd, take->endClock);
            }
            // All takes of the pass go into one song built on the start song, so a MIDI source
            // stands for a whole pass, where an audio source stands for one asset.
            const Song recovered = applyRecoveredMidi(start, passTakes, head.startTick, joins.placeMidiTake);
            const auto capsule = createRecordingMidiCapsule(recovered, joins.recoveryFolder, options);
            checkpoint(options, "after-midi-capsule");
            const std::string sourceId = identities.fresh();
            state.midiSources.push_back(
                {sourceId, "Recorded MIDI pass " + std::to_string(index + 1), capsule->projectSha256()});
            // The song and its capsule are filed under the same source id. The entry in
            // capsuleSongs is the one the closing validation reads.
            resources->midiOriginals[sourceId] = capsule->song();
            resources->midiPackages[sourceId] = capsule;
            capsuleSongs[sourceId] = capsule->song();

            bool partial = takes.size() != request.midiDestinations.size();
            for (const MidiTakePass* take : takes)
                partial = partial || !take->complete;
            RecordingPass pass{identities.fresh(), passName(index, partial), captureId};
            std::vector<TakePassPart> passParts;
            for (const MidiTakePass* take : takes) {
                const auto length = static_cast<std::uint64_t>(take->endTick - take->startTick);
                const std::string takeId = identities.fresh();
                // Names the track as well as the source, because the lanes of one pass share a
                // single source. The position is a song tick, not an offset from the start of the
                // pass.
                state.takes.push_back(RecordingMidiTake{takeId, sourceId, take->trackId,
                                                        static_cast<std::uint64_t>(take->startTick), length});
                RecordingLane lane{identities.fresh(), group.id, pass.id, take->trackId, takeId, pass.name};
                group.laneIds.push_back(lane.id);
                state.lanes.push_back(lane);
                passParts.push_back({take->trackId, length, take->complete});
                longest = std::max(longest, length);
            }
            group.passes.push_back(pass);
            passIds.push_back(pass.id);
            parts.push_back(passParts);
        }
        const auto selection = selectTakeGroupPass(parts, group.destinationTrackIds);
        group.length = selection ? selection->length : longest;
        const auto startTick = static_cast<std::int64_t>(group.startTick);
        // The duration is the difference between two song times, because the tempo may change
        // inside the range and a tick count alone does not fix the seconds.
        checkRetainedRangeUnlocked(target, startTick,
                                   target.secondsAtTick(startTick + static_cast<std::int64_t>(longest))
                                       - target.secondsAtTick(startTick));
        proposeGroupComp(state, group, selection, passIds, identities, result);
        result.groupIds.push_back(group.id);
        state.groups.push_back(group);
    }

    // Repeats the opening validation with the new groups and capsule songs included; nothing is
    // handed back unless it passes.
    validateRecordingStateForSong(state, target, capsuleSongs);
    checkpoint(options, "after-recorded-take-groups");
    // Read before the state is moved away below. It tests the stored hash, not `fresh`, so a state
    // from an earlier recording that still has the initial value counts as new too.
    result.newState = state.baseSha256 == std::string(64, '0');
    // Starts from a copy of the old session, so whatever else it holds is carried over; only the
    // state and the resources are replaced.
    result.session = std::make_shared<RecordingSessionState>(request.session != nullptr ? *request.session
                                                                                        : RecordingSessionState{});
    result.session->state = std::move(state);
    result.session->resources = resources;
    result.hasSources = true;
    return result;
}

} // namespace velmora
