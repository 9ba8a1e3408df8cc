// The workflow editors' shared rules: typed seconds as source frames, the dry preview
// song of an excerpt, the source an editor opens on, and the window's opening size.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "desktop/workflow/workflow_editors.h"
#include "desktop/workflow/workflow_helpers.h"
#include "desktop/workflow/workflow_window.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using desktop::secondsToSourceFrames;
using tests::refusalOf;

// Each text is read at 48000 Hz against a source of 48000 frames, so one second is the whole
// source. Rounding to the nearest frame comes before the range check: 1.00001 s is 48000.48 frames
// and becomes 48000, while 1.0000105 s is 48000.504, becomes 48001 and is refused.
TEST(WorkflowHelpers, SecondsFieldsReadClassicDecimalsInsideTheSource)
{
    constexpr const char* badNumber = "Enter a finite number using a decimal point.";
    constexpr const char* outside = "Choose seconds inside the source recording.";
    constexpr const char* empty = "Choose a nonempty source range.";
    struct Case {
        const char* text;
        // Whether a result of 0 frames is refused. The check sees the rounded value: 0.00001 s is
        // 0.48 frames, becomes 0 and is then an empty range, although the typed number is above
        // zero.
        bool nonEmpty;
        // One column for both outcomes: the loop turns a frame count into text, so that it can be
        // compared in the same way as a refusal.
        std::string expected; // frames, or the refusal
    } cases[]{
        {"0", false, "0"},
        {"0", true, empty},
        {"  0.5 ", true, "24000"}, // white space is trimmed
        {"1", true, "48000"}, // the whole source
        {"1.00001", true, "48000"}, // less than half a frame beyond the end is the end
        {"1.0000105", true, outside}, // more than half a frame beyond it
        {"0.00001", false, "0"}, // 0.48 frames
        {"0.00001", true, empty},
        {"0.0000105", true, "1"}, // 0.504 frames
        {"0,5", true, badNumber}, // a decimal comma
        {"0.5s", true, badNumber},
        {"", true, badNumber},
        {"nan", true, badNumber},
        {"inf", true, badNumber},
        {"1e400", true, badNumber},
        {"-0.1", false, outside},
        {"+0.25", true, "12000"},
    };
    for (const auto& c : cases) {
        std::string result;
        try {
            // "1e400" is too large for a double and is refused as a bad number, like "inf",
            // instead of reaching the range check.
            result = std::to_string(secondsToSourceFrames(c.text, 48000.0, 48000, c.nonEmpty));
        } catch (const std::invalid_argument& refusal) {
            // Only std::invalid_argument is caught. A refusal of another type would escape and
            // fail the test.
            result = refusal.what();
        }
        EXPECT_EQ(result, c.expected) << "\"" << c.text << "\"";
    }
}

TEST(WorkflowHelpers, PreviewSongPlaysTheExcerptOnceAt120Bpm)
{
    // 96,000 frames are two seconds here. At 120 BPM that is four beats of 960 ticks, 3840 ticks,
    // or exactly one bar.
    const auto asset = tests::sineAsset("tone", 96'000);
    // Takes the start frame, then the number of frames, then whether to play in reverse. The
    // excerpt covers frames 24,000 to 72,000.
    const Song song = desktop::makeSourcePreviewSong(asset, 24'000, 48'000, true);
    EXPECT_EQ(song.title, "Audio editor preview");
    ASSERT_EQ(song.tempos.size(), 1u);
    EXPECT_EQ(song.tempos[0].bpm, 120.0);
    EXPECT_EQ(song.explicitLengthTicks, 1920); // one second at 120 BPM
    EXPECT_EQ(song.arrangementBars, 1);
    ASSERT_EQ(song.tracks.size(), 1u);
    EXPECT_EQ(song.tracks[0].name, "Dry source preview");
    EXPECT_EQ(song.tracks[0].gain, 1.0f);
    ASSERT_EQ(song.tracks[0].audioClips.size(), 1u);
    const AudioClip& clip = song.tracks[0].audioClips[0];
    // The clip sits at the start of the song however far into the source the excerpt begins; only
    // sourceStartFrame carries that offset.
    EXPECT_EQ(clip.startTick, 0);
    EXPECT_EQ(clip.sourceStartFrame, 24'000u);
    EXPECT_EQ(clip.frameCount, 48'000u);
    EXPECT_TRUE(clip.reversed);

    // Lengths round up: a whole bar is one bar, a tick more is two; 25 frames are one tick.
    EXPECT_EQ(desktop::makeSourcePreviewSong(asset, 0, 96'000, false).arrangementBars, 1);
    // A longer asset is needed because 96,025 frames would lie outside the first one. 96,025 / 25
    // = 3841 ticks, one more than a bar, so the song gets two bars.
    const auto longer = tests::sineAsset("longer", 96'025);
    EXPECT_EQ(desktop::makeSourcePreviewSong(longer, 0, 96'025, false).explicitLengthTicks, 3841);
    EXPECT_EQ(desktop::makeSourcePreviewSong(longer, 0, 96'025, false).arrangementBars, 2);
    // 24 frames are 0.96 of a tick. Rounding up gives 1, so even the shortest excerpt has a length
    // to play.
    EXPECT_EQ(desktop::makeSourcePreviewSong(asset, 0, 24, false).explicitLengthTicks, 1);

    // The limits one by one: no asset, no frames, a start at the very end, and 48,000 + 48,001 =
    // 96,001, a single frame too many.
    const std::string outside = "The preview range is outside its source.";
    EXPECT_EQ(refusalOf([&] { desktop::makeSourcePreviewSong(nullptr, 0, 10, false); }), outside);
    EXPECT_EQ(refusalOf([&] { desktop::makeSourcePreviewSong(asset, 0, 0, false); }), outside);
    EXPECT_EQ(refusalOf([&] { desktop::makeSourcePreviewSong(asset, 96'000, 1, false); }), outside);
    EXPECT_EQ(refusalOf([&] { desktop::makeSourcePreviewSong(asset, 48'000, 48'001, false); }), outside);
}

TEST(WorkflowHelpers, SourceLookupNamesWhatIsMissing)
{
    Song song = tests::songWithClip();
    EXPECT_EQ(desktop::requireTrackIndex(song, "audio-track-1"), 1);
    EXPECT_EQ(desktop::findSourceAudioClip(song, "audio-track-1", "clip-a").id, "clip-a");
    EXPECT_EQ(refusalOf([&] { desktop::requireTrackIndex(song, "gone"); }), "The source track no longer exists.");
    // The kind of track is checked before the clip: "clip-a" is not on this track either, yet the
    // refusal is about the track.
    EXPECT_EQ(refusalOf([&] { desktop::findSourceAudioClip(song, "midi-track-1", "clip-a"); }),
              "Choose an audio track.");
    EXPECT_EQ(refusalOf([&] { desktop::findSourceAudioClip(song, "audio-track-1", "clip-b"); }),
              "The source audio clip no longer exists.");
}

TEST(WorkflowEditors, SourceIsTheSelectedUnlockedAudioClipOrTheCurrentPattern)
{
    Song song = tests::songWithClip();
    const Track& audio = song.tracks[1];
    // Copies, so that each refused case differs from the accepted one in a single lock: the
    // track's own here, the clip's in `lockedClip`.
    Track locked = audio;
    locked.locked = true;
    Track lockedClip = audio;
    lockedClip.audioClips[0].locked = true;
    struct Case {
        // Kind 3 takes its source from the pattern and ignores the clip id, as its last row shows.
        // The other kinds used here, 1, 2, 4 and 5, take the clip.
        int kind;
        // Points into `song` or at the locked copies, all of which outlive the table.
        const Track* track;
        std::string clipId;
        std::optional<std::string> pattern;
        std::string expected; // source identity or refusal
    } cases[]{
        {1, &audio, "clip-a", std::nullopt, "clip-a"},
        {5, &audio, "clip-a", std::nullopt, "clip-a"},
        {1, &audio, "", std::nullopt, "Select one audio clip in the arrangement first."},
        {2, &audio, "clip-z", std::nullopt, "Select one audio clip in the arrangement first."},
        {1, &song.tracks[0], "clip-a", std::nullopt, "Select one audio clip in the arrangement first."},
        {4, &locked, "clip-a", std::nullopt, "This audio clip or its track is locked."},
        {1, &lockedClip, "clip-a", std::nullopt, "This audio clip or its track is locked."},
        {3, &song.tracks[0], "", std::string("pattern-1"), "pattern-1"},
        {3, &song.tracks[0], "clip-a", std::nullopt, "Select a MIDI pattern for groove editing."},
    };
    for (const auto& c : cases) {
        std::string result;
        try {
            const auto source = desktop::resolveWorkflowSource(c.kind, *c.track, c.clipId, c.pattern);
            // Reached only when a source was found, since a refusal leaves through the catch
            // below.
            EXPECT_EQ(source.trackId, c.track->id);
            result = source.sourceId;
        } catch (const std::runtime_error& refusal) {
            result = refusal.what();
        }
        EXPECT_EQ(result, c.expected) << "kind " << c.kind << " clip " << c.clipId;
    }
    EXPECT_EQ(desktop::workflowEditorTitle(1), "Recording cleanup");
    EXPECT_EQ(desktop::workflowEditorTitle(5), "Audio timing and beat markers");
    // An unknown kind is refused, not given an empty title.
    EXPECT_EQ(refusalOf([] { desktop::workflowEditorTitle(9); }), "Unknown workflow editor.");
}

TEST(WorkflowWindow, OpeningSizeFollowsTheWorkArea)
{
    struct Case {
        // No value means that the work area is unknown; the window then opens at a fixed 800 by
        // 580.
        std::optional<juce::Rectangle<int>> area;
        // The rows with an area agree with a margin of 40 in width and 60 in height, kept within
        // 600 to 800 and 440 to 680. For example 700 x 600 gives 660 x 540, and 1280 x 700 gives
        // 800 x 640. An area 480 high would leave 420, which is raised to 440, so on a very small
        // screen the window may be larger than the area.
        int width, height;
    } cases[]{
        {juce::Rectangle<int>(0, 0, 1920, 1040), 800, 680}, {juce::Rectangle<int>(0, 0, 1280, 700), 800, 640},
        {juce::Rectangle<int>(0, 0, 900, 480), 800, 440},   {std::nullopt, 800, 580},
        {juce::Rectangle<int>(0, 0, 500, 300), 600, 440}, // never below the window's limits
        {juce::Rectangle<int>(0, 0, 700, 600), 660, 540},
    };
    for (const auto& c : cases) {
        const auto size = desktop::workflowWindowSize(c.area);
        EXPECT_EQ(size.getWidth(), c.width);
        EXPECT_EQ(size.getHeight(), c.height);
    }
}

} // namespace
} // namespace velmora
