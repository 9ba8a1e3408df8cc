/*
 * Pins down the project text format from both ends: the exact opening records and refusal
 * messages, and the agreement of writer and reader. Most checks build a fixture song, write it
 * with projectText, read it with readProjectText, and then compare either the rewritten text or
 * the single fields. Text comparison covers what the writer emits, and field comparison covers
 * values that a writer and reader could lose together. The tests share no state, so each can run
 * alone.
 */
#include "project_format/project_text.h"

#include "model/song.h"
#include "project_format/project_size_limit.h"
#include "tests/project_format/project_text_fixtures.h"

#include <gtest/gtest.h>

#include <sstream>

namespace velmora {
namespace {
using tests::failureOf;
using tests::projectText;

TEST(ProjectTextHeader, DefaultSongOpensWithTheDocumentedRecords)
{
    const std::string text = projectText(tests::minimalSong());
    // The long decimals are single-precision values printed with 17 significant digits: 0.7f comes
    // out as 0.69999998807907104. Changing the number formatting or the type of a setting
    // therefore changes this text.
    const std::string expected = "VELMORA_PROJECT 14\n"
                                 "title \"Neon afterglow\"\n"
                                 "engine \"1.4.0\"\n"
                                 "settings 20260911 120 9 1 0 0.69999998807907104 0.64999997615814209 "
                                 "0.44999998807907104 0.05000000074505806 0.85000002384185791 \"Modern synth-pop\" "
                                 "\"\"\n"
                                 "scale -1\n"
                                 "composition 0.5 0.5 0.5\n"
                                 "generationHistory 0\n"
                                 "audioAssets 0\n"
                                 "harmonyLocked 0\n";
    // Only the opening is compared, so the records after harmonyLocked can change without touching
    // this test. If the text is shorter than expected, substr returns what there is and the
    // comparison fails without throwing.
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    EXPECT_EQ(text.substr(text.size() - 5), "\nEND\n");
}

TEST(ProjectTextHeader, VersionsOutsideOneToFourteenAreRefused)
{
    // The body starts at the newline after the version number, so each header below replaces the
    // number alone and the rest stays a valid document.
    const std::string body = projectText(tests::minimalSong()).substr(std::string("VELMORA_PROJECT 14").size());
    for (int version : {0, 15, -1})
        EXPECT_EQ(failureOf([&] { readProjectText("VELMORA_PROJECT " + std::to_string(version) + body, {}); }),
                  "Unsupported Velmora project version " + std::to_string(version)
                      + ". Open with a compatible application version.");
    // Without the space, keyword and number form one word, so the refusal names the missing
    // keyword and not the version. Empty text ends in the same message.
    EXPECT_EQ(failureOf([&] { readProjectText("VELMORA_PROJECT14" + body, {}); }),
              "Damaged project: expected 'VELMORA_PROJECT'.");
    EXPECT_EQ(failureOf([&] { readProjectText("", {}); }), "Damaged project: expected 'VELMORA_PROJECT'.");
}

TEST(ProjectTextHeader, OnlyVersionsThirteenAndFourteenAreWrittenAfterTheChecks)
{
    Song song = tests::minimalSong();
    EXPECT_EQ(failureOf([&] { writeProjectText(song, {}, nullptr, 12); }), "Unsupported project write version.");
    // This call breaks two rules at once, the empty track list and version 12, so the message
    // shows which check ran.
    song.tracks.clear(); // the limits are checked first
    EXPECT_EQ(failureOf([&] { writeProjectText(song, {}, nullptr, 12); }), "Project must contain 1–64 tracks.");
}

TEST(ProjectTextHeader, VersionThirteenDiffersOnlyInHeaderAndStepRows)
{
    const Song song = tests::richSong();
    const std::string v14 = projectText(song, 14);
    const std::string v13 = projectText(song, 13);
    const std::size_t rows = v14.find("\nstepRowTracks ");
    ASSERT_NE(rows, std::string::npos);
    // The first 18 characters are the header "VELMORA_PROJECT 14", and rows is the newline before
    // the step row records. What lies between must be identical in both versions, with END
    // following directly. This holds only while the step rows are the last records before END.
    const std::string expected13 = "VELMORA_PROJECT 13" + v14.substr(18, rows - 18) + "\nEND\n";
    EXPECT_EQ(v13, expected13);

    // Version 13 has no place for step rows, so reading it back loses them, while the MIDI clips
    // must survive.
    const Song back = readProjectText(v13, {});
    for (const Track& track : back.tracks)
        EXPECT_TRUE(track.stepRows.empty()) << track.id;
    EXPECT_EQ(back.tracks[1].midiClips, song.tracks[1].midiClips);
}

// Compares text with text, so a field the writer never emits would pass unnoticed.
// RichSongReadsBackItsValues covers that gap by comparing the songs themselves.
void expectStableRoundTrip(const Song& song, int version)
{
    const std::string text = projectText(song, version);
    const Song back = readProjectText(text, {});
    EXPECT_EQ(projectText(back, version), text);
}

TEST(ProjectTextRoundTrip, RichSongRewritesByteForByte)
{
    const Song song = tests::richSong();
    for (int version : {13, 14}) {
        SCOPED_TRACE(version);
        expectStableRoundTrip(song, version);
    }
}

TEST(ProjectTextRoundTrip, RichSongReadsBackItsValues)
{
    const Song song = tests::richSong();
    // Uses the default version 14, since the stepRows comparison below would fail with version 13.
    const Song back = readProjectText(projectText(song), {});
    EXPECT_EQ(back.title, song.title);
    EXPECT_EQ(back.settings, song.settings);
    EXPECT_EQ(back.generationHistory, song.generationHistory);
    EXPECT_EQ(back.sections, song.sections);
    EXPECT_EQ(back.chords, song.chords);
    EXPECT_EQ(back.tempos, song.tempos);
    EXPECT_EQ(back.meters, song.meters);
    EXPECT_EQ(back.tempoMode, song.tempoMode);
    EXPECT_EQ(back.explicitLengthTicks, song.explicitLengthTicks);
    EXPECT_EQ(back.markers, song.markers);
    EXPECT_EQ(back.loopRange, song.loopRange);
    EXPECT_EQ(back.arrangementBars, song.arrangementBars);
    EXPECT_EQ(back.patterns, song.patterns);
    EXPECT_EQ(back.routingNodes, song.routingNodes);
    EXPECT_EQ(back.automationLanes, song.automationLanes);
    EXPECT_EQ(back.frozenTracks, song.frozenTracks);
    EXPECT_EQ(back.masterEffects, song.masterEffects);
    EXPECT_EQ(back.masterGain, song.masterGain);
    EXPECT_EQ(back.masterPan, song.masterPan);
    EXPECT_EQ(back.masterMuted, song.masterMuted);
    EXPECT_EQ(back.masterRevision, song.masterRevision);
    EXPECT_EQ(back.harmonyLocked, song.harmonyLocked);
    // Must stop the test on a mismatch, because the loop indexes both track lists with the same
    // index.
    ASSERT_EQ(back.tracks.size(), song.tracks.size());
    for (std::size_t index = 0; index < song.tracks.size(); ++index) {
        const Track& want = song.tracks[index];
        const Track& got = back.tracks[index];
        SCOPED_TRACE(want.id);
        EXPECT_EQ(got.notes, want.notes);
        EXPECT_EQ(got.controllers, want.controllers);
        EXPECT_EQ(got.phrases, want.phrases);
        EXPECT_EQ(got.instrument, want.instrument);
        EXPECT_EQ(got.effects, want.effects);
        EXPECT_EQ(got.midiClips, want.midiClips);
        EXPECT_EQ(got.kitSourceBackups, want.kitSourceBackups);
        EXPECT_EQ(got.stepRows, want.stepRows);
        EXPECT_EQ(got.sends, want.sends);
        EXPECT_EQ(got.outputId, want.outputId);
        EXPECT_EQ(got.color, want.color);
        EXPECT_EQ(got.sharedKit, want.sharedKit);
        EXPECT_EQ(got.sharedKitOwnerId, want.sharedKitOwnerId);
        EXPECT_EQ(got.kitPadNote, want.kitPadNote);
        EXPECT_EQ(got.sampler, want.sampler);
        EXPECT_EQ(got.audioClips, want.audioClips);
        EXPECT_EQ(got.revision, want.revision);
    }
}

TEST(ProjectTextRoundTrip, RandomSongsRewriteByteForByte)
{
    for (std::uint64_t seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE(seed);
        const Song song = tests::randomSong(seed);
        for (int version : {13, 14})
            expectStableRoundTrip(song, version);
        // A failed EXPECT in the helper does not end the loop. Stopping here keeps the output to
        // the first failing seed, after both versions of it have run.
        if (HasFailure())
            return;
    }
}

// A long meter makes bars longer than 3,840 ticks: a clip past bars x 3,840 is
// inside the song once its explicit length is read, so the save reopens.
TEST(ProjectTextRoundTrip, LongMeterSongWithClipPastCountedBarsReopens)
{
    Song song = tests::minimalSong();
    song.sections.front().barCount = 4;
    // Twelve eighths of 480 ticks make a bar of 5760 ticks, against 3840 for a 4/4 bar. The four
    // groups of 3 add up to the 12 beats.
    song.meters = {MeterPoint{0, 12, 8, {3, 3, 3, 3}}};
    song.explicitLengthTicks = 4 * 5760; // four bars of 12/8
    MidiPattern pattern;
    pattern.id = "pattern-long";
    pattern.name = "Long";
    pattern.lengthTicks = 5760;
    pattern.notes.push_back(Note{});
    pattern.notes.back().startTick = 0;
    pattern.notes.back().lengthTicks = 480;
    song.patterns.push_back(pattern);
    MidiClip clip;
    clip.id = "clip-late";
    clip.patternId = pattern.id;
    // The clip runs from 17280 to 23040, ending exactly at the explicit length, while four bars
    // counted at 3840 ticks would end at 15360.
    clip.startTick = 3 * 5760; // past 4 x 3,840
    clip.lengthTicks = 5760;
    song.tracks.front().midiClips.push_back(clip);
    ASSERT_GT(clip.startTick + clip.lengthTicks, 4 * 3840);

    for (int version : {13, 14}) {
        const std::string text = projectText(song, version);
        Song back;
        // Going through failureOf puts the refusal message into the test output. The assertion
        // stops before the tracks of an unread song are accessed.
        ASSERT_EQ(failureOf([&] { back = readProjectText(text, {}); }), "") << version;
        EXPECT_EQ(back.tracks.front().midiClips, song.tracks.front().midiClips);
        EXPECT_EQ(back.explicitLengthTicks, song.explicitLengthTicks);
    }
}

TEST(ProjectTextRoundTrip, CountingStreamMeetsTheLengthOfTheText)
{
    for (const Song& song : {tests::richSong(), tests::randomSong(7)}) {
        ProjectSizeBuffer counter;
        std::ostream out(&counter);
        // Makes a stream error throw at once, where it would otherwise only set a flag and leave a
        // short count.
        out.exceptions(std::ios_base::failbit | std::ios_base::badbit);
        // With a stream given, the text goes there and the returned string stays empty.
        EXPECT_EQ(writeProjectText(song, {}, &out, 14), "");
        EXPECT_EQ(counter.byteCount(), projectText(song).size());
    }
}

TEST(ProjectTextRoundTrip, TrailingWhitespaceAfterEndIsAccepted)
{
    const std::string text = projectText(tests::minimalSong());
    EXPECT_EQ(failureOf([&] { readProjectText(text + " \n\t\r\n", {}); }), "");
    EXPECT_EQ(failureOf([&] { readProjectText(text + "x", {}); }), "Damaged project: unexpected data after END.");
    // Even a repeated END counts as extra data: after the first one, only whitespace may follow.
    EXPECT_EQ(failureOf([&] { readProjectText(text + "END\n", {}); }), "Damaged project: unexpected data after END.");
}
} // namespace
} // namespace velmora
