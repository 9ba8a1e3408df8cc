/*
 * Cuts windowed frames out of input rings, transforms them, and overlap-adds the inverse
 * transforms into output rings. Set-up runs in the order configure, setWindow, reset, because
 * reset primes the normaliser from the windows and the hop. In a stream, samples are written ahead
 * of writePosition, which is then advanced; analyse looks back from it and fills a spectrum row,
 * and synthesise adds that row's frame at readPosition. Output must be read before advanceOutput,
 * which wipes the slots it passes. Analysis and synthesis share the spectra and one time buffer,
 * so their calls must not overlap.
 */
#include "audio_processing/time_stretch/frame_core.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora {

namespace {

// Modified Bessel function of the first kind, order 0, by its power series.
double besselI0(double x)
{
    // Each term is the previous one times (x/2)^2 / m^2. For x = 2 the sum is 1 + 1 + 0.25 +
    // 0.0278 + 0.0017 = 2.2795, and the next term, about 0.00007, ends the loop.
    const double quarterSquare = (x / 2) * (x / 2);
    double sum = 1.0;
    double term = 1.0;
    for (int m = 1; m < 1000; ++m) {
        const double next = term * quarterSquare / (static_cast<double>(m) * static_cast<double>(m));
        // Written as a negated comparison so that a NaN term also stops the loop.
        if (!(next > 1e-4))
            break;
        sum += next;
        term = next;
    }
    return sum;
}

} // namespace

std::size_t SpectralFrameCore::fftSizeForWindow(std::size_t windowLength) noexcept
{
    // b is a quarter of the window, rounded up; the result is 4 * c * q with c a power of two and
    // q the rounded-up b / c. A window of 1200 gives b = 300, c = 64, q = 5 and a length of 1280.
    // A window of 0 gives 0.
    const std::size_t b = ((windowLength + 1) / 2 + 1) / 2;
    std::size_t c = 1;
    while (c < b && c < 16)
        c *= 2;
    // Keeps q at 8 or less.
    while (8 * c < b)
        c *= 2;
    std::size_t q = (b + c - 1) / c;
    // Seven is the one q in range with an odd factor other than 1, 3 or 5, so it moves up: a
    // window of 1700 has c = 64 and q = 7, and becomes 2048.
    if (q == 7)
        q = 8;
    return 4 * c * q;
}

void SpectralFrameCore::configure(int channelsIn, int channelsOut, std::size_t windowLength, std::size_t extraHistory)
{
    channelsIn_ = std::max(channelsIn, 0);
    channelsOut_ = std::max(channelsOut, 0);
    windowLength_ = windowLength;
    // The extra samples let analyse start up to extraHistory samples further back.
    historyLength_ = windowLength + extraHistory;
    fftSize_ = fftSizeForWindow(windowLength);
    binCount_ = fftSize_ / 2;
    fft.prepareHalfBinReal(fftSize_);
    analysisWindow_.assign(windowLength_, 0.0f);
    synthesisWindow_.assign(windowLength_, 0.0f);
    analysisCentre_ = synthesisCentre_ = windowLength_ / 2;
    inputRings.assign(static_cast<std::size_t>(channelsIn_) * historyLength_, 0.0f);
    outputRings.assign(static_cast<std::size_t>(channelsOut_) * windowLength_, 0.0f);
    normaliser.assign(windowLength_, 0.0f);
    // analyse and synthesise index the same rows, so there must be enough for the larger channel
    // count.
    spectra.assign(static_cast<std::size_t>(std::max(channelsIn_, channelsOut_)) * binCount_ * 2, 0.0f);
    timeBuffer.assign(fftSize_, 0.0f);
    writePosition = 0;
    readPosition = 0;
}

void SpectralFrameCore::setWindow(std::size_t hop)
{
    // A hop of 0 would divide by zero below and keep the per-phase loops from advancing.
    hop_ = std::max<std::size_t>(hop, 1);
    const std::size_t w = windowLength_;
    if (w == 0)
        return;
    const double r = static_cast<double>(w) / static_cast<double>(hop_);
    // The window shape follows the overlap ratio r. For r = 4, s is about 4.163 and beta about
    // 5.74. For r = 1, s is exactly 2, beta is 0 and the window is flat. The lower limit of 2
    // keeps the square root's argument from going negative.
    double s = 8.0 / ((r + 3) * (r + 3)) + r + 0.25 * std::max(0.0, 3.0 - r);
    s = std::max(s, 2.0);
    const double beta = std::numbers::pi * std::sqrt(s * s / 4.0 - 1.0);
    const double inverseI0Beta = 1.0 / besselI0(beta);
    for (std::size_t k = 0; k < w; ++k) {
        // Both forms put u = 0 at k = w / 2. A length of 5 gives -0.8, -0.4, 0, 0.4, 0.8; a length
        // of 4 gives -1, -0.5, 0, 0.5.
        const double u = (w % 2 == 1) ? static_cast<double>(2 * k + 1) / static_cast<double>(w) - 1.0
                                      : static_cast<double>(2 * k) / static_cast<double>(w) - 1.0;
        const double inside = std::max(0.0, 1.0 - u * u);
        synthesisWindow_[k] = static_cast<float>(besselI0(beta * std::sqrt(inside)) * inverseI0Beta);
    }

    if (channelsIn_ > 0) {
        // Per hop phase, the squares of the overlapping samples sum to 1, so
        // analysis x synthesis overlap-adds to a constant.
        for (std::size_t phase = 0; phase < std::min(hop_, w); ++phase) {
            double sum = 0.0;
            for (std::size_t i = phase; i < w; i += hop_) {
                const float square = synthesisWindow_[i] * synthesisWindow_[i];
                sum += static_cast<double>(square);
            }
            const double root = std::sqrt(sum);
            // A phase whose samples are all zero stays zero instead of being divided by zero.
            if (!(root > 0.0))
                continue;
            const double reciprocal = 1.0 / root;
            for (std::size_t i = phase; i < w; i += hop_)
                synthesisWindow_[i] = static_cast<float>(static_cast<double>(synthesisWindow_[i]) * reciprocal);
        }
        analysisWindow_ = synthesisWindow_;
    } else {
        // Without input channels analyse returns at once, so the analysis window only serves
        // addNormaliserFrame, where ones leave the synthesis window as the sole weight.
        std::fill(analysisWindow_.begin(), analysisWindow_.end(), 1.0f);
    }

    auto centreOf = [w](const std::vector<float>& window) {
        // Only a strictly larger value moves the centre, so a flat window keeps w / 2. The search
        // is needed because scaling each phase separately can shift the peak.
        std::size_t centre = w / 2;
        for (std::size_t i = 0; i < w; ++i)
            if (window[i] > window[centre])
                centre = i;
        return centre;
    };
    synthesisCentre_ = centreOf(synthesisWindow_);
    analysisCentre_ = centreOf(analysisWindow_);
}

void SpectralFrameCore::reset(float primeFactor) noexcept
{
    const std::size_t w = windowLength_;
    // One full window of zeros counts as already written.
    writePosition = w;
    readPosition = 0;
    std::fill(inputRings.begin(), inputRings.end(), 0.0f);
    std::fill(outputRings.begin(), outputRings.end(), 0.0f);
    std::fill(spectra.begin(), spectra.end(), 0.0f);
    std::fill(normaliser.begin(), normaliser.end(), 0.0f);
    if (w == 0)
        return;
    // readPosition is 0 here, so ring index equals frame index. The loop below runs downwards so
    // that each entry adds a total already accumulated: with w = 8 and hop 2, entry 1 ends as f1 +
    // f3 + f5 + f7.
    addNormaliserFrame();
    // Fold in the frames a stream would have had before its start.
    if (w > hop_)
        for (std::size_t i = w - 1 - hop_ + 1; i-- > 0;)
            normaliser[i] += normaliser[i + hop_];
    for (float& value : normaliser)
        value = primeFactor * value + normaliserFloor;
    // Drops the oldest hop, leaving the next frame's own share missing. In the same example the
    // first slot now holds f2 + f4 + f6, and the first synthesised frame adds f0.
    advanceOutput(hop_);
}

void SpectralFrameCore::writeInput(int channel, std::size_t offset, std::size_t count, const float* samples) noexcept
{
    const std::size_t r = historyLength_;
    if (r == 0 || count == 0 || channel < 0 || channel >= channelsIn_)
        return;
    // A block longer than the ring keeps only its first r samples; without the limit the second
    // copy could run past the channel's ring.
    count = std::min(count, r);
    float* ring = inputRings.data() + static_cast<std::size_t>(channel) * r;
    const std::size_t start = static_cast<std::size_t>((writePosition + offset) % r);
    // Splits the copy at the ring's end: with r = 10, start = 8 and count = 5, two samples go to 8
    // and 9 and three to 0 to 2. writePosition is left alone so that each channel can be written
    // before the advance.
    const std::size_t first = std::min(count, r - start);
    std::copy(samples, samples + first, ring + start);
    std::copy(samples + first, samples + count, ring);
}

void SpectralFrameCore::analyse(int channel, std::size_t backOffset) noexcept
{
    const std::size_t w = windowLength_;
    const std::size_t r = historyLength_;
    const std::size_t n = fftSize_;
    if (w == 0 || channel < 0 || channel >= channelsIn_)
        return;
    const float* ring = inputRings.data() + static_cast<std::size_t>(channel) * r;
    // At the largest look-back, w + backOffset equals r and back becomes 0, which is the oldest
    // sample in the ring.
    const std::size_t back = (w + backOffset) % r;
    const std::size_t write = static_cast<std::size_t>(writePosition % r);
    std::size_t position = (write + r - back) % r;
    const std::size_t centre = analysisCentre_;
    float* time = timeBuffer.data();
    // The frame is centred on time index 0 and wrapped with a sign change,
    // the periodicity of the half-bin transform.
    for (std::size_t j = 0; j < w; ++j) {
        const float x = ring[position] * analysisWindow_[j];
        if (++position == r)
            position = 0;
        // With n = 8, w = 6 and centre = 3, samples 3 to 5 go to 0 to 2 and samples 0 to 2 go,
        // negated, to 5 to 7. The fill below then clears 3 and 4, which would otherwise hold
        // values from an earlier transform.
        if (j >= centre)
            time[j - centre] = x;
        else
            time[n + j - centre] = -x;
    }
    std::fill(time + (w - centre), time + (n - centre), 0.0f);
    fft.forwardHalfBin(time, spectrum(channel));
}

void SpectralFrameCore::synthesise(int channel) noexcept
{
    const std::size_t w = windowLength_;
    const std::size_t n = fftSize_;
    if (w == 0 || channel < 0 || channel >= channelsOut_)
        return;
    // All output channels share one normaliser, so channel 0 alone adds the frame's weight. Each
    // frame must therefore synthesise channel 0 exactly once.
    if (channel == 0)
        addNormaliserFrame();
    float* time = timeBuffer.data();
    fft.inverseHalfBin(spectrum(channel), time);
    float* out = outputRings.data() + static_cast<std::size_t>(channel) * w;
    const std::size_t centre = synthesisCentre_;
    std::size_t position = static_cast<std::size_t>(readPosition % w);
    for (std::size_t j = 0; j < w; ++j) {
        // Undoes the wrap and sign change made in analyse.
        const float s = j >= centre ? time[j - centre] : -time[n + j - centre];
        out[position] += synthesisWindow_[j] * s;
        if (++position == w)
            position = 0;
    }
}

void SpectralFrameCore::addNormaliserFrame() noexcept
{
    const std::size_t w = windowLength_;
    // Time index 0 is the analysis centre going in and the synthesis centre coming out, so
    // synthesis sample i lines up with analysis sample i - d. Positions with no analysis partner
    // add no weight.
    const long long d = static_cast<long long>(synthesisCentre_) - static_cast<long long>(analysisCentre_);
    // The unscaled transform pair multiplies by the transform length; putting that factor in the
    // weight lets the division in readOutput remove it.
    const float scale = static_cast<float>(fftSize_);
    std::size_t position = static_cast<std::size_t>(readPosition % w);
    for (std::size_t i = 0; i < w; ++i) {
        const long long a = static_cast<long long>(i) - d;
        if (a >= 0 && a < static_cast<long long>(w))
            normaliser[position] += scale * synthesisWindow_[i] * analysisWindow_[static_cast<std::size_t>(a)];
        if (++position == w)
            position = 0;
    }
}

void SpectralFrameCore::readOutput(int channel, std::size_t offset, std::size_t count,
                                   float* destination) const noexcept
{
    const std::size_t w = windowLength_;
    if (w == 0 || channel < 0 || channel >= channelsOut_)
        return;
    count = std::min(count, w);
    const float* out = outputRings.data() + static_cast<std::size_t>(channel) * w;
    std::size_t position = static_cast<std::size_t>((readPosition + offset) % w);
    for (std::size_t k = 0; k < count; ++k) {
        // A slot no frame has reached holds 0 over the floor value, which reads as 0.
        destination[k] = out[position] / normaliser[position];
        if (++position == w)
            position = 0;
    }
}

void SpectralFrameCore::addOutputPrenormalised(int channel, std::size_t offset, std::size_t count,
                                               const float* values) noexcept
{
    const std::size_t w = windowLength_;
    if (w == 0 || channel < 0 || channel >= channelsOut_)
        return;
    count = std::min(count, w);
    float* out = outputRings.data() + static_cast<std::size_t>(channel) * w;
    std::size_t position = static_cast<std::size_t>((readPosition + offset) % w);
    for (std::size_t k = 0; k < count; ++k) {
        // Multiplying by the current weight cancels the later division, but only if no frame is
        // added in between. A value of 0.5 at weight 2 stores 1; if the weight then grows to 4, it
        // contributes just 0.25.
        out[position] += values[k] * normaliser[position];
        if (++position == w)
            position = 0;
    }
}

void SpectralFrameCore::advanceOutput(std::size_t count) noexcept
{
    const std::size_t w = windowLength_;
    if (w == 0)
        return;
    std::size_t position = static_cast<std::size_t>(readPosition % w);
    // One trip round the ring clears everything, so a larger count only moves the position.
    const std::size_t clears = std::min(count, w);
    for (std::size_t k = 0; k < clears; ++k) {
        for (int c = 0; c < channelsOut_; ++c)
            outputRings[static_cast<std::size_t>(c) * w + position] = 0.0f;
        normaliser[position] = normaliserFloor;
        if (++position == w)
            position = 0;
    }
    // Kept wrapped below w, unlike writePosition, which keeps growing and is reduced where it is
    // used.
    readPosition = (readPosition + count) % w;
}

float SpectralFrameCore::normaliserAt(std::size_t offset) const noexcept
{
    const std::size_t w = windowLength_;
    // Also avoids taking a remainder by zero below.
    if (w == 0)
        return normaliserFloor;
    return normaliser[static_cast<std::size_t>((readPosition + offset) % w)];
}

} // namespace velmora
