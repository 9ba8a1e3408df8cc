/*
 * Tests the conversion of a tempo timeline into plain stepped tempo events for a MIDI file, where
 * ramps must be approximated within a time tolerance. A test builds a timeline, asks for the
 * events of a tick range and checks their ticks and tempos, or replays them tick by tick to
 * measure how far the file's clock drifts from the timeline. Refusal tests cover bad ranges and
 * tolerances, and limits that make the approximation impossible.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/timing/midi_tempo_events.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

TempoPoint tempo(std::int64_t tick, double bpm, TempoCurve curve = TempoCurve::Step)
{
    TempoPoint p;
    p.tick = tick;
    p.bpm = bpm;
    p.curve = static_cast<std::int32_t>(curve);
    return p;
}

std::string refusal(const TempoTimeline& t, std::int64_t start, std::int64_t end, double tolerance,
                    std::uint64_t budget = 65'536)
{
    return tests::refusalOf<std::invalid_argument>([&] { (void)midiTempoEvents(t, start, end, tolerance, budget); },
                                                   "");
}

// Plays the events back as a MIDI file would and returns the largest difference from the
// timeline's time over every tick of the range.
double worstError(const TempoTimeline& t, const std::vector<TempoPoint>& events, std::int64_t start, std::int64_t end)
{
    // File time begins at zero at the start of the range, so the timeline's own time there is
    // subtracted in the comparison below.
    const double startSeconds = t.secondsAtTick(static_cast<double>(start));
    double fileSeconds = 0.0;
    double worst = 0.0;
    std::size_t next = 0;
    // Stays zero until an event is met. A list without an event at the start tick would therefore
    // leave the file clock standing and show up as a growing error.
    double secondsPerTick = 0.0;
    for (std::int64_t tick = start; tick <= end; ++tick) {
        while (next < events.size() && events[next].tick == tick) {
            // A MIDI tempo event stores whole microseconds per quarter note, so the tempo is
            // rounded as a file would round it and that rounding is part of the measured error.
            const double microseconds = std::llround(60'000'000.0 / events[next].bpm);
            secondsPerTick = microseconds / 1e6 / 960.0;
            ++next;
        }
        // Compared before this tick's duration is added, since fileSeconds is the time at which
        // the tick begins. The loop includes the end tick, so the total length is checked as well.
        worst = std::max(worst, std::abs(fileSeconds - (t.secondsAtTick(static_cast<double>(tick)) - startSeconds)));
        fileSeconds += secondsPerTick;
    }
    return worst;
}

void expectWholeMicroseconds(const std::vector<TempoPoint>& events)
{
    // The tempos have to survive being written as integers: a BPM value is derived from a whole
    // microsecond count, with a small allowance for the division. Curves and ramps must be absent
    // because a MIDI tempo event can only hold a constant tempo.
    for (const auto& e : events) {
        const double microseconds = 60'000'000.0 / e.bpm;
        EXPECT_NEAR(microseconds, std::round(microseconds), 1e-6);
        EXPECT_EQ(e.curve, 0);
        EXPECT_FALSE(e.ramp.has_value());
    }
}

TEST(MidiTempoEvents, ConstantTempoIsOneEvent)
{
    const TempoTimeline t({}, 120.0, 1, 38'400);
    const auto events = midiTempoEvents(t, 0, 38'400, 0.001, 65'536);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].tick, 0);
    EXPECT_EQ(60'000'000.0 / events[0].bpm, 500'000.0);
}

TEST(MidiTempoEvents, StepsBecomeOneEventEach)
{
    const TempoTimeline t({tempo(0, 120.0), tempo(7680, 60.0)}, 120.0, 1, 38'400);
    // No point lies at 960, but the range still needs a tempo from its first tick, so an event
    // with the tempo in force is placed there. Ticks stay absolute: the change is reported at
    // 7,680, not at 6,720.
    const auto events = midiTempoEvents(t, 960, 20'000, 0.001, 65'536);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].tick, 960);
    EXPECT_DOUBLE_EQ(events[0].bpm, 120.0);
    EXPECT_EQ(events[1].tick, 7680);
    EXPECT_DOUBLE_EQ(events[1].bpm, 60.0);
}

TEST(MidiTempoEvents, RampsStayWithinTheTolerance)
{
    struct Case {
        std::vector<TempoPoint> points;
        std::int64_t start;
        std::int64_t end;
    };
    // Together these cover a plain ramp, a smooth one followed by a bar of constant tempo, ramps
    // that join with a sharp turn, and the full legal span of 4 to 1,000 BPM within one bar.
    const std::vector<Case> cases = {
        {{tempo(0, 60.0, TempoCurve::Linear), tempo(16 * 3840, 180.0)}, 0, 16 * 3840},
        {{tempo(0, 60.0, TempoCurve::Smooth), tempo(16 * 3840, 180.0)}, 0, 17 * 3840},
        {{tempo(0, 200.0, TempoCurve::Linear), tempo(3840, 40.0, TempoCurve::Smooth), tempo(7680, 300.0)}, 0, 9000},
        {{tempo(0, 4.0, TempoCurve::Linear), tempo(3840, 1000.0)}, 0, 3840},
    };
    for (const auto& c : cases) {
        const TempoTimeline t(c.points, 120.0, 1, c.end);
        const auto events = midiTempoEvents(t, c.start, c.end, 0.001, 65'536);
        EXPECT_GT(events.size(), 2u);
        EXPECT_EQ(events.front().tick, c.start);
        for (std::size_t i = 1; i < events.size(); ++i)
            EXPECT_LT(events[i - 1].tick, events[i].tick);
        expectWholeMicroseconds(events);
        EXPECT_LE(worstError(t, events, c.start, c.end), 0.001);
    }
}

TEST(MidiTempoEvents, FasterRampsNeedMoreEvents)
{
    const TempoTimeline gentle({tempo(0, 100.0, TempoCurve::Linear), tempo(16 * 3840, 110.0)}, 120.0, 1, 16 * 3840);
    const TempoTimeline steep({tempo(0, 60.0, TempoCurve::Linear), tempo(16 * 3840, 240.0)}, 120.0, 1, 16 * 3840);
    EXPECT_LT(midiTempoEvents(gentle, 0, 16 * 3840, 0.001, 65'536).size(),
              midiTempoEvents(steep, 0, 16 * 3840, 0.001, 65'536).size());
}

TEST(MidiTempoEvents, ExportStartingInsideARampBeginsWithItsLocalTempo)
{
    const TempoTimeline t({tempo(0, 60.0, TempoCurve::Linear), tempo(7680, 180.0)}, 120.0, 1, 7680);
    const auto events = midiTempoEvents(t, 3840, 7680, 0.001, 65'536);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().tick, 3840);
    // Tick 3,840 is halfway up the ramp, at 120 BPM. The first event holds one tempo for a stretch
    // of the climb, so it may differ somewhat from the exact local value; the drift check below is
    // the strict one.
    EXPECT_NEAR(events.front().bpm, 120.0, 10.0);
    EXPECT_LE(worstError(t, events, 3840, 7680), 0.001);
}

TEST(MidiTempoEvents, Refusals)
{
    const TempoTimeline t({tempo(0, 60.0, TempoCurve::Linear), tempo(3840, 180.0)}, 120.0, 1, 3840);
    const std::string invalid = "Invalid MIDI tempo export range.";
    EXPECT_EQ(refusal(t, 100, 100, 0.001), invalid);
    EXPECT_EQ(refusal(t, -1, 100, 0.001), invalid);
    EXPECT_EQ(refusal(t, 0, 3841, 0.001), invalid);
    EXPECT_EQ(refusal(t, 0, 3840, 0.0), invalid);
    EXPECT_EQ(refusal(t, 0, 3840, -1.0), invalid);
    EXPECT_EQ(refusal(t, 0, 3840, std::nan("")), invalid);
    EXPECT_EQ(refusal(t, 0, 3840, INFINITY), invalid);
    // Rounding to whole microseconds alone can shift a tick by about 0.5 / 960 microseconds, far
    // more than 1e-13 seconds, so not even an event on every tick would do. The message says 1 ms
    // whatever tolerance was passed.
    EXPECT_EQ(refusal(t, 0, 3840, 1e-13), "MIDI tick resolution cannot represent the tempo ramp within 1 ms.");
    // The ramp needs more than two events; the budget makes the call fail and does not return a
    // shortened or less exact list.
    EXPECT_EQ(refusal(t, 0, 3840, 0.001, 2), "MIDI tempo event budget cannot represent this ramp within 1 ms.");
    EXPECT_EQ(refusal(t, 0, 3840, 0.001, 0), "MIDI tempo event budget cannot represent this ramp within 1 ms.");
}

} // namespace
} // namespace velmora
