/*
 * These tests synthesise tones of known pitch, analyse them, edit the notes found and render the
 * correction, then compare the samples with the source. The edits are a separate copy of the
 * analysis's notes, and both go to the renderer, which can so tell an allowed change from one that
 * calls for a new analysis. A render yields a result with its own source range, which the splice
 * puts back into a recording of full length. Refusals are compared by message, and progress
 * callbacks record reports, ask for a cancel or sample memory use while a render runs.
 */
#include "audio_processing/pitch/audio_pitch_correction.h"
#include "storage/media/audio_budgets.h"
#include "tests/audio_processing/cleanup_test_support.h"
#include "tests/support/pitch_tones.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace velmora {
namespace {

using testing::midiOf;
using testing::readWindow;
using testing::toneAsset;
using testing::ToneNote;
using tests::refusalOf;

// Expected in the tables of refusals where the call has to get through, so that one comparison
// with refusalOf covers both outcomes.
const std::string accepted = "(no refusal)";

// Three sines of 0.4 s with 0.15 s of silence between them, at MIDI notes 57, 59 and 60. The
// silences let the analysis find three separate notes.
const std::vector<ToneNote> melody = {{0.10, 0.40, 220.0, 0.5}, {0.65, 0.40, 246.94, 0.5}, {1.20, 0.40, 261.63, 0.5}};

// An analysis and the notes to render from it. Tests change the edits and leave the analysis's own
// notes alone, because validation compares the two.
struct Corrected {
    AudioPitchAnalysis analysis;
    std::vector<AudioPitchNote> edits;
};

// Analyses from the given frame to the end of the asset. The start must not exceed the frame
// count, since the length is an unsigned difference and would wrap round.
Corrected analyseMelody(const std::shared_ptr<const AudioAsset>& asset, std::uint64_t start = 0)
{
    Corrected c;
    c.analysis = analyzeAudioPitch({asset, start, audioAssetFrameCount(*asset) - start}, {60, 1000, 80, -60}, {});
    c.edits = c.analysis.notes;
    return c;
}

// The middle note moved up 100 cents lands on the next semitone; every frame
// outside it is the source, bit for bit.
TEST(AudioPitchCorrection, ShiftedNoteMovesAndEverythingElseIsBitIdentical)
{
    const auto asset = toneAsset(1.8, 48000, melody);
    Corrected c = analyseMelody(asset);
    ASSERT_EQ(c.edits.size(), 3u);
    // Only the middle note is confirmed; the others would get their small
    // shifts to the nearest semitone too.
    c.edits[0].enabled = c.edits[2].enabled = false;
    c.edits[1].cents = 100.0;
    std::vector<double> reports;
    AudioCleanupCallbacks callbacks;
    callbacks.progress = [&](double fraction) { reports.push_back(fraction); };
    // The options are formant preservation, off here, and a 10 ms transition, which is 480 frames
    // at 48 kHz.
    const AudioPitchResult result = renderAudioPitchCorrection(c.analysis, c.edits, {false, 10.0}, callbacks);
    ASSERT_TRUE(result.changed);
    EXPECT_EQ(result.correctedNotes, 1u);
    EXPECT_EQ(result.source.start, 0u);
    ASSERT_EQ(result.source.length, audioAssetFrameCount(*asset));
    EXPECT_EQ(audioAssetFrameCount(*result.source.asset), result.source.length);
    EXPECT_EQ(result.source.asset->name, "Vocal pitch corrected");
    EXPECT_EQ(reports.front(), 0.0);
    EXPECT_EQ(reports.back(), 1.0);

    // Both windows are read from frame 0 over the same length, so one index names the same moment
    // in source and result.
    const std::vector<float> before = readWindow(asset, 0, result.source.length);
    const std::vector<float> after = readWindow(result.source.asset, 0, result.source.length);
    const AudioPitchNote& note = c.edits[1];
    // Counts the changed frames inside the note; a render that left the note alone would leave
    // this at 0 and still pass the comparison outside it.
    std::size_t differing = 0;
    for (std::uint64_t f = 0; f < result.source.length; ++f) {
        const bool inside = f >= note.start && f < note.start + note.length;
        // Comparing bytes is stricter than comparing values: 0.0 and -0.0 are equal as floats but
        // differ here.
        if (!inside)
            ASSERT_EQ(std::memcmp(&before[f], &after[f], sizeof(float)), 0) << "frame " << f;
        else if (before[f] != after[f])
            ++differing;
    }
    // Half is enough because the ramps start and end at the source, and single frames of the
    // shifted tone may happen to equal the old ones.
    EXPECT_GT(differing, note.length / 2);

    // 246.94 Hz + 100 cents = 261.63 Hz, measured well inside the note.
    const std::uint64_t middle = note.start + note.length / 2;
    // The 8,192 frames around the middle last 0.17 s. In a note of about 19,200 frames that leaves
    // some 5,500 at either side, far more than the 480-frame ramps, so only fully shifted sound is
    // measured.
    const double shifted = testing::strongestFrequency(after, 1, 0, middle - 4096, 8192, 48000.0, 200.0, 320.0);
    EXPECT_NEAR(testing::strongestFrequency(before, 1, 0, middle - 4096, 8192, 48000.0, 200.0, 320.0), 246.94, 0.1);
    // The spectral stretcher lands within a few cents of its ratio.
    EXPECT_NEAR(midiOf(shifted), static_cast<double>(note.targetNote) + 1.0, 0.06);
    // Root mean square over the same 8,192 frames. A sine of amplitude 0.5 has 0.5 / sqrt(2) =
    // 0.354, so the shift has to keep the level as well as move the pitch.
    double level = 0.0;
    for (std::uint64_t f = middle - 4096; f < middle + 4096; ++f)
        level += static_cast<double>(after[f]) * after[f];
    EXPECT_NEAR(std::sqrt(level / 8192.0), 0.5 / std::sqrt(2.0), 0.05);
    // Its neighbours kept their pitch.
    const AudioPitchNote& first = c.edits[0];
    // The first note was disabled, so its 220 Hz must survive; the search band of 180 to 280 Hz
    // would also show a wrongly moved tone.
    EXPECT_NEAR(
        testing::strongestFrequency(after, 1, 0, first.start + first.length / 2 - 4096, 8192, 48000.0, 180.0, 280.0),
        220.0, 0.5);
}

// With formant preservation a harmonic tone still moves to its target.
TEST(AudioPitchCorrection, FormantPreservingShiftMovesAHarmonicTone)
{
    const auto asset = toneAsset(1.0, 48000, {{0.05, 0.9, 220.0, 0.4}}, {4, 0.0, 5.5});
    Corrected c = analyseMelody(asset);
    ASSERT_EQ(c.edits.size(), 1u);
    // Moves the target from note 57 to 55, that is from 220 Hz to about 196 Hz. Only the edit
    // changes, while the detected pitch stays as the reference the shift is measured from.
    c.edits[0].targetNote -= 2;
    const AudioPitchResult result = renderAudioPitchCorrection(c.analysis, c.edits, {true, 20.0}, {});
    ASSERT_TRUE(result.changed);
    const std::vector<float> after = readWindow(result.source.asset, 0, result.source.length);
    // The band holds both 196 Hz and the old 220 Hz, so an unmoved tone is found and fails the
    // check, while the second harmonic near 392 Hz stays outside.
    const double found = testing::strongestFrequency(after, 1, 0, 24000 - 4096, 8192, 48000.0, 150.0, 260.0);
    EXPECT_NEAR(midiOf(found), midiOf(220.0) - 2.0, 0.05);
}

// A right channel that is half the left stays exactly half of it, corrected notes included.
TEST(AudioPitchCorrection, LinkedStereoStaysLinked)
{
    const auto asset = toneAsset(1.0, 48000, {{0.1, 0.7, 330.0, 0.5}}, {3, 0.0, 5.5}, 2, 0.5);
    Corrected c = analyseMelody(asset);
    ASSERT_EQ(c.edits.size(), 1u);
    // 60 cents gives the note a shift that is clearly not zero, so the comparison below covers
    // rendered frames and not just copied ones.
    c.edits[0].cents = 60.0;
    const AudioPitchResult result = renderAudioPitchCorrection(c.analysis, c.edits, {false, 10.0}, {});
    ASSERT_TRUE(result.changed);
    const std::vector<float> after = readWindow(result.source.asset, 0, result.source.length);
    double worst = 0.0;
    // Samples are interleaved: frame f has its left sample at 2f and its right one at 2f + 1.
    // Frame 10, for example, is samples 20 and 21.
    for (std::uint64_t f = 0; f < result.source.length; ++f)
        worst = std::max(worst, std::abs(static_cast<double>(after[2 * f + 1]) - 0.5 * after[2 * f]));
    // The tolerance leaves room for float rounding only; channels whose phases drifted apart in
    // the shifted note would miss it by far.
    EXPECT_LT(worst, 1e-6);
}

// The stereo measuring pass tests for a cancel once before each of its
// reports: a stop asked for during its first report is seen at its next test,
// so the pass reads on and the non-finite sample it meets refuses first.
TEST(AudioPitchCorrection, TheStereoPassTestsForACancelOnlyBeforeEachReport)
{
    // A copy that can be written to, because toneAsset hands out an asset that is const.
    auto broken = std::make_shared<AudioAsset>(*toneAsset(1.0, 48000, {{0.1, 0.7, 330.0, 0.5}}, {3, 0.0, 5.5}, 2, 0.5));
    Corrected c = analyseMelody(broken);
    ASSERT_EQ(c.edits.size(), 1u);
    c.edits[0].cents = 60.0;
    // Has to follow the analysis, which needs finite audio to find the note. The render reads the
    // same asset object and so meets the changed sample.
    broken->pcmFloat[21] = std::numeric_limits<float>::infinity(); // frame 10, right channel
    std::vector<double> reports;
    AudioCleanupCallbacks callbacks;
    callbacks.progress = [&](double fraction) { reports.push_back(fraction); };
    // Turns true once two reports are in, the render's opening one and the first of the measuring
    // pass. Before that the render must not be stopped.
    callbacks.isCancelled = [&] { return reports.size() >= 2; };
    EXPECT_EQ(refusalOf([&] {
                  renderAudioPitchCorrection(c.analysis, c.edits, {false, 10.0}, callbacks);
              }),
              "Pitch source contains nonfinite audio.");
    // Exactly two reports: a third would mean that the pass went on past the broken sample, and a
    // missing one that it stopped too early for the cancel to be asked for.
    EXPECT_EQ(reports, (std::vector<double>{0.0, 0.0}));
}

// Strength scales the shift, so an enabled note at strength 0 counts as unshifted just like a
// disabled one. With no shift left the result must hold the very same asset, not an equal copy.
TEST(AudioPitchCorrection, NothingShiftedReturnsTheSourceUnrendered)
{
    const auto asset = toneAsset(1.8, 48000, melody);
    Corrected c = analyseMelody(asset);
    for (AudioPitchNote& edit : c.edits)
        edit.enabled = false;
    c.edits[2].enabled = true; // at its detected pitch rounded: a shift of a few hundredths
    c.edits[2].strength = 0.0;
    std::vector<double> reports;
    AudioCleanupCallbacks callbacks;
    callbacks.progress = [&](double fraction) { reports.push_back(fraction); };
    const AudioPitchResult result = renderAudioPitchCorrection(c.analysis, c.edits, {false, 10.0}, callbacks);
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(result.correctedNotes, 0u);
    EXPECT_EQ(result.source.asset, asset);
    EXPECT_EQ(result.source.length, c.analysis.source.length);
    // With nothing to render, progress goes straight from the opening 0.0 to 1.0, so a caller
    // still sees the work finish.
    EXPECT_EQ(reports, (std::vector<double>{0.0, 1.0}));
}

// A 40-frame note with a 10 ms transition at 48 kHz ramps over 10 frames at
// each edge; a note shorter than 4 frames is shifted throughout.
TEST(AudioPitchCorrection, TransitionsRampOverAQuarterNoteAtMost)
{
    AudioPitchNote note;
    note.start = 1000;
    note.length = 40;
    // 10 ms at 48 kHz. The ramp is the smaller of this and a quarter of the note: min(480, 40 / 4)
    // = 10 frames.
    const std::uint64_t transition = 480;
    // The weight is exactly 0 on the first frame and, below, on the last one, 1039, so the note
    // meets its unshifted surroundings without a step.
    EXPECT_EQ(pitchTransitionWeight(note, 1000, transition), 0.0);
    EXPECT_NEAR(pitchTransitionWeight(note, 1005, transition), 0.5, 1e-12);
    EXPECT_EQ(pitchTransitionWeight(note, 1010, transition), 1.0);
    // The falling ramp counts back from the last frame: 1039 - 1029 = 10 frames is still full
    // weight, and 1039 - 1034 = 5 is half.
    EXPECT_EQ(pitchTransitionWeight(note, 1029, transition), 1.0);
    EXPECT_NEAR(pitchTransitionWeight(note, 1034, transition), 0.5, 1e-12);
    EXPECT_EQ(pitchTransitionWeight(note, 1039, transition), 0.0);
    // In whole numbers 3 / 4 is 0, so there is no ramp to divide by and the weight has to be 1 on
    // all three frames.
    note.length = 3;
    for (std::uint64_t f = 1000; f < 1003; ++f)
        EXPECT_EQ(pitchTransitionWeight(note, f, transition), 1.0);
}

TEST(AudioPitchCorrection, RefusesTransitionsOutsideTwoToThirtyBeforeReadingAudio)
{
    auto broken = std::make_shared<AudioAsset>(*toneAsset(1.8, 48000, melody));
    Corrected c = analyseMelody(broken);
    c.edits[1].cents = 50.0;
    broken->pcmFloat[10] = std::numeric_limits<float>::quiet_NaN(); // read only if the render starts
    // The NaN case matters because comparisons with NaN are false: a test for below 2 or above 30
    // alone would let it through.
    for (double ms : {1.9, 30.5, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(refusalOf<std::invalid_argument>([&] {
                      renderAudioPitchCorrection(c.analysis, c.edits, {false, ms}, {});
                  }),
                  "Pitch boundary transition must be 2–30 milliseconds.");
    // Once a note is corrected, a non-finite sample anywhere in the range refuses.
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] {
                  renderAudioPitchCorrection(c.analysis, c.edits, {false, 2.0}, {});
              }),
              "Pitch source contains nonfinite audio.");
}

// Each case makes one change to a fresh copy of valid edits and expects one message. Some changes
// break two rules at once, and those fix the order in which the rules are tested.
TEST(AudioPitchEdits, ValidationRefusesTheFirstBrokenRule)
{
    const auto asset = toneAsset(1.8, 48000, melody);
    const Corrected c = analyseMelody(asset);
    const std::uint64_t length = c.analysis.source.length;
    using Change = void (*)(std::vector<AudioPitchNote>&, std::uint64_t);
    // The lambdas capture nothing, so they convert to the plain function pointer; what they need
    // from outside, the source's frame count, comes as the second argument.
    struct Case {
        const char* what;
        Change change;
        std::string expected;
    };
    // A region runs from its start up to, but not including, start + length. A note may therefore
    // begin right where the one before it ends, but not one frame earlier, and an end at frame
    // count + 1 is refused.
    const std::string regions = "Pitch regions must be ordered, nonoverlapping and inside the recording.";
    // Note 128 is also 71 semitones above the first note's 57, yet this message is expected, so
    // the ranges are tested before the 12-semitone limit.
    const std::string targets = "Choose MIDI note 0–127, -100 to 100 cents and 0–100% strength.";
    const std::string limit = "Pitch correction is limited to +/-12 semitones per operation.";
    // Adding a copy of the last note also makes two regions overlap, but the message about the
    // count is expected, so the count is tested before the regions.
    const Case cases[] = {
        {"unchanged", [](auto&, std::uint64_t) {}, accepted},
        {"one more", [](auto& e, std::uint64_t) { e.push_back(e.back()); },
         "Reanalyze before adding or removing detected pitch regions."},
        {"one fewer", [](auto& e, std::uint64_t) { e.pop_back(); },
         "Reanalyze before adding or removing detected pitch regions."},
        {"detected pitch", [](auto& e, std::uint64_t) { e[1].detectedPitch += 0.001; },
         "The detected pitch reference changed; reanalyze the source."},
        {"level NaN", [](auto& e, std::uint64_t) { e[0].level = std::numeric_limits<double>::quiet_NaN(); },
         "The detected pitch reference changed; reanalyze the source."},
        {"touching", [](auto& e, std::uint64_t) { e[1].start = e[0].start + e[0].length; }, accepted},
        {"one frame of overlap", [](auto& e, std::uint64_t) { e[1].start = e[0].start + e[0].length - 1; }, regions},
        {"empty disabled",
         [](auto& e, std::uint64_t) {
             // Being disabled does not excuse an empty region: the region rule holds for notes
             // that will not be rendered too.
             e[1].length = 0;
             e[1].enabled = false;
         },
         regions},
        {"past the end", [](auto& e, std::uint64_t n) { e[2].length = n - e[2].start + 1; }, regions},
        {"note 128", [](auto& e, std::uint64_t) { e[0].targetNote = 128; }, targets},
        {"cents", [](auto& e, std::uint64_t) { e[0].cents = 100.5; }, targets},
        {"strength", [](auto& e, std::uint64_t) { e[0].strength = 1.01; }, targets},
        {"far but disabled",
         [](auto& e, std::uint64_t) {
             // 127 plus 100 cents lies 71 semitones above note 57, but a disabled note is not
             // shifted, so the limit does not apply. The same target is refused below once the
             // note is enabled.
             e[0].targetNote = 127;
             e[0].cents = 100;
             e[0].enabled = false;
         },
         accepted},
        {"far and enabled",
         [](auto& e, std::uint64_t) {
             e[0].targetNote = 127;
             e[0].cents = 100;
             e[0].enabled = true;
         },
         limit},
        {"exactly 12",
         [](auto& e, std::uint64_t) {
             e[0].targetNote = e[0].targetNote + 12;
             e[0].cents = 100.0 * (std::llround(e[0].detectedPitch) - e[0].detectedPitch);
             e[0].enabled = true;
         },
         accepted},
        {"12.01",
         [](auto& e, std::uint64_t) {
             e[0].targetNote = e[0].targetNote + 12;
             e[0].cents = 100.0 * (std::llround(e[0].detectedPitch) - e[0].detectedPitch) + 1.0;
             e[0].enabled = true;
         },
         limit},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Copied anew for each case, so that one change never carries over into the next.
        std::vector<AudioPitchNote> edits = c.edits;
        test.change(edits, length);
        EXPECT_EQ(refusalOf<std::invalid_argument>([&] { validatePitchEdits(c.analysis, edits); }), test.expected);
    }
}

TEST(AudioPitchPreview, RendersExactlyTheWindowWithNotesCutAtItsEdges)
{
    const auto asset = toneAsset(1.8, 48000, melody);
    Corrected c = analyseMelody(asset);
    c.edits[0].enabled = c.edits[2].enabled = false;
    c.edits[1].cents = -100.0;
    const AudioPitchNote& note = c.edits[1];
    // The window starts inside the corrected note and ends after it.
    const std::uint64_t start = note.start + note.length / 2, length = 24000;
    // The window opens about 9,600 frames before the corrected note ends and runs on for 24,000,
    // so the render has to shorten the note to the part inside it.
    const AudioPitchResult preview = preparePitchPreview(c.analysis, c.edits, start, length, {false, 5.0}, {});
    ASSERT_TRUE(preview.changed);
    EXPECT_EQ(preview.correctedNotes, 1u);
    EXPECT_EQ(preview.source.length, length);
    EXPECT_EQ(audioAssetFrameCount(*preview.source.asset), length);
    // The source is read from the window's start, but the preview from 0, because a rendered
    // preview is an asset of its own that holds just the window.
    const std::vector<float> before = readWindow(asset, start, length);
    const std::vector<float> after = readWindow(preview.source.asset, 0, length);
    // The number of frames at the head of the window that still belong to the note; from here on
    // the preview must equal the source.
    const std::uint64_t cut = note.start + note.length - start;
    for (std::uint64_t f = cut; f < length; ++f)
        ASSERT_EQ(before[f], after[f]) << f;
    // The note now starts at the preview's first frame, where its ramp begins.
    EXPECT_EQ(before[0], after[0]);
    // Halfway through the remaining part, well past the 5 ms ramp of 240 frames, so the shift is
    // at full weight here.
    EXPECT_NE(before[cut / 2], after[cut / 2]);

    // A window over no shifted note renders nothing.
    const AudioPitchResult quiet = preparePitchPreview(c.analysis, c.edits, 0, 4000, {false, 5.0}, {});
    EXPECT_FALSE(quiet.changed);
    // The result points into the original recording, with start and length giving the window. A
    // caller must use both and not assume that the asset is as long as the preview.
    EXPECT_EQ(quiet.source.asset, asset);
    EXPECT_EQ(quiet.source.start, 0u);
    EXPECT_EQ(quiet.source.length, 4000u);
}

TEST(AudioPitchPreview, RefusesWindowsOutsideTheRecordingOrAboveThirtySeconds)
{
    // 31 s of silence at 8 kHz is 248,000 frames, a second more than the 240,000 allowed, so the
    // length limit and the end of the recording can be tested apart.
    auto asset = std::make_shared<AudioAsset>();
    asset->sampleRate = 8000;
    asset->channels = 1;
    asset->pcmFloat.assign(8000 * 31, 0.0f);
    // The analysis has no notes, so the empty edits passed below match it and an accepted window
    // comes back without a render.
    AudioPitchAnalysis analysis;
    analysis.source = {asset, 0, 8000 * 31};
    const std::string refused = "Choose a pitch preview inside the recording, up to 30 seconds.";
    struct Case {
        std::uint64_t start, length;
        std::string expected;
    };
    for (const Case& c :
         {Case{0, 240000, accepted}, Case{0, 240001, refused}, Case{10, 0, refused}, Case{248000, 1, refused},
          Case{247999, 1, accepted}, Case{8000, 240000, accepted}, Case{8001, 240000, refused}}) {
        // The cases sit on either side of each limit: 8000 + 240000 = 248000 ends exactly with the
        // recording, while 8001 + 240000 is one frame too long.
        SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.length));
        EXPECT_EQ(refusalOf<std::invalid_argument>([&] {
                      preparePitchPreview(analysis, {}, c.start, c.length, {false, 10.0}, {});
                  }),
                  c.expected);
    }
}

// A range shorter than one window and hop halves the stretcher's window; the
// render still gives every frame.
TEST(AudioPitchCorrection, ShortRangesRenderWithSmallerWindows)
{
    const auto asset = toneAsset(0.5, 48000, {{0.0, 0.5, 440.0, 0.5}});
    AudioPitchAnalysis analysis;
    analysis.source = {asset, 10000, 3000};
    AudioPitchNote note;
    // Note positions count from the start of the analysed range, not of the asset: 0 here is frame
    // 10,000 of the recording.
    note.start = 0;
    note.length = 3000;
    note.detectedPitch = 69.0;
    // Two semitones above the detected 69, which is 440 Hz, so the note is really stretched and
    // not returned as it was.
    note.targetNote = 71;
    note.enabled = true;
    analysis.notes = {note};
    const AudioPitchResult result = renderAudioPitchCorrection(analysis, analysis.notes, {false, 2.0}, {});
    ASSERT_TRUE(result.changed);
    const std::vector<float> after = readWindow(result.source.asset, 0, 3000);
    for (float v : after)
        ASSERT_TRUE(std::isfinite(v));
}

TEST(AudioPitchSplice, WholeRangeKeepsTheRenderAndPartsGetAWholeLengthCopy)
{
    const auto asset = toneAsset(1.8, 48000, melody);
    const std::uint64_t total = audioAssetFrameCount(*asset);
    Corrected whole = analyseMelody(asset);
    whole.edits[0].cents = 30.0;
    const AudioPitchResult rendered = renderAudioPitchCorrection(whole.analysis, whole.edits, {false, 10.0}, {});
    // A render that covers the whole recording is handed back as the same object, without a copy.
    EXPECT_EQ(spliceCorrectedPitchSource(whole.analysis.source, rendered, {}), rendered.source.asset);

    const std::uint64_t start = 20000;
    Corrected part = analyseMelody(asset, start);
    part.edits[0].cents = 30.0;
    const AudioPitchResult partial = renderAudioPitchCorrection(part.analysis, part.edits, {false, 10.0}, {});
    std::vector<double> reports;
    AudioCleanupCallbacks callbacks;
    callbacks.progress = [&](double fraction) { reports.push_back(fraction); };
    const auto spliced = spliceCorrectedPitchSource(part.analysis.source, partial, callbacks);
    ASSERT_EQ(audioAssetFrameCount(*spliced), total);
    EXPECT_EQ(spliced->name, "Vocal pitch corrected");
    const std::vector<float> original = readWindow(asset, 0, total);
    const std::vector<float> corrected = readWindow(partial.source.asset, 0, partial.source.length);
    const std::vector<float> result = readWindow(spliced, 0, total);
    // The range starts at frame 20,000, so result frame 20,000 must be corrected[0], and the
    // frames before it come from the original.
    for (std::uint64_t f = 0; f < total; ++f)
        ASSERT_EQ(result[f], f < start ? original[f] : corrected[f - start]) << f;
    ASSERT_FALSE(reports.empty());
    // The splice reports only in the stretch above 0.8 up to 0.9, so its last report does not mean
    // that the whole job is done.
    EXPECT_GT(reports.front(), 0.8);
    EXPECT_DOUBLE_EQ(reports.back(), 0.9);

    // The copy shares the rendered asset and only claims one frame less, which is enough for the
    // length to differ from the range it should replace.
    AudioPitchResult wrong = partial;
    wrong.source.length -= 1;
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { spliceCorrectedPitchSource(part.analysis.source, wrong, {}); }),
              "Pitch render must preserve source length, rate and channels.");
}

// An analysis kept by the editor lends the room its lists do not use, so a
// correction fits beside an analysis that holds most of the budget.
TEST(AudioPitchCorrection, RendersBesideALargeKeptAnalysis)
{
    const auto asset = toneAsset(1.8, 48000, melody);
    Corrected c = analyseMelody(asset);
    c.edits[1].cents = 40.0;
    // Gives back the analysis's own reservation first, so that the total read next is a baseline
    // without it.
    c.analysis.reservation.reset();
    const std::uint64_t before = memoryRenderTotal();
    // What a 60-minute take's analysis keeps: 360,000 windows of 112 bytes.
    c.analysis.reservation = reserveMemoryRender(360000ull * 112);
    // The render needs no reservation of its own when the room the analysis holds but does not use
    // is large enough.
    EXPECT_EQ(pitchRenderReservationBytes(c.analysis), 0u);
    std::uint64_t peak = 0;
    AudioCleanupCallbacks callbacks;
    // The total is sampled during the render, because what it reserves for its work may be given
    // back by the time it returns.
    callbacks.progress = [&](double) { peak = std::max(peak, memoryRenderTotal()); };
    const AudioPitchResult preview = preparePitchPreview(c.analysis, c.edits, 0, 48000, {false, 10.0}, callbacks);
    EXPECT_TRUE(preview.changed);
    EXPECT_LE(peak, memoryRenderBudgetBytes);
    EXPECT_EQ(peak - before, 360000ull * 112 + 262144); // the analysis and the writer's own share
    c.analysis.reservation.reset();
    // The preview is still alive here, so a finished result must not keep a share of the budget.
    EXPECT_EQ(memoryRenderTotal(), before);
}

} // namespace
} // namespace velmora
