/*
 * Checks the editing functions for audio clips: add, move, duplicate, repeat, split, trim, slip,
 * fades, gain, reverse and lock. Each test builds a small song, calls an edit that changes it in
 * place, and reads the resulting ticks, source frames and follow state. One table covers the
 * refusals, pairing a song and an edit with the exact sentence expected, and requires the song to
 * stay equal to its earlier copy. Plain clips are checked by their window in source frames,
 * tempo-following clips by offset and length in ticks. The numbers rest on 1,920 ticks and 48,000
 * frames a second, which makes 25 frames a tick.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "document/audio_clips/audio_clip_edits.h"
#include "model/audio/audio_clip_rules.h"
#include "model/audio/tempo_follow.h"
#include "tests/support/audio_clip_fixtures.h"
#include "tests/support/refusal.h"

namespace velmora {
namespace {

using tests::audioClip;
using tests::audioSong;
using tests::rampAsset;
using tests::songWithClip;

// Returns the message of the std::invalid_argument that the edit throws. An edit that goes through
// yields "(no refusal)", which matches none of the expected sentences.
std::string refusal(const std::function<void()>& action)
{
    return tests::refusalOf<std::invalid_argument>(action);
}

// at() throws when an edit did not produce the expected clip, so the test fails instead of reading
// past the list.
const AudioClip& clipAt(const Song& song, std::size_t index)
{
    return song.tracks[1].audioClips.at(index);
}
// The reference is good only until the clip list grows or shrinks, so tests call this again after
// an edit rather than keep the result.
AudioClip& firstClip(Song& song)
{
    return song.tracks[1].audioClips[0];
}

// A song whose clip-a follows tempo over its whole two-second source (3,840 ticks).
Song followingSong()
{
    Song song = songWithClip();
    AudioClip& clip = firstClip(song);
    // Two seconds are 96,000 frames and 3,840 ticks. The window fills the source, so it cannot be
    // slipped or extended in either direction. No render has been made for this state.
    clip.frameCount = 96000;
    clip.tempoFollow = tests::followState(clip.asset, 3840);
    return song;
}

Song withLockedSection(Song song)
{
    Section section;
    section.id = "locked";
    // Bars count from zero: bar 6 starts at 6 × 3,840 = 23,040. The song ends at 30,720, so one
    // unlocked bar follows the section.
    section.startBar = 6;
    section.barCount = 1; // ticks 23,040-26,880
    section.locked = true;
    song.sections.push_back(section);
    return song;
}

// Every refused edit leaves the song equal to the copy taken before it.
TEST(AudioClipEdits, RefusalsLeaveTheSongUnchanged)
{
    // `make` builds a fresh song for every row, so no row sees what another one did.
    struct Case {
        const char* name;
        std::function<Song()> make;
        std::function<void(Song&)> edit;
        const char* sentence;
    };
    const auto plain = [] { return songWithClip(); };
    const auto lockedClip = [] {
        Song s = songWithClip();
        firstClip(s).locked = true;
        return s;
    };
    const auto lockedTrack = [] {
        Song s = songWithClip();
        s.tracks[1].locked = true;
        return s;
    };
    const auto invalid = [] {
        Song s = songWithClip();
        // Written straight into the model, since the gain setter would refuse 5. It shows that an
        // edit also checks values it does not touch itself.
        firstClip(s).gain = 5.0f;
        return s;
    };
    const auto following = [] { return followingSong(); };
    const auto fullOfTracks = [] {
        Song s = audioSong();
        // The growing track count doubles as a suffix and keeps the added ids distinct.
        while (s.tracks.size() < 128)
            s.tracks.push_back(tests::audioTrack("t" + std::to_string(s.tracks.size())));
        return s;
    };
    const auto faded = [] {
        Song s = songWithClip();
        // Half a second of fade is 960 ticks, so a split 900 ticks into the clip cuts through it.
        firstClip(s).fadeIn = 0.5;
        return s;
    };
    const char* unlock = "Unlock the audio track and clip before editing.";
    // Clip-a covers ticks 3,840 to 5,760 and the first 48,000 frames of a 96,000-frame source; the
    // song ends at tick 30,720. Most rows miss a limit by the smallest step. Adding 100 frames, or
    // 4 ticks, at 30,717 ends one tick late. Trimming the end 3,841 ticks from the start asks for
    // 96,025 frames. A source trim of 90,000 + 6,001 frames and a slip of 48,001 each pass the
    // source by one frame. Slipping the following clip by 25 frames moves it one tick too far.
    const Case cases[] = {
        {"add track at 128", fullOfTracks, [](Song& s) { addAudioTrack(s, "x"); },
         "The project has reached the 128-track limit."},
        {"add track bad name", plain, [](Song& s) { addAudioTrack(s, "\xFF"); },
         "Audio names/IDs must contain valid UTF-8."},
        {"add clip no source", plain, [](Song& s) { addAudioClip(s, 1, nullptr, 0, 0, 0); },
         "Choose an audio source first."},
        {"add clip start past source", plain, [](Song& s) { addAudioClip(s, 1, rampAsset("n", 100), 0, 100, 0); },
         "Audio trim starts outside the source."},
        {"add clip to midi track", plain, [](Song& s) { addAudioClip(s, 0, rampAsset("n", 100), 0, 0, 0); },
         "Choose an audio track for audio clips."},
        {"add clip past end", plain, [](Song& s) { addAudioClip(s, 1, rampAsset("n", 100), 30720 - 3, 0, 0); },
         "Audio clip extends past the arrangement. Trim it or extend the arrangement."},
        {"add clip locked section", [] { return withLockedSection(audioSong()); },
         [](Song& s) { addAudioClip(s, 1, rampAsset("n", 48000), 23040, 0, 0); },
         "The audio clip overlaps a locked section."},
        {"duplicate locked", lockedClip, [](Song& s) { duplicateAudioClip(s, 1, "clip-a", 0); }, unlock},
        {"duplicate into locked section", [] { return withLockedSection(songWithClip()); },
         [](Song& s) { duplicateAudioClip(s, 1, "clip-a", 23040); }, "The audio clip overlaps a locked section."},
        {"duplicate missing clip", plain, [](Song& s) { duplicateAudioClip(s, 1, "nope", 0); },
         "The selected audio clip no longer exists."},
        {"move locked track", lockedTrack, [](Song& s) { moveAudioClip(s, 1, "clip-a", 0); }, unlock},
        {"move past end", plain, [](Song& s) { moveAudioClip(s, 1, "clip-a", 30000); },
         "Audio clip extends past the arrangement. Trim it or extend the arrangement."},
        {"move following far", following, [](Song& s) { moveAudioClip(s, 1, "clip-a", INT64_MAX); },
         "Tempo-follow position exceeds supported musical time."},
        {"trim following far", following, [](Song& s) { trimAudioClipEdge(s, 1, "clip-a", INT64_MIN, true); },
         "Choose a trim edge inside the musical clip source."},
        {"move negative", plain, [](Song& s) { moveAudioClip(s, 1, "clip-a", -1); },
         "Audio clip positions must not be negative."},
        {"delete locked", lockedClip, [](Song& s) { deleteAudioClip(s, 1, "clip-a"); }, unlock},
        {"delete bad track", plain, [](Song& s) { deleteAudioClip(s, 7, "clip-a"); },
         "Select an existing audio track."},
        {"repeat 0", plain, [](Song& s) { repeatAudioClip(s, 1, "clip-a", 0); },
         "Repeat between 1 and 256 additional copies."},
        {"repeat 257", plain, [](Song& s) { repeatAudioClip(s, 1, "clip-a", 257); },
         "Repeat between 1 and 256 additional copies."},
        {"repeat invalid song", invalid, [](Song& s) { repeatAudioClip(s, 1, "clip-a", 1); },
         "Audio clip gain must be between 0 and 2."},
        {"repeat past end", plain, [](Song& s) { repeatAudioClip(s, 1, "clip-a", 14); },
         "Repeated clips exceed the arrangement. Extend the song first."},
        {"repeat last ends past end",
         [] {
             Song s = songWithClip();
             // Each copy now lasts 2,880 ticks. The ninth starts at 3,840 + 9 × 2,880 = 29,760,
             // inside the song, but ends at 32,640. In the row with 14 copies the last one would
             // start at 30,720, the end itself, and that gets the other sentence.
             firstClip(s).frameCount = 72000;
             return s;
         },
         [](Song& s) { repeatAudioClip(s, 1, "clip-a", 9); },
         "Audio clip extends past the arrangement. Trim it or extend the arrangement."},
        {"repeat following past end", following, [](Song& s) { repeatAudioClip(s, 1, "clip-a", 7); },
         "Repeated clips exceed the arrangement. Extend the song first."},
        {"split at edge", plain, [](Song& s) { splitAudioClip(s, 1, "clip-a", 3840); },
         "Choose a split point inside the clip, away from either edge."},
        {"split at end", plain, [](Song& s) { splitAudioClip(s, 1, "clip-a", 5760); },
         "Choose a split point inside the clip, away from either edge."},
        {"split crosses fade", faded, [](Song& s) { splitAudioClip(s, 1, "clip-a", 3840 + 900); },
         "This split crosses an audio fade. Shorten the fades before splitting the clip."},
        {"split following crosses fade",
         [] {
             Song s = followingSong();
             // The fade covers the last 1.5 of 2 seconds, from tick 960 of the clip onwards, so a
             // split at 1,920 falls inside it.
             firstClip(s).fadeOut = 1.5;
             return s;
         },
         [](Song& s) { splitAudioClip(s, 1, "clip-a", 3840 + 1920); },
         "This split crosses an audio fade. Shorten the fades before splitting."},
        {"split locked", lockedClip, [](Song& s) { splitAudioClip(s, 1, "clip-a", 4000); }, unlock},
        {"trim start before source", plain, [](Song& s) { trimAudioClipEdge(s, 1, "clip-a", 3839, true); },
         "The trimmed clip must contain audio and stay inside its embedded source."},
        {"trim end past source", plain, [](Song& s) { trimAudioClipEdge(s, 1, "clip-a", 3840 + 3841, false); },
         "Choose a clip edge inside the embedded source audio."},
        {"trim end to start", plain, [](Song& s) { trimAudioClipEdge(s, 1, "clip-a", 3840, false); },
         "The trimmed clip must contain audio and stay inside its embedded source."},
        {"trim fades",
         [] {
             Song s = songWithClip();
             // Trimming to 960 ticks leaves half a second, too short for a fade of 0.9 seconds.
             firstClip(s).fadeOut = 0.9;
             return s;
         },
         [](Song& s) { trimAudioClipEdge(s, 1, "clip-a", 3840 + 960, false); },
         "Each audio fade must fit the clip duration. Shorten the fades before trimming."},
        {"trim following to nothing", following, [](Song& s) { trimAudioClipEdge(s, 1, "clip-a", 3840, false); },
         "Choose a trim edge inside the musical clip source."},
        {"trim following past original", following, [](Song& s) { trimAudioClipEdge(s, 1, "clip-a", 3839, true); },
         "Tempo-follow trim exceeds the retained original source."},
        {"trim following fades",
         [] {
             Song s = followingSong();
             // 1,920 ticks leave one second for a fade of 1.5. Following clips have their own
             // wording for this refusal.
             firstClip(s).fadeIn = 1.5;
             return s;
         },
         [](Song& s) { trimAudioClipEdge(s, 1, "clip-a", 3840 + 1920, false); },
         "Each fade must fit the trimmed clip. Shorten fades before trimming."},
        {"source trim following unrendered", following,
         [](Song& s) { trimAudioClipSourceFrames(s, 1, "clip-a", 10, 100); },
         "Prepare Follow tempo before trimming by source frames."},
        {"source trim past source", plain, [](Song& s) { trimAudioClipSourceFrames(s, 1, "clip-a", 90000, 6001); },
         "Audio clip trim is outside its source frames."},
        {"slip before source", plain, [](Song& s) { slipAudioClip(s, 1, "clip-a", -1); },
         "Slip must keep the entire clip inside its embedded source."},
        {"slip past source", plain, [](Song& s) { slipAudioClip(s, 1, "clip-a", 48001); },
         "Slip must keep the entire clip inside its embedded source."},
        {"slip following past original", following, [](Song& s) { slipAudioClip(s, 1, "clip-a", 25); },
         "Tempo-follow trim exceeds the retained original source."},
        {"fades too long", plain, [](Song& s) { setAudioClipFades(s, 1, "clip-a", 1.5, 0.0); },
         "Each audio fade must fit the clip duration. Shorten the fades before trimming."},
        {"fades nan", plain, [](Song& s) { setAudioClipFades(s, 1, "clip-a", std::nan(""), 0.0); },
         "Each audio fade must fit the clip duration. Shorten the fades before trimming."},
        {"fades subnormal", plain, [](Song& s) { setAudioClipFades(s, 1, "clip-a", 5e-324, 0.0); },
         "Audio fade durations are too small to save reliably. Use zero to disable a fade."},
        {"fades locked", lockedClip, [](Song& s) { setAudioClipFades(s, 1, "clip-a", 0.1, 0.0); }, unlock},
        {"curve unknown", plain,
         [](Song& s) {
             // The cast makes a value past Fast, which is stored as 3, as a damaged or foreign
             // value might be.
             setAudioClipFadeCurves(s, 1, "clip-a", static_cast<AudioFadeCurve>(4), AudioFadeCurve::Linear);
         },
         "Unknown audio fade curve."},
        {"gain high", plain, [](Song& s) { setAudioClipGain(s, 1, "clip-a", 2.5f); },
         "Audio clip gain must be between 0 and 2."},
        {"gain nan", plain, [](Song& s) { setAudioClipGain(s, 1, "clip-a", std::nanf("")); },
         "Audio clip gain must be between 0 and 2."},
        {"reverse locked", lockedClip, [](Song& s) { toggleAudioClipReverse(s, 1, "clip-a"); }, unlock},
        {"lock on locked track", lockedTrack, [](Song& s) { setAudioClipLocked(s, 1, "clip-a", true); }, unlock},
        {"lock in locked section",
         [] {
             Song s = withLockedSection(songWithClip());
             // The clip runs from 22,000 to 23,920 and so reaches 880 ticks into the locked
             // section, although it starts before it.
             firstClip(s).startTick = 22000;
             return s;
         },
         [](Song& s) { setAudioClipLocked(s, 1, "clip-a", true); }, "The audio clip overlaps a locked section."},
    };
    for (const Case& c : cases) {
        Song song = c.make();
        // Copied after `make`, so the locks and odd values a row sets up are part of the state
        // that must survive.
        const Song before = song;
        EXPECT_EQ(refusal([&] { c.edit(song); }), c.sentence) << c.name;
        EXPECT_TRUE(song == before) << c.name;
    }
}

TEST(AudioClipEdits, AddTrackAndClip)
{
    Song song = audioSong();
    // The song starts with two tracks, so the new one gets index 2. An empty name falls back to
    // "Audio".
    const int index = addAudioTrack(song, "");
    ASSERT_EQ(index, 2);
    EXPECT_EQ(song.tracks[2].name, "Audio");
    EXPECT_EQ(song.tracks[2].kind, 1);
    EXPECT_EQ(song.tracks[2].gain, 1.0f);
    EXPECT_EQ(song.tracks[2].id.rfind("audio-track-", 0), 0u);

    const auto source = rampAsset("audio-src", 10000);
    // A length of 0 means the rest of the source: 10,000 − 2,500 = 7,500 frames. The clip takes
    // its name from the asset.
    const std::string id = addAudioClip(song, 2, source, 960, 2500, 0);
    const AudioClip& clip = song.tracks[2].audioClips.at(0);
    EXPECT_EQ(clip.id, id);
    EXPECT_EQ(id.rfind("clip-", 0), 0u);
    EXPECT_EQ(clip.name, "Ramp");
    EXPECT_EQ(clip.sourceStartFrame, 2500u);
    EXPECT_EQ(clip.frameCount, 7500u);
    EXPECT_EQ(clip.gain, 1.0f);
    EXPECT_EQ(clip.asset, source);
}

TEST(AudioClipEdits, SixtyFifthTrackIsAddedToTheWorkingCopy)
{
    // Filling up to 64 first makes the next index 64, the 65th track. Only the 128-track limit
    // stops the working copy from growing.
    Song song = audioSong();
    while (song.tracks.size() < 64)
        addAudioTrack(song, "Audio");
    EXPECT_EQ(addAudioTrack(song, "One more"), 64);
}

TEST(AudioClipEdits, MoveToOwnTickLeavesEvenAnInvalidSongAlone)
{
    Song song = songWithClip();
    // A gain of 7 would be refused by validation. A move to the clip's own tick must return before
    // that, so a drag that ends where it began raises no error.
    firstClip(song).gain = 7.0f;
    const Song before = song;
    EXPECT_NO_THROW(moveAudioClip(song, 1, "clip-a", 3840));
    EXPECT_TRUE(song == before);

    Song valid = songWithClip();
    // Deliberately out of step with tick 3,840, which is 2.0 seconds. The move takes the time from
    // the new tick, 960 / 1,920 = 0.5; shifting the old value by 1.5 seconds would give 0.75.
    firstClip(valid).absoluteStartSeconds = 2.25;
    moveAudioClip(valid, 1, "clip-a", 960);
    EXPECT_EQ(firstClip(valid).startTick, 960);
    EXPECT_DOUBLE_EQ(*firstClip(valid).absoluteStartSeconds, 0.5);
}

TEST(AudioClipEdits, DuplicatePlacesTheCopyAtItsNewTick)
{
    Song song = songWithClip();
    // The copy does not inherit the extra 0.1 second: its time comes from tick 9,600, which is 5.0
    // seconds.
    firstClip(song).absoluteStartSeconds = 2.1;
    const std::string id = duplicateAudioClip(song, 1, "clip-a", 9600);
    ASSERT_EQ(song.tracks[1].audioClips.size(), 2u);
    const AudioClip& copy = clipAt(song, 1);
    EXPECT_EQ(copy.id, id);
    EXPECT_NE(id, "clip-a");
    EXPECT_EQ(copy.startTick, 9600);
    EXPECT_DOUBLE_EQ(*copy.absoluteStartSeconds, 5.0);
    // Both clips share one asset, so duplicating costs no audio memory.
    EXPECT_EQ(copy.asset, clipAt(song, 0).asset);
}

TEST(AudioClipEdits, RepeatPlacesCopiesOneDurationApart)
{
    // The last of 256 copies ends at 3,840 + 257 × 960 = 250,560, far past the end of the default
    // song, so a longer one is needed.
    Song song = songWithClip(70);
    firstClip(song).frameCount = 24000; // half a second, a quarter note
    const auto ids = repeatAudioClip(song, 1, "clip-a", 256);
    ASSERT_EQ(ids.size(), 256u);
    for (std::size_t k = 1; k <= 256; ++k) {
        // The copies follow the original in the list, so copy k is clip k while its id is at k −
        // 1.
        EXPECT_EQ(clipAt(song, k).id, ids[k - 1]);
        EXPECT_EQ(clipAt(song, k).startTick, 3840 + static_cast<std::int64_t>(k) * 960);
    }

    Song absolute = songWithClip();
    // Repeating keeps the fraction that duplicating drops: each copy adds one clip length, here
    // one second, to the original's absolute time.
    firstClip(absolute).absoluteStartSeconds = 2.0001;
    repeatAudioClip(absolute, 1, "clip-a", 2);
    EXPECT_DOUBLE_EQ(*clipAt(absolute, 2).absoluteStartSeconds, 2.0001 + 2.0);

    Song following = followingSong();
    repeatAudioClip(following, 1, "clip-a", 2);
    // A following clip is spaced by its musical length of 3,840 ticks and not by its frame count.
    EXPECT_EQ(clipAt(following, 2).startTick, 3840 + 2 * 3840);
    EXPECT_TRUE(clipAt(following, 2).timingLinkId.empty());
}

TEST(AudioClipEdits, SplitAtAFrameEdge)
{
    // 48,000 frames from source frame 0; tick 4,320 lies 12,000 frames into the clip.
    Song song = songWithClip();
    firstClip(song).fadeIn = 0.1;
    firstClip(song).fadeOut = 0.2;
    // The outer fades stay with the outer edges: the left part keeps the fade-in, the right part
    // the fade-out, and the cut has neither.
    const std::string right = splitAudioClip(song, 1, "clip-a", 4320);
    ASSERT_EQ(song.tracks[1].audioClips.size(), 2u);
    EXPECT_EQ(clipAt(song, 0).sourceStartFrame, 0u);
    EXPECT_EQ(clipAt(song, 0).frameCount, 12000u);
    EXPECT_EQ(clipAt(song, 0).fadeIn, 0.1);
    EXPECT_EQ(clipAt(song, 0).fadeOut, 0.0);
    EXPECT_EQ(clipAt(song, 1).id, right);
    EXPECT_EQ(clipAt(song, 1).startTick, 4320);
    EXPECT_EQ(clipAt(song, 1).sourceStartFrame, 12000u);
    EXPECT_EQ(clipAt(song, 1).frameCount, 36000u);
    EXPECT_EQ(clipAt(song, 1).fadeIn, 0.0);
    EXPECT_EQ(clipAt(song, 1).fadeOut, 0.2);

    // Played backwards, the left part is heard first but comes from the end of the window, so it
    // starts at 48,000 − 12,000 = 36,000 and the right part gets frames 0 to 35,999.
    Song reversed = songWithClip();
    firstClip(reversed).reversed = true;
    splitAudioClip(reversed, 1, "clip-a", 4320);
    EXPECT_EQ(clipAt(reversed, 0).sourceStartFrame, 36000u);
    EXPECT_EQ(clipAt(reversed, 0).frameCount, 12000u);
    EXPECT_EQ(clipAt(reversed, 1).sourceStartFrame, 0u);
    EXPECT_EQ(clipAt(reversed, 1).frameCount, 36000u);

    // The fade sentence wins over the edge sentence.
    Song faded = songWithClip();
    // A split one tick in breaks both rules at once, which is what makes the order of the checks
    // visible.
    firstClip(faded).fadeIn = 0.9;
    EXPECT_EQ(refusal([&] { splitAudioClip(faded, 1, "clip-a", 3841); }),
              "This split crosses an audio fade. Shorten the fades before splitting the clip.");
}

TEST(AudioClipEdits, SplitTempoFollowingClipDividesTheMusicalWindow)
{
    Song song = followingSong();
    firstClip(song).tempoFollow->warpMarkers.clear();
    // The parts share the musical window of 3,840 ticks: the left takes 1,000 from offset 0, the
    // right the other 2,840 from offset 1,000.
    splitAudioClip(song, 1, "clip-a", 3840 + 1000);
    const TempoFollowState& left = *clipAt(song, 0).tempoFollow;
    const TempoFollowState& right = *clipAt(song, 1).tempoFollow;
    EXPECT_EQ(left.lengthTicks, 1000);
    EXPECT_EQ(left.offsetTicks, 0);
    EXPECT_EQ(right.lengthTicks, 2840);
    EXPECT_EQ(right.offsetTicks, 1000);

    Song reversed = followingSong();
    // Reversed, the left part takes the last 1,000 ticks of the window, from offset 2,840, and the
    // right part begins at offset 0.
    firstClip(reversed).reversed = true;
    splitAudioClip(reversed, 1, "clip-a", 3840 + 1000);
    EXPECT_EQ(clipAt(reversed, 0).tempoFollow->offsetTicks, 2840);
    EXPECT_EQ(clipAt(reversed, 1).tempoFollow->offsetTicks, 0);
}

TEST(AudioClipEdits, TrimEdgesMoveTheSourceWindow)
{
    Song song = songWithClip();
    firstClip(song).sourceStartFrame = 2500; // 100 ticks of earlier source
    // Moving the start 100 ticks earlier uncovers exactly the 2,500 frames in front: 48,000 +
    // 2,500 = 50,500. One more tick would need audio before frame 0, which the check below expects
    // to be refused.
    trimAudioClipEdge(song, 1, "clip-a", 3840 - 100, true);
    EXPECT_EQ(firstClip(song).startTick, 3740);
    EXPECT_EQ(firstClip(song).sourceStartFrame, 0u);
    EXPECT_EQ(firstClip(song).frameCount, 50500u);
    EXPECT_EQ(refusal([&] { trimAudioClipEdge(song, 1, "clip-a", 3739, true); }),
              "The trimmed clip must contain audio and stay inside its embedded source.");

    // An end 960 ticks after the start leaves 960 × 25 = 24,000 frames. The start of the window
    // does not move.
    trimAudioClipEdge(song, 1, "clip-a", 3740 + 960, false);
    EXPECT_EQ(firstClip(song).sourceStartFrame, 0u);
    EXPECT_EQ(firstClip(song).frameCount, 24000u);

    Song reversed = songWithClip();
    firstClip(reversed).reversed = true;
    trimAudioClipEdge(reversed, 1, "clip-a", 3840 + 960, false); // keeps the first half played: the source's end
    EXPECT_EQ(firstClip(reversed).sourceStartFrame, 24000u);
    EXPECT_EQ(firstClip(reversed).frameCount, 24000u);
    // The start edge of a reversed clip cuts from the high end of the window. 480 ticks take
    // 12,000 frames off the length, and the source start stays at 24,000.
    trimAudioClipEdge(reversed, 1, "clip-a", 3840 + 480, true);
    EXPECT_EQ(firstClip(reversed).startTick, 4320);
    EXPECT_EQ(firstClip(reversed).sourceStartFrame, 24000u);
    EXPECT_EQ(firstClip(reversed).frameCount, 12000u);

    Song following = followingSong();
    // For a following clip the cut moves from the window's length to its offset: 960 ticks
    // skipped, 2,880 left, still 3,840 together.
    trimAudioClipEdge(following, 1, "clip-a", 3840 + 960, true);
    EXPECT_EQ(firstClip(following).startTick, 4800);
    EXPECT_EQ(firstClip(following).tempoFollow->offsetTicks, 960);
    EXPECT_EQ(firstClip(following).tempoFollow->lengthTicks, 2880);
}

TEST(AudioClipEdits, TrimBySourceFramesOfARenderedFollowingClip)
{
    Song song = followingSong();
    AudioClip& clip = firstClip(song);
    TempoFollowState& state = *clip.tempoFollow;
    // Trimming by source frames is refused until the follow render is current, so anchors,
    // rendered length and context are filled in by hand in place of a real render.
    state.tempoAnchors = planTempoFollowRender(song, clip);
    state.renderedLengthTicks = state.lengthTicks;
    state.renderedContext = tempoFollowRenderKey(song, clip);
    ASSERT_TRUE(isTempoFollowRenderCurrent(song, clip));

    // Frames become ticks of the original: 24,000 / 25 = 960 for the offset and 48,000 / 25 =
    // 1,920 for the length. The clip keeps its place in the song, but its render no longer
    // matches.
    trimAudioClipSourceFrames(song, 1, "clip-a", 24000, 48000);
    const TempoFollowState& after = *firstClip(song).tempoFollow;
    EXPECT_EQ(after.offsetTicks, 960);
    EXPECT_EQ(after.lengthTicks, 1920);
    EXPECT_EQ(firstClip(song).startTick, 3840);
    EXPECT_EQ(firstClip(song).frameCount, 96000u); // until rendered again
    EXPECT_FALSE(isTempoFollowRenderCurrent(song, firstClip(song)));

    Song plain = songWithClip();
    // A plain clip has no musical window, so the frames are used as given.
    trimAudioClipSourceFrames(plain, 1, "clip-a", 100, 200);
    EXPECT_EQ(firstClip(plain).sourceStartFrame, 100u);
    EXPECT_EQ(firstClip(plain).frameCount, 200u);
}

TEST(AudioClipEdits, SlipWithinTheSource)
{
    Song song = songWithClip();
    firstClip(song).sourceStartFrame = 1000;
    // A slip moves the window under a clip that stays put. From frame 1,000 it may go back 1,000
    // and no further.
    slipAudioClip(song, 1, "clip-a", -1000);
    EXPECT_EQ(firstClip(song).sourceStartFrame, 0u);
    EXPECT_EQ(refusal([&] { slipAudioClip(song, 1, "clip-a", -1); }),
              "Slip must keep the entire clip inside its embedded source.");
    // The last position that fits: the window of 48,000 frames then ends exactly at the source's
    // 96,000.
    slipAudioClip(song, 1, "clip-a", 48000);
    EXPECT_EQ(firstClip(song).sourceStartFrame, 48000u);

    Song following = followingSong();
    // A window shorter than the original, from tick 960 to 2,880, leaves room to slip both ways.
    firstClip(following).tempoFollow->offsetTicks = 960;
    firstClip(following).tempoFollow->lengthTicks = 1920;
    slipAudioClip(following, 1, "clip-a", -12000); // a quarter second of the original is 480 ticks
    EXPECT_EQ(firstClip(following).tempoFollow->offsetTicks, 480);
    const Song before = following;
    // A slip of zero must not touch the follow state either, so whole songs are compared.
    slipAudioClip(following, 1, "clip-a", 0);
    EXPECT_TRUE(following == before);
}

TEST(AudioClipEdits, SettersAndLocks)
{
    Song song = songWithClip();
    // The fade-out may be as long as the one-second clip, and the two fades may overlap: only each
    // one by itself has to fit.
    setAudioClipFades(song, 1, "clip-a", 0.25, 1.0);
    EXPECT_EQ(firstClip(song).fadeIn, 0.25);
    EXPECT_EQ(firstClip(song).fadeOut, 1.0);
    setAudioClipFadeCurves(song, 1, "clip-a", AudioFadeCurve::Fast, AudioFadeCurve::EqualPower);
    // The clip stores curves as plain integers, so these values tie the enumerators to the numbers
    // kept in the model.
    EXPECT_EQ(firstClip(song).fadeInCurve, 3);
    EXPECT_EQ(firstClip(song).fadeOutCurve, 1);
    // The upper limit of 2 is itself allowed.
    setAudioClipGain(song, 1, "clip-a", 2.0f);
    EXPECT_EQ(firstClip(song).gain, 2.0f);
    toggleAudioClipReverse(song, 1, "clip-a");
    EXPECT_TRUE(firstClip(song).reversed);

    setAudioClipLocked(song, 1, "clip-a", true);
    EXPECT_TRUE(firstClip(song).locked);
    EXPECT_EQ(refusal([&] { setAudioClipGain(song, 1, "clip-a", 1.0f); }),
              "Unlock the audio track and clip before editing.");
    // Unlocking has to work on a locked clip, otherwise a lock could never be removed.
    setAudioClipLocked(song, 1, "clip-a", false);
    EXPECT_FALSE(firstClip(song).locked);

    // The clip is unlocked at this point, so the refusal comes from the track's lock alone.
    song.tracks[1].locked = true;
    EXPECT_EQ(refusal([&] { setAudioClipLocked(song, 1, "clip-a", true); }),
              "Unlock the audio track and clip before editing.");
}

TEST(AudioClipEdits, DeleteRemovesTheClip)
{
    Song song = songWithClip();
    duplicateAudioClip(song, 1, "clip-a", 9600);
    deleteAudioClip(song, 1, "clip-a");
    ASSERT_EQ(song.tracks[1].audioClips.size(), 1u);
    // The start tick shows that the copy survived and moved up to index 0, and that the original
    // is the one removed.
    EXPECT_EQ(clipAt(song, 0).startTick, 9600);
}

} // namespace
} // namespace velmora
