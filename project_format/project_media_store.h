#pragma once

// The two write paths of project media: storing an asset once into a package's
// "Media" folder under its digest name (never rewriting an existing file), and
// staging the Base64 audio embedded in a single-file project.
//
// A process-wide registry (one mutex, weak pointers, at most 256 entries of at
// most 8 media folders each) remembers which media files this process already
// proved, so that saving an unchanged asset again costs one status query.

#include "model/audio/shared_audio.h"
#include "project_format/project_media.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {
inline constexpr std::size_t storedMediaRegistryEntries = 256;
inline constexpr std::size_t storedMediaPlacements = 8;
inline constexpr std::uint64_t mediaFreeSpaceMargin = 16777216; // 16 MiB
inline constexpr std::uint64_t embeddedResidentLimit = 8388608; // 8 MiB
inline constexpr std::uint64_t embeddedDecodedLimit = 17179869184; // 16 GiB

namespace io_detail {
// Stores the asset as "Media/<digest>.pcm" inside the package and returns that
// media reference.
std::string storeProjectMedia(const SharedAudioAsset& asset, const std::filesystem::path& packageFolder);

// The same for a save's assets, in order: each new copy is flushed while the
// next is written, and no name is published before every copy (of up to 32 at
// a time) is on disk, nor returned before its name is.
std::vector<std::string> storeProjectMediaFiles(const std::vector<SharedAudioAsset>& assets,
                                                const std::filesystem::path& packageFolder);
} // namespace io_detail

struct StoredMediaLookup {
    std::string reference; // empty when the asset has no entry
    std::vector<MediaFileIdentity> placements;
};

StoredMediaLookup lookupStoredMedia(const SharedAudioAsset& asset);
void recordStoredMedia(const SharedAudioAsset& asset, const std::string& mediaFolder, const std::string& reference,
                       const MediaFileIdentity& identity);

// Fills the asset under construction (rate and channels set) from embedded
// Base64: resident up to 8 MiB, else decoded into a private temporary PCM file
// that becomes its disk source, with the digest computed on the way.
void stageEmbeddedPcm(AudioAsset& asset, std::string_view base64, std::uint64_t declaredBytes, PcmFormat format);

// Test support: the number of registry entries and their placement folders.
struct StoredMediaRegistryView {
    std::string reference;
    std::vector<std::string> folders;
};
std::vector<StoredMediaRegistryView> storedMediaRegistrySnapshot();
} // namespace velmora
