// The recording workflow check's shared parts and its first phase: long archive paths
// pass and leave nothing behind, an occupied archive folder gives its sentence, and the
// coordinator wait fails with its diagnostics only after its limit and its last try.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/takes/recording/track_recording.h"
#include "selfchecks/recording/recording_workflow_check.h"
#include "selfchecks/self_check_environment.h"
#include "tests/desktop/open_workspace.h"
#include "tests/support/refusal.h"

namespace velmora::selfchecks {
namespace {

namespace fs = std::filesystem;

// Puts a value into the environment variable VELMORA_SELFCHECK_FAULT for one scope and puts back
// what was there when the scope ends, even when a failed check leaves it by an exception. The
// environment belongs to the whole process, so two of these must nest, not overlap across threads.
class ScopedFault {
public:
    explicit ScopedFault(const std::string& value)
    {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may no longer hold after the variable changes. The flag `had` keeps a variable
        // that was set but empty apart from one that was not set, which the destructor must remove
        // again.
        if (const char* old = std::getenv("VELMORA_SELFCHECK_FAULT")) {
            previous = old;
            had = true;
        }
        ::setenv("VELMORA_SELFCHECK_FAULT", value.c_str(), 1);
    }
    ~ScopedFault()
    {
        if (had)
            ::setenv("VELMORA_SELFCHECK_FAULT", previous.c_str(), 1);
        else
            ::unsetenv("VELMORA_SELFCHECK_FAULT");
    }
    // A copy would restore the variable a second time, at the end of its own scope.
    ScopedFault(const ScopedFault&) = delete;
    ScopedFault& operator=(const ScopedFault&) = delete;

private:
    std::string previous;
    bool had = false;
};

// Names of the entries in the temporary folder that start with the archive prefix: rfind with
// position 0 matches only at the start of a name. The folder is looked up on each call, so under a
// SelfCheckTemporaryRoot the list covers that private folder alone.
std::vector<std::string> archiveRootsInTemp()
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
        if (entry.path().filename().string().rfind("velmora-recording-archive-", 0) == 0)
            found.push_back(entry.path().filename().string());
    return found;
}

TEST(RecordingWorkflowCheck, PortableArchivePathsPassAndLeaveNoFolder)
{
    SelfCheckTemporaryRoot temporary; // a private TMPDIR, so parallel runs cannot meet
    std::ostringstream out;
    checkPortableArchivePaths(out);
    EXPECT_EQ(out.str(), "Recording workflow: portable archive paths\n");
    EXPECT_TRUE(archiveRootsInTemp().empty());
}

TEST(RecordingWorkflowCheck, OccupiedArchiveFolderFaultGivesItsSentenceAndCleansUp)
{
    SelfCheckTemporaryRoot temporary;
    ScopedFault fault("workflow.occupied-newline");
    std::ostringstream out;
    EXPECT_EQ(tests::refusalOf<std::runtime_error>([&] { checkPortableArchivePaths(out); }),
              "Archive creation replaced an unrelated file occupying its folder.");
    // The heading is written before the refusal, so a failed run still shows which check it was
    // in.
    EXPECT_EQ(out.str(), "Recording workflow: portable archive paths\n");
    EXPECT_TRUE(archiveRootsInTemp().empty());
}

// A clock the test moves: each reading advances it by `step`.
struct SteppedClock {
    std::chrono::steady_clock::time_point at{};
    std::chrono::milliseconds step{1000};
    int readings = 0;

    RecordingWaitLimits limits()
    {
        RecordingWaitLimits result;
        // The function handed out holds `this`, so the clock must outlive the limits made from it.
        // A reading gives the time before the step is added: with the default step the readings
        // are 0, 1000, 2000 ms and so on, and no real time has to pass.
        result.now = [this] {
            ++readings;
            const auto reading = at;
            at += step;
            return reading;
        };
        return result;
    }
    // The time the next reading will give, one step ahead of the last one given. Asking for it
    // does not move the clock.
    std::chrono::milliseconds elapsed() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch());
    }
};

TEST(RecordingWorkflowCheck, CoordinatorWaitFailsAfterItsLimitWithTheStatusTail)
{
    tests::DesktopWorkspace fixture;
    fixture.openBlankSong();
    // The timer is stopped before the status text is set, so a periodic refresh has no chance to
    // change the words the sentence is compared with.
    fixture.ws().stopRefreshTimer();
    fixture.ws().statusLine().setText("Ready to record", juce::dontSendNotification);

    SteppedClock clock;
    int tries = 0;
    // The condition can never hold, since `tries` goes up from 1 and is compared with 0; it only
    // counts how often the wait asks.
    const std::string failure = tests::refusalOf<std::runtime_error>([&] {
        waitForRecordingCoordinator(
            fixture.ws(), [&] { return ++tries < 0; }, "The take never started.", clock.limits());
    });
    // With no take in the workspace the diagnostics go from the status text straight to the audio
    // part; the phase, failure and worker parts appear in the last test, which has a take.
    EXPECT_EQ(failure,
              "The take never started. Status: Ready to record; audio=; callback=0; writer=0; "
              "midiFinished=0");
    // Started at 0; the limit of 20 s was reached, not passed early or late.
    EXPECT_GE(clock.elapsed(), std::chrono::milliseconds(20000));
    // A reading of 20000 already leaves elapsed() at 21000, so the upper bound has room for one
    // reading more.
    EXPECT_LE(clock.elapsed(), std::chrono::milliseconds(22000));
    EXPECT_EQ(tries, 21); // one per slice up to the limit, and the last try
}

TEST(RecordingWorkflowCheck, CoordinatorWaitPassesWhenTheLastTryHolds)
{
    tests::DesktopWorkspace fixture;
    fixture.openBlankSong();
    fixture.ws().stopRefreshTimer();

    // The condition below looks at elapsed(), which moves nothing, so only the wait's own readings
    // bring the clock from 0 to beyond 20000 ms.
    SteppedClock clock;
    // True only once the limit has gone by: only the try after the loop sees it.
    EXPECT_NO_THROW(waitForRecordingCoordinator(
        fixture.ws(), [&] { return clock.elapsed() > std::chrono::milliseconds(20000); }, "Never.", clock.limits()));
}

TEST(RecordingWorkflowCheck, FixtureSongOpensWithTheSyntheticInterface)
{
    const Song song = makeRecordingWorkflowSong();
    struct Case {
        const char* id;
        const char* name;
        std::int32_t kind;
    };
    const Case cases[] = {{"recording-test-midi", "Recorded keyboard", 0},
                          {"recording-test-mono", "Recorded mono", 1},
                          {"recording-test-stereo", "Recorded stereo", 1}};
    // This has to stop the test on a mismatch: the loop runs over the song's tracks and uses the
    // same index for `cases`, so a fourth track would read past the array.
    ASSERT_EQ(song.tracks.size(), std::size(cases));
    for (std::size_t i = 0; i < song.tracks.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(song.tracks[i].id, cases[i].id);
        EXPECT_EQ(song.tracks[i].name, cases[i].name);
        EXPECT_EQ(song.tracks[i].kind, cases[i].kind);
    }
    ASSERT_EQ(song.sections.size(), 1u);
    EXPECT_EQ(song.sections[0].id, "recording-test-section");
    EXPECT_EQ(song.sections[0].barCount, 4);
    ASSERT_EQ(song.tempos.size(), 1u);
    EXPECT_EQ(song.tempos[0].bpm, 120.0);

    tests::DesktopWorkspace fixture;
    // With both latencies at 0 the reading taken before the second installation holds no share of
    // the interface. The default one then adds 5 + 7 = 12 frames, which is 12 / 8000 = 0.0015 s.
    SyntheticRecordingInterface silent;
    silent.inputLatency = 0;
    silent.outputLatency = 0;
    openRecordingWorkflowSong(fixture.ws(), song, silent);
    EXPECT_EQ(fixture.ws().currentSong(), song);
    EXPECT_EQ(fixture.ws().selection().selectedTrackIndex, 0);
    const double withoutDevice = fixture.ws().arrangementEngine().inputRoundTripLatency();
    installSyntheticRecordingInterface(fixture.ws());
    // The 5 and 7 frames reach the engine at its 8,000 Hz.
    EXPECT_NEAR(fixture.ws().arrangementEngine().inputRoundTripLatency() - withoutDevice, 12.0 / 8000.0, 1e-12);
    const AudioDeviceSettings& device = fixture.ws().syntheticInputs();
    EXPECT_EQ(device.inputEndpointIdentity, "synthetic:recording");
    EXPECT_EQ(device.inputDeviceName, "Synthetic recording interface");
    EXPECT_EQ(device.inputChannels, (std::vector<std::int32_t>{2, 7}));
}

TEST(RecordingWorkflowCheck, StatusNamesTheRunningTake)
{
    tests::DesktopWorkspace fixture;
    fixture.openBlankSong();
    fixture.ws().stopRefreshTimer();
    fixture.ws().statusLine().setText("Publishing", juce::dontSendNotification);
    // This take is never started; it is filled by hand with just the fields whose words the status
    // should show.
    auto take = std::make_shared<desktop::TrackRecording>();
    take->state = static_cast<std::int32_t>(TakePhase::publishing);
    take->failureText = "disk full";
    take->jobErrorText = "saving";
    fixture.ws().trackRecording = take;
    EXPECT_EQ(recordingCoordinatorStatus(fixture.ws()),
              "Publishing; phase=6; failure=disk full; worker=saving; audio=; callback=0; writer=0; midiFinished=0");
    // The workspace lets go of the unstarted take before the fixture is torn down.
    fixture.ws().trackRecording.reset();
}

} // namespace
} // namespace velmora::selfchecks
