#pragma once

// What the loop ruler check's parts share: its fixture, its window, and the driver
// that turns ticks into ruler and lane points and sends presses, drags and releases.

#include <cstdint>
#include <memory>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/midi_pattern.h"
#include "model/song.h"

namespace velmora::desktop {
class LoopRuler;
class TimelineView;
class Workspace;
} // namespace velmora::desktop

namespace velmora::selfchecks {

struct LoopFixture {
    Song song;
    MidiClipRef firstMidiClip, secondMidiClip;
    int audioTrack = -1;
    std::string audioClipId;
};

LoopFixture makeLoopFixture();

// Shows the workspace without owning it; gone before the workspace.
class LoopCheckWindow final : public juce::DocumentWindow {
public:
    explicit LoopCheckWindow(desktop::Workspace& workspace);
    void closeButtonPressed() override {}
};

class LoopDriver {
public:
    LoopDriver(desktop::Workspace& workspace, LoopCheckWindow& window, const LoopFixture& fixture);

    desktop::Workspace& workspace() { return w; }
    LoopCheckWindow& window() { return shown; }
    const LoopFixture& fixture() const { return f; }
    desktop::LoopRuler& ruler();
    desktop::TimelineView& timeline();
    juce::Viewport& viewport();
    const Song& document();
    std::size_t undoCount();
    double scale();

    void wait();
    // A fresh copy of the fixture, the first track selected, no primary clip, looping
    // off, the engine unloaded, transient state reset, laid out again.
    void reload();
    void setVisibleBars(int bars);

    juce::Point<float> rulerPoint(double tick);
    float laneY(int trackIndex);
    juce::Point<float> lanePoint(int trackIndex, double tick);

    // The ruler's own handlers; a drag and a release carry the press position.
    void rulerPress(juce::Point<float> at, juce::ModifierKeys modifiers);
    void rulerDrag(juce::Point<float> to, juce::ModifierKeys modifiers);
    void rulerRelease(juce::Point<float> at, juce::ModifierKeys modifiers = {});
    // Press, drag and release between two ticks' ruler points, computed before the press; then a wait.
    void dragRuler(double from, double to, juce::ModifierKeys modifiers);

    // The canvas's handlers, the same way.
    void lanePress(juce::Point<float> at);
    void laneDrag(juce::Point<float> to);
    void laneRelease(juce::Point<float> at);

    bool loopIs(std::int64_t start, std::int64_t end);

private:
    desktop::Workspace& w;
    LoopCheckWindow& shown;
    const LoopFixture& f;
    juce::Point<float> rulerDown, laneDown;
};

// Steps of the second half, in order (loop_ruler_check_edits.cpp).
void checkFocusedShortcutAndStaleLoop(LoopDriver& driver);
void checkClipLoops(LoopDriver& driver);
void checkClipEdges(LoopDriver& driver);
void writeLoopReviewImages(LoopDriver& driver);
void checkCompactScrolledLayout(LoopDriver& driver);

} // namespace velmora::selfchecks
