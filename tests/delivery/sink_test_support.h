#pragma once

#include "delivery/audio_render_sink.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace velmora::sink_tests {

namespace fs = std::filesystem;

using TempFolder = tests::ScratchFolder;

inline std::vector<std::uint8_t> readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeText(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary);
    out << text;
}

inline std::string readText(const fs::path& file)
{
    auto bytes = readBytes(file);
    return {bytes.begin(), bytes.end()};
}

// Names of the folder's entries that begin with "." (the sinks' hidden siblings).
inline std::vector<std::string> hiddenEntries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        if (!name.empty() && name[0] == '.')
            names.push_back(name);
    }
    return names;
}

// Every entry name of the folder.
inline std::vector<std::string> entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// A deterministic stereo test signal: two sines of different pitch with a
// little pseudo-random noise, peaking just under full scale.
struct StereoSignal {
    std::vector<float> left;
    std::vector<float> right;
};

inline StereoSignal makeSignal(std::uint64_t frames, double sampleRate)
{
    StereoSignal s;
    s.left.resize(frames);
    s.right.resize(frames);
    std::uint32_t seed = 12345;
    for (std::uint64_t i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(static_cast<std::int32_t>(seed) / 2147483648.0) * 0.02f;
        const double t = static_cast<double>(i) / sampleRate;
        s.left[i] = static_cast<float>(0.6 * std::sin(2.0 * M_PI * 440.0 * t)) + noise;
        s.right[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 659.25 * t)) - noise;
    }
    return s;
}

// Writes the signal through the sink in irregular blocks (including an empty one).
inline void render(AudioRenderSink& sink, const StereoSignal& signal, double sampleRate)
{
    const std::uint64_t frames = signal.left.size();
    sink.begin(sampleRate, frames);
    const std::uint64_t blocks[] = {1, 0, 511, 64, 4097, 8193, 30000};
    std::uint64_t at = 0;
    std::size_t b = 0;
    while (at < frames) {
        const std::uint64_t n = std::min<std::uint64_t>(blocks[b++ % std::size(blocks)], frames - at);
        sink.write(signal.left.data() + at, signal.right.data() + at, n);
        at += n;
    }
    sink.finish();
}

// Output of a shell command, and its exit status.
struct CommandResult {
    int status = -1;
    std::string output;
};

// Standard error joins the output unless keepErrorsOut is set (then it is dropped).
inline CommandResult runCommand(const std::string& command, bool keepErrorsOut = false)
{
    CommandResult result;
    FILE* pipe = ::popen((command + (keepErrorsOut ? " 2>/dev/null" : " 2>&1")).c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline bool haveTool(const std::string& name)
{
    return runCommand("command -v " + name + " >/dev/null").status == 0;
}

inline std::string quoted(const fs::path& path)
{
    std::string out = "'";
    for (char c : path.string()) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Runs a test body and returns the message of the exception it throws, or
// "<no exception>".
template <typename Body>
std::string messageOf(Body&& body)
{
    return tests::refusalOf<std::exception>(body, "<no exception>");
}

} // namespace velmora::sink_tests

namespace velmora::sink_tests {

// Expects the body to throw exactly the exception type E (or a subclass) with
// the whole sentence as its message.
template <typename E, typename Body>
void expectThrowsWith(Body&& body, const std::string& message)
{
    EXPECT_EQ(tests::refusalOf<E>(body, "(no exception)"), message);
}

} // namespace velmora::sink_tests
