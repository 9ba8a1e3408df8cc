/*
 * Copies one track with everything that belongs to it and renames all of it consistently.
 * duplicateTrack first validates, then gathers the song's identities into one set, and every new
 * identity is tested against that set and added to it. Old identities are translated through maps,
 * one per family such as plug-ins, sends, patterns or clips, so whatever shared an identity in the
 * source shares the new one in the copy. The maps must be filled before the automation lanes are
 * copied, because lanes refer to plug-ins and sends. The result is assembled in a second song that
 * replaces the caller's as the last step.
 */
#include "document/track_duplication.h"

#include <chrono>
#include <stdexcept>

#include "model/automation/automation.h"
#include "model/note_chance_seed.h"
#include "project_format/project_size_limit.h"

namespace velmora {

std::atomic<std::uint64_t> duplicateIdentityCounter{0};

namespace {

[[noreturn]] void refuse(const char* message)
{
    throw std::invalid_argument(message);
}

void collectAudioState(const AudioClipState& state, IdentityTexts& into);

void collectWarpMarkers(const std::optional<TempoFollowState>& follow, IdentityTexts& into)
{
    if (!follow)
        return;
    for (const auto& marker : follow->warpMarkers)
        into.insert(marker.id);
    for (const auto& marker : follow->renderedWarpMarkers)
        into.insert(marker.id);
}

void collectAudioState(const AudioClipState& state, IdentityTexts& into)
{
    into.insert(state.id);
    into.insert(state.groupId);
    into.insert(state.timingLinkId);
    collectWarpMarkers(state.tempoFollow, into);
}

// The states in the processing history hold identities of their own, which count as taken just
// like those of the clip itself.
void collectAudioClip(const AudioClip& clip, IdentityTexts& into)
{
    into.insert(clip.id);
    into.insert(clip.groupId);
    into.insert(clip.timingLinkId);
    collectWarpMarkers(clip.tempoFollow, into);
    for (const auto& step : clip.processingHistory)
        for (const auto& state : step.states)
            collectAudioState(state, into);
}

// Both lists go through the same map, so a marker that appears in warpMarkers and again in
// renderedWarpMarkers keeps one common identity after the renaming.
void remapWarpMarkers(AudioIdentityRemap& remap, std::optional<TempoFollowState>& follow)
{
    if (!follow)
        return;
    for (auto& marker : follow->warpMarkers)
        marker.id = remapDuplicateIdentity(remap.used, remap.warp, marker.id, "warp");
    for (auto& marker : follow->renderedWarpMarkers)
        marker.id = remapDuplicateIdentity(remap.used, remap.warp, marker.id, "warp");
}

std::int64_t monotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Null means that the identity has not been replaced yet. The pointer leads into the map and stays
// valid while more entries are added, since std::map does not move its elements.
const std::string* mappedIdentity(const IdentityRemap& map, const std::string& oldId)
{
    const auto found = map.find(oldId);
    return found == map.end() ? nullptr : &found->second;
}

} // namespace

void validateTrackDuplication(const Song& song, const std::string& trackId)
{
    const Track& track = song.tracks[static_cast<std::size_t>(song.uniqueTrackIndex(trackId))];
    // The limit is tested before the copy exists, so a song with 63 tracks may still grow to 64.
    if (song.tracks.size() >= 64)
        refuse("The project already has 64 tracks. Remove an unused track before duplicating.");
    // A frozen pair names two tracks, and neither the source nor its audio track may be duplicated
    // while the pair exists.
    for (const auto& pair : song.frozenTracks)
        if (pair.sourceTrackId == trackId || pair.audioTrackId == trackId)
            refuse("Unfreeze this track before duplicating its instrument and channel strip.");
    if (track.locked)
        refuse("Unlock this track before duplicating it.");
    if (track.sharedKit || !track.sharedKitOwnerId.empty())
        refuse("Restore the original drum kit before duplicating it. Separated drum parts share one instrument.");
    // Looks at the sends of every track, the duplicated one included, and of every routing node.
    // Such a send could only go on feeding the source, so the user is asked to decide instead.
    const auto incoming = [&](const std::vector<Send>& sends) {
        for (const auto& send : sends)
            if (send.targetId == trackId)
                refuse("Disconnect incoming sidechain sends before duplicating this track, then connect the new "
                       "track explicitly.");
    };
    for (const auto& other : song.tracks)
        incoming(other.sends);
    for (const auto& node : song.routingNodes)
        incoming(node.sends);
    IdentityTexts links;
    // Empty links are left out, because otherwise every unlinked clip on another track would
    // match. With links "" and "t1" here, only another track's "t1" refuses; a link used by this
    // track alone passes and is renamed later.
    for (const auto& clip : track.audioClips)
        if (!clip.timingLinkId.empty())
            links.insert(clip.timingLinkId);
    for (const auto& other : song.tracks) {
        if (other.id == trackId)
            continue;
        for (const auto& clip : other.audioClips)
            if (links.count(clip.timingLinkId))
                refuse("Unlink this track's audio timing group before duplicating it. Its timing is linked to "
                       "another track.");
    }
}

std::string makeDuplicateIdentity(IdentityTexts& used, std::string_view kind)
{
    for (;;) {
        const std::uint64_t n = duplicateIdentityCounter.fetch_add(1) + 1;
        std::string identity = "duplicate-";
        identity += kind;
        identity += '-';
        identity += std::to_string(monotonicNanoseconds());
        identity += '-';
        identity += std::to_string(n);
        // insert reports false when the text is already taken, for instance by an identity loaded
        // with the song, and the loop then tries again with the next count.
        if (used.insert(identity).second)
            return identity;
    }
}

// The kind only shapes the text of a fresh identity. Once an old identity is in the map, its
// replacement comes back whatever kind is passed.
std::string remapDuplicateIdentity(IdentityTexts& used, IdentityRemap& map, const std::string& oldId,
                                   std::string_view kind)
{
    if (oldId.empty())
        return {};
    if (const std::string* existing = mappedIdentity(map, oldId))
        return *existing;
    std::string fresh = makeDuplicateIdentity(used, kind);
    map.emplace(oldId, fresh);
    return fresh;
}

std::string duplicateTrackName(const Song& song, const Track& source)
{
    const std::string base = source.name.empty() ? std::string("Track") : source.name;
    const auto taken = [&](const std::string& name) {
        for (const auto& track : song.tracks)
            if (track.name == name)
                return true;
        return false;
    };
    // The suffix is added without looking for an earlier one, so duplicating "Bass copy" starts at
    // "Bass copy copy". The search ends because a song has only finitely many names to collide
    // with.
    std::string candidate = base + " copy";
    for (std::uint64_t n = 2; taken(candidate); ++n)
        candidate = base + " copy " + std::to_string(n);
    return candidate;
}

void collectSendIdentities(const std::vector<Send>& sends, IdentityTexts& into)
{
    for (const auto& send : sends)
        into.insert(send.id);
}

// Gathers into one set regardless of family, so a new identity collides with nothing of another
// kind either. Empty identities may land in the set without effect, as generated ones are never
// empty.
IdentityTexts collectSongIdentities(const Song& song)
{
    IdentityTexts ids;
    for (const auto& track : song.tracks) {
        ids.insert(track.id);
        if (track.instrument)
            ids.insert(track.instrument->id);
        for (const auto& effect : track.effects)
            ids.insert(effect.id);
        collectSendIdentities(track.sends, ids);
        for (const auto& clip : track.midiClips)
            ids.insert(clip.id);
        for (const auto& clip : track.kitSourceBackups)
            ids.insert(clip.id);
        for (const auto& note : track.notes) {
            // Region identities are added in their own right, since a note may name a region that
            // no clip in the list carries.
            ids.insert(note.regionId);
            ids.insert(note.id);
        }
        for (const auto& event : track.controllers) {
            ids.insert(event.regionId);
            ids.insert(event.id);
        }
        for (const auto& phrase : track.phrases)
            ids.insert(phrase.id);
        for (const auto& clip : track.audioClips)
            collectAudioClip(clip, ids);
    }
    for (const auto& pattern : song.patterns) {
        ids.insert(pattern.id);
        for (const auto& note : pattern.notes)
            ids.insert(note.id);
        for (const auto& event : pattern.controllers)
            ids.insert(event.id);
    }
    for (const auto& node : song.routingNodes) {
        ids.insert(node.id);
        collectSendIdentities(node.sends, ids);
        for (const auto& effect : node.effects)
            ids.insert(effect.id);
    }
    for (const auto& effect : song.masterEffects)
        ids.insert(effect.id);
    for (const auto& lane : song.automationLanes) {
        ids.insert(lane.id);
        for (const auto& point : lane.points)
            ids.insert(point.id);
    }
    return ids;
}

// Clips and their history states use the same maps, so a state with the identity, group or timing
// link of its clip still matches it after both have been renamed.
void remapAudioClipIdentities(AudioIdentityRemap& remap, AudioClip& clip)
{
    clip.id = remapDuplicateIdentity(remap.used, remap.audio, clip.id, "audio");
    clip.groupId = remapDuplicateIdentity(remap.used, remap.group, clip.groupId, "group");
    clip.timingLinkId = remapDuplicateIdentity(remap.used, remap.timing, clip.timingLinkId, "timing");
    remapWarpMarkers(remap, clip.tempoFollow);
}

void remapAudioClipStateIdentities(AudioIdentityRemap& remap, AudioClipState& state)
{
    state.id = remapDuplicateIdentity(remap.used, remap.audio, state.id, "audio");
    state.groupId = remapDuplicateIdentity(remap.used, remap.group, state.groupId, "group");
    state.timingLinkId = remapDuplicateIdentity(remap.used, remap.timing, state.timingLinkId, "timing");
    remapWarpMarkers(remap, state.tempoFollow);
}

std::string duplicateTrack(Song& song, const std::string& trackId)
{
    validateTrackDuplication(song, trackId);
    // Checked before any copying, so that a refusal of the same check at the end is down to the
    // added copy and not to the song as it was.
    checkProjectSerializable(song);
    const auto index = static_cast<std::size_t>(song.uniqueTrackIndex(trackId));
    // Refers into the caller's song, which stays unchanged until the final assignment; all
    // additions go to the working song.
    const Track& source = song.tracks[index];

    Song working = song;
    IdentityTexts used = collectSongIdentities(song);
    IdentityRemap plugins, sends, patterns, clips;

    Track copy = source;
    copy.id = makeDuplicateIdentity(used, "track");
    copy.name = duplicateTrackName(song, source);
    copy.revision = 0;

    // Instrument and effects share one map because an automation lane names its slot by identity
    // alone, without telling which of the two it is.
    if (copy.instrument)
        copy.instrument->id = remapDuplicateIdentity(used, plugins, copy.instrument->id, "plugin");
    for (auto& effect : copy.effects)
        effect.id = remapDuplicateIdentity(used, plugins, effect.id, "plugin");
    for (auto& send : copy.sends)
        send.id = remapDuplicateIdentity(used, sends, send.id, "send");

    for (auto& clip : copy.midiClips) {
        const MidiPattern* pattern = song.findPattern(clip.patternId);
        if (pattern == nullptr)
            refuse("A MIDI pattern is missing. The track was not duplicated.");
        // Clips may share a pattern, which is copied only for the first of them: two clips playing
        // "p1" lead to one new pattern that both refer to, so editing it still changes both.
        if (mappedIdentity(patterns, clip.patternId) == nullptr) {
            MidiPattern patternCopy = *pattern;
            patternCopy.id = remapDuplicateIdentity(used, patterns, clip.patternId, "pattern");
            patternCopy.revision = 0;
            working.patterns.push_back(std::move(patternCopy));
        }
        // The origin pair decides note chances, so the copy keeps the source's outcomes.
        if (clip.sourceTrackId.empty()) {
            // Must read the clip's identity before it is replaced below. A clip that already has
            // an origin keeps it, so a duplicate of a duplicate still points to the first source.
            clip.sourceTrackId = source.id;
            clip.sourceClipId = clip.id;
        }
        clip.patternId = *mappedIdentity(patterns, clip.patternId);
        clip.id = remapDuplicateIdentity(used, clips, clip.id, "clip");
    }

    if (copy.midiClips.empty()) {
        for (std::size_t i = 0; i < copy.notes.size(); ++i) {
            // Computed from the source track and source note, because the copy's identities are
            // new and its own note is renamed on the next line. One index serves both lists, as
            // the copy's notes are still in the source's order.
            copy.notes[i].chanceSeed = static_cast<std::int32_t>(noteChanceSeed(song, source, source.notes[i]));
            copy.notes[i].id = makeDuplicateIdentity(used, "note");
        }
        for (auto& event : copy.controllers)
            event.id = makeDuplicateIdentity(used, "controller");
    }

    // Uses the map the clips were renamed with, so notes follow their clip. Without a matching
    // clip, notes that shared a region still share one new region.
    for (auto& note : copy.notes)
        note.regionId = remapDuplicateIdentity(used, clips, note.regionId, "clip");
    for (auto& event : copy.controllers)
        event.regionId = remapDuplicateIdentity(used, clips, event.regionId, "clip");
    for (auto& phrase : copy.phrases)
        phrase.id = remapDuplicateIdentity(used, clips, phrase.id, "clip");

    // One set of maps serves all audio clips of the track, so two clips in group "g1" end up
    // together in the same new group, apart from the source's.
    AudioIdentityRemap audio{used, {}, {}, {}, {}};
    for (auto& clip : copy.audioClips) {
        remapAudioClipIdentities(audio, clip);
        for (auto& step : clip.processingHistory)
            for (auto& state : step.states)
                remapAudioClipStateIdentities(audio, state);
    }

    // Walks the caller's lanes while appending to the working song, so the list being walked never
    // grows.
    for (const auto& lane : song.automationLanes) {
        if (lane.targetId != source.id)
            continue;
        AutomationLane laneCopy = lane;
        laneCopy.id = makeDuplicateIdentity(used, "automation");
        laneCopy.targetId = copy.id;
        laneCopy.revision = 0;
        // A slot that is not among the track's plug-ins has no entry and keeps its value.
        if (const std::string* slot = mappedIdentity(plugins, laneCopy.slotId))
            laneCopy.slotId = *slot;
        // Only for a send lane is the parameter looked up as a send identity; for other targets a
        // parameter that happened to have the same text must stay as it is.
        if (laneCopy.target == static_cast<std::int32_t>(AutomationTarget::Send))
            if (const std::string* send = mappedIdentity(sends, laneCopy.parameterId))
                laneCopy.parameterId = *send;
        for (auto& point : laneCopy.points)
            point.id = makeDuplicateIdentity(used, "point");
        working.automationLanes.push_back(std::move(laneCopy));
    }

    // Read before the copy is moved into the song.
    std::string newId = copy.id;
    working.tracks.insert(working.tracks.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(copy));
    // The added track, patterns and lanes enlarge the project, so the finished song has to pass as
    // well before it replaces the caller's.
    checkProjectSerializable(working);
    song = std::move(working);
    return newId;
}

} // namespace velmora
