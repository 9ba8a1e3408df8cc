/*
 * Adds a part to a song or removes one, with small helpers for looking up a part, trimming names
 * and dropping sends. Both edits change a copy of the song, validate it and assign it back last,
 * so a refusal leaves the song unchanged. Adding picks a free id and a channel, then gives the
 * part either phrases or a first pattern, depending on whether the song has patterns. Removing
 * also takes away the sends and automation lanes that point at the part.
 */
#include "patterns/parts.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

#include "model/audio/audio_clip_queries.h"
#include "patterns/clip_placement.h"
#include "patterns/song_validation.h"

namespace velmora {
namespace {

[[noreturn]] void refuse(const std::string& message)
{
    throw std::runtime_error(message);
}

struct RoleDefaults {
    std::int32_t program;
    float gain;
};

// Indexed by role, which addPart has checked to be 0 to 7 before it reads an entry.
constexpr std::array<RoleDefaults, 8> roleDefaults = {{
    {0, 0.82f},
    {0, 0.61f},
    {0, 0.37f},
    {38, 0.69f},
    {4, 0.42f},
    {80, 0.60f},
    {89, 0.30f},
    {81, 0.35f},
}};

constexpr std::size_t maxTracks = 64;
// Counted from zero, so this is MIDI channel 10, the General MIDI percussion channel.
constexpr std::int32_t drumChannel = 9;

// Takes the lowest unused number, so part-0 and part-2 give part-1. A removed part's id can
// therefore come back, and anything still pointing at it would attach to the new part.
std::string partIdentity(const Song& song)
{
    std::unordered_set<std::string_view> ids;
    for (const Track& track : song.tracks)
        ids.insert(track.id);
    for (std::uint64_t n = 0;; ++n) {
        std::string candidate = "part-" + std::to_string(n);
        if (!ids.contains(candidate))
            return candidate;
    }
}

std::int32_t partChannel(const Song& song, std::int32_t role)
{
    if (role <= 2)
        return drumChannel;
    std::array<bool, 16> used{};
    for (const Track& track : song.tracks)
        if (track.kind == 0 && track.midiChannel >= 0 && track.midiChannel < 16)
            used[static_cast<std::size_t>(track.midiChannel)] = true;
    for (std::int32_t channel = 0; channel < 16; ++channel)
        if (channel != drumChannel && !used[static_cast<std::size_t>(channel)])
            return channel;
    // With the 15 other channels taken, parts share one and still skip 9: 24 tracks give 24 % 15 =
    // 9, moved up to 10, while 23 give 8.
    const auto n = static_cast<std::int32_t>(song.tracks.size() % 15);
    return n > 8 ? n + 1 : n;
}

// Four-bar phrases over every section, cut at the section's end.
void addStartingPhrases(const Song& song, Track& track)
{
    for (const Section& section : song.sections) {
        const std::int64_t sectionStart = song.sectionBeginTick(section);
        const std::int64_t sectionEnd = song.sectionEndTick(section);
        const std::int32_t firstBar = song.barAtTick(sectionStart);
        // A six-bar section gets two phrases, one of four bars and one of two, numbered 0 and 1 in
        // their names.
        for (std::int32_t offset = 0; offset < section.barCount; offset += 4) {
            Phrase phrase;
            phrase.startTick = song.tickAtBar(firstBar + offset);
            phrase.lengthTicks = std::min(song.tickAtBar(firstBar + offset + 4), sectionEnd) - phrase.startTick;
            phrase.name = section.id + "/" + track.name + "/" + std::to_string(offset / 4);
            track.phrases.push_back(std::move(phrase));
        }
    }
}

bool overlaps(std::int64_t start, std::int64_t length, std::int64_t sectionStart, std::int64_t sectionEnd)
{
    // Both ranges exclude their end: start 0 with length 3840 does not overlap a section from
    // 3840. Comparing a difference avoids the sum start + length, which a huge length could
    // overflow.
    return start < sectionEnd && sectionStart - start < length;
}

void checkLockedSections(const Song& song, const Track& part)
{
    for (const Section& section : song.sections) {
        if (!section.locked)
            continue;
        const std::int64_t start = song.sectionBeginTick(section);
        const std::int64_t end = song.sectionEndTick(section);
        for (const MidiClip& clip : part.midiClips)
            if (overlaps(clip.startTick, clip.lengthTicks, start, end))
                refuse("This track contains a MIDI placement in a locked section.");
        // Audio is compared in seconds because a clip's duration comes in seconds. The small
        // tolerance keeps rounding from turning a clip that ends right at the section start into
        // an overlap.
        const double sectionSeconds = song.secondsAtTick(start);
        for (const AudioClip& clip : part.audioClips)
            if (clip.startTick < end
                && song.secondsAtTick(clip.startTick) + audioClipDurationSeconds(clip) > sectionSeconds + 0.000000001)
                refuse("This audio track contains a clip in a locked section.");
        for (const Note& note : part.notes)
            if (overlaps(note.startTick, note.lengthTicks, start, end))
                refuse("This part contains notes in a locked section. Unlock that section before removing the part.");
        // A controller value carries on into every later section.
        for (const ControllerEvent& event : part.controllers)
            if (event.tick < end)
                refuse("This part contains controller state used by a locked section. Unlock that section before "
                       "removing the part.");
        // Lanes are held by the song and matched by id. As with controllers, a point long before
        // the section counts too; only points from the section's end onwards do not.
        for (const AutomationLane& lane : song.automationLanes)
            if (lane.targetId == part.id)
                for (const AutomationPoint& point : lane.points)
                    if (point.tick < end)
                        refuse("This track contains automation used by a locked section.");
    }
}

} // namespace

// The reference points into song.tracks, so it stops being valid when that vector reallocates or
// the song is assigned.
Track& requirePart(Song& song, std::int32_t trackIndex)
{
    if (trackIndex < 0 || static_cast<std::size_t>(trackIndex) >= song.tracks.size())
        refuse("Select an existing part before editing.");
    return song.tracks[static_cast<std::size_t>(trackIndex)];
}

std::string trimWhitespace(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

// Writes nothing: it throws on the first blocking issue, and the caller assigns its copy
// afterwards.
void applySongEdit(const Song& song)
{
    for (const SongIssue& issue : validateSong(song))
        if (issue.blocking)
            refuse("The edit was not applied: " + issue.message);
}

// Returns how many sends went and adds their ids to the set, which can gather them over several
// calls.
std::size_t removeSendsTo(std::vector<Send>& sends, const std::string& destinationId,
                          std::unordered_set<std::string>& removed)
{
    const std::size_t before = sends.size();
    std::erase_if(sends, [&](const Send& send) {
        if (send.targetId != destinationId)
            return false;
        removed.insert(send.id);
        return true;
    });
    return before - sends.size();
}

void addPart(Song& song, std::int32_t role, const std::string& name)
{
    if (role < 0 || role > 7)
        refuse("Choose a supported musical role for this part.");
    if (song.tracks.size() >= maxTracks)
        refuse("This project has reached the 64-track limit.");

    Track track;
    track.role = role;
    track.name = trimWhitespace(name);
    if (track.name.empty())
        track.name = trackRoleName(role);
    // Id and channel are chosen from the song before the part joins it. The name is settled
    // earlier because the starting phrases build their names from it.
    track.id = partIdentity(song);
    track.midiChannel = partChannel(song, role);
    track.program = roleDefaults[static_cast<std::size_t>(role)].program;
    track.gain = roleDefaults[static_cast<std::size_t>(role)].gain;
    if (song.patterns.empty())
        addStartingPhrases(song, track);

    Song copy = song;
    copy.tracks.push_back(track);
    if (!song.patterns.empty()) {
        const std::int64_t length = std::min(copy.lengthTicks(), copy.tickAtBar(4));
        const std::string patternId = addPattern(copy, track.name + " 1", length);
        // The part is addressed by the last index, so it must already have been appended to the
        // copy.
        placePatternClip(copy, static_cast<std::int32_t>(copy.tracks.size() - 1), patternId, 0, -1, false);
    }
    applySongEdit(copy);
    song = std::move(copy);
}

void removePart(Song& song, std::int32_t trackIndex)
{
    const Track& part = requirePart(song, trackIndex);
    if (part.sharedKit && std::any_of(song.tracks.begin(), song.tracks.end(), [&](const Track& t) {
            return t.sharedKitOwnerId == part.id;
        }))
        refuse("Remove this kit\u2019s drum part tracks before deleting their shared instrument owner.");
    if (std::any_of(song.frozenTracks.begin(), song.frozenTracks.end(), [&](const FrozenTrackPair& pair) {
            return pair.sourceTrackId == part.id || pair.audioTrackId == part.id;
        }))
        refuse("Unfreeze this instrument before removing either linked track.");
    if (song.tracks.size() < 2)
        refuse("Keep at least one part in the project.");
    if (part.locked)
        refuse("Unlock this part before removing it.");
    if (std::any_of(part.midiClips.begin(), part.midiClips.end(), [](const MidiClip& c) { return c.locked; }))
        refuse("Unlock this MIDI clip before removing its track.");
    if (std::any_of(part.audioClips.begin(), part.audioClips.end(), [](const AudioClip& c) { return c.locked; }))
        refuse("Unlock this audio clip before removing its track.");
    if (std::any_of(part.notes.begin(), part.notes.end(), [](const Note& n) { return n.locked; }))
        refuse("This part contains locked notes. Unlock them before removing it.");
    checkLockedSections(song, part);

    const std::string removedId = part.id;
    Song copy = song;
    copy.tracks.erase(copy.tracks.begin() + trackIndex);
    std::unordered_set<std::string> removedSends;
    for (Track& track : copy.tracks) {
        // Only tracks that lose a send are held to the lock and the revision limit. Their sends
        // are already gone from the copy by then, but a refusal discards that copy.
        if (removeSendsTo(track.sends, removedId, removedSends) == 0)
            continue;
        if (track.locked)
            refuse("A locked track sends audio to this track. Unlock the sending track before deleting its "
                   "destination.");
        // Incrementing the largest value would wrap round to 0.
        if (track.revision == std::numeric_limits<std::uint64_t>::max())
            refuse("A sending track has reached its revision limit.");
        ++track.revision;
    }
    for (RoutingNode& node : copy.routingNodes)
        removeSendsTo(node.sends, removedId, removedSends);
    // One locked section anywhere is enough, since no ticks are compared for a send. Sends of
    // routing nodes count too, through the shared set.
    if (!removedSends.empty()
        && std::any_of(copy.sections.begin(), copy.sections.end(), [](const Section& s) { return s.locked; }))
        refuse("Removing this routing destination would change a locked section. Unlock that section first.");
    // checkLockedSections has already refused lanes of this part with a point before a locked
    // section's end, so the lanes dropped here hold none.
    std::erase_if(copy.automationLanes, [&](const AutomationLane& lane) { return lane.targetId == removedId; });

    applySongEdit(copy);
    song = std::move(copy);
}

} // namespace velmora
