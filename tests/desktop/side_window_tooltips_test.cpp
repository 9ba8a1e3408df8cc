// Every control of the workspace's Recent MIDI, Undo History and MIDI controller links
// windows, opened as the menu commands open them, explains itself in a tooltip.

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "desktop/workflow/midi_links_panel.h"
#include "desktop/workflow/recent_midi_panel.h"
#include "desktop/workflow/undo_history_panel.h"
#include "desktop/workflow/workflow_window.h"
#include "tests/desktop/control_tooltips.h"
#include "tests/desktop/open_workspace.h"

namespace velmora {
namespace {

// Each case opens its window only when the loop reaches it, through a function that returns the
// window's content or null. Adding a window means adding a case with the ids of its controls and
// the tooltips whose wording matters.
TEST(SideWindowTooltips, EveryControlOfRecentMidiUndoHistoryAndMidiLinksHasATooltip)
{
    tests::DesktopWorkspace desk;
    desk.show();
    desk.openBlankSong();
    desktop::Workspace& ws = desk.ws();
    struct Case {
        const char* what;
        std::function<juce::Component*()> open;
        std::vector<const char*> ids; // controls the walk must find
        std::vector<tests::GivenTooltip> given;
    } cases[]{
        {"recent MIDI",
         [&ws]() -> juce::Component* {
             // The command has to run before the window is asked for. A window that did not open
             // gives null, which the assertion in the loop reports under the case's name.
             ws.showRecentMidi();
             auto* window = ws.recentMidiWindowForChecks();
             return window != nullptr ? window->getContentComponent() : nullptr;
         },
         {"recent-midi-section", "recent-midi-duration", "recent-midi-keep", "recent-midi-separate",
          "recent-midi-cancel"},
         {{"recent-midi-separate",
           "Save in Velmora Recording / Project History / Unplaced Takes. The complete "
           "project keeps the original instrument settings and portable samples."}}},
        {"undo history",
         [&ws]() -> juce::Component* {
             ws.showUndoHistory();
             auto* window = ws.undoHistoryWindowForChecks();
             return window != nullptr ? window->getContentComponent() : nullptr;
         },
         {"undo-history.selector", "undo-history.list", "undo-history.undo", "undo-history.redo"},
         {{"undo-history.undo", "Undo"}, {"undo-history.redo", "Redo"}}},
        {"MIDI controller links",
         [&ws]() -> juce::Component* {
             ws.showMidiControllerLinks();
             auto* window = ws.midiControllerLinksWindow();
             return window != nullptr ? window->getContentComponent() : nullptr;
         },
         {"midi-links.list", "midi-links.learn", "midi-links.remove-selected", "midi-links.remove-all"},
         {{"midi-links.learn", "Choose what a knob, fader or button controls, then move it."},
          {"midi-links.remove-selected", "Remove the selected links. The hardware then plays into tracks again."},
          {"midi-links.remove-all", "Remove every MIDI controller link on this computer."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        juce::Component* panel = c.open();
        // A null panel ends the whole test here, since the checks below dereference it; the later
        // cases are then not run.
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->isShowing());
        // Looking up the expected ids first keeps the tooltip check from passing on an empty
        // panel, where there would be no control to complain about. Each must also count as a user
        // control, the kind the walk is meant to cover.
        for (const char* id : c.ids) {
            auto* control = tests::controlById(*panel, id);
            EXPECT_TRUE(control != nullptr && tests::isUserControl(*control)) << id;
        }
        // Both helpers return text, and an empty one means nothing was found wrong. Comparing it
        // with "" prints the offending text when the check fails.
        EXPECT_EQ(tests::controlsWithoutTooltip(*panel), "");
        EXPECT_EQ(tests::tooltipsDifferingFrom(*panel, c.given), "");
    }
}

// Tab walks the controls of both windows in the order they read.
TEST(SideWindowTooltips, RecentMidiAndUndoHistoryGiveTheirControlsAnExplicitFocusOrder)
{
    tests::DesktopWorkspace desk;
    desk.show();
    desk.openBlankSong();
    desktop::Workspace& ws = desk.ws();
    ws.showRecentMidi();
    ws.showUndoHistory();
    // Both windows have to be known to exist before the array below is built, because its
    // initialisers call getContentComponent on them at once.
    ASSERT_NE(ws.recentMidiWindowForChecks(), nullptr);
    ASSERT_NE(ws.undoHistoryWindowForChecks(), nullptr);
    // The ids are listed in the order Tab should visit them, so their position in the list is the
    // expected result. Moving a control in a window means moving its id here.
    const std::pair<juce::Component*, std::vector<const char*>> windows[]{
        {ws.recentMidiWindowForChecks()->getContentComponent(),
         {"recent-midi-section", "recent-midi-duration", "recent-midi-keep", "recent-midi-separate",
          "recent-midi-cancel"}},
        {ws.undoHistoryWindowForChecks()->getContentComponent(),
         {"undo-history.selector", "undo-history.list", "undo-history.undo", "undo-history.redo"}},
    };
    for (const auto& [panel, ids] : windows) {
        ASSERT_NE(panel, nullptr);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            auto* control = tests::controlById(*panel, ids[i]);
            ASSERT_NE(control, nullptr) << ids[i];
            // Explicit focus orders start at 1 because JUCE takes 0 to mean that no order was set.
            // The first id, at index 0, must therefore have order 1, and the fifth one of the
            // recent MIDI window order 5.
            EXPECT_EQ(control->getExplicitFocusOrder(), static_cast<int>(i) + 1) << ids[i];
        }
    }
}

} // namespace
} // namespace velmora
