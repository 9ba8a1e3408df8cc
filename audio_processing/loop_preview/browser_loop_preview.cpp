/*
 * Plays an in-memory loop in time with the song through a spectral stretcher. makeLoopPreview
 * checks the asset, loads its samples and sets up the engine and the reader it pulls from. After
 * that, render cuts each block into slices, and renderSlice works out how far the loop must
 * advance, moves the reader's offset and runs the engine. State kept in Impl between slices tells
 * whether a slice continues the last one or needs a fresh start; the gain and the ratio flag are
 * atomics because other threads use them.
 */
#include "audio_processing/loop_preview/browser_loop_preview.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "model/timing/tempo_timeline.h"
#include "storage/media/audio_asset.h"
#include "storage/media/audio_budgets.h"

namespace velmora {

namespace {

constexpr std::uint64_t readBlockFrames = 65536;
constexpr std::uint64_t loopByteLimit = 67108864; // 64 MiB of float samples
constexpr double ticksPerBeat = 960.0;
constexpr double lowestRatio = 0.0625;
constexpr double highestRatio = 16.0;
constexpr int scratchFrames = 4096; // the engine writes larger blocks in slices of this

// Half away from zero; a position that is not a number primes at 0.
double roundAway(double value) noexcept
{
    return std::isfinite(value) ? std::round(value) : 0.0;
}

void throwIfCancelled(const std::function<bool()>& cancel)
{
    // An empty function means that the work cannot be cancelled.
    if (cancel && cancel())
        throw std::runtime_error("Loop preview cancelled.");
}

} // namespace

LoopSampleReader::LoopSampleReader(const float* samples, std::uint32_t channels, double frames, double sourceSampleRate,
                                   double outputSampleRate) noexcept
    : samples(samples),
      channels(channels),
      frames(frames),
      wholeFrames(static_cast<std::int64_t>(std::floor(frames))),
      step(sourceSampleRate / outputSampleRate)
{}

float LoopSampleReader::sample(std::int64_t index, int channel)
{
    return sampleAt(static_cast<double>(index) + offset, channel);
}

float LoopSampleReader::sampleAt(double position, int channel) const noexcept
{
    // fmod keeps the sign, so negative positions are shifted up by one loop: with 1000 frames,
    // -1.5 becomes 998.5, halfway between frames 998 and 999. At 999.5 the neighbour wraps to
    // frame 0, which blends the seam.
    double p = std::fmod(position * step, frames);
    // Must precede the integer cast, which is undefined for NaN. An empty loop ends here too, as
    // fmod by 0 gives NaN.
    if (!std::isfinite(p) || wholeFrames <= 0)
        return 0.0f;
    if (p < 0.0)
        p += frames;
    // A tiny negative position can round up to `frames` itself.
    const std::int64_t i = std::min(static_cast<std::int64_t>(p), wholeFrames - 1);
    const std::int64_t j = (i + 1) % wholeFrames;
    const std::uint32_t c = channels == 1 ? 0 : static_cast<std::uint32_t>(std::clamp(channel, 0, 1));
    const float a = samples[static_cast<std::size_t>(i) * channels + c];
    const float b = samples[static_cast<std::size_t>(j) * channels + c];
    return a + (b - a) * static_cast<float>(p - static_cast<double>(i));
}

struct StretchedLoopPreview::Impl {
    // Declared first so that it is destroyed last: the budget is given back after the samples are
    // freed.
    std::shared_ptr<RenderReservation> reservation;
    std::vector<float> samples;
    std::uint32_t sourceSampleRate = 0;
    double outputSampleRate = 0.0;
    double lengthBeats = 0.0;
    double frames = 0.0;
    // Counted in samples at the output rate, like the positions below; frames counts source
    // frames.
    double framesPerTick = 0.0;
    SpectralStretcher engine{0};
    std::atomic<float> gain{0.7f};
    std::atomic<bool> tempoRatioOutOfRange{false};
    bool primed = false;
    bool lastFollowing = false;
    std::int64_t expectedSamplePosition = 0;
    double lastAnchorTick = 0.0;
    double lastTempo = 0.0;
    double expectedSourcePosition = 0.0;
    double renderedSinceSync = 0.0;
    // The loop position up to which the engine has been fed. It runs ahead of what is heard by the
    // latency and the input lead.
    double sourceConsumed = 0.0;
    double syncBase = 0.0;

    std::unique_ptr<LoopSampleReader> reader;
    std::array<StretchChannelSource, 2> sources{};
    std::vector<float> scratch; // interleaved stereo, scratchFrames of it

    StretchInput input() const { return StretchInput{0, sources}; }
};

StretchedLoopPreview::StretchedLoopPreview(std::unique_ptr<Impl> implementation) noexcept
    : impl(std::move(implementation))
{}

// Defined here because unique_ptr needs the complete Impl to delete it.
StretchedLoopPreview::~StretchedLoopPreview() = default;

double StretchedLoopPreview::lengthBeats() const noexcept
{
    return impl->lengthBeats;
}

double StretchedLoopPreview::outputSampleRate() const noexcept
{
    return impl->outputSampleRate;
}

void StretchedLoopPreview::setGain(float gain) noexcept
{
    // Relaxed order is enough, as the gain stands alone and announces no other data.
    impl->gain.store(std::isfinite(gain) ? std::clamp(gain, 0.0f, 1.0f) : 0.0f, std::memory_order_relaxed);
}

float StretchedLoopPreview::gain() const noexcept
{
    return impl->gain.load(std::memory_order_relaxed);
}

bool StretchedLoopPreview::tempoRatioOutOfRange() const noexcept
{
    return impl->tempoRatioOutOfRange.load(std::memory_order_relaxed);
}

void StretchedLoopPreview::render(float* left, float* right, int frameCount, const TempoTimeline& timeline,
                                  std::int64_t samplePosition, bool following, double anchorTick) noexcept
{
    // A block longer than the scratch buffer goes in slices that continue
    // one another: a playing song moves on, a stopped one keeps its position.
    for (int done = 0; done < frameCount;) {
        const int slice = std::min(scratchFrames, frameCount - done);
        renderSlice(left + done, right + done, slice, timeline, following ? samplePosition + done : samplePosition,
                    following, anchorTick);
        done += slice;
    }
}

void StretchedLoopPreview::renderSlice(float* left, float* right, int frameCount, const TempoTimeline& timeline,
                                       std::int64_t samplePosition, bool following, double anchorTick) noexcept
{
    Impl& s = *impl;
    const double n = static_cast<double>(frameCount);
    const double u = timeline.tickAtSeconds(static_cast<double>(samplePosition) / s.outputSampleRate);
    const double tempo = timeline.tempoAtTick(u);
    // The song tempo over the loop's own tempo: 96000 frames at 48000 Hz over 4 beats is a loop of
    // 120 BPM, so a song at 150 gives 1.25.
    const double ratio = tempo * s.frames / (static_cast<double>(s.sourceSampleRate) * 60.0 * s.lengthBeats);
    if (!std::isfinite(ratio) || ratio < lowestRatio || ratio > highestRatio) {
        s.tempoRatioOutOfRange.store(true, std::memory_order_relaxed);
        // Forces a resync once the ratio is back in range. The output is not written, so the
        // cleared blocks stay silent.
        s.primed = false;
        return;
    }
    s.tempoRatioOutOfRange.store(false, std::memory_order_relaxed);

    // The loop position heard at output offset x of this block.
    auto position = [&](double x) {
        // While the song plays, the timeline is asked for each offset, so tempo changes inside the
        // block count. While it is stopped, the loop runs on from syncBase at the constant ratio.
        if (following)
            return (timeline.tickAtSeconds((static_cast<double>(samplePosition) + x) / s.outputSampleRate) - anchorTick)
                * s.framesPerTick;
        return (x + s.renderedSinceSync) * ratio + s.syncBase;
    };

    const double latency = static_cast<double>(s.engine.outputLatency());
    const double lead = static_cast<double>(s.engine.inputLead());
    const double here = (u - anchorTick) * s.framesPerTick;
    // Starts afresh on the first slice and when the transport state, the anchor or the song
    // position breaks from the last slice, or when a stopped song's tempo changes. The drift test
    // is written as a negated <= so that NaN also resyncs.
    const bool resync = !s.primed || following != s.lastFollowing || std::isnan(anchorTick)
        || std::isnan(s.lastAnchorTick) || anchorTick != s.lastAnchorTick || samplePosition != s.expectedSamplePosition
        || (following && !(std::abs(here - s.expectedSourcePosition) <= 0.501))
        || (!following && (std::isnan(tempo) || tempo != s.lastTempo));
    if (resync) {
        // Both values must be set before position is called, which reads them while the song is
        // stopped. With latency 2000, lead 1000 and ratio 1.25, g is 2500, so 3500 samples are
        // primed and sourceConsumed is syncBase + 3500.
        s.renderedSinceSync = 0.0;
        s.syncBase = here;
        const double g = roundAway(position(latency) - s.syncBase);
        s.reader->offset = s.syncBase;
        s.engine.prime(s.input(), static_cast<std::int64_t>(lead + g));
        s.sourceConsumed = lead + g + s.syncBase;
    }

    // Taken from the absolute target, not from n * ratio, so rounding errors do not add up.
    // Continuing that example, 512 samples need 3140 + 1000 - 3500 = 640. The advance is never
    // negative, so the engine is not asked to go back.
    const double advance = std::max(0.0, roundAway(position(n + latency) + lead - s.sourceConsumed));
    // The reader starts where the last call stopped; sourceConsumed may grow only after process
    // has run.
    s.reader->offset = s.sourceConsumed;
    s.engine.process(s.input(), static_cast<std::int64_t>(advance), StretchOutput::interleaved(s.scratch.data(), 2),
                     static_cast<std::size_t>(frameCount));
    s.sourceConsumed += advance;

    const float gain = s.gain.load(std::memory_order_relaxed);
    for (int j = 0; j < frameCount; ++j) {
        left[j] = s.scratch[static_cast<std::size_t>(j) * 2] * gain;
        right[j] = s.scratch[static_cast<std::size_t>(j) * 2 + 1] * gain;
    }

    s.primed = true;
    s.lastFollowing = following;
    s.lastAnchorTick = anchorTick;
    s.lastTempo = tempo;
    s.expectedSourcePosition = position(n);
    // A stopped song is expected at the same sample again; renderedSinceSync alone carries the
    // loop onward.
    s.expectedSamplePosition = following ? samplePosition + frameCount : samplePosition;
    s.renderedSinceSync += n;
}

std::shared_ptr<StretchedLoopPreview> makeLoopPreview(const AudioAsset& asset, double outputSampleRate,
                                                      double lengthBeats, const std::function<bool()>& cancel)
{
    throwIfCancelled(cancel);
    const std::uint64_t frames = audioAssetFrameCount(asset);
    const bool validRate =
        std::isfinite(outputSampleRate) && outputSampleRate >= 8000.0 && outputSampleRate <= 192000.0;
    const bool validLength = std::isfinite(lengthBeats) && lengthBeats > 0.0 && lengthBeats <= 120000.0;
    if (!validRate || !validLength || (asset.channels != 1 && asset.channels != 2) || asset.sampleRate < 8000
        || asset.sampleRate > 192000 || frames < 64)
        throw std::invalid_argument("Choose a nonempty mono or stereo loop and a positive musical length.");
    const auto channels = static_cast<std::uint32_t>(asset.channels);
    // Dividing the limit avoids overflow in the product, and the channel check above rules out a
    // zero divisor. Stereo may have 8388608 frames, mono twice that.
    if (frames > loopByteLimit / (4u * channels))
        throw std::invalid_argument("Sync preview supports loops up to 64 MiB of decoded audio. Trim a longer "
                                    "recording before auditioning it as a loop.");

    auto impl = std::make_unique<StretchedLoopPreview::Impl>();
    impl->sourceSampleRate = static_cast<std::uint32_t>(asset.sampleRate);
    impl->outputSampleRate = outputSampleRate;
    impl->lengthBeats = lengthBeats;
    impl->frames = static_cast<double>(frames);
    // 96000 frames at 48000 Hz become 88200 samples at 44100 Hz; over 4 beats, or 3840 ticks, that
    // is 22.96875 per tick.
    impl->framesPerTick =
        impl->frames * outputSampleRate / static_cast<double>(asset.sampleRate) / (lengthBeats * ticksPerBeat);
    // Reserved before the resize, so a refusal by the budget comes before the memory is taken.
    impl->reservation = reserveMemoryRender(frames * channels * 4u);

    impl->samples.resize(static_cast<std::size_t>(frames * channels));
    for (std::uint64_t first = 0; first < frames; first += readBlockFrames) {
        throwIfCancelled(cancel);
        const std::uint64_t count = std::min(readBlockFrames, frames - first);
        readAudioAssetFrames(asset, first, count, impl->samples.data() + first * channels);
    }
    if (!std::all_of(impl->samples.begin(), impl->samples.end(), [](float x) { return std::isfinite(x); }))
        throw std::invalid_argument("The loop contains invalid audio samples.");

    const auto r = static_cast<double>(static_cast<float>(outputSampleRate));
    impl->engine.prepare(2, SpectralStretcher::windowLengthForRate(r), SpectralStretcher::hopForRate(r));
    impl->scratch.assign(static_cast<std::size_t>(scratchFrames) * 2, 0.0f);
    // Keeps a raw pointer into samples, which must not be resized from here on. Moving the
    // unique_ptr later leaves Impl at its address.
    impl->reader = std::make_unique<LoopSampleReader>(impl->samples.data(), channels, impl->frames,
                                                      static_cast<double>(asset.sampleRate), outputSampleRate);
    // Both channels share one reader, so a single offset moves them together.
    impl->sources = {StretchChannelSource{impl->reader.get(), 0}, StretchChannelSource{impl->reader.get(), 1}};
    // Leaves primed false, so the first renderSlice primes again at the song's actual position.
    impl->engine.prime(impl->input(),
                       static_cast<std::int64_t>(impl->engine.outputLatency() + impl->engine.inputLead()));
    throwIfCancelled(cancel);
    return std::make_shared<StretchedLoopPreview>(std::move(impl));
}

} // namespace velmora
