#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

#include <ebur128.h>

namespace velmora {

// A consistent copy of the meter's levels. Levels are LUFS (loudness) and
// dBFS/dBTP (peaks); minus infinity until measured.
struct LoudnessSnapshot {
    std::uint64_t sequence = 0;
    std::uint64_t frames = 0;
    bool ok = false;
    double momentary = -std::numeric_limits<double>::infinity();
    double shortTerm = -std::numeric_limits<double>::infinity();
    double integrated = -std::numeric_limits<double>::infinity();
    double truePeak = -std::numeric_limits<double>::infinity();
    double samplePeak = -std::numeric_limits<double>::infinity();
    double maxMomentary = -std::numeric_limits<double>::infinity();
    double maxShortTerm = -std::numeric_limits<double>::infinity();
};

// EBU R128 meter of the stereo master output around one libebur128 state:
// momentary, short-term and integrated loudness with their maxima, and the
// sample and true peaks since the last start. Started on the thread that
// loads the engine's graph, fed on the thread that processes its blocks,
// read lock-free from any thread through a sequence-counted snapshot.
class LoudnessMeter {
public:
    LoudnessMeter();
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // Internal steps of start and update. Realtime safe.
    void summarisePeaks() noexcept;
    void publish() noexcept;

    // Any thread; never blocks (retries while a publication is in progress).
    LoudnessSnapshot snapshot() const noexcept;

    static constexpr std::size_t scratchFrames = 1024;

    // Frames of one 100 ms block at the started rate (0 before a start).
    std::uint64_t blockFrameCount() const noexcept { return blockFrames; }
    std::uint32_t startedSampleRate() const noexcept { return sampleRate; }

private:
    friend void makeLoudnessMeter(LoudnessMeter& meter, double sampleRate);
    friend bool updateLoudnessMeter(LoudnessMeter& meter, const float* left, const float* right,
                                    std::uint64_t frameCount) noexcept;

    ebur128_state* state = nullptr;
    std::array<float, 2 * scratchFrames> scratch{};
    std::uint64_t framesFed = 0;
    std::uint64_t blockFrames = 0;
    std::uint32_t sampleRate = 0;
    double momentary, shortTerm, integrated, truePeak, samplePeak, maxMomentary, maxShortTerm;
    bool ok = false;

    // The published copy; the counter is odd while a publication is in progress.
    std::atomic<std::uint64_t> sequence{0};
    std::atomic<std::uint64_t> publishedFrames{0};
    std::atomic<bool> publishedOk{false};
    std::array<std::atomic<double>, 7> publishedLevels;
};

// Destroys the library state and then the meter.
void destroyLoudnessMeter(LoudnessMeter* meter) noexcept;
struct LoudnessMeterDeleter {
    void operator()(LoudnessMeter* meter) const noexcept { destroyLoudnessMeter(meter); }
};
using LoudnessMeterPtr = std::unique_ptr<LoudnessMeter, LoudnessMeterDeleter>;

// Starts or restarts the meter at a sample rate, discarding every
// measurement. Throws std::invalid_argument for a rate that is not a whole
// number from 8 to 192 kHz, std::bad_alloc when the library has no state.
// Not while blocks are being fed.
void makeLoudnessMeter(LoudnessMeter& meter, double sampleRate);

// Feeds one block of the two output channels. Audio thread: never throws,
// never allocates, never locks. Returns false (feeding nothing) for a meter
// without state, null channels, an overflowing frame count or any
// non-finite sample, and false when the library fails.
bool updateLoudnessMeter(LoudnessMeter& meter, const float* left, const float* right,
                         std::uint64_t frameCount) noexcept;

} // namespace velmora
