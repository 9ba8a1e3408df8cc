/*
 * Exercises the loop generator as a pure function of its settings, options and optional chord
 * source, along with the helpers it is built on. The tests start from a C major song and a plain
 * four-bar chord request, change the fields under test, and compare the resulting notes by
 * position, pitch, length and velocity range. Later tests pin the order in which broken requests
 * are refused, and finally freeze whole outputs as digests. Ticks are absolute and a bar is 3,840
 * ticks long. The tests share no mutable state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <stdexcept>

#include "generator_test_support.h"
#include "pattern_fixtures.h"
#include "patterns/loop_generator.h"

namespace velmora {
namespace {

using testing::findNote;
using testing::notesDigest;
using testing::refusal;

// Sets key and scale explicitly because a default SongSettings is A minor, which would shift the
// expected pitches of nearly every test here.
SongSettings cMajor()
{
    SongSettings settings;
    settings.keyPitchClass = 0;
    settings.scale = 0;
    return settings;
}

// The baseline request that tests copy and then alter. Progression, voicing, inversion and seed
// are left at the struct's own defaults, so the literal pitches expected below also depend on
// those defaults. Variation is zero to keep the baseline plain; tests that want variation raise it
// themselves.
LoopGeneratorOptions chordOptions()
{
    LoopGeneratorOptions options;
    options.kind = 0;
    options.bars = 4;
    options.registerOctave = 4;
    options.rhythm = 0;
    options.density = 0.5;
    options.variation = 0.0;
    return options;
}

// Filled positionally in the tables, so the order start, length, pitch must not change: two of the
// fields share a type and a swap would still compile.
struct Expected {
    std::int64_t start;
    std::int64_t length;
    std::int32_t pitch;
};

// Compares index by index, so the order of the generated notes is part of the expectation: by
// start, then by ascending pitch within a chord in the table that uses it.
void expectNotes(const std::vector<Note>& notes, const std::vector<Expected>& expected)
{
    // Stops the loop below from indexing past the shorter list. A failed ASSERT returns from this
    // helper only, so the calling test carries on after it.
    ASSERT_EQ(notes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(notes[i].startTick, expected[i].start) << i;
        EXPECT_EQ(notes[i].lengthTicks, expected[i].length) << i;
        EXPECT_EQ(notes[i].pitch, expected[i].pitch) << i;
    }
}

TEST(LoopGenerator, SplitMixMatchesTheReferenceSequence)
{
    // The first outputs of SplitMix64 from state 0, as published with the algorithm.
    std::uint64_t state = 0;
    // The state is passed by reference and advanced by each call, so these three lines must stay
    // in this order.
    EXPECT_EQ(nextRandomBits(state), 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(nextRandomBits(state), 0x6E789E6AA1B965F4ULL);
    EXPECT_EQ(nextRandomBits(state), 0x06C45D188009454FULL);
    // A second state starting from zero yields the same first output as above. Its top 53 bits,
    // scaled by 2^-53, give a double that is at least 0 and strictly below 1, since the largest
    // value is (2^53 - 1) × 2^-53.
    std::uint64_t again = 0;
    EXPECT_EQ(nextRandom(again), static_cast<double>(0xE220A8397B1DCDAFULL >> 11) * 0x1.0p-53);
}

TEST(LoopGenerator, FourBarProgressionInCMajor)
{
    const auto notes = generateLoop(cMajor(), chordOptions(), nullptr);
    expectNotes(notes,
                {{0, 3532, 60},
                 {0, 3532, 64},
                 {0, 3532, 67},
                 {3840, 3532, 69},
                 {3840, 3532, 72},
                 {3840, 3532, 76},
                 {7680, 3532, 65},
                 {7680, 3532, 69},
                 {7680, 3532, 72},
                 {11520, 3532, 67},
                 {11520, 3532, 71},
                 {11520, 3532, 74}});
    // Velocity is checked as a range because it varies from note to note. The remaining fields
    // must stay neutral: no identity, no lock, certain to play, one ratchet and no stored chance
    // seed.
    for (const auto& note : notes) {
        EXPECT_GE(note.velocity, 78);
        EXPECT_LE(note.velocity, 94);
        EXPECT_FALSE(note.locked);
        EXPECT_TRUE(note.id.empty());
        EXPECT_EQ(note.probability, 1.0f);
        EXPECT_EQ(note.ratchets, 1);
        EXPECT_EQ(note.chanceSeed, 0);
    }
}

// A hold is a share of the gap to the next hit or to the end of the bar. Rhythm 0 uses 0.92, so a
// dense bar split at 1,920 holds 1,766 ticks. Rhythm 1 uses 0.55: the gaps 1,440, 1,440 and 960
// give 792, 792 and 528.
TEST(LoopGenerator, ChordRhythmsPlaceAndHoldTheirHits)
{
    struct Case {
        const char* what;
        std::int32_t rhythm;
        double density;
        std::vector<std::pair<std::int64_t, std::int64_t>> hits; // offset in the bar, hold
    };
    const Case cases[] = {
        {"plain", 0, 0.5, {{0, 3532}}},
        {"dense", 0, 0.9, {{0, 1766}, {1920, 1766}}},
        {"rhythm 1", 1, 0.5, {{0, 792}, {1440, 792}, {2880, 528}}},
        {"rhythm 3", 3, 0.95, {{0, 792}, {1440, 792}, {2880, 528}}},
    };
    for (const auto& c : cases) {
        auto options = chordOptions();
        options.bars = 1;
        options.rhythm = c.rhythm;
        options.density = c.density;
        const auto notes = generateLoop(cMajor(), options, nullptr);
        // The exact count rules out extra notes, which the lookups by position and pitch below
        // could not notice.
        ASSERT_EQ(notes.size(), 3 * c.hits.size()) << c.what;
        for (const auto& [offset, hold] : c.hits)
            for (const std::int32_t pitch : {60, 64, 67}) {
                const Note* note = findNote(notes, offset, pitch);
                // Must stay an ASSERT, since the next line dereferences the pointer.
                ASSERT_NE(note, nullptr) << c.what << " " << offset;
                EXPECT_EQ(note->lengthTicks, hold) << c.what << " " << offset;
            }
    }
    // Rhythm 2 holds one chord over two bars.
    auto options = chordOptions();
    options.rhythm = 2;
    const auto notes = generateLoop(cMajor(), options, nullptr);
    // Four bars at two bars per chord make two triads, so index 3 is the first note of the second
    // chord.
    ASSERT_EQ(notes.size(), 6u);
    EXPECT_EQ(notes[0].lengthTicks, 4224); // 7,680 × 0.55
    EXPECT_EQ(notes[3].startTick, 7680);
}

// Voicing 2 adds the seventh (71) to the triad, and voicing 1 lifts the middle pitch an octave, 64
// to 76. Each inversion step moves the lowest pitch up an octave: 60, 64, 67 becomes 64, 67, 72
// and then 67, 72, 76. With voicing 2 the raised root lands just above the seventh.
TEST(LoopGenerator, VoicingsAndInversions)
{
    struct Case {
        std::int32_t voicing;
        std::int32_t inversion;
        std::vector<std::int32_t> pitches;
    };
    const Case cases[] = {
        {0, 0, {60, 64, 67}}, {2, 0, {60, 64, 67, 71}}, {0, 1, {64, 67, 72}},
        {0, 2, {67, 72, 76}}, {1, 0, {60, 67, 76}},     {2, 1, {64, 67, 71, 72}},
    };
    for (const auto& c : cases) {
        auto options = chordOptions();
        options.voicing = c.voicing;
        options.inversion = c.inversion;
        EXPECT_EQ(chordPitchesAt(cMajor(), options, nullptr, 0), c.pitches) << c.voicing << "/" << c.inversion;
    }
    // High registers fold back into the MIDI range and drop duplicates.
    auto options = chordOptions();
    options.registerOctave = 8;
    options.progression = 2; // degree 1 first: D
    for (const auto pitch : chordPitchesAt(cMajor(), options, nullptr, 0))
        EXPECT_LE(pitch, 127);
}

// The chord at a tick is the set of source notes sharing the latest start at or before it,
// whatever their lengths: the notes end at 3,840 but still answer for tick 5,000. The tick is
// first wrapped by the source length, so 7,780 reads as 100. The unsorted input with a repeated 60
// must come back sorted and without duplicates.
TEST(LoopGenerator, ChordSourceHoldsTheLatestChordAndWraps)
{
    MidiPattern source;
    source.lengthTicks = 7680;
    for (const std::int32_t pitch : {67, 60, 64, 60})
        source.notes.push_back(testing::makeNote(0, 3840, pitch));
    const auto options = chordOptions();
    const std::vector<std::int32_t> cMajorChord{60, 64, 67};
    EXPECT_EQ(chordPitchesAt(cMajor(), options, &source, 1000), cMajorChord);
    EXPECT_EQ(chordPitchesAt(cMajor(), options, &source, 5000), cMajorChord);
    EXPECT_EQ(chordPitchesAt(cMajor(), options, &source, 7679), cMajorChord);
    EXPECT_EQ(chordPitchesAt(cMajor(), options, &source, 7680 + 100), cMajorChord);

    // Before the first chord of the source, the last chord of the source holds.
    MidiPattern late;
    late.lengthTicks = 3840;
    late.notes = {testing::makeNote(1000, 100, 62), testing::makeNote(2000, 100, 65), testing::makeNote(2000, 100, 69)};
    EXPECT_EQ(chordPitchesAt(cMajor(), options, &late, 500), (std::vector<std::int32_t>{65, 69}));
    EXPECT_EQ(chordPitchesAt(cMajor(), options, &late, 1500), (std::vector<std::int32_t>{62}));

    // A bass line follows the source chord, not the progression.
    auto bass = options;
    bass.kind = 2;
    bass.registerOctave = 2;
    // The source is two bars long and the loop four, so its C chord has to wrap to cover bars 2
    // and 3. The progression would have put an A in bar 1, which is how the two are told apart.
    const auto notes = generateLoop(cMajor(), bass, &source);
    for (std::int64_t bar = 0; bar < 4; ++bar)
        EXPECT_NE(findNote(notes, bar * 3840, 36), nullptr) << bar; // C2, the lowest chord pitch
}

// Rhythm 3 is a fixed figure for melodies: density does not thin it out even at 0.0, nor fill it
// at 1.0, and full variation leaves its timing alone. Four bars therefore always give 12 notes.
// Index 7, for example, is bar 2, offset 1,440, so tick 9,120.
TEST(LoopGenerator, MelodyRhythmThreePlaysThreeNotesPerBar)
{
    for (const double density : {0.0, 0.5, 1.0}) {
        auto options = chordOptions();
        options.kind = 1;
        options.rhythm = 3;
        options.density = density;
        options.variation = 1.0;
        const auto notes = generateLoop(cMajor(), options, nullptr);
        ASSERT_EQ(notes.size(), 12u) << density;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const std::int64_t bar = static_cast<std::int64_t>(i / 3);
            const std::int64_t offsets[] = {0, 1440, 2880};
            EXPECT_EQ(notes[i].startTick, bar * 3840 + offsets[i % 3]) << density;
            EXPECT_EQ(notes[i].lengthTicks, 336);
            EXPECT_GE(notes[i].velocity, 76);
            EXPECT_LE(notes[i].velocity, 98);
        }
    }
}

// Octave 2 covers pitches 36 up to but not including 48, as 12 × (2 + 1) = 36. Variation may alter
// other notes, but the downbeat of each bar must still carry the root.
TEST(LoopGenerator, BassStaysInItsRegisterAndStartsEveryBarOnTheRoot)
{
    for (const std::int32_t rhythm : {0, 1, 2}) {
        auto options = chordOptions();
        options.kind = 2;
        options.registerOctave = 2;
        options.rhythm = rhythm;
        options.density = 0.7;
        options.variation = 0.8;
        options.bars = 8;
        const auto notes = generateLoop(cMajor(), options, nullptr);
        const std::int64_t length = rhythm == 2 ? 768 : 384;
        for (const auto& note : notes) {
            EXPECT_GE(note.pitch, 36);
            EXPECT_LT(note.pitch, 48);
            EXPECT_EQ(note.lengthTicks, length);
            EXPECT_GE(note.velocity, 86);
            EXPECT_LE(note.velocity, 103);
        }
        // Progression 0 in C major: C, A, F, G.
        const std::int32_t roots[] = {36, 45, 41, 43};
        // The progression has four chords, so bars 4 to 7 repeat the roots of bars 0 to 3.
        for (std::int64_t bar = 0; bar < 8; ++bar)
            EXPECT_NE(findNote(notes, bar * 3840, roots[bar % 4]), nullptr) << rhythm << " bar " << bar;
    }
}

// Keeps the pitch class and moves it into the twelve pitches starting at 12 × (octave + 1). For
// 127 in octave 8, the class is 7 and the base 108, giving 115. The pair -3 and -1 guards the
// negative case: the result must be 9, where a plain C++ remainder would stay at -3.
TEST(LoopGenerator, FitPitchToRegister)
{
    struct Case {
        std::int32_t pitch;
        std::int32_t registerOctave;
        std::int32_t expected;
    };
    const Case cases[] = {{30, 4, 66}, {100, 4, 64},  {5, -1, 5},  {60, 4, 60},   {71, 4, 71},
                          {72, 4, 60}, {127, 8, 115}, {0, 8, 108}, {121, 8, 109}, {-3, -1, 9}};
    for (const auto& c : cases)
        EXPECT_EQ(fitPitchToRegister(c.pitch, c.registerOctave), c.expected) << c.pitch << " " << c.registerOctave;
}

// Each case breaks an otherwise valid request and expects the exact message. When several fields
// are wrong, the first check decides: "bars first" also breaks register, density and inversion,
// yet only the bar count is reported.
TEST(LoopGenerator, RefusesBrokenRequestsInOrder)
{
    struct Case {
        const char* what;
        std::function<void(LoopGeneratorOptions&, SongSettings&, MidiPattern&)> change;
        bool withSource;
        const char* expected;
    };
    const Case cases[] = {
        {"kind", [](auto& o, auto&, auto&) { o.kind = 5; }, false,
         "Choose chords, melody, bass, drums or 808 generation."},
        {"bars", [](auto& o, auto&, auto&) { o.bars = 3; }, false, "Choose a 1, 2, 4 or 8-bar loop."},
        {"bars first",
         [](auto& o, auto&, auto&) {
             o.bars = 3;
             o.registerOctave = 9;
             o.density = 1.5;
             o.inversion = 3;
         },
         false, "Choose a 1, 2, 4 or 8-bar loop."},
        {"register", [](auto& o, auto&, auto&) { o.registerOctave = 9; }, false,
         "Choose an instrument register from octave -1 to 8."},
        {"density", [](auto& o, auto&, auto&) { o.density = 1.5; }, false,
         "Loop density and variation must be between zero and one."},
        {"variation nan", [](auto& o, auto&, auto&) { o.variation = std::nan(""); }, false,
         "Loop density and variation must be between zero and one."},
        {"rhythm", [](auto& o, auto&, auto&) { o.rhythm = -1; }, false,
         "Choose a supported loop rhythm, progression and voicing."},
        {"voicing", [](auto& o, auto&, auto&) { o.voicing = 3; }, false,
         "Choose a supported loop rhythm, progression and voicing."},
        {"inversion", [](auto& o, auto&, auto&) { o.inversion = 3; }, false,
         "Choose root position, first or second inversion."},
        {"scale", [](auto&, auto& s, auto&) { s.scale = 10; }, false, "Choose a supported scale."},
        {"key", [](auto&, auto& s, auto&) { s.keyPitchClass = 12; }, false, "Choose a root key from C to B."},
        {"negative key", [](auto&, auto& s, auto&) { s.keyPitchClass = -1; }, false, "Choose a root key from C to B."},
        {"empty source", [](auto&, auto&, auto& p) { p.lengthTicks = 0; }, true, "The chord source is empty."},
        {"source pitch", [](auto&, auto&, auto& p) { p.notes[0].pitch = 128; }, true,
         "The chord source has an invalid note."},
        {"source start", [](auto&, auto&, auto& p) { p.notes[0].startTick = 3840; }, true,
         "The chord source has an invalid note."},
    };
    for (const auto& c : cases) {
        auto options = chordOptions();
        auto settings = cMajor();
        MidiPattern source;
        source.lengthTicks = 3840;
        source.notes.push_back(testing::makeNote(0, 3840, 60));
        // The change runs on fresh copies, so no case leaks into the next. The source reaches the
        // generator only for cases marked withSource. A note starting at 3,840 in a source of that
        // length is refused because the valid starts end one tick earlier.
        c.change(options, settings, source);
        EXPECT_EQ(
            refusal<std::invalid_argument>([&] { generateLoop(settings, options, c.withSource ? &source : nullptr); }),
            c.expected)
            << c.what;
    }
    EXPECT_EQ(refusal<std::invalid_argument>([] { loopKindName(-1); }),
              "Choose chords, melody, bass, drums or 808 generation.");
    EXPECT_STREQ(loopKindName(4), "808");
    auto options = chordOptions();
    options.progression = 4;
    // chordPitchesAt validates its options itself, even when called without generateLoop.
    EXPECT_EQ(refusal<std::invalid_argument>([&] { chordPitchesAt(cMajor(), options, nullptr, 0); }),
              "Choose a supported loop rhythm, progression and voicing.");
}

// Freezes complete outputs, so a change in the number or order of random draws, in rounding or in
// an unset option's default shows up here. The digest covers note order and fields, but only the
// combined length of the identities.
TEST(LoopGenerator, SameRequestSameNotesAndPinnedDigests)
{
    struct Case {
        std::int32_t kind;
        std::int32_t rhythm;
        std::int32_t bars;
        std::uint64_t seed;
        std::uint64_t digest;
    };
    const Case cases[] = {
        {0, 0, 4, 20260911, 0xea599949074fce28ULL}, {0, 1, 8, 7, 0x1bc3609545b21d50ULL},
        {1, 0, 4, 20260911, 0x3bd8a548912f0085ULL}, {1, 1, 8, 99, 0x93191d7a7e04fdfcULL},
        {1, 2, 2, 12345, 0xab594061b666cd16ULL},    {2, 0, 4, 20260911, 0xb613b13afd1b6c31ULL},
        {2, 3, 8, 42, 0x740ed300ff6f8f7dULL},
    };
    for (const auto& c : cases) {
        LoopGeneratorOptions options;
        options.kind = c.kind;
        options.rhythm = c.rhythm;
        options.bars = c.bars;
        options.seed = c.seed;
        options.variation = 0.7;
        SongSettings settings; // A minor
        const auto first = generateLoop(settings, options, nullptr);
        // Compares the notes themselves, which catches state carried over between two calls even
        // before the pinned value is consulted.
        EXPECT_EQ(generateLoop(settings, options, nullptr), first);
        EXPECT_EQ(notesDigest(first), c.digest) << "kind " << c.kind << " rhythm " << c.rhythm << " bars " << c.bars
                                                << " seed " << c.seed << ": 0x" << std::hex << notesDigest(first);
    }
    // Another seed gives another melody.
    LoopGeneratorOptions options;
    options.kind = 1;
    const auto a = generateLoop(SongSettings{}, options, nullptr);
    options.seed += 1;
    EXPECT_NE(generateLoop(SongSettings{}, options, nullptr), a);
}

} // namespace
} // namespace velmora
