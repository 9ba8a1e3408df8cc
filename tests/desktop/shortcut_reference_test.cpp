// The shortcut reference: its row table and text, and what a search shows at a width.

#include <gtest/gtest.h>

#include "desktop/workspace/keys/shortcut_reference.h"
#include "tests/support/gui_session.h"

namespace velmora::desktop {
namespace {

// The rows are checked by fixed index, so adding or removing a shortcut shifts the numbers of
// those after it as well as the total.
TEST(ShortcutReference, SeventyTwoRowsWithTheToolTablesInTheirPlaces)
{
    const auto rows = shortcutHelpRows();
    ASSERT_EQ(rows.size(), 72u);
    // The text has one line per row; its trailing line break is trimmed so that it does not count
    // as an extra line.
    EXPECT_EQ(juce::StringArray::fromLines(shortcutHelpText().trimEnd()).size(), 72);
    EXPECT_EQ(rows[32].keys, "Ctrl+/ / Ctrl+\\");
    EXPECT_EQ(rows[38].action, "Access the menu bar");
    EXPECT_EQ(rows[42].keys, "4 / F");
    EXPECT_EQ(rows[42].action, "Fade (audio tracks)");
    EXPECT_EQ(rows[42].section, "Timeline tools");
    EXPECT_EQ(rows[63].keys, "Tools > MIDI learn");
    EXPECT_EQ(rows[66].keys, "1 / V");
    EXPECT_TRUE(rows[66].action.startsWith("Select: "));
    EXPECT_EQ(rows[71].section, "Piano roll tools");
    EXPECT_TRUE(
        shortcutHelpText().startsWith("Projects and delivery | Ctrl+N / Ctrl+O | New project / Open project\n"));
}

// What the rows component shows: header texts, key texts, the first row's height.
struct Shown {
    juce::StringArray headers;
    juce::StringArray keys;
    int rowHeight = 0;
    int keyWidth = 0;
    int height = 0;
};

// Runs one search and reads the result back from the labels. Their x position tells them apart:
// headers start at 0 and key texts at 4, and labels elsewhere are passed over. Each key label
// overwrites the height and width, so the last one shown decides them.
Shown search(ShortcutHelpPanel& panel, const juce::String& text, int width)
{
    panel.applySearch(shortcutHelpRows(), text, width);
    Shown shown;
    for (auto& child : panel.rowsComponent().labels) {
        auto* label = dynamic_cast<juce::Label*>(child.get());
        if (label->getX() == 0)
            shown.headers.add(label->getText());
        else if (label->getX() == 4) {
            shown.keys.add(label->getText());
            shown.rowHeight = label->getHeight();
            // The 8 adds a margin of 4 on both sides of the label, giving the width of the whole
            // column.
            shown.keyWidth = label->getWidth() + 8;
        }
    }
    shown.height = panel.rowsComponent().getHeight();
    return shown;
}

TEST(ShortcutReference, SearchShowsMatchingRowsUnderTheirHeaders)
{
    tests::GuiSession gui;
    ShortcutHelpPanel panel;
    EXPECT_EQ(panel.getWidth(), 740);
    EXPECT_EQ(panel.getHeight(), 480);

    // The search ignores case. Four rows under three headers means that two of them share a
    // section.
    const Shown duplicate = search(panel, "CTRL+D", 700);
    EXPECT_EQ(duplicate.headers, juce::StringArray({"Editing", "Steps and drum rows", "Timeline tools"}));
    EXPECT_EQ(duplicate.keys,
              juce::StringArray({"Ctrl+D / Ctrl+B", "Ctrl+D in track header", "Ctrl+D / Ctrl+B",
                                 "Ctrl+C / Ctrl+V / Ctrl+D / Delete"}));
    EXPECT_EQ(duplicate.rowHeight, 48);
    EXPECT_EQ(duplicate.keyWidth, 185);

    // The message is itself a label at x 0, so the helper reports it as a header.
    const Shown miss = search(panel, "no such words", 700);
    EXPECT_EQ(miss.headers, juce::StringArray({"No shortcuts match this search."}));
    EXPECT_EQ(miss.height, 48);

    const Shown narrow = search(panel, "ctrl+d", 600);
    EXPECT_EQ(narrow.rowHeight, 56);
    EXPECT_EQ(narrow.keyWidth, 185);
    // The key column stays 185 wide at 700 and 600 but shrinks to 100 at 300.
    EXPECT_EQ(search(panel, "ctrl+d", 300).keyWidth, 100);

    // Row 56 sits between the timeline tools: filtered out, the rest form one group.
    EXPECT_EQ(search(panel, "timeline tools", 700).headers, juce::StringArray({"Timeline tools"}));
    // A header appears wherever the section differs from that of the row above, so a section
    // interrupted by another is headed twice: 9 + 4 = 13.
    EXPECT_EQ(search(panel, "", 700).headers.size(), 13); // nine sections, four of them twice
}

} // namespace
} // namespace velmora::desktop
