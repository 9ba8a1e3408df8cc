/*
 * Checks makePatternPlaybackSong, which builds a separate small song that plays one pattern from
 * tick 0 on a copy of its track. It takes the source song, a track index, a pattern id and the id
 * of a reference clip. The clip sets which source tick counts as the pattern's start, and tempo
 * and automation are read from there. leadSong covers an ordinary instrument; kitSong covers a
 * drum part, for which the kit's other parts and its controllers are taken from the same window.
 * Both fixtures end with expandPatterns, and cases that add clips later call it again.
 */
#include <gtest/gtest.h>

#include "pattern_fixtures.h"
#include "patterns/pattern_expansion.h"
#include "patterns/pattern_playback.h"

namespace velmora {
namespace {

using namespace velmora::testing;

AutomationLane rampLane(const std::string& id, const std::string& target)
{
    AutomationLane lane;
    lane.id = id;
    lane.targetId = target;
    AutomationPoint first;
    first.tick = 0;
    first.value = 0.0;
    first.id = id + "-a";
    AutomationPoint last;
    // The points lie at the two ends of the eight bars, so a shorter window has no point at its
    // end and the lane has to be cut, with a new point at 7,680.
    last.tick = 30720;
    last.value = 1.0;
    last.id = id + "-b";
    lane.points = {first, last};
    return lane;
}

// Eight bars; "lead" plays a two-bar pattern, tempo 120 then 90 from bar 2; a bus, and
// automation on the lead, the master and another track.
Song leadSong()
{
    Song song = songWithBars(8);
    Track& lead = addMidiTrack(song, "lead");
    // The derived song must clear both flags: a copied mute would silence the pattern being
    // played.
    lead.muted = true;
    lead.soloed = true;
    addMidiTrack(song, "other");
    auto& pattern = addSourcePattern(song, "leadp", 7680);
    pattern.notes = {makeNote(0, 960, 60, "n1"), makeNote(3840, 960, 64, "n2")};
    MeterPoint threeFour;
    threeFour.numerator = 3;
    pattern.meters = {threeFour};
    addClip(song, 0, "plain", "leadp", 0, 7680);
    // Offset 11,520 in a looping pattern of 7,680 is 3,840 after one full round, so pattern tick 0
    // lies at 7,680 - 3,840 = 3,840.
    addClip(song, 0, "looped", "leadp", 7680, 15360, 11520, true).transpose = 5;
    // Pattern tick 0 of this clip lies at 1,000 - 3,000 = -2,000, before the song begins.
    addClip(song, 0, "early", "leadp", 1000, 3000, 3000);
    TempoPoint fast;
    fast.tick = 0;
    fast.bpm = 120.0;
    TempoPoint slow;
    // The change at 3,840 falls exactly on the looped clip's pattern start, so that clip gives 90,
    // while a start of 0 gives 120.
    slow.tick = 3840;
    slow.bpm = 90.0;
    song.tempos = {fast, slow};
    Section section;
    section.id = "s";
    section.barCount = 8;
    song.sections = {section};
    RoutingNode bus;
    bus.id = "bus-1";
    song.routingNodes = {bus};
    Send toBus;
    toBus.id = "send-bus";
    toBus.targetId = "bus-1";
    Send toOther;
    toOther.id = "send-other";
    toOther.targetId = "other";
    song.tracks[0].sends = {toOther, toBus};
    song.automationLanes = {rampLane("lane-lead", "lead"), rampLane("lane-master", ""),
                            rampLane("lane-other", "other")};
    expandPatterns(song);
    return song;
}

TEST(PatternPlayback, PlaysThePatternFromTickZeroOnACopyOfTheTrack)
{
    const Song source = leadSong();
    const Song derived = makePatternPlaybackSong(source, 0, "leadp", "");
    ASSERT_EQ(derived.tracks.size(), 1u);
    const Track& track = derived.tracks[0];
    EXPECT_EQ(track.id, "lead");
    EXPECT_FALSE(track.muted);
    EXPECT_FALSE(track.soloed);
    ASSERT_EQ(track.midiClips.size(), 1u);
    const MidiClip& clip = track.midiClips[0];
    EXPECT_EQ(clip.id, "pattern-playback");
    EXPECT_EQ(clip.startTick, 0);
    EXPECT_EQ(clip.lengthTicks, 7680);
    EXPECT_EQ(clip.transpose, 0);
    ASSERT_EQ(track.notes.size(), 2u);
    EXPECT_EQ(track.notes[1].startTick, 3840);

    ASSERT_EQ(derived.patterns.size(), 1u);
    EXPECT_EQ(derived.patterns[0], source.patterns[0]);
    EXPECT_EQ(derived.meters, source.patterns[0].meters);
    EXPECT_EQ(derived.lengthTicks(), 7680);
    // arrangementBars comes out as 7,680 / 3,840 = 2, although the pattern's own meter is 3/4.
    EXPECT_EQ(derived.arrangementBars, 2);
    EXPECT_TRUE(derived.sections.empty());
    EXPECT_EQ(derived.tempoMode, 0u);
    // One tempo is kept, the one in force at the pattern's start, although the source changes to
    // 90 at 3,840, inside the window.
    ASSERT_EQ(derived.tempos.size(), 1u);
    EXPECT_DOUBLE_EQ(derived.tempos[0].bpm, 120.0);
    EXPECT_DOUBLE_EQ(derived.settings.baseTempo, 120.0);
    ASSERT_TRUE(derived.loopRange.has_value());
    EXPECT_EQ(derived.loopRange->start, 0);
    EXPECT_EQ(derived.loopRange->end, 7680);

    // Sends to tracks outside the derived song disappear; sends to buses stay.
    ASSERT_EQ(track.sends.size(), 1u);
    EXPECT_EQ(track.sends[0].id, "send-bus");
    // The lead's and the master's lanes come along, cut to the window.
    ASSERT_EQ(derived.automationLanes.size(), 2u);
    EXPECT_EQ(derived.automationLanes[0].id, "lane-lead");
    EXPECT_EQ(derived.automationLanes[1].id, "lane-master");
    for (const std::int64_t tick : {0, 1000, 7680})
        EXPECT_NEAR(derived.automationLanes[0].valueAt(tick, -1.0), source.automationLanes[0].valueAt(tick, -1.0),
                    1e-9);
    EXPECT_EQ(derived.automationLanes[0].points.back().tick, 7680);
}

TEST(PatternPlayback, AReferencePlacementDecidesOriginTempoAndAutomation)
{
    const Song source = leadSong();
    // A looping clip at 7,680 whose offset is one and a half patterns: the pattern's
    // tick 0 lies half a pattern before the clip.
    const Song derived = makePatternPlaybackSong(source, 0, "leadp", "looped");
    EXPECT_DOUBLE_EQ(derived.tempos[0].bpm, 90.0);
    EXPECT_EQ(derived.tracks[0].midiClips[0].transpose, 0); // only drum parts keep it
    const AutomationLane& lane = derived.automationLanes[0];
    // Pattern tick 0 is source tick 3,840, so tick 2,000 here must give the source value at 5,840.
    for (const std::int64_t tick : {0, 2000, 7680})
        EXPECT_NEAR(lane.valueAt(tick, -1.0), source.automationLanes[0].valueAt(tick + 3840, -1.0), 1e-9) << tick;

    // An origin before tick 0 of the source copies from tick 0, moved to -c.
    const Song early = makePatternPlaybackSong(source, 0, "leadp", "early");
    const AutomationLane& earlyLane = early.automationLanes[0];
    ASSERT_FALSE(earlyLane.points.empty());
    // There is no automation before source tick 0, which is tick 2,000 of the pattern. Tick 7,680
    // reads the source at 7,680 - 2,000 = 5,680.
    EXPECT_EQ(earlyLane.points.front().tick, 2000);
    EXPECT_EQ(earlyLane.points.back().tick, 7680);
    EXPECT_NEAR(earlyLane.valueAt(7680, -1.0), source.automationLanes[0].valueAt(5680, -1.0), 1e-9);
    EXPECT_DOUBLE_EQ(early.tempos[0].bpm, 120.0);
}

TEST(PatternPlayback, RefusalsInOrder)
{
    Song source = leadSong();
    Track audio;
    audio.id = "audio";
    audio.kind = 1;
    source.tracks.push_back(audio);
    addSourcePattern(source, "other-pattern", 3840);
    addClip(source, 1, "elsewhere", "leadp", 0, 3840);
    expandPatterns(source);
    Song broken = source;
    broken.patterns[0].lengthTicks = 0;
    struct Case {
        const char* what;
        const Song* song;
        std::int32_t track;
        std::string pattern;
        std::string reference;
        const char* expected;
    };
    // The cases store pointers from c_str, so this string has to outlive the table.
    const std::string changed =
        "The pattern's automation reference placement changed. Select the pattern placement again.";
    // Where an entry breaks several rules, the earliest check wins. The second names an unknown
    // pattern and clip too, but the track is reported; the fourth reports the pattern and the
    // fifth its length, both ahead of the unknown clip.
    const Case cases[] = {
        {"negative index", &source, -1, "leadp", "", "Select a MIDI instrument for pattern playback."},
        {"past the end", &source, 3, "gone", "x", "Select a MIDI instrument for pattern playback."},
        {"audio track", &source, 2, "leadp", "", "Select a MIDI instrument for pattern playback."},
        {"missing pattern", &source, 0, "gone", "x", "The MIDI pattern no longer exists."},
        {"bad length", &broken, 0, "leadp", "x", "The pattern has an invalid source length."},
        {"no such placement", &source, 0, "leadp", "x", changed.c_str()},
        {"placement on another track", &source, 0, "leadp", "elsewhere", changed.c_str()},
        {"placement of another pattern", &source, 0, "other-pattern", "plain", changed.c_str()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal([&] { makePatternPlaybackSong(*c.song, c.track, c.pattern, c.reference); }), c.expected)
            << c.what;
}

// A kit owner with three separated parts (kick, snare, hat) and a lead track before it.
Song kitSong()
{
    Song song = songWithBars(8);
    addMidiTrack(song, "lead");
    Track& owner = addMidiTrack(song, "kit");
    owner.sharedKit = true;
    // The owner's own note must not reach the derived song, where the parts supply the notes.
    owner.notes = {makeNote(0, 10, 36, "left-over")};
    const char* parts[] = {"kick", "snare", "hat"};
    const std::int32_t pads[] = {36, 38, 42};
    for (int i = 0; i < 3; ++i) {
        Track& part = addMidiTrack(song, parts[i]);
        part.sharedKitOwnerId = "kit";
        part.kitPadNote = pads[i];
        part.soloed = i == 0;
    }
    // Measured from 7,680, c1 to c4 are history and c5 to c7 fall inside the window. Controller 64
    // changes three times before the window, and its last value, 100, is the one to carry over.
    auto& source = addSourcePattern(song, "kit-source", 30720);
    source.controllers = {makeController(1000, 64, 127, "c1"), makeController(2000, 1, 50, "c2"),
                          makeController(5000, 64, 0, "c3"),   makeController(7000, 64, 100, "c4"),
                          makeController(8000, 66, 127, "c5"), makeController(9000, 64, 0, "c6"),
                          makeController(9500, 66, 0, "c7")};
    MidiClip backup;
    backup.id = "kit-backup";
    backup.patternId = "kit-source";
    backup.lengthTicks = 30720;
    song.tracks[1].kitSourceBackups = {backup};

    addSourcePattern(song, "kick-p", 3840).notes = {makeNote(0, 100, 36, "k")};
    auto& snare = addSourcePattern(song, "snare-p", 3840);
    // The source note has pitch 0 and the clip adds 38, so the part needs the clip's transpose to
    // reach its pad note.
    snare.notes = {makeNote(960, 100, 0, "s")};
    snare.notes[0].probability = 0.5f;
    addSourcePattern(song, "hat-p", 960).notes = {makeNote(0, 100, 42, "h"), makeNote(480, 100, 42, "h2")};
    addClip(song, 2, "kick-clip", "kick-p", 7680, 3840);
    // This clip starts at 15,360, after the window ends at 11,520, and must add nothing.
    addClip(song, 2, "kick-late", "kick-p", 15360, 3840);
    addClip(song, 3, "snare-clip", "snare-p", 7680, 3840).transpose = 38;
    addClip(song, 4, "hat-clip", "hat-p", 0, 15360, 0, true);
    // A long kick note that starts before the window is cut to it.
    addSourcePattern(song, "kick-long", 3840).notes = {makeNote(0, 1000, 36, "long")};
    // The note runs from 7,000 to 8,000, so 320 ticks remain after the window opens at 7,680.
    addClip(song, 2, "kick-tail", "kick-long", 7000, 1000);
    expandPatterns(song);
    return song;
}

TEST(PatternPlayback, ADrumPartBringsTheWholeKit)
{
    const Song source = kitSong();
    // Index 3 is the snare part. Its clip starts at 7,680, which sets the window for the whole
    // kit, and the lead track is left out because it does not belong to the kit.
    const Song derived = makePatternPlaybackSong(source, 3, "snare-p", "");
    ASSERT_EQ(derived.tracks.size(), 4u);
    EXPECT_EQ(derived.tracks[0].id, "kit");
    EXPECT_EQ(derived.tracks[1].id, "kick");
    EXPECT_EQ(derived.tracks[2].id, "snare");
    EXPECT_EQ(derived.tracks[3].id, "hat");
    for (const auto& track : derived.tracks)
        EXPECT_FALSE(track.soloed) << track.id;

    const Track& snare = derived.tracks[2];
    EXPECT_FALSE(snare.muted);
    ASSERT_EQ(snare.midiClips.size(), 1u);
    EXPECT_EQ(snare.midiClips[0].id, "pattern-playback");
    EXPECT_EQ(snare.midiClips[0].transpose, 38); // the clip's move to the pad note
    ASSERT_EQ(snare.notes.size(), 1u);
    EXPECT_EQ(snare.notes[0].pitch, 38);
    EXPECT_EQ(snare.notes[0].startTick, 960);

    // The other parts are muted and play their own notes of the window 7,680 to 11,520.
    const Track& kick = derived.tracks[1];
    EXPECT_TRUE(kick.muted);
    ASSERT_EQ(kick.midiClips.size(), 1u);
    EXPECT_EQ(kick.midiClips[0].id.rfind("clip-audition-", 0), 0u);
    const MidiPattern* kickWindow = derived.findPattern(kick.midiClips[0].patternId);
    ASSERT_NE(kickWindow, nullptr);
    EXPECT_EQ(kickWindow->id.rfind("pattern-audition-", 0), 0u);
    EXPECT_EQ(kickWindow->name, "kick");
    EXPECT_EQ(kickWindow->lengthTicks, 3840);
    ASSERT_EQ(kickWindow->notes.size(), 2u);
    for (const auto& note : kickWindow->notes) {
        EXPECT_EQ(note.startTick, 0);
        EXPECT_NE(note.chanceSeed, 0);
        EXPECT_FALSE(note.id.empty());
    }
    // Both notes start at tick 0 with the same pitch, so the sum is checked and their order is
    // left open.
    EXPECT_EQ(kickWindow->notes[0].lengthTicks + kickWindow->notes[1].lengthTicks, 100 + 320); // cut at 7,680
    const Track& hat = derived.tracks[3];
    EXPECT_TRUE(hat.muted);
    const MidiPattern* hatWindow = derived.findPattern(hat.midiClips[0].patternId);
    ASSERT_NE(hatWindow, nullptr);
    // The 960-tick hat pattern repeats four times in 3,840 ticks, with two notes each time.
    EXPECT_EQ(hatWindow->notes.size(), 8u);

    // The owner carries the kit-wide controller state at the window's start.
    const Track& owner = derived.tracks[0];
    EXPECT_FALSE(owner.muted);
    EXPECT_TRUE(owner.notes.empty());
    EXPECT_TRUE(owner.controllers.empty());
    // The controllers travel in a pattern behind a new backup clip on the owner, which replaces
    // kit-backup, and not in the owner's own controller list.
    ASSERT_EQ(owner.kitSourceBackups.size(), 1u);
    EXPECT_EQ(owner.kitSourceBackups[0].id.rfind("kit-control-clip-", 0), 0u);
    const MidiPattern* controls = derived.findPattern(owner.kitSourceBackups[0].patternId);
    ASSERT_NE(controls, nullptr);
    EXPECT_EQ(controls->name, "Kit controller context");
    EXPECT_EQ(controls->id.rfind("kit-controls-", 0), 0u);
    struct Event {
        std::int64_t tick;
        std::int32_t controller;
        std::int32_t value;
    };
    // The last values before 7,680 are set at tick 0. Later events move back by 7,680: 8,000
    // becomes 320, 9,000 becomes 1,320 and 9,500 becomes 1,820.
    const Event expected[] = {{0, 64, 100}, {0, 1, 50}, {320, 66, 127}, {1320, 64, 0}, {1820, 66, 0}};
    ASSERT_EQ(controls->controllers.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(controls->controllers[i].tick, expected[i].tick) << i;
        EXPECT_EQ(controls->controllers[i].controller, expected[i].controller) << i;
        EXPECT_EQ(controls->controllers[i].value, expected[i].value) << i;
        EXPECT_FALSE(controls->controllers[i].id.empty());
    }
    // The source patterns come along.
    EXPECT_NE(derived.findPattern("kit-source"), nullptr);
}

TEST(PatternPlayback, AnOrdinaryTrackNeverTransposes)
{
    Song source = kitSong();
    addSourcePattern(source, "lead-p", 3840).notes = {makeNote(0, 100, 60, "l")};
    addClip(source, 0, "lead-up", "lead-p", 0, 3840).transpose = 12;
    expandPatterns(source);
    // The reference clip is raised by 12, yet the note is heard at 60, not 72; the snare above, a
    // kit part, does keep its clip's transpose. The lead track also brings no kit along, so one
    // track results.
    const Song derived = makePatternPlaybackSong(source, 0, "lead-p", "lead-up");
    ASSERT_EQ(derived.tracks.size(), 1u);
    EXPECT_EQ(derived.tracks[0].notes[0].pitch, 60);
}

} // namespace
} // namespace velmora
