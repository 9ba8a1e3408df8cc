#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/steps/racks.h"
#include "desktop/timeline/rulers/loop_ruler.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/setup_skip.h"

namespace velmora::desktop {
namespace {

// An isolated workspace on the desktop with the timeline focused. Keys arrive through
// the window's peer; which keys are held down is the test's own set.
struct KeyWorkspace : tests::DesktopWorkspace {
    std::set<int> down;

    KeyWorkspace()
    {
        workspace->isKeyDown = [this](int code) { return down.count(code) > 0; };
        show();
        workspace->timelineView().grabKeyboardFocus();
    }
    // The workspace asks about held keys until it goes, so it goes before `down`.
    ~KeyWorkspace() { close(); }
    bool focused() { return workspace->timelineView().hasKeyboardFocus(false); }
    bool press(int code, juce::ModifierKeys mods = {})
    {
        return tests::pressKey(workspace->timelineView(), juce::KeyPress(code, mods, 0));
    }
    // Holds the key down while it is pressed (the first press and its auto-repeat).
    bool hold(int code)
    {
        down.insert(code);
        return press(code);
    }
    void release(int code)
    {
        down.erase(code);
        if (auto* peer = workspace->getPeer())
            peer->handleKeyUpOrDown(false);
    }
    int tool() { return static_cast<int>(workspace->tools().timelineTool); }
};

#define REQUIRE_FOCUS(k)                                                                                               \
    if (!(k).focused())                                                                                                \
    VELMORA_SKIP_WITHOUT_SETUP() << "this display gives no keyboard focus"

const juce::ModifierKeys ctrl(juce::ModifierKeys::ctrlModifier);
const juce::ModifierKeys ctrlShift(juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier);

TEST(KeyCommands, AHeldToolKeyFiresOncePerPress)
{
    KeyWorkspace k;
    REQUIRE_FOCUS(k);
    EXPECT_TRUE(k.hold('2'));
    EXPECT_EQ(k.tool(), 6); // Move
    k.ws().selectTool(1);
    EXPECT_TRUE(k.press('2')); // auto-repeat of the held key: swallowed
    EXPECT_EQ(k.tool(), 1);
    k.release('2');
    EXPECT_TRUE(k.ws().heldKeys.empty());
    EXPECT_TRUE(k.hold('2'));
    EXPECT_EQ(k.tool(), 6);
    k.release('2');
    EXPECT_TRUE(k.hold('v')); // the letter of the same row
    EXPECT_EQ(k.tool(), 6);
    k.release('v');
    EXPECT_TRUE(k.hold('1'));
    EXPECT_EQ(k.tool(), 1);
}

TEST(KeyCommands, ToolKeysAndTheirRefusals)
{
    KeyWorkspace k;
    REQUIRE_FOCUS(k);
    k.ws().select({0, {}, {}}); // the starter song's drum track: a MIDI track
    EXPECT_TRUE(k.press('4'));
    EXPECT_EQ(k.tool(), 1);
    EXPECT_EQ(k.status(), juce::String("This tool requires an audio track. Select an audio track first."));

    EXPECT_TRUE(k.press('p'));
    EXPECT_TRUE(k.ws().patternPainting);
    EXPECT_EQ(k.status(),
              juce::String("MIDI pattern painting on: click an empty MIDI lane to place the selected pattern."));
    EXPECT_TRUE(k.press('p'));
    EXPECT_FALSE(k.ws().patternPainting);
    EXPECT_EQ(k.status(), juce::String("MIDI pattern painting off."));

    // While a job runs the tool keys do nothing.
    const auto released = k.holdJob();
    k.press('2');
    EXPECT_EQ(k.tool(), 1);
    released->store(true);
    ASSERT_TRUE(tests::pumpUntil([&] { return !k.ws().isJobRunning(); }));
}

TEST(KeyCommands, UndoAndRedoKeysLeaveAnEditableFieldItsOwn)
{
    KeyWorkspace k;
    REQUIRE_FOCUS(k);
    Workspace& ws = k.ws();
    ws.edit([](Song& song) { song.title = "First"; });
    ws.edit([](Song& song) { song.title = "Second"; });

    EXPECT_TRUE(k.press('z', ctrl));
    EXPECT_EQ(ws.currentSong().title, "First");
    EXPECT_TRUE(k.press('z', ctrlShift));
    EXPECT_EQ(ws.currentSong().title, "Second");
    EXPECT_TRUE(k.press('z', ctrl));
    EXPECT_TRUE(k.press('y', ctrl));
    EXPECT_EQ(ws.currentSong().title, "Second");

    // While a job runs they do nothing.
    EXPECT_TRUE(k.press('z', ctrl));
    const auto released = k.holdJob();
    k.press('y', ctrl);
    k.press('z', ctrlShift);
    EXPECT_EQ(ws.currentSong().title, "First");
    released->store(true);
    ASSERT_TRUE(tests::pumpUntil([&] { return !ws.isJobRunning(); }));

    juce::TextEditor field;
    ws.addAndMakeVisible(field);
    field.setBounds(0, 0, 200, 24);
    field.grabKeyboardFocus();
    ASSERT_TRUE(field.hasKeyboardFocus(false));
    field.insertTextAtCaret("draft");
    const auto steps = ws.session().undoCount();
    tests::pressKey(field, juce::KeyPress('z', ctrl, 0));
    EXPECT_EQ(ws.session().undoCount(), steps); // the field's own undo
    EXPECT_EQ(ws.currentSong().title, "First");

    field.setReadOnly(true);
    EXPECT_TRUE(tests::pressKey(field, juce::KeyPress('z', ctrl, 0)));
    EXPECT_EQ(ws.session().undoCount(), steps - 1); // a read-only field: the project's undo
    ws.removeChildComponent(&field);
}

TEST(KeyCommands, EscapeCancelsTheInnermostThingFirst)
{
    KeyWorkspace k;
    REQUIRE_FOCUS(k);
    Workspace& ws = k.ws();
    const auto released = k.holdJob();
    ws.trackRackPanel().beginLevelPanGesture();
    EXPECT_TRUE(k.press(juce::KeyPress::escapeKey));
    EXPECT_EQ(k.status(), juce::String("Level/pan change cancelled."));
    EXPECT_FALSE(ws.trackRackPanel().hasGesture());
    EXPECT_FALSE(ws.isCancelRequested()); // the job goes on
    EXPECT_TRUE(k.press(juce::KeyPress::escapeKey));
    EXPECT_TRUE(ws.isCancelRequested());
    released->store(true);
    ASSERT_TRUE(tests::pumpUntil([&] { return !ws.isJobRunning(); }));
}

// A loop being drawn on the ruler is the next thing Escape ends when the workspace's keys
// get it, and Escape goes no further: no cancel request, and the loop stays as it was.
// (The ruler, which holds the focus while it draws, ends the drag on Escape itself; this
// is the order behind it.)
TEST(KeyCommands, EscapeEndsALoopDrawnOnTheRulerBeforeTheJob)
{
    KeyWorkspace k;
    REQUIRE_FOCUS(k);
    Workspace& ws = k.ws();
    const auto loop = ws.currentSong().loopRange;
    auto& ruler = ws.loopRuler();
    auto* peer = ruler.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto at = peer->getComponent().getLocalPoint(&ruler, juce::Point<float>(120.0f, 20.0f));
    const auto time = juce::Time::currentTimeMillis() + 1000;
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, {},
                           juce::MouseInputSource::defaultPressure, 0.0f, time);
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at,
                           juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                           juce::MouseInputSource::defaultPressure, 0.0f, time + 40);
    ASSERT_TRUE(ws.loopRulerDragging());
    EXPECT_TRUE(static_cast<juce::Component&>(ws).keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(ws.loopRulerDragging());
    EXPECT_FALSE(ws.isCancelRequested()); // Escape went no further than the drag
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at + juce::Point<float>(200.0f, 0.0f), {},
                           juce::MouseInputSource::defaultPressure, 0.0f, time + 80);
    EXPECT_EQ(ws.currentSong().loopRange, loop);
}

// Ctrl+R presses "Rack": it opens the Rack and a second press closes it, as the button
// does; with Shift, or in an editable text field, it is not the Rack's key.
TEST(KeyCommands, CtrlRPressesTheRackButton)
{
    KeyWorkspace k;
    REQUIRE_FOCUS(k);
    Workspace& ws = k.ws();
    ws.setActivePanel(1);
    const auto rackOpen = [&] { return ws.editorMode == 8 && ws.isPanelVisible(8); };
    ASSERT_FALSE(rackOpen());
    EXPECT_FALSE(k.press('r', ctrlShift));
    EXPECT_FALSE(rackOpen());
    EXPECT_TRUE(k.press('r', ctrl));
    EXPECT_TRUE(rackOpen());
    EXPECT_TRUE(k.press('R', ctrl));
    EXPECT_FALSE(ws.isPanelVisible(8)); // the Rack button's toggle
    EXPECT_TRUE(k.press('r', ctrl));
    EXPECT_TRUE(rackOpen());

    juce::TextEditor field;
    ws.addAndMakeVisible(field);
    field.setBounds(0, 0, 200, 24);
    field.grabKeyboardFocus();
    ASSERT_TRUE(field.hasKeyboardFocus(false));
    EXPECT_FALSE(tests::pressKey(field, juce::KeyPress('r', ctrl, 0)));
    EXPECT_TRUE(rackOpen());
    ws.removeChildComponent(&field);
}

// The piano-roll tool keys work from anything on the piano roll's surface, not only the
// note canvas: here from one of its tool buttons.
TEST(KeyCommands, PianoToolKeysWorkFromThePianoSurface)
{
    KeyWorkspace k;
    REQUIRE_FOCUS(k);
    Workspace& ws = k.ws();
    ws.setActivePanel(1);
    auto& button = ws.toolbar().pianoToolButtons[0];
    button.grabKeyboardFocus();
    if (!button.hasKeyboardFocus(false))
        VELMORA_SKIP_WITHOUT_SETUP() << "the piano roll's tool button takes no focus here";
    for (const int tool : {3, 5, 1}) {
        EXPECT_TRUE(tests::pressKey(button, juce::KeyPress('0' + tool, {}, 0)));
        EXPECT_EQ(ws.tools().noteTool, tool);
    }
}

TEST(KeyCommands, SpacePlaysAndPauses)
{
    KeyWorkspace k;
    REQUIRE_FOCUS(k);
    ArrangementEngine& engine = k.ws().arrangementEngine();
    EXPECT_TRUE(k.press(juce::KeyPress::spaceKey));
    EXPECT_TRUE(engine.isPlaying());
    engine.seek(1.5);
    EXPECT_TRUE(k.press(juce::KeyPress::spaceKey));
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_NEAR(engine.positionSeconds(), 1.5, 1e-6); // a pause keeps the position
    EXPECT_TRUE(k.press(juce::KeyPress::spaceKey));
    EXPECT_TRUE(engine.isPlaying());
}

TEST(KeyCommands, ClipboardKeysReachTheClipCommands)
{
    KeyWorkspace k;
    REQUIRE_FOCUS(k);
    Workspace& ws = k.ws();
    std::vector<std::string> calls;
    ws.clipCommands.copySelectedClips = [&](bool cut) { calls.push_back(cut ? "cut" : "copy"); };
    ws.clipCommands.pasteClipsAtPlayhead = [&] { calls.push_back("paste"); };
    ws.clipCommands.deleteSelectedClips = [&] { calls.push_back("delete"); };
    ws.clipCommands.selectAllClipsInArrangement = [&] { calls.push_back("select all"); };
    ws.clipCommands.duplicateSelectedClips = [&] { calls.push_back("duplicate"); };
    ws.clipCommands.joinSelectedClips = [&] { calls.push_back("join"); };
    struct Case {
        int key;
        juce::ModifierKeys mods;
        const char* call;
    };
    const Case cases[] = {
        {'c', ctrl, "copy"},
        {'x', ctrl, "cut"},
        {'v', ctrl, "paste"},
        {'a', ctrl, "select all"},
        {'d', ctrl, "duplicate"},
        {'b', ctrl, "duplicate"},
        {'j', ctrl, "join"},
        {juce::KeyPress::deleteKey, {}, "delete"},
        {juce::KeyPress::backspaceKey, {}, "delete"},
    };
    for (const Case& c : cases) {
        calls.clear();
        EXPECT_TRUE(k.press(c.key, c.mods)) << c.call;
        EXPECT_EQ(calls, std::vector<std::string>{c.call});
    }

    // While a job runs the Edit commands do nothing.
    calls.clear();
    const auto released = k.holdJob();
    k.press('c', ctrl);
    k.press(juce::KeyPress::deleteKey);
    EXPECT_TRUE(calls.empty());
    released->store(true);
    ASSERT_TRUE(tests::pumpUntil([&] { return !ws.isJobRunning(); }));
}

TEST(KeyCommands, PianoRollToolKeysNeedThePianoRollAndNoModifier)
{
    KeyWorkspace k;
    Workspace& ws = k.ws();
    ws.pianoRollView().grabKeyboardFocus();
    if (!ws.pianoRollView().hasKeyboardFocus(false))
        VELMORA_SKIP_WITHOUT_SETUP() << "this display gives no keyboard focus";
    const auto press = [&](int key, juce::ModifierKeys mods = {}) {
        return tests::pressKey(ws.pianoRollView(), juce::KeyPress(key, mods, 0));
    };
    struct Case {
        int key;
        juce::ModifierKeys mods;
        int tool; // the note tool afterwards
    };
    const Case cases[] = {
        {'3', {}, 3}, {'b', {}, 6}, // Paint by its letter
        {'1', {}, 1}, {'5', juce::ModifierKeys(juce::ModifierKeys::shiftModifier), 1}, // a modifier: not a tool key
        {'e', {}, 3}, {'9', {}, 3}, // no such row
    };
    for (const Case& c : cases) {
        press(c.key, c.mods);
        EXPECT_EQ(ws.tools().noteTool, c.tool) << static_cast<char>(c.key);
    }
    EXPECT_EQ(static_cast<int>(ws.tools().timelineTool), 1); // the timeline's tools are untouched
}

} // namespace
} // namespace velmora::desktop
