/*
 * Checks the text form of audio clips and saved clip states: what is written must read back equal,
 * older format versions must load, and damaged text or oversized timing data must be refused. The
 * fixture supplies two assets, a table that resolves their ids and a clip with demanding values;
 * roundTrip sends a clip through writer and reader. The reader and the separate timing checks both
 * add to a ClipTimingTotals that the caller passes in, so limits for the whole song hold across
 * clips.
 */
#include "project_format/audio_clip_records.h"

#include "model/audio/audio_clip.h"
#include "tests/project_format/media_fixtures.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace velmora {
namespace {
// Catches std::exception, so the text of a refusal is compared whatever standard exception type
// carries it.
std::string failureOf(const std::function<void()>& action)
{
    return tests::refusalOf<std::exception>(action, "");
}

// A new stream takes the global locale, which might expect a decimal comma or digit grouping; the
// classic locale makes numbers parse the same everywhere.
std::istringstream textStream(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    return in;
}

class AudioClipRecords : public ::testing::Test {
protected:
    SharedAudioAsset rendered = tests::residentAsset("audio-rendered", 16);
    SharedAudioAsset original = tests::residentAsset("audio-original", 96000);
    // Members are initialised in declaration order, so the table must stay below the two assets it
    // copies.
    DeclaredAssetTable assets{{"audio-rendered", rendered}, {"audio-original", original}};

    // Endpoints on the source window (frames 10 to 48,010, ticks 0 to 3,840).
    static std::vector<WarpMarker> warpMap(const std::string& prefix)
    {
        // The prefix gives the source and rendered lists different ids, so a mix-up between them
        // shows in the comparison.
        return {{prefix + "-a", 10, 0, false}, {prefix + "-b", 48010, 3840, true}};
    }

    // The values are chosen to expose losses. The name and group id need quoting and escaping, the
    // source start is the largest 64-bit value, and 0.7f, 0.1 and 1e-5 have no exact binary form,
    // so they come back equal only if enough digits are written. Offsets and lengths differ by one
    // from their rendered counterparts, which reveals swapped fields.
    AudioClip followingClip() const
    {
        AudioClip clip;
        clip.id = "clip-1";
        clip.name = "Vocal \"lead\" \\ take";
        clip.startTick = -960;
        clip.sourceStartFrame = 18446744073709551615ull;
        clip.frameCount = 96000;
        clip.gain = 0.7f;
        clip.locked = true;
        clip.asset = rendered;
        clip.fadeIn = 0.1;
        clip.fadeOut = 1e-5;
        clip.muted = true;
        clip.reversed = true;
        clip.color = 0xFFAA00;
        clip.fadeInCurve = 2;
        clip.fadeOutCurve = 3;
        clip.groupId = "group\nwith line";
        TempoFollowState state;
        state.asset = original;
        state.sourceStartFrame = 10;
        state.sourceFrameCount = 48000;
        state.sourceLengthTicks = 3840;
        state.offsetTicks = 5;
        state.lengthTicks = 3000;
        state.renderedOffsetTicks = 6;
        state.renderedLengthTicks = 3001;
        state.renderedReversed = true;
        state.tempoAnchors = {{0, 0}, {3001, 47000}};
        state.warpMarkers = warpMap("warp");
        state.renderedWarpMarkers = warpMap("rendered");
        state.renderedContext = 0xDEADBEEFCAFEull;
        state.warpDownbeat = 960;
        clip.tempoFollow = state;
        clip.absoluteStartSeconds = 12.25;
        clip.timingLinkId = "link-1";
        return clip;
    }

    // Reads with format version 14. The used ids and totals belong to the caller and keep growing
    // over several calls.
    AudioClip roundTrip(const AudioClip& clip, UsedAssetIdentities& used, ClipTimingTotals& totals)
    {
        std::ostringstream out;
        out << "audioClip";
        writeAudioClipBody(out, clip);
        auto in = textStream(out.str());
        // The reader starts just after the keyword, so the keyword is taken off first. This works
        // only if the body begins with white space.
        std::string keyword;
        in >> keyword;
        AudioClip back;
        readAudioClipBody(in, back, 14, assets, used, totals);
        std::string rest;
        // Extraction must fail here: a leftover word would mean the writer put out something the
        // reader skipped, and in a real file it would be taken for the next record.
        EXPECT_FALSE(in >> rest) << "left over: " << rest;
        return back;
    }
};

TEST_F(AudioClipRecords, ClipsAndSavedStatesRoundTrip)
{
    UsedAssetIdentities used;
    ClipTimingTotals totals;
    const AudioClip clip = followingClip();
    EXPECT_EQ(roundTrip(clip, used, totals), clip);
    EXPECT_EQ(used, (UsedAssetIdentities{"audio-original", "audio-rendered"}));
    EXPECT_EQ(totals.tempoAnchors, 2u);
    // Both warp lists count, two source markers and two rendered ones. Counting just one list
    // would give 2.
    EXPECT_EQ(totals.warpMarkers, 4u);

    AudioClip plain;
    plain.id = "clip-2";
    plain.asset = rendered;
    EXPECT_EQ(roundTrip(plain, used, totals), plain);

    AudioClipState state;
    state.id = "state";
    state.asset = rendered;
    state.tempoFollow = clip.tempoFollow;
    std::ostringstream out;
    // A state is written without a leading keyword here, so reading starts at once. It is read as
    // version 13, which already carries the warp data that version 12 lacks.
    writeClipStateBody(out, state);
    auto in = textStream(out.str());
    AudioClipState back;
    readClipStateBody(in, back, 13, assets, used, totals);
    EXPECT_EQ(back, state);
}

TEST_F(AudioClipRecords, OlderVersionsKeepTheModelDefaults)
{
    UsedAssetIdentities used;
    ClipTimingTotals totals;
    {
        // A version 3 record ends at the asset id, and its third number is the frame count of 10.
        // Asking for later fields would run into the end of the text.
        auto in = textStream(" \"c\" \"n\" 0 0 10 1 0 \"audio-rendered\"");
        AudioClip clip;
        readAudioClipBody(in, clip, 3, assets, used, totals);
        EXPECT_EQ(clip.frameCount, 10u);
        EXPECT_EQ(clip.fadeIn, 0.0);
        EXPECT_FALSE(clip.muted);
        EXPECT_TRUE(clip.groupId.empty());
        EXPECT_FALSE(clip.tempoFollow);
    }
    {
        // Version 12: a tempo-follow block without warp data and no audioTiming line.
        auto in = textStream(" \"c\" \"n\" 0 0 10 1 0 \"audio-rendered\" 0 0 0 0 0 0 0 \"\""
                             "\ntempoFollow 1 \"audio-original\" 0 10 3840 0 3840 0 3840 0"
                             "\ntempoAnchors 1\ntempoAnchor 0 0");
        AudioClip clip;
        readAudioClipBody(in, clip, 12, assets, used, totals);
        ASSERT_TRUE(clip.tempoFollow);
        EXPECT_EQ(clip.tempoFollow->asset, original);
        EXPECT_TRUE(clip.tempoFollow->warpMarkers.empty());
        EXPECT_FALSE(clip.absoluteStartSeconds);
        // Nothing may remain, and nothing more may be demanded: the version 12 text stops after
        // its single anchor.
        std::string rest;
        EXPECT_FALSE(in >> rest);
    }
}

TEST_F(AudioClipRecords, ReaderRefusals)
{
    // body stops just before the asset id and tail holds the fields between that id and the
    // tempo-follow block, so each case spells out only the part that is wrong.
    const std::string body = " \"c\" \"n\" 0 0 10 1 0 ";
    const std::string tail = " 0 0 0 0 0 0 0 \"\"";
    struct Case {
        std::string text;
        std::string message;
    };
    // The texts with excessive counts end right after the number. Their message shows that the
    // count is refused before any item is read; otherwise the complaint would be about a missing
    // value. In the last case a quoted text stands where audioTiming needs a number.
    const Case cases[] = {
        {body + "\"audio-elsewhere\"" + tail, "An audio clip/history references absent project media."},
        {body + "\"audio-rendered\"" + tail + " tempoFollow 1 \"audio-gone\"",
         "A tempo-follow clip/history references absent original media."},
        {body + "\"audio-rendered\"" + tail + " tempoFollow 2", "Damaged project: invalid boolean."},
        {body + "\"audio-rendered\"" + tail + " tempoFollow 1 \"audio-original\" 0 1 1 0 1 0 1 0 tempoAnchors 262147",
         "Damaged project: excessive or negative item count."},
        {body + "\"audio-rendered\"" + tail
             + " tempoFollow 1 \"audio-original\" 0 1 1 0 1 0 1 0 tempoAnchors 1"
               " tempoAnchor x 0",
         "Damaged project: invalid or missing value."},
        {body + "\"audio-rendered\"" + tail
             + " tempoFollow 1 \"audio-original\" 0 1 1 0 1 0 1 0 tempoAnchors 0"
               " warpDownbeat 0 warpMarkers 131073",
         "Damaged project: excessive or negative item count."},
        {body + "\"audio-rendered\"" + tail
             + " tempoFollow 1 \"audio-original\" 0 1 1 0 1 0 1 0 tempoAnchors 0"
               " warpDownbeat 0 warpMarkers 1 warpMarker \"w\" 0 0 2",
         "Damaged project: invalid boolean."},
        {body + "\"audio-rendered\"" + tail + " tempoFollow 0 audioTiming 1 \"link\"",
         "Damaged project: invalid or missing value."},
    };
    for (const Case& c : cases) {
        // Fresh totals for each case keep counts from one text out of the limits of the next.
        UsedAssetIdentities used;
        ClipTimingTotals totals;
        auto in = textStream(c.text);
        AudioClip clip;
        EXPECT_EQ(failureOf([&] { readAudioClipBody(in, clip, 14, assets, used, totals); }), c.message) << c.text;
    }
    // A saved state naming an absent asset fails like a clip.
    UsedAssetIdentities used;
    ClipTimingTotals totals;
    // Read as version 3, this text is complete, so the absent asset is the only reason to refuse
    // it.
    auto in = textStream(body + "\"audio-elsewhere\"");
    AudioClipState state;
    EXPECT_EQ(failureOf([&] { readClipStateBody(in, state, 3, assets, used, totals); }),
              "An audio clip/history references absent project media.");
}

TEST_F(AudioClipRecords, SongWideTotalsBoundTheReader)
{
    AudioClip clip = followingClip(); // 2 anchors, 4 warp markers
    {
        UsedAssetIdentities used;
        // Starting 2 anchors and 4 markers below the limits, the clip fills both exactly and is
        // still accepted.
        ClipTimingTotals totals{songTempoAnchorLimit - 2, songWarpMarkerLimit - 4};
        EXPECT_EQ(roundTrip(clip, used, totals), clip);
        EXPECT_EQ(totals.tempoAnchors, songTempoAnchorLimit);
    }
    // Each start leaves room for one item too few: limit - 1 + 2 anchors and limit - 3 + 4 markers
    // both end one above. The reader words this like an excessive count in a single list.
    for (const ClipTimingTotals start :
         {ClipTimingTotals{songTempoAnchorLimit - 1, 0}, ClipTimingTotals{0, songWarpMarkerLimit - 3}}) {
        UsedAssetIdentities used;
        ClipTimingTotals totals = start;
        EXPECT_EQ(failureOf([&] { roundTrip(clip, used, totals); }),
                  "Damaged project: excessive or negative item count.");
    }
}

TEST_F(AudioClipRecords, TimingChecks)
{
    ClipTimingTotals totals;
    AudioClip clip = followingClip();
    // This check works on the clip in memory and needs no text, yet it adds the same 2 anchors and
    // 4 markers to the totals as the reader does.
    checkAudioClipTiming(clip, totals);
    EXPECT_EQ(totals.tempoAnchors, 2u);
    EXPECT_EQ(totals.warpMarkers, 4u);

    struct Case {
        std::function<void(AudioClip&)> change;
        std::string message;
    };
    // Several rows sit on a limit or one step past it: 7200 seconds against 7200.5, the anchor
    // limit against one more, and downbeat 3841 against a source of 3840 ticks. NaN needs its own
    // row because comparisons with it are false, so a test for too low or too high would let it
    // through. In the UTF-8 row, C3 opens a two-byte character but 28 can't continue it.
    const Case cases[] = {
        {[](AudioClip& c) { c.absoluteStartSeconds = 7200.0; }, ""},
        {[](AudioClip& c) { c.absoluteStartSeconds = 7200.5; }, "Invalid absolute audio position."},
        {[](AudioClip& c) { c.absoluteStartSeconds = -0.5; }, "Invalid absolute audio position."},
        {[](AudioClip& c) { c.absoluteStartSeconds = std::nan(""); }, "Invalid absolute audio position."},
        {[](AudioClip& c) { c.name = std::string("\xC3\x28"); }, "Project text must contain valid UTF-8."},
        {[](AudioClip& c) { c.timingLinkId = std::string(65537, 'l'); },
         "A project text field exceeds its 65536 byte limit."},
        {[](AudioClip& c) { c.tempoFollow->asset = nullptr; }, "Tempo-follow original media is missing."},
        {[](AudioClip& c) { c.tempoFollow->tempoAnchors.resize(clipTempoAnchorLimit); }, ""},
        {[](AudioClip& c) { c.tempoFollow->tempoAnchors.resize(clipTempoAnchorLimit + 1); },
         "Tempo-follow maps exceed the project metadata limit."},
        {[](AudioClip& c) { c.tempoFollow->renderedWarpMarkers.resize(warpMarkerListLimit + 1); },
         "Too many audio warp markers."},
        {[](AudioClip& c) { c.tempoFollow->warpDownbeat = 3841; },
         "The downbeat must fit the original musical source range."},
        {[](AudioClip& c) { c.tempoFollow->warpMarkers[1].id = std::string("a\0b", 3); },
         "Project text cannot contain NUL bytes."},
    };
    for (const Case& c : cases) {
        // Each change is applied to a new clip and counted from zero, so rows don't affect one
        // another.
        AudioClip changed = followingClip();
        c.change(changed);
        ClipTimingTotals fresh;
        EXPECT_EQ(failureOf([&] { checkAudioClipTiming(changed, fresh); }), c.message);
    }

    // Both warp lists of every clip count towards the song-wide total.
    ClipTimingTotals nearlyFull{0, songWarpMarkerLimit - 3};
    // With room for 3 markers, the clip's 4 end one past the limit, although each list alone would
    // fit.
    EXPECT_EQ(failureOf([&] { checkAudioClipTiming(clip, nearlyFull); }), "Audio warp maps exceed the metadata limit.");
    AudioClipState state;
    // Only the tempo-follow part is filled in, and its 2 anchors exceed the single place left. A
    // saved state therefore draws on the same song-wide allowance as a clip.
    state.tempoFollow = clip.tempoFollow;
    ClipTimingTotals anchorsFull{songTempoAnchorLimit - 1, 0};
    EXPECT_EQ(failureOf([&] { checkSourceClipTiming(state, anchorsFull); }),
              "Tempo-follow maps exceed the project metadata limit.");
}
} // namespace
} // namespace velmora
