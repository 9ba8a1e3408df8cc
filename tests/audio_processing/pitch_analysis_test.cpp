/*
 * Checks pitch analysis from source audio to editable notes. The analysis thins the source to a
 * lower rate, reads one pitch window per hop, and joins windows into notes; the tests follow that
 * path with generated tones whose pitch is known, then feed hand-made windows straight to the
 * segmentation to pin its exact boundaries. Others cover refusals, cancelling and the memory
 * reservation that an analysis carries with it. Pitches are MIDI note numbers with fractions, so
 * 0.01 is one cent, and positions are counted in source frames from the start of the analysed
 * range.
 */
#include "audio_processing/pitch/audio_pitch_analysis.h"
#include "storage/media/audio_budgets.h"
#include "tests/support/pitch_tones.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace velmora {
namespace {

using testing::midiOf;
using testing::toneAsset;
using testing::ToneNote;
using tests::refusalOf;

// What refusalOf gives when the call throws nothing, so accepted and refused settings can share
// one table.
const std::string accepted = "(no refusal)";

AudioPitchSource whole(const std::shared_ptr<const AudioAsset>& asset)
{
    return {asset, 0, audioAssetFrameCount(*asset)};
}

TEST(AudioPitchAnalysis, GeometryFollowsTheSourceRate)
{
    // In these rows the factor is the smallest whole number that brings the rate to 12,000 Hz or
    // less, and the window is four periods of the lowest pitch, rounded up. For 8,000 Hz and 60 Hz
    // that is 4 × 8000 / 60 = 533.3, so 534; for 12,001 Hz the factor is 2 and the window 4 ×
    // 6000.5 / 60 = 400.03, so 401.
    struct Case {
        std::uint32_t rate;
        double minimumHz;
        std::uint64_t decimation;
        double analysisRate;
        std::uint64_t window, decimatedHop, hop;
    };
    const Case cases[] = {
        {48000, 60, 4, 12000, 800, 120, 480},    {44100, 60, 4, 11025, 735, 110, 440},
        {22050, 60, 2, 11025, 735, 110, 220},    {8000, 60, 1, 8000, 534, 80, 80},
        {12001, 60, 2, 6000.5, 401, 60, 120},    {12000, 30, 1, 12000, 1600, 120, 120},
        {12000, 66.67, 1, 12000, 720, 120, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz from " + std::to_string(c.minimumHz));
        const AudioPitchGeometry g = audioPitchGeometry(c.rate, c.minimumHz);
        EXPECT_EQ(g.decimation, c.decimation);
        EXPECT_DOUBLE_EQ(g.analysisRate, c.analysisRate);
        EXPECT_EQ(g.windowLength, c.window);
        EXPECT_EQ(g.decimatedHop, c.decimatedHop);
        // The hop in source frames is the decimated hop times the factor, so it is about 10 ms and
        // not exactly that: 44,100 Hz gives 110 × 4 = 440 frames, not 441. Window positions
        // advance by this value.
        EXPECT_EQ(g.hop, c.hop);
    }
}

// One second of a steady sine at 48 kHz: 100 windows, one enabled note at
// the tone's pitch spanning the tone.
TEST(AudioPitchAnalysis, SteadySineGivesItsWindowsAndOneNote)
{
    const auto asset = toneAsset(1.0, 48000, {{0.0, 1.0, 220.0, 0.5}});
    // The options are the lowest and highest pitch in Hz, the shortest note in milliseconds and
    // the silence threshold in dBFS.
    const AudioPitchAnalysis analysis = analyzeAudioPitch(whole(asset), {60, 1000, 80, -60}, {});
    ASSERT_EQ(analysis.windows.size(), 100u);
    EXPECT_EQ(analysis.hop, 480u);
    for (std::size_t i = 0; i < analysis.windows.size(); ++i)
        EXPECT_EQ(analysis.windows[i].position, i * 480);
    // Windows 8 to 91 start at 3,840 and stop at 43,680, so each is more than a whole window of
    // 800 × 4 = 3,200 frames away from either end of the tone. Nearer the ends a window may take
    // in the zeros outside the range, and its reading is left open.
    for (std::size_t i = 8; i < 92; ++i) {
        EXPECT_EQ(analysis.windows[i].state, AudioPitchWindowState::Pitched) << i;
        EXPECT_NEAR(analysis.windows[i].pitch, midiOf(220.0), 0.03) << i;
    }
    ASSERT_EQ(analysis.notes.size(), 1u);
    const AudioPitchNote& note = analysis.notes[0];
    EXPECT_NEAR(note.detectedPitch, midiOf(220.0), 0.03);
    // 220 Hz is an octave below 440 Hz, note 69, hence 57.
    EXPECT_EQ(note.targetNote, 57);
    EXPECT_TRUE(note.enabled);
    EXPECT_EQ(note.cents, 0.0);
    EXPECT_EQ(note.strength, 1.0);
    // The level is an RMS, so a sine of amplitude 0.5 reads 0.354.
    EXPECT_NEAR(note.level, 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_LT(note.start, 2000u);
    // The note's reach is cut at the end of the range. Its last window is at 47,520, and half a
    // hop plus a quarter window more would give 47520 + 240 + 800 = 48,560.
    EXPECT_EQ(note.start + note.length, 48000u);
}

// Every source rate decimates to the same reading: no filter at 8 kHz,
// factors 4 and 8 at 44.1 and 96 kHz, and a 12,001 Hz source at 6,000.5 Hz.
TEST(AudioPitchAnalysis, SameToneReadsTheSameAtEverySourceRate)
{
    for (int rate : {8000, 12001, 44100, 96000, 192000}) {
        SCOPED_TRACE(rate);
        // The tone has silence on both sides, and the zero in the last argument is the vibrato
        // depth, so the pitch is steady and the 5.5 Hz rate has no effect.
        const auto asset = toneAsset(0.6, rate, {{0.05, 0.5, 330.0, 0.5}}, {3, 0.0, 5.5});
        const AudioPitchAnalysis analysis = analyzeAudioPitch(whole(asset), {60, 1000, 80, -60}, {});
        ASSERT_EQ(analysis.notes.size(), 1u);
        // Within 4 cents: at 6,000.5 Hz the period is only 18 samples.
        EXPECT_NEAR(analysis.notes[0].detectedPitch, midiOf(330.0), 0.04);
        EXPECT_EQ(analysis.notes[0].targetNote, 64);
        EXPECT_TRUE(analysis.notes[0].enabled);
        // The hop is the one part that does differ by rate: positions stay in source frames, so
        // code that uses them must take the hop from the analysis and not assume 480.
        EXPECT_EQ(analysis.hop, audioPitchGeometry(static_cast<std::uint32_t>(rate), 60).hop);
    }
}

// A harmonic tone with vibrato: each window follows the vibrato, and the note
// sits at the tone's centre pitch with its spread under the unsteady limit.
TEST(AudioPitchAnalysis, HarmonicToneWithVibratoFollowsTheContour)
{
    const double centre = 196.0, depth = 25.0, rate = 5.5;
    const auto asset = toneAsset(1.5, 48000, {{0.0, 1.5, centre, 0.4}}, {5, depth, rate});
    const AudioPitchAnalysis analysis = analyzeAudioPitch(whole(asset), {60, 1000, 80, -60}, {});
    int compared = 0;
    for (const AudioPitchWindow& window : analysis.windows) {
        // Leaves out 4,800 frames at each end of the 72,000, where a window could reach past the
        // tone.
        if (window.position < 4800 || window.position > 67200)
            continue;
        ASSERT_EQ(window.state, AudioPitchWindowState::Pitched) << window.position;
        const double t = static_cast<double>(window.position) / 48000.0;
        // Depth is in cents and pitch in semitones, hence the division by 100: the contour swings
        // 0.25 either side of the centre.
        const double expected = midiOf(centre) + depth / 100.0 * std::sin(2.0 * std::numbers::pi * rate * t);
        // The window spans 67 ms, a third of a vibrato cycle: it reads a local mean.
        EXPECT_NEAR(window.pitch, expected, 0.12) << window.position;
        ++compared;
    }
    // Positions 4,800 to 67,200 in steps of 480 make 131 windows. The count keeps the loop from
    // passing without having compared anything.
    EXPECT_GT(compared, 100);
    ASSERT_EQ(analysis.notes.size(), 1u);
    EXPECT_NEAR(analysis.notes[0].detectedPitch, midiOf(centre), 0.15);
    EXPECT_EQ(analysis.notes[0].targetNote, 55);
    EXPECT_TRUE(analysis.notes[0].enabled);
}

// Three notes separated by silence: three notes, each at its pitch, starting
// within one hop (plus the quarter window the note region reaches back).
TEST(AudioPitchAnalysis, MelodyInSilenceGivesOneNotePerTone)
{
    // The gaps are 0.15 seconds, or 7,200 frames: fifteen hops, and more than twice the
    // 3,200-frame window, so some windows between two tones hear neither.
    const std::vector<ToneNote> melody = {
        {0.10, 0.30, 220.0, 0.5}, {0.55, 0.30, 246.94, 0.5}, {1.00, 0.30, 261.63, 0.5}};
    const auto asset = toneAsset(1.5, 48000, melody);
    const AudioPitchAnalysis analysis = analyzeAudioPitch(whole(asset), {60, 1000, 80, -60}, {});
    ASSERT_EQ(analysis.notes.size(), 3u);
    const int targets[] = {57, 59, 60};
    // 800 decimated samples times the factor 4 are the 3,200 source frames of a window; a quarter
    // of that is how far a note starts ahead of its first window.
    const std::uint64_t quarterWindow = 800 * 4 / 4;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const AudioPitchNote& note = analysis.notes[i];
        EXPECT_EQ(note.targetNote, targets[i]);
        EXPECT_NEAR(note.detectedPitch, midiOf(melody[i].frequency), 0.05);
        const double onset = melody[i].startSeconds * 48000.0;
        // Adding the quarter window back gives the position of the first pitched window. That may
        // miss the onset by one hop plus half a window, 480 + 1,600 frames, because a window can
        // lock on to a tone that fills just part of it.
        EXPECT_NEAR(static_cast<double>(note.start + quarterWindow), onset, 480.0 + 1600.0);
        EXPECT_TRUE(note.enabled);
        if (i > 0)
            EXPECT_GE(note.start, analysis.notes[i - 1].start + analysis.notes[i - 1].length);
    }
}

// Inside the range a constant offset is silence; the windows that reach past
// its edges see the step to the zeros outside it, which is never a note.
TEST(AudioPitchAnalysis, SilenceAndConstantOffsetGiveSilentWindowsAndNoNotes)
{
    // 0.25 is about −12 dBFS, well above the highest threshold the options allow, −30. It can
    // count as silent just because the level ignores a constant offset; a plain RMS would fail
    // here.
    for (float value : {0.0f, 0.25f}) {
        auto asset = std::make_shared<AudioAsset>();
        asset->sampleRate = 48000;
        asset->channels = 1;
        asset->pcmFloat.assign(48000, value);
        const AudioPitchAnalysis analysis = analyzeAudioPitch(whole(asset), {}, {});
        ASSERT_EQ(analysis.windows.size(), 100u);
        // With the offset, windows at 2,400 to 45,600 are checked; those nearer the edges see the
        // jump from 0.25 to 0. With plain zeros there is no jump, so all 100 are checked.
        for (const AudioPitchWindow& window : analysis.windows)
            if (value == 0.0f || (window.position >= 2000 && window.position + 2000 <= 48000))
                EXPECT_EQ(window.state, AudioPitchWindowState::Silent) << window.position;
        EXPECT_TRUE(analysis.notes.empty());
    }
}

TEST(AudioPitchAnalysis, RangeShorterThanOneHopGivesOneWindow)
{
    const auto asset = toneAsset(0.5, 48000, {{0.0, 0.5, 220.0, 0.5}});
    // A started hop counts as a window, so 300 frames still give one. Its position is 0 although
    // the range begins at frame 1000: positions are relative to the range, not to the asset.
    const AudioPitchAnalysis analysis = analyzeAudioPitch({asset, 1000, 300}, {}, {});
    ASSERT_EQ(analysis.windows.size(), 1u);
    EXPECT_EQ(analysis.windows[0].position, 0u);
}

// A louder channel is chosen; a quieter one above 35 % of it that disagrees
// makes the window Uncertain with confidence 0, keeping the pitch.
TEST(AudioPitchAnalysis, StereoWindowsChooseTheLouderChannelAndDemoteDisagreement)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->sampleRate = 48000;
    asset->channels = 2;
    asset->pcmFloat.resize(48000 * 2);
    for (std::size_t f = 0; f < 48000; ++f) {
        const double t = static_cast<double>(f) / 48000.0;
        // The left channel has 0.2 / 0.5 = 40 % of the right one's level, just over the 35 % from
        // which it has a say. The tones are a semitone apart, so the two disagree.
        asset->pcmFloat[2 * f] = static_cast<float>(0.2 * std::sin(2.0 * std::numbers::pi * 220.0 * t));
        asset->pcmFloat[2 * f + 1] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 233.08 * t));
    }
    const AudioPitchAnalysis analysis = analyzeAudioPitch(whole(asset), {}, {});
    const AudioPitchWindow& window = analysis.windows[50];
    EXPECT_EQ(window.state, AudioPitchWindowState::Uncertain);
    EXPECT_EQ(window.confidence, 0.0);
    // Pitch and level both come from the louder right channel; the left takes away the confidence
    // but does not pull the reading towards 220 Hz.
    EXPECT_NEAR(window.pitch, midiOf(233.08), 0.05);
    EXPECT_NEAR(window.level, 0.5 / std::sqrt(2.0), 0.02);
    // Uncertain windows start no note, even though each may carry a usable pitch.
    EXPECT_TRUE(analysis.notes.empty());

    // The same quieter channel in agreement keeps the window Pitched.
    for (std::size_t f = 0; f < 48000; ++f)
        asset->pcmFloat[2 * f] = 0.4f * asset->pcmFloat[2 * f + 1];
    // The left channel is 0.4 × 0.5 = 0.2 again, so the levels are as before and the pitch is the
    // one thing that changed.
    const AudioPitchAnalysis agreeing = analyzeAudioPitch(whole(asset), {}, {});
    EXPECT_EQ(agreeing.windows[50].state, AudioPitchWindowState::Pitched);
    EXPECT_EQ(agreeing.notes.size(), 1u);
}

TEST(AudioPitchAnalysis, RefusesBadSourcesAndSettingsInOrder)
{
    // 0.2 seconds at 48 kHz are 9,600 frames, the bound that the range cases below are built
    // around.
    const auto good = toneAsset(0.2, 48000, {{0.0, 0.2, 220.0, 0.5}});
    auto threeChannels = std::make_shared<AudioAsset>(*good);
    threeChannels->channels = 3;
    auto slow = std::make_shared<AudioAsset>(*good);
    slow->sampleRate = 7999;
    const AudioPitchAnalysisOptions options{60, 1000, 80, -60};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        AudioPitchSource source;
        AudioPitchAnalysisOptions options;
        std::string expected;
    };
    const std::string range = "Choose a pitch range between 30 and 2,000 Hz.";
    // Each row has a single fault. A start of 9,600 is already past the last frame, and 100 +
    // 9,501 passes the end by one. The highest pitch must be at least twice the lowest: 30 to 60
    // is accepted, while 30 to 59 and 1,001 to 2,000 are refused with the same text as a pitch out
    // of bounds. NaN is refused as well, so the checks must be written so that a failed comparison
    // refuses.
    const Case cases[] = {
        {{nullptr, 0, 1}, options, "Choose mono or stereo audio for pitch editing."},
        {{threeChannels, 0, 10}, options, "Choose mono or stereo audio for pitch editing."},
        {{slow, 0, 10}, options, "Pitch analysis supports 8,000–192,000 Hz sources."},
        {{good, 0, 0}, options, "Pitch source range must be inside its recording."},
        {{good, 9600, 1}, options, "Pitch source range must be inside its recording."},
        {{good, 100, 9501}, options, "Pitch source range must be inside its recording."},
        {{good, 0, 9600}, {60, 60, 80, -60}, range},
        {{good, 0, 9600}, {30, 59, 80, -60}, range},
        {{good, 0, 9600}, {1001, 2000, 80, -60}, range},
        {{good, 0, 9600}, {nan, 1000, 80, -60}, range},
        {{good, 0, 9600}, {30, 60, 80, -60}, accepted},
        {{good, 0, 9600}, {60, 1000, 29.9, -60}, "Minimum note length must be 30–500 milliseconds."},
        {{good, 0, 9600}, {60, 1000, 500, -60}, accepted},
        {{good, 0, 9600}, {60, 1000, 80, -29}, "Silence threshold must be -90 to -30 dBFS."},
        {{good, 0, 9600}, {60, 1000, 80, nan}, "Silence threshold must be -90 to -30 dBFS."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(refusalOf<std::invalid_argument>([&] { analyzeAudioPitch(c.source, c.options, {}); }), c.expected);
    }
    // This fault can be found just by reading the samples, and a single infinite one among 9,600
    // is enough to refuse the whole analysis.
    auto broken = std::make_shared<AudioAsset>(*good);
    broken->pcmFloat[5000] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] { analyzeAudioPitch(whole(broken), options, {}); }),
              "Pitch source contains nonfinite audio.");
}

// The analysis keeps its windows' share of the budget while it lives (its
// set-up share only while it runs) and returns it with its last copy.
TEST(AudioPitchAnalysis, HoldsItsReservationWhileAnyCopyLives)
{
    // The total is shared by the whole process, so the test works with differences from this
    // value. The asset is still alive at the last check, which shows that its own samples are not
    // counted.
    const std::uint64_t before = memoryRenderTotal();
    const auto asset = toneAsset(1.0, 48000, {{0.0, 1.0, 220.0, 0.5}});
    std::uint64_t during = 0;
    AudioCleanupCallbacks callbacks;
    // The set-up share is gone by the time the call returns, so it is caught from inside, as the
    // highest total seen at any progress report.
    callbacks.progress = [&](double) { during = std::max(during, memoryRenderTotal()); };
    {
        // Declared in the outer block so that it outlives the analysis it is copied from.
        AudioPitchAnalysis copy;
        {
            const AudioPitchAnalysis analysis = analyzeAudioPitch(whole(asset), {}, callbacks);
            EXPECT_EQ(during - before, audioPitchAnalysisReservationBytes(100));
            // 112 bytes for each of the 100 windows, 11,200 in all.
            EXPECT_EQ(memoryRenderTotal() - before, 100u * 112u);
            copy = analysis;
        }
        // One share is still held after the original is gone. If copies did not share the
        // reservation, this would read 0 or the last check would find some left over.
        EXPECT_EQ(memoryRenderTotal() - before, 100u * 112u);
    }
    EXPECT_EQ(memoryRenderTotal(), before);
}

// A 7,210-second recording passes the source check but its 721,000 windows
// do not fit the memory-render budget. (A sparse disk file stands in for the
// recording: nothing is read.)
TEST(AudioPitchAnalysis, LongestSourceIsRefusedByTheBudget)
{
    tests::ScratchFolder folder;
    // 57,680,000 frames at 80 frames per hop are 721,000 windows; at 112 bytes each they alone ask
    // for 80,752,000 bytes.
    const std::uint64_t frames = 8000ull * 7210;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is stretched to two bytes per frame.
    std::ofstream(folder / "pcm", std::ios::binary).put('\0');
    std::filesystem::resize_file(folder / "pcm", frames * 2);
    auto asset = std::make_shared<AudioAsset>();
    asset->sampleRate = 8000;
    asset->channels = 1;
    asset->source = openDiskPcmSource(folder / "pcm", 1, false, frames, 8000, false);
    const std::uint64_t before = memoryRenderTotal();
    EXPECT_EQ(refusalOf<std::invalid_argument>([&] {
                  analyzeAudioPitch({asset, 0, frames}, {}, {});
              }),
              "This render requires disk-backed delivery.");
    // A reservation that does not fit must leave nothing of itself in the total.
    EXPECT_EQ(memoryRenderTotal(), before);
}

TEST(AudioPitchAnalysis, CancelStopsBeforeProgressOrAtTheNextWindow)
{
    const auto asset = toneAsset(1.0, 48000, {{0.0, 1.0, 220.0, 0.5}});
    std::vector<double> reports;
    AudioCleanupCallbacks callbacks;
    callbacks.isCancelled = [] { return true; };
    callbacks.progress = [&](double fraction) { reports.push_back(fraction); };
    // The cancel question comes before the first report, so a caller that has already cancelled
    // does not even see a progress of 0.
    EXPECT_THROW(analyzeAudioPitch(whole(asset), {}, callbacks), AudioPitchCancelled);
    EXPECT_TRUE(reports.empty());

    int asked = 0;
    // Lets 40 questions pass and cancels at the 41st. The bound on the last report below fails if
    // the analysis asks so rarely that 40 answers carry it almost through its 100 windows.
    callbacks.isCancelled = [&] { return ++asked > 40; };
    EXPECT_EQ(refusalOf<AudioPitchCancelled>([&] { analyzeAudioPitch(whole(asset), {}, callbacks); }),
              "Pitch processing cancelled.");
    EXPECT_FALSE(reports.empty());
    EXPECT_LT(reports.back(), 0.95);
}

// Segmentation on hand-made windows: bridging, splitting on a step, the
// shortest note and neighbours meeting in the middle of their overlap.
TEST(AudioPitchSegmentation, JoinsBridgesAndSplitsRuns)
{
    // Turns a pattern into windows one hop of 480 frames apart: 'p' is pitched, any other
    // character Uncertain. From index stepAt on the pitch is 62 instead of 60; the default of 1e9
    // lies beyond any pattern, so there is no step.
    auto windowsOf = [](const std::string& pattern, double stepAt = 1e9) {
        std::vector<AudioPitchWindow> windows;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            AudioPitchWindow w;
            w.position = i * 480;
            w.level = 0.3;
            if (pattern[i] == 'p') {
                w.state = AudioPitchWindowState::Pitched;
                w.pitch = static_cast<double>(i) >= stepAt ? 62.0 : 60.0;
                w.confidence = 0.95;
            } else {
                w.state = AudioPitchWindowState::Uncertain;
            }
            windows.push_back(w);
        }
        return windows;
    };
    // The last three values are the hop, the window length in source frames and the shortest note
    // in milliseconds. A quarter of 3,200 is the 800 frames that a note reaches beyond its outer
    // windows.
    const AudioPitchSegmentation geometry{48000, 48000, 480, 3200, 30};
    struct Case {
        std::string pattern;
        double stepAt;
        std::size_t notes;
    };
    const Case cases[] = {
        {"..ppp......", 1e9, 1}, // three windows make 1,440 frames, the 30 ms minimum
        {"..pp.......", 1e9, 0}, // two do not
        {"..pppp..pppp...", 1e9, 1}, // two unpitched windows are bridged
        {"..pppp...pppp..", 1e9, 2}, // the third ends the note
        {"..pppppppp.....", 6, 2}, // a two-semitone step starts a new note
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::vector<AudioPitchNote> notes;
        segmentAudioPitchNotes(windowsOf(c.pattern, c.stepAt), geometry, notes);
        ASSERT_EQ(notes.size(), c.notes);
        // Each note reaches 800 frames outwards, more than a hop, so neighbours would overlap
        // unless they are trimmed. Editing counts on the notes being in order and apart.
        for (std::size_t i = 1; i < notes.size(); ++i)
            EXPECT_LE(notes[i - 1].start + notes[i - 1].length, notes[i].start);
    }
    // The split pair meets at the midpoint of its overlap.
    std::vector<AudioPitchNote> notes;
    segmentAudioPitchNotes(windowsOf("..pppppppp.....", 6), geometry, notes);
    ASSERT_EQ(notes.size(), 2u);
    // The first pitched window is number 2, at 960, so the note starts at 160.
    EXPECT_EQ(notes[0].start, 960u - 800u);
    // Window 5 is the last of the first note and also reaches half a hop on: 2400 + 240 + 800 =
    // 3,440. Window 6 reaches back to 2880 − 800 = 2,080. The two notes meet halfway, at 2,760.
    const std::uint64_t firstEnd = 5 * 480 + 240 + 800, secondStart = 6 * 480 - 800;
    EXPECT_EQ(notes[1].start, (firstEnd + secondStart) / 2);
    EXPECT_EQ(notes[0].targetNote, 60);
    EXPECT_EQ(notes[1].targetNote, 62);
}

TEST(AudioPitchSegmentation, UnsteadyNotesLoseConfidence)
{
    std::vector<AudioPitchWindow> windows;
    for (std::size_t i = 0; i < 10; ++i) {
        AudioPitchWindow w;
        w.position = i * 480;
        w.state = AudioPitchWindowState::Pitched;
        w.confidence = 1.0;
        w.level = 0.2;
        // The pitch jumps back and forth between 60.0 and 60.7, close enough to stay one note, so
        // the lower confidence comes from the spread and not from a split.
        w.pitch = 60.0 + (i % 2 == 0 ? 0.0 : 0.7); // within 0.75 of the median, spread 0.7
        windows.push_back(w);
    }
    std::vector<AudioPitchNote> notes;
    segmentAudioPitchNotes(windows, {48000, 48000, 480, 3200, 30}, notes);
    ASSERT_EQ(notes.size(), 1u);
    // The windows all have confidence 1.0, so the loss down to 0.55 is due to the unsteadiness
    // alone, and it is enough to leave the note switched off.
    EXPECT_DOUBLE_EQ(notes[0].confidence, 0.55);
    EXPECT_FALSE(notes[0].enabled);
}

TEST(AudioPitchNotes, FindsTheNoteHoldingAPosition)
{
    // A note holds its start but not its end: 149 belongs to the first note, 150 to the second,
    // and 160 = 150 + 10 to none. The result points into the vector, so it lasts no longer than
    // the vector's elements stay in place.
    std::vector<AudioPitchNote> notes(2);
    notes[0].start = 100;
    notes[0].length = 50;
    notes[1].start = 150;
    notes[1].length = 10;
    EXPECT_EQ(findAudioPitchNote(notes, 99), nullptr);
    EXPECT_EQ(findAudioPitchNote(notes, 100), &notes[0]);
    EXPECT_EQ(findAudioPitchNote(notes, 149), &notes[0]);
    EXPECT_EQ(findAudioPitchNote(notes, 150), &notes[1]);
    EXPECT_EQ(findAudioPitchNote(notes, 160), nullptr);

    AudioPitchNote note;
    note.detectedPitch = 60.3;
    note.targetNote = 61;
    note.cents = 10;
    note.strength = 0.5;
    note.enabled = true;
    // Ten cents are 0.1 semitone: the full way from 60.3 to 61.1 is 0.8, and a strength of 0.5
    // goes half of it, 0.4.
    EXPECT_NEAR(note.shiftSemitones(), (0.1 + 61 - 60.3) * 0.5, 1e-12);
    note.enabled = false;
    // Switching a note off gives exactly 0 and leaves its target, cents and strength in place, so
    // switching it on again brings back the same shift.
    EXPECT_EQ(note.shiftSemitones(), 0.0);
}

} // namespace
} // namespace velmora
