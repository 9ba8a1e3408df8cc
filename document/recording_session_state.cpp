/*
 * Builds, compares and derives immutable recording states, which tie groups, comps and takes to a
 * song and to the original audio and MIDI behind them. After a song edit,
 * deriveRecordingSessionState keeps the groups that still validate and detaches the others, each
 * with the earlier snapshot and a reason. makeRecordingSessionState checks a state in full, but
 * skips work on parts it can match to an already verified state. reconcileRecordingSources refuses
 * a source id that changes its meaning from one state to the next. Originals are shared by
 * pointer, so equal pointers are the quick answer before deep comparisons.
 */
#include "document/recording_session_state.h"

#include <algorithm>
#include <unordered_map>
#include <type_traits>
#include <variant>

#include "document/history_memory.h"
#include "model/audio/shared_audio.h"
#include "model/song.h"
#include "project_format/project_size_limit.h"
#include "recording_store/state/recording_state_error.h"
#include "recording_store/state/recording_state_song.h"
#include "recording_store/state/recording_texts.h"
#include "recording_store/state/recording_validation.h"
#include "recording_store/state/recording_midi_capsule.h"
#include "storage/media/audio_asset.h"

namespace velmora {

namespace {

using Resources = std::shared_ptr<const RecordingSessionResources>;

// Two nulls are equal and one null is not. Equal pointers settle the usual shared case without
// walking both songs.
bool sameSong(const std::shared_ptr<const Song>& a, const std::shared_ptr<const Song>& b)
{
    return a == b || (a && b && *a == *b);
}

// The hashes are compared before the songs, so packages with different hashes never reach the deep
// comparison.
bool samePackage(const std::shared_ptr<const RecordingMidiCapsule>& a,
                 const std::shared_ptr<const RecordingMidiCapsule>& b)
{
    return a == b || (a && b && a->projectSha256() == b->projectSha256() && sameSong(a->song(), b->song()));
}

std::size_t resourceEntries(const RecordingSessionResources& resources)
{
    return resources.audioOriginals.size() + resources.midiOriginals.size() + resources.midiPackages.size();
}

// One immutable copy per distinct resources object within one call.
class ResourceSharing {
public:
    // Objects already made immutable and verified by an earlier call stay as they are.
    void keep(const Resources& verified)
    {
        // A verified object is mapped to itself, so share() hands back the same pointer. Later
        // pointer comparisons with the verified state depend on that.
        if (verified)
            copies.emplace(verified.get(), verified);
    }

    Resources share(const Resources& original)
    {
        if (!original)
            return nullptr;
        const auto found = copies.find(original.get());
        if (found != copies.end())
            return found->second;
        // The counts are checked before the maps are copied, so an oversized object is refused
        // without the cost of a copy.
        if (original->audioOriginals.size() > maxRecordingResourceEntries
            || original->midiOriginals.size() > maxRecordingResourceEntries
            || original->midiPackages.size() > maxRecordingResourceEntries)
            throw RecordingStateError("Recording resource count exceeds version-1 limits.");
        Resources copy;
        // An object without entries becomes null, and that null is remembered too. The rest of the
        // code therefore sees "no originals" in one form for newly shared objects.
        if (resourceEntries(*original) != 0)
            copy = std::make_shared<const RecordingSessionResources>(*original);
        copies.emplace(original.get(), copy);
        return copy;
    }

private:
    // Keys are bare addresses. They stay valid because the caller's input and verified states own
    // the objects throughout the call.
    std::unordered_map<const RecordingSessionResources*, Resources> copies;
};

// Only the source descriptors count here; groups, comps, lanes and takes may differ without the
// originals having to be verified again.
bool sameSourceDescriptors(const RecordingState& a, const RecordingState& b)
{
    return a.audioSources == b.audioSources && a.midiSources == b.midiSources;
}

// A retained group this function already checked: the same captured song and
// resources objects, the same state and explanation.
bool isVerifiedGroup(const RetainedRecordingGroup& group, const RecordingSessionStatePointer& verified,
                     std::size_t index)
{
    // Groups are matched by position. Removing one from the front shifts the rest, which then fail
    // this test and are simply checked again, so a mismatch costs time but not correctness.
    if (!verified || index >= verified->retainedGroups.size())
        return false;
    const auto& known = verified->retainedGroups[index];
    return group.capturedSong == known.capturedSong && group.resources == known.resources
        && group.explanation == known.explanation && group.state == known.state;
}

RecordingCapsuleSongs capsuleSongsOf(const Resources& resources)
{
    RecordingCapsuleSongs songs;
    if (resources)
        for (const auto& [id, song] : resources->midiOriginals)
            songs.emplace(id, song);
    return songs;
}

// When the asset has a source, the source decides the format; otherwise a non-empty float buffer
// does. An asset with neither counts as not float.
bool assetIsFloat(const AudioAsset& asset)
{
    return asset.source ? asset.source->isFloat() : !asset.pcmFloat.empty();
}

// The originals of a whole session state, gathered by source identity.
struct GatheredOriginals {
    std::map<std::string, std::pair<RecordingAudioSource, std::shared_ptr<const AudioAsset>>, std::less<>> audio;
    std::map<std::string, std::pair<RecordingMidiSource, std::shared_ptr<const Song>>, std::less<>> midi;

    // The first description of an id is stored and each later one has to equal it. An original
    // that is not found is stored as null, so a MIDI source with a song in one group and none in
    // another is a conflict.
    void gather(const RecordingState& state, const Resources& resources)
    {
        for (const auto& source : state.audioSources) {
            std::shared_ptr<const AudioAsset> asset;
            if (resources)
                if (const auto found = resources->audioOriginals.find(source.id);
                    found != resources->audioOriginals.end())
                    asset = found->second;
            const auto [at, added] = audio.emplace(source.id, std::make_pair(source, asset));
            if (!added && (at->second.first != source || !sameAudioAsset(at->second.second, asset)))
                throw RecordingStateError("One recording source identity describes conflicting originals.");
        }
        for (const auto& source : state.midiSources) {
            std::shared_ptr<const Song> song;
            if (resources)
                if (const auto found = resources->midiOriginals.find(source.id);
                    found != resources->midiOriginals.end())
                    song = found->second;
            const auto [at, added] = midi.emplace(source.id, std::make_pair(source, song));
            if (!added && (at->second.first != source || !sameSong(at->second.second, song)))
                throw RecordingStateError("One MIDI recording source identity describes conflicting originals.");
        }
    }

    // Building the object is itself the consistency check: it throws when the live state and the
    // retained groups disagree about an id.
    explicit GatheredOriginals(const RecordingSessionState& session)
    {
        if (session.state)
            gather(*session.state, session.resources);
        for (const auto& group : session.retainedGroups)
            gather(group.state, group.resources);
    }
};

// A track missing on either side is a disagreement, so a true result also proves that both
// pointers can be dereferenced. Only the kind and the kit wiring are compared; a changed gain or
// changed notes do not matter here.
bool tracksAgree(const Track* a, const Track* b)
{
    return a != nullptr && b != nullptr && a->kind == b->kind && a->sharedKit == b->sharedKit
        && a->sharedKitOwnerId == b->sharedKitOwnerId && a->kitPadNote == b->kitPadNote
        && a->padOutputTrack == b->padOutputTrack;
}

// Compares what the pattern plays: length, notes and controllers. A pattern missing from either
// song counts as changed.
bool samePatternContent(const Song& a, const Song& b, std::string_view id)
{
    const auto* before = a.findPattern(id);
    const auto* after = b.findPattern(id);
    return before != nullptr && after != nullptr && before->lengthTicks == after->lengthTicks
        && before->notes == after->notes && before->controllers == after->controllers;
}

template <class Record>
const Record* recordById(const std::vector<Record>& list, std::string_view id)
{
    for (const auto& record : list)
        if (record.id == id)
            return &record;
    return nullptr;
}

// Tells whether something a comp placed in the song is still as it was placed. The track lookup
// comes first for every kind, so a pattern or automation lane target also counts as changed once
// its track is gone.
bool materializedUnchanged(const RecordingMaterializedTarget& target, const Song& a, const Song& b)
{
    const Track* before = a.findTrack(target.trackId);
    const Track* after = b.findTrack(target.trackId);
    if (before == nullptr || after == nullptr)
        return false;
    switch (target.kind) {
    case RecordingMaterializedKind::audioClip: {
        const auto* x = recordById(before->audioClips, target.id);
        const auto* y = recordById(after->audioClips, target.id);
        if (x == nullptr || y == nullptr)
            return false;
        // The fields that may change freely are overwritten with the later values, so the
        // comparison ignores them. Renaming, locking or recolouring the clip passes, while any
        // other difference seen by == fails.
        AudioClip left = *x;
        left.name = y->name;
        left.locked = y->locked;
        left.color = y->color;
        return left == *y;
    }
    case RecordingMaterializedKind::midiClip: {
        const auto* x = recordById(before->midiClips, target.id);
        const auto* y = recordById(after->midiClips, target.id);
        if (x == nullptr || y == nullptr)
            return false;
        MidiClip left = *x;
        left.placementName = y->placementName;
        left.locked = y->locked;
        // The clip only names its pattern by id, so an edit inside the pattern would not show in
        // the clip itself; the contents are compared as well.
        return left == *y && samePatternContent(a, b, x->patternId);
    }
    case RecordingMaterializedKind::pattern:
        return samePatternContent(a, b, target.id);
    case RecordingMaterializedKind::automationLane: {
        const auto* x = recordById(a.automationLanes, target.id);
        const auto* y = recordById(b.automationLanes, target.id);
        if (x == nullptr || y == nullptr)
            return false;
        AutomationLane left = *x;
        // The revision is left out of the comparison, so a lane whose revision alone moved on
        // still counts as unchanged.
        left.revision = y->revision;
        return left == *y;
    }
    }
    return false;
}

// The range includes its start and excludes its end. For 960 to 1920, a note at 900 with length
// 120 ends at 1020 and is found, one at 840 with length 120 ends exactly at 960 and is not. A
// controller at 960 is found and one at 1920 is not.
template <class Event>
std::vector<Event> eventsIn(const std::vector<Event>& events, std::uint64_t start, std::uint64_t end, bool overlap)
{
    std::vector<Event> found;
    for (const auto& event : events) {
        if constexpr (std::is_same_v<Event, Note>) {
            if (overlap && event.startTick < static_cast<std::int64_t>(end)
                && event.startTick + event.lengthTicks > static_cast<std::int64_t>(start))
                found.push_back(event);
        } else {
            if (event.tick >= static_cast<std::int64_t>(start) && event.tick < static_cast<std::int64_t>(end))
                found.push_back(event);
        }
    }
    return found;
}

// Counts a recording state's texts and lists into the estimate.
class RecordingStateBytes {
public:
    explicit RecordingStateBytes(MemoryEstimate& target) : estimate(target) {}

    template <class T>
    void list(const std::vector<T>& items) noexcept
    {
        estimate.addListStorage(items);
    }
    void text(const std::string& text) noexcept { estimate.addText(text); }

private:
    MemoryEstimate& estimate;
};

void addRecordingStateBytes(MemoryEstimate& estimate, const RecordingState& state)
{
    forEachRecordingText(state, RecordingStateBytes(estimate));
}

} // namespace

bool sameRecordingResources(const Resources& a, const Resources& b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    // Equal sizes together with every key of `a` being found in `b` prove that the key sets are
    // the same, so no second pass from `b` to `a` is needed.
    if (a->audioOriginals.size() != b->audioOriginals.size() || a->midiOriginals.size() != b->midiOriginals.size()
        || a->midiPackages.size() != b->midiPackages.size())
        return false;
    for (const auto& [id, asset] : a->audioOriginals) {
        const auto found = b->audioOriginals.find(id);
        if (found == b->audioOriginals.end() || !sameAudioAsset(asset, found->second))
            return false;
    }
    for (const auto& [id, song] : a->midiOriginals) {
        const auto found = b->midiOriginals.find(id);
        if (found == b->midiOriginals.end() || !sameSong(song, found->second))
            return false;
    }
    // A MIDI package is saved with the project: attaching, replacing or dropping
    // one is a change, or a commit of only that change would look saved.
    for (const auto& [id, package] : a->midiPackages) {
        const auto found = b->midiPackages.find(id);
        if (found == b->midiPackages.end() || !samePackage(package, found->second))
            return false;
    }
    return true;
}

bool sameRecordingSessionState(const RecordingSessionStatePointer& a, const RecordingSessionStatePointer& b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    if (a->state != b->state || !sameRecordingResources(a->resources, b->resources)
        || a->retainedGroups.size() != b->retainedGroups.size())
        return false;
    // Retained groups are compared by index, so the same groups in another order make a different
    // state.
    for (std::size_t i = 0; i < a->retainedGroups.size(); ++i) {
        const auto& x = a->retainedGroups[i];
        const auto& y = b->retainedGroups[i];
        if (x.state != y.state || x.explanation != y.explanation || !sameSong(x.capturedSong, y.capturedSong)
            || !sameRecordingResources(x.resources, y.resources))
            return false;
    }
    return true;
}

bool hasRetainedRecordingGroups(const RecordingSessionStatePointer& state)
{
    return state && !state->retainedGroups.empty();
}

// Throws unless the originals fit the state's descriptors. Null resources are accepted only for a
// state without sources, which is also what recordingResourcesFor returns in that case.
void verifyRecordingResources(const RecordingState& state, const Resources& resources)
{
    if (!resources) {
        if (!state.audioSources.empty() || !state.midiSources.empty())
            throw RecordingStateError("Recording original sources are missing.");
        return;
    }
    // The loops below look up each descriptor's original; the count comparison is what catches
    // extra originals that no descriptor names.
    if (state.audioSources.size() != resources->audioOriginals.size()
        || state.midiSources.size() != resources->midiOriginals.size())
        throw RecordingStateError("Recording resources must exactly match their source descriptors.");
    for (const auto& source : state.audioSources) {
        const auto found = resources->audioOriginals.find(source.id);
        if (found == resources->audioOriginals.end())
            throw RecordingStateError("A retained audio original is missing.");
        const auto& asset = found->second;
        // Both sides are widened to 64 bits so that differing integer types compare by value. The
        // hash is compared only when the asset carries one; identity, format, frame count and byte
        // count have to match either way.
        const bool matches = asset && asset->id == source.assetId
            && static_cast<std::int64_t>(asset->sampleRate) == static_cast<std::int64_t>(source.sampleRate)
            && static_cast<std::int64_t>(asset->channels) == static_cast<std::int64_t>(source.channels)
            && audioAssetFrameCount(*asset) == source.frameCount && audioAssetByteCount(*asset) == source.byteCount
            && assetIsFloat(*asset) == (source.sampleFormat == RecordingSampleFormat::f32le)
            && (asset->sha256.empty() || asset->sha256 == source.sha256);
        if (!matches)
            throw RecordingStateError("A retained audio original does not match its descriptor.");
    }
    for (const auto& source : state.midiSources) {
        const auto found = resources->midiOriginals.find(source.id);
        if (found == resources->midiOriginals.end() || !found->second)
            throw RecordingStateError("A retained MIDI capsule is missing.");
        checkProjectSerializable(*found->second);
    }
    // Packages are optional, so they take no part in the count comparison. One that is present
    // needs a descriptor with the same hash and an original holding the same song.
    for (const auto& [key, package] : resources->midiPackages) {
        const auto& id = key; // clang before 16 cannot capture a structured binding
        const auto descriptor = std::find_if(state.midiSources.begin(), state.midiSources.end(),
                                             [&](const RecordingMidiSource& source) { return source.id == id; });
        const auto original = resources->midiOriginals.find(id);
        if (!package || descriptor == state.midiSources.end() || descriptor->projectSha256 != package->projectSha256()
            || original == resources->midiOriginals.end() || !sameSong(package->song(), original->second))
            throw RecordingStateError("A retained MIDI package owner does not match its immutable source.");
    }
}

// Narrows the resources to the sources named in `state`. An original that cannot be found is left
// out silently here; verifyRecordingResources later reports it through its count or lookup.
Resources recordingResourcesFor(const RecordingState& state, const Resources& resources)
{
    if (state.audioSources.empty() && state.midiSources.empty())
        return nullptr;
    auto restricted = std::make_shared<RecordingSessionResources>();
    if (resources) {
        for (const auto& source : state.audioSources)
            if (const auto found = resources->audioOriginals.find(source.id); found != resources->audioOriginals.end())
                restricted->audioOriginals.emplace(found->first, found->second);
        for (const auto& source : state.midiSources) {
            if (const auto found = resources->midiOriginals.find(source.id); found != resources->midiOriginals.end())
                restricted->midiOriginals.emplace(found->first, found->second);
            if (const auto found = resources->midiPackages.find(source.id); found != resources->midiPackages.end())
                restricted->midiPackages.emplace(found->first, found->second);
        }
    }
    return restricted;
}

Resources requireRetainedRecordingResources(const RecordingState& state, const Resources& resources)
{
    if (!resources && (!state.audioSources.empty() || !state.midiSources.empty()))
        throw RecordingStateError("Retained recording resources are missing.");
    return recordingResourcesFor(state, resources);
}

// Keeps the group's takes, lanes and comps but takes it out of use: no comp is active, and no comp
// claims to have placed anything in the song. The state is changed in place.
void requireRetainedRecordingGroup(RecordingState& state, const std::string& groupId)
{
    const auto group = std::find_if(state.groups.begin(), state.groups.end(),
                                    [&](const RecordingGroup& candidate) { return candidate.id == groupId; });
    if (group == state.groups.end())
        throw RecordingStateError("The retained recording group no longer exists.");
    group->activeCompId.reset();
    for (auto& comp : state.comps)
        if (comp.groupId == groupId)
            comp.materialized.clear();
}

// Follows the references downwards: groups select comps and lanes, lanes select takes, and takes
// select sources. Each list keeps its order from `state`, and the document fields are carried over
// even when `groupIds` is empty.
RecordingState restrictRecordingState(const RecordingState& state, const std::set<std::string, std::less<>>& groupIds)
{
    RecordingState result;
    result.documentId = state.documentId;
    result.generationId = state.generationId;
    result.baseSha256 = state.baseSha256;
    result.serial = state.serial;
    for (const auto& group : state.groups)
        if (groupIds.count(group.id) != 0)
            result.groups.push_back(group);
    for (const auto& comp : state.comps)
        if (groupIds.count(comp.groupId) != 0)
            result.comps.push_back(comp);
    // The views in these sets point at strings in `state`, not in `result`, whose vectors may move
    // their elements while they grow.
    std::set<std::string_view> takeIds;
    for (const auto& lane : state.lanes)
        if (groupIds.count(lane.groupId) != 0) {
            result.lanes.push_back(lane);
            takeIds.insert(lane.takeId);
        }
    std::set<std::string_view> audioIds;
    std::set<std::string_view> midiIds;
    for (const auto& take : state.takes) {
        // A take is chosen through its lanes, so one that lanes of two groups refer to is kept
        // when either group is.
        if (takeIds.count(recordingTakeId(take)) == 0)
            continue;
        result.takes.push_back(take);
        if (const auto* audio = std::get_if<RecordingAudioTake>(&take))
            audioIds.insert(audio->audioSourceId);
        else if (const auto* midi = std::get_if<RecordingMidiTake>(&take))
            midiIds.insert(midi->midiSourceId);
    }
    for (const auto& source : state.audioSources)
        if (audioIds.count(source.id) != 0)
            result.audioSources.push_back(source);
    for (const auto& source : state.midiSources)
        if (midiIds.count(source.id) != 0)
            result.midiSources.push_back(source);
    return result;
}

// The input is never modified; the result is a checked copy, or null when there is neither a state
// nor a retained group. `verified` may be null and serves only to save repeated checks.
RecordingSessionStatePointer makeRecordingSessionState(const RecordingSessionStatePointer& input, const Song& song,
                                                       const RecordingSessionStatePointer& verified)
{
    if (!input)
        return nullptr;
    if (!input->state && input->retainedGroups.empty()) {
        if (input->resources && resourceEntries(*input->resources) != 0)
            throw RecordingStateError("Unattached recording sources require explicit recovery ownership.");
        return nullptr;
    }
    if (input->retainedGroups.size() > maxRetainedRecordingGroups)
        throw RecordingStateError(
            "This session has reached its limit of 64 retained recording groups from earlier edits. Save the project "
            "successfully to archive them, then close and reopen the saved project before continuing. If Save fails, "
            "keep this project open to retain its takes.");

    auto copy = std::make_shared<RecordingSessionState>(*input);
    ResourceSharing sharing;
    // The verified objects have to be registered before the first share() call, or they would be
    // copied and lose the pointer identity that later calls use to skip work.
    if (verified) {
        sharing.keep(verified->resources);
        for (const auto& group : verified->retainedGroups)
            sharing.keep(group.resources);
    }
    if (copy->state) {
        validateRecordingState(*copy->state);
        // The originals are taken as known only when the resources object is the same one and the
        // descriptors are equal. Validation against the song still runs, because the song may have
        // changed while the originals did not.
        const bool knownOriginals = verified && verified->state && copy->resources == verified->resources
            && sameSourceDescriptors(*copy->state, *verified->state);
        copy->resources = sharing.share(copy->resources);
        if (!knownOriginals)
            verifyRecordingResources(*copy->state, copy->resources);
        validateRecordingStateForSong(*copy->state, song, capsuleSongsOf(copy->resources));
    } else if (copy->resources && resourceEntries(*copy->resources) != 0) {
        throw RecordingStateError("Detached originals must belong to their recovery entries.");
    }
    for (std::size_t index = 0; index < copy->retainedGroups.size(); ++index) {
        auto& group = copy->retainedGroups[index];
        if (isVerifiedGroup(group, verified, index))
            continue;
        if (!group.capturedSong || group.state.groups.size() != 1 || group.explanation.empty()
            || group.explanation.size() > maxRetainedExplanationBytes)
            throw RecordingStateError(
                "A detached recording needs one group, its captured Song and a bounded explanation.");
        checkProjectSerializable(*group.capturedSong);
        validateRecordingState(group.state);
        group.resources = sharing.share(group.resources);
        verifyRecordingResources(group.state, group.resources);
        // A detached group is validated against its own captured song rather than the current one,
        // since the current song may be the very reason it was detached.
        validateRecordingStateForSong(group.state, *group.capturedSong, capsuleSongsOf(group.resources));
    }
    return copy;
}

// Checks the destination tracks first, then the recorded range, then the placed results. A false
// result does not detach the group by itself; deriveRecordingSessionState may keep it without an
// active comp.
bool recordingGroupStillApplies(const RecordingState& state, const RecordingGroup& group, const Song& before,
                                const Song& after)
{
    for (const auto& trackId : group.destinationTrackIds)
        if (!tracksAgree(before.findTrack(trackId), after.findTrack(trackId)))
            return false;

    // Only a MIDI group with an active comp has its range compared. With startTick 1920 and length
    // 3840 the range ends at 5760: changing a note at 1800 with length 240 counts, because it
    // reaches 2040, while changing one at 5760 does not.
    if (group.kind == RecordingGroupKind::midi && group.activeCompId) {
        const std::uint64_t start = group.startTick;
        const std::uint64_t end = group.startTick + group.length;
        for (const auto& trackId : group.destinationTrackIds) {
            // These dereferences rely on the loop above, which has already returned for any
            // destination track missing from either song.
            const Track& x = *before.findTrack(trackId);
            const Track& y = *after.findTrack(trackId);
            if (eventsIn(x.notes.items(), start, end, true) != eventsIn(y.notes.items(), start, end, true)
                || eventsIn(x.controllers.items(), start, end, false)
                    != eventsIn(y.controllers.items(), start, end, false))
                return false;
        }
    }

    for (const auto& comp : state.comps) {
        if (comp.groupId != group.id)
            continue;
        for (const auto& target : comp.materialized)
            if (!materializedUnchanged(target, before, after))
                return false;
    }
    return true;
}

// Hands back the same pointer when the edit leaves the recording state alone, so no new object is
// made. The result has not been through makeRecordingSessionState's checks.
RecordingSessionStatePointer deriveRecordingSessionState(const RecordingSessionStatePointer& current,
                                                         const std::shared_ptr<const Song>& currentSnapshot,
                                                         const Song& edited)
{
    if (!current || !current->state || !currentSnapshot || *currentSnapshot == edited)
        return current;
    const Song& before = *currentSnapshot;
    const RecordingState& original = *current->state;
    RecordingState updated = original;
    std::set<std::string, std::less<>> kept;
    std::vector<RetainedRecordingGroup> detached;
    bool changed = false;

    for (const auto& group : original.groups) {
        RecordingState single = restrictRecordingState(updated, {group.id});
        const Resources resources = recordingResourcesFor(single, current->resources);
        // Judged on the original state, because `single` loses its active comp and placed results
        // in the next step and could no longer show what changed.
        const bool applies = recordingGroupStillApplies(original, group, before, edited);
        if (!applies)
            requireRetainedRecordingGroup(single, group.id);

        std::string reason;
        // The track test comes before validation so that a lost or rewired track gets a sentence
        // the user can act on.
        for (const auto& trackId : group.destinationTrackIds)
            if (!tracksAgree(before.findTrack(trackId), edited.findTrack(trackId))) {
                reason = "Restore the original recorded track before applying its retained takes.";
                break;
            }
        if (reason.empty()) {
            // A refusal is an expected outcome here: its text becomes the explanation stored with
            // the detached group.
            try {
                validateRecordingStateForSong(single, edited, capsuleSongsOf(resources));
            } catch (const RecordingStateError& error) {
                reason = error.what();
            }
        }

        // An empty reason means the group fits the edited song. It then stays live, either
        // unchanged or, when its placed material was edited, with its active comp and placed
        // results cleared in `updated`.
        if (reason.empty()) {
            kept.insert(group.id);
            if (!applies) {
                requireRetainedRecordingGroup(updated, group.id);
                changed = true;
            }
            continue;
        }
        // Explanations are bounded; a long refusal text is cut at a character boundary.
        if (reason.size() > maxRetainedExplanationBytes) {
            // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to
            // where one begins. With a limit of 10 and a three-byte character at bytes 9 to 11,
            // byte 10 is a continuation, the cut moves to 9, and the whole character is dropped.
            std::size_t cut = maxRetainedExplanationBytes;
            while (cut > 0 && (static_cast<unsigned char>(reason[cut]) & 0xC0) == 0x80)
                --cut;
            reason.resize(cut);
        }
        // The detached state is taken from `original`, with its active comp and placed results
        // intact, because it is stored beside the snapshot from before the edit, which those
        // records describe.
        detached.push_back(
            {restrictRecordingState(original, {group.id}), currentSnapshot, resources, std::move(reason)});
        changed = true;
    }
    if (!changed)
        return current;

    auto result = std::make_shared<RecordingSessionState>(*current);
    // The state is narrowed first and the resources are then derived from it, so that both name
    // the same sources. If no group was kept, the state remains without groups and its resources
    // are null.
    result->state = restrictRecordingState(updated, kept);
    result->resources = recordingResourcesFor(*result->state, current->resources);
    // New entries go behind the existing ones, so earlier retained groups keep their index and
    // isVerifiedGroup can still recognise them.
    for (auto& group : detached)
        result->retainedGroups.push_back(std::move(group));
    return result;
}

void reconcileRecordingSources(const RecordingSessionStatePointer& previous, const RecordingSessionStatePointer& next)
{
    if (!next)
        return;
    // Gathered before `previous` is looked at, so a state that contradicts itself is refused even
    // when there is nothing earlier to compare it with.
    const GatheredOriginals after(*next);
    if (!previous)
        return;
    const GatheredOriginals before(*previous);
    // An id may disappear from the next state, but while it is present it has to keep its
    // descriptor and its original. Reusing an audio id for MIDI is refused as well, and the second
    // loop does the same in the other direction.
    for (const auto& [id, entry] : before.audio) {
        if (after.midi.count(id) != 0)
            throw RecordingStateError("Use a new source identity when replacing retained audio.");
        const auto found = after.audio.find(id);
        if (found != after.audio.end()
            && (found->second.first != entry.first || !sameAudioAsset(found->second.second, entry.second)))
            throw RecordingStateError("Use a new source identity when replacing retained audio.");
    }
    for (const auto& [id, entry] : before.midi) {
        if (after.audio.count(id) != 0)
            throw RecordingStateError("Use a new source identity when replacing a retained MIDI capsule.");
        const auto found = after.midi.find(id);
        if (found != after.midi.end()
            && (found->second.first != entry.first || !sameSong(found->second.second, entry.second)))
            throw RecordingStateError("Use a new source identity when replacing a retained MIDI capsule.");
    }
}

// The texts and lists of each group are added directly, while songs and resources go through the
// counter, because several groups and history entries may share them.
// HistoryMemoryCounter::addRecording is what keeps a state from being added twice.
void addRecordingSessionStateBytes(HistoryMemoryCounter& counter, const RecordingSessionState& state)
{
    auto& estimate = counter.estimate;
    estimate.add(sizeof(RecordingSessionState));
    if (state.state)
        addRecordingStateBytes(estimate, *state.state);
    counter.addResources(state.resources);
    estimate.addListStorage(state.retainedGroups);
    for (const auto& group : state.retainedGroups) {
        addRecordingStateBytes(estimate, group.state);
        estimate.addText(group.explanation);
        counter.addSong(group.capturedSong);
        counter.addResources(group.resources);
    }
}

} // namespace velmora
