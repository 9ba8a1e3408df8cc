#pragma once

// Where the engine's song sounded on the server's clock of a device that counts frames
// (JACK): the marks of the stretches in which the song ran on in step with the server's
// frames. Another client of that server (the quick recorder) places what it heard at a
// server frame against the song frame sounding then, across the cycles either missed.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace velmora {

// From `serverFrame` on, the engine sounded the song's frame `songFrame` (at the
// engine's rate), one more each frame, up to the next mark; it rendered the song
// `latency` frames ahead of that (the plug-ins' compensation). `playing` false: the song
// did not sound from then on.
struct PlayedServerFrames {
    std::uint32_t serverFrame = 0; // wraps, as the server's frame time does
    std::int64_t songFrame = 0;
    std::int32_t latency = 0;
    bool playing = false;

    bool operator==(const PlayedServerFrames&) const = default;
};

// One writer (the engine's audio thread) and one reader (the message thread). A mark is
// made only where the run breaks (Play, a stop, a seek, cycles the engine missed), so
// the reader that collects every few dozen milliseconds never finds it full; when full,
// newer marks are dropped (the song then counts as running on in step).
class PlayedServerFrameLog {
public:
    static constexpr std::size_t capacity = 4096;

    // Audio thread, at the start of each block once the transport's state for it is
    // known: `frame` the cycle's server frame, `songFrame` what sounds at its first frame.
    // Allocation-free, never blocks.
    void noteBlock(std::uint32_t frame, std::int64_t songFrame, std::int32_t latency, bool playing, int frames) noexcept
    {
        const bool inStep = known && playing == lastPlaying && latency == lastLatency
            && (!playing
                || (frame - lastFrame == static_cast<std::uint32_t>(lastFrames)
                    && songFrame - lastSong == static_cast<std::int64_t>(lastFrames)));
        if (!inStep) {
            const std::uint64_t at = written.load(std::memory_order_relaxed);
            if (at - read.load(std::memory_order_acquire) < capacity) {
                marks[at % capacity] = {frame, songFrame, latency, playing};
                written.store(at + 1, std::memory_order_release);
            }
        }
        known = true;
        lastPlaying = playing;
        lastFrame = frame;
        lastSong = songFrame;
        lastLatency = latency;
        lastFrames = frames;
    }
    // Audio thread: a block without a server frame (another device, a stop): the next
    // block with one starts a new run.
    void noteUnframed() noexcept { known = false; }

    // Message thread: the marks since the last collection, oldest first.
    std::vector<PlayedServerFrames> collect()
    {
        const std::uint64_t end = written.load(std::memory_order_acquire);
        std::uint64_t at = read.load(std::memory_order_relaxed);
        std::vector<PlayedServerFrames> collected;
        collected.reserve(static_cast<std::size_t>(end - at));
        for (; at < end; ++at)
            collected.push_back(marks[at % capacity]);
        read.store(end, std::memory_order_release);
        return collected;
    }

private:
    std::array<PlayedServerFrames, capacity> marks{};
    std::atomic<std::uint64_t> written{0}, read{0};
    // The audio thread's own.
    bool known = false, lastPlaying = false;
    std::uint32_t lastFrame = 0;
    std::int64_t lastSong = 0;
    std::int32_t lastLatency = 0;
    int lastFrames = 0;
};

} // namespace velmora
