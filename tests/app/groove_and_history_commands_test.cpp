// "Undo History...", "Groove templates..." and "Audio groove templates..." from the main
// menu reach their windows.

#include <gtest/gtest.h>

#include <memory>

#include "app/command_dispatch.h"
#include "desktop/workflow/groove_panel.h"
#include "desktop/workflow/undo_history_panel.h"
#include "desktop/workspace/workspace.h"
#include "tests/clip_editing/clip_song_fixture.h"
#include "tests/desktop/open_workspace.h"

namespace velmora {
namespace {

TEST(GrooveAndHistoryCommands, TheMenuOpensTheirWindows)
{
    tests::DesktopWorkspace desk;
    auto& ws = desk.ws();
    ws.mainMenuCommands = [&ws](int id) { dispatchMainMenuCommand(ws, id); };
    Song song = tests::clipSong();
    song.tracks[1].audioClips = {tests::audioClip("clip-a", tests::sineAsset("src", 48000), 0, 48000)};
    ws.session().open(song, std::nullopt, true, nullptr, nullptr);
    ws.refresh();
    desk.show();

    ws.performMainMenuCommand(2060);
    auto* history = ws.undoHistoryWindowForChecks();
    ASSERT_NE(history, nullptr);
    EXPECT_NE(dynamic_cast<desktop::UndoHistoryPanel*>(history->getContentComponent()), nullptr);
    ws.performMainMenuCommand(2060);
    EXPECT_EQ(ws.undoHistoryWindowForChecks(), history);

    // The audio groove editor is asked for, and refuses a clip that does not follow tempo.
    ws.select({1, "clip-a", {"clip-a"}});
    ws.performMainMenuCommand(8063);
    EXPECT_EQ(ws.workflowEditorWindow(), nullptr);
    EXPECT_EQ(
        desk.status(),
        "Open Audio Timing, enable Follow project and confirm interior beat markers before using an audio groove.");

    // The MIDI groove editor opens on the current pattern.
    ws.edit([](Song& s) { tests::addMidiClip(s, 0, "clip", 0, "p"); });
    ws.select({0, "clip", {"clip"}});
    ws.setNotesEditTarget();
    ws.performMainMenuCommand(8062);
    auto* groove = ws.workflowEditorWindow();
    ASSERT_NE(groove, nullptr) << desk.status();
    EXPECT_EQ(groove->getName(), "MIDI groove templates");
    auto* editor = dynamic_cast<desktop::GroovePanel*>(groove->getContentComponent());
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->isAudio());
}

} // namespace
} // namespace velmora
