/*
 * Each edit copies the song, resolves its clip, track or pattern in the copy, checks ranges and
 * locks, changes the placement or pattern lists and hands the copy to applyPatternEdit. The checks
 * therefore come before the commit, and a throw only discards the copy. References into the copy
 * are taken after any migration of legacy content, and results are stored before the objects they
 * come from are moved.
 */
#include "patterns/clip_placement.h"

#include <algorithm>
#include <stdexcept>

#include "patterns/legacy_migration.h"
#include "patterns/pattern_expansion.h"

namespace velmora {
namespace {

[[noreturn]] void refuse(const char* message)
{
    throw std::runtime_error(message);
}

[[noreturn]] void refuseRange()
{
    refuse("Place the pattern inside the arrangement.");
}

// Notes, controllers or phrases count as legacy only while the track has no MIDI clips; with clips
// present the same lists do not trigger a migration.
bool hasLegacyContent(const Track& track)
{
    return track.midiClips.empty() && (!track.notes.empty() || !track.controllers.empty() || !track.phrases.empty());
}

// Empties the three lists that hasLegacyContent tests, so a later placement on this track does not
// migrate leftovers into patterns.
void clearPerformance(Track& track)
{
    track.notes.clear();
    track.controllers.clear();
    track.phrases.clear();
}

void removeClips(Track& track, const std::string& clipId)
{
    auto& clips = track.midiClips;
    clips.erase(std::remove_if(clips.begin(), clips.end(), [&](const MidiClip& c) { return c.id == clipId; }),
                clips.end());
}

// The pattern track that holds the referenced clip, found after requireMidiClip.
Track& clipTrack(Song& song, const MidiClipRef& ref)
{
    return song.requirePatternTrack(song.patternTrackIndex(ref));
}

} // namespace

std::string addPattern(Song& song, const std::string& name, std::int64_t lengthTicks)
{
    Song work = song;
    MidiPattern pattern;
    pattern.id = makeTimedIdentity("pattern");
    pattern.name = name.empty() ? "New pattern" : name;
    pattern.lengthTicks = lengthTicks;
    pattern.revision = 0;
    pattern.meters = patternMeterWindow(work, 0, lengthTicks);
    // Saved before the pattern is moved into the list.
    const std::string id = pattern.id;
    work.patterns.push_back(std::move(pattern));
    applyPatternEdit(song, std::move(work));
    return id;
}

MidiClipRef placePatternClip(Song& song, std::int32_t trackIndex, const std::string& patternId, std::int64_t position,
                             std::int64_t length, bool looping)
{
    Song work = song;
    if (hasLegacyContent(work.requirePatternTrack(trackIndex)))
        migrateTrackNotesToPatterns(work, trackIndex);
    Track& track = work.requirePatternTrack(trackIndex);
    const MidiPattern& pattern = work.requirePattern(patternId);
    // Only a negative length means the pattern's own; zero goes on to the range check and is
    // refused.
    if (length < 0)
        length = pattern.lengthTicks;
    const std::int64_t songLength = work.lengthTicks();
    // Compares the room left with the length instead of adding position and length, which could
    // overflow for a huge length. In a song of 38400 ticks, position 36000 leaves 2400, so a
    // length of 3840 is refused.
    if (position < 0 || position >= songLength || length <= 0 || songLength - position < length)
        refuseRange();
    work.requirePatternUnlocked(track, position, position + length);

    MidiClip clip;
    clip.id = makeTimedIdentity("clip");
    clip.patternId = patternId;
    clip.startTick = position;
    clip.lengthTicks = length;
    clip.looping = looping;
    // Built while `clip` still holds its identity; the next line moves it away.
    MidiClipRef ref{track.id, clip.id};
    track.midiClips.push_back(std::move(clip));
    applyPatternEdit(song, std::move(work));
    return ref;
}

MidiClipRef moveMidiClip(Song& song, const MidiClipRef& ref, std::int64_t destinationTick, bool copy,
                         std::int32_t destinationTrackIndex)
{
    Song work = song;
    // A copy, not a reference: the original is erased from its track below while this one is still
    // needed.
    MidiClip moved = work.requireMidiClip(ref);
    const std::int32_t source = work.patternTrackIndex(ref);
    const std::int32_t destination = destinationTrackIndex < 0 ? source : destinationTrackIndex;

    if (hasLegacyContent(work.requirePatternTrack(destination)))
        migrateTrackNotesToPatterns(work, destination);
    // Comes before the range and lock checks, so a move that changes nothing is not refused by
    // them. The working copy is dropped.
    if (!copy && destination == source && destinationTick == moved.startTick)
        return ref;

    const std::int64_t songLength = work.lengthTicks();
    if (destinationTick < 0 || destinationTick >= songLength || songLength - destinationTick < moved.lengthTicks)
        refuseRange();
    const auto s = static_cast<std::size_t>(source);
    const auto d = static_cast<std::size_t>(destination);
    // The source clip is checked for a copy as well as for a move, then the destination range is
    // checked on its own track.
    requireMidiClipEditable(work, work.tracks[s], moved, true);
    work.requirePatternUnlocked(work.tracks[d], destinationTick, destinationTick + moved.lengthTicks);

    // A move keeps the clip's identity, so existing references by clip id still match on the same
    // track. A copy needs a fresh one, but keeps the pattern id and so stays linked.
    if (copy)
        moved.id = makeTimedIdentity("clip");
    else
        removeClips(work.tracks[s], moved.id);
    moved.startTick = destinationTick;
    const MidiClipRef result{work.tracks[d].id, moved.id};
    work.tracks[d].midiClips.push_back(std::move(moved));
    // A track left without clips must not keep a stale performance as legacy content.
    if (d != s && work.tracks[s].midiClips.empty())
        clearPerformance(work.tracks[s]);
    applyPatternEdit(song, std::move(work));
    return result;
}

void deleteMidiClip(Song& song, const MidiClipRef& ref)
{
    Song work = song;
    // Held by value because removeClips compares against this id while it shifts the elements of
    // the very list the clip came from.
    const MidiClip clip = work.requireMidiClip(ref);
    Track& track = clipTrack(work, ref);
    requireMidiClipEditable(work, track, clip, true);
    removeClips(track, clip.id);
    if (track.midiClips.empty())
        clearPerformance(track);
    applyPatternEdit(song, std::move(work));
}

void removePattern(Song& song, const std::string& patternId)
{
    if (!song.findPattern(patternId))
        refuse("The MIDI pattern no longer exists.");
    // Backups are searched separately from the placement count, and first, so a pattern held by
    // both is refused with the backup message.
    for (const auto& track : song.tracks)
        for (const auto& backup : track.kitSourceBackups)
            if (backup.patternId == patternId)
                refuse("This pattern is retained in a shared drum kit source backup.");
    if (song.patternPlacementCount(patternId) > 0)
        refuse("Remove all placements before removing this pattern from the browser.");
    Song work = song;
    auto& patterns = work.patterns;
    patterns.erase(
        std::remove_if(patterns.begin(), patterns.end(), [&](const MidiPattern& p) { return p.id == patternId; }),
        patterns.end());
    applyPatternEdit(song, std::move(work));
}

std::string makePatternVariation(Song& song, const MidiClipRef& ref)
{
    Song work = song;
    MidiClip& clip = work.requireMidiClip(ref);
    requireMidiClipEditable(work, clipTrack(work, ref), clip, false);
    // A full copy under a new identity. Only this placement is pointed at it; other placements
    // keep the old pattern, which stays in the song even if nothing plays it any more.
    MidiPattern variation = work.requirePattern(clip.patternId);
    variation.id = makeTimedIdentity("pattern");
    variation.name += " variation";
    variation.revision = 0;
    clip.patternId = variation.id;
    const std::string id = variation.id;
    work.patterns.push_back(std::move(variation));
    applyPatternEdit(song, std::move(work));
    return id;
}

MidiClipRef splitMidiClip(Song& song, const MidiClipRef& ref, std::int64_t splitTick)
{
    Song work = song;
    MidiClip& clip = work.requireMidiClip(ref);
    Track& track = clipTrack(work, ref);
    const std::int64_t P = clip.startTick;
    const std::int64_t T = clip.lengthTicks;
    // Both edges are excluded so that neither part gets a length of zero: a clip from 3840 to 7680
    // can be split from 3841 to 7679.
    if (!(P < splitTick && splitTick < P + T))
        refuse("Split inside the MIDI clip, away from its edges.");
    requireMidiClipEditable(work, track, clip, true);

    // The offset is not reduced modulo the pattern length: on a loop the window is read
    // modulo the length anyway, and without one the sum is the pattern tick at the split.
    MidiClip right = clip;
    right.id = makeTimedIdentity("clip");
    right.startTick = splitTick;
    right.lengthTicks = P + T - splitTick;
    // For a clip at 3840 with length 3840 and offset 960, a split at 5760 leaves 1920 ticks on the
    // left; the right part starts at 5760 with length 1920 and offset 960 + 1920 = 2880.
    right.sourceOffsetTicks = clip.sourceOffsetTicks + (splitTick - P);
    clip.lengthTicks = splitTick - P;
    const MidiClipRef result{ref.trackId, right.id};
    track.midiClips.push_back(std::move(right)); // `clip` is not used past this point
    applyPatternEdit(song, std::move(work));
    return result;
}

void trimMidiClip(Song& song, const MidiClipRef& ref, std::int64_t startTick, std::int64_t endTick)
{
    Song work = song;
    MidiClip& clip = work.requireMidiClip(ref);
    Track& track = clipTrack(work, ref);
    if (startTick == clip.startTick && endTick == clip.startTick + clip.lengthTicks)
        return;
    if (!(startTick >= 0 && startTick < endTick && endTick <= work.lengthTicks()))
        refuse("Trim inside the arrangement.");
    requireMidiClipEditable(work, track, clip, true);
    // The new range is checked too, since a trim can also extend the clip beyond its old edges.
    work.requirePatternUnlocked(track, startTick, endTick);
    // The offset moves by as much as the start, which keeps the notes at their song ticks: from
    // 3840 to 4800 adds 960. It must be updated before startTick is overwritten, or the difference
    // would be zero.
    clip.sourceOffsetTicks += startTick - clip.startTick;
    clip.startTick = startTick;
    clip.lengthTicks = endTick - startTick;
    applyPatternEdit(song, std::move(work));
}

} // namespace velmora
