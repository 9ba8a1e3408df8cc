/*
 * Checks quantizeNoteRange, which pulls note starts, ends or lengths towards a grid inside a
 * pattern. The tests pin its order of decisions: settings are judged first, then zero strength
 * returns the list as it is, then unlocked notes are validated and moved. Rounding, clamping and
 * swing delay are checked with exact ticks, and refusals by their message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "model/note_quantize.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

Note noteAt(std::int64_t start, std::int64_t length, std::int64_t delay = 0)
{
    Note note;
    note.startTick = start;
    note.lengthTicks = length;
    note.swingDelayTicks = delay;
    return note;
}

NoteQuantizeSettings settings(std::int64_t grid, double strength, NoteQuantizeMode mode)
{
    NoteQuantizeSettings result;
    result.grid = grid;
    result.strength = strength;
    result.mode = mode;
    return result;
}

// Gives the message of the refusal, or a text that matches no expected message when the call
// succeeds, so an accepted input fails the comparison.
std::string refusal(std::vector<Note> notes, std::int64_t patternLength, const NoteQuantizeSettings& s)
{
    return tests::refusalOf<std::invalid_argument>([&] { quantizeNoteRange(std::move(notes), patternLength, s); },
                                                   "nothing was refused");
}

TEST(NoteQuantize, MovesStartsEndsAndLengths)
{
    struct Case {
        const char* what;
        Note note;
        std::int64_t patternLength;
        NoteQuantizeSettings settings;
        std::int64_t start;
        std::int64_t length;
    };
    using M = NoteQuantizeMode;
    // A position is rounded to the nearest grid line, with halves going up: 119 / 240 gives 0, 120
    // / 240 gives 240. Strength scales the move, and the move itself is rounded away from zero:
    // from 1 towards 0 at half strength is -0.5, taken as -1, so the note lands on 0. A start is
    // then held to the pattern length minus the note's length: 3500 rounds to 3600, but a note of
    // 300 ticks in 3840 stops at 3540. Lengths stay at least one tick.
    const Case cases[] = {
        {"119 falls back", noteAt(119, 10), 3840, settings(240, 1.0, M::Start), 0, 10},
        {"a half goes up", noteAt(120, 10), 3840, settings(240, 1.0, M::Start), 240, 10},
        {"361 goes up", noteAt(361, 10), 3840, settings(240, 1.0, M::Start), 480, 10},
        {"half strength", noteAt(100, 10), 3840, settings(240, 0.5, M::Start), 50, 10},
        {"half a tick away from zero", noteAt(1, 10), 3840, settings(240, 0.5, M::Start), 0, 10},
        {"pushed back inside", noteAt(3500, 300), 3840, settings(240, 1.0, M::Start), 3540, 300},
        {"end to the grid", noteAt(100, 150), 3840, settings(240, 1.0, M::End), 100, 140},
        {"end clamped to one tick", noteAt(0, 10), 3840, settings(960, 1.0, M::End), 0, 1},
        {"end clamped to the pattern", noteAt(3000, 800), 3840, settings(960, 1.0, M::End), 3000, 840},
        {"length to the grid", noteAt(0, 1500), 3840, settings(960, 1.0, M::Length), 0, 1920},
        {"length clamped to the pattern", noteAt(3000, 800), 3840, settings(960, 1.0, M::Length), 3000, 840},
        {"length half way", noteAt(0, 100), 3840, settings(960, 0.5, M::Length), 0, 50},
        {"grid of the whole pattern", noteAt(2000, 10), 3840, settings(3840, 1.0, M::Start), 3830, 10},
    };
    for (const auto& c : cases) {
        // Braces build a list of one note, so no other note can influence the result.
        const auto result = quantizeNoteRange({c.note}, c.patternLength, c.settings);
        ASSERT_EQ(result.size(), 1u) << c.what;
        EXPECT_EQ(result[0].startTick, c.start) << c.what;
        EXPECT_EQ(result[0].lengthTicks, c.length) << c.what;
    }
}

TEST(NoteQuantize, ANoteThatDoesNotFitThePatternIsRefused)
{
    // A note of 480 ticks at 3,500 ends past a 3,840-tick pattern: it is an invalid
    // source note, so the quantize refuses rather than moving it to 3,360.
    EXPECT_EQ(refusal({noteAt(3500, 480)}, 3840, settings(240, 1.0, NoteQuantizeMode::Start)),
              "Repair the invalid source note before quantizing.");
    // The valid first note does not help: one invalid note refuses the whole list, and no partly
    // quantized result comes back.
    EXPECT_EQ(refusal({noteAt(0, 10), noteAt(-1, 10)}, 3840, settings(240, 1.0, NoteQuantizeMode::End)),
              "Repair the invalid source note before quantizing.");
    EXPECT_EQ(refusal({noteAt(10, 0)}, 3840, settings(240, 1.0, NoteQuantizeMode::Length)),
              "Repair the invalid source note before quantizing.");
    // The start equals the pattern length, so even a single tick ends at 3841, outside the
    // pattern.
    EXPECT_EQ(refusal({noteAt(3840, 1)}, 3840, settings(240, 1.0, NoteQuantizeMode::Start)),
              "Repair the invalid source note before quantizing.");
}

TEST(NoteQuantize, SwingDelayLimitsAndReset)
{
    // The swing delay may be from -960 to 960, both ends included; 961 on either side makes the
    // note invalid.
    const auto s = settings(240, 1.0, NoteQuantizeMode::Start);
    EXPECT_EQ(refusal({noteAt(100, 10, 961)}, 3840, s), "Repair the invalid source note before quantizing.");
    EXPECT_EQ(refusal({noteAt(100, 10, -961)}, 3840, s), "Repair the invalid source note before quantizing.");
    // Start mode resets the delay of every unlocked note, moved or not.
    const auto started = quantizeNoteRange({noteAt(100, 10, 960), noteAt(240, 10, -960)}, 3840, s);
    EXPECT_EQ(started[0].swingDelayTicks, 0);
    EXPECT_EQ(started[1].swingDelayTicks, 0);
    EXPECT_EQ(started[1].startTick, 240);
    // End and length modes keep it.
    const auto ended = quantizeNoteRange({noteAt(100, 10, 960)}, 3840, settings(240, 1.0, NoteQuantizeMode::End));
    EXPECT_EQ(ended[0].swingDelayTicks, 960);
}

TEST(NoteQuantize, LockedNotesAndZeroStrengthLeaveTheListAlone)
{
    // Both the negative start and the delay of 5000 would refuse an unlocked note. A locked one
    // skips validation as well as the move.
    Note locked = noteAt(-500, 10, 5000);
    locked.locked = true;
    const auto result = quantizeNoteRange({locked, noteAt(130, 10)}, 3840, settings(240, 1.0, NoteQuantizeMode::Start));
    EXPECT_EQ(result[0], locked);
    EXPECT_EQ(result[1].startTick, 240);

    // Both notes are invalid, yet zero strength returns them untouched, because there is nothing
    // to move and they are not examined.
    const std::vector<Note> invalid{noteAt(-1, 0, 5000), noteAt(5000, 5000)};
    EXPECT_EQ(quantizeNoteRange(invalid, 3840, settings(240, 0.0, NoteQuantizeMode::Start)), invalid);
}

TEST(NoteQuantize, RefusesSettingsBeforeLookingAtNotes)
{
    using M = NoteQuantizeMode;
    const std::string grid = "Choose a valid quantize grid, strength and pattern length.";
    struct Case {
        const char* what;
        std::int64_t patternLength;
        NoteQuantizeSettings settings;
        std::string expected;
    };
    // The row with NaN matters because NaN compares false with both limits, so a plain test for
    // below zero or above one would let it through. The last row has zero strength and shows that
    // the mode is judged before the early return.
    const Case cases[] = {
        {"empty pattern", 0, settings(240, 1.0, M::Start), grid},
        {"pattern too long", 268'435'456, settings(240, 1.0, M::Start), grid},
        {"no grid", 3840, settings(0, 1.0, M::Start), grid},
        {"grid longer than the pattern", 3840, settings(3841, 1.0, M::Start), grid},
        {"strength NaN", 3840, settings(240, std::nan(""), M::Start), grid},
        {"strength above one", 3840, settings(240, 1.5, M::Start), grid},
        {"negative strength", 3840, settings(240, -0.1, M::Start), grid},
        {"mode", 3840, settings(240, 1.0, static_cast<M>(3)), "Choose start, end or length quantization."},
        {"grid before mode", 3840, settings(0, 1.0, static_cast<M>(-1)), grid},
        {"mode before notes", 3840, settings(240, 0.0, static_cast<M>(3)), "Choose start, end or length quantization."},
    };
    // The note is invalid in itself, so getting the settings message proves that the settings are
    // judged first.
    for (const auto& c : cases)
        EXPECT_EQ(refusal({noteAt(-5, 0)}, c.patternLength, c.settings), c.expected) << c.what;
    // The longest accepted pattern is 268,435,455 ticks, one less than the refused length in the
    // table.
    EXPECT_NO_THROW(quantizeNoteRange({noteAt(0, 1)}, 268'435'455, settings(240, 1.0, M::Start)));
}

} // namespace
} // namespace velmora
