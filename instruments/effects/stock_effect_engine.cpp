#include "instruments/effects/stock_effect_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace velmora {
namespace {

constexpr double twoPi = 6.283185307179586476925286766559;
constexpr std::size_t limiterSlots = 65; // 64 samples of look-ahead plus the newest
constexpr double detectorDamping = 1.4144271570014144;

double decibelsToGain(double db) noexcept
{
    return std::pow(10.0, db / 20.0);
}

// index % length for an index below twice the length, without a division.
std::uint64_t wrapIndex(std::uint64_t index, std::uint64_t length) noexcept
{
    return index >= length ? (index < 2 * length ? index - length : index % length) : index;
}

double smoothingCoefficient(double milliseconds, double sampleRate) noexcept
{
    return std::exp(-1.0 / (milliseconds * sampleRate * 0.001));
}

// The last result of a function and the argument (by its bits) it came from.
struct KeptResult {
    std::uint64_t argument = 0x7FF8000000000001ull; // a NaN no argument has
    double result = 0.0;

    template <class Function>
    double operator()(double x, Function&& function) noexcept
    {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &x, sizeof bits);
        if (bits != argument) {
            argument = bits;
            result = function(x);
        }
        return result;
    }
};

} // namespace

StockEffectEngine::StockEffectEngine(EffectKind kind)
    : effectKind(kind),
      parameterCount(static_cast<int>(effectParameterSpecs(kind).size())),
      characterIndex(effectLegacyParameterCount(kind))
{
    const auto& specs = effectParameterSpecs(kind);
    for (std::size_t i = 0; i < specs.size() && i < current.size(); ++i)
        current[i] = specs[i].defaultValue;
    reset();
}

double StockEffectEngine::divisionQuarterNotes(double division) noexcept
{
    static constexpr std::array<double, 7> lengths{4.0, 2.0, 1.0, 0.5, 0.25, 1.0 / 3.0, 0.75};
    const double index = std::clamp(std::round(std::isfinite(division) ? division : 0.0), 0.0, 6.0);
    return lengths[static_cast<std::size_t>(index)];
}

int StockEffectEngine::latencySamples() const noexcept
{
    if (effectKind == EffectKind::limiter)
        return 64;
    return effectKind == EffectKind::saturation ? 1 : 0;
}

void StockEffectEngine::prepare(double sampleRate, std::span<const float> values)
{
    if (!std::isfinite(sampleRate) || sampleRate < 8000.0 || sampleRate > 192000.0)
        throw std::invalid_argument("Invalid effect sample rate.");
    fs = sampleRate;
    const auto length = effectKind == EffectKind::delay ? delayRingLength(sampleRate, slowestBpm)
                                                        : static_cast<std::size_t>(std::ceil(0.05 * sampleRate)) + 128;
    // Fresh rings are zero already; a ring of the same size keeps its memory
    // and reset clears the part that was written.
    if (ringLeft.size() != length || ringRight.size() != length) {
        ringWritten = 0;
        ringLeft.allocate(length);
        ringRight.allocate(length);
    }
    reset();
    if (effectKind == EffectKind::reverb) {
        using namespace effect_parameter::reverb;
        const auto at = [&](int index) {
            return index < static_cast<int>(values.size())
                ? static_cast<double>(values[static_cast<std::size_t>(index)])
                : effectParameterSpecs(effectKind)[static_cast<std::size_t>(index)].defaultValue;
        };
        const bool studioEngine = at(characterIndex) > 0.5;
        const double mixValue = at(mix);
        setReverbParameters(at(size), at(damping), at(width), studioEngine ? 1.0 : mixValue,
                            studioEngine ? 0.0 : 1.0 - mixValue);
        reverb.setSampleRate(sampleRate);
        reverb.reset();
    }
}

void StockEffectEngine::setSlowestTempo(double bpm) noexcept
{
    slowestBpm = std::isfinite(bpm) ? std::clamp(bpm, 4.0, 1000.0) : 4.0;
}

std::size_t StockEffectEngine::delayRingLength(double sampleRate, double slowestBpm)
{
    // A line longer than 12 s is limited to the ring; below that, the ring holds
    // the longest "time" or a synced whole note, whichever is longer.
    constexpr double longestSeconds = 12.0;
    const double bpm = std::isfinite(slowestBpm) ? std::clamp(slowestBpm, 4.0, 1000.0) : 4.0;
    const auto& time = effectParameterSpecs(EffectKind::delay)[static_cast<std::size_t>(effect_parameter::delay::time)];
    const double longestTime = static_cast<double>(time.maximum) * 0.001;
    const double wholeNote = divisionQuarterNotes(0.0) * 60.0 / bpm;
    return static_cast<std::size_t>(std::ceil(std::min(std::max(longestTime, wholeNote), longestSeconds) * sampleRate))
        + 128;
}

void StockEffectEngine::reset() noexcept
{
    ringLeft.clearFirst(static_cast<std::size_t>(ringWritten));
    ringRight.clearFirst(static_cast<std::size_t>(ringWritten));
    ringWritten = 0;
    ringWrite = 0;
    delayCurrent = 0.0;
    delayPrevious = 0.0;
    crossfadeCounter = 0;
    reductionPeak.exchange(0.0f, std::memory_order_acq_rel);
    for (auto& chain : biquads)
        for (auto& filter : chain)
            filter.clearState();
    for (auto& filter : filterSvf)
        filter.clearState();
    for (auto& filter : detectorSvf)
        filter.clearState();
    for (auto& saturator : saturators)
        saturator.clear();
    previousInput.fill(0.0f);
    compressorEnvelope = 0.0f;
    gateLevel = 1.0f;
    limiterGain = 1.0f;
    limiterPeak = SlidingPeak{};
    holdCounter = 0;
    held.fill(0.0f);
    chorusPhase = 0.0;
    recomputeCounter = 0;
    beat = 0.0;
    smoother.reset();
    smoothedLoaded = false;
    reverb.reset();
}

void StockEffectEngine::loadSmoothed() noexcept
{
    // Once the values of the block's targets are in and no ramp runs, nothing would change.
    if (smoothedLoaded && !smoother.ramping())
        return;
    smoothedLoaded = true;
    smoother.advance();
    const int count = std::min(smoother.parameterCount(), static_cast<int>(current.size()));
    for (int i = 0; i < count; ++i)
        current[static_cast<std::size_t>(i)] = smoother.current(i);
}

void StockEffectEngine::raiseReductionPeak(double db) noexcept
{
    const auto value = static_cast<float>(db);
    float stored = reductionPeak.load(std::memory_order_acquire);
    while (value > stored && !reductionPeak.compare_exchange_weak(stored, value, std::memory_order_acq_rel))
        ;
}

void StockEffectEngine::setReverbParameters(double size, double damping, double width, double wet, double dry) noexcept
{
    juce::Reverb::Parameters parameters;
    parameters.roomSize = static_cast<float>(size);
    parameters.damping = reverbDampingForRate(static_cast<float>(damping), fs);
    parameters.width = static_cast<float>(width);
    parameters.wetLevel = static_cast<float>(wet);
    parameters.dryLevel = static_cast<float>(dry);
    parameters.freezeMode = 0.0f;
    reverb.setParameters(parameters);
}

void StockEffectEngine::process(float* const* channels, int numChannels, int frames, std::span<const float> values,
                                const EffectBlockTiming& timing, bool sidechainEnabled) noexcept
{
    if (numChannels < 2 || frames < 1 || ringLeft.empty() || channels[0] == nullptr || channels[1] == nullptr)
        return;
    const int count = std::min({parameterCount, static_cast<int>(values.size()), static_cast<int>(current.size())});
    studio = characterIndex < count && values[static_cast<std::size_t>(characterIndex)] > 0.5f;
    for (int i = 0; i < count; ++i)
        blockValues[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(i)];
    if (studio) {
        smoother.setTargets(values.first(static_cast<std::size_t>(count)), fs, characterIndex);
        smoothedLoaded = false;
    } else
        for (int i = 0; i < count; ++i)
            current[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(i)];

    const double bpm = timing.hasTempo && std::isfinite(timing.bpm) ? std::clamp(timing.bpm, 4.0, 1000.0) : 120.0;
    const double startBeat = timing.hasPosition && std::isfinite(timing.quarterNotes) ? timing.quarterNotes : beat;
    beat = startBeat + frames * bpm / (fs * 60.0);

    float* left = channels[0];
    float* right = channels[1];
    switch (effectKind) {
    case EffectKind::eq:
        processEq(left, right, frames);
        break;
    case EffectKind::filter:
        processFilter(left, right, frames);
        break;
    case EffectKind::compressor: {
        const bool external = sidechainEnabled && numChannels > 3 && channels[2] != nullptr && channels[3] != nullptr;
        processCompressor(left, right, external ? channels[2] : left, external ? channels[3] : right, frames);
        break;
    }
    case EffectKind::limiter:
        processLimiter(left, right, frames);
        break;
    case EffectKind::saturation:
        processSaturation(left, right, frames);
        break;
    case EffectKind::delay:
        processDelay(left, right, frames, bpm);
        break;
    case EffectKind::chorus:
        processChorus(left, right, frames);
        break;
    case EffectKind::reverb:
        processReverb(left, right, frames);
        break;
    case EffectKind::bitcrusher:
        processBitcrusher(left, right, frames);
        break;
    case EffectKind::gate:
        processGate(left, right, frames, startBeat, bpm);
        break;
    }
    // Every ring writer writes from index 0 on after a clear, one sample a frame.
    ringWritten = std::min<std::uint64_t>(ringWritten + static_cast<std::uint64_t>(frames), ringLeft.size());
}

void StockEffectEngine::processEq(float* left, float* right, int frames) noexcept
{
    using namespace effect_parameter::eq;
    const auto recompute = [this] {
        const Biquad bands[3] = {
            makeShelfCoefficients(std::min(0.3 * fs, 120.0), param(low), fs, false),
            makePeakCoefficients(std::min(0.4 * fs, param(frequency)), param(mid), fs),
            makeShelfCoefficients(std::min(0.4 * fs, 7000.0), param(high), fs, true),
        };
        for (auto& chain : biquads)
            for (int band = 0; band < 3; ++band)
                chain[static_cast<std::size_t>(band)].setCoefficients(bands[band]);
    };
    if (!studio)
        recompute();
    for (int i = 0; i < frames; ++i) {
        if (studio) {
            loadSmoothed();
            if (recomputeCounter == 0) {
                recompute();
                recomputeCounter = 15;
            } else {
                --recomputeCounter;
            }
        }
        float* io[2] = {left, right};
        for (std::size_t c = 0; c < 2; ++c) {
            double x = io[c][i];
            for (auto& band : biquads[c])
                x = band.process(x);
            io[c][i] = static_cast<float>(x);
        }
    }
}

void StockEffectEngine::processFilter(float* left, float* right, int frames) noexcept
{
    using namespace effect_parameter::filter;
    float* io[2] = {left, right};
    if (!studio) {
        const double m = std::round(param(mode));
        const double c = std::min(0.42 * fs, param(cutoff));
        const double q = 9.0 * param(resonance) + 0.5;
        const double w = twoPi * c / fs;
        const double alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        const double cw = std::cos(w);
        Biquad k;
        if (m == 1.0) {
            k.b0 = k.b2 = (1.0 + cw) / 2.0 / a0;
            k.b1 = -(1.0 + cw) / a0;
        } else if (m == 2.0) {
            k.b0 = alpha / a0;
            k.b1 = 0.0;
            k.b2 = -alpha / a0;
        } else {
            k.b0 = k.b2 = (1.0 - cw) / 2.0 / a0;
            k.b1 = (1.0 - cw) / a0;
        }
        k.a1 = -2.0 * cw / a0;
        k.a2 = (1.0 - alpha) / a0;
        const double wet = param(mix);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            Biquad& filter = biquads[ch][0];
            filter.setCoefficients(k);
            for (int i = 0; i < frames; ++i) {
                const double x = io[ch][i];
                io[ch][i] = static_cast<float>(wet * filter.process(x) + (1.0 - wet) * x);
            }
        }
        return;
    }
    for (int i = 0; i < frames; ++i) {
        loadSmoothed();
        const double q = std::clamp(0.707 + 5.0 * param(resonance), 0.5, 12.0);
        const double wet = param(mix);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            MorphingSvf& filter = filterSvf[ch];
            filter.setCoefficients(param(cutoff), 1.0 / q, fs);
            const double x = io[ch][i];
            io[ch][i] = static_cast<float>((1.0 - wet) * x + wet * filter.process(x, param(mode)));
        }
    }
}

void StockEffectEngine::processCompressor(float* left, float* right, const float* detectLeft, const float* detectRight,
                                          int frames) noexcept
{
    using namespace effect_parameter::compressor;
    double largest = 0.0;
    // What comes from the parameters (and the gain of a reduction) is kept while its source holds.
    KeptResult attackCoefficient, releaseCoefficient, makeupGain, reductionGain;
    double detectorCutoff = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < frames; ++i) {
        if (studio)
            loadSmoothed();
        // Read the detector before the main channels change (it may be them).
        double dl = detectLeft[i];
        double dr = detectRight[i];
        const double attackFactor =
            attackCoefficient(param(attack), [this](double ms) { return smoothingCoefficient(ms, fs); });
        const double releaseFactor =
            releaseCoefficient(param(release), [this](double ms) { return smoothingCoefficient(ms, fs); });
        const double slope = 1.0 - 1.0 / param(ratio);
        double gain;
        if (studio && param(sidechainHP) >= 1.0) {
            if (!(param(sidechainHP) == detectorCutoff)) {
                detectorCutoff = param(sidechainHP);
                for (auto& filter : detectorSvf)
                    filter.setCoefficients(detectorCutoff, detectorDamping, fs);
            }
            dl = detectorSvf[0].process(dl, 1.0);
            dr = detectorSvf[1].process(dr, 1.0);
        }
        const double d = std::max(std::abs(dl), std::abs(dr));
        const double a = compressorEnvelope < d ? attackFactor : releaseFactor;
        compressorEnvelope = static_cast<float>((1.0 - a) * d + a * compressorEnvelope);
        const double over =
            20.0 * std::log10(std::max(static_cast<double>(compressorEnvelope), 1e-9)) - param(threshold);
        double reduction = slope * std::max(over, 0.0);
        if (studio) {
            const double kneeWidth = param(knee);
            if (kneeWidth > 0.0 && std::abs(over) < kneeWidth / 2.0)
                reduction = slope * (over + kneeWidth / 2.0) * (over + kneeWidth / 2.0) / (2.0 * kneeWidth);
            const double n = makeupGain(param(makeup) - reduction, decibelsToGain);
            gain = param(mix) * n + 1.0 - param(mix);
        } else {
            gain = reductionGain(-reduction, decibelsToGain) * makeupGain(param(makeup), decibelsToGain);
        }
        largest = std::max(largest, reduction);
        left[i] = static_cast<float>(left[i] * gain);
        right[i] = static_cast<float>(right[i] * gain);
    }
    raiseReductionPeak(largest);
}

void StockEffectEngine::processLimiter(float* left, float* right, int frames) noexcept
{
    using namespace effect_parameter::limiter;
    double largest = 0.0;
    std::size_t index = static_cast<std::size_t>(ringWrite % limiterSlots);
    // The gain, the coefficient and the reduction in dB are kept while what they come from holds.
    double ceilingDb = std::numeric_limits<double>::quiet_NaN();
    double ceilingGain = 0.0;
    double releaseMs = std::numeric_limits<double>::quiet_NaN();
    double a = 0.0;
    float reducedGain = std::numeric_limits<float>::quiet_NaN();
    double reductionDb = 0.0;
    for (int i = 0; i < frames; ++i) {
        if (studio)
            loadSmoothed();
        if (!(param(ceiling) == ceilingDb)) {
            ceilingDb = param(ceiling);
            ceilingGain = decibelsToGain(ceilingDb);
        }
        if (!(param(release) == releaseMs)) {
            releaseMs = param(release);
            a = smoothingCoefficient(releaseMs, fs);
        }
        ringLeft[index] = left[i];
        ringRight[index] = right[i];
        // The largest magnitude of the last limiterSlots samples of both channels (NaN never wins).
        const double peak = limiterPeak.push(static_cast<double>(std::abs(ringLeft[index])),
                                             static_cast<double>(std::abs(ringRight[index])));
        const double target = peak > ceilingGain ? ceilingGain / peak : 1.0;
        if (target >= limiterGain)
            limiterGain = static_cast<float>((1.0 - a) * target + a * limiterGain);
        else
            limiterGain = static_cast<float>(target);
        index = (index + 1) % limiterSlots;
        left[i] = ringLeft[index] * limiterGain;
        right[i] = ringRight[index] * limiterGain;
        if (!(limiterGain == reducedGain)) {
            reducedGain = limiterGain;
            reductionDb = -20.0 * std::log10(std::max(static_cast<double>(limiterGain), 1e-9));
        }
        largest = std::max(largest, reductionDb);
    }
    ringWrite = index;
    raiseReductionPeak(largest);
}

double SlidingPeak::push(double a, double b) noexcept
{
    // max({0, a, b}) with NaN left out, as a scan of the window would take it.
    double value = 0.0;
    if (a > value)
        value = a;
    if (b > value)
        value = b;
    const std::uint64_t position = next++;
    while (count > 0 && values[(head + count - 1) & mask] <= value)
        --count;
    values[(head + count) & mask] = value;
    positions[(head + count) & mask] = position;
    ++count;
    while (positions[head] + window <= position) {
        head = (head + 1) & mask;
        --count;
    }
    return values[head];
}

void StockEffectEngine::processSaturation(float* left, float* right, int frames) noexcept
{
    using namespace effect_parameter::saturation;
    float* io[2] = {left, right};
    for (int i = 0; i < frames; ++i) {
        if (studio)
            loadSmoothed();
        const double driveGain = decibelsToGain(param(drive));
        const double outputGain = decibelsToGain(param(output));
        const double wet = param(mix);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            const double x = io[ch][i];
            const double p = previousInput[ch];
            double y;
            if (studio) {
                const double s = saturators[ch].process(driveGain * x);
                y = ((1.0 - wet) * p + wet * s / std::sqrt(driveGain)) * outputGain;
            } else {
                (void)saturators[ch].process(driveGain * x); // kept warm for a switch to the studio engine
                y = (std::tanh(driveGain * p) * wet / std::sqrt(driveGain) + (1.0 - wet) * p) * outputGain;
            }
            previousInput[ch] = static_cast<float>(x);
            io[ch][i] = static_cast<float>(y);
        }
    }
}

void StockEffectEngine::processDelay(float* left, float* right, int frames, double bpm) noexcept
{
    using namespace effect_parameter::delay;
    // Time, sync and division come straight from the block's values in both engines.
    const double seconds = blockValues[static_cast<std::size_t>(sync)] > 0.5
        ? divisionQuarterNotes(blockValues[static_cast<std::size_t>(division)]) * 60.0 / bpm
        : blockValues[static_cast<std::size_t>(time)] * 0.001;
    const auto length = static_cast<std::uint64_t>(ringLeft.size());
    float* io[2] = {left, right};
    float* rings[2] = {ringLeft.data(), ringRight.data()};
    if (!studio) {
        const double d = std::clamp(std::trunc(seconds * fs), 1.0, static_cast<double>(length - 1));
        const auto taps = static_cast<std::uint64_t>(d);
        for (int i = 0; i < frames; ++i) {
            const std::uint64_t readIndex = wrapIndex(ringWrite + length - taps, length);
            for (std::size_t ch = 0; ch < 2; ++ch) {
                const double x = io[ch][i];
                const double r = rings[ch][readIndex];
                rings[ch][ringWrite] = static_cast<float>(param(feedback) * r + x);
                io[ch][i] = static_cast<float>(param(mix) * r + (1.0 - param(mix)) * x);
            }
            ringWrite = wrapIndex(ringWrite + 1, length);
        }
        return;
    }
    const double target = std::clamp(std::floor(seconds * fs), 1.0, static_cast<double>(length - 2));
    if (delayCurrent == 0.0)
        delayCurrent = delayPrevious = target;
    if (frames < 1)
        return;
    loadSmoothed(); // the first frame's
    if (!smoother.ramping() && crossfadeCounter == 0 && target == delayCurrent
        && delayCurrent < static_cast<double>(length) && delayPrevious < static_cast<double>(length)) {
        // Settled: no ramp runs (loading the values again would change nothing), no crossfade
        // starts or runs. The loop below with g = 1 and the taps stepping along with the write
        // position.
        const double g = 1.0;
        const double feedbackValue = param(feedback);
        const double mixValue = param(mix);
        std::uint64_t write = ringWrite;
        std::uint64_t newTap = wrapIndex(write + length - static_cast<std::uint64_t>(delayCurrent), length);
        std::uint64_t oldTap = wrapIndex(write + length - static_cast<std::uint64_t>(delayPrevious), length);
        for (int i = 0; i < frames; ++i) {
            for (std::size_t ch = 0; ch < 2; ++ch) {
                const double x = io[ch][i];
                const double r = g * rings[ch][newTap] + (1.0 - g) * rings[ch][oldTap];
                rings[ch][write] = static_cast<float>(r * feedbackValue + x);
                io[ch][i] = static_cast<float>((1.0 - mixValue) * x + mixValue * r);
            }
            write = write + 1 == length ? 0 : write + 1;
            newTap = newTap + 1 == length ? 0 : newTap + 1;
            oldTap = oldTap + 1 == length ? 0 : oldTap + 1;
        }
        ringWrite = write;
        return;
    }
    const std::int32_t fadeLength = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::trunc(fs * 0.03)));
    for (int i = 0; i < frames; ++i) {
        if (i > 0)
            loadSmoothed();
        if (crossfadeCounter == 0 && target != delayCurrent) {
            delayPrevious = delayCurrent;
            delayCurrent = target;
            crossfadeCounter = fadeLength;
        }
        const double g = crossfadeCounter < 1 ? 1.0 : 1.0 - static_cast<double>(crossfadeCounter) / fadeLength;
        const std::uint64_t newTap = wrapIndex(ringWrite + length - static_cast<std::uint64_t>(delayCurrent), length);
        const std::uint64_t oldTap = wrapIndex(ringWrite + length - static_cast<std::uint64_t>(delayPrevious), length);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            const double x = io[ch][i];
            const double r = g * rings[ch][newTap] + (1.0 - g) * rings[ch][oldTap];
            rings[ch][ringWrite] = static_cast<float>(r * param(feedback) + x);
            io[ch][i] = static_cast<float>((1.0 - param(mix)) * x + param(mix) * r);
        }
        ringWrite = wrapIndex(ringWrite + 1, length);
        if (crossfadeCounter > 0)
            --crossfadeCounter;
    }
}

void StockEffectEngine::processChorus(float* left, float* right, int frames) noexcept
{
    using namespace effect_parameter::chorus;
    const auto length = static_cast<std::uint64_t>(ringLeft.size());
    float* io[2] = {left, right};
    float* rings[2] = {ringLeft.data(), ringRight.data()};
    for (int i = 0; i < frames; ++i) {
        if (studio)
            loadSmoothed();
        ringLeft[ringWrite] = left[i];
        ringRight[ringWrite] = right[i];
        for (std::size_t ch = 0; ch < 2; ++ch) {
            const double t = (0.012 + 0.009 * param(depth) * std::sin(twoPi * (chorusPhase + 0.25 * ch))) * fs;
            const double position = static_cast<double>(ringWrite + length) - t;
            const double k = std::floor(position);
            const auto base = static_cast<std::uint64_t>(k);
            const double weight = position - k;
            const double a = rings[ch][wrapIndex(base, length)];
            const double b = rings[ch][wrapIndex(base + 1, length)];
            const double delayed = a + weight * (b - a);
            const double x = io[ch][i];
            io[ch][i] = static_cast<float>(param(mix) * delayed + (1.0 - param(mix)) * x);
        }
        chorusPhase += param(effect_parameter::chorus::rate) / fs;
        chorusPhase -= std::floor(chorusPhase);
        ringWrite = wrapIndex(ringWrite + 1, length);
    }
}

void StockEffectEngine::processReverb(float* left, float* right, int frames) noexcept
{
    using namespace effect_parameter::reverb;
    if (!studio) {
        setReverbParameters(param(size), param(damping), param(width), param(mix), 1.0 - param(mix));
        reverb.processStereo(left, right, frames);
        return;
    }
    for (int i = 0; i < frames; ++i) {
        loadSmoothed();
        if (recomputeCounter == 0) {
            setReverbParameters(param(size), param(damping), param(width), 1.0, 0.0);
            recomputeCounter = 15;
        } else {
            --recomputeCounter;
        }
        float l = left[i];
        float r = right[i];
        reverb.processStereo(&l, &r, 1);
        const double wet = param(mix);
        left[i] = static_cast<float>((1.0 - wet) * left[i] + wet * l);
        right[i] = static_cast<float>((1.0 - wet) * right[i] + wet * r);
    }
}

void StockEffectEngine::processBitcrusher(float* left, float* right, int frames) noexcept
{
    using namespace effect_parameter::bitcrusher;
    float* io[2] = {left, right};
    double levels = std::exp2(std::round(param(bits)) - 1.0);
    auto hold = static_cast<std::int32_t>(std::round(param(downsample)));
    for (int i = 0; i < frames; ++i) {
        if (studio) {
            loadSmoothed();
            levels = std::exp2(std::round(param(bits)) - 1.0);
            hold = static_cast<std::int32_t>(std::round(param(downsample)));
        }
        if (holdCounter < 1) {
            for (std::size_t ch = 0; ch < 2; ++ch)
                held[ch] = static_cast<float>(std::round(levels * std::clamp(static_cast<double>(io[ch][i]), -1.0, 1.0))
                                              / levels);
            holdCounter = hold;
        }
        --holdCounter;
        for (std::size_t ch = 0; ch < 2; ++ch)
            io[ch][i] = static_cast<float>(param(mix) * held[ch] + (1.0 - param(mix)) * io[ch][i]);
    }
}

void StockEffectEngine::processGate(float* left, float* right, int frames, double startBeat, double bpm) noexcept
{
    using namespace effect_parameter::gate;
    constexpr double grid = 1073741824.0; // 2^30: positions on exact beats land on exact fractions
    double lengthQuarters = divisionQuarterNotes(param(division));
    double a = smoothingCoefficient(param(smooth), fs);
    const double beatsPerSample = bpm / (fs * 60.0);
    for (int i = 0; i < frames; ++i) {
        if (studio) {
            loadSmoothed();
            lengthQuarters = divisionQuarterNotes(param(division));
            a = smoothingCoefficient(param(smooth), fs);
        }
        const double position = (startBeat + i * beatsPerSample) / lengthQuarters + param(offset);
        const double snapped = std::round(position * grid) / grid;
        const double fraction = snapped - std::floor(snapped);
        const double target = param(duty) > fraction ? 1.0 : 1.0 - param(depth);
        gateLevel = static_cast<float>(gateLevel + (1.0 - a) * (target - gateLevel));
        left[i] *= gateLevel;
        right[i] *= gateLevel;
    }
}

} // namespace velmora
