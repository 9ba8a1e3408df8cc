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
#include "tests/desktop/open_workspace.h"

namespace velmora {
namespace {

TEST(WorkflowCommand, RecordingCleanupOpensOneWindowForTheSelectedClip)
{
    tests::DesktopWorkspace desk;
    auto& ws = desk.ws();
    ws.mainMenuCommands = [&ws](int id) { dispatchMainMenuCommand(ws, id); };
    Song song = makeBlankSong("", SongSettings{});
    song.arrangementBars = 8;
    const int track = addAudioTrack(song, "Voice");
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "voice";
    asset->name = "Voice";
    asset->sampleRate = 48000;
    asset->channels = 1;
    for (int i = 0; i < 48000; ++i)
        asset->pcmFloat.push_back(static_cast<float>(0.25 * std::sin(i * 2.0 * M_PI * 220.0 / 48000.0)));
    const std::string clip = addAudioClip(song, track, asset, 0, 0, 0);
    ws.session().open(song, std::nullopt, true, nullptr, nullptr);
    ws.refresh();
    desk.show();

    ws.performMainMenuCommand(8060); // nothing selected yet
    EXPECT_EQ(ws.workflowEditorWindow(), nullptr);
    EXPECT_EQ(desk.status(), "Select one audio clip in the arrangement first.");

    ws.select({track, clip, {clip}});
    ws.performMainMenuCommand(8060);
    auto* first = ws.workflowEditorWindow();
    ASSERT_NE(first, nullptr) << desk.status();
    EXPECT_EQ(first->getName(), "Recording cleanup");
    EXPECT_NE(dynamic_cast<desktop::CleanupPanel*>(first->getContentComponent()), nullptr);
    EXPECT_TRUE(first->isOnDesktop());

    ws.performMainMenuCommand(8060);
    int cleanupWindows = 0;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (juce::TopLevelWindow::getTopLevelWindow(i)->getName() == "Recording cleanup")
            ++cleanupWindows;
    EXPECT_EQ(cleanupWindows, 1);
}

} // namespace
} // namespace velmora
