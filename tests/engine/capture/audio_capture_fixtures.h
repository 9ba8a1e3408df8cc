#pragma once

// Drives an audio take's capture data the way the engine's audio thread does:
// synthetic device blocks of known samples, the attach, pass changes and the stop
// with its latency tail, plus readers for what the writer thread left behind.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "engine/capture/audio_capture_data.h"
#include "storage/media/audio_asset.h"
#include "storage/media/audio_budgets.h"
#include "storage/media/private_media_folder.h"
#include "tests/support/waits.h"

namespace velmora::tests {

using CaptureData = PreparedAudioCapture::Data;

// The sample physical input `channel` delivers at capture frame `frame`: exact in
// float, different for every channel and for every frame within 100,003.
inline float inputSample(std::int32_t channel, std::uint64_t frame)
{
    return static_cast<float>(
               static_cast<std::int64_t>((frame * 7 + static_cast<std::uint64_t>(channel) * 1009) % 100003) - 50000)
        / 65536.0f;
}

inline AudioCaptureRequest captureRequest(std::vector<AudioCaptureDestination> destinations,
                                          std::vector<std::int32_t> enabled, std::uint64_t lengthLimit)
{
    AudioCaptureRequest r;
    r.sampleRate = 48000.0;
    r.inputEndpointName = "Synthetic input";
    r.inputEndpointIdentity = "synthetic:input";
    r.enabledInputs = std::move(enabled);
    r.destinations = std::move(destinations);
    r.lengthLimit = lengthLimit;
    return r;
}

// Polls a condition another thread makes true; false when the wait for it ends.
template <class Condition>
bool eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + tests::eventDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

inline bool waitForWriter(const CaptureData& data)
{
    return eventually([&] { return data.writerDone.load(std::memory_order_acquire); });
}

// The audio thread's side of a take over a device with the request's enabled inputs.
class CaptureFeeder {
public:
    static constexpr std::int64_t offset = 3; // every sub-block starts inside its device block

    explicit CaptureFeeder(CaptureData& capture, std::int32_t deviceChannels = -1)
        : data(capture),
          channelCount(deviceChannels < 0 ? static_cast<std::int32_t>(capture.request.enabledInputs.size())
                                          : deviceChannels),
          buffers(static_cast<std::size_t>(channelCount), std::vector<float>(65537 + offset, 0.0f)),
          pointers(static_cast<std::size_t>(channelCount))
    {
        for (std::size_t i = 0; i < buffers.size(); ++i)
            pointers[i] = buffers[i].data();
    }

    // What the attach does: start clock and position, began, the first pass.
    void begin(std::uint64_t startClock = 1000, std::uint64_t startTransport = 48000, std::int64_t tick = 0)
    {
        clock = startClock;
        transport = startTransport;
        data.startClock = startClock;
        data.startTransport = startTransport;
        data.captureIdentity.store(7, std::memory_order_relaxed);
        data.began.store(true, std::memory_order_release);
        data.openPass(clock, transport, tick);
    }

    // Fills the device buffers for the next n frames and hands them to captureBlock.
    // With a writer running, first waits until the ring has room (as a real-time
    // consumer would have made it).
    std::int64_t block(std::int64_t n, bool waitForRoom = true)
    {
        const std::uint64_t captured = data.framesCaptured.load(std::memory_order_acquire);
        if (waitForRoom)
            eventually([&] {
                return data.statusCode.load() != 0
                    || captured + static_cast<std::uint64_t>(n) - data.framesConsumed.load() <= CaptureData::ringFrames;
            });
        fill(captured, n);
        const std::int64_t result = data.captureBlock(pointers.data(), channelCount, offset, n, clock, transport, true);
        if (result > 0) {
            clock += static_cast<std::uint64_t>(result);
            transport += static_cast<std::uint64_t>(result);
        }
        return result;
    }

    void fill(std::uint64_t captured, std::int64_t n)
    {
        for (std::int32_t c = 0; c < channelCount; ++c) {
            const std::int32_t physical = data.request.enabledInputs[static_cast<std::size_t>(c)];
            for (std::int64_t i = 0; i < n && i + offset < static_cast<std::int64_t>(buffers[0].size()); ++i)
                buffers[static_cast<std::size_t>(c)][static_cast<std::size_t>(i + offset)] =
                    inputSample(physical, captured + static_cast<std::uint64_t>(i));
        }
    }

    // A loop wrap: the pass ends complete at the current clock and the next opens at the loop start.
    void wrap(std::int64_t loopInTick, std::int64_t loopOutTick, std::uint64_t loopStart)
    {
        data.closePass(clock, loopOutTick, true);
        transport = loopStart;
        data.openPass(clock, transport, loopInTick);
    }

    // What the stop does: close the open pass, set the take length and enter the tail.
    void stop(std::int64_t endTick, bool complete)
    {
        data.closePass(clock, endTick, complete);
        const std::uint64_t length = clock - data.startClock;
        data.takeLength.store(length, std::memory_order_release);
        data.tailTarget = length + static_cast<std::uint64_t>(data.totalLatency);
        data.tailMode = true;
        if (data.framesCaptured.load() >= data.tailTarget)
            data.finished.store(true, std::memory_order_release);
    }

    // Records the tail in sub-blocks of n frames until the capture finishes.
    void recordTail(std::int64_t n)
    {
        while (!data.finished.load(std::memory_order_acquire))
            if (block(n) < 0)
                return;
    }

    CaptureData& data;
    std::int32_t channelCount;
    std::vector<std::vector<float>> buffers;
    std::vector<const float*> pointers;
    std::uint64_t clock = 0;
    std::uint64_t transport = 0;
};

inline std::vector<float> readAll(const AudioAsset& asset)
{
    const std::uint64_t frames = audioAssetFrameCount(asset);
    std::vector<float> samples(static_cast<std::size_t>(frames * static_cast<std::uint64_t>(asset.channels)));
    readAudioAssetFrames(asset, 0, frames, samples.data());
    return samples;
}

// The first media frame whose samples differ from the destination's input shifted
// by the latency (media frame k = capture frame k + latency), or -1 when all match.
inline std::int64_t firstMismatch(const AudioAsset& asset, const AudioCaptureDestination& destination,
                                  std::uint64_t latency)
{
    const std::vector<float> samples = readAll(asset);
    const std::size_t channels = destination.rightInput == -1 ? 1 : 2;
    if (static_cast<std::size_t>(asset.channels) != channels)
        return 0;
    for (std::size_t k = 0; k * channels < samples.size(); ++k) {
        if (samples[k * channels] != inputSample(destination.leftInput, k + latency))
            return static_cast<std::int64_t>(k);
        if (channels == 2 && samples[k * channels + 1] != inputSample(destination.rightInput, k + latency))
            return static_cast<std::int64_t>(k);
    }
    return -1;
}

inline std::vector<std::filesystem::path> mediaFiles()
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(privateMediaFolder()))
        files.push_back(entry.path());
    return files;
}

// Between two tests nothing records, but the writer thread of a take of the test before
// lets go of its capture (its share of the recording budget, its media files) only after
// it said it was done. A test that counts either waits for the rest it starts from.
inline bool capturesAtRest()
{
    return eventually([] { return recordingMemoryTotal() == 0 && mediaFiles().empty(); });
}

} // namespace velmora::tests
