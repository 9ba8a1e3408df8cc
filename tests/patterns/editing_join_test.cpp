/*
 * Checks joinMidiClips, which replaces several clips on one track with a single clip on a new
 * pattern. Most cases build clips on the pattern from joinSong, call expandPatterns so that the
 * track's notes exist, join, and then follow the returned reference to the clip and its pattern.
 * The track must sound as before, so silence, loops, transposition, chance results and pedal state
 * are written into the new pattern. A refused join leaves the song equal to its earlier copy.
 */
#include <gtest/gtest.h>

#include "model/note_chance_seed.h"
#include "pattern_fixtures.h"
#include "patterns/clip_join.h"
#include "patterns/pattern_expansion.h"

namespace velmora {
namespace {

using namespace velmora::testing;

// One MIDI track "keys" over 8 bars with a one-bar pattern "p" (notes at 0 and 1,920)
// and a second track "other".
Song joinSong()
{
    Song song = songWithBars(8);
    addMidiTrack(song, "keys").name = "Keys";
    addMidiTrack(song, "other");
    auto& pattern = addSourcePattern(song, "p", 3840);
    pattern.notes = {makeNote(0, 960, 60, "n1"), makeNote(1920, 960, 64, "n2")};
    return song;
}

// The reference must name a clip in the song, such as the one joinMidiClips just returned, because
// the lookup result is dereferenced directly.
const MidiPattern& joinedPattern(const Song& song, const MidiClipRef& ref)
{
    return song.requirePattern(song.findMidiClip(ref)->patternId);
}

TEST(JoinClips, CountLimits)
{
    Song song = joinSong();
    addClip(song, 0, "a", "p", 0, 3840);
    expandPatterns(song);
    const Song before = song;
    EXPECT_EQ(refusal([&] {
                  joinMidiClips(song, {{"keys", "a"}});
              }),
              "Select between two and 256 MIDI clips on one track to join.");
    // All 257 entries are the same clip, yet the message is about the count, so the count is
    // checked before duplicates.
    std::vector<MidiClipRef> tooMany(257, MidiClipRef{"keys", "a"});
    EXPECT_EQ(refusal([&] { joinMidiClips(song, tooMany); }),
              "Select between two and 256 MIDI clips on one track to join.");
    EXPECT_EQ(song, before);

    // 32 bars are 122,880 ticks, exactly 256 clips of 480, so the largest allowed selection fills
    // the song from end to end.
    Song many = songWithBars(32);
    addMidiTrack(many, "keys");
    addSourcePattern(many, "short", 480).notes.push_back(makeNote(0, 240, 60, "n"));
    std::vector<MidiClipRef> refs;
    for (int i = 0; i < 256; ++i) {
        addClip(many, 0, "c" + std::to_string(i), "short", i * 480, 480);
        refs.push_back({"keys", "c" + std::to_string(i)});
    }
    expandPatterns(many);
    const MidiClipRef joined = joinMidiClips(many, refs);
    ASSERT_EQ(many.tracks[0].midiClips.size(), 1u);
    EXPECT_EQ(joinedPattern(many, joined).notes.size(), 256u);
    EXPECT_EQ(many.findMidiClip(joined)->lengthTicks, 256 * 480);
}

TEST(JoinClips, SelectionRefusalsInOrder)
{
    Song song = joinSong();
    addClip(song, 0, "a", "p", 0, 3840);
    addClip(song, 0, "b", "p", 7680, 3840);
    addClip(song, 1, "x", "p", 0, 3840);
    addClip(song, 0, "locked", "p", 15360, 3840).locked = true;
    expandPatterns(song);
    const Song before = song;
    struct Case {
        const char* what;
        std::vector<MidiClipRef> refs;
        const char* expected;
    };
    // The third entry has both a repeated clip and an unknown one, and the repeat wins. In the
    // last entry both references name the same unknown track, so the same-track rule passes and
    // the track lookup refuses.
    const Case cases[] = {
        {"two tracks",
         {{"keys", "a"}, {"other", "x"}},
         "Join MIDI clips on the same instrument track. Combine tracks to audio for a layered stem."},
        {"duplicate", {{"keys", "a"}, {"keys", "a"}}, "The join selection contains a duplicate clip."},
        {"duplicate before missing",
         {{"keys", "a"}, {"keys", "b"}, {"keys", "a"}, {"keys", "ghost"}},
         "The join selection contains a duplicate clip."},
        {"missing", {{"keys", "a"}, {"keys", "ghost"}}, "The MIDI clip no longer exists."},
        {"locked", {{"keys", "a"}, {"keys", "locked"}}, "Unlock this MIDI clip before editing."},
        {"missing track", {{"gone", "a"}, {"gone", "b"}}, "This pattern's track no longer exists."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal([&] { joinMidiClips(song, c.refs); }), c.expected) << c.what;
        EXPECT_EQ(song, before) << c.what;
    }
}

TEST(JoinClips, GapsBecomeSilenceAndTheTrackRevisionRisesByOne)
{
    Song song = joinSong();
    addClip(song, 0, "a", "p", 0, 3840);
    addClip(song, 0, "b", "p", 7680, 3840);
    addClip(song, 0, "keep", "p", 15360, 3840);
    song.tracks[0].revision = 41;
    expandPatterns(song);
    // The references are given in reverse order; the starts checked below show that the clips are
    // joined by time, not by selection order.
    const MidiClipRef ref = joinMidiClips(song, {{"keys", "b"}, {"keys", "a"}});
    EXPECT_EQ(ref.trackId, "keys");
    const Track& track = song.tracks[0];
    EXPECT_EQ(track.revision, 42u);
    ASSERT_EQ(track.midiClips.size(), 2u);
    // The joined clip goes after the remaining one in the list, although it starts earlier in
    // time.
    EXPECT_EQ(track.midiClips[0].id, "keep");
    const MidiClip& clip = track.midiClips[1];
    EXPECT_EQ(clip.id, ref.clipId);
    EXPECT_EQ(clip.id.rfind("clip-", 0), 0u);
    EXPECT_EQ(clip.startTick, 0);
    EXPECT_EQ(clip.lengthTicks, 11520);
    EXPECT_EQ(clip.sourceOffsetTicks, 0);
    EXPECT_FALSE(clip.looping);

    const MidiPattern& pattern = joinedPattern(song, ref);
    EXPECT_EQ(pattern.name, "Keys joined");
    EXPECT_EQ(pattern.lengthTicks, 11520);
    EXPECT_EQ(pattern.revision, 0u);
    ASSERT_EQ(pattern.notes.size(), 4u);
    const std::int64_t expectedStarts[] = {0, 1920, 7680, 9600};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(pattern.notes[i].startTick, expectedStarts[i]);
        EXPECT_TRUE(pattern.notes[i].regionId.empty());
        EXPECT_EQ(pattern.notes[i].id.rfind("note-", 0), 0u);
    }
    for (const auto& note : pattern.notes)
        EXPECT_FALSE(note.startTick >= 3840 && note.startTick < 7680);
    EXPECT_NE(song.findPattern("p"), nullptr); // the joined clips' pattern stays
    // The performance sounds as before.
    EXPECT_EQ(track.notes.size(), 6u);
}

TEST(JoinClips, LoopsUnrollAndTranspositionIsBuiltIn)
{
    Song song = joinSong();
    // 7,680 ticks play the one-bar pattern twice, so this clip gives four notes and the transposed
    // one two more, at indices 4 and 5.
    addClip(song, 0, "loop", "p", 0, 7680, 0, true);
    addClip(song, 0, "up", "p", 7680, 3840).transpose = 12;
    expandPatterns(song);
    const MidiClipRef ref = joinMidiClips(song, {{"keys", "loop"}, {"keys", "up"}});
    const MidiPattern& pattern = joinedPattern(song, ref);
    ASSERT_EQ(pattern.notes.size(), 6u);
    EXPECT_EQ(pattern.notes[2].startTick, 3840);
    EXPECT_EQ(pattern.notes[2].pitch, 60);
    EXPECT_NE(pattern.notes[0].id, pattern.notes[2].id);
    EXPECT_EQ(pattern.notes[4].startTick, 7680);
    EXPECT_EQ(pattern.notes[4].pitch, 72);
    EXPECT_EQ(pattern.notes[5].pitch, 76);
    // The pitches already contain the 12 semitones; keeping the clip's transpose would raise 72 to
    // 84.
    EXPECT_EQ(song.findMidiClip(ref)->transpose, 0);
}

TEST(JoinClips, ChanceOutcomesSurviveTheJoin)
{
    Song song = joinSong();
    song.patterns[0].notes[0].probability = 0.5f;
    addClip(song, 0, "a", "p", 0, 3840);
    addClip(song, 0, "b", "p", 3840, 3840);
    expandPatterns(song);
    // The join gives the notes new ids and a new clip, so the seeds are recorded first. Afterwards
    // each note must carry its old seed in chanceSeed, and noteChanceSeed must return that same
    // value, or a note with probability 0.5 could sound where it was silent before.
    std::vector<std::uint32_t> before;
    for (const auto& note : song.tracks[0].notes)
        before.push_back(noteChanceSeed(song, song.tracks[0], note));
    joinMidiClips(song, {{"keys", "a"}, {"keys", "b"}});
    const Track& track = song.tracks[0];
    ASSERT_EQ(track.notes.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(static_cast<std::uint32_t>(track.notes[i].chanceSeed), before[i]) << i;
        EXPECT_EQ(noteChanceSeed(song, track, track.notes[i]), before[i]) << i;
    }
}

TEST(JoinClips, RefusesToReorderControllersOfAnOverlappingClip)
{
    Song song = joinSong();
    song.patterns[0].controllers = {makeController(0, 1, 100, "cc")};
    auto& other = addSourcePattern(song, "q", 3840);
    other.controllers = {makeController(0, 1, 20, "cc")};
    // The clips a and under both set controller 1 at tick 0, to 100 and to 20. A joined clip is
    // put behind the remaining ones, so it would move a's value from before the 20 to after it.
    addClip(song, 0, "a", "p", 0, 3840);
    addClip(song, 0, "b", "p", 3840, 3840);
    addClip(song, 0, "under", "q", 0, 3840);
    expandPatterns(song);
    const Song before = song;
    EXPECT_EQ(refusal([&] {
                  joinMidiClips(song, {{"keys", "a"}, {"keys", "b"}});
              }),
              "Joining these clips would reorder MIDI controllers against an overlapping clip. Select the "
              "overlapping clips too, then join.");
    EXPECT_EQ(song, before);
    // With all three selected, no clip outside the join is left to change places with.
    EXPECT_NO_THROW(joinMidiClips(song, {{"keys", "a"}, {"keys", "b"}, {"keys", "under"}}));
}

TEST(JoinClips, MutedClipsAreSilentAndHeldPedalsAreReleased)
{
    Song song = joinSong();
    song.patterns[0].controllers = {makeController(100, 64, 127, "down")};
    // The clip ends at 3,000, after the pedal goes down at 100 and with no release in the pattern.
    // The join must add controller 64 with value 0 at 3,000, or the pedal would hold on through
    // the rest of the new pattern.
    addClip(song, 0, "a", "p", 0, 3000); // stops before the pattern's end
    addClip(song, 0, "quiet", "p", 3840, 3840).muted = true;
    expandPatterns(song);
    const MidiClipRef ref = joinMidiClips(song, {{"keys", "a"}, {"keys", "quiet"}});
    const MidiPattern& pattern = joinedPattern(song, ref);
    // The muted clip still counts for the length, 3,840 + 3,840 = 7,680, although it adds no
    // notes.
    EXPECT_EQ(pattern.lengthTicks, 7680);
    ASSERT_EQ(pattern.notes.size(), 2u); // only the audible clip's notes
    EXPECT_LT(pattern.notes.back().startTick, 3840);
    // The pedal pressed in the first clip is released where that clip ended.
    ASSERT_EQ(pattern.controllers.size(), 2u);
    EXPECT_EQ(pattern.controllers[1].tick, 3000);
    EXPECT_EQ(pattern.controllers[1].controller, 64);
    EXPECT_EQ(pattern.controllers[1].value, 0);
}

TEST(JoinClips, LegacyNotesAreMigratedFirst)
{
    Song song = joinSong();
    song.tracks[0].notes = {makeNote(0, 960, 60, "legacy")};
    song.tracks[0].phrases = {Phrase{0, 3840, "Intro", "phrase-a"}, Phrase{3840, 3840, "Verse", "phrase-b"}};
    // Tick 4,000 falls in the second phrase, which begins at 3,840. The joined pattern starts at
    // 0, so the note keeps 4,000 there.
    song.tracks[0].notes.push_back(makeNote(4000, 100, 62, "legacy-2"));
    // The migration turns each phrase into a placement with the phrase's identity.
    const MidiClipRef ref = joinMidiClips(song, {{"keys", "phrase-a"}, {"keys", "phrase-b"}});
    const MidiPattern& pattern = joinedPattern(song, ref);
    ASSERT_EQ(pattern.notes.size(), 2u);
    EXPECT_EQ(pattern.notes[1].startTick, 4000);
}

} // namespace
} // namespace velmora
