#pragma once

// The "Automation" side panel: the automation lanes of the selected track, a lane's
// Read mode, and its points edited by mouse on a plot. The timeline's automation row
// drives the same point gestures with a plot of its own. A gesture edits a private
// copy of the lane's points and commits it once at the release; a gesture whose
// document moved on meanwhile is dropped, never applied over the change. Message thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/painting/automation_plot.h"
#include "desktop/shell/workspace_shell.h"
#include "document/document_session.h"

namespace velmora::desktop {

class AutomationEditor final : public juce::Component {
public:
    // A press within this many pixels of a drawn point takes that point.
    static constexpr float hitRadius = 10.0f;

    explicit AutomationEditor(WorkspaceShell& shell);
    ~AutomationEditor() override;

    void sync();
    // The selected track's lane the panel shows, or null.
    const AutomationLane* selectedLane() const;
    // The lane the panel chose, even when it no longer resolves; empty when none.
    const std::string& selectedLaneIdentity() const noexcept { return selectedLaneId; }
    // The plot rectangle inside the panel.
    juce::Rectangle<float> plotArea() const;
    // The plot the panel draws its lane into: the whole song.
    AutomationPlot editorPlot() const;
    std::string laneLabel() const;

    // Point gestures; positions are in the plot's own coordinates.
    void editPointAt(juce::Point<float> position, bool erase, const AutomationPlot& plot);
    void dragPoint(juce::Point<float> position);
    void commit();
    // The release of the panel's or the timeline's gesture: commits a dragged point.
    void release();
    void cancelPointGesture();
    void clearPointSelection();
    bool hasPendingGesture() const noexcept { return pendingContext.has_value(); }
    // The working point a drag moves; -1 when none.
    int draggedPointIndex() const noexcept { return draggedIndex; }
    void paintTimelineLane(juce::Graphics& g, const AutomationPlot& plot, bool compact) const;

    const std::vector<AutomationPoint>& workingPoints() const noexcept { return working; }
    SelectedAutomationPoint selectedPoint() const noexcept { return selected; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

    juce::ComboBox laneChooser, targetChooser, curveChooser;
    juce::TextButton addLaneButton{"+ Lane"}, deleteLaneButton{"Delete lane"};
    juce::ToggleButton readToggle{"Read automation"};

private:
    std::optional<double> pluginFallback(const AutomationLane& lane) const;
    void abandonGesture();
    void laneChosen();
    void addLane();
    void deleteLane();
    void readToggled();
    void curveChosen();

    WorkspaceShell& shell;
    std::string selectedLaneId;
    std::string lastSyncedLaneId;
    SelectedAutomationPoint selected;
    std::optional<EditContext> pendingContext;
    std::uint64_t gestureRevision = 0;
    int draggedIndex = -1;
    std::vector<AutomationPoint> working;
    int rowsBottom = 42;
    AutomationPlot gesturePlot;
    bool gestureActive = false;
};

} // namespace velmora::desktop
