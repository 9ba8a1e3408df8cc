/*
 * Runs the quick take from button to placed clip without sound hardware, on a fake output and a
 * fake input that the tests drive block by block. Each input sample carries its own frame number,
 * so a clip's first sample tells where in the recording it was cut. The rig wires both devices
 * into a workspace, and its record() must run while a take is on, because the input device has to
 * exist by then. The tests then stop the take and pump messages until the job ends, before they
 * look at the song, the status line, the undo history and the take's file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "desktop/workspace/controls/controls.h"
#include "document/audio_clips/audio_clip_edits.h"
#include "storage/media/audio_asset.h"
#include "tests/desktop/open_workspace.h"
#include "tests/engine/engine_fixtures.h"

namespace velmora::tests {
namespace {

// One mono input at 48 kHz; the test plays its blocks.
class InputDevice final : public juce::AudioIODevice {
public:
    InputDevice() : juce::AudioIODevice("Synthetic input", "Synthetic input type") {}
    juce::StringArray getOutputChannelNames() override { return {}; }
    juce::StringArray getInputChannelNames() override { return {"In 1"}; }
    juce::Array<double> getAvailableSampleRates() override { return {48000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {256}; }
    int getDefaultBufferSize() override { return 256; }
    juce::String open(const juce::BigInteger& inputs, const juce::BigInteger&, double, int) override
    {
        // Keeps channel 0 of the request and clears bits 1 to 63, so a request for channels 0 and
        // 1 leaves channel 0 alone. This matches the single channel pointer that play() hands
        // over.
        active = inputs;
        active.setRange(1, 63, false);
        opened = true;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start(juce::AudioIODeviceCallback* newCallback) override
    {
        // The callback hears of the start before it is stored, so it is prepared before play() can
        // reach it.
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart(this);
        callback = newCallback;
    }
    void stop() override
    {
        // The pointer is cleared before the old callback is told, so isPlaying() is already false
        // during that call and a second stop() does nothing.
        if (auto* old = std::exchange(callback, nullptr))
            old->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return {}; }
    juce::BigInteger getActiveInputChannels() const override { return active; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // A block whose samples name their frame in the take: frame / 2^20.
    void play(std::int64_t& frame)
    {
        // The caller's counter moves on by 256 even when no callback is set: such a block is lost
        // but its frames stay counted. Dividing by a power of two keeps these small numbers exact
        // in a float; frame 1440 becomes about 0.00137.
        std::vector<float> block(256);
        for (auto& sample : block)
            sample = static_cast<float>(static_cast<double>(frame++) / 1048576.0);
        const float* inputs[] = {block.data()};
        if (callback != nullptr)
            callback->audioDeviceIOCallbackWithContext(inputs, 1, nullptr, 0, 256, {});
    }

    juce::BigInteger active;
    bool opened = false;
    // Not owned; null while the device is stopped.
    juce::AudioIODeviceCallback* callback = nullptr;
};

// Offers one input and no output, and publishes the device it creates so that a test can play
// blocks into it.
class InputDeviceType final : public juce::AudioIODeviceType {
public:
    InputDeviceType() : juce::AudioIODeviceType("Synthetic input type") {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray{"Synthetic input"} : juce::StringArray{};
    }
    int getDefaultDeviceIndex(bool forInput) const override { return forInput ? 0 : -1; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override
    {
        return asInput && device != nullptr ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String&, const juce::String& inputName) override
    {
        if (inputName != "Synthetic input")
            return nullptr;
        // The caller takes ownership of the device; the pointer kept in last merely observes it.
        auto* device = new InputDevice();
        *last = device;
        return device;
    }
    // Shared so that a copy still works after the type itself has been moved into the recorder.
    // The inner pointer is null until a device is created, and is not reset when that device is
    // deleted.
    std::shared_ptr<InputDevice*> last = std::make_shared<InputDevice*>(nullptr);
};

// A shown workspace whose engine plays on a synthetic output and whose quick recorder
// records from a synthetic input; the playhead waits at bar 2.
struct QuickTakeRig : DesktopWorkspace {
    static constexpr std::int64_t startTick = 3840;
    std::shared_ptr<FakeDevice*> output;
    std::shared_ptr<InputDevice*> input;
    // Counts on through every block played, so it is both the next sample's number and the
    // recording's length: 100 blocks make 25,600.
    std::int64_t recordedFrames = 0;

    // With `effects`, the song gets an audio track with one effect that `effects` makes,
    // so that a test can change its latency.
    explicit QuickTakeRig(FakeEffectHost* effects = nullptr)
    {
        // Set before the song with the effect is opened, so that the effect comes from this host.
        if (effects != nullptr)
            ws().arrangementEngine().setProcessorFactory(effects->factory());
        auto outputs = std::make_unique<FakeDeviceType>(std::vector<std::string>{"Out"}, 48000.0);
        // Copied before the move below, which leaves outputs empty.
        output = outputs->lastDevice;
        ws().arrangementEngine().useSyntheticDeviceType(std::move(outputs));
        ws().audioDeviceInCheck = true;
        auto inputs = std::make_unique<InputDeviceType>();
        input = inputs->last;
        ws().quickRecorder().useSyntheticDeviceType(std::move(inputs));
        openBlankSong();
        if (effects != nullptr) {
            Song song = ws().currentSong();
            const int fx = addAudioTrack(song, "Fx");
            PluginState effect = fakeEffectSlot("gain.1");
            effect.descriptionXml = "<FAKE/>"; // a project's slots carry a description
            song.tracks[static_cast<std::size_t>(fx)].effects.push_back(effect);
            // Opening the edited copy, instead of editing the open song, leaves no undo step that
            // the tests would have to discount.
            ws().session().open(song, std::nullopt, true, nullptr, nullptr);
            ws().refresh();
        }
        ws().setSize(1300, 800);
        show();
        ws().ensureAudioEngineReady();
        ws().arrangementEngine().seek(ws().currentSong().secondsAtTick(startTick));
    }

    juce::TextButton& button() { return ws().toolbar().quickTakeButton; }

    // Runs one block of 256 frames on two output channels, which moves the engine on by hand; the
    // output device must have been created.
    void engineBlock()
    {
        std::vector<std::vector<float>> buffers(2);
        (*output)->run(buffers, 256);
    }

    // Records a short lead-in, lets the music start on the next engine block (on the
    // high-resolution clock, as a device would), then records half a second more.
    void record()
    {
        // Four blocks hold 1024 frames, about 21 ms of sound, but are delivered at once.
        for (int i = 0; i < 4; ++i)
            (*input)->play(recordedFrames);
        // Real time has to pass here, because the music's start is compared with the take's start
        // on the clock. 30 ms is 1440 frames at 48 kHz, so the music begins clearly inside the
        // take.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        engineBlock();
        // 96 blocks of 256 are 24,576 frames, or 0.512 s.
        for (int i = 0; i < 96; ++i)
            (*input)->play(recordedFrames);
        engineBlock();
    }
};

TEST(QuickTake, ATakeBecomesOneAudioTrackStartingWhereTheMusicStarted)
{
    QuickTakeRig rig;
    auto& ws = rig.ws();
    EXPECT_EQ(rig.button().getButtonText(), "Quick audio take");
    // The label depends on the width: the short form at 1150, the long one again at 1300.
    ws.setSize(1150, 800);
    EXPECT_EQ(rig.button().getButtonText(), "Quick take");
    ws.setSize(1300, 800);

    clickThroughPeer(rig.button());
    ASSERT_TRUE(ws.quickRecorder().isRecording()) << rig.status();
    EXPECT_EQ(rig.button().getButtonText(), "Stop Audio");
    // record() dereferences this pointer, so a missing device must end the test here.
    ASSERT_NE(*rig.input, nullptr);
    rig.record();
    const double musicStart = ws.arrangementEngine().countInEndTime();
    // Turns the gap between the two clock times into frames of the recording: 0.03 s would be
    // 1440.
    const double offsetFrames = (musicStart - ws.quickRecorder().takeStartSeconds()) * 48000.0;
    ASSERT_GT(offsetFrames, 0.0);
    // Read while the recorder still holds the take; the path is needed after the stop to see that
    // the file is gone.
    const auto takeFile = AudioRecorderTestAccess::heldPath(ws.quickRecorder());
    ASSERT_TRUE(std::filesystem::exists(takeFile));

    clickThroughPeer(rig.button());
    EXPECT_FALSE(ws.quickRecorder().isRecording());
    // The stop leaves a job running that adds the take, so the song is read once that job is over.
    ASSERT_TRUE(pumpUntil([&] { return !ws.isJobRunning(); })) << rig.status();
    pumpFor(20);
    EXPECT_EQ(rig.status(), "Recorded audio added. Undo removes the take.");

    const Song& song = ws.currentSong();
    ASSERT_EQ(song.tracks.size(), makeBlankSong("", SongSettings{}).tracks.size() + 1);
    const Track& track = song.tracks.back();
    EXPECT_EQ(track.name, "Audio take");
    ASSERT_EQ(track.audioClips.size(), 1u);
    const AudioClip& clip = track.audioClips[0];
    EXPECT_EQ(clip.startTick, QuickTakeRig::startTick);
    EXPECT_EQ(ws.selection().primaryClipId, clip.id);
    EXPECT_EQ(ws.selection().selectedTrackIndex, static_cast<int>(song.tracks.size()) - 1);
    // The clip's first sample names the frame of the recording where it begins.
    float first = 0.0f;
    readAudioAssetFrames(*clip.asset, 0, 1, &first);
    // Undoes the division in play(); rounding absorbs any small error from storing the sample.
    const double startFrame = std::round(static_cast<double>(first) * 1048576.0);
    // One block of tolerance, since the expected offset comes from clock times and not from a
    // frame count.
    EXPECT_NEAR(startFrame, offsetFrames, 256.0);
    // Nothing may be lost at the end: a clip beginning at frame 1440 of 25,600 must hold 24,160
    // frames.
    EXPECT_EQ(static_cast<double>(audioAssetFrameCount(*clip.asset)),
              static_cast<double>(rig.recordedFrames) - startFrame);

    // Track and clip together are one undo step, so a single undo removes the take.
    EXPECT_EQ(ws.session().undoCount(), 1u);
    EXPECT_EQ(ws.session().undoLabel(), "Add track");
    EXPECT_FALSE(std::filesystem::exists(takeFile));
    EXPECT_EQ(rig.button().getButtonText(), "Quick audio take");
}

TEST(QuickTake, ATakeThatIsNotAddedKeepsItsFileAndNamesIt)
{
    struct Case {
        const char* name;
        bool fullProject;
        bool cancel;
        const char* message;
    };
    // The second message is split into two literals because the digits 64 would otherwise be read
    // as part of the hex escape before them.
    const Case cases[] = {
        {"cancelled import", false, true, "Take not added. Recording retained at: "},
        {"a 65th track", true, false,
         "Project must contain 1\xe2\x80\x93"
         "64 tracks. The recording is retained at: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuickTakeRig rig;
        auto& ws = rig.ws();
        if (c.fullProject) {
            Song song = ws.currentSong();
            // Fills the song to 64 tracks, so that the take's own track would be the 65th.
            while (song.tracks.size() < 64)
                addAudioTrack(song, "Extra");
            ws.session().open(song, std::nullopt, true, nullptr, nullptr);
            ws.refresh();
        }
        // Taken after the filling, so the comparison at the end covers just what the take did.
        const Song before = ws.currentSong();
        ws.toggleAudioRecording();
        ASSERT_TRUE(ws.quickRecorder().isRecording()) << rig.status();
        rig.record();
        const auto takeFile = AudioRecorderTestAccess::heldPath(ws.quickRecorder());
        ws.toggleAudioRecording();
        // Requested straight after the stop, before any messages are pumped, so the cancel reaches
        // the import before it can finish.
        if (c.cancel)
            ws.requestCancel();
        ASSERT_TRUE(pumpUntil([&] { return !ws.isJobRunning(); }));
        pumpFor(20);
        ASSERT_TRUE(std::filesystem::exists(takeFile));
        EXPECT_EQ(rig.status(), juce::String::fromUTF8(c.message) + juce::String(takeFile.string()));
        EXPECT_EQ(ws.currentSong(), before);
        EXPECT_EQ(ws.session().undoCount(), 0u);
        // The workspace keeps the file of a take it could not add, so the test has to delete it.
        std::filesystem::remove(takeFile);
    }
}

// A plug-in that changes its latency while a job holds the workspace cannot stop the
// take at that tick; it stops at the first tick after the job, and is not placed.
TEST(QuickTake, ALatencyChangeDuringAJobStopsTheTakeOnceTheJobEnds)
{
    // Declared before the rig and so destroyed after it: the rig's engine uses this host's factory
    // and effects.
    FakeEffectHost host;
    QuickTakeRig rig(&host);
    auto& ws = rig.ws();
    ASSERT_FALSE(host.made.empty());
    const Song before = ws.currentSong();

    ws.toggleAudioRecording();
    ASSERT_TRUE(ws.quickRecorder().isRecording()) << rig.status();
    rig.record();
    const auto takeFile = AudioRecorderTestAccess::heldPath(ws.quickRecorder());
    ASSERT_TRUE(ws.holdBusyForCheck("Unrelated work"));
    // Read before the latency changes; the engine block below must run for the engine to notice,
    // and a changed count proves that it did.
    const auto count = ws.arrangementEngine().audioStatistics().latencyReplans;
    host.made.back()->setLatencySamples(64);
    rig.engineBlock();
    ASSERT_NE(ws.arrangementEngine().audioStatistics().latencyReplans, count);

    // Two ticks while the job holds the workspace: each shows the job in the status line
    // after it asked for the finish.
    for (int tick = 0; tick < 2; ++tick) {
        // Cleared on each pass so that the text must be written anew; otherwise the second pass
        // would accept the first tick's text.
        ws.statusLine().setText({}, juce::dontSendNotification);
        ASSERT_TRUE(pumpUntil([&] { return rig.status().startsWith("Unrelated work"); }));
        EXPECT_TRUE(ws.quickRecorder().isRecording());
    }
    ws.releaseBusyForCheck();
    ASSERT_TRUE(pumpUntil([&] { return !ws.quickRecorder().isRecording(); }));
    EXPECT_TRUE(rig.status().startsWith("Audio recording stopped because a plug-in changed its latency during the "
                                        "take."))
        << rig.status();
    EXPECT_TRUE(rig.status().contains(juce::String(takeFile.string()))) << rig.status();
    EXPECT_TRUE(std::filesystem::exists(takeFile));
    // The stopped take keeps its file but leaves neither a track nor an undo step.
    EXPECT_EQ(ws.currentSong(), before);
    EXPECT_EQ(ws.session().undoCount(), 0u);
    std::filesystem::remove(takeFile);
}

} // namespace
} // namespace velmora::tests
