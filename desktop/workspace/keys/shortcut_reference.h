#pragma once

// The searchable reference of every keyboard and mouse shortcut: one row table,
// the same rows as plain text for the self-checks, and the panel that the
// "Keyboard shortcuts..." command shows in a dialog window.

#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "theme/desktop_theme.h"

namespace velmora::desktop {

struct ShortcutRow {
    juce::String section;
    juce::String keys;
    juce::String action;
};

// The 72 rows, in reading order.
std::vector<ShortcutRow> shortcutHelpRows();
// section + " | " + keys + " | " + action + "\n" for every row.
juce::String shortcutHelpText();

class ShortcutHelpPanel final : public juce::Component {
public:
    // Owns its labels; the panel rebuilds them on every search.
    class Rows final : public juce::Component {
    public:
        std::vector<std::unique_ptr<juce::Component>> labels;
    };

    ShortcutHelpPanel();
    ~ShortcutHelpPanel() override;

    // Rebuilds the rows for the search field's trimmed text at the viewport's usable width.
    void relayout();
    // Rebuilds the rows component for a search text and a width.
    void applySearch(const std::vector<ShortcutRow>& rows, const juce::String& text, int width);

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::TextEditor& searchField() noexcept { return search; }
    Rows& rowsComponent() noexcept { return rowsContent; }
    juce::Viewport& rowsViewport() noexcept { return viewport; }

private:
    DesktopTheme theme;
    Rows rowsContent;
    juce::Label title;
    juce::Label hint;
    juce::TextEditor search;
    juce::Viewport viewport;
    std::vector<ShortcutRow> rows;
};

} // namespace velmora::desktop
