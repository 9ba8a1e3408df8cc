/*
 * Drives the FLAC and OGG sinks through begin, write and finish, and checks the error text, the
 * folder's contents and the samples read back. Between them the tests pin down one life cycle:
 * begin may be tried once, exactly the declared number of frames must follow, and the target file
 * changes only at finish. While a sink is open its output sits in a hidden sibling of the target.
 * A sink that fails or is destroyed early must leave neither that sibling nor a changed target.
 */
#include "delivery/encoded_render_sink.h"

#include "sink_test_support.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

namespace velmora {
namespace {

using namespace sink_tests;

// GoogleTest builds a new fixture object for each test, so tests can reuse file names. The cases
// of a loop inside one test do share the folder.
class EncodedRenderSinkTest : public ::testing::Test {
protected:
    fs::path file(const std::string& name) const { return folder.path / name; }

    // Destroyed after the locals of the test body, so a sink made there is gone before its folder
    // is.
    TempFolder folder;
};

TEST_F(EncodedRenderSinkTest, FlacRatesAndBitDepths)
{
    // The bit depth is checked before the rate: 7999 Hz with 8 bits has both wrong and must report
    // the bit depth. 9000 Hz lies inside the stated limits but is still refused, because it is not
    // a standard rate.
    struct Case {
        double rate;
        int bits;
        std::string message; // empty: begin succeeds
    };
    const std::string rateMessage = "FLAC export supports standard sample rates from 8 to 192 kHz.";
    const Case cases[] = {
        {11025.0, 16, ""},
        {176400.0, 24, ""},
        {8000.0, 16, ""},
        {192000.0, 24, ""},
        {44100.5, 16, rateMessage},
        {7999.0, 16, rateMessage},
        {352800.0, 24, rateMessage},
        {9000.0, 16, rateMessage},
        {std::nan(""), 16, rateMessage},
        {48000.0, 20, "Choose 16- or 24-bit FLAC."},
        {7999.0, 8, "Choose 16- or 24-bit FLAC."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.bits) + " bits");
        {
            auto sink = makeFlacRenderSink(file("rate.flac"), c.bits);
            if (c.message.empty()) {
                sink->begin(c.rate, 100);
                // An accepted begin already creates the hidden file, before a sample arrives.
                EXPECT_EQ(hiddenEntries(folder.path).size(), 1u);
            } else {
                expectThrowsWith<std::invalid_argument>([&] { sink->begin(c.rate, 100); }, c.message);
                // The sink is still alive here, so this shows that the refused begin created
                // nothing, not that the destructor tidied up.
                EXPECT_TRUE(entries(folder.path).empty());
            }
        }
        // The inner block has destroyed the sink, which must take the hidden file with it even
        // though no frame was written.
        EXPECT_TRUE(entries(folder.path).empty());
    }
}

TEST_F(EncodedRenderSinkTest, OggRatesAndQualities)
{
    // Quality is checked before the rate, as 96000 Hz with quality -1 shows. 44100.4 Hz is
    // refused, not rounded to 44100.
    struct Case {
        double rate;
        int quality;
        std::string message;
    };
    const Case cases[] = {
        {44100.0, 0, ""},
        {48000.0, 10, ""},
        {96000.0, 4, "OGG export supports 44.1 or 48 kHz."},
        {44100.4, 4, "OGG export supports 44.1 or 48 kHz."},
        {44100.0, 11, "Choose an OGG Vorbis quality from 0 to 10."},
        {96000.0, -1, "Choose an OGG Vorbis quality from 0 to 10."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, quality " + std::to_string(c.quality));
        auto sink = makeOggRenderSink(file("q.ogg"), c.quality);
        if (c.message.empty())
            sink->begin(c.rate, 100);
        else
            expectThrowsWith<std::invalid_argument>([&] { sink->begin(c.rate, 100); }, c.message);
    }
    EXPECT_TRUE(entries(folder.path).empty());
}

TEST_F(EncodedRenderSinkTest, LengthLimitIsTwoHoursPlusTail)
{
    // At 48 kHz two hours are 7200 * 48000 = 345,600,000 frames. The limit of 346,080,000 adds
    // 480,000 frames, a tail of 10 seconds, and one frame more is refused. Only begin is called,
    // so the long ranges cost no rendering.
    struct Case {
        bool ogg;
        std::uint64_t frames;
        bool accepted;
    };
    const Case cases[] = {
        {true, 345600000ull, true},  {true, 346080000ull, true},   {true, 346080001ull, false},
        {false, 346080000ull, true}, {false, 346080001ull, false}, {true, 0, false},
        {false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ogg ? "OGG " : "FLAC ") + std::to_string(c.frames));
        auto sink = c.ogg ? makeOggRenderSink(file("long"), 4) : makeFlacRenderSink(file("long"), 16);
        if (c.accepted)
            sink->begin(48000.0, c.frames);
        else
            expectThrowsWith<std::invalid_argument>(
                [&] { sink->begin(48000.0, c.frames); },
                std::string(c.ogg ? "OGG" : "FLAC")
                    + " export needs a nonempty range of at most two hours plus its tail.");
    }
    EXPECT_TRUE(entries(folder.path).empty());
}

TEST_F(EncodedRenderSinkTest, DestinationChecks)
{
    fs::create_directory(file("folder"));
    ASSERT_EQ(::mkfifo(file("pipe").c_str(), 0600), 0);

    expectThrowsWith<std::invalid_argument>([&] { makeFlacRenderSink(file("folder"), 16)->begin(48000.0, 10); },
                                            "FLAC export needs a regular file, not a directory, device or pipe.");
    expectThrowsWith<std::invalid_argument>([&] { makeOggRenderSink(file("pipe"), 4)->begin(48000.0, 10); },
                                            "OGG export needs a regular file, not a directory, device or pipe.");
    // Appending an empty component leaves a path that ends in a separator and has no file name.
    // The path also names a directory, so this message shows that the name is checked before the
    // file type.
    expectThrowsWith<std::invalid_argument>([&] { makeOggRenderSink(file("folder") / "", 4)->begin(48000.0, 10); },
                                            "OGG export needs a valid file name.");

    // An empty path cannot be resolved: no sink is made.
    EXPECT_THROW(makeFlacRenderSink(fs::path(), 16), fs::filesystem_error);

    // A plain file used as a parent folder makes the lookup itself fail with ENOTDIR. That must
    // surface as a system_error carrying the code, not as one of the invalid_argument refusals
    // above.
    writeText(file("plain"), "x");
    try {
        makeFlacRenderSink(file("plain") / "a.flac", 16)->begin(48000.0, 10);
        FAIL() << "no exception";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::not_a_directory);
        EXPECT_EQ(std::string(e.what()), "Inspect audio destination: " + e.code().message());
    }
    // Only hidden entries are counted, since the folder, the pipe and the plain file made by this
    // test are still there.
    EXPECT_TRUE(hiddenEntries(folder.path).empty());
}

TEST_F(EncodedRenderSinkTest, SecondBeginFailsTheSink)
{
    for (bool ogg : {false, true}) {
        const std::string name = ogg ? "OGG" : "FLAC";
        auto sink = ogg ? makeOggRenderSink(file("twice"), 6) : makeFlacRenderSink(file("twice"), 24);
        sink->begin(48000.0, 10);
        // The second begin throws logic_error and also fails the sink, although the first begin
        // was good.
        expectThrowsWith<std::logic_error>([&] { sink->begin(48000.0, 10); }, name + " export has already begun.");
        const float s[10] = {};
        // Ten frames is just what begin declared, so the refusal comes from the failed state and
        // not from the count.
        expectThrowsWith<std::invalid_argument>([&] { sink->write(s, s, 10); },
                                                name + " export received an unexpected frame count.");

        // A begin that failed leaves the sink started.
        auto refused = ogg ? makeOggRenderSink(file("refused"), 6) : makeFlacRenderSink(file("refused"), 24);
        // 1000 Hz is not a rate either format accepts. The valid begin that follows must still be
        // refused, so a caller needs a new sink after a failed begin.
        EXPECT_THROW(refused->begin(1000.0, 10), std::invalid_argument);
        expectThrowsWith<std::logic_error>([&] { refused->begin(48000.0, 10); }, name + " export has already begun.");
    }
    EXPECT_TRUE(entries(folder.path).empty());
}

TEST_F(EncodedRenderSinkTest, NullPointersAndNonFiniteSamplesFailTheSink)
{
    const float samples[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    writeText(file("keep.flac"), "keep");
    {
        auto sink = makeFlacRenderSink(file("keep.flac"), 16);
        sink->begin(48000.0, 5);
        // Null pointers are accepted when the frame count is zero, and the sink stays usable.
        sink->write(nullptr, nullptr, 0);
        // One null channel with a nonzero count is reported with the frame count message, and it
        // fails the sink, so finish then finds the frames missing.
        expectThrowsWith<std::invalid_argument>([&] { sink->write(samples, nullptr, 5); },
                                                "FLAC export received an unexpected frame count.");
        expectThrowsWith<std::runtime_error>([&] { sink->finish(); },
                                             "FLAC export ended before all frames were rendered.");
    }
    {
        // The NaN is in the right channel only, so a check of the left channel alone would miss
        // it.
        float bad[5] = {0.1f, 0.2f, std::nanf(""), 0.4f, 0.5f};
        auto sink = makeOggRenderSink(file("keep.flac"), 4);
        sink->begin(48000.0, 5);
        expectThrowsWith<std::invalid_argument>([&] { sink->write(samples, bad, 5); },
                                                "Audio contains a non-finite sample.");
        // The same call with good samples is refused too: a failed sink does not recover.
        expectThrowsWith<std::invalid_argument>([&] { sink->write(samples, samples, 5); },
                                                "OGG export received an unexpected frame count.");
    }
    EXPECT_EQ(readText(file("keep.flac")), "keep");
    EXPECT_TRUE(hiddenEntries(folder.path).empty());
}

TEST_F(EncodedRenderSinkTest, FlacSamplesAreClampedAndRounded)
{
    // Samples are clamped to -1..1, scaled by 32767 or 8388607 and rounded to nearest, halves away
    // from zero. For 16 bits, 0.5 gives 16383.5 and so 16384, while -1.5 gives -32767 and never
    // -32768. The factors 65536 and 256 move the value to the top of 32 bits.
    struct Case {
        int bits;
        float sample;
        int expected; // left-justified 32-bit value as the framework reads it back
    };
    const Case cases[] = {
        {16, 1.5f, 32767 * 65536}, {16, -1.5f, -32767 * 65536}, {16, 0.5f, 16384 * 65536},  {16, -0.5f, -16384 * 65536},
        {24, 1.0f, 8388607 * 256}, {24, -4.0f, -8388607 * 256}, {24, 0.25f, 2097152 * 256}, {24, 0.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.sample));
        // The three frames carry the sample on the left only, the right only and both, so swapped
        // or mixed channels show up.
        const float left[3] = {c.sample, 0.0f, c.sample};
        const float right[3] = {0.0f, c.sample, c.sample};
        auto sink = makeFlacRenderSink(file("clamp.flac"), c.bits);
        sink->begin(44100.0, 3);
        sink->write(left, right, 3);
        sink->finish();

        // The reader owns the stream, and the true argument has the stream deleted if no reader
        // can be made.
        juce::FlacAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader(
            format.createReaderFor(new juce::FileInputStream(juce::File(file("clamp.flac").string())), true));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->lengthInSamples, 3);
        EXPECT_EQ(reader->bitsPerSample, static_cast<unsigned>(c.bits));
        int l[3] = {};
        int r[3] = {};
        int* channels[] = {l, r};
        ASSERT_TRUE(reader->read(channels, 2, 0, 3, false));
        EXPECT_EQ(l[0], c.expected);
        EXPECT_EQ(r[0], 0);
        EXPECT_EQ(l[1], 0);
        EXPECT_EQ(r[1], c.expected);
        EXPECT_EQ(l[2], c.expected);
        EXPECT_EQ(r[2], c.expected);
    }
}

TEST_F(EncodedRenderSinkTest, TargetIsReplacedOnlyByFinish)
{
    for (bool ogg : {false, true}) {
        const std::string name = ogg ? "mix.ogg" : "mix.flac";
        // ".<target>.<kind>-<pid>-" and six random characters.
        const std::string prefix = "." + name + (ogg ? ".ogg-" : ".flac-") + std::to_string(::getpid()) + "-";
        writeText(file(name), "previous");
        const auto signal = makeSignal(10000, 48000.0);
        auto sink = ogg ? makeOggRenderSink(file(name), 6) : makeFlacRenderSink(file(name), 24);
        sink->begin(48000.0, 10000);
        // One block short of complete: 9000 of 10000 frames are in, so the target must still hold
        // its old text.
        sink->write(signal.left.data(), signal.right.data(), 9000);

        const auto hidden = hiddenEntries(folder.path);
        ASSERT_EQ(hidden.size(), 1u);
        EXPECT_EQ(hidden[0].rfind(prefix, 0), 0u) << hidden[0];
        EXPECT_EQ(hidden[0].size(), prefix.size() + 6);
        EXPECT_EQ(readText(file(name)), "previous");

        sink->write(signal.left.data() + 9000, signal.right.data() + 9000, 1000);
        sink->finish();
        EXPECT_TRUE(hiddenEntries(folder.path).empty());
        const auto published = readBytes(file(name));
        EXPECT_GT(published.size(), 1000u);
        EXPECT_EQ(std::string(published.begin(), published.begin() + 4), ogg ? "OggS" : "fLaC");

        // Finishing again is an error, and neither it nor the destruction of the sink below may
        // touch the published file.
        expectThrowsWith<std::runtime_error>([&] { sink->finish(); },
                                             std::string(ogg ? "OGG" : "FLAC")
                                                 + " export ended before all frames were rendered.");
        sink.reset();
        EXPECT_EQ(readBytes(file(name)), published);
    }
}

TEST_F(EncodedRenderSinkTest, DestroyedEarlyLeavesNoFile)
{
    writeText(file("early.ogg"), "previous");
    const auto signal = makeSignal(50000, 44100.0);
    {
        auto sink = makeOggRenderSink(file("early.ogg"), 9);
        sink->begin(44100.0, 50000);
        // 10000 frames are still owed when the block ends, so the destructor has to discard the
        // partial file.
        sink->write(signal.left.data(), signal.right.data(), 40000);
    }
    EXPECT_EQ(readText(file("early.ogg")), "previous");
    EXPECT_TRUE(hiddenEntries(folder.path).empty());
}

} // namespace
} // namespace velmora
