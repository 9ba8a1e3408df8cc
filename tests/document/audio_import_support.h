#pragma once

// Files for the audio import tests: a private folder, a known two-tone signal
// written as raw floats and converted by sox or ffmpeg, and quickly made
// sparse WAV files of any length.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace velmora::tests {

class ImportFolder {
public:
    ImportFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-import-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = std::filesystem::canonical(pattern);
    }
    ~ImportFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ImportFolder(const ImportFolder&) = delete;
    ImportFolder& operator=(const ImportFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline bool haveTool(const std::string& tool)
{
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a command built from our own folder names, quietly.
inline bool runQuietly(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

// The reference signal: rising sweeps, 200 to 1,500 Hz on the left (or only)
// channel and 300 to 2,000 Hz on the right over half a second. A sweep never
// repeats, so a decoder's delay shows as one clear best alignment.
inline float toneSample(std::uint64_t frame, int channel, int rate)
{
    const double t = static_cast<double>(frame) / rate;
    return channel == 0 ? static_cast<float>(0.5 * std::sin(2.0 * M_PI * (200.0 * t + 1300.0 * t * t)))
                        : static_cast<float>(0.3 * std::sin(2.0 * M_PI * (300.0 * t + 1700.0 * t * t) + 0.5));
}

inline std::vector<float> toneSignal(int rate, int channels, std::uint64_t frames)
{
    std::vector<float> samples(frames * static_cast<std::uint64_t>(channels));
    for (std::uint64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            samples[f * channels + c] = toneSample(f, c, rate);
    return samples;
}

inline void writeRawFloats(const std::filesystem::path& path, const std::vector<float>& samples)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(float)));
}

inline void putLe(std::string& bytes, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A 16-bit PCM WAV whose data is zero (a sparse file) except for the given
// samples, each at its frame of channel 0.
inline void writeSparseWav(const std::filesystem::path& path, int rate, int channels, std::uint64_t frames,
                           const std::vector<std::pair<std::uint64_t, std::int16_t>>& marks = {})
{
    const std::uint64_t dataBytes = frames * static_cast<std::uint64_t>(channels) * 2;
    std::string header = "RIFF";
    putLe(header, 36 + dataBytes, 4);
    header += "WAVEfmt ";
    putLe(header, 16, 4);
    putLe(header, 1, 2);
    putLe(header, static_cast<std::uint64_t>(channels), 2);
    putLe(header, static_cast<std::uint64_t>(rate), 4);
    putLe(header, static_cast<std::uint64_t>(rate) * channels * 2, 4);
    putLe(header, static_cast<std::uint64_t>(channels) * 2, 2);
    putLe(header, 16, 2);
    header += "data";
    putLe(header, dataBytes, 4);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, header.data(), header.size(), 0), static_cast<ssize_t>(header.size()));
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(header.size() + dataBytes)), 0);
    for (const auto& [frame, value] : marks) {
        std::string sample;
        putLe(sample, static_cast<std::uint16_t>(value), 2);
        ASSERT_EQ(::pwrite(fd, sample.data(), 2, static_cast<off_t>(header.size() + frame * channels * 2)), 2);
    }
    ::close(fd);
}

} // namespace velmora::tests
