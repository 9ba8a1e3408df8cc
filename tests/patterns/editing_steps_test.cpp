/*
 * Exercises the step functions that read a MidiPattern and return a table, an index or an edited
 * copy, or throw std::invalid_argument. Small builders make patterns, meters and notes, and the
 * tests pass them through bar tables, step lookup, set and clear, fill, copy and paste, resize and
 * swing. Results are checked to the exact tick and refusals by their exact text, so rewording a
 * message breaks tests here. Times are in ticks, 960 to a quarter note and 3,840 to a 4/4 bar.
 * Several tests keep changing one pattern as they go, so the order of their statements matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>

#include "pattern_fixtures.h"
#include "patterns/step_sequencer.h"

namespace velmora {
namespace {

using testing::makeController;
using testing::makeNote;
using testing::refusal;

// With no meters given, the bar tests expect 4/4 from tick 0, so callers that need plain 4/4 pass
// just a length.
MidiPattern patternOf(std::int64_t length, std::vector<MeterPoint> meters = {})
{
    MidiPattern pattern;
    pattern.id = "p";
    pattern.name = "p";
    pattern.lengthTicks = length;
    pattern.meters = std::move(meters);
    return pattern;
}

// The tick is where the signature takes effect, and it need not fall on a bar line of the
// signature before it.
MeterPoint meter(std::int64_t tick, std::int32_t numerator, std::int32_t denominator)
{
    MeterPoint point;
    point.tick = tick;
    point.numerator = numerator;
    point.denominator = denominator;
    return point;
}

// The start is the sounding start with any swing delay already in it. The step a note belongs to
// is therefore start minus delay: start 1000 with delay 40 sits on step 960.
Note stepNote(std::int64_t start, std::int64_t length, std::int32_t pitch, const std::string& id,
              std::int64_t delay = 0)
{
    Note note = makeNote(start, length, pitch, id);
    note.swingDelayTicks = delay;
    return note;
}

// Names std::invalid_argument once for the whole file, so the checks below need only compare the
// message text.
std::string invalid(const std::function<void()>& action)
{
    return refusal<std::invalid_argument>(action);
}

TEST(StepBars, BarTablesFollowThePatternMeter)
{
    // The end is where the bar stops in this pattern, while nominalEnd is where its signature
    // would let it run. They differ when the pattern's own length cuts the last bar short.
    struct Bar {
        std::int64_t start, end, nominalEnd;
        std::int32_t numerator;
    };
    struct Case {
        const char* what;
        MidiPattern pattern;
        std::vector<Bar> bars;
    };
    // A signature change cuts both ends of the bar before it: the 4/4 bar from 3840 has end and
    // nominalEnd 5000. The pattern's length cuts only the end: a 3/4 bar is 3 * 960 = 2,880 ticks,
    // so the bar from 7880 keeps nominalEnd 10760 but stops at 10000. In 6/8 a bar is 6 * 480 =
    // 2,880 ticks.
    const Case cases[] = {
        {"5,000 ticks of 4/4", patternOf(5000), {{0, 3840, 3840, 4}, {3840, 5000, 7680, 4}}},
        {"4/4 then 3/4 off the bar line",
         patternOf(10000, {meter(0, 4, 4), meter(5000, 3, 4)}),
         {{0, 3840, 3840, 4}, {3840, 5000, 5000, 4}, {5000, 7880, 7880, 3}, {7880, 10000, 10760, 3}}},
        {"one tick", patternOf(1), {{0, 1, 3840, 4}}},
        {"6/8", patternOf(5760, {meter(0, 6, 8)}), {{0, 2880, 2880, 6}, {2880, 5760, 5760, 6}}},
    };
    for (const auto& c : cases) {
        const auto bars = patternStepBars(c.pattern);
        // A wrong count must stop the test here, because the loop below indexes both lists with
        // the same i.
        ASSERT_EQ(bars.size(), c.bars.size()) << c.what;
        for (std::size_t i = 0; i < bars.size(); ++i) {
            EXPECT_EQ(bars[i].start, c.bars[i].start) << c.what << " bar " << i;
            EXPECT_EQ(bars[i].end, c.bars[i].end) << c.what << " bar " << i;
            EXPECT_EQ(bars[i].nominalEnd, c.bars[i].nominalEnd) << c.what << " bar " << i;
            EXPECT_EQ(bars[i].numerator, c.bars[i].numerator) << c.what << " bar " << i;
        }
    }
    // The second bar is cut to 5000 - 3840 = 1,160 ticks. Step counts use this clipped length, and
    // a partial last step counts as a step.
    const auto bars = patternStepBars(patternOf(5000));
    EXPECT_EQ(stepCountForBar(bars[0], 240), 16);
    EXPECT_EQ(stepCountForBar(bars[1], 240), 5); // 1,160 / 240 rounded up
    EXPECT_EQ(stepCountForBar(bars[1], 960), 2);
    // The accepted grid runs from 1 to 960 ticks. One past the top and zero, which would otherwise
    // be a divisor, get the same message.
    EXPECT_EQ(invalid([&] { stepCountForBar(bars[0], 961); }), "Use a step grid of one quarter note or shorter.");
    EXPECT_EQ(invalid([&] { stepCountForBar(bars[0], 0); }), "Use a step grid of one quarter note or shorter.");
    // Bars built by hand are checked too, not just those from patternStepBars. This one is empty,
    // since start equals end.
    EXPECT_EQ(invalid([&] {
                  stepCountForBar(PatternStepBar{100, 100, 3840, 0, 4, 4, {}}, 240);
              }),
              "Choose a valid pattern bar.");
    // One tick past the longest pattern, 120,000 * 960 = 115,200,000 ticks, is no longer a valid
    // bar end.
    EXPECT_EQ(invalid([&] {
                  stepCountForBar(PatternStepBar{0, 115'200'001, 3840, 0, 4, 4, {}}, 240);
              }),
              "Choose a valid pattern bar.");
    // At a grid of one tick the step count equals the bar's length, so 4,097 ticks is one step
    // over the limit and the 4,096 accepted below is exactly on it.
    EXPECT_EQ(invalid([&] {
                  stepCountForBar(PatternStepBar{0, 4097, 4097, 0, 4, 4, {}}, 1);
              }),
              "This bar has too many steps. Choose a coarser grid.");
    EXPECT_EQ(stepCountForBar(PatternStepBar{0, 4096, 4096, 0, 4, 4, {}}, 1), 4096);
    EXPECT_EQ(invalid([] { patternStepBars(patternOf(0)); }),
              "Pattern length must be between one tick and 120,000 quarter notes.");
    // 4/64 bars of 240 ticks over the longest pattern pass 65,536 bars.
    EXPECT_EQ(invalid([] { patternStepBars(patternOf(115'200'000, {meter(0, 4, 64)})); }),
              "The step sequencer supports up to 65,536 pattern bars.");
}

// A step owns the notes whose undelayed start is less than half a grid away on either side, within
// the same bar. The result is an index into pattern.notes, or -1 when no note matches.
TEST(StepWindow, WhichNoteBelongsToAStep)
{
    MidiPattern pattern = patternOf(7680);
    pattern.notes = {stepNote(240 + 119, 10, 36, "near"), stepNote(960 + 120, 10, 38, "far"),
                     stepNote(1000, 100, 40, "delayed", 40), stepNote(3839, 1, 42, "bar end"),
                     stepNote(1920, 10, 43, "exact")};
    struct Case {
        std::int64_t tick;
        std::int32_t pitch;
        std::int64_t grid;
        std::int64_t expected;
    };
    // With grid 240 the reach is 119 ticks, so the note at 1080 belongs to neither 960 nor 1200.
    // The delayed note counts from 960, not from its sounding start 1000, so step 1080 misses it.
    // The note at 3839 is one tick from step 3840 but lies in the bar before, so only step 3600
    // with grid 480 finds it, at distance 239. Grid 1 accepts an exact hit only.
    const Case cases[] = {
        {240, 36, 240, 0}, {960, 38, 240, -1},  {1200, 38, 240, -1}, {1080, 38, 240, 1},
        {960, 40, 240, 2}, {1080, 40, 240, -1}, {3840, 42, 240, -1}, {3600, 42, 480, 3},
        {1920, 43, 1, 4},  {1921, 43, 1, -1},   {1919, 43, 1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findPatternStepNote(pattern, c.tick, c.pitch, c.grid), c.expected) << c.tick << " " << c.pitch;

    // Of two notes in one step the later one in the list wins.
    pattern.notes.push_back(stepNote(250, 10, 36, "later"));
    // Index 5 is the note just appended. Both it and index 0 lie in the window of step 240.
    EXPECT_EQ(findPatternStepNote(pattern, 240, 36, 240), 5);

    // Tick 7680 equals the pattern length, and the last tick a step can have is one less. Pitches
    // stop at 127.
    EXPECT_EQ(invalid([&] { findPatternStepNote(pattern, 7680, 36, 240); }),
              "Choose a step inside the pattern and a valid MIDI pitch.");
    EXPECT_EQ(invalid([&] { findPatternStepNote(pattern, 0, 128, 240); }),
              "Choose a step inside the pattern and a valid MIDI pitch.");
    EXPECT_EQ(invalid([&] { findPatternStepNote(pattern, 0, 36, 0); }),
              "Use a step grid of one quarter note or shorter.");
}

// Setting a step passes over locked notes without an error, whereas clearing refuses as soon as
// one locked note is in its range.
TEST(StepEdits, SetAndClearRespectLocks)
{
    MidiPattern pattern = patternOf(3840);
    pattern.notes = {stepNote(0, 240, 36, "a"), stepNote(480, 240, 36, "locked"), stepNote(480, 240, 38, "b")};
    pattern.notes[1].locked = true;

    const MidiPattern louder = setPatternStep(pattern, 0, 36, 240, 120);
    EXPECT_EQ(louder.notes[0].velocity, 120);
    EXPECT_EQ(pattern.notes[0].velocity, 90); // the source is never changed
    // Equality with the source is the whole check here: an edit that finds nothing to change
    // returns an equal pattern and neither throws nor adds a note.
    EXPECT_EQ(setPatternStep(pattern, 480, 36, 240, 120), pattern); // only a locked note there
    EXPECT_EQ(setPatternStep(pattern, 960, 36, 240, 120), pattern); // an empty step
    EXPECT_EQ(invalid([&] { clearPatternStep(pattern, 480, 36, 240); }),
              "Unlock all notes in this step before clearing it.");
    const MidiPattern cleared = clearPatternStep(pattern, 0, 36, 240);
    ASSERT_EQ(cleared.notes.size(), 2u);
    EXPECT_EQ(cleared.notes[0].id, "locked");

    EXPECT_EQ(invalid([&] { setPatternStep(pattern, 0, 36, 240, 0); }), "Use a step velocity between 1 and 127.");
    EXPECT_EQ(invalid([&] { setPatternStep(pattern, -1, 36, 240, 100); }),
              "Choose a step inside the pattern and a valid MIDI pitch.");
    // The lock check covers only what would be removed. Row 36 holds the locked note and is
    // refused, row 38 in the same bar can be cleared, and clearing the whole bar is refused
    // because it takes in both rows.
    EXPECT_EQ(invalid([&] { clearPatternRowInBar(pattern, 0, 36); }),
              "Unlock the notes in this sound row and bar before clearing it.");
    EXPECT_EQ(clearPatternRowInBar(pattern, 0, 38).notes.size(), 2u);
    // Bars are numbered from 0, and 3,840 ticks of 4/4 give just bar 0.
    EXPECT_EQ(invalid([&] { clearPatternRowInBar(pattern, 1, 38); }), "Choose an existing pattern bar.");
    EXPECT_EQ(invalid([&] { clearPatternRowInBar(pattern, 0, -1); }), "Choose a valid MIDI pitch.");
    EXPECT_EQ(invalid([&] { clearPatternBar(pattern, 0); }),
              "Unlock the notes in this bar before replacing or clearing it.");
}

// Each case breaks one thing in a valid one-note pattern and then calls an ordinary edit, which
// shows that edits validate the whole pattern before they touch a step.
TEST(StepEdits, ValidationRefusesBrokenPatterns)
{
    struct Case {
        const char* what;
        std::function<void(MidiPattern&)> change;
        const char* expected;
    };
    // Three cases need care when the checks change. NaN fails every ordered comparison, so a test
    // for below or above the range would let it through. A delay of INT64_MIN cannot be subtracted
    // from start 0 without overflow, so it has to be caught before the step position is computed.
    // A signature at tick 3840 is already outside a 3,840-tick pattern.
    const Case cases[] = {
        {"length", [](MidiPattern& p) { p.lengthTicks = 115'200'001; },
         "Pattern length must be between one tick and 120,000 quarter notes."},
        {"meter beyond", [](MidiPattern& p) { p.meters.push_back(meter(3840, 3, 4)); },
         "A pattern signature lies outside its length."},
        {"velocity", [](MidiPattern& p) { p.notes[0].velocity = 0; },
         "A step has invalid pitch, velocity, probability or repeat count."},
        {"probability", [](MidiPattern& p) { p.notes[0].probability = std::nanf(""); },
         "A step has invalid pitch, velocity, probability or repeat count."},
        {"ratchets", [](MidiPattern& p) { p.notes[0].ratchets = 17; },
         "A step has invalid pitch, velocity, probability or repeat count."},
        {"tail", [](MidiPattern& p) { p.notes[0].lengthTicks = 3841; }, "A step lies outside the pattern."},
        {"no step position", [](MidiPattern& p) { p.notes[0].swingDelayTicks = INT64_MIN; },
         "A step lies outside the pattern."},
        {"controller", [](MidiPattern& p) { p.controllers.push_back(makeController(3841, 64, 0)); },
         "A controller lies outside the pattern or valid MIDI range."},
        {"controller value", [](MidiPattern& p) { p.controllers.push_back(makeController(0, 64, 128)); },
         "A controller lies outside the pattern or valid MIDI range."},
    };
    for (const auto& c : cases) {
        MidiPattern pattern = patternOf(3840);
        pattern.notes = {stepNote(0, 240, 36, "a")};
        c.change(pattern);
        EXPECT_EQ(invalid([&] { setPatternStep(pattern, 0, 36, 240, 100); }), c.expected) << c.what;
    }
    // A controller may sit exactly at the pattern's length, where a signature may not. That leaves
    // room for a pedal release at the very end.
    MidiPattern atEnd = patternOf(3840);
    atEnd.controllers.push_back(makeController(3840, 64, 0));
    EXPECT_NO_THROW(validatePatternSteps(atEnd));
}

TEST(StepEdits, FillWritesEveryNthStepAndKeepsMatchingNotes)
{
    MidiPattern pattern = patternOf(3840);
    // The arguments after the pattern are bar, pitch, grid, step interval and velocity. Every
    // fourth step of 240 ticks gives a note each 960 ticks, and new notes carry an empty id.
    const MidiPattern filled = fillPatternRow(pattern, 0, 36, 240, 4, 100);
    ASSERT_EQ(filled.notes.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(filled.notes[i].startTick, static_cast<std::int64_t>(i) * 960);
        EXPECT_EQ(filled.notes[i].lengthTicks, 240);
        EXPECT_EQ(filled.notes[i].velocity, 100);
        EXPECT_TRUE(filled.notes[i].id.empty());
    }

    // A bar clipped to 1,000 ticks, every second step.
    const MidiPattern clipped = fillPatternRow(patternOf(4840), 1, 38, 240, 2, 90);
    ASSERT_EQ(clipped.notes.size(), 3u);
    EXPECT_EQ(clipped.notes[0].startTick, 3840);
    EXPECT_EQ(clipped.notes[1].startTick, 4320);
    EXPECT_EQ(clipped.notes[2].startTick, 4800);
    EXPECT_EQ(clipped.notes[2].lengthTicks, 40);

    // Filling again with the same values keeps the first fill's notes whole.
    MidiPattern named = filled;
    for (std::size_t i = 0; i < named.notes.size(); ++i) {
        named.notes[i].id = "n" + std::to_string(i);
        named.notes[i].chanceSeed = static_cast<std::int32_t>(7 + i);
    }
    // A fill replaces its whole row in the bar, so the note at 480, which is no fourth step,
    // disappears. The pitch 40 note is in another row and stays, which gives four notes plus one.
    named.notes.push_back(stepNote(480, 240, 36, "off grid"));
    named.notes.push_back(stepNote(100, 10, 40, "other row"));
    const MidiPattern again = fillPatternRow(named, 0, 36, 240, 4, 100);
    ASSERT_EQ(again.notes.size(), 5u);
    EXPECT_EQ(again.notes[0].id, "n0");
    EXPECT_EQ(again.notes[0].chanceSeed, 7);
    // The result is ordered by start, so the note at 100 comes between n0 at 0 and n1 at 960, and
    // n3 ends up at index 4.
    EXPECT_EQ(again.notes[1].id, "other row");
    EXPECT_EQ(again.notes[4].id, "n3");
    // Another velocity writes new notes.
    EXPECT_TRUE(fillPatternRow(named, 0, 36, 240, 4, 101).notes[0].id.empty());

    // The lock refuses the fill even though this note matches the fill and would have been kept as
    // it is.
    named.notes[0].locked = true;
    EXPECT_EQ(invalid([&] { fillPatternRow(named, 0, 36, 240, 4, 100); }),
              "Unlock the notes in this sound row and bar before filling it.");
    EXPECT_EQ(invalid([&] { fillPatternRow(pattern, 0, 36, 240, 3, 100); }), "Fill every one, two or four steps.");
    EXPECT_EQ(invalid([&] { fillPatternRow(pattern, 0, 36, 240, 1, 128); }), "Use a step velocity between 1 and 127.");
    EXPECT_EQ(invalid([&] { fillPatternRow(pattern, 2, 36, 240, 1, 100); }), "Choose an existing pattern bar.");
}

TEST(StepEdits, CopyPasteAndDuplicateBars)
{
    MidiPattern pattern = patternOf(5000);
    pattern.notes = {stepNote(100, 100, 36, "first"), stepNote(3900, 100, 38, "second")};
    pattern.notes[0].locked = true;
    pattern.notes[0].chanceSeed = 5;
    pattern.controllers = {makeController(0, 64, 127, "a"), makeController(3840, 64, 0, "b"),
                           makeController(5000, 64, 0, "end")};

    // A copied bar holds times relative to its own start and keeps each note's lock and chance
    // seed.
    const CopiedPatternBar inner = copyPatternBar(pattern, 0);
    EXPECT_EQ(inner.lengthTicks, 3840);
    EXPECT_EQ(inner.meter.tick, 0);
    ASSERT_EQ(inner.notes.size(), 1u);
    EXPECT_TRUE(inner.notes[0].locked);
    EXPECT_EQ(inner.notes[0].chanceSeed, 5);
    ASSERT_EQ(inner.controllers.size(), 1u); // not the next bar's first controller
    // This bar covers 3840 to 5000. Its times lose 3,840: the note at 3900 becomes 60, and the
    // controllers become 0 and 1160. A controller on the closing tick is copied only when no later
    // bar could own it.
    const CopiedPatternBar last = copyPatternBar(pattern, 1);
    EXPECT_EQ(last.lengthTicks, 1160);
    ASSERT_EQ(last.controllers.size(), 2u); // takes the one at the pattern's end
    EXPECT_EQ(last.controllers[1].tick, 1160);
    EXPECT_EQ(last.notes[0].startTick, 60);

    // Bar 1 of this pattern is only 6840 - 3840 = 3,000 ticks long and cannot hold the 3,840
    // copied ones.
    MidiPattern shortBar = patternOf(6840);
    EXPECT_EQ(invalid([&] { pastePatternBar(shortBar, 1, inner); }),
              "The copied bar is longer than the destination. Choose a bar that can hold it.");
    MidiPattern destination = patternOf(7680);
    destination.notes = {stepNote(2000, 100, 40, "old"), stepNote(5000, 100, 40, "replaced")};
    destination.controllers = {makeController(3840, 64, 127, "next")};
    // Pasting empties the destination bar first, so the note at 5000 goes although the copy is
    // only 1,160 ticks long. The copied note lands at 3840 + 60 and loses its id.
    const MidiPattern shorterPaste = pastePatternBar(destination, 1, last);
    ASSERT_EQ(shorterPaste.notes.size(), 2u); // the rest of the destination bar is empty
    EXPECT_EQ(shorterPaste.notes[0].id, "old");
    EXPECT_EQ(shorterPaste.notes[1].startTick, 3900);
    EXPECT_TRUE(shorterPaste.notes[1].id.empty());

    // A whole bar with a controller at its end pasted before a bar that starts with one:
    // the pasted bar's closing controller comes first at the boundary.
    MidiPattern oneBar = patternOf(3840);
    oneBar.controllers = {makeController(0, 64, 127, "down"), makeController(3840, 64, 0, "up")};
    const CopiedPatternBar whole = copyPatternBar(oneBar, 0);
    ASSERT_EQ(whole.controllers.size(), 2u);
    // Order matters because both controllers fall on tick 3840. Controller 64 is the sustain
    // pedal: with the release after the press, the next bar would start with its pedal up.
    const MidiPattern pasted = pastePatternBar(destination, 0, whole);
    ASSERT_EQ(pasted.notes.size(), 1u);
    EXPECT_EQ(pasted.notes[0].id, "replaced");
    ASSERT_EQ(pasted.controllers.size(), 3u);
    EXPECT_EQ(pasted.controllers[1].tick, 3840);
    EXPECT_EQ(pasted.controllers[1].value, 0);
    EXPECT_EQ(pasted.controllers[1].id, "");
    EXPECT_EQ(pasted.controllers[2].id, "next");

    // Duplicating a bar of a 5,000-tick pattern appends it after the last whole bar.
    pattern.notes[0].locked = false;
    pattern.notes.push_back(stepNote(3000, 2000, 40, "tail"));
    // The bar from 3840 is filled out to its nominal end, so the copy starts at 7680. The tail
    // ends 5,000 ticks after its bar's start, and the new length has to include that. The copy's
    // signature is written at 7680, and three notes plus the two copied ones make five.
    const MidiPattern duplicated = duplicatePatternBar(pattern, 0);
    EXPECT_EQ(duplicated.lengthTicks, 7680 + 5000); // the tail reaches past the bar
    ASSERT_EQ(duplicated.meters.size(), 1u);
    EXPECT_EQ(duplicated.meters[0].tick, 7680);
    EXPECT_EQ(duplicated.notes.back().startTick, 7680 + 3000);
    EXPECT_EQ(duplicated.notes.size(), 5u);

    // The longest pattern has 30,000 bars of 4/4, well below the bar limit, so the length is what
    // refuses this.
    EXPECT_EQ(invalid([&] { duplicatePatternBar(patternOf(115'200'000), 0); }),
              "Duplicating this bar would exceed the maximum pattern length.");
    // Each altered copy below breaks one rule of a copied bar: its meter sits at tick 0, note
    // tails end inside the destination pattern, starts lie before the bar's length, and controller
    // values stop at 127.
    CopiedPatternBar relative = inner;
    relative.meter.tick = 10;
    EXPECT_EQ(invalid([&] { pastePatternBar(destination, 0, relative); }),
              "The copied bar must use relative meter timing.");
    CopiedPatternBar tails = inner;
    tails.notes[0].lengthTicks = 10'000;
    tails.notes[0].locked = false;
    EXPECT_EQ(invalid([&] { pastePatternBar(destination, 1, tails); }),
              "The copied note tails do not fit. Extend the pattern before pasting this bar.");
    CopiedPatternBar outside = inner;
    outside.notes[0].startTick = 3840;
    EXPECT_EQ(invalid([&] { pastePatternBar(destination, 0, outside); }), "The copied bar contains an invalid step.");
    CopiedPatternBar controller = inner;
    controller.controllers[0].value = 200;
    EXPECT_EQ(invalid([&] { pastePatternBar(destination, 0, controller); }),
              "The copied bar contains an invalid controller.");
}

TEST(StepEdits, ResizeTrimsAndReleasesPedals)
{
    MidiPattern pattern = patternOf(7680, {meter(0, 4, 4), meter(3840, 3, 4)});
    pattern.notes = {stepNote(0, 3000, 36, "long"), stepNote(3000, 100, 38, "gone")};
    pattern.controllers = {makeController(0, 64, 127), makeController(100, 66, 100), makeController(200, 66, 0),
                           makeController(5000, 64, 0)};
    // The cut at 2000 trims the long note, drops the one at 3000 and drops the 3/4 signature at
    // 3840. Pedal 64 is still down because its release at 5000 is cut off, so a release is added
    // at 2000. Pedal 66 was released at 200 and needs none: three kept controllers plus one.
    const MidiPattern shorter = resizePattern(pattern, 2000);
    EXPECT_EQ(shorter.lengthTicks, 2000);
    ASSERT_EQ(shorter.notes.size(), 1u);
    EXPECT_EQ(shorter.notes[0].lengthTicks, 2000);
    ASSERT_EQ(shorter.controllers.size(), 4u);
    EXPECT_EQ(shorter.controllers.back().tick, 2000);
    EXPECT_EQ(shorter.controllers.back().controller, 64);
    EXPECT_EQ(shorter.controllers.back().value, 0);
    EXPECT_EQ(shorter.meters.size(), 1u);

    const MidiPattern longer = resizePattern(pattern, 9000);
    EXPECT_EQ(longer.lengthTicks, 9000);
    EXPECT_EQ(longer.notes, pattern.notes);

    // Trimming counts as a change to a locked note, so the refusal comes even though the note
    // would survive in shortened form.
    pattern.notes[0].locked = true;
    EXPECT_EQ(invalid([&] { resizePattern(pattern, 2000); }),
              "The new pattern length would remove or trim a locked note.");
    EXPECT_EQ(invalid([&] { resizePattern(pattern, 0); }),
              "Pattern length must be between one tick and 120,000 quarter notes.");
}

// Swing moves the start of odd steps later by a fraction of the grid and takes the same amount off
// the length. At grid 240 and 0.5, the note at 240 with length 200 starts at 360 with length 80.
TEST(StepEdits, SwingDelaysOddStepsAndIsIdempotent)
{
    MidiPattern pattern = patternOf(3840);
    for (std::int64_t step = 0; step < 8; ++step)
        pattern.notes.push_back(stepNote(step * 240, 200, 42, "h" + std::to_string(step)));
    pattern.notes.push_back(stepNote(250, 50, 36, "off grid"));
    const MidiPattern swung = applyPatternSwing(pattern, 240, 0.5);
    for (const auto& note : swung.notes) {
        if (note.id == "off grid") {
            EXPECT_EQ(note.startTick, 250);
            continue;
        }
        // The step number is read from the id because the start has already moved.
        const std::int64_t step = std::stoll(note.id.substr(1));
        EXPECT_EQ(note.swingDelayTicks, step % 2 == 1 ? 120 : 0) << note.id;
        EXPECT_EQ(note.startTick, step * 240 + note.swingDelayTicks) << note.id;
        EXPECT_EQ(note.startTick + note.lengthTicks, step * 240 + 200) << note.id; // the end stays
    }
    // The delay is counted from the undelayed position, start minus swingDelayTicks. Counting from
    // the sounding start would add a further delay on each call.
    EXPECT_EQ(applyPatternSwing(swung, 240, 0.5), swung);
    MidiPattern straight = applyPatternSwing(swung, 240, 0.0);
    for (auto& note : straight.notes)
        EXPECT_EQ(note.swingDelayTicks, 0);

    MidiPattern tiny = patternOf(3840);
    tiny.notes = {stepNote(0, 1, 42, "a"), stepNote(1, 5, 42, "b")};
    const MidiPattern fine = applyPatternSwing(tiny, 1, 0.75); // 0.75 of a tick rounds to 1
    EXPECT_EQ(fine.notes[1].swingDelayTicks, 1);
    EXPECT_EQ(fine.notes[1].startTick, 2);
    EXPECT_EQ(fine.notes[1].lengthTicks, 4);
    // A delay of one tick would leave this one-tick note with no length, so the edit is refused.
    tiny.notes[1].lengthTicks = 1;
    EXPECT_EQ(invalid([&] { applyPatternSwing(tiny, 1, 0.75); }),
              "This swing delay cannot fit a note. Lengthen that note or reduce swing.");

    MidiPattern cannot = patternOf(3840);
    // The delay of 120 ticks is longer than this 100-tick note. Once the note is locked, swing
    // passes over it and the same call returns the pattern unchanged.
    cannot.notes = {stepNote(240, 100, 42, "short")};
    EXPECT_EQ(invalid([&] { applyPatternSwing(cannot, 240, 0.5); }),
              "This swing delay cannot fit a note. Lengthen that note or reduce swing.");
    EXPECT_EQ(invalid([&] { applyPatternSwing(cannot, 240, 0.8); }), "Use a swing delay between zero and 75 percent.");
    cannot.notes[0].locked = true;
    EXPECT_EQ(applyPatternSwing(cannot, 240, 0.5), cannot);
}

} // namespace
} // namespace velmora
