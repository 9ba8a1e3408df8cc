/*
 * Calls one Song member after another on a one-track song and checks a simple result for most of
 * them. Time conversions come first, then tempo and meter edits, then lookups and lock rules. The
 * edits change the length and the timing maps, so the song is rebuilt before the lookups. The
 * expected numbers rest on 4/4 bars of 3840 ticks, which makes a quarter note 960 ticks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "model/timing/meter_map.h"
#include "model/song.h"
#include "model/timing/tempo_timeline.h"

// This program links the model library and what lies below it only, so calling
// every member the model headers declare proves that the model defines them all:
// a member defined in a higher folder would leave this program unlinkable.

namespace velmora {
namespace {

Song oneTrackSong()
{
    Song song;
    song.arrangementBars = 8;
    song.sections.push_back(Section{"verse", "Verse", 0, 0, 8});
    Track track;
    track.id = "keys";
    track.kind = 0;
    MidiClip clip;
    clip.id = "clip";
    clip.patternId = "riff";
    // The clip fills the second bar, ticks 3840 to 7680, and is exactly as long as its pattern.
    clip.startTick = 3840;
    clip.lengthTicks = 3840;
    track.midiClips.push_back(clip);
    song.tracks.push_back(track);
    MidiPattern pattern;
    pattern.id = "riff";
    pattern.lengthTicks = 3840;
    song.patterns.push_back(pattern);
    return song;
}

TEST(SongMembers, EveryMemberIsDefinedByTheModel)
{
    Song song = oneTrackSong();
    // A const view of the same object, so that calls through it pick the const overloads. It stays
    // valid when song is assigned again below, because the object itself remains.
    const Song& reader = song;
    const MidiClipRef ref{"keys", "clip"};

    // Time base and length.
    EXPECT_EQ(song.lengthTicks(), 8 * 3840);
    EXPECT_EQ(song.barCount(), 8);
    // Bars count from zero, so tick 3840 opens bar 1 and bar 2 starts at 2 * 3840 = 7680.
    EXPECT_EQ(song.barAtTick(3840), 1);
    EXPECT_EQ(song.tickAtBar(2), 7680);
    EXPECT_EQ(song.chordStartTick(Chord{3}), 3 * 3840);
    EXPECT_DOUBLE_EQ(song.tempoAtTick(0), 120.0);
    // At 120 beats per minute a quarter note of 960 ticks lasts 60 / 120 = 0.5 seconds, so 1920
    // ticks take 1.0.
    EXPECT_DOUBLE_EQ(song.secondsAtTick(960), 0.5);
    EXPECT_EQ(song.tickAtSeconds(0.5), 960);
    EXPECT_EQ(song.meterMap().nextBarTick(0), 3840);
    EXPECT_DOUBLE_EQ(song.tempoTimeline().secondsAtTick(1920), 1.0);
    EXPECT_EQ(song.sectionBeginTick(song.sections[0]), 0);
    EXPECT_EQ(song.sectionEndTick(song.sections[0]), 8 * 3840);

    // Tempo and meter edits.
    song.extendToTick(9 * 3840);
    song.extendLengthTo(10 * 3840);
    // Only a lower bound is checked, ten bars of 3840 ticks.
    EXPECT_GE(song.lengthTicks(), 10 * 3840);
    song.resolveTimelineAnchors();
    song.refreshBarsFromAnchors();
    song.setTempo(0, 3840, 100.0);
    song.scaleTempo(1.2);
    song.setTempoRange(std::vector<TempoPoint>{TempoPoint{0, 90.0}}, 0, 3840);
    // This is the last tempo edit, so the 130 read back is its own value and not a product of the
    // scaling or range edits before it.
    song.setTempoPoint(3840, 130.0, TempoCurve::Step);
    EXPECT_DOUBLE_EQ(song.tempoAtTick(3840), 130.0);
    song.addMeterPoint(MeterPoint{3840, 3, 4}, true);
    song.setMeterRange(std::vector<MeterPoint>{MeterPoint{0, 4, 4}}, 0, 3840);

    // Pattern, clip and track lookups, and their lock rules.
    song = oneTrackSong();
    EXPECT_EQ(reader.findPattern("riff"), &song.patterns[0]);
    EXPECT_EQ(song.findPattern("none"), nullptr);
    EXPECT_EQ(&reader.requirePattern("riff"), &song.patterns[0]);
    EXPECT_EQ(&song.requirePattern("riff"), &song.patterns[0]);
    EXPECT_EQ(reader.findMidiClip(ref), &song.tracks[0].midiClips[0]);
    EXPECT_EQ(song.patternTrackIndex(ref), 0);
    EXPECT_EQ(&reader.requirePatternTrack(0), &song.tracks[0]);
    EXPECT_EQ(&song.requirePatternTrack(0), &song.tracks[0]);
    EXPECT_EQ(&song.requireMidiClip(ref), &song.tracks[0].midiClips[0]);
    EXPECT_EQ(song.patternPlacementCount("riff"), 1u);
    // The song's only section is unlocked, so these lock checks have nothing to refuse.
    EXPECT_NO_THROW(song.requirePatternUnlocked(song.tracks[0], 0, 3840));
    EXPECT_NO_THROW(song.requirePatternPlacementsEditable("riff"));
    EXPECT_NO_THROW(requireMidiClipEditable(song, song.tracks[0], song.tracks[0].midiClips[0], true));
    EXPECT_EQ(song.patterns[0].placementOrigin(song.tracks[0].midiClips[0]), 3840);
    EXPECT_EQ(reader.findTrack("keys"), &song.tracks[0]);
    EXPECT_EQ(song.findTrack("none"), nullptr);
    EXPECT_EQ(song.uniqueTrackIndex("keys"), 0);

    // The checks of note edits and MIDI regions.
    EXPECT_EQ(&reader.requireMidiInstrumentTrack(0), &song.tracks[0]);
    EXPECT_EQ(&reader.requireMidiPart(0), &song.tracks[0]);
    EXPECT_EQ(&song.requireMidiPart(0), &song.tracks[0]);
    Note note;
    note.startTick = 0;
    note.lengthTicks = 960;
    EXPECT_NO_THROW(song.requireNoteInArrangement(note));
    // The note covers ticks 0 to 960 and does lie inside the verse section. The answer is false
    // because that section is not locked.
    EXPECT_FALSE(song.noteTouchesLockedSection(note));

    AutomationLane lane;
    // Only the owner is set, and the lane's other fields keep their defaults.
    lane.targetId = "keys";
    EXPECT_TRUE(song.hasAutomationTarget(lane));
}

} // namespace
} // namespace velmora
