// A musician working on a machine with no audio output: the sentence that says so
// never opens a box under a held mouse button (it waits for the release, and comes
// once; a quit meanwhile waits only for the failure of a job it waited for), and an instrument's editor opens all the
// same, the status line saying why nothing sounds.

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/live_editor_host.h"
#include "desktop/shell/rules/held_reports.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "model/song.h"
#include "plugins/live_plugin_editor_window.h"
#include "desktop/workspace/projects/starter_song.h"
#include "project_templates/project_templates.h"
#include "selfchecks/workspace/harness.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/open_menus.h"
#include "tests/desktop/open_workspace.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/x_server_input.h"

namespace velmora {
namespace {

const juce::String outputUnavailable =
    "Audio output is unavailable. Choose a connected output in Audio / MIDI settings.";

// The starter song in a shown window whose engine finds no output at all, with the
// application's menus, boxes and editor windows.
struct NoOutputDesk : tests::DesktopWorkspace {
    NoOutputDesk()
    {
        ws().arrangementEngine().useSyntheticDeviceType(
            std::make_unique<tests::FakeDeviceType>(std::vector<std::string>{}, 48000.0));
        ws().audioDeviceInCheck = true;
        ws().alertsInSelfCheck = true;
        selfchecks::useApplicationMenus(ws());
        hostLiveEditorWindows(ws().arrangementEngine());
        ws().session().open(desktop::makeModernSynthPopSong(), std::nullopt, true, nullptr, nullptr);
        ws().refresh();
        ws().setSize(1400, 900);
        show();
        ws().showStartPage(false);
        tests::pumpFor(100);
    }

    // A point of the timeline on the screen, where the X server's pointer goes.
    juce::Point<int> onScreen(juce::Point<float> local)
    {
        return ws().timelineView().localPointToGlobal(local).roundToInt();
    }
    tests::XServerInput x; // real presses: the window's own pointer events agree with them
};

int openEditorWindows()
{
    int count = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<arrangement_detail::LivePluginEditorWindow*>(desktop.getComponent(i)))
            count += window->isVisible() ? 1 : 0;
    return count;
}

// Drags that begin where the output is needed (the playhead taken on the ruler, which
// readies the song to play from there) and drags of a clip's edge, each held for a
// second of the window's ticks: no box opens while the button is down. The sentence is
// on the status line meanwhile, and once the button is up it opens in one box, however
// many times it came during the drag.
TEST(NoOutputGestures, NoBoxOpensUnderAHeldMouseButton)
{
    NoOutputDesk desk;
    ASSERT_TRUE(desk.x.ready()) << "the display has no XTEST extension";
    auto& ws = desk.ws();
    auto& timeline = ws.timelineView();
    const Song& song = ws.currentSong();
    ASSERT_GE(song.tracks.size(), 3u);
    const MidiClip clip = song.tracks[2].midiClips.at(0); // the Keys
    const float clipEnd =
        static_cast<float>(static_cast<double>(clip.startTick + clip.lengthTicks) * timeline.pixelsPerTick());
    const float keysRow = static_cast<float>(timeline.trackTop(2) + timeline.rowHeight() / 2);
    const float ruler = static_cast<float>(desktop::TimelineView::rulerHeight / 2);

    const struct {
        const char* drag;
        juce::Point<float> from;
        float step;
        bool tells; // the drag needs the output, which is told once it ends
    } drags[] = {
        {"the playhead along the ruler", {40.0f, ruler}, 12.0f, true},
        {"the Keys clip's end", {clipEnd - 2.0f, keysRow}, 12.0f, false},
        {"the playhead back along the ruler", {200.0f, ruler}, -12.0f, true},
    };
    for (const auto& d : drags) {
        SCOPED_TRACE(d.drag);
        desk.x.moveTo(desk.onScreen(d.from));
        tests::pumpFor(100);
        desk.x.pressAt(desk.onScreen(d.from));
        for (int i = 1; i <= 10; ++i) {
            tests::pumpFor(100); // the window's ticks run while the button is held
            desk.x.moveTo(desk.onScreen(d.from.translated(d.step * static_cast<float>(i), 0.0f)));
            const juce::AlertWindow* box = tests::modalAlert();
            if (box != nullptr)
                desk.x.releaseButton();
            ASSERT_EQ(box, nullptr) << "a box opened during the drag: " << tests::alertMessage(*box);
        }
        if (d.tells)
            EXPECT_EQ(desk.status(), outputUnavailable);
        desk.x.releaseButton();
        if (!d.tells) {
            tests::pumpFor(300); // a proof of absence
            EXPECT_EQ(tests::modalAlert(), nullptr);
            continue;
        }
        ASSERT_TRUE(tests::pumpUntil([] { return tests::modalAlert() != nullptr; }))
            << "the sentence was never shown in a box after the drag";
        EXPECT_EQ(tests::alertMessage(*tests::modalAlert()), outputUnavailable);
        tests::modalAlert()->exitModalState(0);
        tests::pumpFor(300); // a proof of absence: the same sentence is not shown twice
        EXPECT_EQ(tests::modalAlert(), nullptr);
    }
}

// "Open Velmora FM Keys" from the Keys track's instrument menu opens the instrument's
// editor although there is no output; the status line says why nothing will sound, and
// no box takes the editor's place.
TEST(NoOutputGestures, AnInstrumentsEditorOpensWithoutAnOutput)
{
    NoOutputDesk desk;
    auto& ws = desk.ws();
    const Track& keys = ws.currentSong().tracks.at(2);
    ASSERT_TRUE(keys.instrument.has_value());
    const int before = openEditorWindows();
    ws.showInstrumentMenuFor(keys.id, nullptr);
    ASSERT_TRUE(tests::pumpUntil([] { return tests::pressOpenMenuItem("Open Velmora FM Keys"); }))
        << tests::openMenuItemTexts().joinIntoString(" | ").toStdString();
    ASSERT_TRUE(tests::pumpUntil([&] { return openEditorWindows() == before + 1 || tests::modalAlert() != nullptr; }));
    const juce::AlertWindow* box = tests::modalAlert();
    ASSERT_EQ(box, nullptr) << "a box opened instead of the editor: " << tests::alertMessage(*box);
    EXPECT_EQ(openEditorWindows(), before + 1);
    EXPECT_EQ(desk.status(), outputUnavailable);
    EXPECT_FALSE(ws.arrangementEngine().isLiveOutputReady());

    // Play still says where to choose an output.
    ws.arrangementEngine().closePluginEditors();
    ws.runGuarded([&ws] { ws.togglePlayback(); });
    EXPECT_EQ(desk.status(), outputUnavailable);
    EXPECT_FALSE(ws.arrangementEngine().isPlaying());
    if (auto* shown = tests::modalAlert())
        shown->exitModalState(0);
}

// A failure that comes while a button is held waits for the release as a report does.
// What a quit then does with it depends on what the failure is about: the failure of the
// job the quit waited for ("Velmora is still working", an export that ran out of disk
// space) is not passed: with nothing unsaved the close waits until it has opened and been
// answered, as it waits for an open one. A failure of something already over is dropped
// with the held reports, its sentence written to the log, and the close goes on at once.
TEST(NoOutputGestures, AFailureWaitingForAHeldButtonHoldsUpOnlyAQuitThatWaitedForItsJob)
{
    struct Case {
        const char* name;
        bool ofTheJobTheQuitWaitedFor;
    };
    for (const Case c : {Case{"a failure of something over", false}, Case{"the failure of the job", true}}) {
        SCOPED_TRACE(c.name);
        NoOutputDesk desk;
        ASSERT_TRUE(desk.x.ready()) << "the display has no XTEST extension";
        auto& ws = desk.ws();
        const juce::String failure = "Not enough disk space for this audio export.";
        std::atomic<bool> fail{false};
        int closed = 0;
        if (c.ofTheJobTheQuitWaitedFor) {
            ws.runJob("Exporting audio",
                      [&] {
                          while (!fail.load())
                              std::this_thread::yield();
                          throw std::runtime_error(failure.toStdString());
                      },
                      {});
            ws.requestClose([&] { ++closed; });
            ASSERT_NE(tests::modalAlert(), nullptr);
            ASSERT_EQ(tests::modalAlert()->getName(), juce::String("Velmora is still working"));
        }
        // The playhead taken on the ruler, as in a drag (under the waiting box the press
        // reaches no component, but the button is held all the same).
        const juce::Point<int> ruler =
            desk.onScreen({40.0f, static_cast<float>(desktop::TimelineView::rulerHeight / 2)});
        desk.x.moveTo(ruler);
        tests::pumpFor(100);
        desk.x.pressAt(ruler);
        ASSERT_TRUE(tests::pumpUntil([] { return desktop::mouseButtonHeld(); }));
        if (c.ofTheJobTheQuitWaitedFor) {
            fail = true;
            // The waiting box sees the job's end and goes; the failure waits for the release.
            ASSERT_TRUE(tests::pumpUntil([] { return tests::modalAlert() == nullptr; }));
        } else {
            ws.error(std::runtime_error(failure.toStdString()));
            ws.requestClose([&] { ++closed; });
        }
        tests::pumpFor(300); // a proof of absence: nothing opens under the button
        EXPECT_EQ(tests::modalAlert(), nullptr);
        if (!c.ofTheJobTheQuitWaitedFor) {
            EXPECT_EQ(closed, 1) << "the quit waited for a failure of something over";
            EXPECT_EQ(desk.status(), failure);
            desk.x.releaseButton();
            tests::pumpFor(300); // a proof of absence: the dropped failure never opens
            EXPECT_EQ(tests::modalAlert(), nullptr);
            continue;
        }
        EXPECT_EQ(closed, 0) << "the quit went on past a failure nobody saw";
        desk.x.releaseButton();
        // The failure opens once the button is up; the close waits for every OK.
        juce::StringArray told;
        while (told.size() < 4 && tests::pumpUntil([] { return tests::modalAlert() != nullptr; })) {
            juce::AlertWindow* const box = tests::modalAlert();
            told.add(tests::alertMessage(*box));
            tests::pumpFor(100); // a proof of absence: the close waits for the OK
            EXPECT_EQ(closed, 0) << "the close did not wait for " << told.joinIntoString(" | ");
            box->triggerButtonClick("OK");
            ASSERT_TRUE(tests::pumpUntil([&] { return tests::modalAlert() != box; }));
            if (tests::pumpUntil([&] { return closed == 1 || tests::modalAlert() != nullptr; }) && closed == 1)
                break;
        }
        EXPECT_TRUE(told.contains(failure)) << told.joinIntoString(" | ");
        EXPECT_EQ(closed, 1) << "the close did not go on after the OK";
    }
}

} // namespace
} // namespace velmora
