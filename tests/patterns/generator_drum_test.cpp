/*
 * Checks the drum and bass loops that generateLoop makes for each style, plus the melodic lines a
 * style shapes. Some tests state musical rules as note counts, ticks, lengths and velocity ranges
 * at chosen density and variation settings. Others pin digests of whole results, which catch
 * changes the rules do not name. Loops are 4/4 with 3,840 ticks to a bar and 240 to a sixteenth,
 * and bars count from 0, so the second bar is an odd one. Fields a test leaves unset keep the
 * defaults of LoopGeneratorOptions, so changing a default can change the expected results here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "generator_test_support.h"
#include "pattern_fixtures.h"
#include "patterns/drum_pattern_generator.h"

namespace velmora {
namespace {

using testing::countPitch;
using testing::findNote;
using testing::notesDigest;
using testing::refusal;

// Hits are recognised by pitch alone, so these numbers have to match the pitches the generator
// writes.
constexpr std::int32_t kick = 36, rim = 37, snare = 38, clap = 39, closedHat = 42, openHat = 46, metal = 50;

// Kind 3 selects the drum loop. Seed and swing stay at their defaults unless the caller sets them
// on the returned options.
LoopGeneratorOptions drums(DrumStyle style, std::int32_t bars, double density, double variation)
{
    LoopGeneratorOptions options;
    options.kind = 3;
    options.drumStyle = static_cast<std::int32_t>(style);
    options.bars = bars;
    options.density = density;
    options.variation = variation;
    return options;
}

// Uses default song settings and passes null as the third argument. Tests that depend on key or
// scale call generateLoop themselves.
std::vector<Note> generate(const LoopGeneratorOptions& options)
{
    return generateLoop(SongSettings{}, options, nullptr);
}

TEST(DrumGenerator, NoteCountsPerStyleAtFullDensity)
{
    // At density 1 every draw-gated hit sounds, so the counts follow from the rules
    // (Lo-Fi keeps its own extra draw on odd hats and is pinned by digest below).
    struct Case {
        DrumStyle style;
        double variation;
        // Both lengths are needed: hits reserved for odd bars are missing from a one-bar loop, and
        // the fill comes once per loop, so four bars are not simply four times one.
        std::size_t oneBar;
        std::size_t fourBars;
    };
    // At variation 1, Trap's single bar gains only the fill, 21 notes, because claps wait for odd
    // bars. Four bars give 80 + 2 claps + 1 fill = 83. Hip-Hop adds a rim in every bar, so one bar
    // is 13 + 1 + 1 = 15 and four are 52 + 4 + 2 + 1 = 59.
    const Case cases[] = {
        {DrumStyle::Trap, 0.0, 20, 80}, // 3 kicks, snare, 16 hats
        {DrumStyle::Trap, 1.0, 21, 4 * 20 + 2 + 1}, // claps on odd bars, a fill
        {DrumStyle::HipHop, 0.0, 13, 52}, // 3 kicks, 2 snares, 8 hats
        {DrumStyle::HipHop, 1.0, 15, 52 + 4 + 2 + 1}, // rims, ghost snares on odd bars, a fill
        {DrumStyle::BoomBap, 0.0, 13, 54}, // an extra kick on odd bars
        {DrumStyle::BoomBap, 1.0, 15, 54 + 4 + 2 + 1},
        {DrumStyle::House, 0.0, 18, 72}, // 4 kicks, 2 claps, 8 hats, 4 open hats
        {DrumStyle::House, 1.0, 19, 73},
        {DrumStyle::Techno, 0.0, 30, 120}, // 4 kicks, 2 snares, 16 hats, 4 open hats, 4 metal
        {DrumStyle::Techno, 1.0, 31, 121},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(generate(drums(c.style, 1, 1.0, c.variation)).size(), c.oneBar)
            << drumStyleName(static_cast<std::int32_t>(c.style)) << " variation " << c.variation;
        EXPECT_EQ(generate(drums(c.style, 4, 1.0, c.variation)).size(), c.fourBars)
            << drumStyleName(static_cast<std::int32_t>(c.style)) << " variation " << c.variation;
    }
}

TEST(DrumGenerator, SparseTrapBar)
{
    // The optional hits depend on the seed, so the rules are tried on 40 of them. Only what
    // density 0 guarantees gets an exact check; the rest gets a range or an upper limit.
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        auto options = drums(DrumStyle::Trap, 1, 0.0, 0.0);
        options.seed = seed;
        const auto notes = generate(options);
        EXPECT_NE(findNote(notes, 0, kick), nullptr);
        EXPECT_EQ(findNote(notes, 3360, kick), nullptr);
        EXPECT_EQ(findNote(notes, 1920, kick), nullptr);
        // One kick besides the downbeat may still be drawn, so the count is a limit and not a
        // fixed number.
        EXPECT_LE(countPitch(notes, kick), 2u);
        ASSERT_NE(findNote(notes, 1920, snare), nullptr);
        EXPECT_EQ(findNote(notes, 1920, snare)->velocity, 107);
        EXPECT_EQ(countPitch(notes, clap), 0u);
        // Even sixteenths, which are the eighths, must sound at any density. Their hats last 80
        // ticks, a third of a sixteenth.
        for (std::int64_t i = 0; i < 16; i += 2) {
            const Note* hat = findNote(notes, i * 240, closedHat);
            ASSERT_NE(hat, nullptr) << i;
            EXPECT_EQ(hat->lengthTicks, 80);
            EXPECT_GE(hat->velocity, 78);
            EXPECT_LE(hat->velocity, 86);
        }
        // Odd sixteenths may be missing, so they are checked only where they occur. Their velocity
        // range lies 17 below that of the eighths.
        for (const auto& note : notes)
            if (note.pitch == closedHat && note.startTick % 480 == 240) {
                EXPECT_GE(note.velocity, 61);
                EXPECT_LE(note.velocity, 69);
            }
    }
}

TEST(DrumGenerator, HouseBarAtFullDensity)
{
    const auto notes = generate(drums(DrumStyle::House, 1, 1.0, 0.0));
    // Several hits share a pitch, so a multimap groups the start ticks by sound.
    std::multimap<std::int32_t, std::int64_t> hits;
    for (const auto& note : notes)
        hits.emplace(note.pitch, note.startTick);
    const auto ticks = [&](std::int32_t pitch) {
        std::vector<std::int64_t> result;
        for (auto [it, end] = hits.equal_range(pitch); it != end; ++it)
            result.push_back(it->second);
        // Sorting lets the lists below be written in time order, whatever order the notes were
        // inserted in.
        std::sort(result.begin(), result.end());
        return result;
    };
    EXPECT_EQ(ticks(kick), (std::vector<std::int64_t>{0, 960, 1920, 2880}));
    EXPECT_EQ(ticks(clap), (std::vector<std::int64_t>{960, 2880}));
    EXPECT_EQ(ticks(openHat), (std::vector<std::int64_t>{480, 1440, 2400, 3360}));
    // Closed hats play on every eighth, including the four off-beats where an open hat sounds too.
    EXPECT_EQ(ticks(closedHat), (std::vector<std::int64_t>{0, 480, 960, 1440, 1920, 2400, 2880, 3360}));
    // House puts its backbeat on the clap, so with no variation the snare row stays empty.
    EXPECT_EQ(ticks(snare), std::vector<std::int64_t>{});
    for (const auto& note : notes) {
        if (note.pitch == kick) {
            EXPECT_GE(note.velocity, 102);
            EXPECT_LE(note.velocity, 109);
        }
        if (note.pitch == openHat) {
            EXPECT_EQ(note.velocity, 77);
            EXPECT_EQ(note.lengthTicks, 320);
        }
        if (note.pitch == closedHat)
            EXPECT_EQ(note.lengthTicks, 160);
    }
}

TEST(DrumGenerator, TechnoPercussionEveryBar)
{
    const auto notes = generate(drums(DrumStyle::Techno, 4, 1.0, 0.0));
    // The offsets are sixteenths 3, 6, 11 and 14 of each bar. The total of 16 below then shows
    // that four bars hold no such hit anywhere else.
    for (std::int64_t bar = 0; bar < 4; ++bar)
        for (const std::int64_t offset : {720, 1440, 2640, 3360}) {
            const Note* hit = findNote(notes, bar * 3840 + offset, metal);
            ASSERT_NE(hit, nullptr) << bar << " " << offset;
            EXPECT_GE(hit->velocity, 56);
            EXPECT_LE(hit->velocity, 72);
            EXPECT_EQ(hit->lengthTicks, 120);
        }
    EXPECT_EQ(countPitch(notes, metal), 16u);
    // At density 0 this percussion disappears completely.
    EXPECT_EQ(countPitch(generate(drums(DrumStyle::Techno, 4, 0.0, 0.0)), metal), 0u);
}

TEST(DrumGenerator, BoomBapSecondBarWithFullVariation)
{
    // Two bars are the shortest loop with an odd bar. Ticks from 3840 up belong to it: 4560 is its
    // tick 720, 6480 its tick 2640 and 7440 its tick 3600.
    const auto notes = generate(drums(DrumStyle::BoomBap, 2, 0.5, 1.0));
    ASSERT_NE(findNote(notes, 4560, kick), nullptr);
    EXPECT_EQ(findNote(notes, 4560, kick)->velocity, 85);
    EXPECT_EQ(findNote(notes, 720, kick), nullptr); // only odd bars
    // The rim is found at the same offset in both bars, unlike the extra kick and the quiet snare,
    // which are found only in the second.
    ASSERT_NE(findNote(notes, 6480, rim), nullptr);
    ASSERT_NE(findNote(notes, 2640, rim), nullptr);
    ASSERT_NE(findNote(notes, 7440, snare), nullptr);
    EXPECT_EQ(findNote(notes, 3600, snare), nullptr);
    // The fill starts at 3840 + 3360 = 7200 and lasts 480 ticks, so it ends exactly at the loop
    // end, 7680.
    const Note* fill = findNote(notes, 7200, snare);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->ratchets, 2);
    EXPECT_EQ(fill->lengthTicks, 480);
    EXPECT_EQ(fill->velocity, 75);
    EXPECT_EQ(findNote(notes, 3360, snare), nullptr); // the fill is in the last bar only
}

TEST(DrumGenerator, TrapRollsAndFillUseThreeRatchets)
{
    const auto notes = generate(drums(DrumStyle::Trap, 2, 1.0, 1.0));
    const Note* fill = findNote(notes, 3840 + 3360, snare);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->ratchets, 3);
    ASSERT_NE(findNote(notes, 3840 + 1920, clap), nullptr);
    EXPECT_EQ(findNote(notes, 1920, clap), nullptr);
    // A rolled hat takes its full sixteenth of 240 ticks to hold three repeats, while a plain hat
    // stays at 80. Rolls may begin at 3840 + 2880 = 6720, the last quarter of the odd bar.
    for (const auto& note : notes)
        if (note.pitch == closedHat) {
            if (note.ratchets == 3) {
                EXPECT_EQ(note.lengthTicks, 240);
                EXPECT_GE(note.startTick, 3840 + 12 * 240); // odd bar, from the 13th sixteenth
            } else {
                EXPECT_EQ(note.lengthTicks, 80);
            }
        }
}

TEST(DrumGenerator, SwingDelaysOffBeatEighths)
{
    auto options = drums(DrumStyle::Trap, 1, 1.0, 0.0);
    // Here swing is a fraction of an eighth: 0.5 * 480 = 240 ticks, which moves the hat from 480
    // to 720. Sixteenths between the eighths and hats on the beat keep a delay of 0.
    options.swing = 0.5;
    const auto notes = generate(options);
    EXPECT_EQ(findNote(notes, 480, closedHat), nullptr);
    const Note* swung = findNote(notes, 720, closedHat);
    ASSERT_NE(swung, nullptr);
    EXPECT_EQ(swung->swingDelayTicks, 240);
    for (const std::int64_t tick : {0, 240, 960}) {
        const Note* straight = findNote(notes, tick, closedHat);
        ASSERT_NE(straight, nullptr) << tick;
        EXPECT_EQ(straight->swingDelayTicks, 0);
    }
    // The 720 hat and the swung 480 hat meet; the result stays sorted by start, pitch.
    for (std::size_t i = 1; i < notes.size(); ++i)
        EXPECT_TRUE(notes[i - 1].startTick < notes[i].startTick
                    || (notes[i - 1].startTick == notes[i].startTick && notes[i - 1].pitch <= notes[i].pitch));
    // A hat near the end cannot be pushed past the loop.
    options.swing = 1.0;
    for (const auto& note : generate(options))
        EXPECT_LE(note.startTick + note.lengthTicks, 3840);
}

TEST(DrumGenerator, EightOhEightLinesAreLegato)
{
    // Kind 4 is the bass line. Style -1 is accepted here as well as the six numbered styles.
    for (std::int32_t style = -1; style <= 5; ++style) {
        LoopGeneratorOptions options;
        options.kind = 4;
        options.drumStyle = style;
        options.registerOctave = 1;
        options.density = 0.9;
        options.bars = 4;
        const auto notes = generate(options);
        ASSERT_FALSE(notes.empty()) << style;
        // Holds the end of the latest note for each pitch. A new pitch starts at 0, and the
        // overlap check relies on the notes arriving in start order.
        std::map<std::int32_t, std::int64_t> soundingUntil;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const Note& note = notes[i];
            auto& until = soundingUntil[note.pitch];
            EXPECT_GE(note.startTick, until) << "style " << style << " overlapping " << note.pitch;
            until = note.startTick + note.lengthTicks;
            // Style 5 is Techno, whose notes are short, so the minimum length below does not apply
            // to it.
            if (style == 5) {
                EXPECT_LE(note.lengthTicks, 240);
                continue;
            }
            // At least 480 unless the next note of the pitch or the loop end cuts it.
            std::int64_t next = 4 * 3840;
            for (std::size_t j = i + 1; j < notes.size(); ++j)
                if (notes[j].pitch == note.pitch) {
                    next = notes[j].startTick;
                    break;
                }
            EXPECT_GE(note.lengthTicks, std::min<std::int64_t>(480, next - note.startTick)) << style;
        }
    }
}

TEST(DrumGenerator, StyledLinesFollowTheirStyle)
{
    SongSettings settings;
    // Fixing the key makes the expected pitches plain numbers: key 0 in octave 2 gives root 36,
    // and its fifth is 43.
    settings.keyPitchClass = 0;
    settings.scale = 0;
    LoopGeneratorOptions options;
    options.kind = 2;
    options.registerOctave = 2;
    options.drumStyle = static_cast<std::int32_t>(DrumStyle::Techno);
    for (const auto& note : generateLoop(settings, options, nullptr)) {
        // The root, with the fifth on every fourth eighth.
        EXPECT_EQ(note.pitch, (note.startTick / 480) % 4 == 3 ? 43 : 36) << note.startTick;
        EXPECT_LE(note.lengthTicks, 240);
    }
    // The same options go on to kind 0, so register and key carry over from the bass line and only
    // the kind and style change.
    options.kind = 0;
    options.drumStyle = static_cast<std::int32_t>(DrumStyle::House);
    for (const auto& note : generateLoop(settings, options, nullptr))
        EXPECT_LE(note.lengthTicks, 320);
    options.drumStyle = static_cast<std::int32_t>(DrumStyle::LoFi);
    for (const auto& note : generateLoop(settings, options, nullptr)) {
        EXPECT_GE(note.velocity, 59); // 78 − 19
        EXPECT_LE(note.velocity, 75); // 94 − 19
        // Lo-Fi velocities may vary within their range, but the length has to be exactly 3,652
        // ticks on every note.
        EXPECT_EQ(note.lengthTicks, 3532 + 120);
    }
}

// One option is wrong at a time, and each is set back to a valid value before the next is broken.
// Otherwise an earlier check could answer in place of the one being tested.
TEST(DrumGenerator, RefusesStyleAndSwing)
{
    auto options = drums(DrumStyle::Trap, 1, 0.5, 0.5);
    options.drumStyle = 6;
    EXPECT_EQ(refusal<std::invalid_argument>([&] { generate(options); }),
              "Choose Trap, Hip-Hop, Boom-Bap, Lo-Fi, House or Techno.");
    // The first refused value below the range is -2, because -1 is accepted as a style setting.
    options.drumStyle = -2;
    EXPECT_EQ(refusal<std::invalid_argument>([&] { generate(options); }),
              "Choose Trap, Hip-Hop, Boom-Bap, Lo-Fi, House or Techno.");
    options.drumStyle = 0;
    options.swing = 1.2;
    EXPECT_EQ(refusal<std::invalid_argument>([&] { generate(options); }), "Swing must be between zero and one.");
    // NaN compares false with both limits, so a check for below zero or above one would accept it.
    // The range test has to fail for NaN as well.
    options.swing = std::nan("");
    EXPECT_EQ(refusal<std::invalid_argument>([&] { generate(options); }), "Swing must be between zero and one.");
    options.swing = 0.0;
    options.bars = 16;
    EXPECT_EQ(refusal<std::invalid_argument>([&] { generate(options); }), "Choose a 1, 2, 4 or 8-bar loop.");
    EXPECT_EQ(refusal<std::invalid_argument>([] { validateDrumStyle(6); }),
              "Choose Trap, Hip-Hop, Boom-Bap, Lo-Fi, House or Techno.");
    // Style numbers count from 0 in the order the refusal message lists them.
    EXPECT_STREQ(drumStyleName(3), "Lo-Fi");
}

// The grooves of every style and loop length are pinned, so a change of the rules or
// of the order of draws shows up here, on every machine alike.
TEST(DrumGenerator, PinnedGroovesPerStyleAndBarCount)
{
    // Rows follow the style numbers and columns follow barCounts, so a new style or loop length
    // needs its digest in the matching place.
    const std::uint64_t expected[6][4] = {
        {0x73a42f12aaf689dcULL, 0x7c94fd06e25f0b57ULL, 0xd034e3481144c239ULL, 0xb51681389620874ULL}, // Trap
        {0x2cd36ab2108702abULL, 0x30d04b47325be98cULL, 0xf0f507f4683f0955ULL, 0xe6364ec336044847ULL}, // Hip-Hop
        {0x605dca45c65ee3baULL, 0x1531cb0bdfd59a77ULL, 0x6f9d5776ade3793cULL, 0x861b8a83776f75d7ULL}, // Boom-Bap
        {0xa33ab4bce0210b09ULL, 0x3f3d89ba9b373ed1ULL, 0x69e693484c92f691ULL, 0xbcf15c1e3e4f99d6ULL}, // Lo-Fi
        {0x3b1db99c941f7a0fULL, 0x9c62c41cede1602fULL, 0x3be07d94327f07fcULL, 0xdffa63a849bc05e4ULL}, // House
        {0x975b647a87753e9ULL, 0xdb6569064a14c8e9ULL, 0xe1fd884444d8a6eaULL, 0x61b21a5897774bc5ULL}, // Techno
    };
    const std::int32_t barCounts[] = {1, 2, 4, 8};
    for (std::int32_t style = 0; style < 6; ++style)
        for (std::size_t b = 0; b < 4; ++b) {
            LoopGeneratorOptions options;
            options.kind = 3;
            options.drumStyle = style;
            options.bars = barCounts[b];
            // Swing and variation are both above zero, so delays, fills and varied hits are part
            // of the digest too.
            options.swing = 0.25;
            options.variation = 0.7;
            const auto notes = generate(options);
            // Generating twice from the same options must give equal notes. A digest can only be
            // pinned if nothing carries over from one call to the next.
            EXPECT_EQ(generate(options), notes);
            // On a mismatch the new digest is printed in hex, ready to replace the table entry
            // after an intended change. The hex switch comes after the bar count, which stays
            // decimal.
            EXPECT_EQ(notesDigest(notes), expected[style][b])
                << drumStyleName(style) << " " << barCounts[b] << " bars: 0x" << std::hex << notesDigest(notes);
        }
}

TEST(DrumGenerator, PinnedStyledLinesPerStyle)
{
    // Columns follow kinds below, so the third one is the bass line, kind 4.
    const std::uint64_t expected[6][3] = {
        {0xd7609df25006dd3aULL, 0xd958e750741d609eULL, 0x14dd089cd42fe1d4ULL}, // Trap
        {0xf729c3a95a73a717ULL, 0x686d70679d1208c3ULL, 0xa8e519a1dd0100a9ULL}, // Hip-Hop
        {0x7805eb6f1fdd132ULL, 0xc8106197bcf20bf8ULL, 0x20f96bb3b4df3f61ULL}, // Boom-Bap
        {0xf6b12706d69ef845ULL, 0x865247f3e9142af9ULL, 0x21e1f2e393516aa2ULL}, // Lo-Fi
        {0xc77f95f13aef4927ULL, 0x3de56b70f87cb15cULL, 0xf3a8eb3acf1690abULL}, // House
        {0xf884e0f2d5b49369ULL, 0x8110e97531b40ec0ULL, 0x3448897d912b3c7dULL}, // Techno
    };
    const std::int32_t kinds[] = {0, 1, 4};
    for (std::int32_t style = 0; style < 6; ++style)
        for (std::size_t k = 0; k < 3; ++k) {
            LoopGeneratorOptions options;
            options.kind = kinds[k];
            options.drumStyle = style;
            // The bass line is generated in octave 1 and the other two kinds in octave 4. The
            // digests hold for these registers only.
            options.registerOctave = kinds[k] == 4 ? 1 : 4;
            options.swing = 0.4;
            const auto notes = generate(options);
            EXPECT_EQ(notesDigest(notes), expected[style][k])
                << drumStyleName(style) << " kind " << kinds[k] << ": 0x" << std::hex << notesDigest(notes);
        }
}

} // namespace
} // namespace velmora
