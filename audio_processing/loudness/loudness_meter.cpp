/*
 * Measures the loudness and peaks of a stereo stream through one libebur128 state and lets other
 * threads read the results without a lock. makeLoudnessMeter has to run first, because
 * updateLoudnessMeter refuses a meter without state. Accepted audio is interleaved and fed in
 * chunks that stop at 100 ms boundaries, where the loudness values are refreshed; peaks are
 * refreshed at the end of a call. publish copies the plain working fields into atomics guarded by
 * a sequence counter, and snapshot retries until that counter proves its copy whole.
 */
#include "audio_processing/loudness/loudness_meter.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace velmora {

namespace {

constexpr double minusInfinity = -std::numeric_limits<double>::infinity();
// Histogram mode makes the library keep integrated loudness in fixed-size bins, so its memory does
// not grow with the length of the stream.
constexpr int meterMode = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK
    | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM;
static_assert(meterMode == 119);

double decibels(double linear)
{
    return linear > 0.0 ? 20.0 * std::log10(linear) : minusInfinity;
}

} // namespace

LoudnessMeter::LoudnessMeter()
    : momentary(minusInfinity),
      shortTerm(minusInfinity),
      integrated(minusInfinity),
      truePeak(minusInfinity),
      samplePeak(minusInfinity),
      maxMomentary(minusInfinity),
      maxShortTerm(minusInfinity)
{
    // publishedLevels has no initialiser in the class, so without this loop a snapshot taken
    // before the first start would not read minus infinity.
    for (auto& level : publishedLevels)
        level.store(minusInfinity, std::memory_order_relaxed);
}

LoudnessMeter::~LoudnessMeter()
{
    if (state)
        ebur128_destroy(&state);
}

void destroyLoudnessMeter(LoudnessMeter* meter) noexcept
{
    delete meter;
}

void LoudnessMeter::summarisePeaks() noexcept
{
    double sampleLinear = 0.0, trueLinear = 0.0;
    for (unsigned int channel = 0; channel < 2; ++channel) {
        double value = 0.0;
        if (ebur128_sample_peak(state, channel, &value) == EBUR128_SUCCESS)
            sampleLinear = std::max(sampleLinear, value);
        value = 0.0;
        if (ebur128_true_peak(state, channel, &value) == EBUR128_SUCCESS)
            trueLinear = std::max(trueLinear, value);
    }
    // The higher channel peak is converted from linear amplitude: 0.5 becomes about -6.02 dB and 0
    // becomes minus infinity.
    samplePeak = decibels(sampleLinear);
    truePeak = decibels(trueLinear);
}

void LoudnessMeter::publish() noexcept
{
    // Makes the counter odd. With the release fence below, a reader that picks up any new level
    // also sees a changed counter on its second look. This holds for one publisher at a time; two
    // overlapping ones could make the counter even in mid-write.
    sequence.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    // snapshot reads these by index, so the order here and there must change together.
    const double levels[7] = {momentary, shortTerm, integrated, truePeak, samplePeak, maxMomentary, maxShortTerm};
    for (std::size_t i = 0; i < 7; ++i)
        publishedLevels[i].store(levels[i], std::memory_order_relaxed);
    publishedFrames.store(framesFed, std::memory_order_relaxed);
    publishedOk.store(ok, std::memory_order_relaxed);
    sequence.fetch_add(1, std::memory_order_release);
}

LoudnessSnapshot LoudnessMeter::snapshot() const noexcept
{
    LoudnessSnapshot copy;
    for (;;) {
        const std::uint64_t before = sequence.load(std::memory_order_acquire);
        if (before % 2 == 0) {
            copy.sequence = before;
            copy.frames = publishedFrames.load(std::memory_order_relaxed);
            copy.ok = publishedOk.load(std::memory_order_relaxed);
            copy.momentary = publishedLevels[0].load(std::memory_order_relaxed);
            copy.shortTerm = publishedLevels[1].load(std::memory_order_relaxed);
            copy.integrated = publishedLevels[2].load(std::memory_order_relaxed);
            copy.truePeak = publishedLevels[3].load(std::memory_order_relaxed);
            copy.samplePeak = publishedLevels[4].load(std::memory_order_relaxed);
            copy.maxMomentary = publishedLevels[5].load(std::memory_order_relaxed);
            copy.maxShortTerm = publishedLevels[6].load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            // An unchanged even counter means the copy is whole. If it was 6 before and is 7 or 8
            // now, the copy is dropped and read again.
            if (sequence.load(std::memory_order_relaxed) == before)
                return copy;
        }
    }
}

void makeLoudnessMeter(LoudnessMeter& meter, double sampleRate)
{
    if (!std::isfinite(sampleRate) || sampleRate < 8000.0 || sampleRate > 192000.0
        || sampleRate != std::floor(sampleRate))
        throw std::invalid_argument("Loudness requires an integer sample rate from 8–192 kHz.");
    const unsigned long rate = static_cast<unsigned long>(sampleRate);
    // The new state is obtained before the meter is touched, so a throw here leaves the old
    // measurement intact.
    ebur128_state* fresh = ebur128_init(2, rate, meterMode);
    if (!fresh)
        throw std::bad_alloc();

    ebur128_state* old = meter.state;
    meter.state = fresh;
    meter.sampleRate = static_cast<std::uint32_t>(rate);
    // Rounds to the nearest frame: 44,100 gives 4,410 and 11,025 gives 1,103. It is at least 800,
    // so the modulo in updateLoudnessMeter has a nonzero divisor.
    meter.blockFrames = (rate + 5) / 10;
    meter.framesFed = 0;
    meter.momentary = meter.shortTerm = meter.integrated = minusInfinity;
    meter.truePeak = meter.samplePeak = meter.maxMomentary = meter.maxShortTerm = minusInfinity;
    meter.ok = true;
    meter.publish();
    if (old)
        ebur128_destroy(&old);
}

bool updateLoudnessMeter(LoudnessMeter& meter, const float* left, const float* right, std::uint64_t frameCount) noexcept
{
    if (!meter.state)
        return false;
    if (frameCount > 0 && (!left || !right))
        return false;
    if (frameCount > std::numeric_limits<std::uint64_t>::max() - meter.framesFed)
        return false;
    // The whole block is scanned before any of it is fed, so one NaN or infinity rejects it
    // without leaving half a block measured.
    for (std::uint64_t i = 0; i < frameCount; ++i)
        if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
            return false;
    if (frameCount == 0)
        return true;

    std::uint64_t done = 0;
    while (done < frameCount) {
        // No chunk crosses a 100 ms boundary, so the queries below see whole blocks.
        const std::uint64_t toBoundary = meter.blockFrames - meter.framesFed % meter.blockFrames;
        // At 48 kHz a block is 4,800 frames. With 4,000 fed and 1,024 arriving, the chunks are 800
        // and then 224. toBoundary is at least 1, so the loop always advances.
        const std::uint64_t chunk =
            std::min({frameCount - done, std::uint64_t(LoudnessMeter::scratchFrames), toBoundary});
        float* scratch = meter.scratch.data();
        for (std::uint64_t i = 0; i < chunk; ++i) {
            scratch[2 * i] = left[done + i];
            scratch[2 * i + 1] = right[done + i];
        }
        if (ebur128_add_frames_float(meter.state, scratch, static_cast<std::size_t>(chunk)) != EBUR128_SUCCESS) {
            // Chunks fed earlier in this call stay counted in framesFed, and ok stays false until
            // makeLoudnessMeter runs again.
            meter.ok = false;
            meter.publish();
            return false;
        }
        done += chunk;
        meter.framesFed += chunk;
        if (meter.framesFed % meter.blockFrames == 0) {
            // Momentary loudness spans 400 ms, so it waits for four blocks, 19,200 frames at 48
            // kHz.
            if (meter.framesFed >= 4 * meter.blockFrames) {
                double value = minusInfinity;
                if (ebur128_loudness_momentary(meter.state, &value) == EBUR128_SUCCESS) {
                    meter.momentary = value;
                    meter.maxMomentary = std::max(meter.maxMomentary, value);
                }
                if (ebur128_loudness_global(meter.state, &value) == EBUR128_SUCCESS)
                    meter.integrated = value;
            }
            // Short-term loudness spans 3 s, so it waits for thirty blocks, 144,000 frames at 48
            // kHz.
            if (meter.framesFed >= 30 * meter.blockFrames) {
                double value = minusInfinity;
                if (ebur128_loudness_shortterm(meter.state, &value) == EBUR128_SUCCESS) {
                    meter.shortTerm = value;
                    meter.maxShortTerm = std::max(meter.maxShortTerm, value);
                }
            }
        }
    }
    meter.summarisePeaks();
    meter.publish();
    return true;
}

} // namespace velmora
