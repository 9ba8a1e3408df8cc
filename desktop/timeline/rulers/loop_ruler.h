#pragma once

// The strip above the arrangement timeline: bar numbers that move the playhead and,
// below them, the loop band where a drag draws, resizes or moves the loop range. The
// range reaches the song only through the workspace's loop writer, with the edit
// context taken at the press, so a drag never outlives a change of the project.

#include <cstdint>
#include <functional>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/interfaces/ruler_host.h"
#include "desktop/shell/workspace_shell.h"
#include "desktop/timeline/rulers/loop_ruler_rules.h"

namespace velmora::desktop {

class LoopRuler final : public juce::Component, public juce::SettableTooltipClient {
public:
    LoopRuler(WorkspaceShell& shell, RulerHost& host);
    ~LoopRuler() override;

    // Drops a drag in progress; nothing reaches the song.
    void cancelDrag();
    // The accessible description: whether looping is on and the range it loops.
    void describeLoop();

    // The range to mark on the timeline: the drag's preview while one is valid, else the song's.
    std::optional<TimelineLoopRange> shownRange() const;
    bool isDragArmed() const noexcept { return dragContext.has_value(); }
    // The zoom control's value, which moves before the timeline applies it; a drag
    // pressed at another value is stale. Unset: only the applied zoom counts.
    std::function<double()> zoomControlValue;

    void mouseMove(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void visibilityChanged() override;
    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusLost(FocusChangeType cause) override;
    void resized() override;

private:
    // Everything the ticks under the pointer depend on besides the song.
    struct ViewState {
        double scale = 0.0;
        int scroll = 0;
        std::int64_t step = 0;
        double zoom = 0.0;
        double zoomControl = 0.0;
        int bars = 0;
        juce::Rectangle<int> bounds;
        bool operator==(const ViewState&) const = default;
    };

    bool gateOpen() const;
    ViewState currentView() const;
    bool dragStillValid() const;
    double tickAtX(double x) const;
    double xOfTick(double tick) const;
    std::optional<TimelineLoopRange> storedOrWholeRange() const;
    LoopHit hitAt(double x, bool shift) const;
    double playheadTickAt(double x, bool shift) const;
    float bandHeight() const;
    void repaintBoth();
    void clearDrag();

    WorkspaceShell& shell;
    RulerHost& host;
    std::optional<EditContext> dragContext;
    std::optional<TimelineLoopRange> preview;
    TimelineLoopRange initialRange;
    LoopHit hitAtDown = LoopHit::none;
    float downX = 0.0f;
    ViewState viewAtDown;
    bool moved = false;
    bool inBand = false;
    bool scrubbing = false;
};

} // namespace velmora::desktop
