/*
 * Checks the path of a fade edit from typed text to the changed song. Text in milliseconds becomes
 * seconds, a draft records the selected clips and the length of the shortest one, the edits are
 * validated against that draft, and applying them returns a new song after comparing the draft
 * with the song as it is now. A clip changed after the draft was made is therefore refused.
 * Refusals are std::invalid_argument exceptions, and the tests compare their texts.
 */
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clip_editing/fade_edits.h"
#include "model/audio/audio_clip_queries.h"
#include "tests/clip_editing/clip_song_fixture.h"

namespace velmora::desktop {
namespace {

using Ids = std::vector<std::string>;

// The clip song with three audio clips on "vox": a1 of 1 s, a2 of 0.4 s, a3 of 1 s.
Song fadeSong()
{
    Song song = tests::clipSong();
    tests::addAudio(song, 1, "a1", 0);
    // addAudio has a fixed length of 48,000 frames, so the shorter clip is added directly: 19,200
    // frames at 48,000 per second are 0.4 s.
    song.tracks[1].audioClips.push_back(tests::audioClip("a2", tests::rampAsset("asset-a2", 19200), 3840, 19200));
    tests::addAudio(song, 1, "a3", 7680);
    return song;
}

// Turns the outcome of a call into text, so that accepted and refused cases compare the same way.
// Other exception types are not caught and fail the test that made the call.
template <typename F>
std::string refusal(F&& call)
{
    try {
        call();
    } catch (const std::invalid_argument& failure) {
        return failure.what();
    }
    return "(accepted)";
}

const char* const notANumber = "Fade duration must be a finite, non-negative number in milliseconds.";
const char* const doesNotFit =
    "Each fade must fit the shortest selected clip. Shorten the duration or select fewer clips.";

TEST(FadeEdits, TypedLengthsParseOnlyAsOneWholeNumber)
{
    struct Case {
        const char* text;
        double seconds; // when accepted
        const char* refusal; // null when accepted
    };
    // Blank input and malformed input have different messages. 1e400 overflows a double and is
    // refused like a word would be, while 1e-320 is below the smallest normal double, about
    // 2.2e-308, and has a message of its own.
    const Case cases[] = {
        {"  12.5\n", 0.0125, nullptr},
        {"\t7\r\n", 0.007, nullptr},
        {"0", 0.0, nullptr},
        {"+5", 0.005, nullptr},
        {".5", 0.0005, nullptr},
        {"1e3", 1.0, nullptr},
        {"", 0, "Enter a fade duration in milliseconds."},
        {"   ", 0, "Enter a fade duration in milliseconds."},
        {" \t\r\n", 0, "Enter a fade duration in milliseconds."},
        {"12 ms", 0, notANumber},
        {"-1", 0, notANumber},
        {"inf", 0, notANumber},
        {"nan", 0, notANumber},
        {"abc", 0, notANumber},
        {"1,5", 0, notANumber},
        {"1e400", 0, notANumber},
        {"\v5", 0, notANumber}, // only space, tab, CR and LF are trimmed
        {"5 5", 0, notANumber},
        {"1e-320", 0, "The fade duration is too small to store."},
    };
    for (const Case& c : cases) {
        if (c.refusal == nullptr) {
            // The comparison is exact: 12.5 ms must give the very double written as 0.0125.
            EXPECT_EQ(parseFadeLength(c.text), c.seconds) << '"' << c.text << '"';
        } else {
            EXPECT_EQ(refusal([&] { parseFadeLength(c.text); }), c.refusal) << '"' << c.text << '"';
        }
    }
}

TEST(FadeEdits, EachFadeMustFitTheShortestClipAndNameASupportedCurve)
{
    const Song song = fadeSong();
    const FadeDraft draft = makeFadeDraft(song, "vox", {"a1", "a2", "a3"});
    ASSERT_EQ(draft.maximumFadeSeconds, 0.4);

    // Greater than zero and far below the limit, so a plain range check would let it through.
    const double subnormal = std::numeric_limits<double>::denorm_min();
    struct Case {
        const char* what;
        FadeEdits edits;
        const char* refusal; // null when accepted
    };
    // Each length is checked on its own: 0.4 and 0.4 pass together although they add up to twice
    // the shortest clip. nextafter gives the next double above 0.4, so the limit has no tolerance.
    // Curves 0 and 3 pass, 4 and -1 do not.
    const Case cases[] = {
        {"nothing set", {}, nullptr},
        {"a fade as long as the shortest clip", {0.4, std::nullopt, std::nullopt, std::nullopt}, nullptr},
        {"both fades as long as it", {0.4, 0.4, std::nullopt, std::nullopt}, nullptr},
        {"zero", {0.0, 0.0, std::nullopt, std::nullopt}, nullptr},
        {"a little longer", {std::nextafter(0.4, 1.0), std::nullopt, std::nullopt, std::nullopt}, doesNotFit},
        {"a longer fade-out", {std::nullopt, 0.5, std::nullopt, std::nullopt}, doesNotFit},
        {"negative", {-0.001, std::nullopt, std::nullopt, std::nullopt}, doesNotFit},
        {"subnormal", {subnormal, std::nullopt, std::nullopt, std::nullopt}, doesNotFit},
        {"not a number", {std::nan(""), std::nullopt, std::nullopt, std::nullopt}, doesNotFit},
        {"curve 3", {std::nullopt, std::nullopt, 3, 0}, nullptr},
        {"curve 4", {std::nullopt, std::nullopt, 4, std::nullopt}, "Choose a supported fade curve."},
        {"curve -1", {std::nullopt, std::nullopt, std::nullopt, -1}, "Choose a supported fade curve."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal([&] { validateFadeEdits(draft, c.edits); }), c.refusal ? c.refusal : "(accepted)") << c.what;
    // A draft without clips is refused even when no edit is set; the same empty edits pass on the
    // filled draft above.
    EXPECT_EQ(refusal([&] { validateFadeEdits(FadeDraft{}, FadeEdits{}); }),
              "Select audio clips before editing fades.");
}

TEST(FadeEdits, TheDraftHoldsEachSelectedClipOnceOrRefusesTheWholeSelection)
{
    Song song = fadeSong();
    // The draft keeps the order given, not the timeline's: a2 starts at 3840 but stays ahead of a1
    // at 0, and its second mention is dropped.
    const FadeDraft draft = makeFadeDraft(song, "vox", {"a2", "a1", "a2"});
    ASSERT_EQ(draft.clips.size(), 2u);
    EXPECT_EQ(draft.clips[0].id, "a2");
    EXPECT_EQ(draft.clips[1].id, "a1");
    EXPECT_EQ(draft.trackId, "vox");

    // Each variant is a separate copy with one change, so a refusal has one possible cause. Index
    // 2 is a3; the unlocked a1 selected beside it does not save the selection.
    Song locked = song;
    locked.tracks[1].audioClips[2].locked = true;
    Song lockedTrack = song;
    lockedTrack.tracks[1].locked = true;
    Song silent = song;
    silent.tracks[1].audioClips[0].asset = nullptr;
    const char* const select = "Select unlocked audio clips to edit their fades.";
    struct Case {
        const char* what;
        const Song* song;
        const char* track;
        Ids ids;
        const char* refusal;
    };
    const Case cases[] = {
        {"a locked clip among them", &locked, "vox", {"a1", "a3"}, select},
        {"a locked track", &lockedTrack, "vox", {"a1"}, select},
        {"a clip of another track", &song, "vox", {"a1", "k1"}, select},
        {"a MIDI track", &song, "keys", {"a1"}, select},
        {"no such track", &song, "gone", {"a1"}, select},
        {"nothing selected", &song, "vox", {}, select},
        {"a clip without audio", &silent, "vox", {"a1"}, "The selected clip has no valid audio duration."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal([&] { makeFadeDraft(*c.song, c.track, c.ids); }), c.refusal) << c.what;
}

TEST(FadeEdits, ApplyingChangesOnlyWhatWasSetAndNeverAChangedClip)
{
    Song song = fadeSong();
    // Different fade-ins per clip would show a value carried from one clip to another. They are
    // set before the draft is made, because a change after it would be refused.
    song.tracks[1].audioClips[0].fadeIn = 0.01;
    song.tracks[1].audioClips[1].fadeIn = 0.02;
    song.tracks[1].audioClips[2].fadeOutCurve = 3;
    const FadeDraft draft = makeFadeDraft(song, "vox", {"a1", "a2", "a3"});

    // Only the fade-out curve: lengths and fade-in curves stay each clip's own.
    FadeEdits curveOnly;
    curveOnly.fadeOutCurve = 2;
    const Song curved = applyFadeEdits(song, draft, curveOnly);
    for (std::size_t i = 0; i < 3; ++i) {
        const AudioClip& before = song.tracks[1].audioClips[i];
        const AudioClip& after = curved.tracks[1].audioClips[i];
        EXPECT_EQ(after.fadeIn, before.fadeIn) << i;
        EXPECT_EQ(after.fadeOut, before.fadeOut) << i;
        EXPECT_EQ(after.fadeInCurve, before.fadeInCurve) << i;
        EXPECT_EQ(after.fadeOutCurve, 2) << i;
    }
    // Nothing set: the same song.
    EXPECT_EQ(applyFadeEdits(song, draft, {}), song);

    // A fade-in for all and its effect on what plays: the gain at the middle of each
    // new fade is half (linear), and full gain after it.
    FadeEdits fadeIn;
    fadeIn.fadeInSeconds = 0.1;
    const Song faded = applyFadeEdits(song, draft, fadeIn);
    for (const AudioClip& clip : faded.tracks[1].audioClips) {
        // The edit leaves the fade-in curve alone, so a linear ramp of 0.1 s has reached 0.05 /
        // 0.1 = 0.5 here.
        EXPECT_NEAR(audioClipFadeGain(clip, 0.05), 0.5f, 1e-6f) << clip.id;
        EXPECT_EQ(audioClipFadeGain(clip, 0.15), 1.0f) << clip.id;
    }

    Song changed = song;
    // Gain is not a fade setting, yet it counts as a change: the draft is compared with more of
    // the clip than its fades.
    changed.tracks[1].audioClips[1].gain = 0.5f;
    Song gone = song;
    gone.tracks[1].audioClips.erase(gone.tracks[1].audioClips.begin());
    Song lockedClip = song;
    lockedClip.tracks[1].audioClips[2].locked = true;
    Song lockedTrack = song;
    lockedTrack.tracks[1].locked = true;
    Song noTrack = song;
    noTrack.tracks.erase(noTrack.tracks.begin() + 1);
    const char* const audioChanged = "The selected audio changed. Close Fades and select its clips again.";
    const char* const trackChanged = "The selected track changed. Close Fades and select its audio clips again.";
    struct Case {
        const char* what;
        const Song* song;
        const char* refusal;
    };
    // A lock on a clip gives the message about the audio, a lock on the track the one about the
    // track. The braced list lives until the loop ends, so referring to its temporary cases is
    // valid.
    for (const Case& c :
         {Case{"another gain", &changed, audioChanged}, Case{"a deleted clip", &gone, audioChanged},
          Case{"a locked clip", &lockedClip, audioChanged}, Case{"a locked track", &lockedTrack, trackChanged},
          Case{"a deleted track", &noTrack, trackChanged}}) {
        const Song before = *c.song;
        EXPECT_EQ(refusal([&] { applyFadeEdits(*c.song, draft, fadeIn); }), c.refusal) << c.what;
        EXPECT_EQ(*c.song, before) << c.what;
    }
}

TEST(FadeEdits, CurveTextsAndMillisecondTexts)
{
    // Index 4 is past the last curve and reads as Linear, although validateFadeEdits refuses it as
    // an edit.
    const char* const names[] = {"Linear", "Equal power", "Slow", "Fast", "Linear"};
    for (int curve = 0; curve < 5; ++curve)
        EXPECT_EQ(fadeCurveName(curve), names[curve]) << curve;
    EXPECT_EQ(fadeCurveDescription(1), "Sine curve; useful for overlapping unrelated sounds.");
    EXPECT_EQ(fadeMillisecondsText(0.4), "400.000");
    EXPECT_EQ(fadeMillisecondsText(0.005), "5.000");
    EXPECT_EQ(fadeMillisecondsText(0.0125), "12.500");
}

} // namespace
} // namespace velmora::desktop
