// What an export shows: durations, length summaries, size estimates, the end of
// the music, default stems folder names, and the bounce report.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "bounce_fixtures.h"
#include "delivery_services/bounce_plan.h"
#include "delivery_services/bounce_report.h"
#include "delivery_services/delivery_texts.h"
#include "tests/support/refusal.h"
#include "tests/support/scratch_folder.h"

namespace velmora {
namespace {

using namespace bounce_test;

TEST(DeliveryTexts, DurationsSwitchToHoursAtOneHour)
{
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {{8.0, "0:08.0"},      {723.5, "12:03.5"},     {-3.0, "0:00.0"},
                          {3599.94, "59:59.9"}, {3599.95, "1:00:00.0"}, {3725.0, "1:02:05.0"}};
    for (const Case& c : cases)
        EXPECT_EQ(durationText(c.seconds).toStdString(), c.text) << c.seconds;
}

TEST(DeliveryTexts, SummariesAndEstimates)
{
    Song song = songWithBars(8);
    addMidiTrack(song, "lead", {makeNote(0, 960, 60)});
    MidiBounceRequest request;
    request.trackIds = {"lead"};
    request.sampleRate = 48000;
    // At 3840 ticks and 2 seconds a bar, four bars last 8 seconds. 8 x 48,000 frames x 6 bytes is
    // 2,304,000 bytes, so 2.3 MB counts in millions of bytes.
    request.endTick = 4 * 3840;
    auto plan = planBounce(song, request);
    EXPECT_EQ(lengthSummaryText(*plan).toStdString(), "Length 0:08.0 (4 bars)");
    EXPECT_EQ(estimatedSizeText(*plan).toStdString(), "2.3 MB");

    // Starting at tick 960 leaves 15360 - 960 = 14400 ticks, which is 3.75 bars or 7.5 seconds.
    // With a tail, the summary gives the total and then its two parts in place of a bar count.
    request.startTick = 960;
    request.tailSeconds = 2.0;
    plan = planBounce(song, request);
    EXPECT_EQ(lengthSummaryText(*plan).toStdString(), "Length 0:09.5 (0:07.5 of music + 2 s tail)");
    request.tailSeconds = 0.5;
    plan = planBounce(song, request);
    EXPECT_EQ(lengthSummaryText(*plan).toStdString(), "Length 0:08.0 (0:07.5 of music + 0.5 s tail)");

    // For format 0, encodings 0, 1 and 2 take 4, 6 and 8 bytes per stereo frame. At 4 bytes,
    // 3,125,000 frames are exactly 12.5 MB and 3,375,000 are 13.5 MB; the expected 12 and 14 show
    // halves going to the even number, and counting a file header would tip the first to 13. The
    // 9.96 MB case reads 10.0 because the unrounded size decides whether a decimal is shown.
    struct Case {
        std::int32_t format;
        std::int32_t encoding;
        std::int64_t frames;
        const char* text;
    };
    // 48 kHz stereo: 24-bit PCM is 288,000 bytes a second.
    const Case cases[] = {
        {0, 1, 48000 * 8, "2.3 MB"},       {3, 1, 48000 * 8, "about 1.3 MB"}, {2, 1, 48000 * 8, "0.3 MB"},
        {4, 1, 48000 * 8, "about 0.3 MB"}, {0, 0, 3'125'000, "12 MB"},        {0, 0, 3'375'000, "14 MB"},
        {0, 0, 2'490'000, "10.0 MB"},      {0, 2, 48000, "0.4 MB"},
    };
    // Each case alters a copy of the last plan, so the 48 kHz rate carries over. Format 2 has a
    // fixed 320 kbps: 40,000 bytes x 8 seconds is 320,000 bytes, stated without "about". Formats 3
    // and 4 are marked as approximate.
    for (const Case& c : cases) {
        MidiBouncePlan sized = *plan;
        sized.format = c.format;
        sized.encoding = static_cast<std::uint32_t>(c.encoding);
        sized.totalFrames = c.frames;
        EXPECT_EQ(estimatedSizeText(sized).toStdString(), c.text) << c.format << " " << c.frames;
    }
}

TEST(DeliveryTexts, EndOfTheMusic)
{
    Song song = songWithBars(8);
    EXPECT_EQ(songContentEndTick(song), 0);
    addMidiTrack(song, "lead", {makeNote(0, 3840, 60)});
    EXPECT_EQ(songContentEndTick(song), 3840);
    // One tick past the bar line is enough to move the end to the next one: 3841 rounds up to 2 x
    // 3840 = 7680.
    song.tracks[0].notes[0].lengthTicks = 3841;
    EXPECT_EQ(songContentEndTick(song), 7680);

    addMidiTrack(song, "pat");
    addPattern(song, "silent", 3840, {});
    // Neither clip may count, the first because its pattern has no notes, the second because it is
    // muted. Both are longer than 7680 ticks, so counting either would move the result.
    addClip(song, 1, "empty-clip", "silent", 0, 20000);
    addPattern(song, "p", 3840, {makeNote(0, 10, 60)});
    addClip(song, 1, "muted", "p", 0, 30000).muted = true;
    EXPECT_EQ(songContentEndTick(song), 7680);
    addAudioTrack(song, "vox", {clipOf("v", 7 * 3840 + 100, rampAsset("a", 441000))});
    EXPECT_EQ(songContentEndTick(song), 8 * 3840); // never past the song
}

TEST(DeliveryTexts, DefaultStemsFolderNames)
{
    tests::ScratchFolder scratch;
    const juce::File parent(scratch.path.string());
    EXPECT_EQ(defaultStemsFolderName(parent, "My Song").toStdString(), "My Song Stems");
    // The number is added only once the plain name is taken, and counting starts at 2.
    std::filesystem::create_directory(scratch / "My Song Stems");
    EXPECT_EQ(defaultStemsFolderName(parent, "My Song").toStdString(), "My Song Stems 2");
    EXPECT_EQ(defaultStemsFolderName(parent, "").toStdString(), "Velmora Stems");
    // Dots and spaces alone leave nothing usable, so the fallback title applies as it does for an
    // empty one.
    EXPECT_EQ(defaultStemsFolderName(parent, "..  .").toStdString(), "Velmora Stems");
    const std::string legal = defaultStemsFolderName(parent, "a/b\\c:d*e?f\"g<h>i|j").toStdString();
    EXPECT_EQ(legal.find_first_of("/\\:*?\"<>|"), std::string::npos) << legal;

    // A long non-ASCII title is cut to 120 bytes on a character boundary.
    juce::String title;
    // A hundred two-byte characters make 200 bytes, of which 120 bytes, or 60 characters, are
    // kept. The limit covers the title alone; the six bytes of " Stems" are added after the cut.
    for (int i = 0; i < 100; ++i)
        title += juce::String::fromUTF8("\xC3\xA9");
    const std::string name = defaultStemsFolderName(parent, title).toStdString();
    EXPECT_EQ(name.size(), 120u + 6u);
    EXPECT_EQ(name.substr(120), " Stems");

    // These are plain files, not folders: any existing entry makes a name unavailable.
    for (int n = 2; n <= 9999; ++n)
        std::ofstream(scratch / ("Full Stems " + std::to_string(n)));
    std::filesystem::create_directory(scratch / "Full Stems");
    // When every numbered name is taken the last one stands; the delivery then
    // refuses to publish over the existing folder.
    EXPECT_EQ(defaultStemsFolderName(parent, "Full").toStdString(), "Full Stems 9999");
    // Freeing 9998 shows that 9999 above was a fallback, and that the search returns the first
    // free number it meets.
    std::filesystem::remove(scratch / "Full Stems 9998");
    EXPECT_EQ(defaultStemsFolderName(parent, "Full").toStdString(), "Full Stems 9998");
}

TEST(DeliveryTexts, FormatNamesAndExtensions)
{
    const juce::File wav("/tmp/song.wav");
    EXPECT_EQ(deliveryFileExtension(wav, 2).getFileName().toStdString(), "song.mp3");
    EXPECT_EQ(deliveryFileExtension(wav, 1).getFileName().toStdString(), "song.aiff");
    // Unknown format numbers fall back to WAV, both for the extension here and for the display
    // name below.
    EXPECT_EQ(deliveryFileExtension(wav, 7).getFileName().toStdString(), "song.wav");
    EXPECT_STREQ(formatDisplayName(4), "OGG");
    EXPECT_STREQ(formatDisplayName(9), "WAV");
}

TEST(BounceReport, ListsRangeFormatChoicesAndStems)
{
    Song song = songWithBars(8);
    addMidiTrack(song, "lead", {makeNote(0, 960, 60)});
    addMidiTrack(song, "bass", {makeNote(0, 960, 40)});
    // No end tick is set, so the range runs to the end of the song: 8 bars x 3840 = 30720 ticks.
    // At 2 seconds a bar and 44,100 Hz that gives 705,600 frames. With separate stems off, both
    // tracks are listed under a single stem.
    MidiBounceRequest request;
    request.trackIds = {"lead", "bass"};
    request.separateStems = false;
    const auto plan = planBounce(song, request);
    const std::string expected = "Velmora audio bounce\n"
                                 "All audio files begin at the same source position and contain the same number of "
                                 "frames.\n"
                                 "Source start tick: 0\n"
                                 "Source end tick: 30720\n"
                                 "Sample rate: 44100\n"
                                 "Frames per file: 705600\n"
                                 "Tail seconds: 0\n"
                                 "Format: stereo 24-bit PCM WAV\n"
                                 "Processing: wet\n"
                                 "Shared returns: 1\n"
                                 "Sidechain detectors: 1\n"
                                 "Honor source Mute/Solo: 0\n"
                                 "Include Master inserts and automation: 1\n"
                                 "Bus captures: post-fader, before downstream routing/master; upstream returns are "
                                 "retained.\n"
                                 "Stem: Selected mix bounce\n"
                                 "  Track: lead\n"
                                 "  Track: bass\n";
    EXPECT_EQ(bounceReportText(*plan), expected);

    MidiBouncePlan mp3 = *plan;
    mp3.format = 2;
    mp3.sourceSong = plan->song;
    mp3.arrangementOriginTick = 7680;
    // The two note ids give the count of 2 in the text. The lines below are matched as one string,
    // so their order and adjacency are checked as well.
    mp3.selection.notes = MidiBounceNoteSelection{"lead", "p", "", {1, 2}, false};
    const std::string text = bounceReportText(mp3);
    EXPECT_NE(text.find("Format: stereo MP3 320 kbps CBR (lossy, gapless timing metadata)\n"), std::string::npos);
    EXPECT_NE(text.find("Captured MIDI clips: 0\nCaptured audio clips: 0\nCaptured source notes: 2\n"
                        "Clock: source-local pattern\nReference arrangement origin: 7680\n"
                        "Mapped project insertion tick: 0\n"),
              std::string::npos);

    tests::ScratchFolder scratch;
    writeBounceMetadata(*plan, scratch.path);
    // Binary mode keeps line endings untranslated, so the file must match the in-memory report
    // byte for byte.
    std::ifstream report(scratch / "Bounce.txt", std::ios::binary);
    std::stringstream written;
    written << report.rdbuf();
    EXPECT_EQ(written.str(), expected);
    EXPECT_TRUE(std::filesystem::is_regular_file(scratch / "source-arrangement.json"));
    // The target folder has to exist already; writing the metadata does not create it.
    EXPECT_EQ(tests::refusalOf([&] { writeBounceMetadata(*plan, scratch / "missing"); }).empty(), false);
}

} // namespace
} // namespace velmora
