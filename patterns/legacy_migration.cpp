/*
 * Turns a track's own notes and controller events into patterns with clips that place them, and
 * builds the starting song of a new project. Migration edits a copy, region by region, then
 * validates and expands it, and assigns it to the caller's song as the last step, so an exception
 * on the way leaves that song as it was. Both paths end in expandPatterns, which needs the clips
 * and their patterns to be in the song already.
 */
#include "patterns/legacy_migration.h"

#include "instruments/sampler/starter_kits.h"
#include "model/midi_regions.h"
#include "model/note_chance_seed.h"
#include "patterns/pattern_access.h"
#include "patterns/pattern_expansion.h"
#include "patterns/pattern_validation.h"

namespace velmora {
namespace {

// A track that has clips is skipped, so repeating the migration does not convert the same track
// twice.
bool migratable(const Track& track)
{
    return track.kind == 0 && !track.sharedKit && track.midiClips.empty();
}

std::string trimBlanks(const std::string& text)
{
    constexpr const char* blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

} // namespace

void migrateTrackNotesToPatterns(Song& song, std::int32_t trackIndex)
{
    Song work = song;
    // New identities are drawn against every pattern and clip in the song, not just those of the
    // migrated track.
    IdentitySet usedPatterns;
    for (const auto& pattern : work.patterns)
        usedPatterns.insert(pattern.id);
    IdentitySet usedClips;
    for (const auto& track : work.tracks)
        for (const auto& clip : track.midiClips)
            usedClips.insert(clip.id);

    const bool singleTrack = trackIndex >= 0;
    for (std::size_t i = 0; i < work.tracks.size(); ++i) {
        // An index past the last track matches nothing; the song is then only validated and
        // expanded.
        if (singleTrack && static_cast<std::size_t>(trackIndex) != i)
            continue;
        if (!migratable(work.tracks[i]))
            continue;
        const auto regions = trackMidiRegions(work, static_cast<std::int32_t>(i));
        const Track& legacy = work.tracks[i];
        // Clips and patterns are gathered aside, so the meter window and chance seed of every
        // region are taken from a song whose track has not been changed yet.
        std::vector<MidiClip> placements;
        std::vector<MidiPattern> made;
        for (const auto& region : regions) {
            MidiPattern pattern;
            pattern.id = uniqueIdentity("pattern-" + legacy.id + "-" + region.id, usedPatterns);
            pattern.name = region.name.empty() ? legacy.name + " pattern" : region.name;
            pattern.lengthTicks = region.length;
            pattern.revision = 0;
            pattern.meters = patternMeterWindow(work, region.start, region.length);

            for (const auto index : region.noteIndices) {
                const Note& source = legacy.notes[index];
                Note note = source;
                // A note moved by itself keeps the chance outcome of its legacy place.
                if (singleTrack && source.chanceSeed == 0)
                    note.chanceSeed = static_cast<std::int32_t>(noteChanceSeed(work, legacy, source));
                // Positions become relative to the pattern: a note at tick 17280 in a region
                // starting at 15360 lands at 1920. The clip's start adds the offset back.
                note.startTick = source.startTick - region.start;
                note.regionId.clear();
                // The number is the count of notes already in the pattern, so a nameless third
                // note becomes "note-2".
                if (note.id.empty())
                    note.id = "note-" + std::to_string(pattern.notes.size());
                pattern.notes.push_back(std::move(note));
            }
            for (const auto index : region.controllerIndices) {
                ControllerEvent event = legacy.controllers[index];
                event.tick -= region.start;
                event.regionId.clear();
                if (event.id.empty())
                    event.id = "cc-" + std::to_string(pattern.controllers.size());
                pattern.controllers.push_back(std::move(event));
            }
            normalizePatternSource(pattern);

            MidiClip clip;
            // The clip keeps the region's identity where it is still free.
            clip.id = uniqueIdentity(region.id, usedClips);
            // Must be read before the pattern is moved into the list below.
            clip.patternId = pattern.id;
            clip.startTick = region.start;
            clip.lengthTicks = region.length;
            placements.push_back(std::move(clip));
            made.push_back(std::move(pattern));
        }
        auto& track = work.tracks[i];
        for (auto& clip : placements)
            track.midiClips.push_back(std::move(clip));
        for (auto& pattern : made)
            work.patterns.push_back(std::move(pattern));
    }

    // Order matters: the copy is checked first, then expanded, and replaces the song only when
    // both succeed.
    validatePatterns(work);
    expandPatterns(work);
    song = std::move(work);
}

void migrateAllTrackNotesToPatterns(Song& song)
{
    migrateTrackNotesToPatterns(song, -1);
}

Song makeBlankSong(const std::string& title, const SongSettings& settings)
{
    Song song;
    // A title made only of blanks trims to nothing and gets the default name.
    song.title = trimBlanks(title);
    if (song.title.empty())
        song.title = "Untitled project";
    song.settings = settings;
    song.tempoMode = 0;
    TempoPoint tempo;
    tempo.tick = 0;
    tempo.bpm = settings.baseTempo;
    tempo.curve = 0;
    song.tempos = {tempo};
    song.arrangementBars = 8;

    Track drums;
    drums.id = "drum-kit";
    drums.name = "Drum kit";
    drums.role = 0;
    drums.midiChannel = 9;
    drums.gain = 0.8f;
    drums.sampler = starterDrumKit();

    MidiPattern pattern;
    pattern.id = "pattern-1";
    pattern.name = "Drums 1";
    // Four bars of 3840 ticks; the clip and the loop range use the same length and must change
    // with it.
    pattern.lengthTicks = 15360;

    MidiClip clip;
    clip.id = "clip-1";
    clip.patternId = "pattern-1";
    clip.startTick = 0;
    clip.lengthTicks = 15360;
    drums.midiClips.push_back(clip);

    song.tracks.push_back(std::move(drums));
    song.patterns.push_back(std::move(pattern));
    song.loopRange = TimelineLoopRange{0, 15360};
    expandPatterns(song);
    return song;
}

} // namespace velmora
