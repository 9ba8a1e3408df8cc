/*
 * Builds the joined pattern from the track's expanded performance rather than from the source
 * patterns. The work runs on a copy of the song: expansion fills the track's notes and
 * controllers, those whose region is a selected clip are copied into a new pattern, and one
 * placement replaces the selected clips. A second expansion then proves that the controller stream
 * came out the same before the copy is committed.
 */
#include "patterns/clip_join.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <unordered_set>

#include "model/note_chance_seed.h"
#include "model/timing/time_base.h"
#include "patterns/legacy_migration.h"
#include "patterns/pattern_expansion.h"

namespace velmora {
namespace {

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

// Order matters here: equal events in a different sequence count as a difference. Identities and
// regions are left out because a join changes them.
bool sameControllerStream(const std::vector<ControllerEvent>& a, const std::vector<ControllerEvent>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].tick != b[i].tick || a[i].controller != b[i].controller || a[i].value != b[i].value)
            return false;
    return true;
}

} // namespace

MidiClipRef joinMidiClips(Song& song, const std::vector<MidiClipRef>& clips)
{
    if (clips.size() < 2 || clips.size() > pattern_limits::maxJoinedClips)
        refuse("Select between two and 256 MIDI clips on one track to join.");

    Song edited = song;
    const std::int32_t trackIndex = edited.patternTrackIndex(clips.front());
    migrateTrackNotesToPatterns(edited, trackIndex);
    expandPatterns(edited);
    Track& track = edited.requirePatternTrack(trackIndex);
    // A copy taken before the edit; the second expansion is compared with it.
    const std::vector<ControllerEvent> controllersBefore = track.controllers;

    // Starting from the song's end and from zero lets the first clip set both bounds. Clips at
    // 3840 to 7680 and 9600 to 11520 give t = 3840 and u = 11520, so the pattern is 7680 ticks
    // long and the gap between them is kept.
    std::int64_t t = edited.lengthTicks();
    std::int64_t u = 0;
    std::unordered_set<std::string> selected;
    for (const auto& ref : clips) {
        if (ref.trackId != track.id)
            refuse("Join MIDI clips on the same instrument track. Combine tracks to audio for a layered stem.");
        if (!selected.insert(ref.clipId).second)
            refuse("The join selection contains a duplicate clip.");
        const MidiClip& clip = edited.requireMidiClip(ref);
        requireMidiClipEditable(edited, track, clip, true);
        t = std::min(t, clip.startTick);
        u = std::max(u, clip.startTick + clip.lengthTicks);
    }
    if (t >= u || u - t > time_base::maxArrangementTicks)
        refuse("The joined source exceeds the pattern length limit.");

    MidiPattern joined;
    joined.id = makeTimedIdentity("pattern");
    joined.name = track.name + " joined";
    joined.lengthTicks = u - t;
    joined.meters = patternMeterWindow(edited, t, u - t);
    joined.revision = 0;
    for (const auto& source : track.notes) {
        if (!selected.count(source.regionId))
            continue;
        Note note = source;
        // Frozen so that a note with a probability below 1 keeps its outcome.
        note.chanceSeed = static_cast<std::int32_t>(noteChanceSeed(edited, track, source));
        // With t = 3840, a note at 9600 in the song lands at tick 5760 of the pattern. The region
        // named the old placement, so it is cleared together with the identity.
        note.startTick -= t;
        note.regionId.clear();
        note.id.clear();
        joined.notes.push_back(std::move(note));
    }
    // This includes the pedal releases that expansion added at the placements' ends.
    for (const auto& source : track.controllers) {
        if (!selected.count(source.regionId))
            continue;
        ControllerEvent event = source;
        event.tick -= t;
        event.regionId.clear();
        event.id.clear();
        joined.controllers.push_back(std::move(event));
    }
    normalizePatternSource(joined);

    MidiClip placement;
    placement.id = makeTimedIdentity("clip");
    placement.patternId = joined.id;
    placement.startTick = t;
    placement.lengthTicks = u - t;
    placement.sourceOffsetTicks = 0;
    placement.looping = false;
    placement.transpose = 0;
    placement.muted = false;
    placement.locked = false;

    std::erase_if(track.midiClips, [&](const MidiClip& clip) { return selected.count(clip.id) != 0; });
    track.midiClips.push_back(placement);
    // Checked before the increment, since an unsigned revision would wrap to zero.
    if (track.revision == std::numeric_limits<std::uint64_t>::max())
        refuse("The track revision limit was reached.");
    ++track.revision;
    // Copied out because `track` refers into `edited`, which is moved away at the end.
    const std::string trackId = track.id;

    edited.patterns.push_back(std::move(joined));
    expandPatterns(edited);
    // An unselected placement with controllers at the same ticks would change their
    // order among equal ticks.
    const Track& after = edited.tracks[static_cast<std::size_t>(trackIndex)];
    if (!sameControllerStream(after.controllers, controllersBefore))
        refuse("Joining these clips would reorder MIDI controllers against an overlapping clip. Select the "
               "overlapping clips too, then join.");

    applyPatternEdit(song, std::move(edited));
    return {trackId, placement.id};
}

} // namespace velmora
