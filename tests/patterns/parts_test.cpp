/*
 * Exercises addPart, removePart and applySongEdit on small songs built by shared fixtures and the
 * local helpers. Where a copy is taken just before a refused call, the song is compared with it
 * afterwards, so a half-done change fails the test as surely as a wrong message. The removal table
 * applies one change to a new two-track song per row, and a row that breaks two rules shows which
 * check comes first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/audio_clip_fixtures.h"
#include "patterns/parts.h"
#include "patterns/song_validation.h"
#include "validation_fixtures.h"

namespace velmora {
namespace {

using namespace validation_tests;

// Clones the first track, so the result has count tracks only because validSong supplies one to
// begin with. The clones get the ids x1, x2 and so on, since plain copies would share an id.
Song songOfTracks(std::size_t count)
{
    Song song = validSong(8);
    song.tracks[0].role = 4;
    for (std::size_t i = 1; i < count; ++i) {
        Track track = song.tracks[0];
        track.id = "x" + std::to_string(i);
        song.tracks.push_back(track);
    }
    return song;
}

TEST(Parts, AddPartNamesIdentitiesAndRoleValues)
{
    Song song = validSong(8);
    song.tracks[0].id = "part-0";
    Track other = song.tracks[0];
    other.id = "part-2";
    song.tracks.push_back(other);

    // The ids part-0 and part-2 are taken, so the gap at part-1 is filled before the numbering
    // goes on to part-3 below. A name made up of whitespace counts as empty, and the role's own
    // name is used.
    addPart(song, 3, " \t \r\n");
    const Track& bass = song.tracks.back();
    EXPECT_EQ(bass.name, "Bass");
    EXPECT_EQ(bass.id, "part-1");
    EXPECT_EQ(bass.program, 38);
    EXPECT_EQ(bass.gain, 0.69f);
    EXPECT_EQ(bass.role, 3);

    addPart(song, 6, "  Strings\t");
    EXPECT_EQ(song.tracks.back().name, "Strings");
    EXPECT_EQ(song.tracks.back().id, "part-3");
    EXPECT_EQ(song.tracks.back().program, 89);

    const Song before = song;
    EXPECT_EQ(refusal([&] { addPart(song, 8, "x"); }), "Choose a supported musical role for this part.");
    EXPECT_EQ(refusal([&] { addPart(song, -1, "x"); }), "Choose a supported musical role for this part.");
    EXPECT_EQ(song, before);
}

TEST(Parts, SixtyFourPartsAtMost)
{
    // The 64th track still goes in; the 65th is refused and the list stays at 64.
    Song song = songOfTracks(63);
    addPart(song, 4, "");
    EXPECT_EQ(song.tracks.size(), 64u);
    const Song before = song;
    EXPECT_EQ(refusal([&] { addPart(song, 4, ""); }), "This project has reached the 64-track limit.");
    EXPECT_EQ(song, before);
}

TEST(Parts, MidiChannels)
{
    struct Case {
        const char* name;
        std::size_t tracks;
        std::vector<std::int32_t> used;
        std::int32_t role;
        std::int32_t channel;
    };
    // Channel 9 goes to the drum roles 0, 1 and 2, which leaves fifteen for the other parts. Once
    // all of those are taken, the track count before the add picks one by remainder: 20 % 15 = 5
    // gives entry 5, channel 5, while 24 % 15 = 9 gives entry 9, which is channel 10 because the
    // list skips 9.
    const std::vector<std::int32_t> allButNine = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15};
    const std::vector<Case> cases = {
        {"bass after channels 0-8", 9, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 3, 10},
        {"all used, 20 tracks", 20, allButNine, 3, 5},
        {"all used, 24 tracks", 24, allButNine, 3, 10},
        {"kick", 1, {}, 0, 9},
        {"snare", 1, {}, 1, 9},
        {"hats", 1, {}, 2, 9},
        {"first free", 3, {0, 2, 9}, 5, 1},
    };
    for (const Case& c : cases) {
        Song song = songOfTracks(c.tracks);
        // Repeats the row's channels over its tracks. A row needs at least as many tracks as
        // listed channels, or some of them would never be in use.
        for (std::size_t i = 0; i < song.tracks.size(); ++i)
            song.tracks[i].midiChannel = c.used.empty() ? 0 : c.used[i % c.used.size()];
        if (c.used.empty())
            song.tracks[0].midiChannel = 0;
        addPart(song, c.role, "");
        EXPECT_EQ(song.tracks.back().midiChannel, c.channel) << c.name;
    }
}

TEST(Parts, StartingPhrasesOrPattern)
{
    Song song = validSong(13);
    // Bars 0 to 7 belong to s1 and bars 8 to 12 to the chorus. Phrases are cut into four-bar
    // pieces that restart at each section, so the chorus gives bars 8 to 11 and then a single bar
    // starting at 12 * 3840 = 46080.
    song.sections[0].barCount = 8;
    Section chorus = song.sections[0];
    // The copy keeps the first section's name and changes its id, so the phrase name chorus/Pad/0
    // proves that the prefix is the id.
    chorus.id = "chorus";
    chorus.startBar = 8;
    chorus.barCount = 5;
    song.sections.push_back(chorus);
    song.tracks[0].role = 4;
    addPart(song, 6, "Pad");
    const auto& phrases = song.tracks.back().phrases;
    ASSERT_EQ(phrases.size(), 4u);
    EXPECT_EQ(phrases[0].name, "s1/Pad/0");
    EXPECT_EQ(phrases[1].name, "s1/Pad/1");
    EXPECT_EQ(phrases[1].startTick, 4 * 3840);
    EXPECT_EQ(phrases[1].lengthTicks, 4 * 3840);
    EXPECT_EQ(phrases[2].name, "chorus/Pad/0");
    EXPECT_EQ(phrases[3].startTick, 12 * 3840);
    EXPECT_EQ(phrases[3].lengthTicks, 3840);
    EXPECT_TRUE(phrases[3].id.empty());

    Song patterned = drumSong();
    addPart(patterned, 3, "Sub");
    const Track& sub = patterned.tracks.back();
    for (const Phrase& phrase : sub.phrases)
        EXPECT_FALSE(phrase.name.starts_with("s1/")) << "no starting phrases beside patterns";
    // In a song that uses patterns, the new part starts with a placed four-bar pattern instead.
    // The clip refers to it by id, so its length is read from the pattern found in the song.
    ASSERT_EQ(sub.midiClips.size(), 1u);
    const MidiPattern* first = patterned.findPattern(sub.midiClips[0].patternId);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, "Sub 1");
    EXPECT_EQ(first->lengthTicks, 4 * 3840);
    EXPECT_EQ(sub.midiClips[0].startTick, 0);
}

TEST(Parts, TheGateRefusesWithTheFirstBlockingFinding)
{
    Song song = validSong(10);
    song.chords.resize(8); // advisory only
    EXPECT_NO_THROW(applySongEdit(song));
    // Pitch classes run from 0 to 11, so both values are out of range. The key is set first, yet
    // the message names the tempo: the order of the findings decides, and one reason is reported
    // at a time.
    song.settings.keyPitchClass = 12;
    song.settings.baseTempo = -1;
    EXPECT_EQ(refusal([&] { applySongEdit(song); }),
              "The edit was not applied: Tempo must be a positive finite value.");
}

// Two tracks are the fewest that let a removal succeed, since the only part can't be removed. The
// second has index 1 and the id t2, which the rows use in sends, lanes and outputs.
Song removable()
{
    Song song = validSong(8);
    song.tracks[0].role = 4;
    Track second = song.tracks[0];
    second.id = "t2";
    second.name = "Second";
    song.tracks.push_back(second);
    return song;
}

// Locks everything from bar to the end of an eight-bar song. The section already there has to be
// shortened to match, or the two overlap: lockSecondHalf cuts it to four bars before adding bars 4
// to 7.
Section lockedFrom(std::int32_t bar)
{
    Section s;
    s.id = "locked";
    s.name = "Locked";
    s.startBar = bar;
    s.barCount = 8 - bar;
    s.locked = true;
    return s;
}

TEST(Parts, RemovePartRefusals)
{
    struct Case {
        const char* name;
        std::function<void(Song&)> change;
        std::int32_t index;
        std::string message; // empty: removed
    };
    const auto lockSecondHalf = [](Song& s) {
        s.sections[0].barCount = 4;
        s.sections.push_back(lockedFrom(4));
    };
    const std::vector<Case> cases = {
        {"outside the list", [](Song&) {}, 5, "Select an existing part before editing."},
        {"the only part", [](Song& s) { s.tracks.pop_back(); }, 0, "Keep at least one part in the project."},
        {"a kit owner with parts",
         [](Song& s) {
             s.tracks[1].sharedKit = true;
             s.tracks[0].sharedKitOwnerId = "t2";
         },
         1, "Remove this kit\u2019s drum part tracks before deleting their shared instrument owner."},
        {"a frozen pair", [](Song& s) { s.frozenTracks.push_back(FrozenTrackPair{.id = "f", .audioTrackId = "t2"}); },
         1, "Unfreeze this instrument before removing either linked track."},
        {"a locked part", [](Song& s) { s.tracks[1].locked = true; }, 1, "Unlock this part before removing it."},
        {"a locked MIDI clip",
         [](Song& s) {
             s.tracks[1].midiClips.push_back(placement("c", "p", 0, 10));
             s.tracks[1].midiClips[0].locked = true;
         },
         1, "Unlock this MIDI clip before removing its track."},
        {"a locked note before any section",
         [&](Song& s) {
             lockSecondHalf(s);
             // The note at 20000 lies in the locked half, which begins at 4 * 3840 = 15360, and
             // comes first in the list; the locked note at 0 comes second. The answer still speaks
             // of locked notes, so one pass testing both rules note by note would give the wrong
             // message.
             s.tracks[1].notes.push_back(note(20000, 10, 60));
             s.tracks[1].notes.push_back(note(0, 10, 60));
             s.tracks[1].notes[1].locked = true;
         },
         1, "This part contains locked notes. Unlock them before removing it."},
        {"a note in a locked section",
         [&](Song& s) {
             lockSecondHalf(s);
             // Runs from 15350 to 15370, ten ticks into the locked section. Testing just the start
             // tick would let it through.
             s.tracks[1].notes.push_back(note(4 * 3840 - 10, 20, 60));
         },
         1, "This part contains notes in a locked section. Unlock that section before removing the part."},
        {"a controller before a locked section",
         [&](Song& s) {
             lockSecondHalf(s);
             // A controller value holds until the next event, so the one at tick 100 is still in
             // force when the locked half begins at 15360.
             s.tracks[1].controllers.push_back(ControllerEvent{.tick = 100, .controller = 1, .value = 3});
         },
         1,
         "This part contains controller state used by a locked section. Unlock that section before removing the "
         "part."},
        {"a controller after a locked section",
         [](Song& s) {
             s.sections[0].startBar = 4;
             s.sections[0].barCount = 4;
             Section first = lockedFrom(0);
             first.barCount = 4;
             s.sections.insert(s.sections.begin(), first);
             // The event at 5 * 3840 = 19200 comes after the locked bars 0 to 3 end at 15360.
             // Nothing in them depends on it, so the removal goes ahead.
             s.tracks[1].controllers.push_back(ControllerEvent{.tick = 5 * 3840, .controller = 1, .value = 3});
         },
         1, ""},
        {"automation before a locked section",
         [&](Song& s) {
             lockSecondHalf(s);
             // As with the controller, the point lies before the lock, but its value carries on
             // into the locked half.
             s.automationLanes.push_back(
                 AutomationLane{.id = "l", .targetId = "t2", .points = {AutomationPoint{.tick = 0, .value = 0.5}}});
         },
         1, "This track contains automation used by a locked section."},
        {"a bus sends to the part while a section is locked",
         [&](Song& s) {
             lockSecondHalf(s);
             // The send has no tick of its own, so a locked section anywhere is enough to refuse.
             // Without one, such a send is dropped along with the part, as the next test shows.
             s.routingNodes.push_back(RoutingNode{
                 .id = "bus", .name = "Bus", .sends = {Send{.id = "sc", .targetId = "t2", .sidechain = true}}});
         },
         1, "Removing this routing destination would change a locked section. Unlock that section first."},
        {"a locked sender",
         [](Song& s) {
             s.tracks[0].sends.push_back(Send{.id = "sc", .targetId = "t2", .sidechain = true});
             s.tracks[0].locked = true;
         },
         1, "A locked track sends audio to this track. Unlock the sending track before deleting its destination."},
        {"an output to the part",
         [](Song& s) {
             s.routingNodes.push_back(RoutingNode{.id = "bus", .name = "Bus"});
             // Both tracks feed the bus and neither feeds the other, so removing t2 leaves no
             // route without a destination.
             s.tracks[1].outputId = "bus";
             s.tracks[0].outputId = "bus";
         },
         1, ""},
        {"another output to the part", [](Song& s) { s.tracks[0].outputId = "t2"; }, 1,
         "The edit was not applied: A routing connection references a missing destination."},
    };
    for (const Case& c : cases) {
        Song song = removable();
        c.change(song);
        // Taken after the row's change, so the comparison covers what removePart did and not the
        // setup. It matters for the last row above: an output, unlike a send, is not dropped with
        // its target, so the refusal comes from the gate, and the song must still hold both
        // tracks.
        const Song before = song;
        if (c.message.empty()) {
            EXPECT_NO_THROW(removePart(song, c.index)) << c.name;
            EXPECT_EQ(song.tracks.size(), before.tracks.size() - 1) << c.name;
        } else {
            EXPECT_EQ(refusal([&] { removePart(song, c.index); }), c.message) << c.name;
            EXPECT_EQ(song, before) << c.name;
        }
    }
}

TEST(Parts, RemovePartTakesSendsAndLanesWithIt)
{
    Song song = removable();
    song.tracks[0].sends.push_back(Send{.id = "sc", .targetId = "t2", .sidechain = true});
    song.routingNodes.push_back(
        RoutingNode{.id = "bus", .name = "Bus", .sends = {Send{.id = "sc2", .targetId = "t2", .sidechain = true}}});
    song.automationLanes.push_back(AutomationLane{.id = "mine", .targetId = "t2"});
    song.automationLanes.push_back(AutomationLane{.id = "theirs", .targetId = "t1"});
    removePart(song, 1);
    ASSERT_EQ(song.tracks.size(), 1u);
    EXPECT_TRUE(song.tracks[0].sends.empty());
    // Losing a send counts as an edit of the surviving track, so its revision moves although the
    // caller named another one.
    EXPECT_EQ(song.tracks[0].revision, 1u);
    EXPECT_TRUE(song.routingNodes[0].sends.empty());
    ASSERT_EQ(song.automationLanes.size(), 1u);
    EXPECT_EQ(song.automationLanes[0].id, "theirs");
}

TEST(Parts, AnAudioClipEndingAtALockedSectionDoesNotBlock)
{
    Song song = removable();
    song.sections[0].barCount = 1;
    song.sections.push_back(lockedFrom(1));
    song.tracks[1] = tests::audioTrack("t2");
    // 120 BPM: one 4/4 bar is two seconds, 96,000 frames at 48 kHz.
    song.tracks[1].audioClips.push_back(tests::audioClip("a", tests::rampAsset("audio-a", 96000), 0, 96000));
    // Removal changes the song it is given, so the allowed case runs on a copy and leaves the
    // track in place for the refused one.
    Song ending = song;
    EXPECT_NO_THROW(removePart(ending, 1));

    // One frame more reaches into bar 1, where the lock begins. A clip's end is exclusive, so
    // stopping exactly on the boundary overlaps nothing.
    song.tracks[1].audioClips[0].frameCount = 96001;
    EXPECT_EQ(refusal([&] { removePart(song, 1); }), "This audio track contains a clip in a locked section.");
}

} // namespace
} // namespace velmora
