/*
 * Learns the average power of noise in each frequency bin and then turns down the bins of other
 * audio that do not rise above it. Learning and reduction both measure power with addFramePower,
 * so their values compare directly. Reduction takes overlapping windowed frames, derives one gain
 * per bin from all channels together, transforms back and adds the frames up, emitting one hop at
 * a time. A profile should pass acceptNoiseProfile first, because the reduction indexes its power
 * values without checking their number.
 */
#include "audio_processing/cleanup/noise_reduction.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio_processing/time_stretch/fft.h"
#include "storage/media/audio_budgets.h"
#include "storage/media/audio_media_writer.h"

namespace velmora {

namespace {

constexpr std::size_t frameSize = static_cast<std::size_t>(noiseFftSize);
constexpr std::size_t hop = static_cast<std::size_t>(noiseHop);

// Windowed frame from position p of every channel into `time`, transformed
// into `spectrum`; adds the squared bin magnitudes / channels to `power`.
void addFramePower(CleanupBlockReader& reader, SpectralFft& fft, std::int64_t p, std::uint32_t channel,
                   std::uint32_t channels, float* time, float* spectrum, std::vector<double>& power)
{
    const auto& window = cleanupHannWindow();
    for (std::size_t i = 0; i < frameSize; ++i)
        time[i] = reader.sample(p + static_cast<std::int64_t>(i), channel) * window[i];
    fft.forwardReal(time, spectrum);
    const double share = static_cast<double>(channels);
    // The packed spectrum keeps the two purely real bins in its first two slots, DC in 0 and
    // Nyquist in 1. Every other bin k is a real and imaginary pair at 2k and 2k + 1.
    const double dc = spectrum[0];
    const double nyquist = spectrum[1];
    power[0] += dc * dc / share;
    power[noiseBins - 1] += nyquist * nyquist / share;
    for (std::size_t k = 1; k < noiseBins - 1; ++k) {
        const double re = spectrum[2 * k];
        const double im = spectrum[2 * k + 1];
        power[k] += (re * re + im * im) / share;
    }
}

} // namespace

const std::array<float, noiseFftSize>& cleanupHannWindow()
{
    // Built once, on the first call; the language makes that initialisation thread-safe.
    static const std::array<float, noiseFftSize> window = [] {
        std::array<float, noiseFftSize> w{};
        for (std::size_t i = 0; i < frameSize; ++i)
            w[i] = static_cast<float>(
                0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(frameSize)));
        return w;
    }();
    return window;
}

AudioNoiseProfile learnNoiseProfile(const AudioSourceRange& passage, const AudioCleanupCallbacks& callbacks)
{
    validateCleanupSource(passage);
    const AudioAsset& asset = *passage.asset;
    // The lower limit also keeps passage.frames - noiseFftSize below from wrapping.
    if (passage.frames < noiseFftSize || passage.frames > static_cast<std::uint64_t>(asset.sampleRate) * 120)
        throw std::invalid_argument("Select at least 2048 frames and at most 120 seconds of noise only.");
    CleanupProgressReporter reporter(callbacks);
    reporter.report(0.0);
    const auto channels = static_cast<std::uint32_t>(asset.channels);
    const auto reservation = reserveMemoryRender((channels + 1) * 262144ull);

    AudioNoiseProfile profile;
    profile.sampleRate = static_cast<std::uint32_t>(asset.sampleRate);
    profile.channels = channels;
    profile.fftSize = noiseFftSize;
    profile.power.assign(noiseBins, 0.0);
    profile.frames = passage.frames;
    profile.sourceIdentity = asset.id;
    profile.sourceStart = passage.start;

    SpectralFft fft;
    fft.preparePackedReal(frameSize);
    std::vector<float> time(frameSize);
    std::vector<float> spectrum(frameSize);
    CleanupBlockReader reader(passage);
    const double total = static_cast<double>(passage.frames);

    std::uint64_t frameCount = 0;
    for (std::uint64_t p = 0;;) {
        throwIfCleanupCancelled(callbacks);
        for (std::uint32_t c = 0; c < channels; ++c)
            addFramePower(reader, fft, static_cast<std::int64_t>(p), c, channels, time.data(), spectrum.data(),
                          profile.power);
        ++frameCount;
        reporter.report(static_cast<double>(p + noiseFftSize) * 0.9 / total);
        if (p + noiseFftSize == passage.frames)
            break;
        // The last frame ends exactly at the end of the passage.
        p = std::min(p + noiseHop, passage.frames - noiseFftSize);
    }
    // Turns the sums into means per frame, so passages of different lengths give comparable
    // profiles.
    for (double& value : profile.power) {
        value /= static_cast<double>(frameCount);
        if (!std::isfinite(value))
            throw std::invalid_argument("Audio level is too large to learn a noise profile.");
    }

    // A separate pass over the plain samples, because the overlapping windowed frames above count
    // most samples several times and with uneven weight.
    double sum = 0.0;
    std::vector<float> frame(channels);
    for (std::uint64_t f = 0; f < passage.frames; ++f) {
        if (f % cleanupBlockFrames == 0)
            reporter.report(0.9 + 0.1 * static_cast<double>(f) / total);
        for (std::uint32_t c = 0; c < channels; ++c) {
            const double value = reader.sample(static_cast<std::int64_t>(f), c);
            sum += value * value;
        }
    }
    profile.rmsLevel = std::sqrt(sum / (static_cast<double>(channels) * total));
    reporter.report(1.0);
    return profile;
}

void acceptNoiseProfile(const AudioNoiseProfile* profile, const AudioSourceRange& source)
{
    if (profile == nullptr)
        throw std::invalid_argument("Learn a noise-only profile before reducing noise.");
    const AudioAsset& asset = *source.asset;
    // Bin k stands for the frequency k × sample rate / 2,048, so a profile from another rate would
    // describe the wrong frequencies.
    if (profile->sampleRate != static_cast<std::uint32_t>(asset.sampleRate)
        || profile->channels != static_cast<std::uint32_t>(asset.channels) || profile->fftSize != noiseFftSize
        || profile->power.size() != noiseBins)
        throw std::invalid_argument("Learn a noise profile with this audio's sample rate and channel count.");
    if (profile->frames < noiseFftSize || !std::isfinite(profile->rmsLevel) || profile->rmsLevel < 0.0)
        throw std::invalid_argument("The noise profile is incomplete or invalid.");
    // A negative power would push the gain above 1 and amplify the bin.
    for (double value : profile->power)
        if (!std::isfinite(value) || value < 0.0)
            throw std::invalid_argument("The noise profile contains invalid power values.");
}

AudioSourceRange reduceSpectralNoise(const AudioSourceRange& source, const AudioCleanupOptions& options,
                                     const AudioNoiseProfile& profile, CleanupProgressReporter& reporter,
                                     double progressBase)
{
    // Zero noise power gives every bin a gain of 1, so rendering would only copy the audio.
    if (std::all_of(profile.power.begin(), profile.power.end(), [](double value) { return value == 0.0; }))
        return source;
    const AudioAsset& asset = *source.asset;
    const auto channels = static_cast<std::uint32_t>(asset.channels);
    const auto reservation = reserveMemoryRender((channels + 2) * 262144ull);
    // The lowest gain a bin can get: 12 dB gives about 0.25. Bins are turned down to this, not
    // muted.
    const double floor = std::pow(10.0, -options.noiseReductionDb / 20.0);
    AudioMediaWriter writer =
        AudioMediaWriter::processing(asset.name + " — noise reduced", asset.sampleRate, asset.channels, source.frames);

    const auto& window = cleanupHannWindow();
    SpectralFft fft;
    fft.preparePackedReal(frameSize);
    CleanupBlockReader reader(source);
    std::vector<float> time(frameSize);
    // Holds every channel's spectrum at once, because the gains depend on the power of all
    // channels and can be applied only after the last one is transformed.
    std::vector<float> spectra(frameSize * channels);
    std::vector<float> accumulator(frameSize * channels, 0.0f);
    std::vector<float> windowSquares(frameSize, 0.0f);
    std::vector<float> output(hop * channels);
    std::vector<double> framePower(noiseBins);
    std::vector<double> raw(noiseBins);
    std::vector<double> smoothed(noiseBins, 1.0);
    const auto total = static_cast<std::int64_t>(source.frames);
    const auto lastBin = noiseBins - 1;

    // The first emitted hop starts at 0 with four windows overlapping.
    for (std::int64_t s = -1536; s < total; s += static_cast<std::int64_t>(hop)) {
        throwIfCleanupCancelled(reporter.owner());
        std::fill(framePower.begin(), framePower.end(), 0.0);
        for (std::uint32_t c = 0; c < channels; ++c)
            addFramePower(reader, fft, s, c, channels, time.data(), spectra.data() + c * frameSize, framePower);
        for (std::size_t k = 0; k < noiseBins; ++k) {
            if (!std::isfinite(framePower[k]))
                throw std::invalid_argument("Audio level is too large for spectral cleanup.");
            // With a noise power of 1 and sensitivity 1, a frame power of 4 gives 0.75, and a
            // frame power of 1 gives 0 and is raised to the floor. The 1e-30 prevents division by
            // zero in silent bins.
            raw[k] =
                std::max(floor, 1.0 - profile.power[k] * options.noiseSensitivity / std::max(framePower[k], 1e-30));
        }
        for (std::size_t k = 0; k < noiseBins; ++k) {
            const double below = raw[k == 0 ? 0 : k - 1];
            const double above = raw[k == lastBin ? lastBin : k + 1];
            // Neighbours weigh 1, 2, 1, and the maximum lets them only raise a gain. A bin at 0.2
            // beside 1.0 and 0.2 rises to 0.4, while a bin at 1.0 between two at 0.2 stays at 1.0.
            // The edge bins stand in for their absent neighbour.
            const double target = std::max(raw[k], (2.0 * raw[k] + below + above) / 4.0);
            // Gains open fast and close more slowly, so onsets are kept.
            smoothed[k] += (target > smoothed[k] ? 0.9 : 0.6) * (target - smoothed[k]);
        }
        // All channels get the same gains, so the reduction does not shift the stereo balance.
        for (std::uint32_t c = 0; c < channels; ++c) {
            float* spectrum = spectra.data() + c * frameSize;
            spectrum[0] = static_cast<float>(spectrum[0] * smoothed[0]);
            spectrum[1] = static_cast<float>(spectrum[1] * smoothed[lastBin]);
            for (std::size_t k = 1; k < lastBin; ++k) {
                const float gain = static_cast<float>(smoothed[k]);
                spectrum[2 * k] *= gain;
                spectrum[2 * k + 1] *= gain;
            }
            fft.inverseReal(spectrum, time.data());
            // The factor is 1/2,048 and undoes the scaling of the unnormalised transform pair. The
            // second windowing fades the frame's edges, where changed gains would otherwise leave
            // steps between frames.
            for (std::size_t i = 0; i < frameSize; ++i)
                accumulator[i * channels + c] += time[i] * window[i] * 0.00048828125f;
        }
        // Added once per frame, not per channel, as the window is the same for all of them.
        for (std::size_t i = 0; i < frameSize; ++i)
            windowSquares[i] += window[i] * window[i];

        // The three frames before 0 only fill the accumulator. From 0 on, the first hop in it has
        // received all four frames that cover it and is final.
        if (s >= 0) {
            // The last hop is cut to what remains, so the output is as long as the source: 1,300
            // frames are written as 512, 512 and 276.
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(hop), total - s));
            for (std::size_t i = 0; i < n; ++i)
                for (std::uint32_t c = 0; c < channels; ++c)
                    output[i * channels + c] = accumulator[i * channels + c] / windowSquares[i];
            writer.append(output.data(), n);
            reporter.report(progressBase
                            + static_cast<double>(s + static_cast<std::int64_t>(n)) * (1.0 - progressBase)
                                / static_cast<double>(total));
        }
        // Moves everything one hop forward and clears the freed tail, so the next frame adds to
        // the partial sums it overlaps. The target lies before the source range, which std::copy
        // permits.
        std::copy(accumulator.begin() + hop * channels, accumulator.end(), accumulator.begin());
        std::fill(accumulator.end() - hop * channels, accumulator.end(), 0.0f);
        std::copy(windowSquares.begin() + hop, windowSquares.end(), windowSquares.begin());
        std::fill(windowSquares.end() - hop, windowSquares.end(), 0.0f);
    }

    throwIfCleanupCancelled(reporter.owner());
    return AudioSourceRange{writer.finish(), 0, source.frames};
}

} // namespace velmora
