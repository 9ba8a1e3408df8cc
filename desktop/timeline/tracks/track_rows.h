#pragma once

// The headers of the track list, one per timeline row: a track's name, level and
// pan, mute, solo, automation, input, take-lane and record-arm controls; a
// folder's disclosure and name; a take's select button. Rows are views: they keep
// the identity of what they show and the edit context of their last sync, and
// every change goes through the workspace.

#include <optional>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/shell/painting/panel_controls.h"
#include "desktop/shell/workspace_shell.h"
#include "desktop/timeline/view/timeline_rows.h"

namespace velmora::desktop {

class TrackRow final : public juce::Component {
public:
    explicit TrackRow(WorkspaceShell& shell);
    ~TrackRow() override;

    void sync(int trackIndex);
    void cancelMixGesture();
    void beginMixGesture(MixParameter parameter);
    // The sliders back to the song's values (or the engine's automated ones); after a
    // dropped preview the engine gets the song's mix of the track back as well.
    void syncMixControls(bool restoreEngine = false);

    const std::string& shownTrackId() const noexcept { return trackId; }
    int shownTrackIndex() const noexcept { return trackIndex; }
    bool isMixGestureActive() const noexcept { return gestureMix.has_value(); }

    juce::TextButton nameButton, instrumentButton, muteButton, soloButton, automationButton, inputButton;
    // A screen reader hears whether the track's take lanes are open.
    ModelStateButton takesButton{"+", "Takes expanded", "Takes collapsed"};
    RecordArmButton armButton;
    LearnableSlider volumeSlider, panSlider;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    bool keyPressed(const juce::KeyPress& key) override;

private:
    bool onResizeEdge(const juce::MouseEvent& event) const;
    void previewMixChange();
    void finishMixGesture();
    void applyNameColours();
    int rowNumber() const;

    WorkspaceShell& shell;
    std::string trackId;
    std::optional<EditContext> rowContext;
    int trackIndex = -1;
    std::optional<MixerChannelState> gestureMix;
    std::optional<EditContext> gestureContext;
    MixParameter gestureParameter = MixParameter::Gain;
    bool resizingHeight = false;
    bool instrumentShown = true;
};

// The disclosure button of a folder row, announced as an expandable tree item.
class FolderDisclosure final : public juce::TextButton {
public:
    FolderDisclosure();
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};

class FolderRow final : public juce::Component {
public:
    explicit FolderRow(WorkspaceShell& shell);

    void sync(const RecordingTimelineRow& record);
    const std::string& shownFolderId() const noexcept { return folderId; }
    bool isExpanded() const noexcept { return expanded; }

    FolderDisclosure disclosure;
    juce::TextButton nameButton;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    bool keyPressed(const juce::KeyPress& key) override;

private:
    void toggle();

    WorkspaceShell& shell;
    std::string folderId;
    int depth = 0;
    bool expanded = true;
    bool dragging = false;
    std::optional<EditContext> rowContext;
    std::optional<EditContext> dragContext;
};

class TakeRow final : public juce::Component {
public:
    explicit TakeRow(WorkspaceShell& shell);

    void sync(const RecordingTimelineRow& record, const std::string& selectedTakeKey);
    // A screen reader hears whether this take is the selected one.
    ModelStateButton takeButton{"Take", "Take selected", "Take not selected"};

    void paint(juce::Graphics& g) override;
    void resized() override;
    // The timeline's take keys: Escape, Return and Space.
    bool keyPressed(const juce::KeyPress& key) override { return shell.takeKeyPressed(key); }

private:
    WorkspaceShell& shell;
    RecordingTimelineRow row;
    std::optional<EditContext> rowContext;
};

} // namespace velmora::desktop
