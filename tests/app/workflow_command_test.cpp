// "Recording cleanup..." from the main menu opens one editor window for the selected
// audio clip.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/command_dispatch.h"
#include "desktop/workflow/cleanup_panel.h"
#include "desktop/workspace/workspace.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "patterns/legacy_migration.h"
#include "tests/app/workflow_command_fixture.h"
#include "tests/desktop/open_workspace.h"

namespace velmora {
namespace {

// Runs the same command three times on one workspace: without a selection, with the clip selected,
// and again while the window is open. The refusal has to be checked first, because nothing here
// clears the selection afterwards.
TEST(WorkflowCommand, RecordingCleanupOpensOneWindowForTheSelectedClip)
{
    tests::DesktopWorkspace desk;
    auto& ws = desk.ws();
    ws.mainMenuCommands = [&ws](int id) { dispatchMainMenuCommand(ws, id); };
    // 48000 frames at the asset's 48 kHz make a clip of one second.
    const tests::OpenedVoiceClip opened = tests::openVoiceClipSong(ws, 48000);
    const int track = opened.track;
    const std::string clip = opened.clip;
    ws.refresh();
    desk.show();

    ws.performMainMenuCommand(8060); // nothing selected yet
    EXPECT_EQ(ws.workflowEditorWindow(), nullptr);
    EXPECT_EQ(desk.status(), "Select one audio clip in the arrangement first.");

    ws.select({track, clip, {clip}});
    ws.performMainMenuCommand(8060);
    auto* first = ws.workflowEditorWindow();
    // Stops here on null, since the checks below dereference the pointer; the status text is
    // printed with the failure.
    ASSERT_NE(first, nullptr) << desk.status();
    EXPECT_EQ(first->getName(), "Recording cleanup");
    EXPECT_NE(dynamic_cast<desktop::CleanupPanel*>(first->getContentComponent()), nullptr);
    EXPECT_TRUE(first->isOnDesktop());

    ws.performMainMenuCommand(8060);
    // Counted by name over the top-level windows, because workflowEditorWindow() returns a single
    // pointer and could not show a second window. Reusing the first window or replacing it would
    // both give 1.
    int cleanupWindows = 0;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (juce::TopLevelWindow::getTopLevelWindow(i)->getName() == "Recording cleanup")
            ++cleanupWindows;
    EXPECT_EQ(cleanupWindows, 1);
}

} // namespace
} // namespace velmora
