#pragma once

// Project media: which audio assets a song references and the budgets that bound
// them, SHA-256 digests of PCM bytes, the media reference ("<64 hex digits>.pcm")
// that names a file in a package's "Media" folder, and the check and loading of
// package media when a project is read. Nothing here keeps state between calls.

#include "model/audio/shared_audio.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace velmora {
struct AudioAsset;
struct Song;

enum class PcmFormat { Int16, Float32 };

// Song asset map: identity text to asset, in byte-wise identity order.
using SongAudioAssets = std::map<std::string, SharedAudioAsset>;

inline constexpr std::size_t maximumSongAudioAssets = 256;
inline constexpr std::uint64_t songResidentMediaBudget = 134217728; // 128 MiB
inline constexpr std::uint64_t songMediaBudgetWithBars = 1099511627776; // 1 TiB
inline constexpr std::uint64_t songMediaBudget = 83886080; // 80 MiB
inline constexpr std::uint64_t packageMediaFileLimit = 17179869184; // 16 GiB
inline constexpr std::uint64_t residentPackageMediaLimit = 8388608; // 8 MiB
inline constexpr std::uint64_t embeddedAssetLimit = 67108864; // 64 MiB
inline constexpr std::uint64_t mediaDigestChunk = 1048576;

// What a status query without following links reports for a media file; equal
// when all seven values are equal.
struct MediaFileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    bool operator==(const MediaFileIdentity&) const = default;
};

struct MediaFileInspection {
    bool present = false;
    MediaFileIdentity identity;
};

// Every asset of the song's audio clips (with tempo-follow originals and the
// processing history) and samplers, within the count and byte budgets.
SongAudioAssets collectSongAudioAssets(const Song& song);

// Fills destination with count bytes from offset.
using MediaByteReader = std::function<void(std::uint64_t offset, std::uint64_t count, char* destination)>;

// Takes each chunk after it was hashed (a copy that hashes while it writes).
using MediaByteSink = std::function<void(const char* bytes, std::uint64_t count)>;

// SHA-256 of length bytes pulled through the reader in 1 MiB chunks, as 64
// lowercase hexadecimal digits; each chunk is also handed to the sink, if any.
std::string readerDigest(const MediaByteReader& reader, std::uint64_t length, const MediaByteSink& sink = {});

// Bytes hashed by readerDigest in this process so far; tests use it to prove
// that a repeated save of unchanged media hashes nothing.
std::uint64_t projectMediaBytesHashed();

namespace io_detail {
std::string audioMediaDigest(const AudioAsset& asset, const MediaByteSink& sink = {});
// Digest of the first length bytes of the file (never opened through a link).
std::string fileDigest(const std::filesystem::path& path, std::uint64_t length);
} // namespace io_detail

std::string projectMediaChecksum(std::string_view bytes);

// True for "<64 lowercase hex digits>.pcm".
bool isProjectMediaReference(std::string_view reference);

// The media file of a reference inside a package; refuses a bad reference and a
// media folder or file that is a symbolic link.
std::filesystem::path projectMediaPath(const std::filesystem::path& packageFolder, std::string_view reference);

MediaFileInspection inspectProjectMedia(const std::filesystem::path& path);

// Fills the asset under construction (identity, name, rate and channels set)
// from a package media file after checking its size and digest: resident up to
// 8 MiB, else a disk source on the package's own file.
void loadProjectMedia(AudioAsset& asset, const std::filesystem::path& packageFolder, std::string_view reference,
                      std::uint64_t expectedBytes, PcmFormat format);

// Converts little-endian PCM bytes into the asset's resident samples.
void assignResidentPcm(AudioAsset& asset, std::string_view bytes, PcmFormat format);

// The asset's PCM bytes for embedding in a single-file project (at most 64 MiB).
std::string embeddablePcmBytes(const AudioAsset& asset);
std::string encodeAudioAssetBase64(const AudioAsset& asset);
} // namespace velmora
