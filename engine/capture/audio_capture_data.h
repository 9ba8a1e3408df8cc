#pragma once

// The shared state of one audio take: the rings the audio thread fills and the
// take's own disk-writer thread drains, the pass tables, the live overviews and the
// status every side sets. The audio-thread members (captureBlock, openPass,
// closePass, fail) never allocate, lock, wait or throw. No JUCE.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/capture/audio_capture_types.h"
#include "engine/capture/audio_take_rules.h"

namespace velmora {

struct RenderReservation;

// One sub-block the audio thread copied into the sample ring.
struct CaptureBlockDescriptor {
    std::uint64_t firstFrame = 0; // frames since the capture began
    std::uint64_t deviceClock = 0;
    std::uint64_t transportPosition = 0;
    std::int32_t frameCount = 0;
    std::uint32_t reserved = 0; // always 0
};

// One pass as the audio thread keeps it (only closed, non-empty passes are counted).
struct AudioCapturePass {
    std::uint64_t startClock = 0; // device clock at the pass start
    std::uint64_t endClock = 0; // device clock at the pass end
    std::uint64_t startTransport = 0; // transport position at the pass start, samples
    std::int64_t startTick = 0;
    std::int64_t endTick = 0;
    std::uint8_t complete = 0;
};

// The states of a published pass.
enum class PublishedPassState : std::int32_t { none = 0, open = 1, cutShort = 2, complete = 3 };

// One entry of the pass table the main thread reads while the take runs. The audio
// thread writes the fields, then the state with release order; a reader reads the
// state, the fields and the state again and keeps the entry only when both agree.
struct PublishedCapturePass {
    std::atomic<std::uint64_t> startClock{0};
    std::atomic<std::uint64_t> endClock{0};
    std::atomic<std::uint64_t> startTransport{0};
    std::atomic<std::int64_t> startTick{0};
    std::atomic<std::int64_t> endTick{0};
    std::atomic<std::int32_t> state{0}; // PublishedPassState
};

// A copy of one published entry; state 0 when it changed while it was read.
struct PublishedPassCopy {
    AudioCapturePass pass; // complete is 1 for state complete
    std::int32_t state = 0;
};

// A prepared audio take: a movable handle on the shared capture data. Releasing a
// non-empty handle (destroying it or assigning over it) first marks the data
// abandoned, so that the writer thread and the audio thread end it with status 1.
class PreparedAudioCapture {
public:
    struct Data;

    PreparedAudioCapture() noexcept = default;
    explicit PreparedAudioCapture(std::shared_ptr<Data> data) noexcept;
    PreparedAudioCapture(PreparedAudioCapture&& other) noexcept;
    PreparedAudioCapture& operator=(PreparedAudioCapture&& other) noexcept;
    PreparedAudioCapture(const PreparedAudioCapture&) = delete;
    PreparedAudioCapture& operator=(const PreparedAudioCapture&) = delete;
    ~PreparedAudioCapture();

    // The request's bounds, or the defaults for an empty handle.
    RecordingBounds bounds() const;
    bool empty() const noexcept { return capture == nullptr; }
    const std::shared_ptr<Data>& data() const noexcept { return capture; }
    // Hands the data over without abandoning it (the engine taking the capture); the handle is empty after.
    std::shared_ptr<Data> release() noexcept;

private:
    void abandon() noexcept;

    std::shared_ptr<Data> capture;
};

struct PreparedAudioCapture::Data {
    static constexpr std::uint64_t ringFrames = 65536; // frames per unique channel
    static constexpr std::uint64_t descriptorCapacity = 65536;
    static constexpr std::int64_t longestSubBlock = 65536;
    static constexpr std::uint32_t passCapacity = 256;
    static constexpr std::uint64_t reservationUnit = 131072; // bytes per destination, per 2 channels, and 20 more

    // Validates the request (its refusals pass through) and reserves the
    // recording budget; a lack of memory is refused with the recording sentence.
    explicit Data(const AudioCaptureRequest& request);
    ~Data();
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;

    // Audio thread. Copies frames [offset, offset + frames) of the unique channels
    // (channels holds the device block's channelCount input channels) into the ring
    // and describes them; in the tail the count is cut to the tail target. Returns the frames captured, or minus the
    // status code when the capture failed (callers ignore it).
    std::int64_t captureBlock(const float* const* channels, std::int32_t channelCount, std::int64_t offset,
                              std::int64_t frames, std::uint64_t deviceClock, std::uint64_t transportPosition,
                              bool transportRunning) noexcept;
    // Audio thread. Opens the next pass; false (status 9, finished) when one is open
    // or every pass is used.
    bool openPass(std::uint64_t deviceClock, std::uint64_t transportPosition, std::int64_t startTick) noexcept;
    // Audio thread. Closes the open pass (nothing when none is). An empty pass (start
    // clock not below the end clock) is dropped from both tables: the next pass reuses its entry.
    void closePass(std::uint64_t deviceClock, std::int64_t endTick, bool complete) noexcept;
    // Any thread. Stores the code when no status is set yet, then sets finished;
    // nothing once the capture has finished (a complete take stays complete).
    void fail(std::int32_t code) noexcept;

    // Any thread: a consistent copy of published entry index (state 0 when it changed meanwhile).
    PublishedPassCopy publishedPass(std::uint32_t index) const noexcept;
    // Any thread except the audio thread: the overviews, copied under their mutex.
    std::vector<CaptureOverview> copyOverviews() const;
    // The writer's failure detail, once writer done is set (empty before).
    std::string failureText() const;

    AudioCaptureRequest request;
    std::vector<std::int32_t> uniqueChannels; // ascending physical channels some destination uses
    std::vector<std::int32_t> deviceBufferIndex; // per unique channel: its index among the device block's inputs
    std::vector<std::pair<std::int32_t, std::int32_t>> channelPairs; // per destination: unique positions (right -1)
    std::shared_ptr<RenderReservation> reservation;
    std::vector<float> sampleRing; // ringFrames x unique channels, frame after frame
    std::vector<CaptureBlockDescriptor> descriptorRing; // descriptorCapacity entries

    std::atomic<std::uint64_t> framesConsumed{0}; // writer -> audio thread
    std::atomic<std::uint64_t> framesCaptured{0}; // audio thread -> writer
    std::atomic<std::uint64_t> descriptorsConsumed{0}; // writer -> audio thread
    std::atomic<std::uint64_t> descriptorsProduced{0}; // audio thread -> writer, after the descriptor

    std::atomic<std::uint64_t> captureIdentity{0}; // the MIDI take identity
    std::atomic<std::uint64_t> takeLength{0}; // frames, set when the take stops
    std::atomic<std::uint32_t> statusCode{0}; // compare-and-swap from 0 only
    std::atomic<bool> began{false};
    std::atomic<bool> finished{false}; // stored with release order
    std::atomic<bool> writerDone{false}; // the last thing the writer thread changes
    std::atomic<bool> abandoned{false};

    std::mutex writerMutex; // start-up handshake and the ready flag only
    std::condition_variable writerCondition;
    bool ready = false;
    std::string startupError;
    std::string failureDetail; // written by the writer before writer done

    std::vector<RecordedAudioPass> recordedPasses; // destination-major; valid once writer done

    std::array<AudioCapturePass, passCapacity> passes{}; // audio thread only
    std::atomic<std::uint32_t> passCount{0}; // closed, non-empty passes
    bool passOpen = false; // audio thread only
    std::array<PublishedCapturePass, passCapacity> publishedPasses;
    std::atomic<std::uint32_t> publishedCount{0};
    std::atomic<std::uint64_t> latestCapturedClock{0}; // stored with release order

    mutable std::mutex overviewMutex;
    std::vector<CaptureOverview> overviews; // one per destination
    std::vector<std::uint64_t> framesPerPeak; // one per destination, from initialFramesPerPeak

    // Set on the audio thread at the attach and the stop; the writer reads them after finished.
    std::uint64_t startClock = 0;
    std::uint64_t tailTarget = 0;
    std::uint64_t startTransport = 0;
    std::int32_t totalLatency = 0; // the sum of the request's four latency terms
    bool tailMode = false;

    // A failed take's frames that had reached the files, one entry per destination
    // with frames; valid once writer done. The assets keep their files for as long
    // as someone holds them, so recovery can save what was played.
    std::vector<RetainedCaptureAudio> retainedAudio;
};

// Builds the capture data, starts its writer thread and returns once the thread is
// ready. Throws the data's refusals, std::system_error when no thread can start, or
// std::runtime_error with the writer's start-up failure (then no thread is left
// running). Any thread except the audio thread.
PreparedAudioCapture startRecordingWriter(const AudioCaptureRequest& request);

// The writer thread's body; holds the data for its whole life.
void runRecordingWriter(std::shared_ptr<PreparedAudioCapture::Data> data) noexcept;

// Folds frames interleaved frames (1 or 2 channels, as the destination) starting at
// media frame firstMediaFrame into the destination's overview, under the overview mutex.
void updateCaptureOverview(PreparedAudioCapture::Data& data, std::size_t destination, const float* frames,
                           std::uint64_t count, std::uint64_t firstMediaFrame);

} // namespace velmora
