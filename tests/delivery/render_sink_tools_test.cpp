// Reads every format the sinks write back with independent tools (sox, flac,
// ogginfo, ffprobe, ffmpeg). Each test skips when its tools are absent;
// scripts/setup installs them.

#include "delivery/encoded_render_sink.h"
#include "delivery/file_render_sink.h"
#include "delivery/mp3_render_sink.h"
#include "delivery/render_file_headers.h"

#include "sink_test_support.h"
#include "tests/support/setup_skip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace velmora {
namespace {

using namespace sink_tests;

constexpr std::uint64_t testFrames = 70001;

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The rendered signal with a few samples beyond full scale, so that clamping
// is part of what the tools read back.
StereoSignal loudSignal(double rate)
{
    auto signal = makeSignal(testFrames, rate);
    for (std::size_t i = 500; i < signal.left.size(); i += 1000) {
        signal.left[i] = 1.3f;
        signal.right[i] = -1.7f;
    }
    return signal;
}

template <typename T>
std::vector<T> readRaw(const fs::path& file)
{
    const auto bytes = readBytes(file);
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

// Interleaved 32-bit left-justified integers as an exact decoder gives them.
using Quantizer = std::function<std::int32_t(float)>;

std::vector<std::int32_t> expectedIntegers(const StereoSignal& signal, const Quantizer& quantize)
{
    std::vector<std::int32_t> out;
    out.reserve(signal.left.size() * 2);
    for (std::size_t i = 0; i < signal.left.size(); ++i) {
        out.push_back(quantize(signal.left[i]));
        out.push_back(quantize(signal.right[i]));
    }
    return out;
}

std::int32_t shifted(long long value, int shift)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << shift);
}

const Quantizer wav16 = [](float s) { return shifted(std::lroundf(std::clamp(s, -1.0f, 1.0f) * 32767.0f), 16); };
const Quantizer wav24 = [](float s) { return shifted(std::llround(std::clamp(s, -1.0f, 1.0f) * 8388607.0), 8); };
const Quantizer aiff24 = [](float s) {
    return shifted(std::clamp(std::llround(std::clamp(s, -1.0f, 1.0f) * 8388608.0), -8388608LL, 8388607LL), 8);
};
const Quantizer flac16 = [](float s) {
    return shifted(std::lround(std::clamp(static_cast<double>(s), -1.0, 1.0) * 32767.0), 16);
};

class RenderSinkToolsTest : public ::testing::Test {
protected:
    fs::path file(const std::string& name) const { return folder.path / name; }

    // The first of `tools` that is not installed; empty when every one is.
    static std::string missingTool(std::initializer_list<const char*> tools)
    {
        for (const char* tool : tools)
            if (!haveTool(tool))
                return tool;
        return {};
    }

    // Rate, channels and frame count as both `sox --i` and `soxi` report them.
    // (sox warns on standard error that a float WAV's 16-byte format chunk has
    // no extension size; the format asks for exactly that chunk.)
    static void expectSoxInfo(const fs::path& path, int rate, std::uint64_t frames)
    {
        const std::string q = quoted(path);
        EXPECT_EQ(trimmed(runCommand("sox --i -r " + q, true).output), std::to_string(rate)) << path;
        EXPECT_EQ(trimmed(runCommand("sox --i -c " + q, true).output), "2") << path;
        EXPECT_EQ(trimmed(runCommand("soxi -s " + q, true).output), std::to_string(frames)) << path;
    }

    // Decodes with sox to interleaved little-endian 32-bit integers.
    std::vector<std::int32_t> soxIntegers(const fs::path& path)
    {
        const auto raw = file("decoded.raw");
        const auto result = runCommand("sox " + quoted(path) + " -t raw -e signed-integer -b 32 -L " + quoted(raw));
        EXPECT_EQ(result.status, 0) << result.output;
        return readRaw<std::int32_t>(raw);
    }

    // Decodes with ffmpeg to interleaved 32-bit floats.
    std::vector<float> ffmpegFloats(const fs::path& path)
    {
        const auto raw = file("decoded.f32");
        const auto result =
            runCommand("ffmpeg -v error -y -i " + quoted(path) + " -f f32le -c:a pcm_f32le " + quoted(raw));
        EXPECT_EQ(result.status, 0) << result.output;
        return readRaw<float>(raw);
    }

    TempFolder folder;
};

TEST_F(RenderSinkToolsTest, WavAiffAndRf64DecodeExactly)
{
    if (const std::string missing = missingTool({"sox", "soxi", "ffmpeg"}); !missing.empty())
        VELMORA_SKIP_WITHOUT_SETUP() << missing << " is not installed (scripts/setup installs it)";
    const double rate = 48000.0;
    const auto signal = loudSignal(rate);

    struct Case {
        const char* name;
        bool aiff;
        WavEncoding encoding;
        const Quantizer* quantize; // null: float, compared bit for bit
    };
    const Case cases[] = {
        {"pcm16.wav", false, wavPcm16, &wav16},
        {"pcm24.wav", false, wavPcm24, &wav24},
        {"float.wav", false, wavFloat32, nullptr},
        {"pcm24.aiff", true, wavPcm24, &aiff24},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sink = c.aiff ? makeAiffRenderSink(file(c.name)) : makeFileRenderSink(file(c.name), c.encoding);
        render(*sink, signal, rate);
        expectSoxInfo(file(c.name), 48000, testFrames);

        // The same samples under an RF64 header: the large-file form as the
        // tools read it, without writing 4 GiB.
        std::vector<fs::path> files{file(c.name)};
        if (!c.aiff) {
            const auto header = render_sink_detail::makeRf64Header(48000, c.encoding, testFrames);
            auto bytes = readBytes(file(c.name));
            bytes.erase(bytes.begin(), bytes.begin() + 44);
            bytes.insert(bytes.begin(), header.bytes.begin(), header.bytes.begin() + static_cast<long>(header.size));
            const auto rf64 = file(std::string("rf64-") + c.name);
            std::ofstream(rf64, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            files.push_back(rf64);
        }

        for (const auto& path : files) {
            SCOPED_TRACE(path.filename().string());
            if (c.quantize != nullptr) {
                EXPECT_EQ(soxIntegers(path), expectedIntegers(signal, *c.quantize));
            } else {
                std::vector<float> expected;
                for (std::size_t i = 0; i < signal.left.size(); ++i) {
                    expected.push_back(signal.left[i]);
                    expected.push_back(signal.right[i]);
                }
                const auto decoded = ffmpegFloats(path);
                ASSERT_EQ(decoded.size(), expected.size());
                EXPECT_EQ(std::memcmp(decoded.data(), expected.data(), expected.size() * sizeof(float)), 0);
            }
        }
        expectSoxInfo(files.back(), 48000, testFrames);
    }
}

TEST_F(RenderSinkToolsTest, FlacPassesItsOwnTestAndDecodesExactly)
{
    if (const std::string missing = missingTool({"sox", "soxi", "flac"}); !missing.empty())
        VELMORA_SKIP_WITHOUT_SETUP() << missing << " is not installed (scripts/setup installs it)";
    struct Case {
        const char* name;
        int bits;
        double rate;
        const Quantizer* quantize;
    };
    const Case cases[] = {
        {"16.flac", 16, 44100.0, &flac16},
        {"24.flac", 24, 96000.0, &wav24},
        {"24-11k.flac", 24, 11025.0, &wav24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto signal = loudSignal(c.rate);
        auto sink = makeFlacRenderSink(file(c.name), c.bits);
        render(*sink, signal, c.rate);

        const auto check = runCommand("flac -t -s " + quoted(file(c.name)));
        EXPECT_EQ(check.status, 0) << check.output;
        expectSoxInfo(file(c.name), static_cast<int>(c.rate), testFrames);
        EXPECT_EQ(soxIntegers(file(c.name)), expectedIntegers(signal, *c.quantize));
    }
}

// Root-mean-square difference of the decoded signal, shifted by `shift`
// frames, to the reference, relative to the reference's root-mean-square.
double relativeError(const std::vector<float>& decoded, const StereoSignal& reference, int shift = 0)
{
    double difference = 0.0;
    double power = 0.0;
    for (std::size_t i = 2; i + 2 < reference.left.size(); ++i) {
        const std::size_t d = static_cast<std::size_t>(static_cast<long>(i) + shift);
        const double l = reference.left[i];
        const double r = reference.right[i];
        difference += (decoded[2 * d] - l) * (decoded[2 * d] - l) + (decoded[2 * d + 1] - r) * (decoded[2 * d + 1] - r);
        power += l * l + r * r;
    }
    return std::sqrt(difference / power);
}

// Lossy decoding is close to the rendered signal, and aligned with it: no
// shift by a frame or two fits better.
void expectCloseAndAligned(const std::vector<float>& decoded, const StereoSignal& reference, double tolerance)
{
    const double error = relativeError(decoded, reference);
    EXPECT_LT(error, tolerance);
    for (int shift : {-2, -1, 1, 2})
        EXPECT_LT(error, relativeError(decoded, reference, shift)) << "shift " << shift;
}

TEST_F(RenderSinkToolsTest, OggVorbisPassesOgginfoAndDecodesWithinTolerance)
{
    if (const std::string missing = missingTool({"sox", "soxi", "ogginfo", "ffmpeg"}); !missing.empty())
        VELMORA_SKIP_WITHOUT_SETUP() << missing << " is not installed (scripts/setup installs it)";
    for (double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        const auto signal = makeSignal(testFrames, rate);
        auto sink = makeOggRenderSink(file("mix.ogg"), 6);
        render(*sink, signal, rate);

        const auto info = runCommand("ogginfo " + quoted(file("mix.ogg")));
        EXPECT_EQ(info.status, 0) << info.output;
        expectSoxInfo(file("mix.ogg"), static_cast<int>(rate), testFrames);

        const auto decoded = ffmpegFloats(file("mix.ogg"));
        ASSERT_EQ(decoded.size(), 2 * testFrames);
        expectCloseAndAligned(decoded, signal, 0.04);
    }
}

TEST_F(RenderSinkToolsTest, Mp3HasItsBitrateAndDurationAndDecodesWithinTolerance)
{
    if (const std::string missing = missingTool({"ffprobe", "ffmpeg"}); !missing.empty())
        VELMORA_SKIP_WITHOUT_SETUP() << missing << " is not installed (scripts/setup installs it)";
    struct Case {
        double rate;
        int bitrate;
    };
    const Case cases[] = {{44100.0, 128}, {48000.0, 192}, {44100.0, 320}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bitrate) + " kbps at " + std::to_string(c.rate));
        const auto signal = makeSignal(testFrames, c.rate);
        auto sink = makeMp3RenderSink(file("mix.mp3"), c.bitrate);
        render(*sink, signal, c.rate);

        const auto probe = runCommand("ffprobe -v error -select_streams a:0 -show_entries "
                                      "stream=codec_name,sample_rate,channels,bit_rate,duration -of default=nw=1 "
                                      + quoted(file("mix.mp3")));
        ASSERT_EQ(probe.status, 0) << probe.output;
        EXPECT_NE(probe.output.find("codec_name=mp3\n"), std::string::npos) << probe.output;
        EXPECT_NE(probe.output.find("sample_rate=" + std::to_string(static_cast<int>(c.rate)) + "\n"),
                  std::string::npos)
            << probe.output;
        EXPECT_NE(probe.output.find("channels=2\n"), std::string::npos) << probe.output;
        EXPECT_NE(probe.output.find("bit_rate=" + std::to_string(c.bitrate * 1000) + "\n"), std::string::npos)
            << probe.output;

        const auto at = probe.output.find("duration=");
        ASSERT_NE(at, std::string::npos) << probe.output;
        // The stream's duration: the rendered frames, plus the encoder's
        // delay of 1,105 samples and the padding of its last frame (less than
        // one frame of 1,152 samples).
        const double duration = std::stod(probe.output.substr(at + 9));
        EXPECT_GE(duration, static_cast<double>(testFrames) / c.rate) << probe.output;
        EXPECT_LT(duration, static_cast<double>(testFrames + 1105 + 1152) / c.rate) << probe.output;

        // The tag frame's delay and padding let the decoder give back exactly
        // the rendered frames, aligned.
        const auto decoded = ffmpegFloats(file("mix.mp3"));
        ASSERT_EQ(decoded.size(), 2 * testFrames);
        expectCloseAndAligned(decoded, signal, c.bitrate == 128 ? 0.08 : 0.05);
    }
}

} // namespace
} // namespace velmora
