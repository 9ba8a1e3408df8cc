// The keys of the windows a musician opens beside the workspace, pressed through the
// windows' peers: Escape closes "Recording Setup", "Undo History" and "Keep what I just
// played" without changes wherever the focus is inside them, Return takes Recording
// Setup's Apply, and Return in the "Load sample" chooser's file field opens the path
// typed there, as the save choosers' Return saves one.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "desktop/takes/windows/recording_setup_panel.h"
#include "desktop/takes/windows/recording_window.h"
#include "desktop/workflow/recent_midi_panel.h"
#include "desktop/workflow/workflow_window.h"
#include "tests/desktop/chooser_parts.h"
#include "tests/desktop/open_workspace.h"
#include "tests/desktop/peer_clicks.h"
#include "tests/desktop/preview_audio_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/window_focus.h"

namespace velmora::tests {
namespace {

using desktop::Workspace;

struct KeyDesk : DesktopWorkspace {
    KeyDesk()
    {
        show();
        openBlankSong();
    }
};

// The first enabled control inside `root` that takes the keyboard focus and passes on
// Escape (not a text field, which takes Escape itself).
juce::Component* focusableControl(juce::Component& root)
{
    for (auto* child : root.getChildren()) {
        if (child->getWantsKeyboardFocus() && child->isShowing() && child->isEnabled()
            && dynamic_cast<juce::TextEditor*>(child) == nullptr)
            return child;
        if (auto* inner = focusableControl(*child))
            return inner;
    }
    return nullptr;
}

struct PanelWindow {
    const char* title;
    std::function<void(Workspace&)> open;
    std::function<juce::DocumentWindow*(Workspace&)> find;
};

bool isClosed(Workspace& ws, const PanelWindow& kind)
{
    auto* window = kind.find(ws);
    return window == nullptr || !window->isVisible();
}

TEST(DialogKeys, EscapeClosesEachWindowWithoutChangesWhereverTheFocusIs)
{
    KeyDesk desk;
    Workspace& ws = desk.ws();
    const PanelWindow windows[] = {
        {"Recording Setup", [](Workspace& w) { w.showRecordingSetup(); },
         [](Workspace& w) -> juce::DocumentWindow* { return w.recordingSetupWindow(); }},
        {"Undo History", [](Workspace& w) { w.showUndoHistory(); },
         [](Workspace& w) -> juce::DocumentWindow* { return w.undoHistoryWindowForChecks(); }},
        {"Keep what I just played", [](Workspace& w) { w.showRecentMidi(); },
         [](Workspace& w) -> juce::DocumentWindow* { return w.recentMidiWindowForChecks(); }},
    };
    for (const PanelWindow& kind : windows) {
        // The window focused (as the window system focuses a new window; a window with a
        // text field passes that focus on to its first field), then a control inside it.
        for (const bool onControl : {false, true}) {
            SCOPED_TRACE(juce::String(kind.title) + (onControl ? ", a control focused" : ", the window focused"));
            kind.open(ws);
            juce::DocumentWindow* window = kind.find(ws);
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(window->isShowing());
            EXPECT_EQ(window->getName(), juce::String(kind.title));
            juce::Component* focus = onControl ? focusableControl(*window->getContentComponent()) : window;
            ASSERT_NE(focus, nullptr);
            ASSERT_TRUE(tests::holdWindowFocus(*focus)) << "the window never got the window system's focus";
            const Song song = ws.session().document();
            const auto steps = ws.session().undoCount();
            const RecordingSettings settings = ws.recordingSettings;

            EXPECT_TRUE(pressKey(*window, juce::KeyPress(juce::KeyPress::escapeKey)));
            EXPECT_TRUE(pumpUntil([&] { return isClosed(ws, kind); }));
            EXPECT_EQ(ws.session().document(), song);
            EXPECT_EQ(ws.session().undoCount(), steps);
            EXPECT_EQ(ws.recordingSettings, settings);
        }
    }
}

TEST(DialogKeys, ReturnTakesRecordingSetupsApplyWhereverTheFocusIs)
{
    KeyDesk desk;
    Workspace& ws = desk.ws();
    for (const bool inField : {false, true}) {
        SCOPED_TRACE(inField ? "the pass field focused" : "the window focused");
        ws.showRecordingSetup();
        desktop::RecordingWindow* window = ws.recordingSetupWindow();
        ASSERT_NE(window, nullptr);
        auto* panel = dynamic_cast<desktop::RecordingSetupPanel*>(window->getContentComponent());
        ASSERT_NE(panel, nullptr);
        const std::uint32_t passes = inField ? 4 : 3;
        panel->passField.setText(juce::String(passes), false);
        panel->refreshSummary();
        juce::Component& focus = inField ? static_cast<juce::Component&>(panel->passField) : *window;
        ASSERT_TRUE(tests::holdWindowFocus(focus)) << "the window never got the window system's focus";

        EXPECT_TRUE(pressKey(*window, juce::KeyPress(juce::KeyPress::returnKey)));
        EXPECT_TRUE(pumpUntil([&] { return !window->isVisible(); })); // a field's Return arrives posted
        EXPECT_EQ(ws.recordingSettings.passLimit, passes);
        EXPECT_EQ(desk.status(), "Single-take recording ready. Turn on the main Loop button for repeated takes.");
    }
}

TEST(DialogKeys, ReturnInTheLoadSampleChoosersFieldOpensTheTypedPath)
{
    KeyDesk desk;
    Workspace& ws = desk.ws();
    ScratchFolder scratch;
    std::filesystem::create_directory(scratch / "samples");
    const juce::File kick((scratch / "samples" / "kick.wav").string());
    ASSERT_TRUE(writePreviewWav(kick, 4800, 2));
    ws.selectTrack(0); // the blank song's drum kit: a sampler drum rack
    struct Case {
        juce::String typed;
        juce::KeyPress key;
        bool loads; // else the chooser stays on the folder (Return) or closes (Escape)
    };
    const Case cases[] = {
        {"samples", juce::KeyPress(juce::KeyPress::returnKey), false},
        {"samples/kick.wav", juce::KeyPress(juce::KeyPress::escapeKey), false},
        {"samples/kick.wav", juce::KeyPress(juce::KeyPress::returnKey), true},
        {kick.getFullPathName(), juce::KeyPress(juce::KeyPress::returnKey), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed + (c.key == juce::KeyPress::escapeKey ? " and Escape" : " and Return"));
        const auto steps = ws.session().undoCount();
        ws.joins.chooseSample(false);
        const ChooserParts chooser;
        ASSERT_NE(chooser.field, nullptr);
        chooser.browser->setRoot(juce::File(scratch.path.string()));
        clickThroughAt(*chooser.field, chooser.field->getLocalBounds().getCentre().toFloat());
        ASSERT_TRUE(chooser.field->hasKeyboardFocus(false));
        chooser.field->selectAll();
        for (const auto character : c.typed)
            pressKey(*chooser.dialog, juce::KeyPress(static_cast<int>(character), {}, character));
        ASSERT_EQ(chooser.field->getText(), c.typed);
        ASSERT_TRUE(pressKey(*chooser.dialog, c.key));

        if (c.loads) {
            EXPECT_TRUE(pumpUntil([&] { return ws.session().undoCount() == steps + 1 && !ws.isJobRunning(); }))
                << desk.status();
            EXPECT_TRUE(desk.status().startsWith("Loaded kick.wav.")) << desk.status();
            EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
            continue;
        }
        if (c.key == juce::KeyPress::returnKey) {
            pumpFor(50);
            EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), chooser.dialog); // still choosing
            EXPECT_EQ(chooser.browser->getRoot().getFullPathName(), juce::String((scratch / "samples").string()));
            chooser.dialog->exitModalState(0);
        }
        EXPECT_TRUE(pumpUntil([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
        pumpFor(50);
        EXPECT_EQ(ws.session().undoCount(), steps);
        EXPECT_FALSE(ws.isFileChooserOpen());
    }
}

} // namespace
} // namespace velmora::tests
