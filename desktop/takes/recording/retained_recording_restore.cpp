/*
 * Folds retained recording groups into a copy of the session, one group at a time, and returns
 * that copy only if at least one group was taken in. Each group is validated alone and against the
 * current song, merged by identity, then checked again as part of the whole document. State and
 * resources advance together after those checks, so later groups are compared with everything
 * restored before them. Conflicts throw, and the session passed in is never modified.
 */
#include "desktop/takes/recording/retained_recording_restore.h"

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <variant>

#include "recording_store/state/recording_state_error.h"
#include "recording_store/state/recording_state_song.h"
#include "recording_store/state/recording_validation.h"
#include "model/audio/shared_audio.h"
#include "storage/media/audio_asset.h"

namespace velmora {

namespace {
// A take is a variant without an id of its own, so this overload reaches into the held
// alternative. The explicit return type keeps it a reference into the take instead of a copy.
const std::string& entryId(const RecordingTake& take)
{
    return std::visit([](const auto& t) -> const std::string& { return t.id; }, take);
}
template <class Entry>
const std::string& entryId(const Entry& entry)
{
    return entry.id;
}

template <class Map, class Same>
void mergeMedia(Map& into, const Map& from, Same same)
{
    for (const auto& [id, item] : from) {
        const auto found = into.find(id);
        if (found == into.end()) {
            into.emplace(id, item);
            continue;
        }
        // Sharing one pointer, or both being null, passes without a comparison. A null against a
        // real item is a conflict, and two separate objects must be equal in content.
        if (found->second != item && (found->second == nullptr || item == nullptr || !same(*found->second, *item)))
            throw RecordingStateError("Retained recordings contain conflicting original media.");
    }
}

// Compares only what the track is within the kit and routing setup, so edits to its notes or clips
// since the recording do not block a restore.
bool sameTrackRole(const Track& a, const Track& b)
{
    return a.kind == b.kind && a.sharedKit == b.sharedKit && a.padOutputTrack == b.padOutputTrack
        && a.sharedKitOwnerId == b.sharedKitOwnerId && a.kitPadNote == b.kitPadNote;
}
} // namespace

template <class Entry>
void mergeRetainedEntries(std::vector<Entry>& merged, const std::vector<Entry>& retained)
{
    // Appended entries are searched as well, so a repeat inside retained must also equal its first
    // occurrence.
    for (const Entry& entry : retained) {
        const auto found =
            std::find_if(merged.begin(), merged.end(), [&](const Entry& e) { return entryId(e) == entryId(entry); });
        if (found == merged.end())
            merged.push_back(entry);
        else if (!(*found == entry))
            throw RecordingStateError(
                "Retained recordings contain conflicting identities. Their originals remain available for recovery.");
    }
}

// The template body lives in this source file, so every entry type used from elsewhere needs an
// explicit instantiation here to link.
template void mergeRetainedEntries(std::vector<RecordingGroup>&, const std::vector<RecordingGroup>&);
template void mergeRetainedEntries(std::vector<RecordingComp>&, const std::vector<RecordingComp>&);
template void mergeRetainedEntries(std::vector<RecordingLane>&, const std::vector<RecordingLane>&);
template void mergeRetainedEntries(std::vector<RecordingTake>&, const std::vector<RecordingTake>&);
template void mergeRetainedEntries(std::vector<RecordingAudioSource>&, const std::vector<RecordingAudioSource>&);
template void mergeRetainedEntries(std::vector<RecordingMidiSource>&, const std::vector<RecordingMidiSource>&);

void checkRetainedIdentities(const RecordingState& state)
{
    // The document and generation ids are seeded first, so no entity can reuse either of them.
    std::set<std::string> identities{state.documentId, state.generationId};
    const auto add = [&](const std::string& id) {
        if (!identities.insert(id).second)
            throw RecordingStateError("Retained recordings contain conflicting identities across entity kinds.");
    };
    for (const RecordingAudioSource& source : state.audioSources)
        add(source.id);
    for (const RecordingMidiSource& source : state.midiSources)
        add(source.id);
    for (const RecordingTake& take : state.takes)
        add(entryId(take));
    for (const RecordingGroup& group : state.groups) {
        add(group.id);
        for (const RecordingPass& pass : group.passes)
            add(pass.id);
    }
    for (const RecordingLane& lane : state.lanes)
        add(lane.id);
    for (const RecordingComp& comp : state.comps) {
        add(comp.id);
        for (const RecordingCompSegment& segment : comp.segments)
            add(segment.id);
        for (const RecordingCompTransition& transition : comp.transitions)
            add(transition.id);
    }
    // Runs once all identities are collected. Capture ids are looked up but not added, so several
    // passes may share one capture.
    for (const RecordingGroup& group : state.groups)
        for (const RecordingPass& pass : group.passes)
            if (identities.contains(pass.captureId))
                throw RecordingStateError("Retained capture provenance conflicts with another recording identity.");
    // Different sources may point to one asset, but then they must describe it identically: the
    // same assetId at 44100 and at 48000 is refused.
    for (std::size_t i = 0; i < state.audioSources.size(); ++i)
        for (std::size_t j = i + 1; j < state.audioSources.size(); ++j) {
            const RecordingAudioSource& a = state.audioSources[i];
            const RecordingAudioSource& b = state.audioSources[j];
            if (a.assetId == b.assetId
                && std::tie(a.sha256, a.sampleFormat, a.sampleRate, a.channels, a.frameCount, a.byteCount)
                    != std::tie(b.sha256, b.sampleFormat, b.sampleRate, b.channels, b.frameCount, b.byteCount))
                throw RecordingStateError("Retained recordings contain conflicting original asset identities.");
        }
}

std::shared_ptr<const RecordingSessionState>
restoreRetainedRecordings(const std::shared_ptr<const RecordingSessionState>& session, const Song& song)
{
    if (session == nullptr || session->retainedGroups.empty())
        return session;
    auto result = std::make_shared<RecordingSessionState>(*session);
    // The resources are copied too, because the session's own object may be shared with other
    // holders.
    auto resources = session->resources ? std::make_shared<RecordingSessionResources>(*session->resources)
                                        : std::make_shared<RecordingSessionResources>();
    std::vector<RetainedRecordingGroup> stay;
    bool restored = false;
    for (const RetainedRecordingGroup& retained : session->retainedGroups) {
        RecordingState copy = retained.state;
        if (copy.groups.size() != 1 || retained.capturedSong == nullptr)
            throw RecordingStateError("A retained recording has no original destination context.");
        validateRecordingState(copy);
        const RecordingGroup& group = copy.groups[0];
        // The check is against the growing result, so of two retained entries with the same group
        // id the first is restored and the second stays retained.
        if (result->state
            && std::any_of(result->state->groups.begin(), result->state->groups.end(),
                           [&](const RecordingGroup& g) { return g.id == group.id; })) {
            stay.push_back(retained);
            continue;
        }
        requireRetainedRecordingGroup(copy, copy.groups[0].id);
        RecordingCapsuleSongs capsules;
        if (retained.resources)
            for (const auto& [id, capsule] : retained.resources->midiOriginals)
                capsules.emplace(id, capsule);
        // Every destination must exist both in the song captured with the recording and in the
        // current one, with the same role in each.
        for (const std::string& id : copy.groups[0].destinationTrackIds) {
            const Track* captured = retained.capturedSong->findTrack(id);
            const Track* now = song.findTrack(id);
            if (captured == nullptr || now == nullptr || !sameTrackRole(*captured, *now))
                throw RecordingStateError("Restore the original recorded track before applying its retained takes.");
        }
        validateRecordingStateForSong(copy, song, capsules);

        // Without a document state the first restored group becomes the state, and later groups
        // merge into it.
        RecordingState merged = result->state ? *result->state : copy;
        if (result->state) {
            mergeRetainedEntries(merged.groups, copy.groups);
            mergeRetainedEntries(merged.comps, copy.comps);
            mergeRetainedEntries(merged.lanes, copy.lanes);
            mergeRetainedEntries(merged.takes, copy.takes);
            mergeRetainedEntries(merged.audioSources, copy.audioSources);
            mergeRetainedEntries(merged.midiSources, copy.midiSources);
        }
        // Media is merged into a separate copy that replaces the running resources only after the
        // merged state has passed its checks.
        RecordingSessionResources next = *resources;
        if (retained.resources) {
            mergeMedia(next.audioOriginals, retained.resources->audioOriginals,
                       [](const AudioAsset& a, const AudioAsset& b) { return a == b; });
            mergeMedia(next.midiOriginals, retained.resources->midiOriginals,
                       [](const Song& a, const Song& b) { return a == b; });
            for (const auto& [id, capsule] : retained.resources->midiPackages)
                next.midiPackages.emplace(id, capsule);
        }
        checkRetainedIdentities(merged);
        validateRecordingState(merged);
        result->state = std::move(merged);
        *resources = std::move(next);
        restored = true;
    }
    // Reached with the flag unset when every group stayed retained; returning the same pointer
    // tells the caller that nothing changed.
    if (!restored)
        return session;
    result->resources = resources;
    result->retainedGroups = std::move(stay);
    // The state cannot be null here, since a restored group has just set it.
    validateRecordingState(*result->state);
    return result;
}

} // namespace velmora
