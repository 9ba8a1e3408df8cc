#pragma once

#include "storage/media/audio_asset.h"
#include "storage/media/private_media_folder.h"
#include "tests/platform/platform_test_support.h"
#include "tests/support/refusal.h"

#include <cstring>
#include <string>
#include <vector>

namespace velmora::tests {

// Runs the call and checks that it throws exactly E with exactly this message.
template <typename E, typename Call>
void expectThrowsMessage(Call&& call, const std::string& message)
{
    EXPECT_EQ(refusalOf<E>(call, "(no exception)"), message);
}

template <typename T>
std::string bytesOf(const std::vector<T>& samples)
{
    std::string bytes(samples.size() * sizeof(T), '\0');
    if (!samples.empty())
        std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// A deterministic test signal: sample i of a float ramp that never repeats within a block.
inline float testSample(std::uint64_t index)
{
    return static_cast<float>(static_cast<std::int64_t>(index % 100003) - 50000) / 65536.0f;
}

inline std::vector<float> testSignal(std::uint64_t samples)
{
    std::vector<float> values(samples);
    for (std::uint64_t i = 0; i < samples; ++i)
        values[i] = testSample(i);
    return values;
}

// The PCM files currently in this process's private media folder.
inline std::vector<std::filesystem::path> privatePcmFiles()
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(privateMediaFolder()))
        files.push_back(entry.path());
    return files;
}

} // namespace velmora::tests
