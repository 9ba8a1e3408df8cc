#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velmora::desktop {
namespace {
using tests::refusalOf;

constexpr int barFrames = 88'200; // two seconds at the isolated engine's 44.1 kHz

Song loopSong()
{
    Song song;
    song.arrangementBars = 8;
    song.tempos = {TempoPoint{}};
    Track keys;
    keys.id = "keys";
    keys.name = "Keys";
    Track voice;
    voice.id = "voice";
    voice.name = "Voice";
    voice.kind = 1;
    song.tracks = {keys, voice};
    song.loopRange = TimelineLoopRange{0, 3'840};
    return song;
}

// The record command of the workspace runs a loop take on an armed audio track fed by
// synthetic input A, and Stop during the second pass keeps both passes.
TEST(WorkspaceTrackRecording, RecordAndStopRunALoopTakeThroughTheWorkspace)
{
    tests::DesktopWorkspace desktop;
    Workspace& ws = desktop.ws();
    ws.session().open(loopSong(), std::nullopt, true, nullptr, nullptr);
    ws.refresh();
    ws.ensureAudioOutput();
    ws.arrangementEngine().setSyntheticInputTopology({0, 1}, 0, 0, "Synthetic interface", "synthetic-1");
    std::set<std::string> armed;
    ws.takeInputs.audioInput = [&](const Track& t) {
        return TrackAudioInput{armed.contains(t.id), "Synthetic interface", 0, -1};
    };
    // Stands in for the track input assignments: the computer keys reach "keys".
    ws.takeInputs.applyTrackInputs = [&](bool, bool) {
        ws.live().setMidiInputRouting(&ws.arrangementEngine(), {{"keys", "", 0, true, true}});
    };
    WorkspaceSelection none;
    none.selectedTrackIndex = -1;
    ws.select(none);

    EXPECT_EQ(refusalOf<std::exception>([&] { ws.startOrStopRecording(); }), "Select or arm a track before recording.");
    EXPECT_EQ(ws.trackRecording, nullptr);
    EXPECT_TRUE(ws.canEdit());

    armed = {"voice"};
    ws.toggleTimelineLoop();
    ws.startOrStopRecording();
    ASSERT_NE(ws.trackRecording, nullptr);
    const std::shared_ptr<TrackRecording> take = ws.trackRecording;
    EXPECT_FALSE(ws.canEdit());
    ASSERT_TRUE(tests::pumpUntil([&] { return take->state == 2; }));
    EXPECT_EQ(desktop.status(), "Recording 0 MIDI + 1 audio tracks | loop, up to 256 passes - Stop to finish");

    ws.pumpSyntheticInput(2 * barFrames - 8'192);
    ws.pollTrackRecording();
    ws.startOrStopRecording(); // Stop
    ASSERT_TRUE(tests::pumpUntil([&] {
        ws.pumpSyntheticInput(1'024);
        ws.pollTrackRecording();
        return take->state == 5;
    }));
    ASSERT_EQ(take->audioPasses.size(), 2u);
    EXPECT_EQ(ws.passMidpointSamples(take->audioPasses), (std::vector<float>{0.125f, 0.125f}));
    EXPECT_EQ(ws.trackRecording, take); // retained until publication
    EXPECT_EQ(ws.liveTakeState().bounds.maxPasses, 256u);
}

TEST(WorkspaceTrackRecording, FindsComponentsByIdDepthFirst)
{
    juce::Component root, first, nested, second;
    first.setComponentID("a");
    nested.setComponentID("target");
    second.setComponentID("target");
    first.addChildComponent(nested);
    root.addChildComponent(first);
    root.addChildComponent(second);
    EXPECT_EQ(Workspace::findComponentById(root, "target"), &nested);
    EXPECT_EQ(Workspace::findComponentById(root, "missing"), nullptr);
}

} // namespace
} // namespace velmora::desktop
