/*
 * Drives the MP3 sink through its sequence of begin with a rate and total frame count, write, then
 * finish, and checks both its errors and the bytes it produces. While an export runs, its data
 * sits in a hidden file beside the target; a successful finish puts it in the target's place. The
 * tests therefore look at two things after a failure: no hidden entry remains, and an earlier
 * target keeps its contents. Full exports go through the shared render helper, while the failure
 * cases call the sink directly.
 */
#include "delivery/mp3_render_sink.h"

#include "sink_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velmora {
namespace {

using namespace sink_tests;

class Mp3RenderSinkTest : public ::testing::Test {
protected:
    fs::path file(const std::string& name) const { return folder.path / name; }

    TempFolder folder;
};

TEST_F(Mp3RenderSinkTest, RatesBitratesAndLengthBeforeAnythingIsCreated)
{
    for (double rate : {44100.0, 48000.0})
        for (int bitrate : {128, 192, 256, 320}) {
            auto sink = makeMp3RenderSink(file("ok.mp3"), bitrate);
            sink->begin(rate, 1000);
            // One hidden entry on each of the eight passes also shows that the previous pass's
            // sink, destroyed without finish, removed its own file.
            EXPECT_EQ(hiddenEntries(folder.path).size(), 1u);
        }
    EXPECT_TRUE(entries(folder.path).empty());

    struct Case {
        double rate;
        int bitrate;
        std::uint64_t frames;
        std::string message;
    };
    const std::string lengthMessage = "Choose a nonempty MP3 range of at most two hours plus its tail.";
    // The accepted maximum is 7210 seconds: 44100 * 7210 = 317961000 frames, and one more is
    // refused. Rows with two faults fix the order of the checks: rate before bitrate (32000 with
    // 160), bitrate before length (160 with 0 frames).
    const Case cases[] = {
        {44100.0, 128, 317961000ull, ""},
        {44100.0, 128, 317961001ull, lengthMessage},
        {48000.0, 320, 0, lengthMessage},
        {32000.0, 128, 1000, "MP3 export supports 44.1 or 48 kHz."},
        {44100.5, 128, 1000, "MP3 export supports 44.1 or 48 kHz."},
        {32000.0, 160, 1000, "MP3 export supports 44.1 or 48 kHz."},
        {48000.0, 160, 1000, "Choose MP3 at 128, 192, 256 or 320 kbps."},
        {48000.0, 160, 0, "Choose MP3 at 128, 192, 256 or 320 kbps."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz " + std::to_string(c.bitrate) + " kbps " + std::to_string(c.frames));
        auto sink = makeMp3RenderSink(file("x.mp3"), c.bitrate);
        // An empty message marks a row that begin must accept. Its sink is then dropped
        // unfinished, and the check after the loop covers what it leaves.
        if (c.message.empty())
            sink->begin(c.rate, c.frames);
        else {
            expectThrowsWith<std::invalid_argument>([&] { sink->begin(c.rate, c.frames); }, c.message);
            EXPECT_TRUE(entries(folder.path).empty());
        }
    }
    EXPECT_TRUE(entries(folder.path).empty());
}

TEST_F(Mp3RenderSinkTest, DestinationChecks)
{
    fs::create_directory(file("folder"));
    expectThrowsWith<std::invalid_argument>([&] { makeMp3RenderSink(file("folder"), 192)->begin(48000.0, 10); },
                                            "Choose a regular MP3 destination, not a directory, device or pipe.");
    // Appending an empty path adds a trailing slash, so the path has no file name; that is
    // reported ahead of the directory error expected above.
    expectThrowsWith<std::invalid_argument>([&] { makeMp3RenderSink(file("folder") / "", 192)->begin(48000.0, 10); },
                                            "Choose a valid MP3 file name.");
    writeText(file("plain"), "x");
    // Caught by hand because both the error code and the text matter: the prefix tells which step
    // failed, here inspecting a path whose parent is a regular file.
    try {
        makeMp3RenderSink(file("plain") / "a.mp3", 192)->begin(48000.0, 10);
        FAIL() << "no exception";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::not_a_directory);
        EXPECT_EQ(std::string(e.what()), "Inspect MP3 destination: " + e.code().message());
    }
    try {
        // 250 bytes fit the usual 255-byte limit for a name, so inspecting the target succeeds and
        // the error comes from creating the export's file.
        makeMp3RenderSink(file(std::string(250, 'm')), 192)->begin(48000.0, 10);
        FAIL() << "no exception";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::filename_too_long);
        EXPECT_EQ(std::string(e.what()), "Create MP3 export: " + e.code().message());
    }
    EXPECT_TRUE(hiddenEntries(folder.path).empty());
}

TEST_F(Mp3RenderSinkTest, NanInFirstWriteLeavesNothingBehind)
{
    writeText(file("keep.mp3"), "previous mp3");
    const float good[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    // The bad sample is positive infinity, which is refused, unlike finite values beyond full
    // scale, which are clamped.
    const float bad[4] = {0.1f, HUGE_VALF, 0.3f, 0.4f};
    {
        auto sink = makeMp3RenderSink(file("keep.mp3"), 256);
        sink->begin(48000.0, 4);
        expectThrowsWith<std::invalid_argument>([&] { sink->write(bad, good, 4); },
                                                "Audio contains a non-finite sample.");
        // These four good frames match what begin announced, so the refusal comes from the earlier
        // failed write: a sink that has failed accepts no more audio, and finish then reports
        // missing frames.
        expectThrowsWith<std::invalid_argument>([&] { sink->write(good, good, 4); },
                                                "MP3 export received an unexpected frame count.");
        expectThrowsWith<std::runtime_error>([&] { sink->finish(); },
                                             "MP3 export ended before all frames were rendered.");
    }
    {
        auto sink = makeMp3RenderSink(file("keep.mp3"), 256);
        sink->begin(48000.0, 4);
        expectThrowsWith<std::invalid_argument>([&] { sink->write(good, nullptr, 4); },
                                                "MP3 export received an unexpected frame count.");
    }
    {
        auto sink = makeMp3RenderSink(file("keep.mp3"), 256);
        sink->begin(48000.0, 4);
        // A second begin also ends the export already running, as the refused write after it
        // shows.
        expectThrowsWith<std::logic_error>([&] { sink->begin(48000.0, 4); }, "MP3 export has already begun.");
        expectThrowsWith<std::invalid_argument>([&] { sink->write(good, good, 4); },
                                                "MP3 export received an unexpected frame count.");
    }
    EXPECT_EQ(readText(file("keep.mp3")), "previous mp3");
    EXPECT_TRUE(hiddenEntries(folder.path).empty());
}

TEST_F(Mp3RenderSinkTest, OutOfRangeSamplesAreClamped)
{
    const auto signal = makeSignal(20000, 44100.0);
    auto loud = signal;
    auto clamped = signal;
    // Every seventh frame is out of range in one signal and already at the limit in the other
    // (-3.0 against -1.0, 1.75 against 1.0). Identical files then mean the sink clamps before
    // encoding.
    for (std::size_t i = 0; i < 20000; i += 7) {
        loud.left[i] = -3.0f;
        clamped.left[i] = -1.0f;
        loud.right[i] = 1.75f;
        clamped.right[i] = 1.0f;
    }
    auto a = makeMp3RenderSink(file("loud.mp3"), 192);
    render(*a, loud, 44100.0);
    auto b = makeMp3RenderSink(file("clamped.mp3"), 192);
    render(*b, clamped, 44100.0);
    EXPECT_EQ(readBytes(file("loud.mp3")), readBytes(file("clamped.mp3")));
}

TEST_F(Mp3RenderSinkTest, FileStartsWithTheEncoderTagFrameAndHasNoId3)
{
    const auto signal = makeSignal(48000, 48000.0);
    writeText(file("tag.mp3"), "previous");
    auto sink = makeMp3RenderSink(file("tag.mp3"), 320);
    render(*sink, signal, 48000.0);
    const auto bytes = readBytes(file("tag.mp3"));
    // Guards the fixed offsets below, which reach up to byte 400.
    ASSERT_GT(bytes.size(), 1000u);
    EXPECT_TRUE(hiddenEntries(folder.path).empty());

    // An MPEG-1 Layer III frame header, then (after 32 bytes of stereo side
    // information) the constant-bit-rate "Info" tag with LAME's extension.
    EXPECT_EQ(bytes[0], 0xFF);
    // The mask ignores the lowest bit, which only tells whether a checksum follows; the rest must
    // say MPEG-1 Layer III.
    EXPECT_EQ(bytes[1] & 0xFE, 0xFA);
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "Info");
    const std::string head(bytes.begin(), bytes.begin() + 400);
    EXPECT_NE(head.find("LAME"), std::string::npos);
    EXPECT_NE(std::string(bytes.begin(), bytes.begin() + 3), "ID3");
    // An ID3v1 tag would fill the last 128 bytes and start with "TAG".
    EXPECT_NE(std::string(bytes.end() - 128, bytes.end() - 125), "TAG");

    // The tag records the stream's frame count: not zero, as LAME's reserved
    // placeholder would be.
    const std::uint32_t flags = (bytes[40] << 24) | (bytes[41] << 16) | (bytes[42] << 8) | bytes[43];
    // The frame count field is present only when this flag is set, so it is checked before bytes
    // 44 to 47 are read.
    ASSERT_TRUE(flags & 1u);
    const std::uint32_t frames = (bytes[44] << 24) | (bytes[45] << 16) | (bytes[46] << 8) | bytes[47];
    // 48000 samples at 1152 per MPEG frame make about 42 frames, so 30 is a loose lower bound.
    EXPECT_GT(frames, 30u);

    // A second finish throws, and neither it nor the destructor may touch the published file.
    expectThrowsWith<std::runtime_error>([&] { sink->finish(); }, "MP3 export ended before all frames were rendered.");
    sink.reset();
    EXPECT_EQ(readBytes(file("tag.mp3")), bytes);
}

} // namespace
} // namespace velmora
