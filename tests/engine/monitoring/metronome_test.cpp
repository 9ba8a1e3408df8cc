/*
 * Renders a song without audio content and compares the output with clicks synthesised here, so a
 * click that is missing, extra, misplaced or wrongly accented shows up as a sample difference.
 * expectedClicks builds the reference from a list of frames, renderLeft drives the engine block by
 * block, and expectSamples compares the two. Other tests cover the on/off switch, its reset on
 * unload, and allocations while clicking. Frame numbers rest on 44.1 kHz and 120 BPM, and the last
 * test reads the transport's latency, count-in and statistics values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "engine/arrangement/engine_impl.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

constexpr double rate = 44100.0;
// 44100 * 0.022 is 970.2, cut to whole frames, while the envelope divides by the uncut value.
constexpr int clickFrames = 970; // 22 ms at 44.1 kHz

// Lists of clicks must rise by frame, because expectedClicks ends each click where the next one
// starts.
struct Click {
    std::int64_t frame;
    bool accented;
};

// The clicks the engine should add, synthesised independently: a sine at 1760 or
// 1174 Hz, amplitude 0.12, falling linearly over 970 frames; a new click cuts the old.
std::vector<float> expectedClicks(const std::vector<Click>& clicks, std::int64_t frames)
{
    std::vector<float> out(static_cast<std::size_t>(frames), 0.0f);
    for (std::size_t c = 0; c < clicks.size(); ++c) {
        const double hz = clicks[c].accented ? 1760.0 : 1174.0;
        const std::int64_t stop = c + 1 < clicks.size() ? clicks[c + 1].frame : frames;
        // Each click restarts at phase zero, so its first sample is exactly 0. Tests that probe
        // for a click therefore look some frames into it.
        double phase = 0.0;
        for (int k = 0; k < clickFrames && clicks[c].frame + k < std::min(stop, frames); ++k) {
            // Starts at 970 / 970.2, just under 1, passes about 0.5 at k = 485 and ends at 1 /
            // 970.2.
            const double envelope = std::min(1.0, (clickFrames - k) / (rate * 0.022));
            out[static_cast<std::size_t>(clicks[c].frame + k)] = static_cast<float>(std::sin(phase) * 0.12 * envelope);
            phase += hz * 6.283185307179586 / rate;
        }
    }
    return out;
}

// The track has no clips, so whatever is heard is a click. With no meter points the tests expect
// an accent every four quarters.
Song silentSong(std::vector<MeterPoint> meters = {}, int bars = 2)
{
    Song song;
    song.arrangementBars = bars;
    song.meters = std::move(meters);
    song.tracks.push_back(tests::audioTrack("a"));
    return song;
}

std::vector<float> renderLeft(ArrangementEngine& engine, std::int64_t frames, int block = 512)
{
    std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
    for (std::int64_t i = 0; i < frames; i += block) {
        // The last block shrinks to what is left: 90,200 frames in blocks of 300 end with one of
        // 200.
        const int n = static_cast<int>(std::min<std::int64_t>(block, frames - i));
        engine.processDeterministic(left.data() + i, right.data() + i, n);
    }
    // Clicks must be identical on both sides, which is why returning the left one is enough.
    // EXPECT is used because ASSERT can't be used in a function that returns a value.
    for (std::size_t i = 0; i < left.size(); ++i)
        EXPECT_EQ(left[i], right[i]) << i;
    return left;
}

// ASSERT leaves just this helper at the first bad frame; the calling test carries on.
void expectSamples(const std::vector<float>& actual, const std::vector<float>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        ASSERT_NEAR(actual[i], expected[i], 1e-7f) << "frame " << i;
}

TEST(Metronome, ClicksOnTheBeatsOfTheMeterWithTheBarAccented)
{
    // 120 BPM: a quarter is 22,050 frames, an eighth 11,025.
    struct Case {
        std::vector<MeterPoint> meters;
        std::vector<Click> clicks;
    };
    // No beat groups are set, yet 6/8 must click in threes: 3 * 11,025 is 33,075, with the next
    // bar at 66,150.
    MeterPoint sixEight;
    sixEight.numerator = 6;
    sixEight.denominator = 8;
    MeterPoint sevenEight;
    sevenEight.numerator = 7;
    sevenEight.denominator = 8;
    // The groups start after 0, 2 and 4 eighths, giving 0, 22,050 and 44,100; the bar ends after 7
    // eighths, at 77,175.
    sevenEight.beatGroups = {2, 2, 3};
    const std::vector<Case> cases = {
        {{}, {{0, true}, {22050, false}, {44100, false}, {66150, false}, {88200, true}}},
        {{sixEight}, {{0, true}, {33075, false}, {66150, true}, {99225, false}}},
        {{sevenEight}, {{0, true}, {22050, false}, {44100, false}, {77175, true}}},
    };
    for (const Case& c : cases) {
        ArrangementEngine engine;
        engine.load(silentSong(c.meters), false, rate);
        engine.setMetronomeEnabled(true);
        EXPECT_TRUE(engine.isMetronomeEnabled());
        engine.play();
        const std::int64_t frames = c.clicks.back().frame + 2000;
        // 300 doesn't divide 22,050, so a click there has to start 150 frames into a block.
        expectSamples(renderLeft(engine, frames, 300), expectedClicks(c.clicks, frames));
    }
}

TEST(Metronome, OutputLatencyDelaysTheFirstClickAndSwitchingOffStopsItAtOnce)
{
    Song song = silentSong();
    song.tracks[0].effects.push_back(tests::fakeEffectSlot("pass", 512));
    tests::FakeEffectEngine loaded(song, rate);
    ArrangementEngine& engine = loaded.engine;
    ASSERT_EQ(engine.compensationLatencyFrames(), 512);
    engine.setMetronomeEnabled(true);
    engine.play();
    expectSamples(renderLeft(engine, 2048), expectedClicks({{512, true}}, 2048));

    // Off in the middle of the next click: the block after the switch is silent.
    engine.seek(0.0);
    // The click starts again at frame 512, so this buffer ends 512 frames into its 970. The other
    // 458 would be heard next if switching off let it ring out.
    std::vector<float> left = renderLeft(engine, 1024);
    engine.setMetronomeEnabled(false);
    for (const float sample : renderLeft(engine, 1024))
        ASSERT_EQ(sample, 0.0f);
    // 88 frames into the click, proving that there was one to cut.
    EXPECT_NE(left[600], 0.0f);
}

TEST(Metronome, ATwoBarCountInPlaysItsEightScheduledClicksAndNothingElse)
{
    ArrangementEngine engine;
    engine.load(silentSong(), false, rate);
    engine.playWithCountIn(CountIn::TwoBars);
    EXPECT_TRUE(engine.isCountingIn());
    EXPECT_DOUBLE_EQ(engine.countInSecondsRemaining(), 4.0);
    std::vector<Click> clicks;
    for (int k = 0; k < 8; ++k)
        clicks.push_back({k * 22050, k % 4 == 0});
    // Eight beats of 22,050 frames are 176,400, the 4.0 seconds read above.
    const std::int64_t countIn = 8 * 22050;
    // The extra 30,000 frames run past the song's second beat, so a metronome wrongly left on
    // would be heard.
    std::vector<float> left = renderLeft(engine, countIn + 30000, 441);
    // The metronome is off: after the count-in only silence.
    expectSamples(left, expectedClicks(clicks, countIn + 30000));
    EXPECT_FALSE(engine.isCountingIn());
    EXPECT_GT(engine.countInEndTime(), 0.0);
}

TEST(Metronome, TheSwitchIsSetAndReadFromAnyThread)
{
    ArrangementEngine engine;
    engine.load(silentSong(), false, rate);
    std::string refusal;
    bool seen = false;
    std::thread other([&] {
        refusal = tests::refusalOf<std::logic_error>([&] { engine.setMetronomeEnabled(true); });
        seen = engine.isMetronomeEnabled();
    });
    // Joining first makes the other thread's writes to refusal and seen visible to the checks
    // below.
    other.join();
    EXPECT_EQ(refusal, "(no refusal)");
    EXPECT_TRUE(seen);
    EXPECT_TRUE(engine.isMetronomeEnabled());
    engine.setMetronomeEnabled(false);
    EXPECT_FALSE(engine.isMetronomeEnabled());
}

// An unload, and the unload every load begins with, leave the switch as a new engine
// has it: off, and nothing clicks until it is switched on again.
TEST(Metronome, AnUnloadSwitchesTheMetronomeOff)
{
    struct Case {
        const char* name;
        std::function<void(ArrangementEngine&)> reset;
    };
    const Case cases[] = {
        {"unload", [](ArrangementEngine& e) { e.unload(); }},
        {"load", [](ArrangementEngine& e) { e.load(silentSong(), false, rate); }},
        {"reload", [](ArrangementEngine& e) { e.reload(silentSong(), false, rate); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArrangementEngine engine;
        engine.load(silentSong(), false, rate);
        engine.setMetronomeEnabled(true);
        c.reset(engine);
        EXPECT_FALSE(engine.isMetronomeEnabled());
        // Of the three cases, unload alone leaves no song to play.
        if (!engine.isLoaded())
            engine.load(silentSong(), false, rate);
        engine.play();
        for (const float sample : renderLeft(engine, 2048))
            ASSERT_EQ(sample, 0.0f);
        engine.setMetronomeEnabled(true); // and it clicks again once switched on
        // Without going back to the start the next click would be at frame 22,050, far beyond the
        // 1024 rendered.
        engine.seek(0.0);
        EXPECT_NE(renderLeft(engine, 1024)[100], 0.0f);
    }
}

TEST(Metronome, ClickingAllocatesNothingOnTheAudioThread)
{
    ArrangementEngine engine;
    engine.load(silentSong(), false, rate);
    engine.setMetronomeEnabled(true);
    engine.playWithCountIn(CountIn::OneBar);
    std::vector<float> left(512), right(512);
    engine.processDeterministic(left.data(), right.data(), 512); // first adoption
    test::AllocationCounter counter;
    // 400 blocks are 204,800 frames. The one-bar count-in takes 88,200, so both its clicks and the
    // metronome's own are measured.
    for (int b = 0; b < 400; ++b)
        engine.impl().processArrangementBlock(left.data(), right.data(), 512, 0.0, nullptr, 0);
    EXPECT_EQ(counter.count(), 0u);
}

TEST(TransportReadouts, ReportLatencyCountInAndStatistics)
{
    Song song = silentSong();
    song.tracks[0].effects.push_back(tests::fakeEffectSlot("pass", 441));
    tests::FakeEffectEngine loaded(song, rate);
    ArrangementEngine& engine = loaded.engine;
    // 441 frames of effect latency at 44.1 kHz are 0.01 seconds.
    EXPECT_DOUBLE_EQ(engine.outputLatencySeconds(), 0.01);
    EXPECT_EQ(engine.countInSecondsRemaining(), 0.0);
    EXPECT_EQ(engine.countInEndTime(), 0.0);
    engine.playWithCountIn(CountIn::OneBar);
    EXPECT_DOUBLE_EQ(engine.countInSecondsRemaining(), 2.0);
    // Stopping during the count-in discards what remained of it.
    engine.stop();
    EXPECT_EQ(engine.countInSecondsRemaining(), 0.0);
    const AudioEngineStatistics statistics = engine.audioStatistics();
    EXPECT_EQ(statistics.latencyReplansAgain, statistics.latencyReplans);
    EXPECT_EQ(statistics.noteIdentitiesIssued, 0);
    EXPECT_EQ(statistics.graphLoads, 1u);
}

} // namespace
} // namespace velmora
