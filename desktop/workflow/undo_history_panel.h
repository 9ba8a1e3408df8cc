#pragma once

// "Undo History": what Undo and Redo would do next. Lists the open document's undo
// steps (newest first) or redo steps (next first) with the step counts and the limits
// of the history, and offers Undo and Redo one step at a time through the workspace.
// It never changes the history itself and follows the document five times a second,
// so its buttons follow whether editing is allowed within 200 ms.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora {
class DocumentSession;
}

namespace velmora::desktop {

class UndoHistoryPanel final : public juce::Component, public juce::ListBoxModel, private juce::Timer {
public:
    struct Actions {
        std::function<const DocumentSession*()> session; // null: no session
        std::function<bool(bool redo)> canApply; // empty: allowed
        std::function<void(bool redo)> apply;
    };

    explicit UndoHistoryPanel(Actions actions);
    ~UndoHistoryPanel() override;

    void refresh();

    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    juce::String getNameForRow(int row) override;
    juce::String getTooltipForRow(int row) override;
    void resized() override;

    // What a row shows: its number from 1, ". " and the label.
    juce::String rowText(int row) const;
    // For checks: the rows shown, in display order, and the controls.
    const std::vector<std::string>& shownLabels() const noexcept { return labels; }
    juce::ComboBox& selector() noexcept { return historySelector; }
    juce::TextButton& undoControl() noexcept { return undoButton; }
    juce::TextButton& redoControl() noexcept { return redoButton; }
    juce::String countText() const { return countLabel.getText(); }
    juce::String budgetText() const { return budgetLabel.getText(); }
    juce::String emptyText() const { return emptyLabel.isVisible() ? emptyLabel.getText() : juce::String(); }
    juce::ListBox& list() noexcept { return historyList; }

private:
    void timerCallback() override;
    void press(bool redo);

    Actions actions;
    juce::ComboBox historySelector;
    juce::Label countLabel;
    juce::Label emptyLabel;
    juce::Label budgetLabel;
    juce::ListBox historyList;
    juce::TextButton undoButton;
    juce::TextButton redoButton;
    std::vector<std::string> labels;
    std::uint64_t shownIdentity = 0;
    std::int64_t shownRevision = -1;
};

} // namespace velmora::desktop
