// The automation lane drawing: the plot mapping, the curve path of each curve kind,
// the baselines, the description line, and what the painter puts on the pixels.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/painting/automation_plot.h"
#include "model/song.h"
#include "patterns/legacy_migration.h"
#include "theme/studio_look_and_feel.h"
#include "theme/theme_state.h"

namespace velmora::desktop {
namespace {

AutomationLane plotLane(AutomationTarget target, std::vector<AutomationPoint> points)
{
    AutomationLane lane;
    lane.id = "lane-1";
    lane.targetId = "track-1";
    lane.target = static_cast<std::int32_t>(target);
    lane.points = std::move(points);
    return lane;
}

Song plotSong()
{
    Song song = makeBlankSong("Plot", SongSettings{});
    song.tracks.front().id = "track-1";
    song.tracks.front().gain = 0.5f;
    song.tracks.front().pan = -0.25f;
    song.arrangementBars = 16;
    song.explicitLengthTicks = 16 * 3840;
    return song;
}

// The path's vertices in order, first the start point.
std::vector<juce::Point<float>> pathVertices(const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    for (juce::Path::Iterator it(path); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.emplace_back(it.x1, it.y1);
    return points;
}

TEST(AutomationPlot, MapsTicksAndValuesBothWays)
{
    const AutomationPlot plot{40.0f, 20.0f, 400.0f, 100.0f, 0, 3840, 0.0, 2.0};
    EXPECT_FLOAT_EQ(plot.xAt(1920), 240.0f);
    EXPECT_FLOAT_EQ(plot.yAt(2.0), 20.0f);
    EXPECT_FLOAT_EQ(plot.yAt(0.0), 120.0f);
    struct Case {
        float x;
        std::int64_t snap;
        std::int64_t tick;
    };
    const Case cases[] = {
        {240.0f, 240, 1920}, // exactly on the grid
        {251.0f, 240, 1920}, // 2025.6 ticks rounds to the nearest sixteenth
        {256.0f, 240, 2160}, {251.0f, 0, 2026}, // no snap: whole ticks
        {-50.0f, 240, 0}, // clamped to the plot's ticks
        {900.0f, 960, 3840},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plot.tickAt(c.x, c.snap), c.tick) << c.x << " snap " << c.snap;
    EXPECT_DOUBLE_EQ(plot.valueAt(70.0f), 1.0);
    EXPECT_DOUBLE_EQ(plot.valueAt(-500.0f), 2.0);
    EXPECT_DOUBLE_EQ(plot.valueAt(500.0f), 0.0);
    EXPECT_FALSE((AutomationPlot{0, 0, 100, 100, 5, 5, 0, 1}.usable()));
    EXPECT_FALSE((AutomationPlot{0, 0, 100, 100, 0, 5, 1, 1}.usable()));
    EXPECT_TRUE(automationCurvePath(plotLane(AutomationTarget::Volume, {{0, 1.0}}),
                                    AutomationPlot{0, 0, 0, 100, 0, 10, 0, 2}, 1.0)
                    .isEmpty());
}

TEST(AutomationPlot, HoldStepsAtTheNextPointOnlyInsideThePlot)
{
    const auto hold = static_cast<std::int32_t>(AutomationCurve::Hold);
    const AutomationLane lane = plotLane(AutomationTarget::Volume, {{0, 0.5, hold}, {1920, 1.5, 0}});
    const AutomationPlot whole{0.0f, 0.0f, 400.0f, 100.0f, 0, 3840, 0.0, 2.0};
    const auto vertices = pathVertices(automationCurvePath(lane, whole, std::nullopt));
    // Start, flat run to the next point, the step up, then on to the end.
    const std::vector<juce::Point<float>> expected = {{0.0f, 75.0f}, {200.0f, 75.0f}, {200.0f, 25.0f}, {400.0f, 25.0f}};
    EXPECT_EQ(vertices, expected);

    // With the later point beyond the plot, the run reaches the edge and never steps.
    const AutomationPlot left{0.0f, 0.0f, 400.0f, 100.0f, 0, 960, 0.0, 2.0};
    for (const auto& p : pathVertices(automationCurvePath(lane, left, std::nullopt)))
        EXPECT_FLOAT_EQ(p.y, 75.0f);
}

TEST(AutomationPlot, SmoothSegmentsTakeOneSamplePerPixelUpToTheCap)
{
    const auto smooth = static_cast<std::int32_t>(AutomationCurve::Smooth);
    const AutomationLane lane = plotLane(AutomationTarget::Volume, {{0, 0.0, smooth}, {115'200'000, 2.0, 0}});
    struct Case {
        float width;
        std::size_t samples;
    };
    for (const Case c : {Case{300.0f, 300}, Case{10'000.0f, 8192}}) {
        const AutomationPlot plot{0.0f, 0.0f, c.width, 100.0f, 0, 115'200'000, 0.0, 2.0};
        const auto vertices = pathVertices(automationCurvePath(lane, plot, std::nullopt));
        // The start and the samples; the closing line to the plot's end ends on the last sample.
        EXPECT_EQ(vertices.size(), c.samples + 1) << c.width;
        EXPECT_FLOAT_EQ(vertices.front().y, 100.0f);
        EXPECT_NEAR(vertices.back().y, 0.0f, 1e-3f);
        EXPECT_FLOAT_EQ(vertices.back().x, c.width);
    }
}

TEST(AutomationPlot, DensePointsKeepTheirEnvelopeWithAFewVerticesPerPixel)
{
    std::vector<AutomationPoint> points;
    for (std::int64_t tick = 0; tick < 100'000; tick += 10)
        points.push_back({tick, tick % 20 == 0 ? 0.1 : 1.9, 0, {}});
    const AutomationLane lane = plotLane(AutomationTarget::Volume, points);
    const AutomationPlot plot{0.0f, 0.0f, 100.0f, 100.0f, 0, 100'000, 0.0, 2.0};
    const juce::Path path = automationCurvePath(lane, plot, std::nullopt);
    const auto vertices = pathVertices(path);
    EXPECT_LE(vertices.size(), 4u * 101u + 2u);
    // Every column still spans both values.
    for (int column = 0; column < 100; ++column) {
        float low = 1000.0f, high = -1000.0f;
        for (std::size_t i = 1; i < vertices.size(); ++i)
            if (std::floor(vertices[i].x) == static_cast<float>(column)) {
                low = std::min(low, vertices[i].y);
                high = std::max(high, vertices[i].y);
            }
        EXPECT_NEAR(low, plot.yAt(1.9), 1e-3f) << column;
        EXPECT_NEAR(high, plot.yAt(0.1), 1e-3f) << column;
    }
}

TEST(AutomationPlot, FallbackLeadsInAndEmptyLanesDrawOnlyWithOne)
{
    const AutomationPlot plot{0.0f, 0.0f, 400.0f, 100.0f, 0, 3840, 0.0, 2.0};
    EXPECT_TRUE(automationCurvePath(plotLane(AutomationTarget::PluginParameter, {}), plot, std::nullopt).isEmpty());
    const auto flat = pathVertices(automationCurvePath(plotLane(AutomationTarget::Volume, {}), plot, 0.5));
    EXPECT_EQ(flat, (std::vector<juce::Point<float>>{{0.0f, 75.0f}, {400.0f, 75.0f}}));
    // A first point after the plot: only the baseline.
    EXPECT_EQ(pathVertices(automationCurvePath(plotLane(AutomationTarget::Volume, {{5000, 2.0}}), plot, 0.5)), flat);
    // A first point inside: the baseline up to it, then a jump to its value.
    const auto led = pathVertices(automationCurvePath(plotLane(AutomationTarget::Volume, {{1920, 2.0}}), plot, 0.5));
    EXPECT_EQ(led, (std::vector<juce::Point<float>>{{0.0f, 75.0f}, {200.0f, 75.0f}, {200.0f, 0.0f}, {400.0f, 0.0f}}));
}

TEST(AutomationPlot, BaselinesComeFromTheTargetOrItsChannel)
{
    const Song song = plotSong();
    auto cc = [](int controller) {
        AutomationLane lane = plotLane(AutomationTarget::MidiController, {});
        lane.controllerNumber = controller;
        return lane;
    };
    AutomationLane master = plotLane(AutomationTarget::Volume, {});
    master.targetId.clear();
    AutomationLane missing = plotLane(AutomationTarget::Pan, {});
    missing.targetId = "gone";
    AutomationLane send = plotLane(AutomationTarget::Send, {});
    send.parameterId = "no-such-send";
    struct Case {
        AutomationLane lane;
        std::optional<double> baseline;
    };
    const Case cases[] = {
        {cc(7), 127.0},
        {cc(11), 127.0},
        {cc(1), 0.0},
        {plotLane(AutomationTarget::PitchBend, {}), 0.0},
        {plotLane(AutomationTarget::PluginParameter, {}), std::nullopt},
        {plotLane(AutomationTarget::Volume, {}), 0.5},
        {plotLane(AutomationTarget::Pan, {}), -0.25},
        {master, 1.0},
        {missing, std::nullopt},
        {send, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto baseline = automationBaselineValue(song, c.lane);
        EXPECT_EQ(baseline.has_value(), c.baseline.has_value()) << c.lane.target;
        if (baseline && c.baseline)
            EXPECT_NEAR(*baseline, *c.baseline, 1e-6) << c.lane.target;
    }
}

TEST(AutomationPlot, DescriptionNamesTargetStateAndSelectedPoint)
{
    const Song song = plotSong();
    AutomationLane volume = plotLane(AutomationTarget::Volume, {{3840 + 2 * 960 + 5, 0.5, 1}});
    AutomationLane off = volume;
    off.readMode = static_cast<std::int32_t>(AutomationReadMode::Off);
    AutomationLane send = plotLane(AutomationTarget::Send, {});
    send.parameterId = "send-9";
    AutomationLane cc = plotLane(AutomationTarget::MidiController, {});
    cc.controllerNumber = 1;
    struct Case {
        AutomationLane lane;
        SelectedAutomationPoint selected;
        std::string text;
    };
    const Case cases[] = {
        {volume, {}, "Volume | Read"},
        {volume, {3840 + 2 * 960 + 5, true}, "Volume | Read | 0.500 | 2.3.005 | Hold"},
        {volume, {17, true}, "Volume | Read"}, // no working point at the selected tick
        {off, {}, "Volume | Off"},
        {send, {}, "Send send-9 | Unavailable"},
        {cc, {}, "MIDI CC 1 | Read"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(automationLaneDescription(song, c.lane, c.lane.points, c.selected), c.text);
    EXPECT_EQ(automationPositionText(song, 0), "1.1.000");
    EXPECT_EQ(automationPositionText(song, 3840 * 11 + 959), "12.1.959");
}

// Along the row of a flat curve, how many times the curve colour starts again after a gap.
int curveRuns(const juce::Image& image, int y, juce::Colour curve, int from, int to)
{
    int runs = 0;
    bool inside = false;
    for (int x = from; x < to; ++x) {
        const juce::Colour c = image.getPixelAt(x, y);
        const bool onCurve = std::abs(c.getRed() - curve.getRed()) < 24
            && std::abs(c.getGreen() - curve.getGreen()) < 24 && std::abs(c.getBlue() - curve.getBlue()) < 24;
        if (onCurve && !inside)
            ++runs;
        inside = onCurve;
    }
    return runs;
}

TEST(AutomationPlot, OffAndUnavailableLanesDrawDashedAndMissingTargetsInTheWarningColour)
{
    const Song song = plotSong();
    const AutomationPlot plot{0.0f, 0.0f, 400.0f, 100.0f, 0, 3840, 0.0, 2.0};
    const auto palette = [](int i) {
        return juce::Colour(0xff000000u | themePaletteColour(static_cast<std::size_t>(i)));
    };
    AutomationLane read = plotLane(AutomationTarget::Volume, {{0, 1.3}});
    AutomationLane off = read;
    off.readMode = static_cast<std::int32_t>(AutomationReadMode::Off);
    AutomationLane missing = plotLane(AutomationTarget::Send, {{0, 1.3}});
    missing.parameterId = "gone";
    struct Case {
        const char* name;
        AutomationLane lane;
        int colour;
        bool dashed;
    };
    const Case cases[] = {{"read", read, 8, false}, {"off", off, 8, true}, {"missing", missing, 12, true}};
    const int y = static_cast<int>(std::lround(plot.yAt(1.3)));
    for (const Case& c : cases) {
        juce::Image image(juce::Image::ARGB, 400, 100, true);
        juce::Graphics g(image);
        paintAutomationLane(g, song, c.lane, c.lane.points, {}, plot, true, std::nullopt);
        const int runs = curveRuns(image, y, palette(c.colour), 20, 380);
        if (c.dashed)
            EXPECT_GE(runs, 30) << c.name; // 9-pixel dash periods over 360 pixels
        else
            EXPECT_LE(runs, 3) << c.name; // only interrupted by bar lines
        EXPECT_GT(runs, 0) << c.name;
    }
}

TEST(AutomationPlot, EveryPointOnTheSelectedTickIsDrawnSelected)
{
    // While a point is dragged onto another point's tick, the working copy holds both
    // there until the release replaces one: each is drawn where it is, as selected,
    // whichever of the two comes first in the copy.
    const Song song = plotSong();
    const AutomationPlot plot{0.0f, 0.0f, 400.0f, 100.0f, 0, 3840, 0.0, 2.0};
    const AutomationLane lane = plotLane(AutomationTarget::Volume, {{0, 1.0}, {1920, 0.5}, {3840, 1.0}});
    const std::vector<std::vector<AutomationPoint>> copies = {
        {{0, 1.0}, {1920, 0.5}, {1920, 1.5}, {3840, 1.0}}, // the dragged point after the one it covers
        {{0, 1.0}, {1920, 1.5}, {1920, 0.5}, {3840, 1.0}}, // and before it
    };
    for (const auto& working : copies) {
        juce::Image image(juce::Image::ARGB, 400, 100, true);
        juce::Graphics g(image);
        paintAutomationLane(g, song, lane, working, {1920, true}, plot, true, std::nullopt);
        // One pixel off each centre lies inside the filled circle, clear of its outline
        // and of the crosshair lines.
        for (const double value : {0.5, 1.5}) {
            const int x = static_cast<int>(plot.xAt(1920)) + 1;
            const int y = static_cast<int>(plot.yAt(value)) + 1;
            EXPECT_EQ(image.getPixelAt(x, y), themeColour(11)) << "value " << value;
        }
        // The unselected point at the start keeps the curve colour.
        EXPECT_EQ(image.getPixelAt(1, static_cast<int>(plot.yAt(1.0)) + 1), themeColour(8));
    }
}

// Every point in view gets its circle, however close its neighbour, and each circle is
// drawn over the ones before it: the outline of a circle that a later one overlaps is
// covered there by the later fill, and a later circle's outline shows over the earlier
// fill. Points 3 pixels apart on one row, at 0.1 pixel per tick.
TEST(AutomationPlot, EveryPointsCircleIsDrawnOverTheOnesBeforeIt)
{
    const Song song = plotSong();
    const AutomationPlot plot{0.0f, 0.0f, 400.0f, 100.0f, 0, 4000, 0.0, 2.0};
    const AutomationLane lane = plotLane(AutomationTarget::Volume, {{1005, 1.0}, {1035, 1.0}, {1065, 1.0}});
    // Centres at x 100.5, 103.5 and 106.5 on y 50. Pixels are named by their top left corner.
    struct Case {
        const char* name;
        SelectedAutomationPoint selected;
        std::vector<std::pair<juce::Point<int>, juce::Colour>> exactly;
        std::vector<juce::Point<int>> outlined; // an outline shows over a fill
    };
    const Case cases[] = {
        // The first circle's right outline at (104, 51) lies under the later fills; the
        // left outlines of the second and third, at (99, 51) and (102, 51), over the fill
        // before them.
        {"three plain points", {}, {{{104, 51}, themeColour(8)}, {{101, 51}, themeColour(8)}}, {{99, 51}, {102, 51}}},
        // The chosen point comes in its order too: the next circle covers its outline.
        {"the first one chosen",
         {1005, true},
         {{{98, 50}, themeColour(11)}, {{104, 51}, themeColour(8)}},
         {{99, 51}, {102, 51}}},
        {"the last one chosen", {1065, true}, {{{105, 50}, themeColour(11)}}, {{99, 51}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        juce::Image image(juce::Image::ARGB, 400, 100, true);
        {
            juce::Graphics g(image);
            paintAutomationLane(g, song, lane, lane.points, c.selected, plot, true, std::nullopt);
        }
        for (const auto& [at, colour] : c.exactly)
            EXPECT_EQ(image.getPixelAt(at.x, at.y), colour) << at.toString();
        for (const auto at : c.outlined) {
            const juce::Colour shown = image.getPixelAt(at.x, at.y);
            EXPECT_NE(shown, themeColour(8)) << at.toString();
            EXPECT_NE(shown, themeColour(11)) << at.toString();
        }
    }
}

TEST(AutomationPlot, LaneOfUnknownTargetDrawsItsGridWithoutThrowing)
{
    const Song song = plotSong();
    AutomationLane broken = plotLane(AutomationTarget::Volume, {{0, 1.0}});
    broken.target = 42;
    juce::Image image(juce::Image::ARGB, 200, 100, true);
    juce::Graphics g(image);
    EXPECT_NO_THROW(
        paintAutomationLane(g, song, broken, broken.points, {}, {0, 0, 200, 100, 0, 3840, 0, 1}, false, std::nullopt));
    // The plot's fill is there.
    EXPECT_EQ(image.getPixelAt(100, 50).getAlpha(), 255);
}

} // namespace
} // namespace velmora::desktop
