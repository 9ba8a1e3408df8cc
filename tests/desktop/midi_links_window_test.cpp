// The "MIDI controller links" window: its rows, removals, the Learn menus and its one
// window; and the links file a workspace keeps across a first save, a save under a new
// name and a restart.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/timeline/timeline_view.h"
#include "desktop/workflow/midi_links_panel.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "patterns/legacy_migration.h"
#include "tests/desktop/open_workspace.h"

namespace velmora::desktop {
namespace {

// Separators become "-", so one comparison checks texts, grouping and order. Only the top level is
// walked; the items of a submenu need a call of their own.
std::vector<std::string> itemTexts(const juce::PopupMenu& menu)
{
    std::vector<std::string> texts;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        texts.push_back(it.getItem().isSeparator ? "-" : it.getItem().text.toStdString());
    return texts;
}

// The result points into the menu, so the menu must outlive it, which is why callers keep the menu
// in a local variable. Submenus are not searched, and an unknown text gives null.
const juce::PopupMenu::Item* findItem(const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}

// All these links share one device and the default channel, so the number alone makes each a
// control of its own.
MidiLink linkOn(int number, MidiLearnAction action, const std::string& owner, const std::string& project,
                const std::string& label)
{
    MidiLink link;
    link.device = "test-controller";
    link.number = number;
    link.target.action = action;
    link.target.owner = owner;
    link.target.project = project;
    link.target.label = label;
    return link;
}

// The refresh timer is stopped before the window opens, so what the panel shows changes through
// the test's own calls and not at some moment in between.
struct LinksWindow : tests::DesktopWorkspace {
    LinksWindow()
    {
        ws().stopRefreshTimer();
        ws().showMidiControllerLinks();
    }
    // Valid only while the window is open: once it is closed the workspace returns null for it,
    // and this would dereference null.
    MidiLinksPanel& panel()
    {
        return *dynamic_cast<MidiLinksPanel*>(ws().midiControllerLinksWindow()->getContentComponent());
    }
};

TEST(MidiLinksWindow, OneWindowWithItsLimitsFollowsLearnMode)
{
    LinksWindow f;
    juce::DialogWindow* window = f.ws().midiControllerLinksWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "MIDI controller links");
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr); // the workspace stays usable
    f.ws().showMidiControllerLinks();
    // Asking again returns the window already open, not a second one.
    EXPECT_EQ(f.ws().midiControllerLinksWindow(), window);
    auto* limits = window->getConstrainer();
    ASSERT_NE(limits, nullptr);
    EXPECT_EQ(limits->getMinimumWidth(), 460);
    EXPECT_EQ(limits->getMinimumHeight(), 300);
    EXPECT_EQ(limits->getMaximumWidth(), 1200);
    EXPECT_EQ(limits->getMaximumHeight(), 900);

    MidiLinksPanel& panel = f.panel();
    EXPECT_EQ(panel.list().getTitle(), "MIDI controller links");
    EXPECT_EQ(panel.getNumRows(), 0);
    EXPECT_FALSE(panel.removeSelectedControl().isEnabled());
    EXPECT_EQ(panel.learnControl().getButtonText(), "Learn...");
    // "Master volume" from the Learn menu, then a fader: one row, and the caption returns.
    const juce::PopupMenu menu = panel.createTargetMenu();
    const auto* master = findItem(menu, "Master volume");
    ASSERT_NE(master, nullptr);
    // The item's action is called directly, as no menu is shown on screen; it starts the learn
    // just as a click would.
    master->action();
    EXPECT_EQ(panel.learnControl().getButtonText(), "Waiting for a control...");
    // Controller 7 at value 100; the last argument is false because it is not a note. The event
    // ends the learn and makes the link.
    injectMidiLearnEvent(f.ws(), 7, 100, false);
    EXPECT_EQ(panel.learnControl().getButtonText(), "Learn...");
    EXPECT_EQ(panel.getNumRows(), 1);
    EXPECT_EQ(panel.rowLabelText(0), "Master volume");

    // Escape closes it; opening again makes a new one.
    static_cast<juce::Component*>(window)->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    // The window is not gone when the key call returns, so messages are pumped until the workspace
    // reports none.
    ASSERT_TRUE(tests::pumpUntil([&] { return f.ws().midiControllerLinksWindow() == nullptr; }));
    f.ws().showMidiControllerLinks();
    window = f.ws().midiControllerLinksWindow();
    ASSERT_NE(window, nullptr);
    // The window goes with the workspace.
    juce::Component::SafePointer<juce::DialogWindow> kept(window);
    f.close();
    // A SafePointer turns null only when its component is deleted, so this shows that closing the
    // workspace destroys the window and does not just hide it.
    EXPECT_EQ(kept.getComponent(), nullptr);
}

// Escape while a learn waits for a control, pressed through the windows' peers. In the
// links window one Escape ends the learn and closes the window, wherever the learn began
// and wherever the focus is inside the window: no learn goes on behind a closed window.
// In the workspace it ends the learn and leaves the window open.
TEST(MidiLinksWindow, OneEscapeEndsALearnAndTheWindowsOwnEscapeClosesItToo)
{
    tests::DesktopWorkspace f;
    f.show();
    f.openBlankSong();
    Workspace& ws = f.ws();
    // The window and its panel are looked up on each call, since every round of the loop below
    // ends with the window deleted.
    const auto learnFromTheWindow = [&] {
        auto* window = ws.midiControllerLinksWindow();
        const juce::PopupMenu menu = dynamic_cast<MidiLinksPanel&>(*window->getContentComponent()).createTargetMenu();
        findItem(menu, "Master volume")->action();
    };
    // The play action needs no owner, plug-in or parameter, so this learn starts without the links
    // window taking part.
    const auto learnFromTheWorkspace = [&] {
        ws.beginMidiLearn(ws.makeMidiLearnTarget(MidiLearnAction::play, {}, {}, {}, {}));
    };
    const struct {
        const char* how;
        std::function<void()> learn;
        bool onLearnButton; // else the window itself has the focus
    } cases[] = {
        {"learn from the window's Learn menu, the window focused", learnFromTheWindow, false},
        {"learn from the window's Learn menu, its Learn button focused", learnFromTheWindow, true},
        {"learn from the workspace, the window focused", learnFromTheWorkspace, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Each round opens a new window, because the Escape of the round before has closed the
        // last one.
        ws.showMidiControllerLinks();
        juce::DialogWindow* window = ws.midiControllerLinksWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->isShowing());
        c.learn();
        ASSERT_TRUE(ws.isMidiLearning());
        auto& panel = dynamic_cast<MidiLinksPanel&>(*window->getContentComponent());
        // The cast gives both branches the type juce::Component&, so the conditional yields a
        // reference to the real component.
        juce::Component& focus = c.onLearnButton ? static_cast<juce::Component&>(panel.learnControl()) : *window;
        focus.grabKeyboardFocus();
        // For the window a focused child counts too; for the Learn button the focus must be on the
        // button itself.
        ASSERT_TRUE(focus.hasKeyboardFocus(!c.onLearnButton));

        EXPECT_TRUE(tests::pressKey(*window, juce::KeyPress(juce::KeyPress::escapeKey)));
        EXPECT_FALSE(ws.isMidiLearning());
        EXPECT_EQ(f.status(), "MIDI learn cancelled.");
        // The window goes (it deletes itself after the key's handling).
        EXPECT_TRUE(tests::pumpUntil([&] { return ws.midiControllerLinksWindow() == nullptr; }));
        // Checked again after the window is gone, so that closing it cannot have started or
        // restored a learn.
        EXPECT_FALSE(ws.isMidiLearning());
    }

    // Escape in the workspace while the window stays open beside it.
    ws.showMidiControllerLinks();
    ASSERT_NE(ws.midiControllerLinksWindow(), nullptr);
    learnFromTheWindow();
    ASSERT_TRUE(ws.isMidiLearning());
    ws.timelineView().grabKeyboardFocus();
    // The argument true accepts focus on a child, which is what the timeline is here.
    ASSERT_TRUE(ws.hasKeyboardFocus(true));
    EXPECT_TRUE(tests::pressKey(ws, juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(ws.isMidiLearning());
    EXPECT_EQ(f.status(), "MIDI learn cancelled.");
    // A close would happen only after the key call returns, so messages run for a while before the
    // window is expected to be still there.
    tests::pumpFor(50);
    ASSERT_NE(ws.midiControllerLinksWindow(), nullptr);
    EXPECT_TRUE(ws.midiControllerLinksWindow()->isVisible());
    EXPECT_EQ(dynamic_cast<MidiLinksPanel&>(*ws.midiControllerLinksWindow()->getContentComponent())
                  .learnControl()
                  .getButtonText(),
              "Learn...");
}

TEST(MidiLinksWindow, RowsShowOtherProjectsDimmedAndRemovalsKeepTheRest)
{
    LinksWindow f;
    // The key is read from the running workspace, because that of an unsaved project contains a
    // number the test cannot know beforehand.
    const std::string here = f.ws().midiLinkProjectKey();
    // Two global links, one of another project and one of this project, so each kind of row is
    // present.
    f.ws().replaceMidiLinks({linkOn(1, MidiLearnAction::volume, "", "", "Master volume"),
                             linkOn(2, MidiLearnAction::mute, "t", "/elsewhere.vlmp", "Bass mute"),
                             linkOn(3, MidiLearnAction::solo, "t", here, "Bass solo"),
                             linkOn(4, MidiLearnAction::play, "", "", "Play / pause")});
    MidiLinksPanel& panel = f.panel();
    ASSERT_EQ(panel.getNumRows(), 4);
    // Only the link of the other project gets the suffix and palette entry 6; the row of the open
    // project keeps its plain label and entry 5.
    EXPECT_EQ(panel.rowLabelText(1), "Bass mute (other project)");
    EXPECT_EQ(panel.rowLabelPaletteEntry(1), 6);
    EXPECT_EQ(panel.rowLabelText(2), "Bass solo");
    EXPECT_EQ(panel.rowLabelPaletteEntry(2), 5);

    panel.list().selectRow(0);
    // The last argument keeps the earlier selection, so rows 0 and 2 are both selected.
    panel.list().selectRow(2, false, false);
    EXPECT_TRUE(panel.removeSelectedControl().isEnabled());
    panel.removeSelectedControl().onClick();
    // Numbers 2 and 4 must remain. Removing by index from the top would fail here: once row 0 is
    // gone, row 2 is number 4 and no longer number 3.
    ASSERT_EQ(f.ws().midiLinkList().size(), 2u);
    EXPECT_EQ(f.ws().midiLinkList()[0].number, 2);
    EXPECT_EQ(f.ws().midiLinkList()[1].number, 4);
    // The selection must not pass to the rows that move up, or a second click would remove links
    // nobody chose.
    EXPECT_FALSE(panel.removeSelectedControl().isEnabled());
    // The link of the other project goes too; removing all is not limited to the open project.
    panel.removeAllControl().onClick();
    EXPECT_TRUE(f.ws().midiLinkList().empty());
    EXPECT_EQ(panel.getNumRows(), 0);
}

TEST(MidiLinksWindow, TheLearnMenusFollowTheSong)
{
    LinksWindow f;
    // The song is opened after the window, so the panel has to read the current song each time it
    // builds a menu.
    f.ws().session().open(makeBlankSong("", SongSettings{}), std::nullopt, true, nullptr, nullptr);
    MidiLinksPanel& panel = f.panel();
    const juce::PopupMenu bare = panel.createTargetMenu();
    EXPECT_EQ(itemTexts(bare),
              (std::vector<std::string>{"Learn a control for", "Selected track volume", "Selected track pan",
                                        "Selected track mute", "Selected track solo", "Master volume", "Master pan",
                                        "-", "Play / pause", "Stop", "Record", "Loop on / off", "Metronome on / off",
                                        "Tempo", "-", "A specific track", "A plug-in parameter..."}));
    // The blank song's drum kit plays samples, not a plug-in.
    EXPECT_EQ(itemTexts(panel.createPluginMenu()), (std::vector<std::string>{"No instruments or effects are loaded"}));

    Song song = makeBlankSong("", SongSettings{});
    PluginState eq;
    eq.id = "eq-slot";
    eq.name = "Bright EQ";
    eq.format = "VST3";
    eq.identifier = "stand-in";
    eq.descriptionXml = "<PLUGIN name=\"Bright EQ\"/>";
    // The effect sits on the master and on no track, so the plug-in menu below can have just one
    // entry.
    song.masterEffects = {eq};
    f.ws().session().open(song, std::nullopt, true, nullptr, nullptr);
    // A menu is a snapshot of the song it was built from, so it has to be made again after the
    // second open.
    const juce::PopupMenu tracks = panel.createTargetMenu();
    const auto* specific = findItem(tracks, "A specific track");
    ASSERT_NE(specific, nullptr);
    EXPECT_TRUE(specific->isEnabled);
    ASSERT_NE(specific->subMenu, nullptr);
    const auto* drums = findItem(*specific->subMenu, "Drum kit");
    ASSERT_NE(drums, nullptr);
    EXPECT_EQ(itemTexts(*drums->subMenu), (std::vector<std::string>{"Volume", "Pan", "Mute", "Solo"}));
    findItem(*drums->subMenu, "Mute")->action();
    EXPECT_TRUE(f.ws().isMidiLearning());
    // The label joins the track's name with the action, while the owner is the track's id, which
    // stays the same if the name changes.
    EXPECT_EQ(f.ws().midiLearnTargetShown().label, "Drum kit mute");
    EXPECT_EQ(f.ws().midiLearnTargetShown().owner, "drum-kit");
    // Only the master's insert is offered.
    const juce::PopupMenu plugins = panel.createPluginMenu();
    EXPECT_EQ(itemTexts(plugins), (std::vector<std::string>{"Master"}));
}

// The links file of a workspace that keeps one (a check's own file here).
struct LinksFile {
    // The random part of the name gives each test its own folder, so runs side by side do not
    // share a links file.
    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("velmora-midi-links-" + juce::Uuid().toDashedString());
    juce::File file = folder.getChildFile("MidiControllerLinks.json");
    // Tests declare this before the workspace, so the workspace is destroyed first and cannot
    // write into a folder already deleted.
    ~LinksFile() { folder.deleteRecursively(); }
    std::string text() const { return file.loadFileAsString().toStdString(); }
};

struct SavingWorkspace : tests::DesktopWorkspace {
    // The override has to be set before the links are loaded, or they would not come from the
    // test's file. The last call lets the workspace note the blank song's key, so that a later
    // save is seen as a change.
    explicit SavingWorkspace(const juce::File& links)
    {
        ws().stopRefreshTimer();
        ws().midiLinksFileOverride = links;
        ws().loadMidiLinks();
        openBlankSong();
        ws().finishMidiLearnGestures(false);
    }
    void saveAs(const juce::File& file)
    {
        // The preset choice answers the file chooser, which would otherwise wait for a user.
        ws().syntheticFileChoice = file;
        ws().save(true, {});
        // This waits for the job to start or the chooser to close. Without it the next wait could
        // succeed at once, before the save had begun.
        tests::pumpUntil([&] { return ws().isJobRunning() || !ws().isFileChooserOpen(); });
        ASSERT_TRUE(tests::pumpUntil([&] { return !ws().isJobRunning(); }));
        tests::pumpFor(30);
        ws().finishMidiLearnGestures(false); // the re-keying step
    }
};

TEST(MidiLinksFile, TrackLinksMoveWithTheFirstSaveAndSurviveASaveAsAndARestart)
{
    LinksFile links;
    const juce::File first = links.folder.getChildFile("First.vlmp");
    const juce::File second = links.folder.getChildFile("Second.vlmp");
    {
        // The inner block destroys this workspace before the second one reads the file, so the
        // second has only the file to go by.
        SavingWorkspace f(links.file);
        f.ws().beginMidiLearn(f.ws().makeMidiLearnTarget(MidiLearnAction::mute, "drum-kit", {}, {}, {}));
        injectMidiLearnEvent(f.ws(), 20, 127, false);
        ASSERT_EQ(f.ws().midiLinkList().size(), 1u);
        // A search limited to position 0 returns 0 only when the key starts with "unsaved:".
        EXPECT_EQ(f.ws().midiLinkList()[0].target.project.rfind("unsaved:", 0), 0u);
        EXPECT_EQ(links.text().find("unsaved:"), std::string::npos); // never written
        EXPECT_EQ(links.text().find("drum-kit"), std::string::npos);

        f.saveAs(first);
        // Still one link: the first save moves it to the file's key. The second save below leaves
        // two, as the old project keeps its own and the new one gets a copy.
        ASSERT_EQ(f.ws().midiLinkList().size(), 1u);
        const std::string firstKey = f.ws().midiLinkProjectKey();
        EXPECT_EQ(f.ws().midiLinkList()[0].target.project, firstKey);
        EXPECT_NE(links.text().find("First.vlmp"), std::string::npos);

        f.saveAs(second);
        ASSERT_EQ(f.ws().midiLinkList().size(), 2u);
        EXPECT_EQ(f.ws().midiLinkList()[0].target.project, firstKey);
        EXPECT_EQ(f.ws().midiLinkList()[1].target.project, f.ws().midiLinkProjectKey());
        EXPECT_EQ(links.text().find("unsaved:"), std::string::npos);
        // The first line feed must come right after a carriage return. A text without line breaks
        // fails as well, since npos is not equal to npos + 1.
        EXPECT_EQ(links.text().find('\n'), links.text().find("\r\n") + 1);
    }
    SavingWorkspace restarted(links.file);
    // Both links load although the restarted workspace has neither project open.
    EXPECT_EQ(restarted.ws().midiLinkList().size(), 2u);
}

TEST(MidiLinksFile, AnotherDocumentErasesTheUnsavedProjectsLinksAndLearnModeAloneWritesNothing)
{
    LinksFile links;
    SavingWorkspace f(links.file);
    // Tempo is global and goes into the file, while the mute learned next belongs to the unsaved
    // project and lives only in memory.
    f.ws().beginMidiLearn(f.ws().makeMidiLearnTarget(MidiLearnAction::tempo, {}, {}, {}, {}));
    injectMidiLearnEvent(f.ws(), 14, 64, false);
    f.ws().beginMidiLearn(f.ws().makeMidiLearnTarget(MidiLearnAction::mute, "drum-kit", {}, {}, {}));
    injectMidiLearnEvent(f.ws(), 20, 127, false);
    ASSERT_EQ(f.ws().midiLinkList().size(), 2u);
    const std::string before = links.text();
    // The old date makes a write visible even if the text stayed the same. Months count from 0, so
    // this is January.
    ASSERT_TRUE(links.file.setLastModificationTime(juce::Time(2000, 0, 1, 0, 0)));
    f.ws().beginMidiLearn(f.ws().makeMidiLearnTarget(MidiLearnAction::play, {}, {}, {}, {}));
    f.ws().cancelMidiLearn({});
    EXPECT_EQ(links.file.getLastModificationTime(), juce::Time(2000, 0, 1, 0, 0));

    f.openBlankSong(); // another document
    f.ws().finishMidiLearnGestures(false);
    // The new document has another number, so the mute of the unsaved one is erased and the global
    // tempo stays.
    ASSERT_EQ(f.ws().midiLinkList().size(), 1u);
    EXPECT_EQ(f.ws().midiLinkList()[0].target.action, MidiLearnAction::tempo);
    EXPECT_EQ(links.text(), before); // the unsaved link was never in the file
}

TEST(MidiLinksFile, ACheckWorkspaceWithoutItsOwnFileWritesNone)
{
    // This is the user's own file, so the test only looks at it and compares its existence and
    // time before and after.
    const juce::File user = userMidiLinksFile();
    const bool existed = user.existsAsFile();
    const juce::Time modified = user.getLastModificationTime();
    tests::DesktopWorkspace f;
    f.ws().stopRefreshTimer();
    f.ws().beginMidiLearn(f.ws().makeMidiLearnTarget(MidiLearnAction::play, {}, {}, {}, {}));
    injectMidiLearnEvent(f.ws(), 36, 100, true);
    EXPECT_EQ(f.ws().midiLinkList().size(), 1u);
    // Closing comes before the comparison, so a write made on the way out would be noticed too.
    f.close();
    EXPECT_EQ(user.existsAsFile(), existed);
    EXPECT_EQ(user.getLastModificationTime(), modified);
}

} // namespace
} // namespace velmora::desktop
