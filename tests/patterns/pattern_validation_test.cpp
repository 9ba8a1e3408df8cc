/*
 * Pins down which songs validatePatterns accepts and which sentence it gives when it refuses one.
 * Small edits are applied to a song that passes, so a failing case points at one rule. Because
 * exact sentences are compared, some cases also fix which rule is seen first when a song breaks
 * two. The size limits need large songs and have tests of their own, each filling a song up to the
 * limit and then adding one item.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "patterns/pattern_validation.h"
#include "pattern_fixtures.h"

namespace velmora {
namespace {

using namespace velmora::testing;

// One MIDI track "t" playing pattern "p" (one bar, a note at 60) with clip "c".
Song validSong()
{
    // Eight bars of 3840 ticks make the song 30720 ticks long; the placement edge cases below
    // count on that number.
    Song song = songWithBars(8);
    addMidiTrack(song, "t");
    addSourcePattern(song, "p", 3840).notes.push_back(makeNote(0, 960, 60, "n"));
    addClip(song, 0, "c", "p", 0, 3840);
    return song;
}

TEST(PatternValidation, RulesAndTheirSentences)
{
    struct Case {
        const char* what;
        std::function<void(Song&)> change;
        const char* expected; // null: passes
    };
    const Case cases[] = {
        {"the valid song", [](Song&) {}, nullptr},
        {"empty pattern id", [](Song& s) { s.patterns[0].id.clear(); }, "Pattern IDs must be nonempty and unique."},
        {"duplicate pattern id", [](Song& s) { addSourcePattern(s, "p", 10); },
         "Pattern IDs must be nonempty and unique."},
        {"meter point at the pattern end",
         [](Song& s) {
             // Ticks 0 to 3839 belong to the pattern, so a signature at 3840 would start after its
             // last tick and is refused.
             s.patterns[0].meters.push_back(MeterPoint{3840, 4, 4, {}});
         },
         "A pattern signature lies outside its length."},
        {"length 0 with a meter at 0 is a signature fault",
         [](Song& s) {
             s.patterns[0].notes.clear();
             s.patterns[0].lengthTicks = 0;
             // Two rules are broken here, the length of zero and a signature that is not below
             // that length. The signature sentence wins, so meters are checked ahead of the length
             // range.
             s.patterns[0].meters.push_back(MeterPoint{0, 4, 4, {}});
         },
         "A pattern signature lies outside its length."},
        {"length past 120,000 quarter notes", [](Song& s) { s.patterns[0].lengthTicks = 115200001; },
         "Pattern length must be between one tick and 120,000 quarter notes."},
        {"note ending at the pattern end", [](Song& s) { s.patterns[0].notes[0].lengthTicks = 3840; }, nullptr},
        {"note one tick longer", [](Song& s) { s.patterns[0].notes[0].lengthTicks = 3841; },
         "Pattern notes must fit the source and valid MIDI ranges."},
        {"velocity 0", [](Song& s) { s.patterns[0].notes[0].velocity = 0; },
         "Pattern notes must fit the source and valid MIDI ranges."},
        {"velocity 127 and pitch 0",
         [](Song& s) {
             s.patterns[0].notes[0].velocity = 127;
             s.patterns[0].notes[0].pitch = 0;
         },
         nullptr},
        {"negative pitch", [](Song& s) { s.patterns[0].notes[0].pitch = -1; },
         "Pattern notes must fit the source and valid MIDI ranges."},
        {"probability 1 and 16 ratchets",
         [](Song& s) {
             // Both values sit on the inclusive upper end of their range. NaN in the next case
             // makes every ordered comparison false, so a test for "below 0 or above 1" would let
             // it through.
             s.patterns[0].notes[0].probability = 1.0f;
             s.patterns[0].notes[0].ratchets = 16;
         },
         nullptr},
        {"probability not a number",
         [](Song& s) { s.patterns[0].notes[0].probability = std::numeric_limits<float>::quiet_NaN(); },
         "Pattern probability must be 0–1 and ratchets 1–16."},
        {"17 ratchets", [](Song& s) { s.patterns[0].notes[0].ratchets = 17; },
         "Pattern probability must be 0–1 and ratchets 1–16."},
        {"note of a clip", [](Song& s) { s.patterns[0].notes[0].regionId = "c"; },
         "A source note cannot belong to an arrangement clip."},
        {"two notes with one id", [](Song& s) { s.patterns[0].notes.push_back(makeNote(10, 10, 61, "n")); },
         "Pattern note IDs must be unique."},
        {"controller at the pattern end",
         [](Song& s) { s.patterns[0].controllers.push_back(makeController(3840, 1, 1, "n")); }, nullptr},
        {"controller past the end", [](Song& s) { s.patterns[0].controllers.push_back(makeController(3841, 1, 1)); },
         "Pattern controllers must fit the source and valid MIDI ranges."},
        {"controller value 128", [](Song& s) { s.patterns[0].controllers.push_back(makeController(0, 1, 128)); },
         "Pattern controllers must fit the source and valid MIDI ranges."},
        {"controller of a clip",
         [](Song& s) {
             s.patterns[0].controllers.push_back(makeController(0, 1, 1));
             s.patterns[0].controllers[0].regionId = "c";
         },
         "A source controller cannot belong to an arrangement clip."},
        {"two controllers with one id",
         [](Song& s) {
             // Controllers clash only with each other: the one at the pattern end above shares "n"
             // with the note and passes. The ID must be given, since the item limit test stores
             // equal controllers made without one.
             s.patterns[0].controllers.push_back(makeController(0, 1, 1, "e"));
             s.patterns[0].controllers.push_back(makeController(0, 1, 1, "e"));
         },
         "Pattern controller IDs must be unique."},
        {"the same note id in two patterns",
         [](Song& s) { addSourcePattern(s, "q", 100).notes.push_back(makeNote(0, 10, 60, "n")); }, nullptr},
        {"audio track with a clip", [](Song& s) { s.tracks[0].kind = 1; },
         "Audio tracks cannot contain MIDI pattern placements."},
        {"audio track without clips",
         [](Song& s) {
             s.tracks[0].midiClips.clear();
             s.tracks[0].kind = 1;
         },
         nullptr},
        {"empty clip id", [](Song& s) { s.tracks[0].midiClips[0].id.clear(); },
         "MIDI clip IDs must be nonempty and unique across tracks."},
        {"one clip id on two tracks",
         [](Song& s) {
             addMidiTrack(s, "u");
             // The clip fits and its pattern exists, so only the ID clash with track "t" is left
             // to report. Note IDs, in contrast, may repeat from one pattern to another.
             addClip(s, 1, "c", "p", 0, 3840);
         },
         "MIDI clip IDs must be nonempty and unique across tracks."},
        {"missing pattern", [](Song& s) { s.tracks[0].midiClips[0].patternId = "x"; },
         "A MIDI clip references a missing pattern."},
        {"clip ending at the song end",
         [](Song& s) {
             // 30719 + 1 = 30720 is exactly the song length and passes. The next case gives 26881
             // + 3840 = 30721 and is refused.
             s.tracks[0].midiClips[0].startTick = 30719;
             s.tracks[0].midiClips[0].lengthTicks = 1;
         },
         nullptr},
        {"clip one tick past the song end", [](Song& s) { s.tracks[0].midiClips[0].startTick = 26881; },
         "A MIDI pattern placement must fit inside the arrangement."},
        {"clip of length 0", [](Song& s) { s.tracks[0].midiClips[0].lengthTicks = 0; },
         "A MIDI pattern placement must fit inside the arrangement."},
        {"source offset out of range", [](Song& s) { s.tracks[0].midiClips[0].sourceOffsetTicks = -115200001; },
         "A MIDI clip has invalid source offset or transpose."},
        {"transposition 128", [](Song& s) { s.tracks[0].midiClips[0].transpose = 128; },
         "A MIDI clip has invalid source offset or transpose."},
        {"pitches 60-72 up 60",
         [](Song& s) {
             // The highest source note decides: 72 + 60 = 132 is past 127, though 60 + 60 = 120
             // would fit. With 55 in the next case it lands exactly on 127.
             s.patterns[0].notes.push_back(makeNote(0, 10, 72));
             s.tracks[0].midiClips[0].transpose = 60;
         },
         "Clip transposition would move source notes outside MIDI pitches 0–127."},
        {"pitches 60-72 up 55",
         [](Song& s) {
             s.patterns[0].notes.push_back(makeNote(0, 10, 72));
             s.tracks[0].midiClips[0].transpose = 55;
         },
         nullptr},
        {"empty pattern transposed by -127",
         [](Song& s) {
             // With note 60 in place, -127 would give pitch -67; without notes there is no pitch
             // to move out of range.
             s.patterns[0].notes.clear();
             s.tracks[0].midiClips[0].transpose = -127;
         },
         nullptr},
        {"drum part: 36 up 2 plays pad 38",
         [](Song& s) {
             // No track here has the ID "kit", yet the song passes. This check looks at the
             // pitches of a part, while the link to its owner is a matter for validateSharedKits.
             s.tracks[0].sharedKitOwnerId = "kit";
             s.tracks[0].kitPadNote = 38;
             s.patterns[0].notes[0].pitch = 36;
             // The pad is compared with the sounding pitch: source 36 + 2 = 38 matches.
             s.tracks[0].midiClips[0].transpose = 2;
         },
         nullptr},
        {"drum part: 36 and 37",
         [](Song& s) {
             s.tracks[0].sharedKitOwnerId = "kit";
             s.tracks[0].kitPadNote = 38;
             s.patterns[0].notes[0].pitch = 36;
             // 37 + 2 = 39 misses pad 38, so one stray note is enough for a refusal even though 36
             // + 2 fits.
             s.patterns[0].notes.push_back(makeNote(10, 10, 37));
             s.tracks[0].midiClips[0].transpose = 2;
         },
         "This drum part accepts its named pad note only."},
    };
    for (const auto& c : cases) {
        // Built anew for each case so that edits do not pile up.
        Song song = validSong();
        c.change(song);
        if (c.expected)
            EXPECT_EQ(refusal([&] { validatePatterns(song); }), c.expected) << c.what;
        else
            EXPECT_NO_THROW(validatePatterns(song)) << c.what;
    }
}

TEST(PatternValidation, PatternCountIsCheckedBeforeAnythingElse)
{
    Song song;
    for (int i = 0; i < 4096; ++i)
        addSourcePattern(song, "p" + std::to_string(i), 3840);
    EXPECT_NO_THROW(validatePatterns(song));
    MidiPattern broken; // would be refused, but the count is seen first
    song.patterns.push_back(broken);
    EXPECT_EQ(refusal([&] { validatePatterns(song); }), "The project exceeds the 4096-pattern limit.");
}

TEST(PatternValidation, ClipLimitCountsAfterTheClipsOwnChecks)
{
    Song song = songWithBars(8);
    addMidiTrack(song, "a");
    addMidiTrack(song, "b");
    addSourcePattern(song, "p", 1);
    // Clips alternate between the tracks, 8192 on each, so the limit is reached only by counting
    // over the whole song. The last one ends at 16383 + 1 = 16384, well inside 30720 ticks.
    for (int i = 0; i < 16384; ++i)
        addClip(song, static_cast<std::size_t>(i % 2), "c" + std::to_string(i), "p", i, 1);
    EXPECT_NO_THROW(validatePatterns(song));
    // Clip number 16385 breaks two rules. Its ID, already used on track "a", is reported first;
    // once it is renamed, the limit is what remains.
    addClip(song, 1, "c0", "p", 0, 1);
    EXPECT_EQ(refusal([&] { validatePatterns(song); }), "MIDI clip IDs must be nonempty and unique across tracks.");
    song.tracks[1].midiClips.back().id = "last";
    EXPECT_EQ(refusal([&] { validatePatterns(song); }), "The project exceeds the 16384 MIDI-clip limit.");
}

TEST(PatternValidation, SourceItemsAreLimitedOverAllPatterns)
{
    Song song;
    auto& a = addSourcePattern(song, "a", 1);
    a.controllers.assign(600000, makeController(0, 1, 1));
    // Pattern a has to be filled before this call, as growing the pattern list can leave the
    // reference a dangling. Together 600000 + 400000 items reach the limit exactly, which still
    // passes.
    auto& b = addSourcePattern(song, "b", 1);
    b.controllers.assign(400000, makeController(0, 1, 1));
    EXPECT_NO_THROW(validatePatterns(song));
    song.patterns[1].controllers.push_back(makeController(0, 1, 1));
    EXPECT_EQ(refusal([&] { validatePatterns(song); }), "Pattern sources exceed the one-million item limit.");
}

TEST(PatternValidation, PatternMeterRefusalPassesThrough)
{
    Song song = validSong();
    // Tick 0 lies inside the pattern, so what is refused is the signature of 5 over 3. Only the
    // exception type is compared, which leaves the wording open.
    song.patterns[0].meters.push_back(MeterPoint{0, 5, 3, {}});
    EXPECT_THROW(validatePatterns(song), std::invalid_argument);
}

} // namespace
} // namespace velmora
