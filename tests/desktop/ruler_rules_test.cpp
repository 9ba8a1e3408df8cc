// The arithmetic behind the strips around the timeline: what a pointer grabs of the
// loop range, the ranges a drag makes, the tempo span, the tempo tools, the marker
// edit, typed positions and the overview's blocks.

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/shell/texts/recording_position.h"
#include "desktop/timeline/rulers/arrangement_overview.h"
#include "desktop/timeline/rulers/loop_ruler_rules.h"
#include "desktop/timeline/rulers/markers.h"
#include "desktop/timeline/rulers/tempo_graph.h"
#include "model/song.h"
#include "tests/desktop/timeline_song.h"

namespace velmora::desktop {
namespace {

// An edge can be grabbed from up to 7 pixels away on either side, that distance included: with the
// start at 100, both 93 and 107 hit it, 92.9 misses and 108 already counts as inside. Where both
// edges are within reach, the nearer one wins.
TEST(LoopRulerRules, PointerGrabsTheNearerEdgeAndTheStartOnATie)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x, startX, endX;
        LoopHit hit;
    };
    // On the range 100 to 106, x 103 is 3 from both edges and takes the start, while 104 is 2 from
    // the end and takes the end. A range of no width cannot be grabbed even with the pointer
    // exactly on it, and a NaN pointer hits nothing.
    const Case cases[] = {
        {100, 100, 200, LoopHit::startEdge}, {93, 100, 200, LoopHit::startEdge}, {92.9, 100, 200, LoopHit::none},
        {107, 100, 200, LoopHit::startEdge}, {108, 100, 200, LoopHit::inside},   {150, 100, 200, LoopHit::inside},
        {193, 100, 200, LoopHit::endEdge},   {207, 100, 200, LoopHit::endEdge},  {207.1, 100, 200, LoopHit::none},
        {103, 100, 106, LoopHit::startEdge}, // equally near both edges
        {104, 100, 106, LoopHit::endEdge},   {100, 100, 100, LoopHit::none},     {nan, 100, 200, LoopHit::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(loopHitAt(c.x, c.startX, c.endX), c.hit) << c.x << " on " << c.startX << "-" << c.endX;
}

TEST(LoopRulerRules, DragRangesSpanAStepAndStayInsideTheSong)
{
    // Sixteen bars of 3840 ticks, 61440 in all; the step of 960 used in most cases is one beat.
    constexpr std::int64_t L = 16 * 3840;
    const TimelineLoopRange bars2to3{3840, 7680};
    using R = std::optional<TimelineLoopRange>;
    struct Case {
        const char* name;
        LoopHit hit;
        TimelineLoopRange initial;
        double down, current;
        std::int64_t length, step;
        R expected;
    };
    // The ends of a new range round to the nearest step: 1000 / 960 is about 1.04 and gives 960,
    // 5000 / 960 is about 5.2 and gives 4800. When both round to the same tick, the range grows by
    // one step in the direction of the drag, or backwards from the song end. A dragged edge stops
    // one tick short of the other instead of swapping with it. A move keeps the length of 3840 and
    // is held at either end of the song rather than shortened; a range already reaching past the
    // song yields no result.
    const Case cases[] = {
        {"new range, snapped", LoopHit::none, {}, 1000, 5000, L, 960, TimelineLoopRange{960, 4800}},
        {"within a step rightwards", LoopHit::none, {}, 1000, 1200, L, 960, TimelineLoopRange{960, 1920}},
        {"within a step leftwards", LoopHit::none, {}, 1200, 1000, L, 960, TimelineLoopRange{0, 960}},
        {"within a step at the song end", LoopHit::none, {}, L - 40, L - 10, L, 960, TimelineLoopRange{L - 960, L}},
        {"past the song end", LoopHit::none, {}, 1000, 90000, L, 960, TimelineLoopRange{960, L}},
        {"alt: one tick", LoopHit::none, {}, 1000.4, 1500.6, L, 1, TimelineLoopRange{1000, 1501}},
        {"song shorter than a step", LoopHit::none, {}, 100, 400, 500, 960, TimelineLoopRange{0, 500}},
        {"start edge past the end", LoopHit::startEdge, bars2to3, 3840, 20000, L, 960, TimelineLoopRange{7679, 7680}},
        {"end edge before the start", LoopHit::endEdge, bars2to3, 7680, 0, L, 960, TimelineLoopRange{3840, 3841}},
        {"move rounds to the step", LoopHit::inside, bars2to3, 5000, 5500, L, 960, TimelineLoopRange{4800, 8640}},
        {"move stops at zero", LoopHit::inside, bars2to3, 5000, -1e6, L, 960, TimelineLoopRange{0, 3840}},
        {"move stops at the end", LoopHit::inside, bars2to3, 5000, 1e6, L, 960, TimelineLoopRange{L - 3840, L}},
        {"edge of a range past the song", LoopHit::endEdge, {3840, L + 1}, 0, 100, L, 960, std::nullopt},
        {"empty song", LoopHit::none, {}, 0, 100, 0, 960, std::nullopt},
        {"pointer not finite", LoopHit::none, {}, 0, std::nan(""), L, 960, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(loopDragRange(c.hit, c.initial, c.down, c.current, c.length, c.step), c.expected) << c.name;
}

// The span starts as 80 to 160 and grows only when a stored point, with 15 BPM of room beyond it,
// falls outside. Points at 100 and 130 need 85 to 145 and change nothing, while 30 and 300 give 15
// to 315. The result is cut to the limits of 4 and 1000, so 995 gives 1000 rather than 1010, and
// 10 gives 4 rather than -5.
TEST(TempoGraphRules, SpanWidensAroundStoredPointsWithinTheTempoLimits)
{
    struct Case {
        std::vector<double> bpms;
        double lo, hi;
    };
    const Case cases[] = {
        {{}, 80, 160}, {{100, 130}, 80, 160}, {{30, 300}, 15, 315}, {{995}, 80, 1000}, {{10}, 4, 160},
    };
    for (const Case& c : cases) {
        Song song;
        for (std::size_t i = 0; i < c.bpms.size(); ++i)
            song.tempos.push_back(TempoPoint{static_cast<std::int64_t>(i) * 3840, c.bpms[i]});
        const TempoSpan span = tempoDisplaySpan(song);
        EXPECT_DOUBLE_EQ(span.lo, c.lo) << c.bpms.size();
        EXPECT_DOUBLE_EQ(span.hi, c.hi) << c.bpms.size();
    }
}

// The second argument picks the tool: 3 doubles, 4 halves, 5 turns a fixed tempo into a map, 6
// removes the point at the playhead and 7 reduces the map to one point. The third is the playhead
// tick. With tempoMode 1 the tools work on the points in tempos, with 0 the first two change
// settings.baseTempo.
TEST(TempoGraphRules, ToolsEditTheMapOrTheFixedTempo)
{
    const auto mapSong = [] {
        Song song = tests::timelineSong();
        song.tempoMode = 1;
        song.tempos = {TempoPoint{0, 100.0}, TempoPoint{3840, 140.0}};
        return song;
    };
    Song doubled = mapSong();
    tempoToolEdit(doubled, 3, 0);
    ASSERT_EQ(doubled.tempos.size(), 2u);
    EXPECT_DOUBLE_EQ(doubled.tempos[0].bpm, 200.0);
    EXPECT_DOUBLE_EQ(doubled.tempos[1].bpm, 280.0);

    Song fixed = tests::timelineSong();
    fixed.tempoMode = 0;
    fixed.settings.baseTempo = 120.0;
    tempoToolEdit(fixed, 4, 0);
    EXPECT_DOUBLE_EQ(fixed.settings.baseTempo, 60.0);
    // Doubling 600 would give 1200, above the limit of 1000. The refusal must leave the song as it
    // was, which the check after the catch confirms.
    fixed.settings.baseTempo = 600.0;
    try {
        tempoToolEdit(fixed, 3, 0);
        ADD_FAILURE() << "doubling 600 BPM was accepted";
    } catch (const std::exception& refusal) {
        EXPECT_STREQ(refusal.what(), "Tempo must be between 4 and 1000 BPM.");
    }
    EXPECT_DOUBLE_EQ(fixed.settings.baseTempo, 600.0);

    Song nearPoint = mapSong();
    tempoToolEdit(nearPoint, 6, 3839);
    EXPECT_EQ(nearPoint.tempos.size(), 2u) << "only a point exactly at the playhead goes";
    tempoToolEdit(nearPoint, 6, 3840);
    ASSERT_EQ(nearPoint.tempos.size(), 1u);
    EXPECT_EQ(nearPoint.tempos[0].tick, 0);

    // The loop covers ticks 3840 to 7680, so tick 5000 lies inside it. Switching to a map must not
    // alter what is heard: the tempo there still equals the one at tick 0.
    Song constant = tests::timelineSong();
    constant.tempoMode = 0;
    constant.loopRange = TimelineLoopRange{3840, 7680};
    tempoToolEdit(constant, 5, 0);
    EXPECT_EQ(constant.tempoMode, 1u);
    EXPECT_DOUBLE_EQ(constant.tempoAtTick(5000), constant.tempoAtTick(0));

    // At tick 4000 the tempo in force is 140, from the point at 3840. The single point left
    // carries that value but sits at tick 0, so 140 now holds from the start of the song.
    Song reset = mapSong();
    tempoToolEdit(reset, 7, 4000);
    ASSERT_EQ(reset.tempos.size(), 1u);
    EXPECT_EQ(reset.tempos[0].tick, 0);
    EXPECT_DOUBLE_EQ(reset.tempos[0].bpm, 140.0);
}

TEST(MarkerEdit, NamesCountTheMarkersAndRemovalGoesByIdentity)
{
    const auto withMarkers = [](std::vector<std::string> ids) {
        Song song = tests::timelineSong();
        for (std::size_t i = 0; i < ids.size(); ++i)
            song.markers.push_back(Marker{ids[i], "Marker " + std::to_string(i + 1), 3840 * (std::int64_t)i, 0xB73B52});
        return song;
    };
    Song song = withMarkers({"a", "b", "c"});
    addMarkerEdit(song, addMarkerResult, song.markers, 7000);
    ASSERT_EQ(song.markers.size(), 4u);
    const Marker& added = song.markers.back();
    EXPECT_EQ(added.name, "Marker 4");
    EXPECT_EQ(added.tick, 7000);
    EXPECT_EQ(added.color, 0xB73B52u);
    // The id is a random UUID written as 32 lowercase hex digits without dashes; the digit at
    // index 12 is the version, 4.
    ASSERT_EQ(added.id.size(), 32u);
    EXPECT_EQ(added.id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(added.id[12], '4');

    Song removed = withMarkers({"a", "b", "c"});
    // The command number is an index into the list passed along with it, not into the song, so
    // entry 1 means "b" here. The marker added next is named from the count at that moment: two
    // remain, so it becomes "Marker 3", although "c" already has that name. Names may repeat, so
    // they cannot identify a marker.
    const std::vector<Marker> listed = removed.markers;
    addMarkerEdit(removed, removeMarkerBase + 1, listed, 0);
    addMarkerEdit(removed, addMarkerResult, listed, 100);
    ASSERT_EQ(removed.markers.size(), 3u);
    EXPECT_EQ(removed.markers[0].id, "a");
    EXPECT_EQ(removed.markers[1].id, "c");
    EXPECT_EQ(removed.markers[2].name, "Marker 3");

    // Removal takes out each marker with the id of the listed entry, so picking the second "x"
    // removes the first one too.
    Song shared = withMarkers({"x", "y", "x"});
    addMarkerEdit(shared, removeMarkerBase + 2, shared.markers, 0);
    ASSERT_EQ(shared.markers.size(), 1u);
    EXPECT_EQ(shared.markers[0].id, "y");

    Song unchanged = withMarkers({"a"});
    const Song before = unchanged;
    addMarkerEdit(unchanged, addMarkerResult, unchanged.markers, unchanged.lengthTicks()); // at the song end
    addMarkerEdit(unchanged, removeMarkerBase + 5, before.markers, 0); // no such entry
    EXPECT_EQ(unchanged, before);
}

TEST(RecordingPosition, ReadsBarBeatTickUpToTheSongEnd)
{
    const Song song = tests::timelineSong(); // 16 bars of 4/4
    struct Case {
        const char* text;
        std::int64_t tick; // -1: refused
    };
    // Bars and beats count from 1 and ticks from 0, so 2.3.480 is one bar, two beats and 480
    // ticks: 3840 + 1920 + 480 = 6240. Parts left out at the end mean the first beat and tick 0.
    // The song end itself, 17.1.0, is accepted, but one tick more is refused, as are beat 5 of a
    // 4/4 bar and tick 960, which would be the next beat.
    const Case cases[] = {
        {"1.1.0", 0},          {"5.1.0", 15360}, {" 2.3.480 ", 3840 + 2 * 960 + 480},
        {"17.1.0", 16 * 3840}, {"17.1.1", -1},   {"1.5.0", -1},
        {"1.0.0", -1},         {"1.1.960", -1},  {"0.1.0", -1},
        {"5.1", 15360},        {"5", 15360},     {"1.1.1.1", -1},
        {"1..0", -1},          {"5.1.x", -1},    {"", -1},
    };
    for (const Case& c : cases) {
        if (c.tick >= 0) {
            EXPECT_EQ(parseRecordingPosition(song, c.text), c.tick) << c.text;
        } else {
            EXPECT_THROW(parseRecordingPosition(song, c.text), std::invalid_argument) << c.text;
        }
    }
}

TEST(OverviewBlocks, BandsShareTheHeightAndBlocksStayVisible)
{
    Song song = tests::timelineSong();
    const Track model = song.tracks.front();
    song.tracks.clear();
    for (int i = 0; i < 20; ++i) {
        Track track = model;
        track.id = "t" + std::to_string(i);
        track.midiClips.front().id = "c" + std::to_string(i);
        track.midiClips.front().startTick = 0;
        track.midiClips.front().lengthTicks = i == 19 ? 1 : song.lengthTicks();
        song.tracks.push_back(track);
    }
    // Twenty tracks share 40 pixels, so each band is 2 high and block i starts at 2 * i. The
    // colours repeat after eight tracks, which is why block 8 matches block 0.
    const auto blocks = overviewBlocks(song, 100.0f, 40.0f);
    ASSERT_EQ(blocks.size(), 20u);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_FLOAT_EQ(blocks[i].area.getY(), 2.0f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(blocks[i].area.getHeight(), 1.0f);
    }
    EXPECT_EQ(blocks[8].colour.getARGB(), 0xFFD8A164u);
    EXPECT_EQ(blocks[8].colour, blocks[0].colour);
    EXPECT_NE(blocks[9].colour, blocks[8].colour);
    EXPECT_FLOAT_EQ(blocks[0].area.getWidth(), 100.0f);
    EXPECT_FLOAT_EQ(blocks[19].area.getWidth(), 1.0f) << "a one-tick clip stays one pixel wide";

    // With 10 pixels for 20 tracks a band is only half a pixel high, yet a block is still drawn
    // one pixel high.
    const auto crowded = overviewBlocks(song, 100.0f, 10.0f);
    EXPECT_FLOAT_EQ(crowded[5].area.getHeight(), 1.0f);
    EXPECT_TRUE(overviewBlocks(Song{}, 100.0f, 40.0f).empty());
}

} // namespace
} // namespace velmora::desktop
