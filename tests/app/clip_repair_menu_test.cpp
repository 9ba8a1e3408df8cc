/*
 * Follows two menu commands from the enabled state of their item to their effect: the repair of
 * hidden duplicate clips and the fades dialog. The song gets its clips before the session opens
 * it, and the ids reach the dispatch through the callback that the test connects first.
 */
#include <string>

#include <gtest/gtest.h>

#include "app/main_menu.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "tests/clip_editing/clip_song_fixture.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"

namespace velmora {
namespace {

// The iterator's second argument makes it search submenus too. A missing id records a failure, so
// the false returned for it cannot pass for a disabled item.
bool itemEnabled(const juce::PopupMenu& menu, int id)
{
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (it.getItem().itemID == id)
            return it.getItem().isEnabled;
    ADD_FAILURE() << "no item " << id;
    return false;
}

// Edit > "Remove hidden duplicate clips" and Clip > "Fades..." reach their commands;
// the repair is offered only while the song holds a hidden duplicate.
TEST(ClipRepairMenu, TheRepairAndTheFadesDialogRunFromTheMenus)
{
    tests::DesktopWorkspace open;
    desktop::Workspace& ws = open.ws();
    ws.mainMenuCommands = [&](int id) { performMainMenuCommand(ws, id); };
    Song song = tests::clipSong();
    tests::addMidiClip(song, 0, "n1", 0);
    MidiPattern empty;
    empty.id = "empty";
    song.patterns.push_back(empty);
    tests::addMidiClip(song, 0, "e1", 0, "empty");
    tests::addAudio(song, 1, "v1", 0);
    ws.session().open(std::move(song), std::nullopt, true, nullptr, nullptr);
    ws.refresh();
    open.show();

    // A menu keeps the enabled states it was built with, so each question builds a new one.
    EXPECT_TRUE(itemEnabled(createMainMenu(ws, 1), 2061));
    ws.performMainMenuCommand(2061);
    EXPECT_EQ(open.status(),
              juce::String("Removed 1 hidden duplicate clip stacked under another clip. Nothing that "
                           "plays changed; Undo puts them back."));
    EXPECT_FALSE(itemEnabled(createMainMenu(ws, 1), 2061));

    EXPECT_FALSE(itemEnabled(createMainMenu(ws, 4), 8005)); // a MIDI track is selected
    // The fades item follows the selection: selecting the audio clip enables it.
    ws.selectTimelineClip(1, "v1", false);
    ASSERT_TRUE(itemEnabled(createMainMenu(ws, 4), 8005));
    ws.performMainMenuCommand(8005);
    auto* dialog = dynamic_cast<juce::DialogWindow*>(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getName(), "Fades");
}

} // namespace
} // namespace velmora
