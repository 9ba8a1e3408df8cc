/*
 * Checks whether a recording state fits one song, and whether it is the generation an index entry
 * names. validateRecordingStateForSong runs the song-independent validation first, so the later
 * steps can dereference identities and divide by rates without testing them again. It then
 * compares audio sources with the song's assets, groups with its tracks and length, MIDI takes
 * with their capsule songs, and comps with the objects they placed. matchRecordingGeneration is a
 * separate entry point that needs digests but no song. Both report the first mismatch by throwing
 * and leave their arguments unchanged.
 */
#include "recording_store/state/recording_state_song.h"

#include <cmath>
#include <algorithm>

#include "model/song.h"
#include "recording_store/state/recording_state_error.h"
#include "recording_store/state/recording_validation.h"
#include "storage/media/audio_asset.h"

namespace velmora {
namespace {
// The engine-only pad output tracks take no input: they are the tracks whose
// role bars them from recording.
bool barsInput(const Track& track)
{
    return track.padOutputTrack;
}

void requireMidiSuitable(const Song& song, const Track& track)
{
    // Kind 0 is the kind checkGroup also demands of MIDI destinations. A track that is itself a
    // shared kit is refused, while a part that only names a kit owner goes on to the next check.
    if (track.kind != 0 || track.sharedKit || barsInput(track))
        throw RecordingStateError("Recording track has an incompatible kind or owner role.");
    // An owner missing from the song already throws inside findSongTrack with that function's
    // message, so this sentence is for an owner that exists but is not a shared kit.
    if (!track.sharedKitOwnerId.empty() && !findSongTrack(song, track.sharedKitOwnerId).sharedKit)
        throw RecordingStateError("Recorded drum part has no valid shared instrument owner.");
}

bool isLowerHexDigest(std::string_view text)
{
    // Uppercase digits are refused because digests are later compared as plain text, where "AB"
    // and "ab" would differ.
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

void checkAudioSources(const RecordingState& state, const RecordingBaseAssets& assets)
{
    for (const auto& source : state.audioSources) {
        const auto found = assets.find(source.assetId);
        // A source whose asset the song does not use has nothing to conflict with, so it passes.
        if (found == assets.end())
            continue;
        const AudioAsset& asset = *found->second;
        // An asset with a source object answers for its own format; without one, a filled pcmFloat
        // marks float data.
        const bool isFloat = asset.source ? asset.source->isFloat() : !asset.pcmFloat.empty();
        // Every property has to agree, with one exception: an asset with an empty digest cannot
        // contradict the source, so format and sizes decide alone.
        const bool matches = static_cast<std::int64_t>(source.sampleRate) == asset.sampleRate
            && static_cast<std::int64_t>(source.channels) == asset.channels
            && source.frameCount == audioAssetFrameCount(asset) && source.byteCount == audioAssetByteCount(asset)
            && (source.sampleFormat == RecordingSampleFormat::f32le) == isFloat
            && (asset.sha256.empty() || source.sha256 == asset.sha256);
        if (!matches)
            throw RecordingStateError("Retained recording source conflicts with a base asset identity.");
    }
}

void checkGroup(const RecordingGroup& group, const Song& song)
{
    for (const auto& trackId : group.destinationTrackIds) {
        const Track& track = findSongTrack(song, trackId);
        const int wantedKind = group.kind == RecordingGroupKind::audio ? 1 : 0;
        if (track.kind != wantedKind || track.sharedKit || barsInput(track))
            throw RecordingStateError("Recording track has an incompatible kind or owner role.");
        // An audio group is refused here before the owner is looked up; only MIDI groups may
        // record into a drum part that plays through a shared kit.
        if (!track.sharedKitOwnerId.empty()
            && (group.kind != RecordingGroupKind::midi || !findSongTrack(song, track.sharedKitOwnerId).sharedKit))
            throw RecordingStateError("Recorded drum part has no valid shared instrument owner.");
    }

    const std::int64_t length = song.lengthTicks();
    // The clamp only keeps the unsigned conversion from turning a negative length into a huge one;
    // the next test still refuses a negative length.
    const auto songLength = static_cast<std::uint64_t>(std::max<std::int64_t>(length, 0));
    if (length < 0 || group.startTick > songLength)
        throw RecordingStateError("Recording starts after the base arrangement.");
    if (group.kind == RecordingGroupKind::midi) {
        // The start is already known to lie within the song, so the subtraction cannot wrap. With
        // a song of 1,000 ticks and a start at 900, a length of 100 passes and 101 is refused.
        if (group.length > songLength - group.startTick)
            throw RecordingStateError("MIDI recording group extends past the base arrangement.");
        return;
    }

    // An absolute anchor takes precedence over the tempo map. For an anchor of 3/2 and 96,000
    // frames at 48,000 Hz, start is 1.5 s and end is 3.5 s.
    const double start = group.absoluteStart
        ? static_cast<double>(group.absoluteStart->numerator) / static_cast<double>(group.absoluteStart->denominator)
        : song.secondsAtTick(static_cast<std::int64_t>(group.startTick));
    const double end = start + static_cast<double>(group.length) / static_cast<double>(group.sampleRate);
    const double limit = std::min(song.secondsAtTick(length), static_cast<double>(recordingMaxSeconds));
    // The finite tests are needed because comparisons with NaN are false and would let it through.
    // The small tolerance absorbs floating-point rounding when a recording ends exactly at the
    // limit.
    if (!std::isfinite(start) || !std::isfinite(end) || start < 0.0 || end > limit + 1e-9)
        throw RecordingStateError("Audio recording group extends past the base arrangement.");
    // The anchor and the tick state the same position twice, so converting the anchor through this
    // song's tempo has to give the stored tick.
    if (group.absoluteStart && static_cast<std::uint64_t>(song.tickAtSeconds(start)) != group.startTick)
        throw RecordingStateError("Absolute recording anchor does not match its resolved base tick.");
}

void checkComp(const RecordingComp& comp, const RecordingIdentityIndex<RecordingGroup>& groups, const Song& song)
{
    const RecordingGroup& group = findRecordingEntity(groups, comp.groupId);
    // Validation leaves targets only on the active comp of a group, so for other comps this loop
    // has nothing to do.
    for (const auto& target : comp.materialized) {
        const Track& track = findSongTrack(song, target.trackId);
        switch (target.kind) {
        case RecordingMaterializedKind::audioClip:
            if (std::none_of(track.audioClips.begin(), track.audioClips.end(),
                             [&](const AudioClip& clip) { return clip.id == target.id; }))
                throw RecordingStateError("Comp audio clip is absent from the base.");
            break;
        case RecordingMaterializedKind::midiClip:
            if (std::none_of(track.midiClips.begin(), track.midiClips.end(),
                             [&](const MidiClip& clip) { return clip.id == target.id; }))
                throw RecordingStateError("Comp MIDI clip is absent from the base.");
            break;
        case RecordingMaterializedKind::pattern: {
            // Patterns belong to the song and not to a track, so existence alone does not show the
            // destination; a MIDI clip on the target track must also play the pattern.
            const bool patternExists = song.findPattern(target.id) != nullptr;
            const bool played = std::any_of(track.midiClips.begin(), track.midiClips.end(),
                                            [&](const MidiClip& clip) { return clip.patternId == target.id; });
            if (!patternExists || !played)
                throw RecordingStateError("Comp pattern is absent or belongs to another destination.");
            break;
        }
        case RecordingMaterializedKind::automationLane: {
            bool accepted = false;
            // The state validation exempts automation lanes of MIDI comps from its destination
            // test, so ownership is settled here: the target is a destination itself or the shared
            // kit owner of one.
            for (const auto& destination : group.destinationTrackIds) {
                if (destination == target.trackId
                    || findSongTrack(song, destination).sharedKitOwnerId == target.trackId) {
                    accepted = true;
                    break;
                }
            }
            if (!accepted
                || std::none_of(song.automationLanes.begin(), song.automationLanes.end(),
                                [&](const AutomationLane& lane) {
                                    return lane.id == target.id && lane.targetId == target.trackId;
                                }))
                throw RecordingStateError("Comp automation has a missing or unrelated owner.");
            break;
        }
        default:
            throw RecordingStateError("Comp automation has a missing or unrelated owner.");
        }
    }
}
} // namespace

const Track& findSongTrack(const Song& song, std::string_view trackId)
{
    if (const Track* track = song.findTrack(trackId))
        return *track;
    throw RecordingStateError("Recording destination/source track is absent from its Song.");
}

void addBaseAudioAsset(RecordingBaseAssets& assets, const std::shared_ptr<const AudioAsset>& asset)
{
    if (asset)
        assets.emplace(asset->id, asset);
}

RecordingBaseAssets collectRecordingBaseAssets(const Song& song)
{
    RecordingBaseAssets assets;
    for (const auto& track : song.tracks) {
        for (const auto& clip : track.audioClips) {
            // The first asset with an identity wins, so the order of this walk matters: a clip's
            // own asset comes before its tempo-following one, and both come before those in its
            // processing history.
            addBaseAudioAsset(assets, clip.asset);
            if (clip.tempoFollow)
                addBaseAudioAsset(assets, clip.tempoFollow->asset);
            for (const auto& step : clip.processingHistory)
                for (const auto& state : step.states) {
                    addBaseAudioAsset(assets, state.asset);
                    if (state.tempoFollow)
                        addBaseAudioAsset(assets, state.tempoFollow->asset);
                }
        }
        if (track.sampler) {
            addBaseAudioAsset(assets, track.sampler->source.asset);
            for (const auto& pad : track.sampler->pads)
                addBaseAudioAsset(assets, pad.source.asset);
        }
    }
    return assets;
}

void validateRecordingStateForSong(const RecordingState& state, const Song& song,
                                   const RecordingCapsuleSongs& capsuleSongs)
{
    // This must come first: the steps below rely on nonzero rates and denominators and on
    // references that resolve.
    validateRecordingState(state);
    checkAudioSources(state, collectRecordingBaseAssets(song));
    for (const auto& group : state.groups)
        checkGroup(group, song);

    for (const auto& source : state.midiSources) {
        // A null capsule counts as missing. The take loop below dereferences the lookup result
        // without a test and depends on this loop having covered every MIDI source.
        const auto found = capsuleSongs.find(source.id);
        if (found == capsuleSongs.end() || !found->second)
            throw RecordingStateError("A recording MIDI source capsule was not supplied for attachment validation.");
    }

    for (const auto& take : state.takes) {
        const auto* midi = std::get_if<RecordingMidiTake>(&take);
        if (midi == nullptr)
            continue;
        const Song& capsule = *capsuleSongs.find(midi->midiSourceId)->second;
        requireMidiSuitable(capsule, findSongTrack(capsule, midi->sourceTrackId));
        const auto capsuleLength = static_cast<std::uint64_t>(std::max<std::int64_t>(capsule.lengthTicks(), 0));
        // The window is measured against the captured song, not the current one. In a capsule of
        // 1,920 ticks, a start of 960 leaves room for at most 960 ticks.
        if (midi->sourceStartTick > capsuleLength || midi->lengthTick > capsuleLength - midi->sourceStartTick)
            throw RecordingStateError("Retained MIDI take extends past its source capsule.");
    }

    const auto groups = makeRecordingIdentityIndex(state.groups);
    for (const auto& comp : state.comps)
        checkComp(comp, groups, song);
}

void matchRecordingGeneration(const RecordingIndex& index, const RecordingState& state, std::string_view musicalSha256,
                              std::string_view stateSha256)
{
    checkRecordingIndex(index);
    validateRecordingState(state);
    // The comparisons below are textual, so both digests must be in the one lowercase form first.
    if (!isLowerHexDigest(musicalSha256) || !isLowerHexDigest(stateSha256))
        throw RecordingStateError("Invalid recording SHA-256.");
    if (state.documentId != index.documentId || state.baseSha256 != musicalSha256)
        throw RecordingStateError("Recording state does not match this musical document.");
    // The base digest selects the index entry; generation, serial and state digest must then all
    // agree, so an older state for the same musical document is refused.
    const auto entry =
        std::find_if(index.states.begin(), index.states.end(),
                     [&](const RecordingIndexEntry& candidate) { return candidate.baseSha256 == musicalSha256; });
    if (entry == index.states.end())
        throw RecordingStateError("No recording generation matches this musical document.");
    if (entry->generationId != state.generationId || entry->serial != state.serial || entry->stateSha256 != stateSha256)
        throw RecordingStateError("Recording generation checksum or identity does not match its index.");
}
} // namespace velmora
