#pragma once

#include "model/audio/shared_audio.h"
#include "storage/media/audio_asset.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmora::tests {
// A resident 16-bit asset whose samples follow a pattern derived from seed.
std::shared_ptr<AudioAsset> residentAsset(const std::string& id, std::size_t samples, int seed = 1, int channels = 1);

// A disk-backed asset on a (sparse, zero-filled) PCM file of the given byte size
// inside folder; the file is not owned by the source.
std::shared_ptr<AudioAsset> diskAsset(const std::filesystem::path& folder, const std::string& id, std::uint64_t bytes,
                                      int channels = 1, bool isFloat = false);

// The raw little-endian bytes of 16-bit samples.
std::string pcm16Bytes(const std::vector<std::int16_t>& samples);

// Output of `sha256sum` for a file: its 64-digit digest.
std::string sha256sumOf(const std::filesystem::path& file);
} // namespace velmora::tests
