/*
 * Gathers the audio a song refers to under fixed budgets, and reads package media back only when
 * size, digest and file identity agree. Digests of files, assets and chunked loads all run through
 * readerDigest, which pulls bytes from a reader, hashes them and passes them to an optional sink.
 * loadProjectMedia builds on it: it resolves the reference, inspects the file, hashes while
 * keeping the bytes or building peaks, and inspects again before filling in the samples or source.
 * The threads share one counter of hashed bytes, and each thread reuses a chunk buffer of its own.
 */
#include "project_format/project_media.h"

#include "platform/files/system_error.h"
#include "model/song.h"
#include "platform/files/file_status.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/text/sha256.h"
#include "project_format/atomic_file.h"
#include "project_format/canonical_base64.h"
#include "storage/media/audio_asset.h"
#include "storage/media/media_cache.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace velmora {
namespace {
struct AlignedDelete {
    // The alignment must equal the one used in makeChunkBuffer; releasing the memory with another,
    // or with plain delete[], is undefined behaviour.
    void operator()(char* buffer) const { ::operator delete[](buffer, std::align_val_t(32)); }
};

using ChunkBuffer = std::unique_ptr<char[], AlignedDelete>;

// Relaxed order is enough because the counter guards no other data; only its total is read.
std::atomic<std::uint64_t> bytesHashed{0};

ChunkBuffer makeChunkBuffer()
{
    return ChunkBuffer(static_cast<char*>(::operator new[](mediaDigestChunk, std::align_val_t(32))));
}

// One chunk buffer per thread, kept between digests: a fresh megabyte for each
// file costs a page fault per page on its first read, which on a virtual
// machine made an open's digest pass almost twice as slow as the hashing.
// A nested digest (from a reader or sink) takes a buffer of its own.
class ThreadChunk {
public:
    ThreadChunk()
    {
        // The first digest on a thread borrows the kept buffer. One started while that is in use
        // would overwrite the outer chunk, so it allocates its own.
        if (!busy) {
            busy = true;
            if (!kept)
                kept = makeChunkBuffer();
            data = kept.get();
            owner = true;
        } else {
            own = makeChunkBuffer();
            data = own.get();
        }
    }
    ~ThreadChunk()
    {
        // A nested chunk must leave the flag set, since the outer digest is still working in the
        // kept buffer.
        if (owner)
            busy = false;
    }
    ThreadChunk(const ThreadChunk&) = delete;
    ThreadChunk& operator=(const ThreadChunk&) = delete;

    char* get() const noexcept { return data; }

private:
    // Being thread_local, these need no lock, and the kept megabyte is freed when its thread ends.
    static thread_local ChunkBuffer kept;
    static thread_local bool busy;
    ChunkBuffer own;
    char* data = nullptr;
    bool owner = false;
};

thread_local ChunkBuffer ThreadChunk::kept;
thread_local bool ThreadChunk::busy = false;

// Keeps one entry per asset identity and checks the budgets as it goes, so collecting stops at the
// first asset that breaks one.
class AssetCollector {
public:
    explicit AssetCollector(const Song& song)
        : budget(song.arrangementBars > 0 ? songMediaBudgetWithBars : songMediaBudget)
    {}

    void add(const SharedAudioAsset& asset)
    {
        if (!asset)
            throw std::runtime_error("An audio source is missing.");
        const auto found = assets.find(asset->id);
        if (found != assets.end()) {
            // The same pointer passes at once; separate objects with one identity must compare
            // equal. A repeat adds no bytes, so a source used by ten clips is charged once.
            if (found->second != asset && !(*found->second == *asset))
                throw std::runtime_error("Different media shares the same asset identity.");
        } else {
            assets.emplace(asset->id, asset);
            const std::uint64_t bytes = audioAssetByteCount(*asset);
            // Resident audio counts against both the resident limit and the song budget,
            // disk-backed audio only against the latter.
            if (!asset->isDiskBacked()) {
                residentBytes += bytes;
                if (residentBytes > songResidentMediaBudget)
                    throw std::runtime_error("Resident audio exceeds 128 MiB. Use disk-backed media for long sources.");
            }
            mediaBytes += bytes;
            if (mediaBytes > budget)
                throw std::runtime_error("Project media exceeds its memory budget.");
        }
        // Checked after insertion, so 256 different assets pass and the 257th throws.
        if (assets.size() > maximumSongAudioAssets)
            throw std::runtime_error("Too many media assets.");
    }

    void addOptional(const SharedAudioAsset& asset)
    {
        if (asset)
            add(asset);
    }

    template <typename Clip>
    void addClip(const Clip& clip)
    {
        add(clip.asset);
        // A clip with tempo follow holds a second asset, which is required just like the first:
        // add throws when it is empty.
        if (clip.tempoFollow)
            add(clip.tempoFollow->asset);
    }

    SongAudioAssets assets;

private:
    std::uint64_t budget;
    std::uint64_t residentBytes = 0;
    std::uint64_t mediaBytes = 0;
};

MediaFileIdentity identityOf(const FileStatus& status)
{
    MediaFileIdentity identity;
    identity.device = status.device;
    identity.inode = status.inode;
    // The cast would turn a negative size into a huge one. inspectProjectMedia refuses that
    // beforehand, and elsewhere the result is only compared with an inspected identity, which it
    // could not match.
    identity.size = static_cast<std::uint64_t>(status.size);
    identity.modifiedSeconds = status.modifiedSeconds;
    identity.modifiedNanoseconds = status.modifiedNanoseconds;
    identity.changedSeconds = status.changedSeconds;
    identity.changedNanoseconds = status.changedNanoseconds;
    return identity;
}

// Nothing is there: the name is missing, or a folder on the way to it is not a
// folder at all (a package whose "Media" is a plain file has no media in it).
bool missingOnTheWay(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

// False when nothing is there. Other errors throw, so a path that could not be examined is not
// mistaken for one without a link.
bool isSymbolicLink(const std::filesystem::path& path)
{
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (error && !missingOnTheWay(error.value()))
        throw std::filesystem::filesystem_error("symlink_status", path, error);
    return !error && status.type() == std::filesystem::file_type::symlink;
}

int sampleWidth(PcmFormat format)
{
    return format == PcmFormat::Float32 ? 4 : 2;
}
} // namespace

SongAudioAssets collectSongAudioAssets(const Song& song)
{
    AssetCollector collector(song);
    for (const Track& track : song.tracks) {
        for (const AudioClip& clip : track.audioClips) {
            collector.addClip(clip);
            // Assets named only by an earlier processing state are collected too, and count
            // against the same budgets.
            for (const ProcessingStep& step : clip.processingHistory)
                for (const AudioClipState& state : step.states)
                    collector.addClip(state);
        }
        if (track.sampler) {
            // A sampler or pad may have no source, unlike a clip, whose missing asset is an error.
            collector.addOptional(track.sampler->source.asset);
            for (const SamplerPad& pad : track.sampler->pads)
                collector.addOptional(pad.source.asset);
        }
    }
    // A member is not moved implicitly on return, so without std::move the whole map would be
    // copied.
    return std::move(collector.assets);
}

// Offsets rise without gaps, so a sink may simply append. With 2,500,000 bytes the chunks are
// 1,048,576, 1,048,576 and 402,848; with length 0 neither callback runs and the result is the
// digest of empty input.
std::string readerDigest(const MediaByteReader& reader, std::uint64_t length, const MediaByteSink& sink)
{
    Sha256Context hash;
    const ThreadChunk buffer;
    for (std::uint64_t offset = 0; offset < length; offset += mediaDigestChunk) {
        const std::uint64_t count = std::min(mediaDigestChunk, length - offset);
        // The reader has to fill all count bytes or throw, as nothing here can notice a short
        // read. The sink must copy what it wants to keep, because the next read reuses the buffer.
        reader(offset, count, buffer.get());
        hash.add(buffer.get(), static_cast<std::size_t>(count));
        bytesHashed.fetch_add(count, std::memory_order_relaxed);
        if (sink)
            sink(buffer.get(), count);
    }
    return hash.finishHex();
}

std::uint64_t projectMediaBytesHashed()
{
    return bytesHashed.load(std::memory_order_relaxed);
}

namespace io_detail {
std::string audioMediaDigest(const AudioAsset& asset, const MediaByteSink& sink)
{
    return readerDigest([&asset](std::uint64_t offset, std::uint64_t count,
                                 char* destination) { readAudioAssetBytes(asset, offset, count, destination); },
                        audioAssetByteCount(asset), sink);
}

// Bytes beyond length go unnoticed, so a matching digest proves the whole file only together with
// a size check by the caller.
std::string fileDigest(const std::filesystem::path& path, std::uint64_t length)
{
    UniqueDescriptor file(openRegularFile(path, open_flags::readOnly | open_flags::noFollow));
    if (!file.valid())
        throw std::runtime_error("Cannot open project media.");
    return readerDigest(
        [&file](std::uint64_t offset, std::uint64_t count, char* destination) {
            const std::int64_t result = readAllAt(file.get(), destination, count, static_cast<std::int64_t>(offset));
            if (result < 0 || static_cast<std::uint64_t>(result) < count)
                throw std::runtime_error("Project media ended unexpectedly.");
        },
        length);
}
} // namespace io_detail

// For bytes already in memory; these are not added to the count of projectMediaBytesHashed.
std::string projectMediaChecksum(std::string_view bytes)
{
    Sha256Context hash;
    hash.add(bytes.data(), bytes.size());
    return hash.finishHex();
}

bool isProjectMediaReference(std::string_view reference)
{
    // The size test comes first because substr(64) throws on a text shorter than 64. Since only
    // hex digits and the suffix pass, a reference cannot carry a path separator.
    if (reference.size() != 68 || reference.substr(64) != ".pcm")
        return false;
    for (char digit : reference.substr(0, 64))
        if (!((digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f')))
            return false;
    return true;
}

std::filesystem::path projectMediaPath(const std::filesystem::path& packageFolder, std::string_view reference)
{
    if (packageFolder.empty())
        throw std::runtime_error("Open the containing .vlmp project package instead of its internal Project.vlm file.");
    if (!isProjectMediaReference(reference))
        throw std::runtime_error("Invalid project media reference.");
    const std::filesystem::path mediaFolder = extendedWindowsPath(packageFolder) / "Media";
    std::filesystem::path file = mediaFolder / std::string(reference);
    // Both levels are checked, since a linked folder would redirect even an ordinary file name. A
    // missing file is no error here; inspectProjectMedia reports it.
    if (isSymbolicLink(mediaFolder) || isSymbolicLink(file))
        throw std::runtime_error("Project media cannot redirect outside the package.");
    return file;
}

MediaFileInspection inspectProjectMedia(const std::filesystem::path& path)
{
    FileStatus status;
    if (statPathNoFollow(path, status) != 0) {
        // Saved at once, because later calls may overwrite errno.
        const int error = errno;
        if (missingOnTheWay(error))
            return {};
        throw makeSystemError(error, std::generic_category(), "Inspect project media");
    }
    if (!isRegularFile(status) || status.size < 0)
        throw std::runtime_error("Project media must be a regular file and cannot be a symbolic link.");
    return {true, identityOf(status)};
}

void loadProjectMedia(AudioAsset& asset, const std::filesystem::path& packageFolder, std::string_view reference,
                      std::uint64_t expectedBytes, PcmFormat format)
{
    // Runs before the reference is checked, which is fine for a text of any length as substr
    // starts at 0; projectMediaPath then refuses a malformed one.
    asset.sha256 = std::string(reference.substr(0, 64));
    const std::filesystem::path path = projectMediaPath(packageFolder, reference);
    const std::string missing = "Project media is missing, truncated or oversized: " + std::string(reference);
    const std::string modified = "Project media is modified: " + std::string(reference);
    const MediaFileInspection first = inspectProjectMedia(path);
    if (!first.present || first.identity.size != expectedBytes || expectedBytes > packageMediaFileLimit)
        throw std::runtime_error(missing);

    // Each file is read once: the bytes the digest pass reads are the ones kept
    // (resident) or the disk source's own file, whose peak overview and float
    // check come from the same pass. The file read must be the one inspected,
    // unchanged until the digest is complete.
    auto unchanged = [&](const MediaFileIdentity& read) {
        const MediaFileInspection second = inspectProjectMedia(path);
        // The first comparison ties the opened file to the inspected one; the second shows that
        // the path still leads to it with the same size and times.
        return read == first.identity && second.present && second.identity == first.identity;
    };

    // A file of exactly 8 MiB still takes the resident path below.
    if (expectedBytes > residentPackageMediaLimit) {
        // Stereo Float32 gives 2 * 4 = 8 bytes a frame, so 16,777,216 bytes hold 2,097,152 frames.
        // A channel count of zero or less gives 0, which the next test catches before it divides.
        const std::uint64_t frameBytes = static_cast<std::uint64_t>(std::max(asset.channels, 0)) * sampleWidth(format);
        if (frameBytes == 0 || expectedBytes % frameBytes != 0) {
            // Hashed first so that an altered file is reported as modified, and only an intact one
            // as having incomplete frames. fileDigest returns no status, hence the inspected
            // identity is passed.
            if (io_detail::fileDigest(path, expectedBytes) != reference.substr(0, 64) || !unchanged(first.identity))
                throw std::runtime_error(modified);
            throw std::runtime_error("Incomplete project media frames.");
        }
        const std::uint64_t frames = expectedBytes / frameBytes;
        std::shared_ptr<AudioPCMSource> source;
        try {
            const OverviewsBuiltByOpener opener; // until `peaks` below claims it
            source =
                openDiskPcmSource(path, asset.channels, format == PcmFormat::Float32, frames, asset.sampleRate, false);
        } catch (const std::system_error&) {
            // std::system_error derives from std::runtime_error, so this handler must stay ahead
            // of the next one.
            throw std::runtime_error("Cannot open project media.");
        } catch (const std::runtime_error&) {
            throw std::runtime_error(modified); // its size or type changed since it was inspected
        }
        PeakOverviewBuilder peaks(*source);
        const std::string digest = readerDigest(
            [&source](std::uint64_t offset, std::uint64_t count, char* destination) {
                try {
                    readPcmBytes(*source, offset, count, destination);
                } catch (const std::runtime_error&) {
                    throw std::runtime_error("Project media ended unexpectedly.");
                }
            },
            expectedBytes, [&peaks](const char* bytes, std::uint64_t count) { peaks.add(bytes, count); });
        if (digest != reference.substr(0, 64) || !unchanged(identityOf(source->openedStatus())))
            throw std::runtime_error(modified);
        // Comes after the digest check, so damaged bytes are reported as modified rather than as
        // bad audio.
        if (peaks.sawNonfinite())
            throw std::runtime_error("Audio media contains nonfinite PCM.");
        // Peaks are published and the source handed over only once the bytes are proved; a failure
        // above leaves asset.source untouched.
        peaks.publish();
        asset.source = std::move(source);
        return;
    }

    UniqueDescriptor file(openRegularFile(path, open_flags::readOnly | open_flags::noFollow));
    FileStatus opened;
    if (!file.valid() || statDescriptor(file.get(), opened) != 0)
        throw std::runtime_error("Cannot open project media.");
    std::string bytes(static_cast<std::size_t>(expectedBytes), '\0');
    std::uint64_t kept = 0;
    const std::string digest = readerDigest(
        [&file](std::uint64_t offset, std::uint64_t count, char* destination) {
            const std::int64_t result = readAllAt(file.get(), destination, count, static_cast<std::int64_t>(offset));
            if (result < 0 || static_cast<std::uint64_t>(result) < count)
                throw std::runtime_error("Project media ended unexpectedly.");
        },
        expectedBytes,
        [&bytes, &kept](const char* chunk, std::uint64_t count) {
            // Chunks arrive in order and add up to expectedBytes, the size of the string, so the
            // copy stays within it.
            std::memcpy(bytes.data() + kept, chunk, static_cast<std::size_t>(count));
            kept += count;
        });
    if (digest != reference.substr(0, 64) || !unchanged(identityOf(opened)))
        throw std::runtime_error(modified);
    // The samples are converted only after the digest matched, so the asset does not receive
    // unproved PCM.
    assignResidentPcm(asset, bytes, format);
}

void assignResidentPcm(AudioAsset& asset, std::string_view bytes, PcmFormat format)
{
    if (format == PcmFormat::Float32) {
        if (bytes.size() % 4 != 0)
            throw std::runtime_error("Incomplete float audio frames.");
        asset.pcmFloat.resize(bytes.size() / 4);
        for (std::size_t index = 0; index < asset.pcmFloat.size(); ++index) {
            // Assembled byte by byte, so the result does not depend on the machine's byte order or
            // on alignment: 00 00 80 3F becomes 0x3F800000, which is 1.0.
            const auto* in = reinterpret_cast<const unsigned char*>(bytes.data()) + index * 4;
            const std::uint32_t bits = std::uint32_t(in[0]) | (std::uint32_t(in[1]) << 8) | (std::uint32_t(in[2]) << 16)
                | (std::uint32_t(in[3]) << 24);
            // An exponent with all bits set means infinity or NaN, whatever the sign and fraction.
            if ((bits & 0x7F800000u) == 0x7F800000u)
                throw std::runtime_error("Media contains nonfinite audio.");
            std::memcpy(&asset.pcmFloat[index], &bits, 4);
        }
        return;
    }
    if (bytes.size() % 2 != 0)
        throw std::runtime_error("Incomplete PCM audio frames.");
    asset.pcm16.resize(bytes.size() / 2);
    for (std::size_t index = 0; index < asset.pcm16.size(); ++index) {
        const auto* in = reinterpret_cast<const unsigned char*>(bytes.data()) + index * 2;
        // The bytes 00 80 give 0x8000, stored as -32768.
        asset.pcm16[index] = static_cast<std::int16_t>(std::uint16_t(in[0]) | (std::uint16_t(in[1]) << 8));
    }
}

std::string embeddablePcmBytes(const AudioAsset& asset)
{
    const std::uint64_t count = audioAssetByteCount(asset);
    // Tested before the allocation; exactly 64 MiB still passes.
    if (count > embeddedAssetLimit)
        throw std::runtime_error("Large audio must be saved in a portable .vlmp project.");
    std::string bytes(static_cast<std::size_t>(count), '\0');
    readAudioAssetBytes(asset, 0, count, bytes.data());
    return bytes;
}

std::string encodeAudioAssetBase64(const AudioAsset& asset)
{
    // The limit applies to the raw PCM. Base64 writes 4 characters for 3 bytes, so 67,108,864
    // bytes become 89,478,488 characters.
    const std::string bytes = embeddablePcmBytes(asset);
    return encodeBase64(bytes);
}
} // namespace velmora
