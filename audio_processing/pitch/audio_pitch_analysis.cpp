/*
 * Turns a range of recorded audio into a pitch contour and then into notes with correction
 * targets. analyzeAudioPitch checks its input, reserves memory, and slides a window over audio
 * that AudioPitchDecimator has filtered down to at most 12 kHz. AudioPitchDetector estimates each
 * channel, and the louder channel decides the window's pitch and state. Once the windows are
 * complete, segmentAudioPitchNotes groups them into runs, and finishAudioPitchNote turns each long
 * enough run into a note, trimming overlaps with the one before. The notes come out ordered by
 * start, which findAudioPitchNote needs for its binary search. Cancellation is polled throughout
 * and leaves by exception.
 */
#include "audio_processing/pitch/audio_pitch_analysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio_processing/pitch/audio_pitch_detector.h"
#include "audio_processing/pitch/pitch_source_reader.h"

namespace velmora {

namespace {

constexpr std::uint64_t maxSourceSeconds = 7210;
constexpr std::uint64_t bytesPerWindow = 112;
constexpr std::uint64_t setUpBytes = 4194304;
// Must stay a power of two for the mask in AudioPitchDecimator::sample, and must match the shift
// by 11 there.
constexpr std::uint64_t decimatedBlock = 2048;

bool within(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

void refuseUnless(bool condition, const char* sentence)
{
    if (!condition)
        throw std::invalid_argument(sentence);
}

std::int64_t nearest(double value)
{
    return std::llround(value); // halves away from zero
}

// The element at index n / 2 of the sorted values.
double upperMedian(std::vector<double>& values)
{
    // An even count yields the higher middle value: 60, 61, 62, 63 gives 62. The vector must not
    // be empty, and nth_element leaves it reordered.
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    return values[middle];
}

// Low-pass and decimate by D: a Hann-windowed sinc of 2 x 8D + 1 taps with
// its cut-off at 0.45 of the source rate over D, normalised to unity gain.
// Decimated samples are made 2,048 at a time into two slots (bit 11 of the
// index), so overlapping windows filter each sample once.
class AudioPitchDecimator {
public:
    AudioPitchDecimator(PitchSourceReader& reader, std::uint64_t decimation, std::uint64_t length, int channels)
        : reader(reader), D(decimation), length(length), channels(channels)
    {
        // Without decimation the filter is a single tap of 1.0 and samples pass unchanged. With D
        // = 4, K is 32 and there are 65 taps.
        K = decimation == 1 ? 0 : static_cast<std::int64_t>(8 * decimation);
        taps.resize(static_cast<std::size_t>(2 * K + 1));
        if (K == 0) {
            taps[0] = 1.0;
        } else {
            const double fc = 0.45 / static_cast<double>(decimation);
            double sum = 0.0;
            for (std::int64_t j = -K; j <= K; ++j) {
                // At j = 0 the sinc formula would divide zero by zero, so its limit 2 x fc is
                // used.
                const double s = j == 0 ? 2.0 * fc
                                        : std::sin(2.0 * std::numbers::pi * fc * static_cast<double>(j))
                        / (std::numbers::pi * static_cast<double>(j));
                const double g =
                    (0.5 + 0.5 * std::cos(std::numbers::pi * static_cast<double>(j) / static_cast<double>(K + 1))) * s;
                taps[static_cast<std::size_t>(j + K)] = g;
                sum += g;
            }
            for (double& g : taps)
                g /= sum;
        }
        for (auto& slot : slots)
            slot.assign(static_cast<std::size_t>(decimatedBlock) * static_cast<std::size_t>(channels), 0.0);
    }

    // Decimated sample k; 0 below 0 or where k x D is at or past the range end.
    double sample(std::int64_t k, int channel)
    {
        if (k < 0 || static_cast<std::uint64_t>(k) * D >= length)
            return 0.0;
        const auto index = static_cast<std::uint64_t>(k);
        // Clears the low 11 bits to get the block start: index 5,000 lies in block 4,096, slot 0.
        // Neighbouring blocks fall in different slots. The longest window is about 1,600 samples
        // (30 Hz at 12 kHz), so it touches at most two blocks and both stay held while windows
        // advance.
        const std::uint64_t block = index & ~(decimatedBlock - 1);
        const int slot = static_cast<int>((index >> 11) & 1);
        if (held[slot] != block)
            compute(slot, block);
        return slots[slot][static_cast<std::size_t>((index - block) * static_cast<std::uint64_t>(channels))
                           + static_cast<std::size_t>(channel)];
    }

private:
    void compute(int slot, std::uint64_t block)
    {
        // The slot is marked empty until it is filled, so an exception midway cannot leave
        // half-written samples looking valid. All ones never equals a block start, whose low 11
        // bits are zero.
        held[slot] = ~std::uint64_t(0);
        double* out = slots[slot].data();
        for (std::uint64_t i = 0; i < decimatedBlock; ++i) {
            const std::int64_t centre = static_cast<std::int64_t>((block + i) * D);
            for (int c = 0; c < channels; ++c) {
                double sum = 0.0;
                for (std::int64_t j = -K; j <= K; ++j)
                    sum += taps[static_cast<std::size_t>(j + K)] * static_cast<double>(reader.sample(centre + j, c));
                out[static_cast<std::size_t>(i) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                    sum;
            }
        }
        held[slot] = block;
    }

    PitchSourceReader& reader;
    std::uint64_t D, length;
    int channels;
    std::int64_t K = 0;
    std::vector<double> taps;
    std::vector<double> slots[2];
    std::uint64_t held[2] = {~std::uint64_t(0), ~std::uint64_t(0)};
};

// Closes the current run, either dropping it as too short or appending one note. The run is empty
// on return in both cases, so the caller can start the next one at once.
void finishAudioPitchNote(std::vector<std::size_t>& run, const std::vector<AudioPitchWindow>& windows,
                          const AudioPitchSegmentation& geometry, std::vector<AudioPitchNote>& notes,
                          std::vector<double>& scratch)
{
    if (run.empty())
        return;
    const AudioPitchWindow& first = windows[run.front()];
    const AudioPitchWindow& last = windows[run.back()];
    const auto shortest =
        static_cast<std::uint64_t>(nearest(static_cast<double>(geometry.sampleRate) * geometry.minimumNoteMs / 1000.0));
    // Each window counts for one hop. At 48 kHz with an 80 ms minimum, the shortest note is 3,840
    // frames and the hop 480, so 8 consecutive windows pass and 7 are dropped. Bridged gaps count
    // towards the length.
    if (geometry.hop + last.position - first.position < shortest) {
        run.clear();
        return;
    }

    AudioPitchNote note;
    const std::size_t n = run.size();
    scratch.clear();
    for (std::size_t index : run)
        scratch.push_back(windows[index].pitch);
    std::sort(scratch.begin(), scratch.end());
    note.detectedPitch = scratch[n / 2];
    // The distance between the 20% and 80% points ignores outliers at both ends; with 10 windows
    // it compares sorted items 2 and 8.
    const double spread = scratch[4 * n / 5] - scratch[n / 5];
    double confidenceSum = 0.0, levelSquares = 0.0;
    for (std::size_t index : run) {
        confidenceSum += windows[index].confidence;
        levelSquares += windows[index].level * windows[index].level;
    }
    // An unsteady pitch scales the confidence down: a mean of 1.0 becomes 0.55, which is below the
    // 0.8 needed to enable correction.
    note.confidence = confidenceSum / static_cast<double>(n) * (spread > 0.65 ? 0.55 : 1.0);
    note.level = std::sqrt(levelSquares / static_cast<double>(n));

    const std::uint64_t quarterWindow = geometry.windowSourceFrames / 4;
    // Widens the note by a quarter window on each side, as a window's position is its centre. With
    // 2,880-frame windows, a hop of 480 and centres from 4,800 to 9,600, the note runs from 4,080
    // to 10,560. The comparison keeps the unsigned subtraction from wrapping near the range start.
    note.start = first.position > quarterWindow ? first.position - quarterWindow : 0;
    const std::uint64_t end = std::min(last.position + geometry.hop / 2 + quarterWindow, geometry.length);
    if (!notes.empty()) {
        AudioPitchNote& previous = notes.back();
        // Widening can push a note into its predecessor. If that ends at 10,560 and this one
        // starts at 10,000, both move to 10,280. findAudioPitchNote looks at just one candidate,
        // so it relies on notes not overlapping.
        const std::uint64_t previousEnd = previous.start + previous.length;
        if (previousEnd > note.start) {
            // Neighbours meet in the middle of their overlap.
            const std::uint64_t boundary = (previousEnd + note.start) / 2;
            previous.length = boundary - previous.start;
            note.start = boundary;
        }
    }
    note.length = end - note.start;
    // The default target is the nearest semitone, so 60.4 gives 60 and 60.5 gives 61.
    note.targetNote = static_cast<std::int32_t>(nearest(note.detectedPitch));
    note.cents = 0.0;
    note.strength = 1.0;
    note.enabled = note.confidence >= 0.8;
    notes.push_back(note);
    run.clear();
}

} // namespace

AudioPitchCancelled::AudioPitchCancelled() : std::runtime_error("Pitch processing cancelled.") {}

double AudioPitchNote::shiftSemitones() const noexcept
{
    if (!enabled)
        return 0.0;
    // With a detected pitch of 60.4, target 60 and no cents, full strength shifts by -0.4
    // semitones and strength 0.5 by -0.2.
    return (cents / 100.0 + static_cast<double>(targetNote) - detectedPitch) * strength;
}

void AudioPitchSource::validate() const
{
    // Has to come first, since the later checks dereference the asset.
    refuseUnless(asset != nullptr && (asset->channels == 1 || asset->channels == 2),
                 "Choose mono or stereo audio for pitch editing.");
    refuseUnless(asset->sampleRate >= 8000 && asset->sampleRate <= 192000,
                 "Pitch analysis supports 8,000–192,000 Hz sources.");
    const std::uint64_t total = audioAssetFrameCount(*asset);
    // Compares length with what remains after start instead of adding the two, so huge values
    // cannot wrap past the check. start < total is tested first to keep the subtraction valid.
    refuseUnless(length > 0 && start < total && total - start >= length,
                 "Pitch source range must be inside its recording.");
    refuseUnless(length <= static_cast<std::uint64_t>(asset->sampleRate) * maxSourceSeconds,
                 "Pitch source exceeds the supported recording duration.");
}

AudioPitchGeometry audioPitchGeometry(std::uint32_t sampleRate, double minimumHz)
{
    AudioPitchGeometry g;
    // Rounds up so the analysis rate never exceeds 12 kHz: 48,000 gives D = 4 and 12,000 Hz,
    // 44,100 gives D = 4 and 11,025 Hz.
    g.decimation = std::max<std::uint64_t>(1, (static_cast<std::uint64_t>(sampleRate) + 11999) / 12000);
    g.analysisRate = static_cast<double>(sampleRate) / static_cast<double>(g.decimation);
    // Holds four periods of the lowest pitch but at least 60 ms, so the window only grows when
    // minimumHz is below about 66.7.
    g.windowLength = static_cast<std::uint64_t>(std::ceil(std::max(4.0 / minimumHz, 0.06) * g.analysisRate));
    // The hop is rounded at the analysis rate, so source hops are whole multiples of D: at 44,100
    // Hz it is 110 decimated samples, or 440 source frames.
    g.decimatedHop = static_cast<std::uint64_t>(std::max<std::int64_t>(1, nearest(0.01 * g.analysisRate)));
    g.hop = g.decimation * g.decimatedHop;
    return g;
}

std::uint64_t audioPitchAnalysisReservationBytes(std::uint64_t windowCount) noexcept
{
    return windowCount * bytesPerWindow + setUpBytes;
}

void throwIfPitchCancelled(const AudioCleanupCallbacks& callbacks)
{
    if (callbacks.isCancelled && callbacks.isCancelled())
        throw AudioPitchCancelled();
}

void reportPitchProgress(const AudioCleanupCallbacks& callbacks, double fraction)
{
    throwIfPitchCancelled(callbacks);
    if (callbacks.progress)
        callbacks.progress(fraction);
    // Asked again because the progress callback may itself have led to a cancel.
    throwIfPitchCancelled(callbacks);
}

const AudioPitchNote* findAudioPitchNote(const std::vector<AudioPitchNote>& notes, std::uint64_t position) noexcept
{
    // The last note whose start is at most the position.
    auto after = std::upper_bound(notes.begin(), notes.end(), position,
                                  [](std::uint64_t p, const AudioPitchNote& note) { return p < note.start; });
    if (after == notes.begin())
        return nullptr;
    const AudioPitchNote& note = *(after - 1);
    // The last note to start may already have ended. With notes [0, 100) and [150, 250), position
    // 120 finds the first, and 120 is not below its length of 100, so the answer is null.
    return position - note.start < note.length ? &note : nullptr;
}

void segmentAudioPitchNotes(const std::vector<AudioPitchWindow>& windows, const AudioPitchSegmentation& geometry,
                            std::vector<AudioPitchNote>& notes)
{
    std::vector<std::size_t> run;
    std::vector<double> recent, scratch;
    recent.reserve(9);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const AudioPitchWindow& window = windows[i];
        if (window.state == AudioPitchWindowState::Pitched) {
            if (!run.empty()) {
                recent.clear();
                const std::size_t from = run.size() > 9 ? run.size() - 9 : 0;
                for (std::size_t k = from; k < run.size(); ++k)
                    recent.push_back(windows[run[k]].pitch);
                // Comparing with the median of up to nine recent pitched windows lets a slow drift
                // stay in one note and keeps a single stray reading from moving the reference.
                // Around 60, a window at 60.6 stays and one at 61 starts a new note.
                if (std::abs(window.pitch - upperMedian(recent)) > 0.75)
                    finishAudioPitchNote(run, windows, geometry, notes, scratch);
            }
            run.push_back(i);
        } else if (!run.empty() && window.position - windows[run.back()].position > 2 * geometry.hop) {
            // Up to two unpitched windows are bridged; the third ends the note.
            finishAudioPitchNote(run, windows, geometry, notes, scratch);
        }
    }
    // Closes a run still open when the windows end; an empty one is ignored.
    finishAudioPitchNote(run, windows, geometry, notes, scratch);
}

AudioPitchAnalysis analyzeAudioPitch(const AudioPitchSource& source, const AudioPitchAnalysisOptions& options,
                                     const AudioCleanupCallbacks& callbacks)
{
    source.validate();
    refuseUnless(within(options.minimumHz, 30.0, 1000.0) && within(options.maximumHz, 60.0, 2000.0)
                     && options.minimumHz < options.maximumHz,
                 "Choose a pitch range between 30 and 2,000 Hz.");
    refuseUnless(within(options.minimumNoteMs, 30.0, 500.0), "Minimum note length must be 30–500 milliseconds.");
    refuseUnless(within(options.silenceThresholdDb, -90.0, -30.0), "Silence threshold must be -90 to -30 dBFS.");
    reportPitchProgress(callbacks, 0.0);

    const auto rate = static_cast<std::uint32_t>(source.asset->sampleRate);
    const AudioPitchGeometry g = audioPitchGeometry(rate, options.minimumHz);
    // Rounds up, so each window centre lies inside the range: 1,000 frames with a hop of 480 give
    // three windows, at 0, 480 and 960.
    const std::uint64_t windowCount = (source.length + g.hop - 1) / g.hop;

    // The windows and notes stay reserved as long as the analysis lives; the
    // set-up share (decimator, detector, block slots) only while it runs, so
    // that a later preview or correction has room beside the kept analysis.
    const std::uint64_t listBytes = windowCount * bytesPerWindow;
    if (listBytes + setUpBytes > memoryRenderBudgetBytes)
        throw std::invalid_argument("This render requires disk-backed delivery.");
    AudioPitchAnalysis analysis;
    analysis.reservation = reserveMemoryRender(listBytes);
    const std::shared_ptr<RenderReservation> setUp = reserveMemoryRender(setUpBytes);

    analysis.source = source;
    analysis.hop = g.hop;
    analysis.windows.reserve(static_cast<std::size_t>(windowCount));
    // The shortest allowed note is 30 ms and a hop is about 10 ms, so each note takes at least
    // three windows and this capacity is enough.
    analysis.notes.reserve(static_cast<std::size_t>(windowCount / 3 + 1));

    const int channels = source.asset->channels;
    PitchSourceReader reader(source);
    AudioPitchDecimator decimator(reader, g.decimation, source.length, channels);
    const std::size_t L = static_cast<std::size_t>(g.windowLength);
    AudioPitchDetector detector(g.analysisRate, options.minimumHz, options.maximumHz, L);
    // Converts dBFS to linear amplitude, the scale of the detector's levels: -60 becomes 0.001.
    const double threshold = std::pow(10.0, options.silenceThresholdDb / 20.0);
    std::vector<double> buffer(L);

    for (std::uint64_t i = 0; i < windowCount; ++i) {
        throwIfPitchCancelled(callbacks);
        // Centres the window on its position. Early windows therefore start below zero, where the
        // decimator returns silence.
        const std::int64_t first = static_cast<std::int64_t>(i * g.decimatedHop) - static_cast<std::int64_t>(L / 2);
        AudioPitchEstimate estimates[2];
        for (int c = 0; c < channels; ++c) {
            for (std::size_t j = 0; j < L; ++j)
                buffer[j] = decimator.sample(first + static_cast<std::int64_t>(j), c);
            estimates[c] = detector.detect(buffer.data(), threshold);
        }
        // The louder channel wins and a tie goes to the first. Mono always uses the first.
        const int chosen = channels == 2 && estimates[1].level > estimates[0].level ? 1 : 0;
        const AudioPitchEstimate& estimate = estimates[chosen];

        AudioPitchWindow window;
        window.position = i * g.hop;
        window.level = estimate.level;
        window.state = estimate.level >= threshold ? AudioPitchWindowState::Uncertain : AudioPitchWindowState::Silent;
        if (estimate.voiced) {
            window.pitch = estimate.pitch;
            window.confidence = estimate.confidence;
            window.state = AudioPitchWindowState::Pitched;
            if (channels == 2) {
                // A loud other channel that disagrees makes the reading untrustworthy.
                const AudioPitchEstimate& other = estimates[1 - chosen];
                // A channel counts as loud above 0.35 of the chosen level, so against 0.2 anything
                // over 0.07 can veto. The pitch stays in the window, but as Uncertain it no longer
                // joins a note run.
                if (other.level > 0.35 * estimate.level
                    && (!other.voiced || std::abs(other.pitch - estimate.pitch) > 0.5)) {
                    window.state = AudioPitchWindowState::Uncertain;
                    window.confidence = 0.0;
                }
            }
        }
        analysis.windows.push_back(window);
        // The factor 0.95 leaves the rest of the progress range for the segmentation. Cancellation
        // is still checked on every window, not just on reported ones.
        if (i % 32 == 0)
            reportPitchProgress(callbacks,
                                static_cast<double>(window.position) * 0.95 / static_cast<double>(source.length));
    }

    AudioPitchSegmentation segmentation;
    segmentation.sampleRate = rate;
    segmentation.length = source.length;
    segmentation.hop = g.hop;
    // The window length is in decimated samples; the segmentation works in source frames.
    segmentation.windowSourceFrames = g.windowLength * g.decimation;
    segmentation.minimumNoteMs = options.minimumNoteMs;
    segmentAudioPitchNotes(analysis.windows, segmentation, analysis.notes);
    // Can still throw on a late cancel, in which case the finished analysis is discarded.
    reportPitchProgress(callbacks, 1.0);
    return analysis;
}

} // namespace velmora
