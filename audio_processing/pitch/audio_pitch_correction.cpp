/*
 * Renders a pitch-shifted copy of an analysed range and can splice such a render into a copy of
 * the whole asset. A render validates the edits, hands back the source when no note is shifted,
 * then reserves memory, measures the stereo link and runs the range through the stretcher in small
 * blocks. Each output frame mixes shifted and dry audio by a weight taken from the note holding
 * it. Stretcher and dry path read through one PitchSourceReader, so both use the same frame
 * numbers.
 */
#include "audio_processing/pitch/audio_pitch_correction.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "audio_processing/cleanup/cleanup_pipeline.h"
#include "audio_processing/pitch/pitch_source_reader.h"
#include "audio_processing/time_stretch/reader_stretcher.h"
#include "storage/media/audio_media_writer.h"

namespace velmora {

namespace {

constexpr std::uint64_t renderBytes = 16777216;
constexpr std::uint64_t renderBlock = 256;
// Must stay a multiple of renderBlock: p moves in steps of 256, so p % progressFrames reaches 0
// every 32 blocks.
constexpr std::uint64_t progressFrames = 8192;
// In semitones; a smaller shift counts as none, so the note is not counted and its frames stay
// dry.
constexpr double shiftEpsilon = 1e-8;

void refuseUnless(bool condition, const char* sentence)
{
    if (!condition)
        throw std::invalid_argument(sentence);
}

// Whether one channel of a stereo range is a scaled copy of the other, which
// channel is the stronger one and the weaker-to-stronger scale.
struct LinkedStereo {
    bool linked = false;
    int stronger = 0;
    float scale = 0.0f;
};

// Fits weaker = scale * stronger by least squares. With right = 0.5 * left the energies are E and
// 0.25E and the cross sum is 0.5E, so scale is 0.5 and the residual 0.25E - 0.25E = 0: linked. An
// inverted copy gets a negative scale.
LinkedStereo measureLinkedStereo(PitchSourceReader& reader, std::uint64_t length,
                                 const AudioCleanupCallbacks& callbacks)
{
    double left = 0.0, right = 0.0, cross = 0.0;
    for (std::uint64_t f = 0; f < length; ++f) {
        // One test before each report; the next comes a block later.
        if (f % PitchSourceReader::blockFrames == 0) {
            throwIfPitchCancelled(callbacks);
            if (callbacks.progress)
                callbacks.progress(0.05 * static_cast<double>(f) / static_cast<double>(length));
        }
        const double l = reader.sample(static_cast<std::int64_t>(f), 0);
        const double r = reader.sample(static_cast<std::int64_t>(f), 1);
        left += l * l;
        right += r * r;
        cross += l * r;
    }
    LinkedStereo link;
    link.stronger = right > left ? 1 : 0;
    const double strong = link.stronger ? right : left;
    const double weak = link.stronger ? left : right;
    // Near silence stays unlinked, which also avoids dividing by zero. A silent channel beside an
    // audible one links with scale 0 and so stays silent.
    if (strong > 1e-20) {
        const double scale = cross / strong;
        const double residual = std::max(0.0, weak - cross * cross / strong);
        link.linked = strong * 1e-14 >= residual;
        link.scale = static_cast<float>(scale);
    }
    return link;
}

// 2^(shift / 12) of the note holding the frame, the shift taken as a float; 1 outside every note.
float pitchRatioAt(const std::vector<AudioPitchNote>& edits, std::uint64_t frame)
{
    const AudioPitchNote* note = findAudioPitchNote(edits, frame);
    if (note == nullptr)
        return 1.0f;
    return std::pow(2.0f, static_cast<float>(note->shiftSemitones()) / 12.0f);
}

// Counts capacity rather than size, because spare vector room is allocated too.
std::uint64_t listBytes(const AudioPitchAnalysis& analysis) noexcept
{
    return analysis.windows.capacity() * sizeof(AudioPitchWindow) + analysis.notes.capacity() * sizeof(AudioPitchNote);
}

} // namespace

double pitchTransitionWeight(const AudioPitchNote& note, std::uint64_t frame, std::uint64_t transitionFrames) noexcept
{
    // A quarter of the note per edge leaves about half of it at full weight. Length 1000 with 480
    // transition frames gives a ramp of 250: weight 0 at the first and last frame, 0.5 at offset
    // 125, 1 from offset 250 to 749.
    const std::uint64_t ramp = std::min(note.length / 4, transitionFrames);
    if (ramp == 0)
        return 1.0;
    // The frame must lie inside the note, or these unsigned differences wrap.
    const double s = std::min({1.0, static_cast<double>(frame - note.start) / static_cast<double>(ramp),
                               static_cast<double>(note.start + note.length - 1 - frame) / static_cast<double>(ramp)});
    return 0.5 - 0.5 * std::cos(std::numbers::pi * s);
}

std::uint64_t pitchRenderReservationBytes(const AudioPitchAnalysis& lender) noexcept
{
    // The analysis keeps room for its lists that they do not use; the render
    // borrows it instead of taking the same memory from the budget twice.
    std::uint64_t lendable = 0;
    // Compared before subtracting, so the unsigned difference cannot wrap.
    if (lender.reservation != nullptr && lender.reservation->bytes > listBytes(lender))
        lendable = lender.reservation->bytes - listBytes(lender);
    // Lending 6 MiB leaves 10 MiB to reserve; lending 16 MiB or more leaves nothing.
    return lendable >= renderBytes ? 0 : renderBytes - lendable;
}

AudioPitchResult renderAudioPitchCorrection(const AudioPitchAnalysis& analysis,
                                            const std::vector<AudioPitchNote>& edits,
                                            const AudioPitchRenderOptions& options,
                                            const AudioCleanupCallbacks& callbacks)
{
    return renderAudioPitchCorrection(analysis, edits, options, callbacks, analysis);
}

AudioPitchResult renderAudioPitchCorrection(const AudioPitchAnalysis& analysis,
                                            const std::vector<AudioPitchNote>& edits,
                                            const AudioPitchRenderOptions& options,
                                            const AudioCleanupCallbacks& callbacks, const AudioPitchAnalysis& lender)
{
    // Has to run first: it limits shifts to 12 semitones either way, which keeps the ratios below
    // between 0.5 and 2.
    validatePitchEdits(analysis, edits);
    refuseUnless(std::isfinite(options.transitionMs) && options.transitionMs >= 2.0 && options.transitionMs <= 30.0,
                 "Pitch boundary transition must be 2–30 milliseconds.");
    reportPitchProgress(callbacks, 0.0);

    AudioPitchResult result;
    for (const AudioPitchNote& edit : edits)
        if (std::abs(edit.shiftSemitones()) > shiftEpsilon)
            ++result.correctedNotes;
    if (result.correctedNotes == 0) {
        reportPitchProgress(callbacks, 1.0);
        result.source = analysis.source;
        return result;
    }

    // Held until return, so it outlives the reader, stretcher and buffers created after it.
    const std::shared_ptr<RenderReservation> reservation = reserveMemoryRender(pitchRenderReservationBytes(lender));
    const AudioAsset& asset = *analysis.source.asset;
    const int channels = asset.channels;
    const std::uint64_t length = analysis.source.length;
    PitchSourceReader reader(analysis.source);

    LinkedStereo link;
    if (channels == 2)
        link = measureLinkedStereo(reader, length, callbacks);

    SpectralReaderStretcher stretcher(0);
    // Short ranges get shorter windows.
    const SpectralStretcher::SourceWindow size = SpectralStretcher::windowForSource(asset.sampleRate, length);
    stretcher.configure(channels, size.window, size.hop);
    stretcher.setFormantPreservation(options.preserveFormants);
    const SpectralReaderStretcher::Reader read = [&reader](std::int64_t frame, int channel) {
        return reader.sample(frame, channel);
    };
    // This is the middle of the loop's first block, so priming already uses that block's ratio.
    float ratio = pitchRatioAt(edits, std::min(std::min(length, renderBlock) / 2, length - 1));
    stretcher.setPitchRatio(ratio);
    stretcher.setCutoff(1.0f);
    stretcher.prime(read, stretcher.alignedLeadIn());

    AudioMediaWriter writer =
        AudioMediaWriter::processing(asset.name + " pitch corrected", asset.sampleRate, channels, length);
    // 10 ms at 48000 Hz gives 480 frames.
    const std::uint64_t transitionFrames =
        static_cast<std::uint64_t>(std::llround(asset.sampleRate * options.transitionMs / 1000.0));
    std::vector<float> wet(static_cast<std::size_t>(renderBlock) * static_cast<std::size_t>(channels));
    std::vector<float> out(wet.size());

    for (std::uint64_t p = 0; p < length;) {
        throwIfPitchCancelled(callbacks);
        const std::uint64_t n = std::min(length - p, renderBlock);
        // One ratio per block, from the note at its middle.
        const float blockRatio = pitchRatioAt(edits, std::min(p + n / 2, length - 1));
        // Exact comparison is enough, since one note yields the same float each time. A change
        // lands within 128 frames of the note's edge, near where the weight falls to 0.
        if (blockRatio != ratio || p == 0) {
            ratio = blockRatio;
            stretcher.setPitchRatio(ratio);
            stretcher.setCutoff(1.0f);
        }
        // Runs for dry blocks too, so the stretcher keeps pace with p and has its history when a
        // corrected note begins.
        stretcher.process(read, static_cast<std::size_t>(n), wet.data());

        for (std::uint64_t j = 0; j < n; ++j) {
            const std::uint64_t k = p + j;
            const AudioPitchNote* note = findAudioPitchNote(edits, k);
            const double w = note != nullptr && std::abs(note->shiftSemitones()) > shiftEpsilon
                ? pitchTransitionWeight(*note, k, transitionFrames)
                : 0.0;
            float* wetFrame = wet.data() + j * static_cast<std::uint64_t>(channels);
            // Deriving the weaker channel from the stronger one keeps their level relation exact
            // after shifting.
            if (link.linked)
                wetFrame[1 - link.stronger] = link.scale * wetFrame[link.stronger];
            for (int c = 0; c < channels; ++c) {
                const float dry = reader.sample(static_cast<std::int64_t>(k), c);
                float& sample = out[static_cast<std::size_t>(j * static_cast<std::uint64_t>(channels)) + c];
                // The dry sample is taken directly at weight 0, because adding a zero product
                // would turn -0 into +0 and a nonfinite wet sample into NaN. Otherwise dry 0.4,
                // wet 0.8 and w 0.25 give 0.5.
                sample = w == 0.0 ? dry : static_cast<float>(dry + (static_cast<double>(wetFrame[c]) - dry) * w);
            }
        }
        writer.append(out.data(), n);
        p += n;
        // The second test reports the end when length is no multiple of 8192. The first 0.05
        // belongs to the stereo measurement, so halfway reads 0.525.
        if (p % progressFrames == 0 || p == length)
            reportPitchProgress(callbacks, 0.05 + 0.95 * static_cast<double>(p) / static_cast<double>(length));
    }

    throwIfPitchCancelled(callbacks);
    std::shared_ptr<const AudioAsset> rendered = writer.finish();
    // A cancel that arrives during finish still throws, and the local pointer to the new asset is
    // dropped.
    throwIfPitchCancelled(callbacks);
    reportPitchProgress(callbacks, 1.0);
    result.source = {std::move(rendered), 0, length};
    result.changed = true;
    return result;
}

std::shared_ptr<const AudioAsset> spliceCorrectedPitchSource(const AudioPitchSource& analysed,
                                                             const AudioPitchResult& rendered,
                                                             const AudioCleanupCallbacks& callbacks)
{
    const AudioAsset& original = *analysed.asset;
    const AudioAsset* corrected = rendered.source.asset.get();
    // The null test leads the chain, so the later terms may dereference corrected. An unchanged
    // result passes as well, since its source is the analysed range itself.
    refuseUnless(corrected != nullptr && rendered.source.length == analysed.length
                     && corrected->sampleRate == original.sampleRate && corrected->channels == original.channels
                     && audioAssetFrameCount(*corrected) >= rendered.source.start + rendered.source.length,
                 "Pitch render must preserve source length, rate and channels.");
    return spliceProcessedRange(
        {analysed.asset, analysed.start, analysed.length},
        {rendered.source.asset, rendered.source.start, rendered.source.length}, " pitch corrected",
        [&callbacks] { throwIfPitchCancelled(callbacks); }, callbacks.progress);
}

} // namespace velmora
