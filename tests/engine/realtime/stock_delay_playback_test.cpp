// The stock delay in the arrangement engine: its ring is sized to the song's
// slowest tempo, a tempo edit beyond that asks for a new graph, and playing it
// neither allocates nor takes page faults after the first block.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/arrangement/arrangement_engine.h"
#include "engine/schedule/schedule_compatibility.h"
#include "instruments/stock_processor.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/page_fault_counter.h"
#include "tests/support/sanitizer_build.h"

namespace velmora {
namespace {

constexpr double rate = 44100.0;

// Makes stock effects and keeps a pointer to each one it made.
struct StockEffectHost {
    std::vector<StockProcessor*> made;

    arrangement_detail::EngineProcessorFactory factory()
    {
        return tests::builtinFactory([this](const PluginState& slot) -> std::unique_ptr<juce::AudioPluginInstance> {
            auto effect =
                std::make_unique<StockProcessor>(slot.identifier.substr(std::string("velmora.stock.").size()));
            made.push_back(effect.get());
            return effect;
        });
    }
};

PluginState delaySlot(int index)
{
    PluginState slot;
    slot.id = "delay-" + std::to_string(index);
    slot.name = "Delay";
    slot.format = "Velmora";
    slot.identifier = "velmora.stock.delay";
    return slot;
}

// `tracks` tracks of running eighth notes, each through a stock delay, at the given tempo points.
Song delaySong(int tracks, std::vector<TempoPoint> tempos)
{
    Song song;
    song.arrangementBars = 8;
    song.tempos = std::move(tempos);
    for (int t = 0; t < tracks; ++t) {
        Track track;
        track.id = "track-" + std::to_string(t);
        track.name = "Track " + std::to_string(t + 1);
        track.gain = 0.2f;
        track.effects.push_back(delaySlot(t));
        for (int step = 0; step < 64; ++step) {
            Note note;
            note.startTick = step * 480;
            note.lengthTicks = 400;
            note.pitch = 48 + (step * 5 + t) % 24;
            note.velocity = 90;
            track.notes.push_back(note);
        }
        song.tracks.push_back(track);
    }
    return song;
}

TempoPoint tempoAt(std::int64_t tick, double bpm, TempoCurve curve = TempoCurve::Step)
{
    TempoPoint point;
    point.tick = tick;
    point.bpm = bpm;
    point.curve = static_cast<std::int32_t>(curve);
    return point;
}

TEST(StockDelayPlayback, RingsHoldWhatTheSongsSlowestTempoReaches)
{
    struct Case {
        const char* name;
        std::vector<TempoPoint> tempos;
        double slowest;
    };
    const Case cases[]{
        {"120 BPM: a whole note at 80 BPM, 3 s", {tempoAt(0, 120.0)}, 120.0},
        {"60 BPM: 6 s", {tempoAt(0, 60.0)}, 60.0},
        {"a ramp down to 30 BPM: 12 s", {tempoAt(0, 90.0, TempoCurve::Linear), tempoAt(3840, 30.0)}, 30.0},
        {"a step down to 15 BPM: limited to 12 s", {tempoAt(0, 100.0), tempoAt(1920, 15.0)}, 15.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StockEffectHost host;
        ArrangementEngine engine;
        engine.setProcessorFactory(host.factory());
        engine.load(delaySong(2, c.tempos), false, rate);
        ASSERT_EQ(host.made.size(), 2u);
        for (const StockProcessor* delay : host.made)
            EXPECT_EQ(delay->effectEngine().ringLength(),
                      StockEffectEngine::delayRingLength(rate, c.slowest * delayTempoHeadroom));
    }
    // The longest time (2 s) where a whole note is shorter.
    EXPECT_EQ(StockEffectEngine::delayRingLength(rate, 180.0), 88200u + 128u);
    EXPECT_EQ(StockEffectEngine::delayRingLength(rate, 120.0), 88200u + 128u);
    EXPECT_EQ(StockEffectEngine::delayRingLength(rate, 60.0), 176400u + 128u);
    EXPECT_EQ(StockEffectEngine::delayRingLength(rate, 15.0), 529200u + 128u);
}

TEST(StockDelayPlayback, ATempoEditBelowTheRingsReachNeedsANewGraph)
{
    struct Case {
        const char* name;
        double editedBpm;
        bool swaps;
    };
    // Loaded at 60 BPM, the rings reach 40.
    const Case cases[]{{"faster", 140.0, true}, {"a third slower", 40.0, true}, {"slower still", 35.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StockEffectHost host;
        ArrangementEngine engine;
        engine.setProcessorFactory(host.factory());
        engine.load(delaySong(1, {tempoAt(0, 60.0)}), false, rate);
        EXPECT_EQ(engine.updateSchedule(delaySong(1, {tempoAt(0, c.editedBpm)})), c.swaps);
    }
    // Without a delay no ring limits the tempo.
    ArrangementEngine engine;
    engine.setProcessorFactory(StockEffectHost{}.factory());
    Song plain = delaySong(1, {tempoAt(0, 60.0)});
    plain.tracks[0].effects.clear();
    engine.load(plain, false, rate);
    plain.tempos = {tempoAt(0, 20.0)};
    EXPECT_TRUE(engine.updateSchedule(plain));
}

TEST(StockDelayPlayback, PlaysWithoutAllocationsOrPageFaultsAfterTheFirstBlock)
{
    StockEffectHost host;
    ArrangementEngine engine;
    engine.setProcessorFactory(host.factory());
    engine.load(delaySong(4, {tempoAt(0, 120.0)}), false, rate);
    engine.play();
    std::vector<float> left(512), right(512);
    engine.processDeterministic(left.data(), right.data(), 512);

    // Past the ring's length, so every delay writes each page of its rings.
    const auto blocks =
        static_cast<int>(StockEffectEngine::delayRingLength(rate, 120.0 * delayTempoHeadroom) / 512) + 40;
    test::AllocationCounter allocations;
    test::PageFaultCounter faults;
    for (int b = 0; b < blocks; ++b)
        engine.processDeterministic(left.data(), right.data(), 512);
    // Both are read before either is checked: a failed check allocates its message.
    const std::int64_t faultCount = faults.count();
    const std::size_t allocationCount = allocations.count();
    EXPECT_EQ(allocationCount, 0u);
    // AddressSanitizer checks every store against shadow memory that the kernel maps
    // only when it is first read, so the rings' shadow pages fault on the first lap
    // however well the rings themselves were committed (all of those faults are
    // shadow pages; none is a ring page). ThreadSanitizer records every access in a
    // shadow of its own, mapped the same way, and its race detector's clocks and
    // traces take fresh pages as the blocks run. The rings' own pages are proven in the
    // other builds; the allocation count holds in every build.
    if (!tests::addressSanitizerBuild && !tests::threadSanitizerBuild)
        EXPECT_EQ(faultCount, 0);
    EXPECT_EQ(engine.playbackError(), "");
}

} // namespace
} // namespace velmora
