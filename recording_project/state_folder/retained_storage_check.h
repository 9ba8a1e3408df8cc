#pragma once

// Before a save lets anything be published it inspects, as one whole, all the
// storage that retains recording material for the project: only real folders
// and regular files, within depth, entry and size limits, every PCM file named
// by the digest of its bytes, every generation folder named by its generation,
// and no digest declared with two lengths. Reads only; runs on the save's thread.

#include "recording_project/state_folder/recording_storage_options.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora {
struct Song;

struct RetainedPcmShape {
    std::uint64_t byteCount = 0;
    std::uint64_t frameCount = 0;
    std::uint32_t channels = 0;
    std::uint32_t sampleRate = 0;
    bool isFloat = false;

    friend auto operator<=>(const RetainedPcmShape&, const RetainedPcmShape&) = default;
};

struct RetainedPcmEntry {
    std::uint64_t byteLength = 0;
    std::set<RetainedPcmShape> shapes;
};

using RetainedPcmRegister = std::map<std::string, RetainedPcmEntry>;

inline constexpr std::uint64_t retainedPcmTotalLimit = 1'099'511'627'776; // 1 TiB
inline constexpr std::uint64_t retainedStorageEntryLimit = 1'048'576;
inline constexpr int retainedStorageDepthLimit = 8;

// "Retained PCM checksum has inconsistent lengths." for a known digest with another length.
void addRetainedPcm(RetainedPcmRegister& pcm, const std::string& digest, std::uint64_t byteLength,
                    const std::optional<RetainedPcmShape>& shape);

// Every asset the song references, in ascending identity order; stage "retained-asset-check" per asset.
void registerSongRetainedPcm(const RecordingStorageOptions& options, RetainedPcmRegister& pcm, const Song& song);

// Walks the roots in order (missing ones skipped) and refuses the first problem;
// stage "retained-storage-check" per entry. With a project path, that project's
// song counts too.
void inspectRetainedStorage(const std::vector<std::filesystem::path>& roots, const Song& candidate,
                            const std::optional<std::filesystem::path>& projectPath,
                            const RecordingStorageOptions& options);
} // namespace velmora
