// What the recording workflow check's phases share, on a real workspace: the interface keeps
// its latencies when the inputs are routed and joins the interfaces already known, input
// A and B reach physical channels 2 and 7 (a descending stereo pair records B first), the
// pumps move the check clock by their frames, and a test press and its release share
// their place and moment.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "selfchecks/recording/recording_workflow_support.h"
#include "selfchecks/self_check_environment.h"
#include "selfchecks/steps/test_mouse_event.h"
#include "tests/desktop/open_workspace.h"

namespace velmora::selfchecks {
namespace {

using desktop::Workspace;

TEST(RecordingWorkflowRig, RoutedInputsKeepTheInterfaceLatenciesBesideTheKnownInterfaces)
{
    tests::GuiSession gui;
    const std::unique_ptr<Workspace> ws = makeFreshRecordingWorkspace(makeRecordingWorkflowSong());
    AudioInputEndpoint other;
    other.name = "Other interface";
    other.identity = "other:1";
    other.channelLabels = {"In 1", "In 2"};
    ws->trackInputs.endpoints = {other};
    const double bare = ws->arrangementEngine().inputRoundTripLatency();

    installSyntheticRecordingInterface(*ws);
    installSyntheticRecordingInterface(*ws); // again: one description, not two
    std::vector<std::string> known;
    for (const AudioInputEndpoint& endpoint : ws->trackInputs.endpoints)
        known.push_back(endpoint.identity);
    EXPECT_EQ(known, (std::vector<std::string>{"other:1", "synthetic:recording"}));

    // Routing hands the engine its topology again; the 5 and 7 frames must survive it.
    assignRecordingInputs(*ws, {}, true);
    EXPECT_NEAR(ws->arrangementEngine().inputRoundTripLatency() - bare, 12.0 / 8000.0, 1e-12);
    EXPECT_EQ(ws->syntheticInputs().inputChannels, (std::vector<std::int32_t>{2, 7}));
}

TEST(RecordingWorkflowRig, InputsAAndBReachChannelsTwoAndSevenInEachTake)
{
    tests::GuiSession gui;
    SelfCheckTemporaryRoot temporary;
    const Song song = makeRecordingWorkflowSong();
    const std::unique_ptr<Workspace> ws = makeFreshRecordingWorkspace(song);
    SyntheticRecordingInterface direct;
    direct.inputLatency = 0;
    direct.outputLatency = 0;
    installSyntheticRecordingInterface(*ws, direct);
    assignRecordingInputs(*ws, {false, true, true}, true);
    chooseCountIn(*ws, countInOffId);

    RecordingCheckBuffers buffers; // A 0.125, B -0.25
    double clock = recordingCheckClockStart();
    RecordingCheckPumps pumps(*ws, buffers, clock);
    ws->beginTrackRecording();
    waitForRecordingCoordinator(
        *ws, [&] { return takeIsCapturing(*ws); }, "No capture.");
    const std::shared_ptr<desktop::TrackRecording> take = ws->trackRecording;
    pumps.pumpSyntheticInput(1600);
    ws->cancelRecordingPreparation();
    pumps.pumpSyntheticInput(256);
    waitForRecordingCoordinator(
        *ws, [&] { return recordingIsIdle(*ws); }, "No publication.");

    ASSERT_EQ(take->audioPasses.size(), 2u) << ws->statusLine().getText();
    struct Case {
        const char* track;
        float first; // the pass's first channel, mid-pass
    } cases[] = {{"recording-test-mono", 0.125f}, {"recording-test-stereo", -0.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track);
        std::vector<RecordedAudioPass> passes;
        for (const RecordedAudioPass& pass : take->audioPasses)
            if (pass.trackId == c.track)
                passes.push_back(pass);
        ASSERT_EQ(passes.size(), 1u);
        EXPECT_EQ(ws->passMidpointSamples(passes), std::vector<float>{c.first});
    }
}

TEST(RecordingWorkflowRig, PumpsMoveTheClockByTheirFrames)
{
    tests::GuiSession gui;
    const std::unique_ptr<Workspace> ws = makeFreshRecordingWorkspace(makeRecordingWorkflowSong());
    installSyntheticRecordingInterface(*ws);
    RecordingCheckBuffers buffers;

    // Blocks stamped at the clock itself, even far behind the counter.
    double clock = 5.0;
    RecordingCheckPumps pumps(*ws, buffers, clock);
    pumps.runSyntheticBlocks(600, true);
    EXPECT_NEAR(clock, 5.075, 1e-12);
    pumps.runSyntheticBlocks(64, false);
    EXPECT_NEAR(clock, 5.083, 1e-12);

    // The other two start at the counter when the clock is behind it, else at the clock.
    const double before = recordingCheckClockStart();
    pumps.pumpSyntheticInput(400);
    constexpr double rounding = 1e-9; // block by block, the sum rounds differently
    EXPECT_GE(clock, before + 0.05 - rounding);
    clock = recordingCheckClockStart(1000.0);
    const double ahead = clock;
    pumps.pumpSyntheticInput(400);
    EXPECT_NEAR(clock, ahead + 0.05, rounding);
    pumps.renderSilentBlock();
    EXPECT_NEAR(clock, ahead + 0.058, rounding);
}

// A press and its release share place and moment; the press carries the left button
// (16) with any extra modifier, the release none.
TEST(TestMouseEvent, APressAndItsReleaseShareThePlaceAndMoment)
{
    tests::GuiSession gui;
    juce::Component target;
    target.setBounds(0, 0, 80, 24);
    const juce::Time moment(2026, 11, 15, 3, 0);
    const TestMouseEvent at = makeTestMouseEvent({40.5f, 12.0f}, target, moment);
    const juce::MouseEvent down = at.down();
    const juce::MouseEvent up = at.up();
    EXPECT_EQ(down.mods.getRawFlags(), 16);
    EXPECT_EQ(up.mods.getRawFlags(), 0);
    EXPECT_EQ(at(juce::ModifierKeys(16 | 1)).mods.getRawFlags(), 16 | 1);
    EXPECT_EQ(at(juce::ModifierKeys(16 | 2)).mods.getRawFlags(), 16 | 2);
    for (const juce::MouseEvent* event : {&down, &up}) {
        EXPECT_EQ(event->position, juce::Point<float>(40.5f, 12.0f));
        EXPECT_EQ(event->mouseDownPosition, event->position);
        EXPECT_EQ(event->eventTime, moment);
        EXPECT_EQ(event->mouseDownTime, moment);
        EXPECT_EQ(event->eventComponent, &target);
        EXPECT_EQ(event->originalComponent, &target);
        EXPECT_EQ(event->getNumberOfClicks(), 1);
        EXPECT_FALSE(event->mouseWasDraggedSinceMouseDown());
    }
}

} // namespace
} // namespace velmora::selfchecks
