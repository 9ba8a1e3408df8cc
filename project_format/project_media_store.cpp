#include "project_format/project_media_store.h"

#include "platform/files/system_error.h"
#include "platform/files/file_status.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/text/sha256.h"
#include "platform/files/orphaned_temporaries.h"
#include "platform/files/temporary_names.h"
#include "project_format/canonical_base64.h"
#include "project_format/media_digest_ahead.h"
#include "platform/files/file_range_copy.h"
#include "storage/media/audio_asset.h"
#include "storage/media/pcm_source_copy.h"
#include "platform/threads/thread_start.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace velmora {
namespace {
constexpr std::size_t copyBufferBytes = 1048576;
constexpr const char* mediaChanged = "A project media file was changed. Save to a new project package.";

struct AlignedDelete {
    void operator()(char* buffer) const { ::operator delete[](buffer, std::align_val_t(32)); }
};

std::unique_ptr<char[], AlignedDelete> makeCopyBuffer()
{
    return std::unique_ptr<char[], AlignedDelete>(
        static_cast<char*>(::operator new[](copyBufferBytes, std::align_val_t(32))));
}

struct RegistryEntry {
    std::weak_ptr<const AudioAsset> asset;
    std::string reference;
    std::map<std::string, MediaFileIdentity> placements; // by media folder text, byte-wise order
    std::uint64_t stamp = 0;
};

struct Registry {
    std::mutex mutex;
    std::vector<RegistryEntry> entries;
    std::uint64_t counter = 0;

    void removeExpired()
    {
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const RegistryEntry& entry) { return entry.asset.expired(); }),
                      entries.end());
    }

    RegistryEntry* find(const AudioAsset* asset)
    {
        for (RegistryEntry& entry : entries)
            if (const auto alive = entry.asset.lock(); alive && alive.get() == asset)
                return &entry;
        return nullptr;
    }
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

std::uint64_t availableSpace(const std::filesystem::path& folder)
{
    std::error_code error;
    const auto space = std::filesystem::space(folder, error);
    if (error)
        throw std::filesystem::filesystem_error("space", folder, error);
    return space.available;
}

// A file being staged: closes its descriptor and removes its name unless released.
class StagingFile {
public:
    StagingFile(std::string name, int descriptor) : path(std::move(name)), file(descriptor) {}
    ~StagingFile()
    {
        file.reset();
        if (!path.empty())
            deleteFile(path);
    }
    int descriptor() const { return file.get(); }
    const std::filesystem::path& name() const { return path; }
    // The descriptor counts as closed from this call on, whatever close reports.
    int close() { return file.close(); }
    void release() { path.clear(); }

private:
    std::filesystem::path path;
    UniqueDescriptor file;
};

void verifyStoredMedia(const SharedAudioAsset& asset, const std::filesystem::path& target,
                       const std::string& mediaFolder, const std::string& reference)
{
    const std::uint64_t size = audioAssetByteCount(*asset);
    const MediaFileInspection first = inspectProjectMedia(target);
    if (!first.present || first.identity.size != size)
        throw std::runtime_error(mediaChanged);
    if (io_detail::fileDigest(target, size) != reference.substr(0, 64))
        throw std::runtime_error(mediaChanged);
    const MediaFileInspection second = inspectProjectMedia(target);
    if (!second.present || !(second.identity == first.identity))
        throw std::runtime_error("Project media changed while being verified.");
    recordStoredMedia(asset, mediaFolder, reference, first.identity);
}

// A new media file written beside its final name. A resident asset is hashed
// while it is written, in one pass. A disk source is hashed ahead (MediaDigestAhead) and copied by
// the kernel on the flusher's thread (copyFrom), so its bytes never pass through
// this process a second time; the copy counts as the hashed bytes (proven) only
// when the source's file did not change from before the hash to after the copy.
struct StagedMedia {
    std::string digest;
    FileStatus written; // the staged file as the copy left it
    std::shared_ptr<AudioPCMSource> copyFrom; // set until the flusher has copied it
    std::uint64_t bytes = 0;
    FileStatus sourceBefore;
    bool proven = true;
};

// Writes the staged copy, or leaves the copy of a disk source to the flusher; it
// still has to reach the disk (MediaFlusher) and be closed before its name is
// published.
StagedMedia writeStagedMedia(const AudioAsset& asset, const std::filesystem::path& mediaFolder,
                             std::optional<StagingFile>& staging, MediaDigestAhead& digests, std::size_t digestIndex)
{
    const std::uint64_t size = audioAssetByteCount(asset);
    if (availableSpace(mediaFolder) < size + mediaFreeSpaceMargin)
        throw std::runtime_error("Not enough disk space to save project media.");
    std::string name = (mediaFolder / (temporaryStem(".pcm-") + "XXXXXX")).string();
    const int descriptor = makeTemporaryFile(name);
    if (descriptor < 0)
        throw std::runtime_error("Cannot stage project media.");
    holdTemporary(descriptor);
    staging.emplace(name, descriptor);
    // Package media are files the user keeps: the usual mode, not the private one.
    grantUsualFileMode(staging->descriptor());

    StagedMedia staged;
    if (AheadDigest ahead = digests.take(digestIndex); ahead.diskSource) {
        staged.copyFrom = asset.source;
        staged.bytes = size;
        staged.sourceBefore = ahead.before;
        staged.digest = std::move(ahead.digest);
        return staged; // the flusher copies it and takes its status
    }
    staged.digest = io_detail::audioMediaDigest(asset, [&staging](const char* bytes, std::uint64_t count) {
        if (writeAll(staging->descriptor(), bytes, static_cast<std::size_t>(count)) != 0)
            throw std::runtime_error("Could not write project media. Check free disk space.");
    });
    // Flushing leaves the modification time as the writes set it.
    if (statDescriptor(staging->descriptor(), staged.written) != 0)
        throw makeSystemError(errno, std::generic_category(), "Inspect project media");
    return staged;
}

// Copies disk sources into their staged files and flushes every staged file, on
// a thread of its own, in the order they were added: the disk writes one copy
// while the next is hashed (a flush after each copy in turn left the disk idle
// during every hash and the hashing idle during every flush). Each file's
// write-back starts as soon as it is complete; finish waits for all of them.
// The descriptors stay open until finish or destruction returns.
class MediaFlusher {
public:
    MediaFlusher() = default;
    MediaFlusher(const MediaFlusher&) = delete;
    MediaFlusher& operator=(const MediaFlusher&) = delete;
    // A save that failed does not wait for the flushes still queued.
    ~MediaFlusher() { stop(true); }

    // `staged` (copied into the descriptor's file when it names a source) stays
    // where it is until finish returns.
    void add(int descriptor, StagedMedia& staged)
    {
        if (!worker.joinable() && !flushInline) {
            try {
                worker = startThread([this] { run(); });
            } catch (const std::system_error&) {
                flushInline = true; // no thread to spare: copy and flush here, one by one
            }
        }
        if (flushInline) {
            complete({descriptor, &staged});
            if (flushDescriptor(descriptor) != 0)
                fail("Could not flush project media.");
            return;
        }
        {
            std::lock_guard lock(mutex);
            queue.push_back({descriptor, &staged});
        }
        wake.notify_one();
    }

    // Waits for every copy and flush added so far; the failure's sentence, or empty
    // when all of them reached the disk.
    std::string finish()
    {
        stop(false);
        std::lock_guard lock(mutex);
        return failure;
    }

private:
    struct Job {
        int descriptor = -1;
        StagedMedia* staged = nullptr;
    };

    void fail(const char* sentence)
    {
        std::lock_guard lock(mutex);
        if (failure.empty())
            failure = sentence;
    }

    // Copies a disk source into the staged file (in the kernel, or through memory
    // where the file systems cannot) and takes the file's status.
    void complete(const Job& job)
    {
        StagedMedia& staged = *job.staged;
        if (!staged.copyFrom)
            return;
        const std::shared_ptr<AudioPCMSource> source = std::move(staged.copyFrom);
        PcmCopyResult result = copyPcmSourceBytes(*source, 0, staged.bytes, job.descriptor);
        if (result == PcmCopyResult::unsupported)
            result = copyThroughMemory(*source, staged.bytes, job.descriptor);
        if (result != PcmCopyResult::copied) {
            fail("Could not write project media. Check free disk space.");
            return;
        }
        FileStatus after;
        staged.proven = pcmSourceStatus(*source, after) == 0 && sameUnchangedFile(staged.sourceBefore, after);
        if (statDescriptor(job.descriptor, staged.written) != 0)
            fail("Could not write project media. Check free disk space.");
    }

    PcmCopyResult copyThroughMemory(const AudioPCMSource& source, std::uint64_t bytes, int descriptor)
    {
        if (!buffer)
            buffer = makeCopyBuffer();
        try {
            for (std::uint64_t done = 0; done < bytes;) {
                const std::uint64_t count = std::min<std::uint64_t>(copyBufferBytes, bytes - done);
                readPcmBytes(source, done, count, buffer.get());
                if (writeAll(descriptor, buffer.get(), static_cast<std::size_t>(count)) != 0)
                    return PcmCopyResult::failed;
                done += count;
            }
        } catch (const std::exception&) {
            return PcmCopyResult::failed;
        }
        return PcmCopyResult::copied;
    }

    void run()
    {
        std::vector<int> written; // complete, write-back started, not yet flushed
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return closing || !queue.empty(); });
                if (abandoned)
                    return;
                if (queue.empty())
                    break;
                job = queue.front();
                queue.pop_front();
            }
            complete(job);
            startWriteBack(job.descriptor);
            written.push_back(job.descriptor);
        }
        flushAll(written);
    }

    // Flushes the files on a few threads at once: the file system then commits
    // their metadata together instead of once per file, one after another.
    void flushAll(const std::vector<int>& written)
    {
        std::atomic<std::size_t> next{0};
        auto flushSome = [&] {
            for (std::size_t index = next++; index < written.size(); index = next++)
                if (flushDescriptor(written[index]) != 0)
                    fail("Could not flush project media.");
        };
        std::vector<std::thread> helpers;
        const std::size_t helperCount = std::min<std::size_t>(3, written.size() / 2);
        helpers.reserve(helperCount); // a started helper is never dropped by a growing vector
        for (std::size_t h = 0; h < helperCount; ++h) {
            try {
                helpers.push_back(startThread(flushSome));
            } catch (const std::system_error&) {
                break; // this thread flushes the rest
            }
        }
        flushSome();
        for (std::thread& helper : helpers)
            helper.join();
    }

    void stop(bool abandon)
    {
        if (!worker.joinable())
            return;
        {
            std::lock_guard lock(mutex);
            closing = true;
            abandoned = abandon;
        }
        wake.notify_one();
        worker.join();
        std::lock_guard lock(mutex);
        closing = false;
        abandoned = false;
        queue.clear();
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    bool closing = false;
    bool abandoned = false;
    std::string failure;
    bool flushInline = false;
    std::thread worker;
    std::unique_ptr<char[], AlignedDelete> buffer; // the worker's, for a copy through memory
};

// Publishes the staged copy under its digest name. True when the name now holds
// exactly the staged file (its bytes were hashed on the way in, so it needs no
// second read); false when another save published that name first, or anything
// touched the file since, and the caller must verify what is there.
bool publishStagedMedia(StagingFile& staging, const StagedMedia& staged, const std::filesystem::path& target,
                        MediaFileIdentity& published)
{
    if (createHardLink(staging.name(), target) != 0) {
        if (errno != EEXIST)
            throw makeSystemError(errno, std::generic_category(), "Publish project media");
        return false;
    }
    // The staging name goes first: removing a link changes the file's change time,
    // which must not differ from what is recorded below.
    deleteFile(staging.name());
    staging.release();
    FileStatus now;
    if (statPathNoFollow(target, now) != 0)
        throw makeSystemError(errno, std::generic_category(), "Inspect project media");
    // Links change only the change time; anything else means another writer.
    if (!isRegularFile(now) || !sameFileIdentity(now, staged.written) || now.size != staged.written.size
        || now.modifiedSeconds != staged.written.modifiedSeconds
        || now.modifiedNanoseconds != staged.written.modifiedNanoseconds)
        return false;
    published = MediaFileIdentity{now.device,
                                  now.inode,
                                  static_cast<std::uint64_t>(now.size),
                                  now.modifiedSeconds,
                                  now.modifiedNanoseconds,
                                  now.changedSeconds,
                                  now.changedNanoseconds};
    return true;
}

// A copy written and flushing, its name not yet published.
struct PendingMedia {
    SharedAudioAsset asset;
    std::size_t slot = 0; // its place among the references returned
    std::optional<StagingFile> staging;
    StagedMedia staged;
};

std::filesystem::path prepareMediaFolder(const std::filesystem::path& packageFolder)
{
    const std::filesystem::path mediaFolder =
        extendedWindowsPath(std::filesystem::absolute(packageFolder / "Media").lexically_normal());
    std::error_code error;
    const auto folderStatus = std::filesystem::symlink_status(mediaFolder, error);
    if (error && error != std::errc::no_such_file_or_directory)
        throw std::filesystem::filesystem_error("symlink_status", mediaFolder, error);
    if (!error && folderStatus.type() == std::filesystem::file_type::symlink)
        throw std::runtime_error("Project media folder cannot be a symbolic link.");
    std::filesystem::create_directories(mediaFolder, error);
    if (error)
        throw std::filesystem::filesystem_error("create_directories", mediaFolder, error);
    return mediaFolder;
}

// The asset's reference when the media folder already holds its file (proved
// before, or verified now); otherwise empty, with expected set to the name the
// asset was stored under before, if any (a new copy must hash to it).
std::string findStoredMedia(const SharedAudioAsset& asset, const std::filesystem::path& mediaFolder,
                            const std::string& folderText, std::string& expected)
{
    const StoredMediaLookup known = lookupStoredMedia(asset);
    const std::uint64_t size = audioAssetByteCount(*asset);
    std::string reference = known.reference;
    if (reference.empty()) {
        // A file already under the asset's recorded digest is proved by hashing
        // the asset and that file, without writing a copy that would be thrown away.
        const bool digestKnown = asset->sha256.size() == 64 && isProjectMediaReference(asset->sha256 + ".pcm");
        if (digestKnown && inspectProjectMedia(mediaFolder / (asset->sha256 + ".pcm")).present)
            reference = io_detail::audioMediaDigest(*asset) + ".pcm";
    }
    if (!reference.empty()) {
        const std::filesystem::path target = mediaFolder / reference;
        const MediaFileInspection current = inspectProjectMedia(target);
        if (current.present && current.identity.size == size
            && std::find(known.placements.begin(), known.placements.end(), current.identity)
                != known.placements.end()) {
            recordStoredMedia(asset, folderText, reference, current.identity);
            return reference;
        }
        if (current.present) {
            verifyStoredMedia(asset, target, folderText, reference);
            return reference;
        }
    }
    expected = reference;
    return {};
}

// Publishes the pending copies once all of them are on disk, then makes their
// names durable with one flush of the folder; only then does the registry count
// them as stored, and only then may a manifest name them.
void publishPendingMedia(std::deque<PendingMedia>& pending, MediaFlusher& flusher,
                         const std::filesystem::path& mediaFolder, const std::string& folderText,
                         std::vector<std::string>& references)
{
    if (pending.empty())
        return;
    if (const std::string failure = flusher.finish(); !failure.empty())
        throw std::runtime_error(failure);
    std::vector<std::pair<const PendingMedia*, MediaFileIdentity>> published;
    for (PendingMedia& media : pending) {
        if (media.staging->close() != 0)
            throw std::runtime_error("Could not close project media.");
        const std::string& reference = references[media.slot];
        const std::filesystem::path target = mediaFolder / reference;
        MediaFileIdentity identity;
        // A copy made while its source changed is hashed again under its name.
        if (publishStagedMedia(*media.staging, media.staged, target, identity) && media.staged.proven)
            published.emplace_back(&media, identity);
        else
            verifyStoredMedia(media.asset, target, folderText, reference);
    }
    if (!published.empty() && syncFolder(mediaFolder) != 0)
        throw std::runtime_error("Could not flush project media.");
    for (const auto& [media, identity] : published)
        recordStoredMedia(media->asset, folderText, references[media->slot], identity);
    pending.clear();
}
} // namespace

namespace io_detail {
std::vector<std::string> storeProjectMediaFiles(const std::vector<SharedAudioAsset>& assets,
                                                const std::filesystem::path& packageFolder)
{
    for (const SharedAudioAsset& asset : assets)
        if (!asset)
            throw std::runtime_error("Cannot save an empty project media asset.");
    std::vector<std::string> references(assets.size());
    if (assets.empty())
        return references;
    const std::filesystem::path mediaFolder = prepareMediaFolder(packageFolder);
    const std::string folderText = mediaFolder.string();

    // Each staged copy holds a descriptor until it is published: at most this many at once.
    constexpr std::size_t pendingLimit = 32;
    std::deque<PendingMedia> pending;
    MediaFlusher flusher; // destroyed first: no flush outlives its descriptor
    bool swept = false;
    // The files already in the folder first; the new ones are then hashed ahead
    // of their copies.
    std::vector<std::size_t> newSlots;
    std::vector<std::string> expected(assets.size());
    for (std::size_t slot = 0; slot < assets.size(); ++slot) {
        references[slot] = findStoredMedia(assets[slot], mediaFolder, folderText, expected[slot]);
        if (references[slot].empty())
            newSlots.push_back(slot);
    }
    std::vector<SharedAudioAsset> newAssets;
    for (const std::size_t slot : newSlots)
        newAssets.push_back(assets[slot]);
    MediaDigestAhead digests(std::move(newAssets)); // stops before the flusher and the staged files go
    for (std::size_t index = 0; index < newSlots.size(); ++index) {
        const std::size_t slot = newSlots[index];
        if (!swept) {
            // ".pcm-<pid>-XXXXXX": leftovers of killed saves are removed first,
            // never the file of a live one (see removeOrphanedTemporaries).
            removeOrphanedTemporaries(mediaFolder, ".pcm-");
            swept = true;
        }
        PendingMedia& media = pending.emplace_back();
        media.asset = assets[slot];
        media.slot = slot;
        media.staged = writeStagedMedia(*media.asset, mediaFolder, media.staging, digests, index);
        if (!expected[slot].empty() && media.staged.digest + ".pcm" != expected[slot])
            throw std::runtime_error(mediaChanged);
        references[slot] = media.staged.digest + ".pcm";
        flusher.add(media.staging->descriptor(), media.staged);
        if (pending.size() == pendingLimit)
            publishPendingMedia(pending, flusher, mediaFolder, folderText, references);
    }
    publishPendingMedia(pending, flusher, mediaFolder, folderText, references);
    return references;
}

std::string storeProjectMedia(const SharedAudioAsset& asset, const std::filesystem::path& packageFolder)
{
    return storeProjectMediaFiles({asset}, packageFolder).front();
}
} // namespace io_detail

StoredMediaLookup lookupStoredMedia(const SharedAudioAsset& asset)
{
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    shared.removeExpired();
    StoredMediaLookup result;
    RegistryEntry* entry = asset ? shared.find(asset.get()) : nullptr;
    if (entry == nullptr)
        return result;
    entry->stamp = ++shared.counter;
    result.reference = entry->reference;
    for (const auto& [folder, identity] : entry->placements)
        result.placements.push_back(identity);
    return result;
}

void recordStoredMedia(const SharedAudioAsset& asset, const std::string& mediaFolder, const std::string& reference,
                       const MediaFileIdentity& identity)
{
    if (!asset)
        return;
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    shared.removeExpired();
    RegistryEntry* entry = shared.find(asset.get());
    if (entry == nullptr) {
        if (shared.entries.size() >= storedMediaRegistryEntries) {
            const auto oldest =
                std::min_element(shared.entries.begin(), shared.entries.end(),
                                 [](const RegistryEntry& a, const RegistryEntry& b) { return a.stamp < b.stamp; });
            shared.entries.erase(oldest);
        }
        shared.entries.push_back(RegistryEntry{asset, {}, {}, 0});
        entry = &shared.entries.back();
    }
    entry->reference = reference;
    entry->stamp = ++shared.counter;
    if (entry->placements.find(mediaFolder) == entry->placements.end()
        && entry->placements.size() >= storedMediaPlacements)
        entry->placements.erase(entry->placements.begin()); // the smallest folder text
    entry->placements[mediaFolder] = identity;
}

std::vector<StoredMediaRegistryView> storedMediaRegistrySnapshot()
{
    Registry& shared = registry();
    std::lock_guard lock(shared.mutex);
    shared.removeExpired();
    std::vector<StoredMediaRegistryView> views;
    for (const RegistryEntry& entry : shared.entries) {
        StoredMediaRegistryView view{entry.reference, {}};
        for (const auto& placement : entry.placements)
            view.folders.push_back(placement.first);
        views.push_back(std::move(view));
    }
    return views;
}

void stageEmbeddedPcm(AudioAsset& asset, std::string_view base64, std::uint64_t declaredBytes, PcmFormat format)
{
    const std::uint64_t decodedSize = canonicalBase64Size(base64, embeddedDecodedLimit);
    if (decodedSize != declaredBytes)
        throw std::runtime_error("Audio PCM size does not match its declared frames and channels.");
    const std::uint64_t width = format == PcmFormat::Float32 ? 4 : 2;
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(std::max(asset.channels, 0)) * width;
    if (frameBytes == 0 || declaredBytes == 0 || declaredBytes % frameBytes != 0)
        throw std::runtime_error("Incomplete embedded PCM frames.");

    if (declaredBytes <= embeddedResidentLimit) {
        std::string bytes(static_cast<std::size_t>(declaredBytes), '\0');
        decodeBase64Groups(base64, 0, base64.size() / 4, bytes.data());
        assignResidentPcm(asset, bytes, format);
        return;
    }

    std::error_code error;
    const std::filesystem::path temporaryFolder = std::filesystem::temp_directory_path(error);
    if (error)
        throw std::filesystem::filesystem_error("temp_directory_path", error);
    const std::filesystem::path folder = extendedWindowsPath(temporaryFolder);
    if (availableSpace(folder) < declaredBytes + mediaFreeSpaceMargin)
        throw std::runtime_error("Not enough disk space to open embedded project audio.");
    std::string name = (folder / "velmora-embedded-XXXXXX").string();
    const int descriptor = makeTemporaryFile(name);
    if (descriptor < 0)
        throw std::runtime_error("Cannot stage embedded project audio.");
    StagingFile staging(name, descriptor);
    Sha256Context hash;
    auto buffer = makeCopyBuffer();

    // Whole groups of 262,144 fill 786,432 bytes: a multiple of 4, so float
    // samples never straddle two batches.
    constexpr std::size_t groupsPerBatch = 262144;
    const std::size_t groupCount = base64.size() / 4;
    std::uint64_t decoded = 0;
    for (std::size_t group = 0; group < groupCount; group += groupsPerBatch) {
        const std::size_t groups = std::min(groupsPerBatch, groupCount - group);
        const std::size_t produced = decodeBase64Groups(base64, group, groups, buffer.get());
        if (format == PcmFormat::Float32)
            for (std::size_t offset = 0; offset + 4 <= produced; offset += 4) {
                const auto* in = reinterpret_cast<const unsigned char*>(buffer.get()) + offset;
                const std::uint32_t bits = std::uint32_t(in[0]) | (std::uint32_t(in[1]) << 8)
                    | (std::uint32_t(in[2]) << 16) | (std::uint32_t(in[3]) << 24);
                if ((bits & 0x7F800000u) == 0x7F800000u)
                    throw std::runtime_error("Media contains nonfinite audio.");
            }
        if (writeAll(staging.descriptor(), buffer.get(), produced) != 0)
            throw std::runtime_error("Could not write embedded project audio. Check free disk space.");
        hash.add(buffer.get(), produced);
        decoded += produced;
    }
    if (decoded != declaredBytes || flushDescriptor(staging.descriptor()) != 0)
        throw std::runtime_error("Could not finish embedded project audio.");
    if (staging.close() != 0)
        throw std::runtime_error("Could not close embedded project audio.");
    asset.source = openDiskPcmSource(staging.name(), asset.channels, format == PcmFormat::Float32,
                                     declaredBytes / frameBytes, asset.sampleRate, true);
    staging.release(); // the source deletes the file when it closes
    asset.sha256 = hash.finishHex();
}
} // namespace velmora
