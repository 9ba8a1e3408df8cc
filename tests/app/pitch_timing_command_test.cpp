// "Pitch editing / audio to MIDI..." and "Audio timing / beat markers..." from the main
// menu open their editor for the selected audio clip, and refuse without one.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/command_dispatch.h"
#include "desktop/workflow/pitch_panel.h"
#include "desktop/workflow/timing_panel.h"
#include "desktop/workspace/workspace.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "patterns/legacy_migration.h"
#include "tests/app/workflow_command_fixture.h"
#include "tests/desktop/open_workspace.h"

namespace velmora {
namespace {

TEST(WorkflowCommand, PitchAndTimingCommandsOpenTheirEditors)
{
    struct Case {
        int command;
        const char* title;
        bool (*isEditor)(juce::Component*);
    } cases[]{
        {8061, "Pitch editing and audio to MIDI",
         [](juce::Component* c) { return dynamic_cast<desktop::PitchPanel*>(c) != nullptr; }},
        {8064, "Audio timing and beat markers",
         [](juce::Component* c) { return dynamic_cast<desktop::TimingPanel*>(c) != nullptr; }},
    };
    for (const auto& c : cases) {
        // A fresh workspace for each case, so the editor opened by the first command cannot be the
        // window found in the second case.
        tests::DesktopWorkspace desk;
        auto& ws = desk.ws();
        // Sends the workspace's menu commands through the application's dispatcher, so
        // performMainMenuCommand below exercises that route.
        ws.mainMenuCommands = [&ws](int id) { dispatchMainMenuCommand(ws, id); };
        const tests::OpenedVoiceClip opened = tests::openVoiceClipSong(ws, 96000);
        const int track = opened.track;
        const std::string clip = opened.clip;
        ws.refresh();
        desk.show();

        // The track is selected but no clip is: both the clip id and the list of ids are empty.
        // The command must then leave no editor window and put its reason on the status line.
        ws.select({track, "", {}});
        ws.performMainMenuCommand(c.command);
        EXPECT_EQ(ws.workflowEditorWindow(), nullptr) << c.title;
        EXPECT_EQ(desk.status(), "Select one audio clip in the arrangement first.") << c.title;

        ws.select({track, clip, {clip}});
        ws.performMainMenuCommand(c.command);
        auto* window = ws.workflowEditorWindow();
        // Fatal on null, because the window is dereferenced just below.
        ASSERT_NE(window, nullptr) << desk.status();
        EXPECT_EQ(window->getName(), c.title);
        // The title alone would not prove which editor opened. The dynamic_cast also gives null
        // for a window without content, so that fails here too.
        EXPECT_TRUE(c.isEditor(window->getContentComponent())) << c.title;
    }
}

} // namespace
} // namespace velmora
