#pragma once

// One drawing of an automation lane, shared by the Automation panel and the timeline's
// automation row: the mapping between a plot rectangle and song ticks and values, the
// lane's curve as a path, the value a target has where no point governs it, the lane
// painter and the one-line lane description. Message thread (painting); the pure
// functions may run anywhere.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/automation/automation.h"

namespace velmora {
struct Song;
}

namespace velmora::desktop {

struct AutomationPlot {
    float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f;
    std::int64_t firstTick = 0, lastTick = 0;
    double minValue = 0.0, maxValue = 0.0;

    bool operator==(const AutomationPlot&) const = default;

    // Positive size and non-empty tick and value ranges; nothing is drawn or mapped otherwise.
    bool usable() const noexcept;
    float xAt(std::int64_t tick) const noexcept;
    float yAt(double value) const noexcept;
    // The tick under x on a grid of `snap` ticks, within the plot's ticks.
    std::int64_t tickAt(float x, std::int64_t snap) const noexcept;
    // The value under y, within the plot's values.
    double valueAt(float y) const noexcept;
    bool contains(juce::Point<float> p) const noexcept;
    juce::Rectangle<float> bounds() const noexcept { return {left, top, width, height}; }
};

// A point the editor marks as selected.
struct SelectedAutomationPoint {
    std::int64_t tick = 0;
    bool selected = false;
};

// Smooth segments are sampled once per pixel, never more than this per segment.
inline constexpr int maxSmoothSamples = 8192;

// 1 for volume and send lanes, 0 for the others.
double automationUnityValue(const AutomationLane& lane) noexcept;
// The value the target has where no point governs it; none for plug-in parameters and
// for channels or sends that no longer exist.
std::optional<double> automationBaselineValue(const Song& song, const AutomationLane& lane);
// A reading copy of the lane with the given points, sorted by tick (stable).
AutomationLane automationDisplayLane(const AutomationLane& lane, std::vector<AutomationPoint> points);
// The lane's curve across the plot; empty for an unusable plot or with nothing to draw.
juce::Path automationCurvePath(const AutomationLane& lane, const AutomationPlot& plot, std::optional<double> fallback);
// "Volume | Read", and with a selected point " | 0.500 | 2.3.005 | Linear".
std::string automationLaneDescription(const Song& song, const AutomationLane& lane,
                                      const std::vector<AutomationPoint>& points, SelectedAutomationPoint selected);
// "2.3.005": bar and beat from 1, ticks within the beat with at least three digits.
std::string automationPositionText(const Song& song, std::int64_t tick);

// Draws the lane over bar bands and a value grid into the plot; `compact` leaves out
// the value labels. Never throws: a lane whose value range cannot be known draws only
// its grid.
void paintAutomationLane(juce::Graphics& g, const Song& song, const AutomationLane& lane,
                         const std::vector<AutomationPoint>& points, SelectedAutomationPoint selected,
                         const AutomationPlot& plot, bool compact, std::optional<double> fallback);

} // namespace velmora::desktop
