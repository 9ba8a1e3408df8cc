/*
 * Moves open disk sources off folders that an operation is about to change. preserveRecoveryAudio
 * copies each affected source that has no retained copy yet, compares copy and source, swaps the
 * source's descriptor for one on the copy, then runs the operation. Scans alternate with copying,
 * since sources can open while the registry lock is released, and the last scan keeps that lock
 * through the swap and the operation. Locks are taken in the order publication, registry, file. A
 * copy's file is deleted when the last reference to its node goes, either at once or on a worker
 * thread.
 */
#include "storage/media/retained_recovery_audio.h"

#include "platform/threads/retirement_queue.h"
#include "storage/files/file_layer.h"
#include "storage/media/audio_pcm_source_impl.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace velmora {

namespace {

constexpr std::uint64_t copyPieceBytes = 1'048'576;
constexpr std::uint64_t temporaryReserveBytes = 16'777'216;
constexpr int passLimit = 16;

// True only on the thread inside preserveRecoveryAudio: copies it lets go of
// are removed at once there, never left to the worker.
thread_local bool removeRetainedFilesNow = false;

void removeRetainedFile(RetainedPCMFile* node) noexcept
{
    // The path is empty when the temporary file was never created; then only the node is freed.
    if (!node->path.empty())
        deleteFile(node->path);
    delete node;
}

// Process-wide, started with the first retained copy and never stopped.
RetirementQueue<RetainedPCMFile>& retainedFileWorker()
{
    // Allocated and never deleted, so a node released during static destruction still finds its
    // queue.
    static auto* worker = new RetirementQueue<RetainedPCMFile>(removeRetainedFile);
    return *worker;
}

// Deleter of the shared nodes. The thread that drops the last reference decides: inside
// preserveRecoveryAudio the file is removed before the call returns, elsewhere the deletion is
// queued so that the releasing thread does no file work.
void retireNode(RetainedPCMFile* node) noexcept
{
    if (!removeRetainedFilesNow) {
        retainedFileWorker().push(node);
        return;
    }
    removeRetainedFile(node);
}

class RetainedFlagScope {
public:
    // Saves the earlier value instead of assuming false, so a nested scope does not clear the flag
    // for the outer one.
    RetainedFlagScope() noexcept : saved(removeRetainedFilesNow) { removeRetainedFilesNow = true; }
    ~RetainedFlagScope() { removeRetainedFilesNow = saved; }
    RetainedFlagScope(const RetainedFlagScope&) = delete;
    RetainedFlagScope& operator=(const RetainedFlagScope&) = delete;

private:
    bool saved;
};

// A source waiting for its switch. The status is the one taken before copying, and later checks
// compare the live file with it; sources of the same unchanged file share a copy, but each entry
// has its own descriptor.
struct PreservedEntry {
    std::shared_ptr<AudioPCMSource> source;
    FileStatus status;
    std::shared_ptr<RetainedPCMFile> copy;
    UniqueDescriptor descriptor; // read-only, of the copy; handed to the source at the switch
};

[[noreturn]] void throwErrno(int error, const char* operation)
{
    throw std::system_error(error, std::generic_category(), operation);
}

bool anyPrefixOf(const std::vector<std::filesystem::path>& folders, const std::filesystem::path& path)
{
    return std::any_of(folders.begin(), folders.end(),
                       [&path](const std::filesystem::path& folder) { return isPathPrefix(folder, path); });
}

bool isPreserved(const std::vector<PreservedEntry>& preserved, const AudioPCMSource* source)
{
    return std::any_of(preserved.begin(), preserved.end(),
                       [source](const PreservedEntry& entry) { return entry.source.get() == source; });
}

// Canonical like the affected folders, because isPathPrefix compares path elements literally.
std::filesystem::path temporaryAudioFolder()
{
    std::error_code error;
    const auto folder = std::filesystem::temp_directory_path(error);
    if (error)
        throw std::filesystem::filesystem_error("temp_directory_path", error);
    return canonicalWindowsPath(folder);
}

// Copies the source's bytes into a new retained file and returns its node.
std::shared_ptr<RetainedPCMFile> copyIntoRetainedFile(const AudioPCMSource& source,
                                                      const std::vector<std::filesystem::path>& affected)
{
    const auto folder = temporaryAudioFolder();
    if (anyPrefixOf(affected, folder))
        throw std::runtime_error("Temporary audio storage must be outside the directory being renamed.");
    std::error_code spaceError;
    const auto space = std::filesystem::space(folder, spaceError);
    // Leaves 16 MiB free beyond the copy: a source of 10,000,000 bytes needs 26,777,216 available.
    if (spaceError || space.available < source.byteCount() + temporaryReserveBytes)
        throw std::runtime_error(
            "Not enough temporary disk space to preserve live recovery audio. Free space and save again.");

    // The node exists before the file and learns its path right after creation, so an exception in
    // the steps below deletes the partial copy through the node's deleter.
    auto node = retainedPCMFile();
    std::string name = (folder / "velmora-retained-pcm-XXXXXX").string();
    const int created = makeTemporaryFile(name);
    if (created < 0)
        throwErrno(errno, "Preserve live recovery audio");
    node->path = name;
    UniqueDescriptor file(created);

    // One piece is reused for the whole file: 2,500,000 bytes go as 1,048,576, 1,048,576 and
    // 402,848. An empty source gets a one-byte buffer and skips the loop.
    std::vector<unsigned char> piece(
        static_cast<std::size_t>(std::min(copyPieceBytes, std::max<std::uint64_t>(source.byteCount(), 1))));
    for (std::uint64_t offset = 0; offset < source.byteCount();) {
        const std::uint64_t length = std::min<std::uint64_t>(piece.size(), source.byteCount() - offset);
        readPcmBytes(source, offset, length, piece.data());
        writeFully(file.get(), piece.data(), length);
        offset += length;
    }
    if (flushDescriptor(file.get()) != 0)
        throwErrno(errno, "Flush preserved recovery audio");
    // Closed by hand because a destructor could not report a failed close; release() keeps the
    // descriptor from being closed twice.
    if (closeReportingErrors(file.release()) != 0)
        throwErrno(errno, "Close preserved recovery audio");
    return node;
}

// One copy pass: every listed source gets a verified retained copy (or shares one).
void copySources(const std::vector<std::shared_ptr<AudioPCMSource>>& copyList, std::vector<PreservedEntry>& preserved,
                 const std::vector<std::filesystem::path>& affected)
{
    for (const auto& source : copyList) {
        auto& impl = source->impl();
        FileStatus status;
        {
            std::lock_guard lock(impl.fileMutex);
            if (statDescriptor(impl.descriptor, status) != 0 || !isRegularFile(status) || status.size < 0
                || static_cast<std::uint64_t>(status.size) != source->byteCount())
                throw std::runtime_error("Live recovery audio changed before it could be preserved.");
        }

        std::shared_ptr<RetainedPCMFile> copy;
        // Two sources open on the same unchanged file share one copy, which saves the disk space
        // and the second pass over the data.
        for (const auto& entry : preserved)
            if (sameUnchangedFile(entry.status, status))
                copy = entry.copy;
        if (copy == nullptr)
            copy = copyIntoRetainedFile(*source, affected);

        UniqueDescriptor reader(openRegularFile(copy->path, open_flags::readOnly | open_flags::noFollow));
        {
            // The file lock was not held during the copy, so the source is checked again against
            // the status taken before it.
            std::lock_guard lock(impl.fileMutex);
            FileStatus copied;
            FileStatus now;
            if (!reader.valid() || statDescriptor(reader.get(), copied) != 0 || !isRegularFile(copied)
                || copied.size != status.size || statDescriptor(impl.descriptor, now) != 0
                || !sameUnchangedFile(now, status))
                throw std::runtime_error("Live recovery audio changed while it was being preserved.");
        }
        preserved.push_back({source, status, std::move(copy), std::move(reader)});
    }
}

// The validation pass: writers are kept out, then every distinct copy is compared with its source.
void validateCopies(const std::vector<PreservedEntry>& preserved, std::vector<UniqueDescriptor>& readers)
{
    // The readers stay in the caller's vector after this returns, so the exclusion outlasts the
    // comparison and covers the following scan and the switch.
    for (const auto& entry : preserved) {
        std::lock_guard lock(entry.source->impl().fileMutex);
        readers.push_back(requireExclusiveReader(entry.source->impl().descriptor));
    }
    std::vector<unsigned char> expected(copyPieceBytes);
    std::vector<unsigned char> actual(copyPieceBytes);
    for (std::size_t index = 0; index < preserved.size(); ++index) {
        const auto& entry = preserved[index];
        // With copies A, B, A the third entry finds A at index 0 and is skipped.
        const bool first = std::none_of(preserved.begin(), preserved.begin() + static_cast<std::ptrdiff_t>(index),
                                        [&entry](const PreservedEntry& earlier) { return earlier.copy == entry.copy; });
        if (!first)
            continue;
        const std::uint64_t total = entry.source->byteCount();
        for (std::uint64_t offset = 0; offset < total;) {
            const std::uint64_t length = std::min(copyPieceBytes, total - offset);
            readPcmBytes(*entry.source, offset, length, expected.data());
            readFully(entry.descriptor.get(), offset, actual.data(), length);
            if (!std::equal(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(length), actual.begin()))
                throw std::runtime_error("Live recovery audio changed while it was being preserved.");
            offset += length;
        }
    }
}

} // namespace

std::shared_ptr<RetainedPCMFile> retainedPCMFile()
{
    // Started here, where an exception can still reach the caller; the deleter is noexcept and
    // relies on the queue being ready.
    retainedFileWorker().start();
    return std::shared_ptr<RetainedPCMFile>(new RetainedPCMFile(), retireNode);
}

// Resolves the part of the path that exists and keeps the rest, so a missing file or folder is no
// error. Other failures throw.
std::filesystem::path canonicalWindowsPath(const std::filesystem::path& path)
{
    const auto resolved = extendedWindowsPath(path);
    std::error_code error;
    auto canonical = std::filesystem::weakly_canonical(resolved, error);
    if (error)
        throw std::filesystem::filesystem_error("weakly_canonical", resolved, error);
    return canonical;
}

// Compares whole elements, not characters: /a/b is a prefix of /a/b and /a/b/c but not of /a/bc,
// where "b" meets "bc". An empty prefix matches every path.
bool isPathPrefix(const std::filesystem::path& prefix, const std::filesystem::path& path)
{
    auto p = path.begin();
    for (auto element = prefix.begin(); element != prefix.end(); ++element, ++p) {
        if (p == path.end() || element->native() != p->native())
            return false;
    }
    return true;
}

void preserveRecoveryAudio(const std::filesystem::path& root, std::shared_ptr<const void> owner,
                           const std::function<void()>& operation,
                           const std::vector<std::filesystem::path>& affectedFolders)
{
    if (!operation)
        throw std::invalid_argument("Storage publication requires an operation.");

    const RetainedFlagScope flag;
    std::vector<PreservedEntry> preserved; // after the flag: copies it drops are removed at once
    std::vector<UniqueDescriptor> readers;
    std::lock_guard publication(media_detail::publicationMutex());

    std::filesystem::path canonicalRoot;
    // Without an owner the root is never used, so callers may pass an empty one.
    if (owner != nullptr)
        canonicalRoot = canonicalWindowsPath(root);
    std::vector<std::filesystem::path> affected;
    for (const auto& folder : affectedFolders)
        affected.push_back(canonicalWindowsPath(folder));

    std::unique_lock registry(media_detail::registryMutex());
    std::vector<std::shared_ptr<AudioPCMSource>> ownerTargets;
    bool validated = false;
    // A usual run: the first scan lists sources and they are copied, the second finds nothing new
    // and the copies are validated, the third finds nothing new and leaves the loop with the
    // registry locked. The sixteenth pass throws, even if its own work succeeded.
    for (int attempts = 0;;) {
        // Scan: registryMutex held, so no source opens meanwhile.
        ownerTargets.clear();
        std::vector<std::shared_ptr<AudioPCMSource>> copyList;
        for (const auto& weak : media_detail::sourceRegistry()) {
            auto source = weak.lock();
            if (source == nullptr)
                continue;
            auto& impl = source->impl();
            const auto path = canonicalWindowsPath(source->path());
            if (owner != nullptr && isPathPrefix(canonicalRoot, path)) {
                std::lock_guard lock(impl.fileMutex);
                FileStatus opened;
                FileStatus named;
                // A source gets the owner only if its path still names the very file it has open;
                // one whose file was replaced or removed on disk is passed over.
                if (statDescriptor(impl.descriptor, opened) == 0 && statPathNoFollow(path, named) == 0
                    && isRegularFile(opened) && isRegularFile(named) && sameFileIdentity(opened, named)) {
                    // Allocates now, while a failure can still stop the operation from running.
                    impl.owners.reserve(impl.owners.size() + 1);
                    ownerTargets.push_back(source);
                }
            }
            // Sources already on a retained copy no longer depend on the folder. Leaving out
            // preserved ones also keeps each from being listed again in a later pass, which would
            // lock its file mutex twice at the switch.
            if (impl.retainedCopy == nullptr && anyPrefixOf(affected, path) && !isPreserved(preserved, source.get()))
                copyList.push_back(std::move(source));
        }

        if (copyList.empty() && (preserved.empty() || validated))
            break;

        registry.unlock();
        if (copyList.empty()) {
            validateCopies(preserved, readers);
            validated = true;
        } else {
            // A new source makes the earlier validation stale: the readers are dropped and all
            // copies are compared again after this pass.
            readers.clear();
            validated = false;
            copySources(copyList, preserved, affected);
        }
        if (++attempts >= passLimit)
            throw std::runtime_error(
                "Audio sources kept changing while preparing recovery. Save again after they finish loading.");
        registry.lock();
    }

    // Switch every preserved source to its copy, all under their file locks.
    {
        std::vector<std::unique_lock<std::mutex>> fileLocks;
        for (const auto& entry : preserved)
            fileLocks.emplace_back(entry.source->impl().fileMutex);
        // Every source is checked before the first is switched, so a throw here leaves them all on
        // their original files.
        for (const auto& entry : preserved) {
            FileStatus now;
            if (statDescriptor(entry.source->impl().descriptor, now) != 0 || !sameUnchangedFile(now, entry.status))
                throw std::runtime_error("Live recovery audio changed before directory publication.");
        }
        for (auto& entry : preserved) {
            auto& impl = entry.source->impl();
            const int previous = impl.descriptor;
            // The source now owns the entry's descriptor and shares the copy, which keeps the file
            // alive after preserved is gone.
            impl.descriptor = entry.descriptor.release();
            impl.retainedCopy = entry.copy;
            closeDescriptor(previous);
        }
    }

    readers.clear();
    // Runs with the publication and registry locks held but no file locks. If it throws, no owner
    // is recorded, and the switched sources stay on their copies.
    operation();

    if (owner != nullptr) {
        for (const auto& source : ownerTargets) {
            std::lock_guard lock(source->impl().fileMutex);
            source->impl().owners.push_back(owner); // room was made while scanning
        }
    }
    ownerTargets.clear();
    registry.unlock();
}

void runPreservingLiveAudio(const std::filesystem::path& folder, const std::function<void()>& operation)
{
    // No owner, so the root is ignored and sources are only moved off the folder.
    preserveRecoveryAudio({}, nullptr, operation, {folder});
}

void requireRetirementOwner(const std::filesystem::path& root, std::shared_ptr<const void> owner,
                            const std::function<void()>& operation,
                            const std::vector<std::filesystem::path>& affectedFolders)
{
    // Checked here because preserveRecoveryAudio takes a null owner to mean that none is to be
    // recorded.
    if (owner == nullptr)
        throw std::invalid_argument("Storage retirement requires an owner.");
    preserveRecoveryAudio(root, std::move(owner), operation, affectedFolders);
}

} // namespace velmora
