/*
 * Checks an edited note list against its analysis and renders short previews of it. A preview
 * validates the full list, cuts the notes to the chosen window, moves them to the window's own
 * frame numbers and passes the result to the normal render. That render validates the cut lists
 * again, so edits and detected notes are cut in step.
 */
#include "audio_processing/pitch/audio_pitch_edits.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "audio_processing/pitch/audio_pitch_correction.h"

namespace velmora {

namespace {

constexpr std::uint64_t previewMaxSeconds = 30;

void refuseUnless(bool condition, const char* sentence)
{
    if (!condition)
        throw std::invalid_argument(sentence);
}

// Both bounds are inclusive; NaN and infinity fail.
bool within(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

} // namespace

void validatePitchEdits(const AudioPitchAnalysis& analysis, const std::vector<AudioPitchNote>& edits)
{
    analysis.source.validate();
    refuseUnless(edits.size() == analysis.notes.size(), "Reanalyze before adding or removing detected pitch regions.");
    const std::uint64_t length = analysis.source.length;
    std::uint64_t previousEnd = 0;
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const AudioPitchNote& edit = edits[i];
        const AudioPitchNote& detected = analysis.notes[i];
        // A NaN on either side compares unequal.
        refuseUnless(edit.detectedPitch == detected.detectedPitch && edit.confidence == detected.confidence
                         && edit.level == detected.level,
                     "The detected pitch reference changed; reanalyze the source.");
        // Notes may touch but not overlap. Testing start < length first keeps length - start from
        // wrapping, and the sum stored in previousEnd then cannot overflow.
        refuseUnless(edit.length != 0 && edit.start >= previousEnd && edit.start < length
                         && edit.length <= length - edit.start,
                     "Pitch regions must be ordered, nonoverlapping and inside the recording.");
        refuseUnless(edit.targetNote >= 0 && edit.targetNote <= 127 && within(edit.cents, -100.0, 100.0)
                         && within(edit.strength, 0.0, 1.0),
                     "Choose MIDI note 0–127, -100 to 100 cents and 0–100% strength.");
        // NaN was refused by the comparison above, but equal infinities pass it and are stopped
        // here.
        refuseUnless(std::isfinite(edit.detectedPitch) && std::abs(edit.shiftSemitones()) <= 12.0,
                     "Pitch correction is limited to +/-12 semitones per operation.");
        previousEnd = edit.start + edit.length;
    }
}

AudioPitchResult preparePitchPreview(const AudioPitchAnalysis& analysis, const std::vector<AudioPitchNote>& edits,
                                     std::uint64_t previewStart, std::uint64_t previewLength,
                                     const AudioPitchRenderOptions& options, const AudioCleanupCallbacks& callbacks)
{
    validatePitchEdits(analysis, edits);
    const std::uint64_t length = analysis.source.length;
    const auto rate = static_cast<std::uint64_t>(analysis.source.asset->sampleRate);
    // At 48000 Hz the limit is 1440000 frames.
    refuseUnless(previewLength > 0 && previewStart < length && previewLength <= length - previewStart
                     && previewLength <= rate * previewMaxSeconds,
                 "Choose a pitch preview inside the recording, up to 30 seconds.");

    AudioPitchAnalysis preview;
    preview.source = {analysis.source.asset, analysis.source.start + previewStart, previewLength};
    preview.hop = analysis.hop;
    std::vector<AudioPitchNote> previewEdits;
    const std::uint64_t previewEnd = previewStart + previewLength;
    for (std::size_t i = 0; i < edits.size(); ++i) {
        // A note over frames 1000 to 3000 in a preview starting at 2000 and long enough to hold
        // its end becomes start 0, length 1000. Its transition is then computed from the cut
        // length, so it also fades at the cut.
        const std::uint64_t from = std::max(edits[i].start, previewStart);
        const std::uint64_t to = std::min(edits[i].start + edits[i].length, previewEnd);
        if (from >= to)
            continue;
        // Both lists keep their notes together, so they stay parallel.
        AudioPitchNote edit = edits[i];
        AudioPitchNote detected = analysis.notes[i];
        edit.start = detected.start = from - previewStart;
        edit.length = detected.length = to - from;
        previewEdits.push_back(edit);
        preview.notes.push_back(detected);
    }
    // The local preview analysis is given no reservation, so the full analysis is named as lender.
    return renderAudioPitchCorrection(preview, previewEdits, options, callbacks, analysis);
}

} // namespace velmora
