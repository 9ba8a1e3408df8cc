/*
 * Builds in-memory songs on a grid where a 4/4 bar is 3840 ticks and a step is 240. The two note
 * builders feed the base song, and the variants copy a song passed in, so the caller's one stays
 * unchanged. The base and the unlocked copy come back expanded, but the eight-bar variant does
 * not: its caller must run expandPatterns before relying on track notes.
 */
#include "selfchecks/steps/steps_editor_check_fixtures.h"

#include "patterns/legacy_migration.h"
#include "patterns/pattern_expansion.h"
#include "project_format/project_size_limit.h"

namespace velmora::selfchecks::steps {

Note swungNote()
{
    Note swung;
    swung.id = "steps-swung";
    // 360 is step 1 at tick 240 plus the 120-tick swing delay below, so the hit belongs to column
    // 1 although it starts halfway through it.
    swung.startTick = 360;
    swung.lengthTicks = 120;
    swung.pitch = 36;
    swung.velocity = 70;
    swung.probability = 0.4f;
    swung.ratchets = 3;
    swung.swingDelayTicks = 120;
    swung.chanceSeed = 712345;
    return swung;
}

Note lockedNote()
{
    Note locked;
    locked.id = "steps-locked";
    locked.startTick = 0;
    locked.lengthTicks = 240;
    locked.pitch = 38;
    locked.velocity = 80;
    locked.locked = true;
    return locked;
}

Song baseStepsFixture()
{
    Song song = makeBlankSong("Steps desktop checks", Song{}.settings);
    MidiPattern& pattern = song.patterns.front();
    pattern.lengthTicks = 7680;
    pattern.meters = {MeterPoint{0, 4, 4, {}}};
    Note second;
    second.id = "steps-second-bar";
    second.startTick = 3840;
    second.lengthTicks = 240;
    second.pitch = 42;
    second.velocity = 95;
    pattern.notes = {lockedNote(), swungNote(), second};
    ControllerEvent a;
    a.id = "steps-cc-a";
    a.tick = 0;
    a.controller = 1;
    a.value = 32;
    ControllerEvent b;
    b.id = "steps-cc-b";
    b.tick = 3840;
    b.controller = 11;
    b.value = 96;
    pattern.controllers = {a, b};
    Track& drums = song.tracks.front();
    drums.midiClips.front().lengthTicks = 7680;
    Track other = drums;
    other.id = "steps-other-track";
    other.name = "Second kit";
    other.midiClips.front().id = "steps-other-clip";
    // This can reallocate the track list and leave the drums reference dangling, so finish using
    // drums before it.
    song.tracks.push_back(other);
    expandPatterns(song);
    checkProjectSerializable(song);
    return song;
}

Song eightBarVariant(const Song& base)
{
    Song song = base;
    MidiPattern& pattern = song.patterns.front();
    pattern.lengthTicks = 30720;
    Note first;
    first.startTick = 0;
    first.lengthTicks = 240;
    first.pitch = 36;
    first.velocity = 70;
    Note last = first;
    // 29760 is 26880, the start of bar 8, plus 2880, which is step 12 of that bar.
    last.startTick = 29760;
    last.velocity = 117;
    pattern.notes = {first, last};
    pattern.controllers.clear();
    song.arrangementBars = 8;
    song.explicitLengthTicks = 30720;
    for (Track& track : song.tracks)
        if (!track.midiClips.empty())
            track.midiClips.front().lengthTicks = 30720;
    return song;
}

Song unlockedFixture(const Song& base)
{
    Song song = base;
    for (MidiPattern& pattern : song.patterns)
        for (Note& note : pattern.notes)
            note.locked = false;
    // The copied song was expanded while its notes still had their old lock flags, so it is
    // expanded again after the change.
    expandPatterns(song);
    return song;
}

} // namespace velmora::selfchecks::steps
