#pragma once

// The quick audio recorder: records one take at a time from a chosen audio input into
// a 24-bit WAV file in the temporary folder, on a device of its own, independently of
// the arrangement engine. A take that was stopped, interrupted, changed, refused by the
// disk or longer than two hours is refused with a sentence rather than kept damaged.
// Message thread, except the device callbacks (engine/live/audio_recorder.cpp).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace juce {
class AudioIODeviceType;
}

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
// two-hour limit, writer and counter as the audio callback.
struct AudioRecorderTestAccess {
    struct Device {
        bool present = true;
        double sampleRate = 48000.0;
        std::uint32_t inputMask = 1; // active input channels, one bit each
    };
    static void setDevice(AudioRecorder& recorder, double sampleRate, std::uint32_t inputMask);
    static void openTake(AudioRecorder& recorder);
    static void aboutToStart(AudioRecorder& recorder, const Device& device);
    static void deviceStopped(AudioRecorder& recorder);
    static void deviceError(AudioRecorder& recorder);
    // One 128-frame block: channel 0 holds `first`, channel 1 `second`. Allocation-free.
    static void writeConstantBlock(AudioRecorder& recorder, float first, float second);
    static void setFramesWritten(AudioRecorder& recorder, std::uint64_t frames);
    static void setWriteFailed(AudioRecorder& recorder);
    static std::filesystem::path heldPath(const AudioRecorder& recorder);
};

// Reads a finished take back and checks its frame count, a 48,000 Hz rate, its channel
// count and every sample of channels 0 and 1 against the two values; throws otherwise.
void checkQuickRecordingFile(const std::filesystem::path& path, std::int64_t frames, int channels, float first,
                             float second);

} // namespace velmora
