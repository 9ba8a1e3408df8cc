#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "delivery/mp3_render_sink.h"
#include "document/audio_file_import.h"
#include "tests/delivery/sink_test_support.h"

namespace velmora {
namespace {

using namespace sink_tests;

// Root-mean-square difference of the imported frames, shifted by `shift`, to
// the rendered signal, relative to the signal's root-mean-square.
double relativeError(const std::vector<float>& imported, const StereoSignal& reference, int shift)
{
    double difference = 0.0;
    double power = 0.0;
    for (std::size_t i = 2; i + 2 < reference.left.size(); ++i) {
        const auto d = static_cast<std::size_t>(static_cast<long>(i) + shift);
        const double l = reference.left[i];
        const double r = reference.right[i];
        difference +=
            (imported[2 * d] - l) * (imported[2 * d] - l) + (imported[2 * d + 1] - r) * (imported[2 * d + 1] - r);
        power += l * l + r * r;
    }
    return std::sqrt(difference / power);
}

// An MP3 made by our own export comes back at its exact length and on the
// grid: the encoder's delay and padding, noted in its tag frame, are dropped.
TEST(AudioImportMp3, AnExportedMp3ImportsAtItsExactLengthAndOffset)
{
    TempFolder folder;
    struct Case {
        double rate;
        int bitrate;
        double tolerance;
    };
    const Case cases[] = {{44100.0, 128, 0.08}, {48000.0, 192, 0.05}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bitrate) + " kbps at " + std::to_string(c.rate));
        constexpr std::uint64_t frames = 88323;
        const auto signal = makeSignal(frames, c.rate);
        const auto file = folder.path / "mix.mp3";
        auto sink = makeMp3RenderSink(file, c.bitrate);
        render(*sink, signal, c.rate);

        const auto asset = loadAudioFileAsset(file);
        ASSERT_EQ(audioAssetFrameCount(*asset), frames);
        EXPECT_EQ(asset->sampleRate, static_cast<int>(c.rate));
        ASSERT_EQ(asset->channels, 2);
        std::vector<float> imported(2 * frames);
        readAudioAssetFrames(*asset, 0, frames, imported.data());
        const double error = relativeError(imported, signal, 0);
        EXPECT_LT(error, c.tolerance);
        for (const int shift : {-2, -1, 1, 2})
            EXPECT_LT(error, relativeError(imported, signal, shift)) << "shift " << shift;
    }
}

} // namespace
} // namespace velmora
