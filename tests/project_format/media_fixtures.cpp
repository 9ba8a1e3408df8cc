/*
 * Builds audio assets for the project format tests, either held in memory or backed by a raw file,
 * along with the expected bytes and digests to compare them with. The contents depend on the
 * arguments alone, so two calls with equal arguments give equal audio.
 */
#include "tests/project_format/media_fixtures.h"

#include "tests/project_format/temp_folder.h"

#include <fstream>

namespace velmora::tests {
std::shared_ptr<AudioAsset> residentAsset(const std::string& id, std::size_t samples, int seed, int channels)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = id;
    asset->name = "Take " + id;
    asset->sampleRate = 48000;
    asset->channels = channels;
    asset->pcm16.resize(samples);
    // For seed 1 the first value is 104729 % 65536 = 39193, stored as -26343. The step 7919 is
    // odd, so values repeat only after 65536 samples.
    for (std::size_t index = 0; index < samples; ++index)
        asset->pcm16[index] =
            static_cast<std::int16_t>((index * 7919 + static_cast<std::size_t>(seed) * 104729) % 65536);
    return asset;
}

std::shared_ptr<AudioAsset> diskAsset(const std::filesystem::path& folder, const std::string& id, std::uint64_t bytes,
                                      int channels, bool isFloat)
{
    const std::filesystem::path file = folder / (id + ".raw");
    {
        // The inner scope closes the new file before it is resized, since resize_file needs an
        // existing one.
        std::ofstream create(file, std::ios::binary);
    }
    std::filesystem::resize_file(file, bytes);
    auto asset = std::make_shared<AudioAsset>();
    asset->id = id;
    asset->name = "Long " + id;
    asset->sampleRate = 48000;
    asset->channels = channels;
    // A stereo float frame takes 8 bytes. The division below drops an incomplete last frame, and
    // channels must not be zero.
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(channels) * (isFloat ? 4 : 2);
    asset->source = openDiskPcmSource(file, channels, isFloat, bytes / frameBytes, 48000, false);
    return asset;
}

std::string pcm16Bytes(const std::vector<std::int16_t>& samples)
{
    std::string bytes;
    for (std::int16_t sample : samples) {
        // Low byte first: -2 is 0xFFFE and becomes FE FF. Going through the unsigned type keeps
        // the sign out of the shift.
        bytes.push_back(static_cast<char>(static_cast<std::uint16_t>(sample) & 0xFF));
        bytes.push_back(static_cast<char>(static_cast<std::uint16_t>(sample) >> 8));
    }
    return bytes;
}

std::string sha256sumOf(const std::filesystem::path& file)
{
    // The digest comes before the file name in the output.
    return commandOutput("sha256sum '" + file.string() + "'").substr(0, 64);
}
} // namespace velmora::tests
