// The spectral steps of one stretch frame: rotation, pitch envelope and
// peaks, bin map, formant correction, phase propagation, phase locking and
// the closing copy. They run between analysis and synthesis, in the order
// and count that SpectralStretcher::startFrame schedules.

#include "audio_processing/time_stretch/stretcher.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace velmora {

namespace {

// Keeps the divisions by energy finite at silent bins, and is also the squared length at or below
// which lockPhases treats a phase as too weak to use.
constexpr float magnitudeGuard = 1e-15f;
// Added to energy divisors so that silence yields 0 / 1e-30 = 0 rather than 0 / 0.
constexpr float normaliserGuard = 1e-30f;

struct Complex {
    float re = 0, im = 0;
};

inline Complex mul(Complex a, Complex b)
{
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline Complex conj(Complex a)
{
    return {a.re, -a.im};
}
inline float norm(Complex a)
{
    return a.re * a.re + a.im * a.im;
}

// Splits a bin position into a base index and fraction; positions wholly
// outside the bins give a base that reads zero on both sides.
inline void splitPosition(float s, int binCount, int& base, float& t)
{
    // The negated test also sends NaN down this path. With base -2, both base and base + 1 lie
    // below bin 0. A position of -0.25 passes the test and gives base -1 with t 0.75, so bin 0
    // still counts for three quarters.
    if (!(s > -1.0f && s < static_cast<float>(binCount))) {
        base = -2;
        t = 0.0f;
        return;
    }
    const float f = std::floor(s);
    base = static_cast<int>(f);
    t = s - f;
}

} // namespace

// Takes and returns a frequency in cycles per sample. A custom map replaces the built-in curve
// entirely. That curve scales up to the cutoff and shifts by a constant above it, and both halves
// meet at the cutoff: with ratio 2 and cutoff 0.1, 0.1 becomes 0.2 and 0.15 becomes 0.25.
float SpectralStretcher::pitchMap(float f) const
{
    if (frequencyMap)
        return frequencyMap(f);
    if (f <= cutoff)
        return pitchRatio * f;
    return f + cutoff * (pitchRatio - 1.0f);
}

// For a 32-bit draw, the shift leaves 24 bits, which a float holds exactly, so the result lies in
// [0, 1) and cannot round up to 1.
float SpectralStretcher::draw() noexcept
{
    ++drawCount;
    return static_cast<float>(random() >> 8) * (1.0f / 16777216.0f);
}

// Finds the work for a step number by subtracting the length of each stage that is switched on.
// The stages and their lengths must match the sum startFrame stores in stretchStepCount; otherwise
// the last stages are cut off or steps run empty. The order matters too: later stages read the
// energies, peaks, map and targets that earlier ones leave behind.
void SpectralStretcher::runStretchStep(std::size_t step) noexcept
{
    const std::size_t c = static_cast<std::size_t>(channels);
    if (timeMoved) {
        if (step < c) {
            rotate(static_cast<int>(step));
            return;
        }
        step -= c;
    }
    if (pitchActive) {
        if (step < 3) {
            pitchEnvelope(static_cast<int>(step));
            return;
        }
        step -= 3;
        if (step == 0) {
            findPeaks();
            return;
        }
        step -= 1;
    }
    if (step == 0) {
        mapAndEnergies();
        return;
    }
    step -= 1;
    if (formantActive) {
        if (step < 3) {
            formantStep(static_cast<int>(step));
            return;
        }
        step -= 3;
    }
    if (step < c) {
        propagate(static_cast<int>(step));
        return;
    }
    step -= c;
    if (step < 8) {
        lockPhases(static_cast<int>(step));
        return;
    }
    step -= 8;
    if (timeMoved && step == 0)
        closeFrame();
}

// For a bin mapped to itself the two turns cancel in propagate, which multiplies output by the
// conjugate of previous. They matter when the map moves a bin: previous is turned at the source
// bin's frequency and output at the destination's, and the difference is the extra phase the moved
// bin needs over one hop.
void SpectralStretcher::rotate(int channel) noexcept
{
    // Turn previous and output by one synthesis hop at each bin's centre frequency.
    const double n = static_cast<double>(core.fftSize());
    const double h = static_cast<double>(core.hop());
    const double start = 2.0 * std::numbers::pi * h * 0.5 / n;
    const double stepAngle = 2.0 * std::numbers::pi * h / n;
    // Bin k turns by 2 pi h (k + 0.5) / n. With h = n / 4, bin 0 turns by 45 degrees and bin 1 by
    // 135.
    double rr = std::cos(start), ri = std::sin(start);
    const double sr = std::cos(stepAngle), si = std::sin(stepAngle);
    StretchBin* records = binRecords.data() + index(channel, 0);
    for (int k = 0; k < bins; ++k) {
        StretchBin& b = records[k];
        const float fr = static_cast<float>(rr), fi = static_cast<float>(ri);
        const Complex p = mul({b.previousRe, b.previousIm}, {fr, fi});
        const Complex o = mul({b.outputRe, b.outputIm}, {fr, fi});
        b.previousRe = p.re;
        b.previousIm = p.im;
        b.outputRe = o.re;
        b.outputIm = o.im;
        // One complex multiplication moves the angle on by a bin, sparing a sine and cosine per
        // bin. Doubles keep the rounding that builds up over the bins small, and nr holds the new
        // real part back because the next line still needs the old one.
        const double nr = rr * sr - ri * si;
        ri = rr * si + ri * sr;
        rr = nr;
    }
}

// Pass 0 measures the energies and resets the filter; passes 1 and 2 smooth the envelope in place.
// The passes must run in that order, since the filter state lives in a member between them.
void SpectralStretcher::pitchEnvelope(int pass) noexcept
{
    const std::size_t b = static_cast<std::size_t>(bins);
    if (pass == 0) {
        std::fill(energySum.begin(), energySum.end(), 0.0f);
        for (int ch = 0; ch < channels; ++ch) {
            StretchBin* records = binRecords.data() + index(ch, 0);
            for (std::size_t k = 0; k < b; ++k) {
                StretchBin& r = records[k];
                r.energy = r.currentRe * r.currentRe + r.currentIm * r.currentIm;
                // Summing over the channels gives them one shared peak list and bin map, so a
                // partial moves to the same place in all of them.
                energySum[k] += r.energy;
            }
        }
        std::copy(energySum.begin(), energySum.end(), envelope.begin());
        filterState = 0.0f;
        return;
    }
    // The smoothing widens with the overlap: an FFT of 4096 with a hop of 1024 gives 1 / (2 + 1),
    // so the filter closes a third of the gap at each bin.
    const float a = 1.0f / (0.5f * static_cast<float>(core.fftSize()) / static_cast<float>(core.hop()) + 1.0f);
    // Each of the two smoothing steps runs the filter from the top bin down
    // and then back up, the state carried on from pass to pass.
    float e = filterState;
    for (std::size_t k = b; k-- > 0;) {
        e += (envelope[k] - e) * a;
        envelope[k] = e;
    }
    for (std::size_t k = 0; k < b; ++k) {
        e += (envelope[k] - e) * a;
        envelope[k] = e;
    }
    filterState = e;
}

// Each unbroken run of bins above the smoothed envelope becomes one peak, placed at the run's
// energy-weighted centre and paired with the position the pitch map sends it to. The inner loop
// repeats the outer test, so it takes at least one bin and the scan always moves on.
void SpectralStretcher::findPeaks() noexcept
{
    peakList.clear();
    const float n = static_cast<float>(core.fftSize());
    int k = 0;
    while (k < bins) {
        if (!(energySum[static_cast<std::size_t>(k)] > envelope[static_cast<std::size_t>(k)])) {
            ++k;
            continue;
        }
        double weight = 0.0, moment = 0.0;
        while (k < bins && energySum[static_cast<std::size_t>(k)] > envelope[static_cast<std::size_t>(k)]) {
            weight += energySum[static_cast<std::size_t>(k)];
            moment += static_cast<double>(energySum[static_cast<std::size_t>(k)]) * k;
            ++k;
        }
        const float centroid = weight > 0.0 ? static_cast<float>(moment / weight) : static_cast<float>(k - 1);
        // Bin k is centred on (k + 0.5) / n, hence the half bin added before mapping and removed
        // after. With n = 1000 and the frequency doubled, centroid 10 becomes 1000 * 0.021 - 0.5 =
        // 20.5.
        const float target = n * pitchMap((centroid + 0.5f) / n) - 0.5f;
        // Dropping a peak beyond the reserved capacity keeps push_back from allocating in this
        // noexcept path.
        if (peakList.size() < peakList.capacity())
            peakList.push_back({centroid, target});
    }
}

// With pitch active, pitchEnvelope has already filled the energies and only the map is left to
// build. Otherwise both are set here, because formantStep and propagate read them in either case.
void SpectralStretcher::mapAndEnergies() noexcept
{
    if (pitchActive) {
        binMapFromPeaks();
        return;
    }
    for (int ch = 0; ch < channels; ++ch) {
        StretchBin* records = binRecords.data() + index(ch, 0);
        for (int k = 0; k < bins; ++k)
            records[k].energy =
                records[k].currentRe * records[k].currentRe + records[k].currentIm * records[k].currentIm;
    }
    for (int k = 0; k < bins; ++k)
        map[static_cast<std::size_t>(k)] = {static_cast<float>(k), 1.0f};
}

// For each output bin, works out the fractional input bin to read and the energy factor for it.
// Around a peak the bins shift together, which keeps the peak's shape, and between peaks the shift
// blends from one to the next.
void SpectralStretcher::binMapFromPeaks() noexcept
{
    for (int k = 0; k < bins; ++k)
        map[static_cast<std::size_t>(k)] = {static_cast<float>(k), 1.0f};
    if (peakList.empty())
        return;
    // Bin indices from targets, clamped so that wild maps stay in range.
    auto clampIndex = [this](double x) {
        return static_cast<int>(std::clamp(x, -1.0, static_cast<double>(bins) + 1.0));
    };
    // Converting an infinite or NaN float to int is undefined, so plus infinity becomes bins and
    // NaN or minus infinity becomes -1.
    auto ceilIndex = [&](float t) {
        return std::isfinite(t) ? clampIndex(std::ceil(static_cast<double>(t))) : (t > 0 ? bins : -1);
    };
    auto truncIndex = [&](float t) {
        return std::isfinite(t) ? clampIndex(std::trunc(static_cast<double>(t))) : (t > 0 ? bins : -1);
    };

    const StretchPeak& first = peakList.front();
    // Added to an output bin, the offset gives its source. A peak moved from 10 to 20.5 has offset
    // -10.5, so output bin 20 reads position 9.5.
    const float firstOffset = first.source - first.target;
    for (int k = 0; k < std::min(ceilIndex(first.target), bins); ++k)
        map[static_cast<std::size_t>(k)] = {static_cast<float>(k) + firstOffset, 1.0f};
    for (std::size_t j = 1; j < peakList.size(); ++j) {
        const StretchPeak& lower = peakList[j - 1];
        const StretchPeak& upper = peakList[j];
        const float lowerOffset = lower.source - lower.target;
        const float delta = (upper.source - upper.target) - lowerOffset;
        const float span = upper.target - lower.target;
        // Rounding both ends up makes neighbouring ranges meet without a gap when targets ascend.
        // For finite targets a non-empty range also means upper.target exceeds lower.target, so
        // the division by span is not by zero.
        const int begin = std::max(ceilIndex(lower.target), 0);
        const int end = std::min(ceilIndex(upper.target), bins);
        for (int k = begin; k < end; ++k) {
            // With sources 10 and 20 and targets 20 and 40, the offsets are -10 and -20. Bin 30
            // has w = 0.5, reads position 30 - 10 - 5 = 15 and gets amplitude 1 - 1.5 * 10 / 20 =
            // 0.25.
            const float w = (static_cast<float>(k) - lower.target) / span;
            // Smoothstep between the two offsets; the amplitude is the slope
            // of the source position, so energy density is kept.
            map[static_cast<std::size_t>(k)] = {static_cast<float>(k) + lowerOffset + delta * w * w * (3.0f - 2.0f * w),
                                                1.0f + 6.0f * w * (1.0f - w) * delta / span};
        }
    }
    const StretchPeak& last = peakList.back();
    const float lastOffset = last.source - last.target;
    // The start is truncated, not rounded up, so for a target of 40.5 bin 40 is written again with
    // the last peak's plain offset.
    for (int k = std::max(truncIndex(last.target), 0); k < bins; ++k)
        map[static_cast<std::size_t>(k)] = {static_cast<float>(k) + lastOffset, 1.0f};
}

// Part 0 sums the energies and sets the smoothing width, part 1 smooths the summed envelope, and
// part 2 scales the bin energies by it. They share formantEnvelope and formantWidth, so they must
// run in order, after mapAndEnergies and before propagate picks up the scaled energies.
void SpectralStretcher::formantStep(int part) noexcept
{
    const int b = bins;
    float* env = formantEnvelope.data();
    const float n = static_cast<float>(core.fftSize());
    if (part == 0) {
        std::fill(formantEnvelope.begin(), formantEnvelope.end(), 0.0f);
        for (int ch = 0; ch < channels; ++ch) {
            const StretchBin* records = binRecords.data() + index(ch, 0);
            for (int k = 0; k < b; ++k)
                env[k] += records[k].energy;
        }
        if (formantFrequency > 0.0f) {
            formantWidth = n * formantFrequency - 0.5f;
        } else {
            // Estimate the harmonic spacing from the three strongest local maxima.
            int p1 = 0, p2 = 0, p3 = 0;
            for (int i = 1; i <= b - 2; ++i) {
                // Greater-or-equal on the left but strictly greater on the right counts a flat top
                // once, at its last bin: in 3, 5, 5, 2 only the second 5 passes.
                if (!(env[i] >= env[i - 1] && env[i] > env[i + 1]))
                    continue;
                if (env[i] > env[p1]) {
                    p3 = p2;
                    p2 = p1;
                    p1 = i;
                } else if (env[i] > env[p2]) {
                    p3 = p2;
                    p2 = i;
                } else if (env[i] > env[p3]) {
                    p3 = i;
                }
            }
            const float e1 = env[p1];
            // A second peak counts only above a tenth of the strongest one's energy, and a third
            // only above a hundredth.
            if (env[p2] > 0.1f * e1) {
                const int distance = std::abs(p2 - p1);
                // The lower bound makes distance at least 1, so the modulo cannot divide by zero.
                // With p1 at 0 the upper bound is 0 and the test fails.
                if (distance > p1 / 8 && distance < 7 * p1 / 8)
                    p1 = p1 % distance;
                if (env[p3] > 0.01f * e1) {
                    const int distance3 = std::abs(p3 - p1);
                    if (distance3 > p1 / 8 && distance3 < 7 * p1 / 8)
                        p1 = p1 % distance3;
                }
            }
            // Position and energy are averaged separately, so loud frames weigh more than quiet
            // ones. From zero states, a peak of energy 8 at bin 6 gives 2 and 12, hence a width of
            // 6 from the first frame on.
            formantEnergyState += (e1 - formantEnergyState) / 4.0f;
            formantWeightedState += (static_cast<float>(p1) * e1 - formantWeightedState) / 4.0f;
            formantWidth = formantWeightedState / (formantEnergyState + normaliserGuard);
        }
        return;
    }
    if (part == 1) {
        // A negative width would turn the smoothing into growth; treat it as none.
        const float width = std::max(formantWidth, 0.0f);
        // Width 6 gives d = 0.75. A peak of 8 then lifts its neighbours to at least 6 and the next
        // bins to 4.5, filling the dips between harmonics.
        const float d = 1.0f - 1.0f / (0.5f * width + 1.0f);
        float c = 0.0f;
        for (int round = 0; round < 2; ++round) {
            for (int k = b; k-- > 0;)
                env[k] = c = std::max(c * d, env[k]);
            for (int k = 0; k < b; ++k)
                env[k] = c = std::max(c * d, env[k]);
        }
        // The erosion starts unbounded: starting at zero would erase the envelope.
        // A width of zero (d = 0) leaves the envelope as it is; c / 0 would
        // give 0 / 0 at a silent bin and poison every later frame.
        if (d > 0.0f) {
            c = std::numeric_limits<float>::infinity();
            for (int round = 0; round < 2; ++round) {
                for (int k = b; k-- > 0;)
                    env[k] = c = std::min(c / d, env[k]);
                for (int k = 0; k < b; ++k)
                    env[k] = c = std::min(c / d, env[k]);
            }
        }
        return;
    }
    for (int k = 0; k < b; ++k) {
        const float f = (static_cast<float>(k) + 0.5f) / n;
        // This is the frequency where the bin's content will land. Its energy is scaled here, at
        // the source bin, to the envelope level wanted at the landing place, because the bin map
        // moves it only later.
        const float mapped = formantFollowsPitch ? pitchMap(f) : f;
        float v = mapped * inverseFormantRatio;
        // With ratio 2 and an inverse of 0.5, both formulas give the cutoff when mapped is twice
        // the cutoff, so the curve has no jump there.
        if (v > cutoff)
            v = mapped + (1.0f - formantRatio) * cutoff;
        const float position = n * v - 0.5f;
        float shifted = 0.0f;
        if (position >= 0.0f) {
            // Capping at b lets base + 1 reach b + 1 at most, inside the two spare entries. These
            // stay zero, as smoothing touches only the first b, so the envelope fades to nothing
            // past the top bin.
            const float clamped = std::min(position, static_cast<float>(b));
            const int base = static_cast<int>(clamped);
            const float t = clamped - static_cast<float>(base);
            shifted = env[base] * (1.0f - t) + (base + 1 < b + 2 ? env[base + 1] : 0.0f) * t;
        }
        const float gain = shifted / (normaliserGuard + env[k]);
        for (int ch = 0; ch < channels; ++ch)
            binRecords[index(ch, static_cast<std::size_t>(k))].energy *= gain;
    }
}

// Predicts each output bin by turning its last output by the phase the mapped input has gained
// since the previous spectrum. Only the output fields of bin k itself are read and written, while
// neighbours are read for other fields, so working in place is sound.
void SpectralStretcher::propagate(int channel) noexcept
{
    StretchBin* records = binRecords.data() + index(channel, 0);
    TargetRecord* target = targets.data() + index(channel, 0);
    auto at = [&](int i, auto field) -> float { return (i >= 0 && i < bins) ? field(records[i]) : 0.0f; };
    for (int k = 0; k < bins; ++k) {
        const BinMapEntry entry = map[static_cast<std::size_t>(k)];
        int i;
        float t;
        splitPosition(entry.source, bins, i, t);
        const float u = 1.0f - t;
        const float energy = (at(i, [](const StretchBin& r) { return r.energy; }) * u
                              + at(i + 1, [](const StretchBin& r) { return r.energy; }) * t)
            * std::max(entry.amplitude, 0.0f);
        const Complex ic{at(i, [](const StretchBin& r) { return r.currentRe; }) * u
                             + at(i + 1, [](const StretchBin& r) { return r.currentRe; }) * t,
                         at(i, [](const StretchBin& r) { return r.currentIm; }) * u
                             + at(i + 1, [](const StretchBin& r) { return r.currentIm; }) * t};
        const Complex ip{at(i, [](const StretchBin& r) { return r.previousRe; }) * u
                             + at(i + 1, [](const StretchBin& r) { return r.previousRe; }) * t,
                         at(i, [](const StretchBin& r) { return r.previousIm; }) * u
                             + at(i + 1, [](const StretchBin& r) { return r.previousIm; }) * t};
        // target[k] still holds the last frame's energy here, so it must be read before the
        // assignment below. Dividing by the larger energy keeps a steady bin's length: 2 * (2 * 2)
        // / 4 = 2. A sudden rise shrinks the result, and lockPhases then gives that prediction
        // less weight.
        const float denominator = std::max(energy, target[k].energy) + magnitudeGuard;
        const Complex advance = mul(ic, conj(ip));
        const Complex out = mul({records[k].outputRe, records[k].outputIm}, advance);
        records[k].outputRe = out.re / denominator;
        records[k].outputIm = out.im / denominator;
        target[k] = {energy, ic.re, ic.im};
    }
}

// Replaces each predicted phase with one agreed with nearby bins, then sets the length from the
// target energy. Bins below k are already locked while those above still hold propagate's
// prediction, so the slices must run in ascending order after every channel has been propagated.
void SpectralStretcher::lockPhases(int slice) noexcept
{
    const int b = bins;
    // Multiplying before dividing makes the slices meet exactly and cover all bins: with 20 bins
    // they start at 0, 2, 5, 7 and so on.
    const int begin = slice * b / 8;
    const int end = (slice + 1) * b / 8;
    const int jump =
        static_cast<int>(std::lround(static_cast<double>(core.fftSize()) / static_cast<double>(core.hop())));
    const float g = std::max(stretchFactor, 0.5f);

    // Up to a factor of 2 the spacing is the factor itself and nothing is drawn. Beyond that it is
    // spread evenly from 4 - g to g around a mean of 2, so g = 3 gives 1 to 3.
    auto offset = [&]() { return g <= 2.0f ? g : (4.0f - g) + draw() * (2.0f * g - 4.0f); };
    auto output = [&](int ch, int k) {
        const StretchBin& r = binRecords[index(ch, static_cast<std::size_t>(k))];
        return Complex{r.outputRe, r.outputIm};
    };
    auto interpolated = [&](int ch, int k) {
        const TargetRecord& r = targets[index(ch, static_cast<std::size_t>(k))];
        return Complex{r.re, r.im};
    };
    for (int k = begin; k < end; ++k) {
        // The channel with the most energy at this bin leads, the lowest index winning a tie. It
        // has the clearest phase, and the others are set relative to it.
        int a = 0;
        for (int ch = 1; ch < channels; ++ch)
            if (targets[index(ch, static_cast<std::size_t>(k))].energy
                > targets[index(a, static_cast<std::size_t>(k))].energy)
                a = ch;
        // Channel a's current spectrum at a fractional bin position, zero outside.
        const StretchBin* recordsA = binRecords.data() + index(a, 0);
        auto lerpA = [&](float x) {
            int i;
            float t;
            splitPosition(x, b, i, t);
            Complex lo, hi;
            if (i >= 0 && i < b)
                lo = {recordsA[i].currentRe, recordsA[i].currentIm};
            if (i + 1 >= 0 && i + 1 < b)
                hi = {recordsA[i + 1].currentRe, recordsA[i + 1].currentIm};
            return Complex{lo.re * (1.0f - t) + hi.re * t, lo.im * (1.0f - t) + hi.im * t};
        };

        Complex z;
        auto add = [&z](Complex v) {
            z.re += v.re;
            z.im += v.im;
        };
        if (k >= 1) {
            const float e = offset();
            const float s = map[static_cast<std::size_t>(k)].source;
            const Complex icK = interpolated(a, k);
            // The input's phase change over e bins becomes the output's change over one bin, which
            // is what stretching time by e asks of the phase slope. With e = 1.5, output bin k
            // follows k - 1 by the change from s - 1.5 to s.
            add(mul(output(a, k - 1), mul(icK, conj(lerpA(s - e)))));
            // The longer link uses the same e over jump bins, so both links describe the same
            // slope.
            if (k >= jump)
                add(mul(output(a, k - jump), mul(icK, conj(lerpA(s - static_cast<float>(jump) * e)))));
        }
        if (k < b - 1) {
            const float e = offset();
            const float s1 = map[static_cast<std::size_t>(k + 1)].source;
            // From above, the step leads from k to k + 1, so its conjugate takes it back off the
            // upper bin's output.
            add(mul(output(a, k + 1), conj(mul(interpolated(a, k + 1), conj(lerpA(s1 - e))))));
            if (k < b - jump) {
                const float sj = map[static_cast<std::size_t>(k + jump)].source;
                add(mul(output(a, k + jump),
                        conj(mul(interpolated(a, k + jump), conj(lerpA(sj - static_cast<float>(jump) * e))))));
            }
        }
        float magnitude = norm(z);
        // When the contributions cancel out or are silent, their phase means nothing, so the
        // mapped input's own phase is used. The guard keeps the division below from being 0 / 0.
        if (magnitude <= magnitudeGuard) {
            z = interpolated(a, k);
            magnitude = norm(z) + magnitudeGuard;
        }
        StretchBin& ra = binRecords[index(a, static_cast<std::size_t>(k))];
        // magnitude is a squared length, so the square root brings the bin to its target energy:
        // energy 9 over 4 gives 1.5, turning length 2 into 3.
        const float scale = std::sqrt(targets[index(a, static_cast<std::size_t>(k))].energy / magnitude);
        ra.outputRe = z.re * scale;
        ra.outputIm = z.im * scale;

        const Complex locked{ra.outputRe, ra.outputIm};
        const Complex reference = conj(interpolated(a, k));
        for (int ch = 0; ch < channels; ++ch) {
            if (ch == a)
                continue;
            // Adds the input's phase difference between this channel and the leader to the
            // leader's locked phase, which preserves the stereo image. The result is stored for
            // each channel because another one may lead at the next bin.
            Complex y = mul(locked, mul(interpolated(ch, k), reference));
            float m = norm(y);
            if (m <= magnitudeGuard) {
                y = interpolated(ch, k);
                m = norm(y) + magnitudeGuard;
            }
            StretchBin& rc = binRecords[index(ch, static_cast<std::size_t>(k))];
            const float sc = std::sqrt(targets[index(ch, static_cast<std::size_t>(k))].energy / m);
            rc.outputRe = y.re * sc;
            rc.outputIm = y.im * sc;
        }
    }
}

// Must come last, since propagate needs the old spectrum. It also discards the turn rotate gave
// previous, and the next frame relies on this copy when its input hop is within one sample of the
// synthesis hop.
void SpectralStretcher::closeFrame() noexcept
{
    for (StretchBin& r : binRecords) {
        r.previousRe = r.currentRe;
        r.previousIm = r.currentIm;
    }
}

} // namespace velmora
