/*
 * Turns a window of an audio asset into onsets, tempo candidates, beats, a BPM and a confidence.
 * analyzeAudioTiming checks the source and window, then Analysis::run takes four stages in order:
 * an onset envelope, onset picking, tempo estimation and beat tracking. Each stage reads fields
 * the earlier ones filled, and the first to return a status ends the run. The stages write
 * straight into the caller's record, so whatever was found before an early end stays in the
 * result. Exceptions raised inside the stages become a status.
 */
#include "audio_processing/beat/audio_timing_analysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <vector>

#include "audio_processing/time_stretch/fft.h"
#include "model/audio/audio_clip.h"
#include "model/audio/tempo_follow.h"
#include "storage/media/audio_asset.h"

namespace velmora {

namespace {

constexpr std::size_t transformLength = 1024;
constexpr std::size_t bandCount = 32;
constexpr std::uint64_t readerBlockFrames = 65536;
constexpr double longestSeconds = 7210.0;

// A null flag means the work cannot be cancelled. The stages poll this inside their long loops, so
// a cancel takes effect at the next poll and not at once.
bool isSet(const std::atomic<bool>* cancel) noexcept
{
    return cancel != nullptr && cancel->load(std::memory_order_acquire);
}

// Single samples of an asset through one cached block shared by all channels.
class AudioBlockReader {
public:
    explicit AudioBlockReader(const AudioAsset& source)
        : asset(source),
          channels(static_cast<std::size_t>(source.channels)),
          frames(audioAssetFrameCount(source)),
          buffer(channels * readerBlockFrames)
    {}

    // Frames past the asset's end read as silence. Access is cheap while successive calls stay in
    // one block; jumping between distant frames would reload a block on each jump.
    float sample(std::uint64_t frame, std::size_t channel)
    {
        if (frame >= frames)
            return 0.0f;
        if (blockStart < 0 || frame < static_cast<std::uint64_t>(blockStart)
            || frame >= static_cast<std::uint64_t>(blockStart) + blockLength) {
            // Blocks start at multiples of 65536: frame 70000 loads the block at 65536 and is then
            // found 4464 frames into the buffer. The last block is cut to the frames that remain.
            const std::uint64_t start = frame / readerBlockFrames * readerBlockFrames;
            const std::uint64_t count = std::min(readerBlockFrames, frames - start);
            // The cache is marked empty before the read, so a read that throws cannot leave
            // half-filled data looking like a loaded block.
            blockStart = -1;
            readAudioAssetFrames(asset, start, count, buffer.data());
            blockStart = static_cast<std::int64_t>(start);
            blockLength = count;
        }
        return buffer[(frame - static_cast<std::uint64_t>(blockStart)) * channels + channel];
    }

private:
    const AudioAsset& asset;
    // Must stay declared before buffer: members are initialised in declaration order, and the
    // buffer's size is computed from this one.
    std::size_t channels;
    std::uint64_t frames;
    std::int64_t blockStart = -1;
    std::uint64_t blockLength = 0;
    std::vector<float> buffer;
};

// One autocorrelation peak. The score is the raw peak height, which feeds the thresholds and the
// reported result; the weight is that height biased towards 120 BPM and serves only to rank the
// peaks.
struct Candidate {
    double lag = 0.0;
    double bpm = 0.0;
    double score = 0.0;
    double weight = 0.0;
};

// Meant for one run per object, because the stages append to the record's lists without clearing
// them. The asset, record and flag are held by reference or pointer and must outlive it.
class Analysis {
public:
    Analysis(const AudioAsset& source, AudioTimingAnalysis& record, const std::atomic<bool>* cancelFlag)
        : asset(source), result(record), cancel(cancelFlag)
    {}

    // The status the analysis ends with; the record holds what was found.
    AudioTimingStatus run()
    {
        const double rate = asset.sampleRate;
        // Rounds the decimation factor up, so the reduced rate never exceeds 22050 Hz. At 48000
        // Hz, D is 3, Ra 16000 and H 160, which gives Fr = 100 analysis frames a second.
        D = std::max<std::uint64_t>(1, (static_cast<std::uint64_t>(asset.sampleRate) + 22049) / 22050);
        Ra = rate / static_cast<double>(D);
        H = std::max<std::uint64_t>(64, static_cast<std::uint64_t>(std::llround(Ra * 0.01)));
        Md = result.frameCount / D;
        // Rounds up, so a final partial hop still gets a frame: 2 seconds at 48000 Hz give Md =
        // 32000 and N = 200.
        N = Md == 0 ? 0 : (Md - 1) / H + 1;
        // The limit also keeps frame indices within the 32-bit predecessors that trackBeats
        // stores. The exception ends as Unsupported in analyzeAudioTiming.
        if (N > maxAnalysisFrames)
            throw std::invalid_argument("Audio timing analysis exceeds its bounded frame budget.");
        Fr = Ra / static_cast<double>(H);

        if (const auto status = onsetFunction())
            return *status;
        if (const auto status = pickOnsets())
            return *status;
        if (const auto status = estimateTempo())
            return *status;
        return trackBeats();
    }

private:
    using Outcome = std::optional<AudioTimingStatus>;

    // Converts an analysis frame to an asset frame. With D = 3 and H = 160, frame 250 lies 120000
    // frames after sourceStart, 2.5 seconds in at 48000 Hz. The clamp keeps the result inside the
    // window.
    std::uint64_t position(std::uint64_t frame) const
    {
        return result.sourceStart + std::min(frame * D * H, result.frameCount - 1);
    }

    Outcome onsetFunction()
    {
        std::vector<float> window(transformLength);
        for (std::size_t n = 0; n < transformLength; ++n)
            window[n] = static_cast<float>(0.5
                                           - 0.5
                                               * std::cos(2.0 * std::numbers::pi * static_cast<double>(n)
                                                          / static_cast<double>(transformLength - 1)));
        std::vector<std::size_t> bandOfBin(transformLength / 2, 0);
        // Spreads the bins over bands by the logarithm of their index: bin 1 falls in band 3, bin
        // 3 in band 7. Bin 511 computes to 32, hence the clamp to the last band. Bands that
        // receive no bin stay at zero and add nothing to the flux. Bin 0 is skipped here and
        // below, so a constant offset does not count.
        for (std::size_t k = 1; k < transformLength / 2; ++k)
            bandOfBin[k] = std::min<std::size_t>(
                bandCount - 1,
                static_cast<std::size_t>(std::floor(32.0 * std::log2(static_cast<double>(k + 1)) / std::log2(512.0))));
        SpectralFft fft;
        fft.preparePackedReal(transformLength);
        std::vector<float> frame(transformLength);
        std::vector<float> spectrum(transformLength);
        double bands[bandCount];
        double previous[bandCount] = {};
        AudioBlockReader reader(asset);
        const auto channels = static_cast<std::size_t>(asset.channels);
        const float scale = 1.0f / static_cast<float>(D);
        // Averages D source frames into one sample. Indices outside the window give zero, which
        // pads the first and last transforms even when the asset has audio there. Md was rounded
        // down, so each group of D frames lies wholly inside the window.
        auto decimated = [&](std::int64_t m, std::size_t c) {
            float value = 0.0f;
            if (m >= 0 && static_cast<std::uint64_t>(m) < Md) {
                const std::uint64_t first = result.sourceStart + static_cast<std::uint64_t>(m) * D;
                for (std::uint64_t k = 0; k < D; ++k)
                    value += reader.sample(first + k, c);
                value *= scale;
            }
            return value;
        };
        // The decimated samples under each channel's current frame: frames
        // overlap, so each new frame computes only the hop it moves on by.
        const auto hop = static_cast<std::size_t>(H);
        std::vector<float> span(channels * transformLength);
        double totalEnergy = 0.0;
        onset.assign(N, 0.0f);
        for (std::uint64_t f = 0; f < N; ++f) {
            if (isSet(cancel))
                return AudioTimingStatus::Cancelled;
            std::fill(std::begin(bands), std::end(bands), 0.0);
            for (std::size_t c = 0; c < channels; ++c) {
                float* samples = span.data() + c * transformLength;
                std::size_t fresh = 0;
                if (f > 0 && hop < transformLength) {
                    // Copying forwards is correct for this overlap because the destination starts
                    // before the source.
                    std::copy(samples + hop, samples + transformLength, samples);
                    fresh = transformLength - hop;
                }
                // Starting 512 samples early centres the transform on f * H, the point that
                // position() reports. Without that offset, onsets and beats would be placed half a
                // transform away from the sound that caused them.
                for (std::size_t n = fresh; n < transformLength; ++n)
                    samples[n] = decimated(static_cast<std::int64_t>(f * H) - 512 + static_cast<std::int64_t>(n), c);
                for (std::size_t n = 0; n < transformLength; ++n)
                    frame[n] = samples[n] * window[n];
                fft.forwardReal(frame.data(), spectrum.data());
                for (std::size_t k = 1; k < transformLength / 2; ++k) {
                    const double re = spectrum[2 * k];
                    const double im = spectrum[2 * k + 1];
                    // Energy of both channels is summed before the logarithm, so a stereo source
                    // yields one flux value per frame.
                    bands[bandOfBin[k]] += re * re + im * im;
                }
            }
            double flux = 0.0;
            for (std::size_t b = 0; b < bandCount; ++b) {
                totalEnergy += bands[b];
                const double level = std::log1p(bands[b]);
                // Only rises count, so a note's decay adds nothing. A band going from energy 1 to
                // 3 adds log(4) - log(2), about 0.69; falling back adds 0. In frame 0 the previous
                // levels are zero, so its flux is the whole level; pickOnsets starts at frame 1
                // and never picks it.
                flux += std::max(0.0, level - previous[b]);
                previous[b] = level;
            }
            onset[f] = static_cast<float>(flux);
        }
        // The negated comparison is also true for NaN, so non-finite energy ends here instead of
        // reaching the later stages.
        if (!(totalEnergy >= 1e-7))
            return AudioTimingStatus::NoPulse;

        double mean = 0.0;
        double sum = 0.0;
        for (float& x : onset) {
            // Subtracts a running mean that adapts over roughly 100 frames, about a second, so
            // that steady activity fades and sudden rises remain. The mean starts at zero and
            // already includes the current value when it is subtracted.
            mean = 0.99 * mean + 0.01 * x;
            x = static_cast<float>(std::max(0.0, x - mean));
            sum += static_cast<double>(x) * x;
        }
        if (!(sum >= 1e-12))
            return AudioTimingStatus::NoPulse;
        const double rms = std::sqrt(sum / static_cast<double>(N));
        // After this the envelope has an RMS of 1, so the fixed onset thresholds in the later
        // stages are multiples of the RMS and do not depend on loudness.
        for (float& x : onset)
            x = static_cast<float>(x / rms);
        return std::nullopt;
    }

    // Picks local maxima above 0.7 times the RMS. On a flat top the strict left comparison selects
    // its first frame. At 100 frames a second the spacing is ceil(3.5) = 4 frames, and of two
    // closer peaks the earlier is kept, even if the later is higher.
    Outcome pickOnsets()
    {
        const auto spacing = static_cast<std::uint64_t>(std::ceil(0.035 * Fr));
        std::uint64_t last = 0;
        for (std::uint64_t f = 1; f + 1 < N; ++f) {
            const float y = onset[f];
            if (!(y > 0.7f && y > onset[f - 1] && y >= onset[f + 1]))
                continue;
            // The emptiness test matters because last starts at 0: without it, a first onset
            // within the opening frames would be dropped.
            if (!result.onsets.empty() && f - last < spacing)
                continue;
            if (result.onsets.size() == maxAnalysedOnsets)
                return AudioTimingStatus::Ambiguous;
            result.onsets.push_back(position(f));
            last = f;
        }
        if (result.onsets.size() < 4)
            return AudioTimingStatus::NoPulse;
        return std::nullopt;
    }

    Outcome estimateTempo()
    {
        F = 60.0 * Fr;
        // F divided by a lag in frames gives BPM. With F = 6000 the range is lags 25 to 150, for
        // 240 down to 40 BPM. The minimum of 2 keeps lmin - 1 at 1 or more, and the array runs to
        // lmax + 1 because the peak search reads both neighbours.
        const auto lmin = std::max<std::uint64_t>(2, static_cast<std::uint64_t>(std::floor(F / 240.0)));
        const auto lmax = static_cast<std::uint64_t>(std::ceil(F / 40.0));
        std::vector<double> r(lmax + 2, 0.0);
        for (std::uint64_t lag = lmin - 1; lag <= lmax + 1; ++lag) {
            if (isSet(cancel))
                return AudioTimingStatus::Cancelled;
            if (lag >= N)
                continue;
            double cross = 0.0, head = 0.0, tail = 0.0;
            for (std::uint64_t n = 0; n + lag < N; ++n) {
                const double a = onset[n];
                const double b = onset[n + lag];
                cross += a * b;
                head += a * a;
                tail += b * b;
            }
            // Divides by the energy of the two overlapping parts, so long lags, which have fewer
            // products, are not penalised. The floor avoids dividing by zero when either part is
            // silent.
            r[lag] = cross / std::max(std::sqrt(head * tail), 1e-12);
        }

        std::vector<Candidate> candidates;
        for (std::uint64_t lag = lmin; lag <= lmax; ++lag) {
            if (!(r[lag - 1] <= r[lag] && r[lag + 1] < r[lag]))
                continue;
            const double d = r[lag - 1] - 2.0 * r[lag] + r[lag + 1];
            // Fits a parabola through the peak and its neighbours to find a fractional lag. Values
            // 0.5, 0.7, 0.6 around lag 50 give d = -0.3 and delta = 0.17, so 119.6 BPM instead of
            // 120. A nearly flat top keeps the whole lag.
            const double delta = std::abs(d) > 1e-12 ? std::clamp(0.5 * (r[lag - 1] - r[lag + 1]) / d, -0.5, 0.5) : 0.0;
            const double exact = static_cast<double>(lag) + delta;
            const double bpm = F / exact;
            if (bpm < 40.0 || bpm > 240.0)
                continue;
            // The bias is mild: one octave away, at 60 or 240 BPM, the weight is about 0.92 of the
            // score. It mainly decides between peaks of similar height at half or double tempo.
            const double octaves = std::log2(bpm / 120.0);
            candidates.push_back({exact, bpm, r[lag], r[lag] * std::exp(-0.08 * octaves * octaves)});
        }
        if (candidates.empty())
            return AudioTimingStatus::NoPulse;
        std::sort(candidates.begin(), candidates.end(),
                  [](const Candidate& a, const Candidate& b) { return a.weight > b.weight; });
        period = candidates.front().lag;
        const double best = candidates.front().score;

        std::vector<double> values(r.begin() + static_cast<std::ptrdiff_t>(lmin),
                                   r.begin() + static_cast<std::ptrdiff_t>(lmax) + 1);
        const std::size_t middle = (values.size() - 1) / 2;
        std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
        const double median = values[middle];
        // Measures how far the chosen peak stands above the median correlation, as a share of the
        // room left up to 1. A peak of 0.6 over a median of 0.2 gives 0.5. The value also feeds
        // the final confidence.
        peakiness = std::clamp((best - median) / std::max(1.0 - median, 0.01), 0.0, 1.0);

        // Stored before the strength test, so a NoPulse result can still list its candidates. They
        // are ordered by weight, so their scores need not descend.
        for (std::size_t i = 0; i < std::min<std::size_t>(4, candidates.size()); ++i)
            result.tempoCandidates.push_back({candidates[i].bpm, std::clamp(candidates[i].score, 0.0, 1.0)});
        if (best < 0.12 || peakiness < 0.03)
            return AudioTimingStatus::NoPulse;
        return std::nullopt;
    }

    // Scores each frame as the end of a beat chain, then walks back from the best ending. Steps
    // may be 0.65 to 1.45 times the period: 32 to 72 frames for a period of 50. The squared
    // log-ratio penalty is zero at the exact period and grows towards both limits.
    AudioTimingStatus trackBeats()
    {
        const auto lo = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::floor(0.65 * period)));
        const auto hi = static_cast<std::uint64_t>(std::floor(1.45 * period));
        std::vector<float> penalty(hi + 1, 0.0f);
        for (std::uint64_t l = lo; l <= hi; ++l) {
            const double x = std::log(static_cast<double>(l) / period);
            penalty[l] = static_cast<float>(4.0 * x * x);
        }
        std::vector<float> cumulative(N, 0.0f);
        std::vector<std::int32_t> predecessor(N, -1);
        for (std::uint64_t i = 0; i < N; ++i) {
            if (i % 256 == 0 && isSet(cancel))
                return AudioTimingStatus::Cancelled;
            float best = 0.0f;
            std::int32_t from = -1;
            for (std::uint64_t l = lo; l <= hi && l <= i; ++l) {
                // The factor 0.98 lets old beats fade, which keeps the score bounded over long
                // audio. A predecessor is taken only if it adds something positive; otherwise the
                // frame starts a new chain with -1.
                const float value = 0.98f * cumulative[i - l] - penalty[l];
                if (value > best) {
                    best = value;
                    from = static_cast<std::int32_t>(i - l);
                }
            }
            cumulative[i] = onset[i] + best;
            predecessor[i] = from;
        }
        std::int64_t last = 0;
        float top = 0.0f;
        // Only the last 2 * hi frames may end the chain, so tracking reaches the end of the
        // window. The comparison keeps the unsigned subtraction from wrapping on short input.
        for (std::uint64_t i = N > 2 * hi ? N - 2 * hi : 0; i < N; ++i)
            if (cumulative[i] > top) {
                top = cumulative[i];
                last = static_cast<std::int64_t>(i);
            }
        std::vector<std::uint64_t> chain;
        // Ends because lo is at least 1, so every predecessor is an earlier frame, until -1.
        for (std::int64_t i = last; i >= 0; i = predecessor[static_cast<std::size_t>(i)])
            chain.push_back(static_cast<std::uint64_t>(i));
        std::reverse(chain.begin(), chain.end());

        // Trims weak beats from both ends, where the tracker runs on through silence. Weak beats
        // between strong ones stay, since they bridge gaps in the rhythm.
        auto first = std::find_if(chain.begin(), chain.end(), [&](std::uint64_t b) { return onset[b] >= 0.25f; });
        chain.erase(chain.begin(), first);
        while (!chain.empty() && onset[chain.back()] < 0.25f)
            chain.pop_back();
        if (chain.size() < 4)
            return AudioTimingStatus::TooShort;
        for (std::uint64_t b : chain)
            result.beats.push_back(position(b));

        std::size_t strong = 0;
        for (std::uint64_t b : chain)
            strong += onset[b] >= 0.5f ? 1 : 0;
        std::vector<double> intervals;
        for (std::size_t i = 1; i < chain.size(); ++i)
            intervals.push_back(static_cast<double>(chain[i] - chain[i - 1]));
        std::vector<double> sorted = intervals;
        std::sort(sorted.begin(), sorted.end());
        // At least four beats give at least three intervals, and no interval is below lo, so the
        // median exists and is nonzero.
        const double median = sorted[sorted.size() / 2];
        double deviation = 0.0;
        for (double interval : intervals)
            deviation += std::min(std::abs(interval - median) / median, 1.0);
        deviation /= static_cast<double>(intervals.size());
        result.bpm = F / median;
        // With 90% strong beats, peakiness 0.5 and deviation 0.1 this gives 0.27 + 0.275 + 0.135 =
        // 0.68, enough for Detected. Each interval's deviation is capped at 1, so a few long gaps
        // cannot dominate the average.
        result.confidence = std::clamp(0.3 * static_cast<double>(strong) / static_cast<double>(chain.size())
                                           + 0.55 * peakiness + 0.15 * (1.0 - deviation),
                                       0.0, 1.0);
        return result.confidence >= 0.55 && deviation < 0.18 ? AudioTimingStatus::Detected
                                                             : AudioTimingStatus::Ambiguous;
    }

    const AudioAsset& asset;
    AudioTimingAnalysis& result;
    const std::atomic<bool>* cancel;
    std::uint64_t D = 1, H = 64, Md = 0, N = 0;
    double Ra = 0.0, Fr = 0.0, F = 0.0;
    double period = 0.0, peakiness = 0.0;
    std::vector<float> onset;
};

} // namespace

AudioTimingAnalysis analyzeAudioTiming(const AudioAsset& asset, std::uint64_t sourceStart, std::uint64_t frameCount,
                                       const std::atomic<bool>* cancel)
{
    AudioTimingAnalysis result;
    result.sourceId = asset.id;
    result.sourceStart = sourceStart;
    auto finish = [&](AudioTimingStatus status) {
        result.status = status;
        return result;
    };
    if (isSet(cancel))
        return finish(AudioTimingStatus::Cancelled);
    const std::uint64_t frames = audioAssetFrameCount(asset);
    // The start check must come before the window arithmetic below: frames - sourceStart is
    // unsigned and would wrap for a start past the end.
    if (asset.sampleRate < 8000 || asset.sampleRate > 192000 || (asset.channels != 1 && asset.channels != 2)
        || sourceStart >= frames)
        return finish(AudioTimingStatus::Unsupported);
    const double rate = asset.sampleRate;
    result.frameCount = frameCount == 0 ? frames - sourceStart : frameCount;
    // A refused window keeps the count it resolved to; only a refused source
    // or start frame leaves it at 0.
    if (result.frameCount > frames - sourceStart || static_cast<double>(result.frameCount) > rate * longestSeconds)
        return finish(AudioTimingStatus::Unsupported);
    if (static_cast<double>(result.frameCount) < 2.0 * rate)
        return finish(AudioTimingStatus::TooShort);
    try {
        const AudioTimingStatus status = Analysis(asset, result, cancel).run();
        if (status == AudioTimingStatus::Ambiguous && result.beats.empty())
            result.bpm = 0.0; // stopped at the onset limit
        return finish(status);
    } catch (const std::exception&) {
        // A failure while the flag is set is reported as Cancelled, so a cancelled caller does not
        // see it as an unsupported source.
        return finish(isSet(cancel) ? AudioTimingStatus::Cancelled : AudioTimingStatus::Unsupported);
    }
}

AudioTimingAnalysis analyzeAudioClipTiming(const AudioClip& clip, const std::atomic<bool>* cancel)
{
    // Tempo following takes precedence over the clip's own asset. The window is resolved outside
    // analyzeAudioTiming's try block, so its exceptions reach the caller. In both paths a frame
    // count of 0 means up to the asset's end.
    if (clip.tempoFollow) {
        const TempoFollowSourceWindow window = resolveTempoFollowSource(*clip.tempoFollow);
        return analyzeAudioTiming(*clip.tempoFollow->asset, window.firstFrame, window.frameCount, cancel);
    }
    if (!clip.asset) {
        AudioTimingAnalysis none;
        none.status = AudioTimingStatus::Unsupported;
        return none;
    }
    return analyzeAudioTiming(*clip.asset, clip.sourceStartFrame, clip.frameCount, cancel);
}

} // namespace velmora
