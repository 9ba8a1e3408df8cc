/*
 * Checks grooves from end to end: building and validating a template, extracting one from hits,
 * notes or audio beat markers, and applying it to notes or markers. Extraction folds positions
 * into one cycle, assigns them to the nearest grid slot and averages what lands there; application
 * shifts a note or marker by its slot's offset, scaled by a strength. Times are in ticks, 960 to a
 * beat. Refusals are compared by their exact sentences, so these also pin down which check comes
 * first when an input breaks several rules.
 */
#include "audio_processing/groove/groove_template.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "storage/media/audio_asset.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::refusalOf;

constexpr const char* cycleRefusal = "Choose a cycle and grid with at most 1024 complete steps.";
constexpr const char* nameRefusal = "Name the groove with 1–128 bytes and no line breaks or NUL.";
constexpr const char* readableRefusal = "Groove names must be readable UTF-8 text.";
constexpr const char* shapeRefusal = "Use a repeating groove of at most 64 beats and 1024 evenly spaced positions.";
constexpr const char* stepRefusal = "Each groove offset must fit half its grid step; velocities must be 1–127.";
constexpr const char* strengthRefusal = "Groove strengths must be from 0 to 100 percent.";
constexpr const char* crossRefusal =
    "Groove markers would cross or coincide. Use a finer grid or reduce timing strength.";

Note note(std::int64_t start, std::int32_t velocity = 90, std::int64_t length = 120)
{
    // Fields not set here keep their defaults, so a test that needs a swing delay or a lock sets
    // it afterwards.
    Note n;
    n.startTick = start;
    n.lengthTicks = length;
    n.velocity = velocity;
    return n;
}

TEST(GrooveTemplate, StraightTemplatesAndTheirLimits)
{
    const GrooveTemplate bar = GrooveTemplate::makeStraight(3840, 240);
    EXPECT_EQ(bar.name, "Straight timing");
    ASSERT_EQ(bar.steps.size(), 16u);
    for (const GrooveStep& step : bar.steps)
        EXPECT_EQ(step, (GrooveStep{0.0, 90.0, true, false}));
    EXPECT_EQ(GrooveTemplate::makeStraight(61440, 60).steps.size(), 1024u);

    struct Case {
        std::int64_t cycle, grid;
    };
    // The rows fail for different reasons. 61440 / 30 is 2048 steps, 1000 / 300 leaves a
    // remainder, and 61680 / 240 is only 257 steps but longer than 64 beats, which is 61440. -240
    // / -240 gives a harmless-looking 1, so the sign needs a check of its own, and a zero grid
    // must be refused before it is used as a divisor.
    for (const Case c : {Case{61440, 30}, Case{1000, 300}, Case{240, 0}, Case{120, 240}, Case{61680, 240},
                         Case{7680, 3841}, Case{-240, -240}})
        EXPECT_EQ(refusalOf([&] { GrooveTemplate::makeStraight(c.cycle, c.grid); }), cycleRefusal)
            << c.cycle << "/" << c.grid;
}

TEST(GrooveTemplate, ValidateChecksNamesShapeAndSteps)
{
    struct Case {
        std::string name;
        const char* expected;
    };
    // The limit counts bytes, not characters. Bad lengths, line breaks and NUL give one sentence;
    // other control characters and malformed UTF-8 give another. U+0085 is a control character and
    // is refused, while the no-break space U+00A0 passes. In the accepted name, b and e are
    // written as \x62 and \x65 because they are hex digits and would otherwise be read as part of
    // the escape before them.
    const std::vector<Case> names{
        {std::string(128, 'a'), "(no refusal)"},
        {std::string(129, 'a'), nameRefusal},
        {"", nameRefusal},
        {"a\nb", nameRefusal},
        {"a\rb", nameRefusal},
        {std::string("a\0b", 3), nameRefusal},
        {"tab\there", readableRefusal},
        {"del\x7f", readableRefusal},
        {"next\xc2\x85line", readableRefusal},
        {"\xc3\xbc\x62\x65r \xc3\x9f", "(no refusal)"},
        {"nbsp\xc2\xa0ok", "(no refusal)"},
        {"broken\xc3", readableRefusal},
        {"overlong\xc0\xaf", readableRefusal},
    };
    for (const Case& c : names) {
        GrooveTemplate groove = GrooveTemplate::makeStraight(3840, 240);
        groove.name = c.name;
        EXPECT_EQ(refusalOf([&] { groove.validate(); }), c.expected) << c.name;
    }

    GrooveTemplate groove = GrooveTemplate::makeStraight(3840, 240);
    groove.steps.pop_back();
    EXPECT_EQ(refusalOf([&] { groove.validate(); }), shapeRefusal);

    struct StepCase {
        GrooveStep step;
        const char* expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Both ends are inclusive: with a grid of 240 an offset may be exactly 120 either way. NaN has
    // rows of its own because it compares false with any number, so a test for "too large" alone
    // would let it through.
    for (const StepCase& c :
         {StepCase{{120.0, 90.0}, "(no refusal)"}, StepCase{{-120.0, 1.0}, "(no refusal)"},
          StepCase{{120.5, 90.0}, stepRefusal}, StepCase{{nan, 90.0}, stepRefusal}, StepCase{{0.0, 0.5}, stepRefusal},
          StepCase{{0.0, 127.5}, stepRefusal}, StepCase{{0.0, nan}, stepRefusal}}) {
        GrooveTemplate g = GrooveTemplate::makeStraight(3840, 240);
        g.steps[3] = c.step;
        EXPECT_EQ(refusalOf([&] { g.validate(); }), c.expected) << c.step.offset << " " << c.step.velocity;
    }
}

TEST(GrooveTemplate, ExtractionWrapsTheCycleAndRoundsHalvesAwayFromZero)
{
    GrooveTemplate naming;
    naming.name = "Feel";
    // Grid 240 over one beat of 960: four slots.
    const std::vector<GrooveHit> hits{
        {120, 100.0}, // exactly half a grid after slot 0: rounds to slot 1, offset -120
        {959, 80.0}, // one tick before the next downbeat: slot 0 of the next cycle, offset -1
        {-1, 60.0}, // one tick before the downbeat: slot 0, offset -1
        {-120, 50.0}, // half a grid before: k = -1 wraps to slot 3, offset +120
    };
    const GrooveTemplate groove = extractGroove(hits, 0, 960, 240, naming, true);
    EXPECT_EQ(groove.name, "Feel");
    ASSERT_EQ(groove.steps.size(), 4u);
    // Two hits share this slot, 959 and -1. Both are one tick early, and their velocities 80 and
    // 60 average to 70.
    EXPECT_EQ(groove.steps[0], (GrooveStep{-1.0, 70.0, true, true}));
    EXPECT_EQ(groove.steps[1], (GrooveStep{-120.0, 100.0, true, true}));
    // An empty slot gets neutral values with both flags off, which tells application to leave its
    // notes alone rather than pull them to the grid.
    EXPECT_EQ(groove.steps[2], (GrooveStep{0.0, 90.0, false, false}));
    EXPECT_EQ(groove.steps[3], (GrooveStep{120.0, 50.0, true, true}));

    // The last argument turns velocity capture off: the step keeps the default 90 and a cleared
    // flag, although the hits carried 80 and 60.
    const GrooveTemplate timingOnly = extractGroove(hits, 0, 960, 240, naming, false);
    EXPECT_EQ(timingOnly.steps[0], (GrooveStep{-1.0, 90.0, true, false}));

    EXPECT_EQ(refusalOf([&] { extractGroove({}, 0, 960, 240, naming, true); }),
              "Select notes or confirm audio beat markers before extracting a groove.");
    EXPECT_EQ(refusalOf([&] { extractGroove(hits, 0, 1000, 300, naming, true); }), cycleRefusal);
    GrooveTemplate badName;
    badName.name = "";
    EXPECT_EQ(refusalOf([&] { extractGroove(hits, 0, 960, 240, badName, true); }), nameRefusal);
}

// A swung sixteenth performance: every second sixteenth played 60 ticks late
// and softer, with a little human scatter that averages out.
std::vector<Note> swungPerformance()
{
    std::vector<Note> played;
    for (int bar = 0; bar < 4; ++bar)
        for (int i = 0; i < 16; ++i) {
            const std::int64_t straight = 480 + bar * 3840 + i * 240;
            // Two bars run 4 ticks late and two 4 early, so the scatter cancels exactly. An
            // offbeat slot sees 64, 56, 64 and 56, which average to 60.
            const std::int64_t scatter = (bar % 2 == 0) ? 4 : -4;
            const bool offbeat = i % 2 == 1;
            played.push_back(note(straight + (offbeat ? 60 + scatter : scatter), offbeat ? 70 : 110));
        }
    return played;
}

TEST(GrooveTemplate, AGrooveFromASwungPerformanceSwingsStraightNotes)
{
    GrooveTemplate naming;
    naming.name = "Swing 16";
    // The downbeat 480 matches the performance's start. Measured from 0, the notes would land two
    // slots further on and the swing would fall in the wrong half of the beat.
    const GrooveTemplate groove = grooveFromNotes(swungPerformance(), 480, 3840, 240, naming);
    for (std::size_t i = 0; i < groove.steps.size(); ++i) {
        EXPECT_DOUBLE_EQ(groove.steps[i].offset, i % 2 == 1 ? 60.0 : 0.0) << i;
        EXPECT_DOUBLE_EQ(groove.steps[i].velocity, i % 2 == 1 ? 70.0 : 110.0) << i;
        EXPECT_TRUE(groove.steps[i].hasTiming && groove.steps[i].hasVelocity);
    }

    std::vector<Note> straight;
    for (int i = 0; i < 32; ++i) {
        straight.push_back(note(i * 240, 90));
        // A recognisable value shows which notes have their stored delay cleared.
        straight.back().swingDelayTicks = 7;
    }
    // The groove is one bar long and the notes span two, so notes 16 to 31 check that the cycle
    // repeats.
    const std::vector<Note> swung = applyGrooveToNotes(straight, 7680, groove, GrooveApplyOptions{1.0, 1.0, 0});
    ASSERT_EQ(swung.size(), straight.size());
    for (int i = 0; i < 32; ++i) {
        const bool offbeat = i % 2 == 1;
        EXPECT_EQ(swung[i].startTick, i * 240 + (offbeat ? 60 : 0)) << i;
        EXPECT_EQ(swung[i].velocity, offbeat ? 70 : 110) << i;
        EXPECT_EQ(swung[i].swingDelayTicks, offbeat ? 0 : 7) << "only moved notes lose their delay";
    }

    // Half strength goes half way, rounding half away from zero.
    const std::vector<Note> half = applyGrooveToNotes(straight, 7680, groove, GrooveApplyOptions{0.5, 0.5, 0});
    // The start is 240 + 0.5 × 60 = 270. Velocity moves half way from 90 towards the slot's value:
    // to 80 for 70, and to 100 for 110.
    EXPECT_EQ(half[1].startTick, 270);
    EXPECT_EQ(half[1].velocity, 80);
    EXPECT_EQ(half[0].velocity, 100);
    // Timing strength 0 moves nothing; velocity strength 1 still applies.
    const std::vector<Note> accents = applyGrooveToNotes(straight, 7680, groove, GrooveApplyOptions{0.0, 1.0, 0});
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(accents[i].startTick, i * 240);
    EXPECT_EQ(accents[1].velocity, 70);
}

TEST(GrooveTemplate, SlotsWithoutHitsLeaveTheirNotesAlone)
{
    GrooveTemplate naming;
    naming.name = "Sparse";
    // Only the first sixteenth of each beat was played, late by 30.
    const GrooveTemplate groove = grooveFromNotes({note(30), note(990), note(1950), note(2910)}, 0, 3840, 240, naming);
    EXPECT_FALSE(groove.steps[1].hasTiming);
    EXPECT_EQ(groove.steps[1].velocity, 90.0);
    // Tick 250 is nearest to slot 1, which had no hits, so the note keeps its place, 10 ticks off
    // the grid. The other two fall on played slots and move by 30.
    const std::vector<Note> applied =
        applyGrooveToNotes({note(0), note(250), note(960)}, 3840, groove, GrooveApplyOptions{1.0, 0.0, 0});
    EXPECT_EQ(applied[0].startTick, 30);
    EXPECT_EQ(applied[1].startTick, 250);
    EXPECT_EQ(applied[2].startTick, 990);
}

TEST(GrooveTemplate, NoteApplicationClampsSkipsLockedNotesAndRefusesBadInput)
{
    GrooveTemplate groove = GrooveTemplate::makeStraight(960, 240);
    groove.steps[0].offset = 100.0;
    // The last note would move to 3,940 and is clamped to end at the source end.
    Note lockedBroken = note(-50, 0, 0);
    lockedBroken.locked = true;
    const std::vector<Note> moved =
        applyGrooveToNotes({note(3840, 90, 200), lockedBroken, note(0)}, 4040, groove, GrooveApplyOptions{1.0, 0.0, 0});
    // The latest allowed start is the source length less the note's length. Here 4040 - 200 =
    // 3840, so the note cannot move; below, with length 150, it stops at 3890 instead of 3940.
    EXPECT_EQ(moved[0].startTick, 3840);
    EXPECT_EQ(moved[1], lockedBroken);
    EXPECT_EQ(moved[2].startTick, 100);
    const std::vector<Note> clamped =
        applyGrooveToNotes({note(3840, 90, 150)}, 4040, groove, GrooveApplyOptions{1.0, 0.0, 0});
    EXPECT_EQ(clamped[0].startTick, 3890);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<Note> notes;
        std::int64_t length;
        GrooveApplyOptions options;
        const char* expected;
    };
    // Strengths must lie from 0 to 1, and NaN is refused as well. The downbeat may not be negative
    // or past the source length, so 3841 fails for 3840. A note must also end inside the source:
    // 3800 + 100 is 3900, which is too long, though its start alone would fit.
    const std::vector<Case> cases{
        {{note(0)}, 3840, {1.5, nan, 0}, strengthRefusal},
        {{note(0)}, 3840, {1.0, -0.1, 0}, strengthRefusal},
        {{note(0)}, 3840, {nan, 0.0, 0}, strengthRefusal},
        {{note(0)}, 0, {1.0, 0.0, 0}, "Choose a valid source length and groove downbeat."},
        {{note(0)}, 3840, {1.0, 0.0, 3841}, "Choose a valid source length and groove downbeat."},
        {{note(0)}, 3840, {1.0, 0.0, -1}, "Choose a valid source length and groove downbeat."},
        {{note(3800, 90, 100)}, 3840, {1.0, 0.0, 0}, "The target contains an invalid note."},
        {{note(0, 0)}, 3840, {1.0, 0.0, 0}, "The target contains an invalid note."},
        {{note(0, 90, 0)}, 3840, {1.0, 0.0, 0}, "The target contains an invalid note."},
        {{note(-1)}, 3840, {1.0, 0.0, 0}, "The target contains an invalid note."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusalOf([&] { applyGrooveToNotes(c.notes, c.length, groove, c.options); }), c.expected);

    GrooveTemplate naming;
    EXPECT_EQ(refusalOf([&] { grooveFromNotes({note(0)}, -1, 960, 240, naming); }), "Choose a valid groove downbeat.");
    EXPECT_EQ(refusalOf([&] { grooveFromNotes({note(0, 128)}, 0, 960, 240, naming); }),
              "The source contains an invalid note.");
    EXPECT_EQ(refusalOf([&] { grooveFromNotes({note(115200001)}, 0, 960, 240, naming); }),
              "The source contains an invalid note.");
}

// A tempo-following state over 96,000 frames spanning 3,840 ticks (one bar),
// with beat markers at the given ticks between the two endpoints.
TempoFollowState timingState(const std::vector<std::pair<std::int64_t, bool>>& interior, std::int64_t downbeat = 0)
{
    // 96,000 frames over 3,840 ticks make 25 frames per tick, hence the tick * 25 for the interior
    // markers. They are appended as given, so callers must pass ticks in rising order to keep the
    // list sorted between its two pinned endpoints.
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "audio-groove";
    asset->sampleRate = 48000;
    asset->channels = 1;
    asset->pcmFloat.assign(96000, 0.0f);
    TempoFollowState state;
    state.asset = asset;
    state.sourceFrameCount = 96000;
    state.sourceLengthTicks = 3840;
    state.lengthTicks = 3840;
    state.warpDownbeat = downbeat;
    state.warpMarkers.push_back(WarpMarker{"m-start", 0, 0, true});
    int index = 0;
    for (const auto& [tick, pinned] : interior)
        state.warpMarkers.push_back(
            WarpMarker{"m-" + std::to_string(index++), static_cast<std::uint64_t>(tick * 25), tick, pinned});
    state.warpMarkers.push_back(WarpMarker{"m-end", 96000, 3840, true});
    return state;
}

TEST(GrooveTemplate, AudioGroovesComeFromBeatMarkersAndMirrorForReversedClips)
{
    GrooveTemplate naming;
    naming.name = "Drums";
    // Quarter-note grid over the bar: markers on beats 2 to 4, each late by 20.
    const TempoFollowState state = timingState({{980, false}, {1940, false}, {2900, false}});
    const GrooveTemplate forward = grooveFromAudioTiming(state, 3840, 960, naming, false);
    ASSERT_EQ(forward.steps.size(), 4u);
    EXPECT_EQ(forward.steps[0], (GrooveStep{0.0, 90.0, true, false})) << "the start endpoint counts";
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(forward.steps[i], (GrooveStep{20.0, 90.0, true, false})) << i;

    // Reversed: the end endpoint (3,840) becomes position 0; marker t plays at 3,840 - t.
    const GrooveTemplate reversed = grooveFromAudioTiming(state, 3840, 960, naming, true);
    EXPECT_EQ(reversed.steps[0], (GrooveStep{0.0, 90.0, true, false}));
    EXPECT_EQ(reversed.steps[1].offset, -20.0); // 3,840 - 2,900 = 940
    EXPECT_EQ(reversed.steps[3].offset, -20.0); // 3,840 - 980 = 2,860

    // With no interior markers the two endpoints remain, and those are not accepted as a groove.
    EXPECT_EQ(refusalOf([&] { grooveFromAudioTiming(timingState({}), 3840, 960, naming, false); }),
              "Confirm interior beat markers in Audio Timing before extracting a groove.");
    TempoFollowState broken = state;
    // The downbeat is checked against the source length of 3,840 ticks, so 5000 lies outside it.
    broken.warpDownbeat = 5000;
    EXPECT_EQ(refusalOf([&] { grooveFromAudioTiming(broken, 3840, 960, naming, false); }),
              "The downbeat must fit the original musical source range.");
}

TEST(GrooveTemplate, AudioApplicationMovesUnpinnedInteriorMarkersOnly)
{
    GrooveTemplate groove = GrooveTemplate::makeStraight(3840, 960);
    for (GrooveStep& step : groove.steps)
        step.offset = 40.0;
    const TempoFollowState state = timingState({{960, false}, {1920, true}, {2880, false}});
    // Marker 960 moves by the full 40 to 1000. The marker at 1920 falls on a slot with the same
    // offset and stays because it is pinned.
    const std::vector<WarpMarker> moved = applyGrooveToAudio(state, groove, 1.0, false);
    ASSERT_EQ(moved.size(), 5u);
    EXPECT_EQ(moved[0].tick, 0) << "endpoints never move";
    EXPECT_EQ(moved[1].tick, 1000);
    EXPECT_EQ(moved[2].tick, 1920) << "pinned markers never move";
    EXPECT_EQ(moved[3].tick, 2920);
    EXPECT_EQ(moved[4].tick, 3840);
    // Applying a groove changes where a source frame plays, not which frame the marker is tied to.
    for (std::size_t i = 0; i < moved.size(); ++i)
        EXPECT_EQ(moved[i].sourceFrame, state.warpMarkers[i].sourceFrame);

    // Reversed: positions mirror inside the range, so a late offset moves markers earlier in the source.
    const std::vector<WarpMarker> mirrored = applyGrooveToAudio(state, groove, 0.5, true);
    // Tick 960 mirrors to 2,880, gains 0.5 × 40 = 20 and mirrors back from 2,900 to 940. Likewise
    // 2,880 becomes 960, then 980, then 2,860.
    EXPECT_EQ(mirrored[1].tick, 940);
    EXPECT_EQ(mirrored[3].tick, 2860);
    EXPECT_EQ(applyGrooveToAudio(state, groove, 0.0, false), state.warpMarkers);

    // Two markers that would meet on one tick are refused.
    GrooveTemplate collide = GrooveTemplate::makeStraight(3840, 240);
    // Both offsets are legal on their own, at exactly half the grid. Together they send 960 and
    // 1,200 to the same tick, 1,080, so this can be caught only after the moves are worked out.
    collide.steps[4].offset = 120.0;
    collide.steps[5].offset = -120.0;
    const TempoFollowState close = timingState({{960, false}, {1200, false}});
    EXPECT_EQ(refusalOf([&] { applyGrooveToAudio(close, collide, 1.0, false); }), crossRefusal);
    // The same markers would still collide, so getting the strength sentence shows that strength
    // is checked first.
    EXPECT_EQ(refusalOf([&] { applyGrooveToAudio(close, collide, 1.01, false); }), strengthRefusal);
    EXPECT_EQ(refusalOf([&] { applyGrooveToAudio(timingState({}), collide, 1.0, false); }),
              "Confirm interior beat markers in Audio Timing before applying a groove.");
}

} // namespace
} // namespace velmora
