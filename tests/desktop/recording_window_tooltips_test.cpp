// Every control of the Recording Setup and Take Lanes & Comp panels explains itself in a
// tooltip, with and without take groups to show.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "desktop/takes/windows/recording_setup_panel.h"
#include "desktop/takes/windows/take_editor_panel.h"
#include "patterns/legacy_migration.h"
#include "tests/desktop/control_tooltips.h"
#include "tests/recording_store/recording_state_fixture.h"
#include "tests/support/gui_session.h"

namespace velmora::desktop {
namespace {

TEST(RecordingWindowTooltips, EveryControlOfBothPanelsHasATooltip)
{
    tests::GuiSession gui;
    SongSettings settings;
    const Song song = makeBlankSong("", settings);
    const auto setup = [&song] {
        return std::make_unique<RecordingSetupPanel>(song, RecordingSettings{}, 1, 0, TimelineLoopRange{0, 3840},
                                                     TimelineLoopRange{0, 1920}, nullptr, nullptr, false);
    };
    const auto takes = [](RecordingState state, bool open) {
        auto panel = std::make_unique<RecordingTakeEditorPanel>(
            std::move(state), nullptr, nullptr, nullptr, RecordingTakeEditorPanel::TrackNames{}, nullptr, nullptr);
        if (open)
            panel->openGroup(fixtures::ids::audioGroup);
        return panel;
    };
    struct Case {
        const char* what;
        std::function<std::unique_ptr<juce::Component>()> make;
        std::size_t controls; // how many the walk must find, so that it cannot pass by finding none
        std::vector<tests::GivenTooltip> given;
    } cases[]{
        {"recording setup",
         setup,
         8,
         {{"recordingSetup.punch",
           "Replace only the requested phrase while retaining supported music before and after it."},
          {"recordingSetup.passes", "Stop capture after this many passes, up to 256 and within two hours."},
          {"recordingSetup.punchOut",
           "Enter an exact musical position as bar.beat.tick. Bars and beats begin at 1; ticks begin at 0."}}},
        {"take editor without groups",
         [&takes] { return takes(RecordingState{}, false); },
         13,
         {{"takeEditor.reload", "Discard the unapplied draft and reload the current project's choices."},
          {"takeEditor.start", "Start of the selected phrase, relative to the recording."},
          // The lanes are a drawing surface, not a control: its help text names the
          // keyboard path, and no tooltip box covers the lanes a user drags along.
          {"takeEditor.lanes", ""}}},
        {"take editor on a group",
         [&takes] { return takes(fixtures::makeRecordingState(), true); },
         13,
         {{"takeEditor.apply",
           "Prepare and archive this draft, then apply the complete comp with one Undo. Ctrl+Enter also applies."},
          {"takeEditor.crossfade",
           "0 to 1000 milliseconds. Zero removes crossfades; a fade must fit its neighbouring source phrases."},
          {"takeEditor.start", "Resolved start: 0 source frames"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto panel = c.make();
        EXPECT_EQ(tests::userControls(*panel).size(), c.controls);
        EXPECT_EQ(tests::controlsWithoutTooltip(*panel), "");
        EXPECT_EQ(tests::tooltipsDifferingFrom(*panel, c.given), "");
    }
}

} // namespace
} // namespace velmora::desktop
