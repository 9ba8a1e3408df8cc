// The quick audio recorder: its own device manager per take, the device callback that
// hands input blocks to a threaded WAV writer, and the checks that refuse a damaged take.

#include "engine/live/audio_recorder.h"
#include "engine/live/audio_recorder_test_device.h"
#include "platform/audio/jack_audio_device.h"
#include "platform/audio/jack_library.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace velmora {

namespace desktop {

// The take's file stream; a refused write, flush or seek raises the write-failure flag
// so that the take is refused instead of kept short.
class RecordingStream final : public juce::OutputStream {
public:
    // `failed` must outlive this stream, since the destructor may still raise it; nothing in this
    // class ever clears it.
    RecordingStream(std::unique_ptr<juce::FileOutputStream> stream, std::atomic<std::uint8_t>& failed)
        : file(std::move(stream)), writeFailed(&failed)
    {}
    ~RecordingStream() override
    {
        // Flushing by hand comes first because a write that fails while the file object is being
        // destroyed could no longer be reported. Data sits in the file's buffer, so a full disk
        // may show up only here.
        file->flush();
        if (file->failedToOpen() || file->getStatus().failed())
            writeFailed->store(1, std::memory_order_release);
        file.reset();
    }
    void flush() override
    {
        // flush() returns nothing, so the outcome is read from the stream's status instead.
        file->flush();
        if (file->getStatus().failed())
            writeFailed->store(1, std::memory_order_release);
    }
    bool setPosition(juce::int64 position) override
    {
        const bool done = file->setPosition(position);
        if (!done)
            writeFailed->store(1, std::memory_order_release);
        return done;
    }
    juce::int64 getPosition() override { return file->getPosition(); }
    bool write(const void* data, size_t bytes) override
    {
        const bool done = file->write(data, bytes);
        if (!done)
            writeFailed->store(1, std::memory_order_release);
        return done;
    }

private:
    std::unique_ptr<juce::FileOutputStream> file;
    std::atomic<std::uint8_t>* writeFailed;
};

} // namespace desktop

namespace {

constexpr double twoHoursSeconds = 7200.0;
// Bytes gathered before a disk write, so write() can succeed for data that only a later flush
// fails to store.
constexpr int fileBufferBytes = 32'768;
// Room between the device thread and the disk: about 5.5 s at 48 kHz, 1.4 s at 192 kHz. A disk
// that stalls for longer fills it, and append() then raises `overrun`.
constexpr int writerBufferFrames = 262'144;
constexpr int writerStopMilliseconds = 10'000;

// The numbers leave this file through AudioRecorderTestAccess::status(), so keep the values.
// `sound` is the one state from which fail() can move.
enum Status : std::uint32_t {
    sound = 0,
    deviceStopped = 1,
    deviceError = 2,
    deviceRestarted = 3,
    deviceChanged = 4,
    unusableBlock = 5,
};

// A new private file (0600, never an existing name or link) in the temporary folder;
// a name already there gets a number in brackets.
juce::File createTakeFile()
{
    const juce::File folder(std::filesystem::temp_directory_path().string());
    const juce::String name = "Velmora-take-" + juce::Uuid().toString();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const juce::File file = folder.getNonexistentChildFile(name, ".wav", true);
        // O_EXCL makes the check and the creation one step: if another process takes the name
        // after the lookup above, the open fails with EEXIST and the loop looks for a new name.
        const int fd = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            // The empty file stays behind to reserve the name; openTake() opens it again by path.
            return file;
        }
        // Another attempt helps against a taken name alone; a missing folder or a refused
        // permission would fail the same way 16 times.
        if (errno != EEXIST)
            break;
    }
    throw std::runtime_error("Cannot create the recording file.");
}

// Each take has a device manager of its own, which owns its device types; this lends
// it the one synthetic type that outlives every take.
class LentDeviceType final : public juce::AudioIODeviceType {
public:
    // `inner` must not be null. The base class is initialised first, so the type name is read
    // before the parameter is moved into the member of the same name.
    explicit LentDeviceType(std::shared_ptr<juce::AudioIODeviceType> inner)
        : juce::AudioIODeviceType(inner->getTypeName()), inner(std::move(inner))
    {}
    void scanForDevices() override { inner->scanForDevices(); }
    juce::StringArray getDeviceNames(bool wantInputNames) const override
    {
        return inner->getDeviceNames(wantInputNames);
    }
    int getDefaultDeviceIndex(bool forInput) const override { return inner->getDefaultDeviceIndex(forInput); }
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override
    {
        return inner->getIndexOfDevice(device, asInput);
    }
    bool hasSeparateInputsAndOutputs() const override { return inner->hasSeparateInputsAndOutputs(); }
    juce::AudioIODevice* createDevice(const juce::String& outputName, const juce::String& inputName) override
    {
        return inner->createDevice(outputName, inputName);
    }

private:
    // Shared with Impl::syntheticType: when a take's manager deletes this wrapper, the device type
    // itself lives on for the next take.
    std::shared_ptr<juce::AudioIODeviceType> inner;
};

} // namespace

// Two threads meet here. The message thread opens and closes takes; the device thread delivers
// blocks. `active` is the gate between them: the plain fields are set up while it is 0 and belong
// to the device thread while it is 1. Failures on the device thread are recorded in atomics, which
// finishTake() turns into sentences.
class AudioRecorder::Impl final : public juce::AudioIODeviceCallback {
public:
    Impl() : thread("Velmora recording") {}
    // closeDevice() destroys `writer` before the members go. Left to the member order,
    // `writeFailed` would die before the stream that still points to it.
    ~Impl() override { closeDevice(); }

    void audioDeviceIOCallbackWithContext(const float* const* inputs, int inputCount, float* const* outputs,
                                          int outputCount, int frames,
                                          const juce::AudioIODeviceCallbackContext&) override
    {
        // Output buffers may arrive with stale content, so they are silenced before anything else,
        // whether or not a take records.
        for (int c = 0; c < outputCount; ++c)
            if (outputs != nullptr && outputs[c] != nullptr && frames > 0)
                juce::FloatVectorOperations::clear(outputs[c], frames);
        if (const std::optional<std::uint32_t> frame = jackCycleFrame())
            placeBlock(inputs, inputCount, frames, *frame);
        else
            writeBlock(inputs, inputCount, frames);
    }
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override
    {
        if (device == nullptr)
            aboutToStart(false, 0.0, {});
        else
            aboutToStart(true, device->getCurrentSampleRate(), device->getActiveInputChannels());
    }
    void audioDeviceStopped() override
    {
        // closeDevice() clears `active` before it removes the callback, so the stop it causes
        // itself is not counted; one that arrives while `active` is set interrupts the take.
        if (active.load(std::memory_order_acquire) != 0)
            fail(deviceStopped);
    }
    void audioDeviceError(const juce::String&) override
    {
        if (active.load(std::memory_order_acquire) != 0)
            fail(deviceError);
    }

    // One start belongs to each take, the one that registering the callback brings. A second means
    // that the device was stopped and started in between, so time is missing from the take.
    void aboutToStart(bool present, double rate, const juce::BigInteger& inputs) noexcept
    {
        if (active.load(std::memory_order_acquire) == 0)
            return;
        // A WAV file has one rate and one channel count, so the device must come up exactly as it
        // was when the take opened. A take opened at 44,100 Hz that sees a start at 48,000 Hz ends
        // as `deviceChanged`.
        if (!present || !std::isfinite(rate) || rate != sampleRate || inputs != activeInputs)
            fail(deviceChanged);
        else if (firstStartSeen.exchange(1, std::memory_order_acq_rel) != 0)
            fail(deviceRestarted);
    }

    void fail(std::uint32_t code) noexcept
    {
        // The exchange succeeds only from `sound`, so the first cause is kept: an error (2)
        // followed by a stop (1) remains 2.
        std::uint32_t expected = sound;
        status.compare_exchange_strong(expected, code, std::memory_order_acq_rel);
    }

    // Device thread (or the self-check hook): never allocates, locks or throws.
    void writeBlock(const float* const* inputs, int inputCount, int frames) noexcept
    {
        if (!takesBlocks(frames))
            return;
        if (!usableBlock(inputs, inputCount, frames)) {
            fail(unusableBlock);
            return;
        }
        append(inputs, frames);
    }

    // Device thread, for a device that names each cycle's server frame (JACK): the block
    // goes where that frame lies in the take, which therefore runs on the server's clock
    // from its first frame on. Cycles this client missed become silence, so what follows
    // them keeps its place against what other clients of the server played meanwhile.
    // Each block waits one cycle: a client that runs late may run a cycle twice, the
    // first time with an older cycle's input, and the later run is the one that holds
    // this frame's. Never allocates, locks or throws.
    void placeBlock(const float* const* inputs, int inputCount, int frames, std::uint32_t frame) noexcept
    {
        if (!takesBlocks(frames))
            return;
        if (!usableBlock(inputs, inputCount, frames)) {
            fail(unusableBlock);
            return;
        }
        if (heldFrames > 0) {
            // The signed difference survives the wrap of the 32-bit frame counter: held at
            // 4294967291 and now at 5 gives 10, not a huge step back.
            const auto ahead = static_cast<std::int32_t>(frame - heldFrame);
            if (ahead > 0) {
                // The held block is cut where the new one begins. 128 frames held at 1000 with the
                // next block at 1064 leave 64 to write.
                releaseHeld(ahead);
            } else {
                // With a block held at 1000, a run that names 1000 or an earlier frame is stored
                // at 1000, so the take's position cannot step back.
                heldFrames = 0; // this later run replaces it
                frame = heldFrame;
            }
        }
        // By now nothing is held, so a block too large for the buffers can be written at once
        // without overtaking an earlier one.
        if (frames <= holdCapacity)
            hold(inputs, frames, frame);
        else
            placeAt(frame, inputs, frames);
    }

    bool takesBlocks(int frames) const noexcept
    {
        // An empty block is passed over without harm, whereas a negative count gets through here
        // and makes usableBlock() fail the take.
        return active.load(std::memory_order_acquire) != 0 && healthy() && frames != 0;
    }
    bool healthy() const noexcept
    {
        // After the first failure no further block is accepted, so the file holds the beginning of
        // the take and not pieces from after the fault.
        return status.load(std::memory_order_acquire) == sound && writer != nullptr
            && overrun.load(std::memory_order_acquire) == 0 && writeFailed.load(std::memory_order_acquire) == 0;
    }
    bool usableBlock(const float* const* inputs, int inputCount, int frames) const noexcept
    {
        // The writer reads one pointer for each of the file's channels, so a differing count or a
        // null channel would make it read memory that is not there.
        bool usable = frames > 0 && inputs != nullptr && inputCount == activeChannelCount;
        for (int c = 0; usable && c < inputCount; ++c)
            usable = inputs[c] != nullptr;
        return usable;
    }

    // Hands `frames` frames to the writer within the two-hour limit; false once refused.
    bool append(const float* const* channels, int frames) noexcept
    {
        // At 48 kHz the limit is 345,600,000 frames. A block that ends exactly there is accepted;
        // one that would cross it is refused whole.
        const auto limit = static_cast<std::uint64_t>(sampleRate * twoHoursSeconds);
        const std::uint64_t written = framesWritten.load(std::memory_order_acquire);
        if (written + static_cast<std::uint64_t>(frames) > limit) {
            overrun.store(1, std::memory_order_release);
            return false;
        }
        // This queues the samples without waiting for the disk and returns false when the queue
        // lacks room. Both refusals share `overrun`, which is why finishTake() names both causes
        // in one sentence.
        if (!writer->write(channels, frames)) {
            overrun.store(1, std::memory_order_release);
            return false;
        }
        // Counts frames accepted into the queue, silence included; they may not have reached the
        // disk yet.
        framesWritten.fetch_add(static_cast<std::uint64_t>(frames), std::memory_order_acq_rel);
        return true;
    }

    // The device's buffers are valid only during the callback, so the samples are copied. `frames`
    // must not exceed holdCapacity.
    void hold(const float* const* inputs, int frames, std::uint32_t frame) noexcept
    {
        for (int c = 0; c < activeChannelCount; ++c)
            std::copy(inputs[c], inputs[c] + frames, heldChannels[c]);
        heldFrames = frames;
        heldFrame = frame;
    }

    // Writes the held block, no more of it than `room` frames (the next block's start).
    void releaseHeld(std::int32_t room) noexcept
    {
        const int frames = std::min(heldFrames, room);
        // Clearing the count marks the buffers as free; `heldFrame` and the samples stay intact
        // for the call below.
        heldFrames = 0;
        const float* channels[2] = {heldChannels[0], heldChannels[1]};
        placeAt(heldFrame, channels, frames);
    }

    // Writes `frames` frames that the server heard from `frame` on: silence first for
    // the frames since the last ones written, none of what was written already.
    void placeAt(std::uint32_t frame, const float* const* channels, int frames) noexcept
    {
        if (!placed) {
            placed = true;
            nextFrame = frame;
            // The frame is stored before the flag is released, so a reader in takeStartFrame()
            // that sees the flag also sees the frame.
            firstFrame.store(frame, std::memory_order_relaxed);
            firstFrameKnown.store(1, std::memory_order_release);
        }
        // Positive when frames are missing, negative when the block overlaps what is written. With
        // nextFrame at 1128, a block at 1256 gets 128 frames of silence first; 128 frames at 1064
        // lose their first 64.
        auto gap = static_cast<std::int32_t>(frame - nextFrame);
        const int skip =
            gap < 0 ? static_cast<int>(std::min<std::int64_t>(-static_cast<std::int64_t>(gap), frames)) : 0;
        // Silence goes out in pieces no larger than the silent buffer: a gap of 20,000 becomes
        // 8192, 8192 and 3616 frames. A refusal ends the placing, and `overrun` then keeps later
        // blocks out.
        for (; gap > 0; gap -= std::min(gap, holdCapacity))
            if (!append(silentChannels, std::min(gap, holdCapacity)))
                return;
        // A block that lies wholly in the past has skip equal to frames and writes nothing.
        if (frames > skip) {
            const float* from[2] = {channels[0] + skip, activeChannelCount > 1 ? channels[1] + skip : nullptr};
            if (!append(from, frames - skip))
                return;
        }
        const std::uint32_t end = frame + static_cast<std::uint32_t>(frames); // the server's frames wrap
        // The position moves forward only; an old block must not pull it back, or the next one
        // would be written over again as new.
        if (static_cast<std::int32_t>(end - nextFrame) > 0)
            nextFrame = end;
    }

    // The caller must have closed the previous take and set sampleRate, activeInputs and
    // activeChannelCount. A throw can leave a file, a writer or a running thread behind, so
    // callers answer it with closeDevice(); the file stays in `takePath` until it is deleted.
    void openTake()
    {
        if (!std::isfinite(sampleRate) || sampleRate < 8000.0 || sampleRate > 192000.0
            || (activeChannelCount != 1 && activeChannelCount != 2))
            throw std::runtime_error("Choose a mono or stereo input running at 8–192 kHz.");
        const juce::File file = createTakeFile();
        takePath = file.getFullPathName().toStdString();
        auto stream = std::make_unique<juce::FileOutputStream>(file, fileBufferBytes);
        if (stream->failedToOpen() || stream->getStatus().failed())
            throw std::runtime_error("Cannot create the recording file.");
        // Cleared before the writer exists, because writing the WAV header can already fail;
        // clearing it with the other flags below would lose that failure.
        writeFailed.store(0, std::memory_order_release);
        auto recording = std::make_unique<desktop::RecordingStream>(std::move(stream), writeFailed);
        juce::WavAudioFormat wav;
        // The writer takes over the stream only on success. On null, `recording` still owns it and
        // frees it.
        std::unique_ptr<juce::AudioFormatWriter> fileWriter(
            wav.createWriterFor(recording.get(), sampleRate, static_cast<unsigned>(activeChannelCount), 24, {}, 0));
        if (fileWriter == nullptr)
            throw std::runtime_error("Cannot create the recording writer.");
        recording.release(); // the writer owns the stream now
        // The threaded writer empties its queue on this thread, so the thread has to run before
        // blocks arrive.
        if (!thread.isThreadRunning() && !thread.startThread())
            throw std::runtime_error("Cannot start the audio recording writer.");
        writer =
            std::make_unique<juce::AudioFormatWriter::ThreadedWriter>(fileWriter.release(), thread, writerBufferFrames);
        // One allocation holds two channels, the second starting at sample 8192, even for mono. It
        // is made here so that the device thread need not allocate, and the pointers are derived
        // anew because assign() may move the storage.
        const auto roomSamples = static_cast<std::size_t>(holdCapacity) * 2;
        heldSamples.assign(roomSamples, 0.0f);
        silentSamples.assign(roomSamples, 0.0f);
        for (int c = 0; c < 2; ++c) {
            heldChannels[c] = heldSamples.data() + static_cast<std::size_t>(c * holdCapacity);
            silentChannels[c] = silentSamples.data() + static_cast<std::size_t>(c * holdCapacity);
        }
        heldFrames = 0;
        placed = false;
        firstFrameKnown.store(0, std::memory_order_release);
        framesWritten.store(0, std::memory_order_release);
        overrun.store(0, std::memory_order_release);
        status.store(sound, std::memory_order_release);
        firstStartSeen.store(0, std::memory_order_release);
        // Taken before the callback is registered, so the first samples arrive somewhat later than
        // this time.
        startSeconds = juce::Time::getMillisecondCounterHiRes() / 1000.0;
        recording_ = true;
        // Must stay last: the release publishes the plain fields set above to the device thread,
        // which reads `active` with acquire before it touches them.
        active.store(1, std::memory_order_release);
    }

    // Ends a take and also cleans up after a failed start. Calling it again does nothing more,
    // which the destructors rely on. Counters and failure flags are left as they are, for
    // finishTake() to read afterwards.
    void closeDevice() noexcept
    {
        // Comes first so that the stop caused by removing the callback is not mistaken for a
        // device failure.
        active.store(0, std::memory_order_release);
        if (manager != nullptr) {
            manager->removeAudioCallback(this);
            manager->closeAudioDevice();
            manager.reset();
        }
        // No callback runs any more: the block still waiting for the next cycle is written.
        if (heldFrames > 0 && healthy())
            releaseHeld(heldFrames);
        // Drops a block held by a take that had already failed.
        heldFrames = 0;
        recording_ = false;
        // Before the thread stops, since the writer is registered with it. The stream's last flush
        // happens here and may still raise `writeFailed`.
        writer.reset(); // writes what is queued and finalises the file
        thread.stopThread(writerStopMilliseconds);
    }

    // Deletes the take file unless it was handed out.
    void deleteHeldFile() noexcept
    {
        if (takePath.empty())
            return;
        // An error is ignored: the file may be gone already, and callers such as the destructor
        // could do nothing about it.
        std::error_code ignored;
        std::filesystem::remove(takePath, ignored);
        takePath.clear();
    }

    std::unique_ptr<juce::AudioDeviceManager> manager;
    std::shared_ptr<juce::AudioIODeviceType> syntheticType;
    AudioRecorder::InputSelection selection;
    // Declared before `writer`, which refers to it, so that it is destroyed after it.
    juce::TimeSliceThread thread;
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> writer;
    // Non-empty means that the recorder owns the file and will delete it; clearing it is how
    // ownership passes to the user.
    std::filesystem::path takePath;
    std::atomic<std::uint64_t> framesWritten{0};
    std::atomic<std::uint8_t> overrun{0};
    std::atomic<std::uint8_t> writeFailed{0};
    std::atomic<std::uint32_t> status{sound};
    // 1 from the end of openTake() until closeDevice(). Callbacks outside that span leave the
    // take's state alone.
    std::atomic<std::uint8_t> active{0};
    std::atomic<std::uint8_t> firstStartSeen{0};
    // The server frame of the take's first frame, once a block placed by frames is written.
    std::atomic<std::uint32_t> firstFrame{0};
    std::atomic<std::uint8_t> firstFrameKnown{0};
    // Placing by server frames: the device thread's own while a take records.
    static constexpr int holdCapacity = 8192; // a larger block is written at once
    std::vector<float> heldSamples, silentSamples;
    float* heldChannels[2] = {nullptr, nullptr};
    const float* silentChannels[2] = {nullptr, nullptr};
    int heldFrames = 0;
    std::uint32_t heldFrame = 0;
    std::uint32_t nextFrame = 0; // the server frame after the last one written
    bool placed = false;
    juce::BigInteger activeInputs;
    // The non-zero default lets recordedSeconds() return 0 before the first take instead of
    // dividing by zero.
    double sampleRate = 44'100.0;
    double startSeconds = 0.0;
    int activeChannelCount = 0;
    // Stays true after a device failure until the take is closed, so the failure can still be
    // reported by finishTake().
    bool recording_ = false;
};

AudioRecorder::AudioRecorder() : pimpl(std::make_unique<Impl>()) {}

AudioRecorder::~AudioRecorder()
{
    // The writer has to close the file before it can be deleted; in the other order it would still
    // be writing to a removed file.
    pimpl->closeDevice();
    pimpl->deleteHeldFile();
}

void AudioRecorder::useSyntheticDeviceType(std::unique_ptr<juce::AudioIODeviceType> type)
{
    if (pimpl->recording_)
        throw std::runtime_error("Finish the audio take before changing its input.");
    // A null type clears the earlier one, and later takes use the system's devices again.
    pimpl->syntheticType = std::shared_ptr<juce::AudioIODeviceType>(std::move(type));
}

AudioRecorder::InputSelection AudioRecorder::input() const
{
    return pimpl->selection;
}

void AudioRecorder::setInput(const InputSelection& selection)
{
    if (pimpl->recording_)
        throw std::runtime_error("Finish the audio take before changing its input.");
    if (selection.channels != 1 && selection.channels != 2)
        throw std::invalid_argument("Choose mono or stereo audio recording.");
    // Both names or neither: a type without a device, or the reverse, identifies no input. Whether
    // the device exists is checked only when a take starts.
    if (selection.deviceType.empty() != selection.deviceName.empty())
        throw std::invalid_argument("Choose a complete input device or the system default input.");
    pimpl->selection = selection;
}

void AudioRecorder::startTake(double countInSeconds)
{
    Impl& d = *pimpl;
    if (d.recording_)
        throw std::runtime_error("An audio take is already recording.");
    // Zero is the one value accepted; NaN is refused too.
    if (!(countInSeconds == 0.0))
        throw std::invalid_argument("Start audio recording without a count-in.");
    // A failed start or a take without audio may have left its file behind; it is removed before a
    // new path replaces the old one.
    d.closeDevice();
    d.deleteHeldFile();
    // Always throws. The code after each refuse() depends on that, for example when it uses `type`
    // or `device` without another null check.
    const auto refuse = [&d](const std::string& message) {
        d.closeDevice();
        throw std::runtime_error(message);
    };
    quietJackLibraryMessages();
    d.manager = std::make_unique<SystemAudioDeviceManager>();
    // Added before the manager is asked for its types: JUCE creates the system's own only while
    // its list is empty, so the synthetic type stands alone.
    if (d.syntheticType != nullptr)
        d.manager->addAudioDeviceType(std::make_unique<LentDeviceType>(d.syntheticType));
    const AudioRecorder::InputSelection chosen = d.selection;
    juce::String error;
    if (!chosen.deviceName.empty()) {
        juce::AudioIODeviceType* type = nullptr;
        for (juce::AudioIODeviceType* candidate : d.manager->getAvailableDeviceTypes())
            if (candidate->getTypeName().toStdString() == chosen.deviceType)
                type = candidate;
        if (type == nullptr)
            refuse("The selected audio input driver is unavailable. Choose another input.");
        // JUCE device types need a scan before they can list names, and a fresh one also notices a
        // device unplugged since it was chosen.
        type->scanForDevices();
        if (!type->getDeviceNames(true).contains(juce::String(chosen.deviceName)))
            refuse("The selected audio input is disconnected. Reconnect it or choose another input.");
        juce::XmlElement setup("DEVICESETUP");
        setup.setAttribute("deviceType", juce::String(chosen.deviceType));
        setup.setAttribute("audioInputDeviceName", juce::String(chosen.deviceName));
        // The string is a binary mask of channels: "1" is the first input, "11" the first two.
        setup.setAttribute("audioDeviceInChans", chosen.channels == 1 ? "1" : "11");
        setup.setAttribute("audioDeviceOutChans", "0");
        // The final false forbids falling back to the default device, so a take cannot come from
        // an input the user did not choose.
        error = d.manager->initialise(chosen.channels, 0, &setup, false);
    } else {
        error = d.manager->initialiseWithDefaultDevices(chosen.channels, 0);
    }
    if (error.isNotEmpty())
        refuse(error.toStdString());
    juce::AudioIODevice* device = d.manager->getCurrentAudioDevice();
    if (device == nullptr)
        refuse("No audio input device is available. Check microphone permissions.");
    // What the device really opened with, not what was asked for. These values go into the WAV
    // header and are compared at each start.
    d.sampleRate = device->getCurrentSampleRate();
    d.activeInputs = device->getActiveInputChannels();
    d.activeChannelCount = d.activeInputs.countNumberOfSetBits();
    if (d.activeChannelCount != chosen.channels)
        refuse("This input does not provide the requested channels. Choose mono or another input device.");
    try {
        // openTake() must come before the callback is added. Adding it delivers the first start,
        // which is ignored and not counted while `active` is 0; a later restart would then pass
        // for the first one.
        d.openTake();
        d.manager->addAudioCallback(&d);
    } catch (...) {
        d.closeDevice();
        throw;
    }
}

bool AudioRecorder::isRecording() const
{
    return pimpl->recording_;
}

double AudioRecorder::recordedSeconds() const
{
    // 96,000 frames at 48 kHz give 2 s. The count includes inserted silence and keeps its value
    // after the take ends.
    return static_cast<double>(pimpl->framesWritten.load(std::memory_order_acquire)) / pimpl->sampleRate;
}

double AudioRecorder::takeStartSeconds() const
{
    return pimpl->startSeconds;
}

std::optional<std::uint32_t> AudioRecorder::takeStartFrame() const
{
    // The acquire pairs with the release in placeAt(), which is why the frame itself can be read
    // relaxed.
    if (pimpl->firstFrameKnown.load(std::memory_order_acquire) == 0)
        return std::nullopt;
    return pimpl->firstFrame.load(std::memory_order_relaxed);
}

std::filesystem::path AudioRecorder::finishTake()
{
    Impl& d = *pimpl;
    if (!d.recording_)
        throw std::runtime_error("No audio take is recording.");
    // Closing comes before the checks: it writes the held block and the queue, and only then are
    // the frame count and `writeFailed` final.
    d.closeDevice();
    const std::uint64_t frames = d.framesWritten.load(std::memory_order_acquire);
    // A refused take hands its finalised prefix to the user: nothing recorded is lost,
    // and from then on neither discardTake nor the destructor deletes it.
    const auto refuse = [&d, frames](std::string message, const char* advice) {
        // Without frames there is nothing to keep, so the path stays held and the file is deleted
        // with the next start, discard or destruction.
        if (frames > 0 && !d.takePath.empty()) {
            message += " The recorded portion is retained at: " + d.takePath.string() + advice;
            d.takePath.clear();
        }
        throw std::runtime_error(message);
    };
    // When several failures coincide, the first check wins: disk errors before overrun, overrun
    // before device trouble.
    if (d.writeFailed.load(std::memory_order_acquire) != 0)
        refuse("The recording could not be written completely. Check disk space and permissions; "
               "the incomplete take was not added.",
               " Import it and check its end manually.");
    if (d.overrun.load(std::memory_order_acquire) != 0)
        refuse("The recording exceeded disk throughput or two hours. The incomplete take was not added.",
               " Import it and check its end manually.");
    if (d.status.load(std::memory_order_acquire) != sound)
        refuse("The audio input stopped, reported an error or changed during recording. The "
               "interrupted take was not added.",
               " Import it and check its timing manually, or reconnect the input and record again.");
    // The exchange empties `takePath`, so the recorder no longer deletes the file it returns.
    if (frames > 0)
        return std::exchange(d.takePath, {});
    throw std::runtime_error(
        "The input device did not deliver any audio. Check the selected input and microphone permissions.");
}

void AudioRecorder::discardTake()
{
    pimpl->closeDevice();
    pimpl->deleteHeldFile();
}

std::vector<std::pair<std::string, std::string>> enumerateAudioInputDevices()
{
    quietJackLibraryMessages();
    // A temporary manager used just to list types; no device is opened through it here.
    SystemAudioDeviceManager manager;
    std::vector<std::pair<std::string, std::string>> found;
    for (juce::AudioIODeviceType* type : manager.getAvailableDeviceTypes()) {
        type->scanForDevices();
        for (const juce::String& name : type->getDeviceNames(true))
            found.emplace_back(type->getTypeName().toStdString(), name.toStdString());
    }
    return found;
}

// ---- self-check hooks --------------------------------------------------------------------

void AudioRecorderTestAccess::setDevice(AudioRecorder& recorder, double sampleRate, std::uint32_t inputMask)
{
    AudioRecorder::Impl& d = *recorder.pimpl;
    d.sampleRate = sampleRate;
    // Each set bit is one input: mask 5 means inputs 0 and 2, hence two channels. Widening to 64
    // bits keeps bit 31 from becoming a sign.
    d.activeInputs = juce::BigInteger(static_cast<juce::int64>(inputMask));
    d.activeChannelCount = d.activeInputs.countNumberOfSetBits();
}

void AudioRecorderTestAccess::openTake(AudioRecorder& recorder)
{
    AudioRecorder::Impl& d = *recorder.pimpl;
    if (d.recording_)
        throw std::runtime_error("An audio take is already recording.");
    d.closeDevice();
    d.deleteHeldFile();
    try {
        d.openTake();
    } catch (...) {
        d.closeDevice();
        throw;
    }
}

void AudioRecorderTestAccess::aboutToStart(AudioRecorder& recorder, juce::AudioIODevice* device)
{
    recorder.pimpl->audioDeviceAboutToStart(device);
}

void AudioRecorderTestAccess::startSyntheticTake(AudioRecorder& recorder, Device& device)
{
    AudioRecorder::Impl& d = *recorder.pimpl;
    // The rate and inputs must be in place before openTake(), which builds the file from them.
    d.sampleRate = device.getCurrentSampleRate();
    d.activeInputs = device.getActiveInputChannels();
    d.activeChannelCount = d.activeInputs.countNumberOfSetBits();
    openTake(recorder);
    // Uses up the one start a take is allowed, so the next start delivered reports 3, or 4 if the
    // rate or inputs changed.
    d.audioDeviceAboutToStart(&device);
}

juce::AudioIODeviceCallback& AudioRecorderTestAccess::callback(AudioRecorder& recorder)
{
    return *recorder.pimpl;
}

void AudioRecorderTestAccess::deviceStopped(AudioRecorder& recorder)
{
    recorder.pimpl->audioDeviceStopped();
}

void AudioRecorderTestAccess::deviceError(AudioRecorder& recorder)
{
    recorder.pimpl->audioDeviceError("test");
}

void AudioRecorderTestAccess::deliverBlock(AudioRecorder& recorder, float first, float second)
{
    float a[128], b[128];
    for (int i = 0; i < 128; ++i) {
        a[i] = first;
        b[i] = second;
    }
    // Both channels are always filled, but the count passed below limits a mono take to the first.
    const float* channels[2] = {a, b};
    float* noOutputs[1] = {nullptr};
    recorder.pimpl->audioDeviceIOCallbackWithContext(channels, recorder.pimpl->activeChannelCount, noOutputs, 0, 128,
                                                     {});
}

void AudioRecorderTestAccess::deliverBlockAt(AudioRecorder& recorder, std::uint32_t frame, float first, float second)
{
    float a[128], b[128];
    std::fill(a, a + 128, first);
    std::fill(b, b + 128, second);
    const float* channels[2] = {a, b};
    // The block is held for one cycle, so the count lags: after blocks at 0 and 128 it reads 128,
    // and closing the take brings it to 256.
    recorder.pimpl->placeBlock(channels, recorder.pimpl->activeChannelCount, 128, frame);
}

void AudioRecorderTestAccess::setFramesWritten(AudioRecorder& recorder, std::uint64_t frames)
{
    // Moves the counter without writing audio, which brings the two-hour limit within reach. At 48
    // kHz, 345,599,872 leaves room for exactly one more 128-frame block.
    recorder.pimpl->framesWritten.store(frames, std::memory_order_release);
}

void AudioRecorderTestAccess::setWriteFailed(AudioRecorder& recorder)
{
    recorder.pimpl->writeFailed.store(1, std::memory_order_release);
}

std::uint32_t AudioRecorderTestAccess::status(const AudioRecorder& recorder)
{
    return recorder.pimpl->status.load(std::memory_order_acquire);
}

std::filesystem::path AudioRecorderTestAccess::heldPath(const AudioRecorder& recorder)
{
    return recorder.pimpl->takePath;
}

void checkQuickRecordingFile(const std::filesystem::path& path, std::int64_t frames, int channels, float first,
                             float second)
{
    juce::WavAudioFormat wav;
    // The true makes JUCE delete the input stream if no reader can be created.
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(new juce::FileInputStream(juce::File(path.string())), true));
    // The length comes from the header, which is correct only once the writer has been destroyed,
    // so the take must be finished first.
    if (reader == nullptr || reader->lengthInSamples != frames || reader->sampleRate != 48000.0
        || static_cast<int>(reader->numChannels) != channels)
        throw std::runtime_error("Quick recording lost its valid prefix or finalized WAV metadata.");
    juce::AudioBuffer<float> buffer(channels, static_cast<int>(frames));
    if (!reader->read(&buffer, 0, static_cast<int>(frames), 0, true, true))
        throw std::runtime_error("Could not read the quick recording prefix.");
    // The tolerance covers 24-bit rounding: one step is about 1.2e-7, so 1e-6 allows roughly
    // eight.
    for (int c = 0; c < std::min(channels, 2); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (std::abs(buffer.getSample(c, i) - (c == 0 ? first : second)) >= 1e-6f)
                throw std::runtime_error("Quick recording changed the retained samples.");
}

} // namespace velmora
