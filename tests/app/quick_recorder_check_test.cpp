// The quick recorder check and what it stands on: the check passes and leaves no take
// file, its fault gives its sentence, an overflowing take keeps its finalised prefix,
// and the memory-only output device starts and stops callbacks as the engine expects.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/live/audio_recorder.h"
#include "engine/live/audio_recorder_test_device.h"
#include "selfchecks/memory_audio_device.h"
#include "selfchecks/recording/quick_recorder_check.h"
#include "selfchecks/self_check_environment.h"
#include "tests/support/refusal.h"

namespace velmora::selfchecks {
namespace {

namespace fs = std::filesystem;
using velmora_test::FakeAudioDevice;
using velmora_test::FakeAudioDeviceState;
using velmora_test::FakeAudioDeviceType;

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : key(name)
    {
        if (const char* old = std::getenv(name)) {
            previous = old;
            had = true;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (had)
            ::setenv(key, previous.c_str(), 1);
        else
            ::unsetenv(key);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* key;
    std::string previous;
    bool had = false;
};

std::vector<std::string> takeFilesIn(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("Velmora-take-", 0) == 0)
            found.push_back(entry.path().filename().string());
    return found;
}

std::string failureOf(void (*check)())
{
    try {
        check();
    } catch (const std::runtime_error& failure) {
        return failure.what();
    }
    return {};
}

TEST(QuickRecorderCheck, PassesAndItsFaultGivesItsSentenceLeavingNoTakeFile)
{
    struct Case {
        const char* fault;
        const char* failure;
    };
    const Case cases[] = {
        {"", ""},
        {"quick.valid-rate", "Quick recording accepted an invalid input rate before preparing its WAV."},
    };
    for (const Case& c : cases) {
        SelfCheckTemporaryRoot root;
        ScopedVariable fault("VELMORA_SELFCHECK_FAULT", c.fault);
        EXPECT_EQ(failureOf(&runQuickRecorderChecks), c.failure) << c.fault;
        EXPECT_TRUE(takeFilesIn(root.path()).empty()) << c.fault;
    }
}

// A take that reaches the two-hour cap is refused, names where its prefix is, and that
// finalised prefix survives the discard and the recorder's end.
TEST(QuickRecorderCheck, AnOverflowingTakeKeepsItsFinalisedPrefix)
{
    using Access = AudioRecorderTestAccess;
    SelfCheckTemporaryRoot root;
    fs::path held;
    {
        AudioRecorder recorder;
        Access::Device device;
        Access::startSyntheticTake(recorder, device);
        Access::deliverBlock(recorder, 0.25f, -0.5f);
        held = Access::heldPath(recorder);
        Access::setFramesWritten(recorder, 48000ull * 7200);
        Access::deliverBlock(recorder, 0.25f, -0.5f); // over the cap: not written
        const std::string message = tests::refusalOf<std::runtime_error>([&] { recorder.finishTake(); });
        EXPECT_EQ(message,
                  "The recording exceeded disk throughput or two hours. The incomplete take was not added. "
                  "The recorded portion is retained at: "
                      + held.string() + " Import it and check its end manually.");
        EXPECT_FALSE(recorder.isRecording());
        recorder.discardTake();
        checkQuickRecordingFile(held, 128, 1, 0.25f, -0.5f);
    }
    checkQuickRecordingFile(held, 128, 1, 0.25f, -0.5f);
}

// Records the order in which a device tells its callbacks that they start and stop.
struct LoggingCallback final : juce::AudioIODeviceCallback {
    LoggingCallback(std::string callbackName, std::vector<std::string>& sharedLog)
        : name(std::move(callbackName)), log(sharedLog)
    {}
    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const*, int, int,
                                          const juce::AudioIODeviceCallbackContext&) override
    {
        log.push_back(name + " audio");
    }
    void audioDeviceAboutToStart(juce::AudioIODevice*) override { log.push_back(name + " start"); }
    void audioDeviceStopped() override { log.push_back(name + " stop"); }

    std::string name;
    std::vector<std::string>& log;
};

juce::BigInteger channels(int count)
{
    juce::BigInteger bits;
    bits.setRange(0, count, true);
    return bits;
}

TEST(MemoryAudioDevice, StartsAndStopsCallbacksOnlyOnTheOpenDevice)
{
    struct Case {
        const char* name;
        int inputs;
        int outputs;
        const char* steps; // per letter: f = start first, s = start second, n = start null, p = stop, c = close
        std::vector<std::string> log;
        int startCount;
        bool playing;
    };
    const std::vector<Case> cases = {
        {"mono output refused", 0, 1, "f", {}, 0, false},
        {"three outputs refused", 0, 3, "f", {}, 0, false},
        {"an input refused", 1, 2, "f", {}, 0, false},
        {"one start", 0, 2, "f", {"first start"}, 1, true},
        {"second start stops the first first", 0, 2, "fs", {"first start", "first stop", "second start"}, 2, true},
        {"null start only stops", 0, 2, "fn", {"first start", "first stop"}, 1, false},
        {"stop keeps the counts", 0, 2, "fp", {"first start", "first stop"}, 1, false},
        {"closed device attaches nothing", 0, 2, "cf", {}, 0, false},
    };
    for (const Case& c : cases) {
        // The callbacks outlive the device, whose end tells an attached one it stopped.
        std::vector<std::string> log;
        LoggingCallback first("first", log), second("second", log);
        auto state = std::make_shared<FakeAudioDeviceState>();
        FakeAudioDeviceType type(state);
        std::unique_ptr<juce::AudioIODevice> device(type.createDevice(velmora_test::fakeAudioDeviceName, {}));
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->getName(), "Velmora memory-only audio device");
        const bool valid = c.inputs == 0 && c.outputs == 2;
        EXPECT_EQ(device->open(channels(c.inputs), channels(c.outputs), 48000.0, 64),
                  valid ? "" : "The fixture is output-only stereo.")
            << c.name;
        EXPECT_EQ(state->openCount, valid ? 1 : 0) << c.name;
        if (valid) {
            EXPECT_EQ(device->getCurrentSampleRate(), 48000.0) << c.name;
            EXPECT_EQ(device->getCurrentBufferSizeSamples(), 64) << c.name;
        }
        for (const char* step = c.steps; *step != '\0'; ++step) {
            switch (*step) {
            case 'f':
                device->start(&first);
                break;
            case 's':
                device->start(&second);
                break;
            case 'n':
                device->start(nullptr);
                break;
            case 'p':
                device->stop();
                break;
            default:
                device->close();
                break;
            }
        }
        EXPECT_EQ(log, c.log) << c.name;
        EXPECT_EQ(state->startCount, c.startCount) << c.name;
        EXPECT_EQ(device->isPlaying(), c.playing) << c.name;
        EXPECT_EQ(state->callback != nullptr, c.playing) << c.name;
        EXPECT_EQ(state->openCount, valid ? 1 : 0) << c.name; // nothing reopens by itself
    }
}

// A device that is not the open one leaves the attached callback alone when stopped.
TEST(MemoryAudioDevice, StoppingAnotherDeviceChangesNothing)
{
    std::vector<std::string> log;
    LoggingCallback callback("first", log);
    auto state = std::make_shared<FakeAudioDeviceState>();
    FakeAudioDeviceType type(state);
    std::unique_ptr<juce::AudioIODevice> open(type.createDevice(velmora_test::fakeAudioDeviceName, {}));
    std::unique_ptr<juce::AudioIODevice> other(type.createDevice(velmora_test::fakeAudioDeviceName, {}));
    ASSERT_EQ(open->open({}, channels(2), 48000.0, 64), "");
    open->start(&callback);
    other->stop();
    other->start(&callback); // closed: attaches nothing
    EXPECT_EQ(log, std::vector<std::string>{"first start"});
    EXPECT_EQ(state->callback, &callback);
    EXPECT_EQ(state->startCount, 1);
    open.reset(); // destruction closes and tells the callback
    EXPECT_EQ(log, (std::vector<std::string>{"first start", "first stop"}));
    EXPECT_EQ(state->closeCount, 1);
    EXPECT_EQ(state->openDevice, nullptr);
}

} // namespace
} // namespace velmora::selfchecks
