/*
 * Exercises the quick recorder by calling its device callbacks directly on the calling thread, so
 * each step has finished before its result is examined. Every scenario builds its own recorder and
 * synthetic device, starts a take, delivers blocks or device events, and then compares the
 * recorder's status, its refusal message and the file on disk. File guards are declared ahead of
 * the recorder, so the recorder is destroyed first and the file is deleted after it.
 */
#include "selfchecks/recording/quick_recorder_check.h"

#include "engine/live/audio_recorder.h"
#include "engine/live/audio_recorder_test_device.h"
#include "selfchecks/self_check_environment.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velmora::selfchecks {
namespace {

namespace fs = std::filesystem;
using Access = AudioRecorderTestAccess;
using Device = AudioRecorderTestAccess::Device;

constexpr float left = 0.25f; // both values are exact in 24-bit PCM
constexpr float right = -0.5f;
// Also the frame count expected in the files: one accepted block gives 128, so a second one that
// slipped in would show up as 256.
constexpr int blockFrames = 128;

// Deletes a take file the check learned about, however the check ends.
class TakeFileGuard {
public:
    explicit TakeFileGuard(fs::path file = {}) : path(std::move(file)) {}
    ~TakeFileGuard() { release(); }
    // A copy would delete the file at the end of its own life, while the first guard still stands
    // for it.
    TakeFileGuard(const TakeFileGuard&) = delete;
    TakeFileGuard& operator=(const TakeFileGuard&) = delete;

    // May run more than once, as the path is kept and the destructor calls it again; removing a
    // file that is already gone is not an error. The error code overload keeps a failed deletion
    // from throwing out of a destructor.
    void release() noexcept
    {
        std::error_code ignored;
        if (!path.empty())
            fs::remove(path, ignored);
    }

    // Filled in once the recorder has named its file. Until then it is empty and nothing is
    // deleted.
    fs::path path;
};

void require(bool condition, const char* sentence)
{
    if (!condition)
        throw std::runtime_error(sentence);
}

// The existence query itself may fail; its own error is then the message.
bool takeFileExists(const fs::path& path)
{
    std::error_code error;
    const bool found = fs::exists(path, error);
    if (error)
        throw fs::filesystem_error("exists", path, error);
    return found;
}

// One bit per input, the lowest being input 1: 0b1 is input 1, 0b10 is input 2 alone and 0b11 is
// both.
void setInputs(Device& device, juce::int64 mask)
{
    device.activeInputs = juce::BigInteger(mask);
}

std::string utf8(const fs::path& path)
{
    // u8string yields char8_t, which std::string does not accept, so the bytes are copied one by
    // one. The result can then be searched for in an exception's message.
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// Passes the input array on unchecked, because some scenarios need it to be null or to hold a null
// channel. There are no outputs.
void deliverFrames(AudioRecorder& recorder, const float* const* inputs, int inputCount, int frames)
{
    Access::callback(recorder).audioDeviceIOCallbackWithContext(inputs, inputCount, nullptr, 0, frames, {});
}

// A stop that the user asked for, followed by the late callbacks a driver may still send.
void lateStopAndError(AudioRecorder& recorder)
{
    Access::callback(recorder).audioDeviceStopped();
    Access::callback(recorder).audioDeviceError("Late error after intentional stop");
}

// Feeds one event into a running take, and interruptedTakes expects each of them to end it. Where
// the device's settings change, they are set before the restart is announced, so the recorder
// meets the new values in that call.
void inject(int scenario, AudioRecorder& recorder, Device& device)
{
    auto& callback = Access::callback(recorder);
    switch (scenario) {
    case 0:
        callback.audioDeviceStopped();
        break;
    case 1:
        callback.audioDeviceError("Injected device failure");
        break;
    case 2:
        device.sampleRate = 44100.0;
        callback.audioDeviceAboutToStart(&device);
        break;
    case 3:
        setInputs(device, 0b10);
        callback.audioDeviceAboutToStart(&device);
        break;
    case 4:
        // Nothing about the device has changed here: a restart alone is enough to interrupt the
        // take.
        callback.audioDeviceAboutToStart(&device);
        break;
    case 5:
        // NaN is unequal to every number and fails every ordered comparison, so a range test has
        // to be written with it in mind.
        device.sampleRate = std::numeric_limits<double>::quiet_NaN();
        callback.audioDeviceAboutToStart(&device);
        break;
    case 6:
        callback.audioDeviceAboutToStart(nullptr);
        break;
    case 7: {
        // One channel is announced but its pointer is null, unlike the default case, which has
        // neither channels nor an array.
        const float* missing[1] = {nullptr};
        deliverFrames(recorder, missing, 1, blockFrames);
        break;
    }
    default:
        deliverFrames(recorder, nullptr, 0, blockFrames);
        break;
    }
}

void interruptedTakes()
{
    // The bound follows the cases in inject, 0 to 7 plus the default for 8; a new case needs a
    // higher bound to be run.
    for (int scenario = 0; scenario <= 8; ++scenario) {
        // Both guards live outside the inner block, so the file survives the recorder and can be
        // checked once more after its destruction.
        TakeFileGuard retained;
        TakeFileGuard finished;
        {
            auto recorder = std::make_unique<AudioRecorder>();
            auto device = std::make_unique<Device>();
            Access::startSyntheticTake(*recorder, *device);
            Access::deliverBlock(*recorder, left, right);
            // Read while the take is still held; the path is needed after the recorder has let go
            // of it.
            retained.path = Access::heldPath(*recorder);

            inject(scenario, *recorder, *device);
            // The device returns to a healthy state and starts again. An interrupted take must not
            // resume even so, or the file would hold audio from both sides of the gap.
            device->sampleRate = 48000.0;
            setInputs(*device, 0b1);
            Access::callback(*recorder).audioDeviceAboutToStart(device.get());
            Access::deliverBlock(*recorder, left, right); // must not reach the file

            // Stays empty if finishTake does not throw; the searches below then find nothing, so
            // an accepted take fails without a separate flag.
            std::string message;
            try {
                recorder->finishTake();
            } catch (const std::exception& refusal) {
                message = refusal.what();
            }
            require(!recorder->isRecording() && message.find("interrupted take was not added") != std::string::npos
                        && message.find(utf8(retained.path)) != std::string::npos,
                    "An interrupted quick take was accepted or omitted its recovery path.");
            checkQuickRecordingFile(retained.path, blockFrames, 1, left, right);
            // The message has promised this file to the user, so discarding must leave it in
            // place, which the repeated check confirms.
            recorder->discardTake();
            checkQuickRecordingFile(retained.path, blockFrames, 1, left, right);

            // The same recorder must be able to record again after the interruption, into a file
            // that holds only the new block.
            Access::startSyntheticTake(*recorder, *device);
            Access::deliverBlock(*recorder, left, right);
            finished.path = recorder->finishTake();
            checkQuickRecordingFile(finished.path, blockFrames, 1, left, right);
            lateStopAndError(*recorder);
            require(Access::status(*recorder) == 0,
                    "Intentional quick-recording stop was mistaken for a device failure.");
            finished.release();
        }
        // Destroying the recorder must leave the retained take where it was.
        checkQuickRecordingFile(retained.path, blockFrames, 1, left, right);
    }
}

void healthyStops()
{
    // `first` is both the value delivered on the first channel and the one expected in the file.
    struct Run {
        juce::int64 inputs;
        int channels;
        float first;
    };
    const Run runs[] = {
        {0b10, 1, 0.0f}, // silent and sparse: input 2 alone, all zeros
        {0b11, 2, left}, // stereo
    };
    for (const Run& run : runs) {
        TakeFileGuard finished;
        auto recorder = std::make_unique<AudioRecorder>();
        auto device = std::make_unique<Device>();
        setInputs(*device, run.inputs);
        Access::startSyntheticTake(*recorder, *device);
        const float silence[1] = {0.0f};
        // Two pointers serve both runs, as run.channels says how many count. A single sample
        // behind each is enough because the block has zero frames.
        const float* empty[2] = {silence, silence};
        deliverFrames(*recorder, empty, run.channels, 0); // an empty block changes nothing
        Access::deliverBlock(*recorder, run.first, right);
        finished.path = recorder->finishTake();
        checkQuickRecordingFile(finished.path, blockFrames, run.channels, run.first, right);
        lateStopAndError(*recorder);
        require(!recorder->isRecording() && Access::status(*recorder) == 0,
                "A healthy silent, sparse or stereo input was rejected during intentional stop.");
    }
}

// No block is delivered before the stop, so a file exists but holds no audio. The take is still
// refused, yet the message must not name a file, and after the discard it must be gone, unlike an
// interrupted take with audio.
void emptyInterruptedTake()
{
    TakeFileGuard held;
    auto recorder = std::make_unique<AudioRecorder>();
    auto device = std::make_unique<Device>();
    Access::startSyntheticTake(*recorder, *device);
    held.path = Access::heldPath(*recorder);
    Access::callback(*recorder).audioDeviceStopped();
    std::string message;
    try {
        recorder->finishTake();
    } catch (const std::exception& refusal) {
        message = refusal.what();
    }
    require(!recorder->isRecording() && message.find("interrupted take was not added") != std::string::npos
                && message.find("retained at:") == std::string::npos,
            "An empty interrupted quick take was accepted or promised an empty recovery file.");
    recorder->discardTake();
    require(!takeFileExists(held.path), "An empty interrupted quick take was not cleaned up.");
}

void cancellation()
{
    TakeFileGuard held;
    auto recorder = std::make_unique<AudioRecorder>();
    auto device = std::make_unique<Device>();
    Access::startSyntheticTake(*recorder, *device);
    held.path = Access::heldPath(*recorder);
    // The path was saved beforehand, since it is needed to prove the deletion. The stop that
    // follows must not turn a cancelled take into a device failure.
    recorder->discardTake();
    Access::callback(*recorder).audioDeviceStopped(); // a late callback after the cancel
    require(!recorder->isRecording() && !takeFileExists(held.path) && Access::status(*recorder) == 0,
            "Quick recording cancellation faulted or retained an unpromised temporary take.");
}

void invalidRates()
{
    const char* const accepted = "Quick recording accepted an invalid input rate before preparing its WAV.";
    // Zero, too low, too high and not a number. `rate` is a copy of the list's entry, so the fault
    // can swap 4,000 for a valid 48,000, which is then accepted and fails the check.
    for (double rate : {0.0, 4000.0, 384000.0, std::numeric_limits<double>::quiet_NaN()}) {
        if (rate == 4000.0 && selfCheckFault("quick.valid-rate"))
            rate = 48000.0;
        auto recorder = std::make_unique<AudioRecorder>();
        auto device = std::make_unique<Device>();
        device->sampleRate = rate;
        bool refused = false;
        try {
            Access::startSyntheticTake(*recorder, *device);
        } catch (const std::runtime_error&) {
            // Only a std::runtime_error counts as a refusal; another kind of exception leaves the
            // check.
            refused = true;
        }
        require(refused, accepted);
        // An empty held path shows that the refusal came before a take file was set up.
        require(!recorder->isRecording() && Access::heldPath(*recorder).empty(), accepted);
    }
}

} // namespace

void runQuickRecorderChecks()
{
    interruptedTakes();
    healthyStops();
    emptyInterruptedTake();
    cancellation();
    invalidRates();
}

} // namespace velmora::selfchecks
