#include "desktop/workspace/workspace.h"
#include "desktop/shell/rules/recording_root.h"
#include "model/song.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

namespace velmora::desktop {
namespace {
using tests::refusalOf;

constexpr int barFrames = 88'200; // two seconds at the isolated engine's 44.1 kHz

// Feeds synthetic input A as an interface delivers it: 100 ms slices at about real
// time. Fed all at once, more than the capture ring holds would outrun the disk writer
// on a loaded machine, and the take would rightly fail as one that could not keep up.
void feedInput(Workspace& ws, int frames, float inputA = 0.125f)
{
    constexpr int slice = 4'410;
    while (frames > 0) {
        const int n = std::min(frames, slice);
        ws.pumpSyntheticInput(n, inputA);
        ws.pollTrackRecording();
        frames -= n;
        tests::pumpFor(n * 1'000 / 44'100);
    }
}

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

    feedInput(ws, 2 * barFrames - 8'192);
    ws.startOrStopRecording(); // Stop
    // Capture ends and publication runs at once: the complete first pass becomes audible.
    ASSERT_TRUE(tests::pumpUntil([&] {
        ws.pumpSyntheticInput(1'024);
        ws.pollTrackRecording();
        return ws.trackRecording == nullptr;
    }));
    ASSERT_EQ(take->audioPasses.size(), 2u);
    EXPECT_EQ(ws.passMidpointSamples(take->audioPasses), (std::vector<float>{0.125f, 0.125f}));
    EXPECT_EQ(ws.session().undoLabel(), "Record linked takes") << desktop.status();
}

std::vector<std::string> historyNames(const std::filesystem::path& root)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(root / "Project History", ignored))
        if (entry.path().filename().string().front() != '.')
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A finished take lands in the song as one undo step: input A reads 0.125 in the
// first pass and 0.5 in the second, which Stop during the third leaves the latest
// complete one.
TEST(WorkspaceTrackRecording, AFinishedTakeIsPublishedAsOneUndoStepWithTheLatestCompletePass)
{
    tests::DesktopWorkspace desktop;
    Workspace& ws = desktop.ws();
    const std::filesystem::path root = recordingWorkspaceRoot(true);
    std::error_code ignored;
    std::filesystem::remove_all(root / "Project History", ignored);
    ws.session().open(loopSong(), std::nullopt, true, nullptr, nullptr);
    ws.refresh();
    const Song before = ws.session().document();
    ws.ensureAudioOutput();
    ws.arrangementEngine().setSyntheticInputTopology({0, 1}, 0, 0, "Synthetic interface", "synthetic-1");
    ws.takeInputs.audioInput = [](const Track& t) {
        return TrackAudioInput{t.id == "voice", "Synthetic interface", 0, -1};
    };
    WorkspaceSelection none;
    none.selectedTrackIndex = -1;
    ws.select(none);
    ws.toggleTimelineLoop();
    ws.startOrStopRecording();
    ASSERT_NE(ws.trackRecording, nullptr);
    const std::shared_ptr<TrackRecording> take = ws.trackRecording;
    ASSERT_TRUE(tests::pumpUntil([&] { return take->state == 2; }));

    feedInput(ws, barFrames, 0.125f);
    feedInput(ws, barFrames + 16'384, 0.5f);
    ws.startOrStopRecording(); // Stop
    ASSERT_TRUE(tests::pumpUntil([&] {
        ws.pumpSyntheticInput(1'024, 0.5f);
        ws.pollTrackRecording();
        return ws.trackRecording == nullptr;
    }));
    EXPECT_EQ(desktop.status(), "Latest common take added. All originals retained; one Undo.");
    EXPECT_EQ(ws.session().undoLabel(), "Record linked takes");
    EXPECT_EQ(ws.session().undoCount(), 1u);
    const Track& voice = *ws.session().document().findTrack("voice");
    ASSERT_EQ(voice.audioClips.size(), 1u);
    EXPECT_EQ(ws.clipPairMidpointSamples(voice.audioClips[0], voice.audioClips[0])[0], 0.5f);

    const std::vector<std::string> history = historyNames(root);
    ASSERT_EQ(history.size(), 2u) << ::testing::PrintToString(history);
    EXPECT_EQ(history[0].rfind("Original recorded takes ", 0), 0u);
    EXPECT_EQ(history[1].rfind("Recorded take edit ", 0), 0u);

    ASSERT_TRUE(ws.session().undo());
    EXPECT_EQ(ws.session().document(), before);
    std::filesystem::remove_all(root / "Project History", ignored);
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
