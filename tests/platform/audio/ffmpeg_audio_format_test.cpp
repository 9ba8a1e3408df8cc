/*
 * Checks the reader from FFmpegAudioFormat against a lossless file that the ffmpeg command line
 * encodes from a computed ramp. sampleOf both fills that file and supplies the expected values, so
 * any frame can be verified wherever a read starts. The second test feeds in bytes that are not
 * audio, checks who owns the stream after a refusal, and looks up formats in a manager filled by
 * registerImportAudioFormats.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/audio/ffmpeg_audio_format.h"
#include "tests/support/setup_skip.h"

namespace velmora {
namespace {

struct Folder {
    Folder()
    {
        // mkdtemp replaces the X characters in place, so the string must be writable and names the
        // real folder only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-ffmpeg-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~Folder()
    {
        // The error_code overload keeps remove_all from reporting failure by throwing, which would
        // end the process inside a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

// Frame f of channel c as 16-bit PCM: a ramp that never repeats within the file.
std::int16_t sampleOf(int frame, int channel)
{
    // Frame 0 gives -15000 on the left and -14000 on the right. Results stay within -15000 to
    // 14999, so the cast loses nothing.
    return static_cast<std::int16_t>((frame * 3 + channel * 1000) % 30000 - 15000);
}

// An ALAC file (lossless, so every sample is known) of `frames` stereo frames at 44.1 kHz.
std::filesystem::path makeAlac(const std::filesystem::path& folder, int frames)
{
    std::vector<std::int16_t> pcm;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
            pcm.push_back(sampleOf(f, c));
    const auto raw = folder / "ramp.raw";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before ffmpeg reads it.
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    const auto file = folder / "ramp.m4a";
    const std::string command = "ffmpeg -hide_banner -loglevel error -y -f s16le -ar 44100 -ac 2 -i '" + raw.string()
        + "' -c:a alac '" + file.string() + "' >/dev/null 2>&1";
    // An empty path stands for a failed encode; the caller asserts on it.
    return std::system(command.c_str()) == 0 ? file : std::filesystem::path();
}

std::unique_ptr<juce::AudioFormatReader> openReader(const std::filesystem::path& file)
{
    FFmpegAudioFormat format;
    // The format object dies on return, so the reader has to work without it. Passing true has the
    // stream deleted if opening fails.
    return std::unique_ptr<juce::AudioFormatReader>(
        format.createReaderFor(new juce::FileInputStream(juce::File(file.string())), true));
}

TEST(FFmpegAudioFormat, ReadsForwardBackwardAndPastTheEnd)
{
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0)
        VELMORA_SKIP_WITHOUT_SETUP() << "ffmpeg is not installed";
    Folder folder;
    // The longest length without a repeat: frame 9999 reaches 29997 on the left, and frame 10000
    // would wrap to the value of frame 0.
    const int frames = 10000;
    const auto file = makeAlac(folder.path, frames);
    ASSERT_FALSE(file.empty());
    const auto reader = openReader(file);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->lengthInSamples, frames);
    EXPECT_EQ(reader->numChannels, 2u);
    EXPECT_EQ(reader->sampleRate, 44100.0);
    EXPECT_TRUE(reader->usesFloatingPointData);

    std::vector<float> left(3000), right(3000);
    float* planes[2] = {left.data(), right.data()};
    const auto check = [&](std::int64_t start, int count) {
        ASSERT_TRUE(reader->read(planes, 2, start, count));
        for (int i = 0; i < count; ++i) {
            const std::int64_t frame = start + i;
            // Dividing a 16-bit value by 32768 is exact in a float, so the comparison needs no
            // tolerance.
            const float wantLeft = frame < frames ? sampleOf(static_cast<int>(frame), 0) / 32768.0f : 0.0f;
            const float wantRight = frame < frames ? sampleOf(static_cast<int>(frame), 1) / 32768.0f : 0.0f;
            ASSERT_EQ(left[static_cast<std::size_t>(i)], wantLeft) << "frame " << frame;
            ASSERT_EQ(right[static_cast<std::size_t>(i)], wantRight) << "frame " << frame;
        }
    };
    check(0, 3000);
    check(3000, 3000); // continues where the last read ended
    check(7000, 2500); // skips ahead
    check(100, 700); // goes back: decoding starts again from the top
    // Frames 9000 to 9999 are real and the other 2000 must be zero. The buffers still hold earlier
    // samples, so the reader has to write that silence itself.
    check(9000, 3000); // runs past the end: silence there
    check(2999, 2);
}

TEST(FFmpegAudioFormat, RefusesWhatItCannotDecodeAndKeepsTheStreamWhenAsked)
{
    FFmpegAudioFormat format;
    auto* stream = new juce::MemoryInputStream("not audio at all", 16, false);
    EXPECT_EQ(format.createReaderFor(stream, false), nullptr);
    EXPECT_EQ(stream->getTotalLength(), 16); // still ours to use and delete
    delete stream;
    EXPECT_EQ(format.createReaderFor(new juce::MemoryInputStream("junk", 4, false), true), nullptr);
    EXPECT_EQ(format.createWriterFor(nullptr, 44100.0, 2, 16, {}, 0), nullptr);

    juce::AudioFormatManager manager;
    registerImportAudioFormats(manager);
    // The manager searches in order of registration, so being last lets FFmpeg serve only
    // extensions that no earlier format claims, and wav stays with its own format.
    EXPECT_EQ(manager.getKnownFormat(manager.getNumKnownFormats() - 1)->getFormatName(), "FFmpeg");
    EXPECT_NE(manager.findFormatForFileExtension("wma"), nullptr);
    EXPECT_NE(manager.findFormatForFileExtension("m4a"), nullptr);
    EXPECT_EQ(manager.findFormatForFileExtension("wav")->getFormatName(), "WAV file");
}

} // namespace
} // namespace velmora
