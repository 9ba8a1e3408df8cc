#pragma once

// The quick audio recorder: records one take at a time from a chosen audio input into
// a 24-bit WAV file in the temporary folder, on a device of its own, independently of
// the arrangement engine. A take that was stopped, interrupted, changed, refused by the
// disk or longer than two hours is refused with a sentence; whatever it wrote before
// stays on disk and the sentence names where.
// Message thread, except the device callbacks (engine/live/audio_recorder.cpp).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace juce {
class AudioIODevice;
class AudioIODeviceCallback;
class AudioIODeviceType;
} // namespace juce

namespace velmora {

class AudioRecorder {
public:
    class Impl;

    struct InputSelection {
        std::string deviceType; // both names empty: the system default input
        std::string deviceName;
        std::int32_t channels = 1; // 1 or 2

        bool operator==(const InputSelection&) const = default;
    };

    AudioRecorder();
    // Closes the device and deletes a take file that was never handed out.
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Replaces every device type of the takes to come by this one (self-checks and
    // tests record from a device of their own); refused while a take records.
    void useSyntheticDeviceType(std::unique_ptr<juce::AudioIODeviceType> type);

    InputSelection input() const;
    void setInput(const InputSelection& selection);
    void startTake(double countInSeconds);
    bool isRecording() const;
    double recordedSeconds() const;
    double takeStartSeconds() const;
    // On a device that counts the server's frames (JACK): the server frame of the take's
    // first frame, from which the take runs on the server's clock (cycles the recorder
    // missed are silence in it); none before the first frame is written or elsewhere.
    std::optional<std::uint32_t> takeStartFrame() const;
    // The finished file, which from now on belongs to the caller; throws otherwise.
    std::filesystem::path finishTake();
    // Closes the device and deletes the take file the recorder still holds.
    void discardTake();

private:
    friend struct AudioRecorderTestAccess;
    std::unique_ptr<Impl> pimpl;
};

// Every input device of every device type: (device type name, device name).
std::vector<std::pair<std::string, std::string>> enumerateAudioInputDevices();

// Device-free hooks for self-checks and tests: a take fed through the same checks,
// two-hour limit, writer and counter as the audio callback. No device is opened; the
// caller delivers every device callback itself on its own thread.
struct AudioRecorderTestAccess {
    // A synthetic input device whose rate and inputs the caller changes between steps
    // (engine/live/audio_recorder_test_device.h).
    class Device;

    static void setDevice(AudioRecorder& recorder, double sampleRate, std::uint32_t inputMask);
    static void openTake(AudioRecorder& recorder);
    // The recorder's own device-start notification; null is a start without a device.
    static void aboutToStart(AudioRecorder& recorder, juce::AudioIODevice* device);
    // Takes the device's rate and inputs, opens the take and delivers its first start.
    static void startSyntheticTake(AudioRecorder& recorder, Device& device);
    // The recorder's device callback, for injecting stops, errors and odd blocks.
    static juce::AudioIODeviceCallback& callback(AudioRecorder& recorder);
    static void deviceStopped(AudioRecorder& recorder);
    static void deviceError(AudioRecorder& recorder);
    // One 128-frame block through the audio callback with the take's channel count:
    // channel 0 holds `first`, channel 1 `second`. Allocation-free.
    static void deliverBlock(AudioRecorder& recorder, float first, float second);
    // The same block as a device that counts the server's frames delivers it, the
    // cycle starting at the server's `frame`. Allocation-free.
    static void deliverBlockAt(AudioRecorder& recorder, std::uint32_t frame, float first, float second);
    static void setFramesWritten(AudioRecorder& recorder, std::uint64_t frames);
    static void setWriteFailed(AudioRecorder& recorder);
    // 0 healthy; 1 stopped, 2 error, 3 restarted, 4 changed or missing, 5 unusable input.
    static std::uint32_t status(const AudioRecorder& recorder);
    static std::filesystem::path heldPath(const AudioRecorder& recorder);
};

// Reads a finished take back and checks its frame count, a 48,000 Hz rate, its channel
// count and every sample of channels 0 and 1 against the two values; throws otherwise.
void checkQuickRecordingFile(const std::filesystem::path& path, std::int64_t frames, int channels, float first,
                             float second);

} // namespace velmora
