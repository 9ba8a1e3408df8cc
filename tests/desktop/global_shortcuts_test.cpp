// The global shortcuts through the window's peer: which keys need the timeline,
// the held-key rule, and the guards that keep typing and busy moments out.

#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/timeline/rulers/loop_ruler.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/workspace.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/setup_skip.h"

namespace velmora::desktop {
namespace {

// Shows a real workspace with two of its hooks replaced, so a test can press keys through the
// window's peer and read back the ids of the commands they ran. A test gives the focus to the
// timeline, the workspace or the text field first, since the same key may run a command in one
// place and nothing in another.
struct ShortcutWorkspace : tests::DesktopWorkspace {
    // Key codes the workspace is told are held. While the set is empty, every key counts as up, so
    // only a test that inserts a code exercises the held-key rule.
    std::set<int> down;
    std::vector<int> commands;
    juce::TextEditor field;

    ShortcutWorkspace()
    {
        // The held-key rule asks this hook, so a test decides what is held without touching the
        // real keyboard.
        workspace->isKeyDown = [this](int code) { return down.count(code) > 0; };
        // The hook only notes the id, so a press here opens no dialog and starts no export or
        // other work.
        workspace->mainMenuCommands = [this](int id) { commands.push_back(id); };
        workspace->addAndMakeVisible(field);
        field.setBounds(0, 0, 100, 20);
        show();
    }
    // Closing in this body happens while the field and both containers still exist: members are
    // destroyed after it, and the base that holds the workspace goes last.
    ~ShortcutWorkspace() { close(); }
    // Returns whether the focus really arrived, as some displays give none; the tests then skip
    // instead of failing.
    bool focusTimeline()
    {
        workspace->timelineView().grabKeyboardFocus();
        return workspace->timelineView().hasKeyboardFocus(false);
    }
    bool focusWorkspace()
    {
        workspace->grabKeyboardFocus();
        return workspace->hasKeyboardFocus(false);
    }
    // The commands one press ran.
    std::vector<int> press(const juce::KeyPress& key)
    {
        commands.clear();
        tests::pressKey(*workspace, key);
        std::vector<int> ran;
        // Keeps order and duplicates, so a command that ran twice gives two entries and fails a
        // comparison with one. Ids outside this list are dropped: an empty result means none of
        // the listed commands ran. A new shortcut under test needs its id added here.
        for (int id : commands)
            if (id == 1007 || id == 1011 || id == 1060 || id == 6001 || id == 7003 || id == 5510 || id == 5511
                || id == 5513 || id == 3053 || id == 3054 || id == 5009 || id == 5005 || id == 5008 || id == 4003)
                ran.push_back(id);
        return ran;
    }
};

const juce::ModifierKeys noMods;
const juce::ModifierKeys command(juce::ModifierKeys::commandModifier);
const juce::ModifierKeys shifted(juce::ModifierKeys::shiftModifier);
const juce::ModifierKeys commandShift(juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier);

TEST(GlobalShortcuts, KeysReachTheirCommandsWhereTheyApply)
{
    ShortcutWorkspace w;
    struct Case {
        int key;
        juce::ModifierKeys mods;
        int timelineCommand; // 0: none
        int elsewhereCommand;
    };
    // Modifiers must match exactly: F1 alone runs 7003, while F1 with shift or command runs
    // nothing. The zoom keys are the variants of plus and minus, and Ctrl/Cmd+L runs 5510 on the
    // timeline but nothing elsewhere.
    const Case cases[] = {
        {'E', command, 1007, 1007},
        {'E', commandShift, 1011, 1011},
        {'I', command, 1060, 1060},
        {',', command, 6001, 6001},
        {'L', command, 5510, 0},
        {'L', commandShift, 5513, 0},
        {'0', command, 5511, 0},
        {juce::KeyPress::F1Key, noMods, 7003, 7003},
        {juce::KeyPress::F1Key, shifted, 0, 0},
        {juce::KeyPress::F1Key, command, 0, 0},
        {'+', shifted, 3053, 0},
        {'=', noMods, 3053, 0},
        {juce::KeyPress::numberPadAdd, noMods, 3053, 0},
        {'-', noMods, 3054, 0},
        {'-', shifted, 0, 0},
        {'L', noMods, 5009, 0},
        {juce::KeyPress::homeKey, noMods, 5005, 0},
        {juce::KeyPress::endKey, command, 0, 0},
        {juce::KeyPress::F2Key, noMods, 4003, 0},
        {'X', commandShift, 0, 0},
    };
    for (const bool timeline : {true, false}) {
        if (!(timeline ? w.focusTimeline() : w.focusWorkspace()))
            VELMORA_SKIP_WITHOUT_SETUP() << "this display gives no keyboard focus";
        for (const Case& c : cases) {
            const int expected = timeline ? c.timelineCommand : c.elsewhereCommand;
            // An expected 0 turns into an empty list; any other id becomes a list holding just
            // that id.
            EXPECT_EQ(w.press(juce::KeyPress(c.key, c.mods, 0)),
                      expected ? std::vector<int>{expected} : std::vector<int>{})
                << c.key << (timeline ? " on the timeline" : " elsewhere");
        }
    }
}

// The loop ruler above the lanes is part of the arrangement: its L loops.
TEST(GlobalShortcuts, TheFocusedLoopRulerTakesTheTimelineKeys)
{
    ShortcutWorkspace w;
    auto& ruler = w.ws().loopRuler();
    ruler.grabKeyboardFocus();
    if (!ruler.hasKeyboardFocus(false))
        VELMORA_SKIP_WITHOUT_SETUP() << "this display gives no keyboard focus";
    struct Case {
        int key;
        juce::ModifierKeys mods;
        int command;
    };
    const Case cases[] = {{'L', noMods, 5009}, {'L', command, 5510}, {'-', noMods, 3054}, {'E', command, 1007}};
    for (const Case& c : cases)
        EXPECT_EQ(w.press(juce::KeyPress(c.key, c.mods, 0)), std::vector<int>{c.command}) << c.key;
}

TEST(GlobalShortcuts, AHeldShortcutFiresOnceButZoomRepeats)
{
    ShortcutWorkspace w;
    if (!w.focusTimeline())
        VELMORA_SKIP_WITHOUT_SETUP() << "this display gives no keyboard focus";
    // The code is marked as held before the first press, which must still fire; only the second
    // press, with the key never released, is swallowed.
    w.down.insert('E');
    EXPECT_EQ(w.press(juce::KeyPress('E', command, 0)), std::vector<int>{1007});
    EXPECT_TRUE(w.press(juce::KeyPress('E', command, 0)).empty()); // auto-repeat
    w.down.erase('E');
    // Erasing the code from the set notifies nobody, so the key change is announced by hand, as
    // the peer would do on a release.
    w.ws().keyStateChanged(false);
    EXPECT_EQ(w.press(juce::KeyPress('E', command, 0)), std::vector<int>{1007}); // a new press

    w.down.insert('=');
    // The code stays in the set for all three presses, and each one still zooms.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(w.press(juce::KeyPress('=', noMods, 0)), std::vector<int>{3053});
}

TEST(GlobalShortcuts, NothingFiresWhileTypingOrWhileAJobRuns)
{
    ShortcutWorkspace w;
    w.field.grabKeyboardFocus();
    if (!w.field.hasKeyboardFocus(false))
        VELMORA_SKIP_WITHOUT_SETUP() << "this display gives no keyboard focus";
    for (const auto& key : {juce::KeyPress('E', command, 0), juce::KeyPress(juce::KeyPress::F1Key)}) {
        w.commands.clear();
        // Called directly rather than through press(), hence the clearing by hand. Both the false
        // result and the empty list are checked.
        EXPECT_FALSE(w.ws().handleGlobalShortcut(key, true));
        EXPECT_TRUE(w.commands.empty());
    }

    // With the focus back on the timeline, the typing guard no longer applies, so the running job
    // is the only thing left to block the keys.
    ASSERT_TRUE(w.focusTimeline());
    auto released = w.holdJob();
    EXPECT_TRUE(w.press(juce::KeyPress(juce::KeyPress::F1Key)).empty());
    EXPECT_TRUE(w.press(juce::KeyPress('E', command, 0)).empty());
    released->store(true);
    // The job ends some time after its release, so the loop is pumped until the workspace reports
    // it idle; the last press then shows that the block ends with the job.
    ASSERT_TRUE(tests::pumpUntil([&] { return !w.ws().isJobRunning(); }));
    EXPECT_EQ(w.press(juce::KeyPress(juce::KeyPress::F1Key)), std::vector<int>{7003});
}

} // namespace
} // namespace velmora::desktop
