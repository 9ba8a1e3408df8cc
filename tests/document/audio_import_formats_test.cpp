#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "document/audio_file_import.h"
#include "tests/document/audio_import_support.h"
#include "tests/support/setup_skip.h"

namespace velmora {
namespace {

using tests::ImportFolder;

enum class Fidelity { exact, lossy };

struct Encoding {
    const char* name;
    const char* extension;
    const char* tool; // "sox" or "ffmpeg"
    const char* options;
    std::vector<int> rates;
    Fidelity fidelity;
    double tolerance; // exact: largest sample error; lossy: largest RMS error relative to the signal's
    std::int64_t maxDelay = 0; // lossy: frames the decoded audio may lag the original
    std::int64_t maxLead = 0; // lossy: frames the decoded audio may lead it (frames it lost at the start)
    std::uint64_t shorter = 0; // lossy: frames the decoded length may fall short
    std::uint64_t longer = 0; // lossy: frames the decoded length may exceed
};

std::vector<float> importedSamples(const AudioAsset& asset)
{
    const std::uint64_t frames = audioAssetFrameCount(asset);
    std::vector<float> samples(frames * static_cast<std::uint64_t>(asset.channels));
    readAudioAssetFrames(asset, 0, frames, samples.data());
    return samples;
}

// RMS of the difference between the decoded audio, shifted by `delay` frames,
// and the reference over the middle of the signal (every `step`th frame),
// relative to the reference's RMS there; one channel, or all when negative.
// At least half of the middle must overlap the decoded audio.
double relativeError(const std::vector<float>& decoded, const std::vector<float>& reference, int channels, int channel,
                     std::uint64_t frames, std::int64_t delay, std::uint64_t step = 1)
{
    const auto decodedFrames = static_cast<std::int64_t>(decoded.size() / channels);
    double error = 0.0;
    double signal = 0.0;
    std::uint64_t compared = 0;
    std::uint64_t wanted = 0;
    for (std::uint64_t f = frames / 10; f < frames * 9 / 10; f += step) {
        ++wanted;
        const std::int64_t at = static_cast<std::int64_t>(f) + delay;
        if (at < 0 || at >= decodedFrames)
            continue;
        ++compared;
        for (int c = 0; c < channels; ++c) {
            if (channel >= 0 && c != channel)
                continue;
            const double want = reference[f * channels + c];
            const double diff = decoded[static_cast<std::size_t>(at) * channels + c] - want;
            error += diff * diff;
            signal += want * want;
        }
    }
    if (compared * 2 < wanted)
        return 1e9;
    return std::sqrt(error / signal);
}

// The delay with the least error: a coarse pass over every 7th frame, then
// every frame around the best.
std::int64_t bestDelay(const std::vector<float>& decoded, const std::vector<float>& reference, int channels,
                       std::uint64_t frames, std::int64_t maxLead, std::int64_t maxDelay)
{
    std::int64_t best = 0;
    double least = 1e18;
    for (std::int64_t d = -maxLead; d <= maxDelay; ++d) {
        const double e = relativeError(decoded, reference, channels, -1, frames, d, 7);
        if (e < least) {
            least = e;
            best = d;
        }
    }
    for (std::int64_t d = best - 8; d <= best + 8; ++d) {
        const double e = relativeError(decoded, reference, channels, -1, frames, d);
        if (e < least) {
            least = e;
            best = d;
        }
    }
    return best;
}

// Makes every file of the encodings at their rates, mono and stereo, imports
// each and compares it with the reference signal.
void checkEncodings(const std::vector<Encoding>& encodings, const std::vector<int>& rateOrder)
{
    const bool haveSox = tests::haveTool("sox");
    const bool haveFfmpeg = tests::haveTool("ffmpeg");
    bool any = false;
    for (const Encoding& encoding : encodings)
        any = any || (std::string(encoding.tool) == "sox" ? haveSox : haveFfmpeg);
    if (!any)
        VELMORA_SKIP_WITHOUT_SETUP() << "the tool that makes these files is not installed";

    // Every file first: sox once per file (it starts quickly), ffmpeg once per
    // rate for all of its encodings of both channel counts (it starts slowly).
    ImportFolder folder;
    struct Made {
        const Encoding* encoding;
        int rate;
        int channels;
        std::filesystem::path file;
    };
    std::vector<Made> made;
    for (const int rate : rateOrder) {
        std::string ffmpegOutputs;
        for (const int channels : {1, 2}) {
            const std::uint64_t frames = static_cast<std::uint64_t>(rate) / 2;
            const auto raw = folder / ("reference-" + std::to_string(rate) + "-" + std::to_string(channels) + ".raw");
            tests::writeRawFloats(raw, tests::toneSignal(rate, channels, frames));
            for (const Encoding& encoding : encodings) {
                if (std::find(encoding.rates.begin(), encoding.rates.end(), rate) == encoding.rates.end())
                    continue;
                const bool isSox = std::string(encoding.tool) == "sox";
                if ((isSox && !haveSox) || (!isSox && !haveFfmpeg))
                    continue;
                const auto file = folder
                    / (std::string(encoding.name) + "-" + std::to_string(rate) + "-" + std::to_string(channels) + "."
                       + encoding.extension);
                if (isSox) {
                    const std::string command = "sox -D -t raw -L -e floating-point -b 32 -r " + std::to_string(rate)
                        + " -c " + std::to_string(channels) + " " + tests::quoted(raw) + " " + encoding.options + " "
                        + tests::quoted(file);
                    ASSERT_TRUE(tests::runQuietly(command)) << command;
                } else {
                    ffmpegOutputs +=
                        " -map " + std::to_string(channels - 1) + " " + encoding.options + " " + tests::quoted(file);
                }
                made.push_back(Made{&encoding, rate, channels, file});
            }
        }
        if (!ffmpegOutputs.empty()) {
            std::string command = "ffmpeg -hide_banner -loglevel error -y";
            for (const int channels : {1, 2})
                command += " -f f32le -ar " + std::to_string(rate) + " -ac " + std::to_string(channels) + " -i "
                    + tests::quoted(folder
                                    / ("reference-" + std::to_string(rate) + "-" + std::to_string(channels) + ".raw"));
            ASSERT_TRUE(tests::runQuietly(command + ffmpegOutputs)) << command + ffmpegOutputs;
        }
    }

    for (const Made& item : made) {
        const Encoding& encoding = *item.encoding;
        const int rate = item.rate;
        const int channels = item.channels;
        const auto& file = item.file;
        const std::uint64_t frames = static_cast<std::uint64_t>(rate) / 2;
        const std::vector<float> reference = tests::toneSignal(rate, channels, frames);
        const std::string label =
            std::string(encoding.name) + " " + std::to_string(rate) + " Hz " + std::to_string(channels) + " ch";
        {
            {
                std::shared_ptr<const AudioAsset> asset;
                ASSERT_NO_THROW(asset = loadAudioFileAsset(file)) << label;
                EXPECT_EQ(asset->sampleRate, rate) << label;
                EXPECT_EQ(asset->channels, channels) << label;
                EXPECT_EQ(asset->name, file.filename().string()) << label;
                const std::uint64_t count = audioAssetFrameCount(*asset);
                const std::vector<float> decoded = importedSamples(*asset);

                if (encoding.fidelity == Fidelity::exact) {
                    ASSERT_EQ(count, frames) << label;
                    double worst = 0.0;
                    for (std::size_t i = 0; i < reference.size(); ++i)
                        worst = std::max(worst, static_cast<double>(std::abs(decoded[i] - reference[i])));
                    EXPECT_LE(worst, encoding.tolerance) << label;
                    continue;
                }
                // Lossy: the decoded length within its codec's framing, then the
                // samples at the decoder's delay within the tolerance.
                EXPECT_GE(count + encoding.shorter, frames) << label;
                EXPECT_LE(count, frames + encoding.longer) << label;
                const std::int64_t delay =
                    bestDelay(decoded, reference, channels, frames, encoding.maxLead, encoding.maxDelay);
                for (int c = 0; c < channels; ++c)
                    EXPECT_LE(relativeError(decoded, reference, channels, c, frames, delay), encoding.tolerance)
                        << label << " channel " << c << " delay " << delay;
                if (std::getenv("VELMORA_IMPORT_REPORT"))
                    std::printf("%-14s %6d %d: frames %llu of %llu, delay %lld, error %.4f\n", encoding.name, rate,
                                channels, static_cast<unsigned long long>(count),
                                static_cast<unsigned long long>(frames), static_cast<long long>(delay),
                                relativeError(decoded, reference, channels, -1, frames, delay));
            }
        }
    }
    // The encodings whose tool is missing were left out: said, not passed over.
    for (const Encoding& encoding : encodings)
        if (!(std::string(encoding.tool) == "sox" ? haveSox : haveFfmpeg))
            VELMORA_SKIP_WITHOUT_SETUP() << encoding.tool << " is not installed, so the " << encoding.name
                                         << " files were left out";
}

const std::vector<int> allRates{8000, 44100, 48000, 192000};
const double lsb16 = 1.0 / 32768.0;
const double lsb24 = 1.0 / 8388608.0;

TEST(AudioImportFormats, SoxMadeWavAiffAndFlacDecodeExactly)
{
    checkEncodings(
        {
            {"wav16", "wav", "sox", "-b 16 -e signed-integer", allRates, Fidelity::exact, lsb16},
            {"wav24", "wav", "sox", "-b 24 -e signed-integer", allRates, Fidelity::exact, lsb24},
            // sox carries samples as 32-bit integers: floats come back within 2^-24.
            {"wavfloat", "wav", "sox", "-b 32 -e floating-point", allRates, Fidelity::exact, 6e-8},
            {"aiff16", "aiff", "sox", "-b 16 -e signed-integer", allRates, Fidelity::exact, lsb16},
            {"aiff24", "aiff", "sox", "-b 24 -e signed-integer", allRates, Fidelity::exact, lsb24},
            {"flac16", "flac", "sox", "-b 16", allRates, Fidelity::exact, lsb16},
            {"flac24", "flac", "sox", "-b 24", allRates, Fidelity::exact, lsb24},
        },
        allRates);
}

TEST(AudioImportFormats, FfmpegMadeFlacAndAlacDecodeExactly)
{
    checkEncodings(
        {
            {"flac16-ffmpeg", "flac", "ffmpeg", "-c:a flac -sample_fmt s16", allRates, Fidelity::exact, lsb16},
            {"alac16", "m4a", "ffmpeg", "-c:a alac -sample_fmt s16p", allRates, Fidelity::exact, lsb16},
        },
        allRates);
}

TEST(AudioImportFormats, LossyFilesDecodeWithinTolerance)
{
    const std::vector<int> lossyRates{8000, 44100, 48000};
    checkEncodings(
        {
            // Vorbis and AAC in M4A are gapless: no delay, the exact length.
            {"ogg-sox", "ogg", "sox", "-C 6", {44100, 48000}, Fidelity::lossy, 0.1},
            {"ogg", "ogg", "ffmpeg", "-c:a libvorbis -q:a 6", {8000, 44100, 48000, 192000}, Fidelity::lossy, 0.1},
            {"aac", "m4a", "ffmpeg", "-c:a aac -b:a 160k", lossyRates, Fidelity::lossy, 0.1},
            // MP3 too: the encoder's delay and padding are dropped by its gapless note, at every rate.
            {"mp3",
             "mp3",
             "ffmpeg",
             "-c:a libmp3lame -q:a 2",
             {8000, 16000, 22050, 44100, 48000},
             Fidelity::lossy,
             0.1},
            // FFmpeg's WMA encoder does not mark its one-frame delay, so its files
            // decode (by FFmpeg too) without their first frame of up to 2,048 samples.
            {"wma", "wma", "ffmpeg", "-c:a wmav2 -b:a 128k", lossyRates, Fidelity::lossy, 0.1, 0, 2048, 2048, 2048},
        },
        {8000, 16000, 22050, 44100, 48000, 192000});
}

} // namespace
} // namespace velmora
