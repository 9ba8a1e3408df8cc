#pragma once

#include "delivery/audio_render_sink.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmora::render_sink_detail {

// The largest data size that still fits a plain RIFF header; above it the
// file becomes RF64 with a 64-bit size table.
inline constexpr std::uint64_t largestRiffDataBytes = 0xFFFFFFDBull;
// The largest AIFF data size whose FORM size still fits 32 bits.
inline constexpr std::uint64_t largestAiffDataBytes = 0xFFFFFFD1ull;

struct FileHeader {
    std::array<std::uint8_t, 80> bytes{};
    std::size_t size = 0;
};

// Bytes of one sample for a WAV encoding (2, 3 or 4); 0 for an unknown encoding.
std::uint32_t wavBytesPerSample(WavEncoding encoding);

// The whole header of a stereo WAV of frameCount frames: 44 bytes of RIFF, or
// 80 bytes of RF64 when the data would exceed largestRiffDataBytes. The
// encoding must be known and the data size must fit 64 bits.
FileHeader makeWavHeader(std::uint32_t sampleRate, WavEncoding encoding, std::uint64_t frameCount);

// The two forms makeWavHeader chooses from: 44 bytes of RIFF (data size at
// most largestRiffDataBytes) and 80 bytes of RF64 with its ds64 size table.
FileHeader makeRiffHeader(std::uint32_t sampleRate, WavEncoding encoding, std::uint64_t frameCount);
FileHeader makeRf64Header(std::uint32_t sampleRate, WavEncoding encoding, std::uint64_t frameCount);

// The 54-byte header of a stereo 24-bit AIFF; the data size must not exceed
// largestAiffDataBytes.
FileHeader makeAiffHeader(std::uint32_t sampleRate, std::uint64_t frameCount);

// An integer rate as an 80-bit IEEE extended number, big-endian.
std::array<std::uint8_t, 10> aiffExtendedRate(std::uint32_t sampleRate);

} // namespace velmora::render_sink_detail
