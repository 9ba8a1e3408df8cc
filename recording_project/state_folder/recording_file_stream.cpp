/*
 * Reads, hashes, copies and writes recording files, and flushes what it writes. The central
 * routine inspects the path, opens it, proves that the descriptor is the same file, runs one block
 * loop that checks, hashes, copies and collects, then compares identities again before flushing
 * the copy. The digest and whole-file readers are thin calls into it. Opening, reading, writing,
 * flushing and directory creation first ask a process-wide fault probe, which reports through
 * errno as a failed call would.
 */
#include "recording_project/state_folder/recording_file_stream.h"

#include "platform/files/system_error.h"
#include "platform/files/file_status.h"
#include "platform/files/files.h"
#include "platform/text/sha256.h"
#include "platform/files/temporary_names.h"
#include "recording_project/state_folder/recording_paths.h"
#include "recording_project/state_folder/recording_state_folder.h"
#include "recording_project/state_folder/retained_recording_sources.h"
#include "recording_store/state/recording_state_error.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <new>
#include <system_error>

namespace velmora {
namespace recording_detail {
namespace {
RecordingFaultProbe& faultProbe()
{
    static RecordingFaultProbe probe;
    return probe;
}
} // namespace

void setRecordingFaultProbe(RecordingFaultProbe probe)
{
    faultProbe() = std::move(probe);
}

// Callers ask this before the real call and skip that call on a nonzero result; errno is then
// already set, so their normal error handling reports the simulated failure.
int recordingFault(std::string_view step)
{
    const auto& probe = faultProbe();
    if (!probe)
        return 0;
    const int error = probe(step);
    if (error != 0)
        errno = error;
    return error;
}
} // namespace recording_detail

namespace {
// A multiple of four, so that a four-byte float sample never straddles two blocks and only the
// last block of a file can end in a partial one.
constexpr std::size_t blockBytes = 1'048'576;
constexpr std::size_t largestCall = 2'147'483'647;

// Takes the cause from errno, so nothing that may change errno can stand between the failed call
// and this one.
[[noreturn]] void throwSystemError(const char* operation)
{
    throw makeSystemError(errno, std::generic_category(), operation);
}

// Memory from the aligned operator new[] must go back through the delete[] with the same
// alignment, so the 32 here and the one in allocateBlock change together.
struct AlignedFree {
    void operator()(std::byte* block) const noexcept { ::operator delete[](block, std::align_val_t(32)); }
};

// One buffer per call, of a block or of the whole file when that is smaller:
// most recording files (state, index, musical documents) are far below 1 MiB.
std::unique_ptr<std::byte[], AlignedFree> allocateBlock(std::uint64_t fileSize)
{
    // An empty file still gets 32 bytes, a 5,000-byte file gets 5,000 and a 3 MiB file gets
    // 1,048,576.
    const auto length = static_cast<std::size_t>(std::clamp<std::uint64_t>(fileSize, 32, blockBytes));
    auto* block = static_cast<std::byte*>(::operator new[](length, std::align_val_t(32)));
    std::fill(block, block + length, std::byte{0});
    return std::unique_ptr<std::byte[], AlignedFree>(block);
}

int openWithFault(const char* step, const std::filesystem::path& path, int flags, mode_t mode = 0666)
{
    if (recording_detail::recordingFault(step) != 0)
        return -1;
    return openRegularFile(path, flags, mode);
}

RecordingFileIdentity descriptorIdentity(int descriptor, bool& regular)
{
    FileStatus status;
    if (statDescriptor(descriptor, status) != 0)
        throwSystemError("Inspect open recording file");
    regular = isRegularFile(status);
    return recordingFileIdentity(status);
}

// Fills the block, repeating interrupted and partial reads.
void readBlock(int descriptor, std::byte* block, std::size_t length, std::uint64_t offset)
{
    std::size_t done = 0;
    while (done < length) {
        // Starting at -1 lets a probe failure take the same branch as a failed read; a probe that
        // returns EINTR therefore just goes round again.
        std::int64_t got = -1;
        if (recording_detail::recordingFault("read") == 0)
            got = readAtOffset(descriptor, block + done, std::min(length - done, largestCall),
                               static_cast<std::int64_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwSystemError("Read recording source");
        }
        // Zero means the end of the file came before the expected length, so the file shrank after
        // its size was taken.
        if (got == 0)
            throw RecordingStateError("Recording source ended unexpectedly.");
        done += static_cast<std::size_t>(got);
    }
}

// The folder's entries reach the disk, so that a created item survives a crash.
void syncParentFolder(const std::filesystem::path& path, const char* operation)
{
    if (syncFolder(path.parent_path()) != 0)
        throwSystemError(operation);
}
} // namespace

std::string streamRecordingFile(const std::filesystem::path& source, std::uint64_t byteLimit,
                                const RecordingStorageOptions& options, const std::filesystem::path& destination,
                                bool floatCheck, std::string* bytes)
{
    const auto resolvedSource = resolveRecordingPath(source);
    // This identity is the reference for both later comparisons, and its size bounds the buffer,
    // the reservation and the loop.
    const auto before = inspectResolvedRecordingFile(resolvedSource);
    if (!before || before->size > byteLimit)
        throw RecordingStateError("Recording source is missing or oversized.");

    options.checkpoint("before-source-open");
    UniqueDescriptor input(openWithFault("open source", resolvedSource, open_flags::readOnly | open_flags::noFollow));
    if (!input.valid())
        throwSystemError("Open recording source");
    bool regular = false;
    // descriptorIdentity sets the flag, and || evaluates its left side first, so the flag is
    // current when tested. The comparison catches a file swapped between the look at the path and
    // the open.
    if (descriptorIdentity(input.get(), regular) != *before || !regular)
        throw RecordingStateError("Recording source changed before reading.");

    UniqueDescriptor output;
    std::filesystem::path resolvedDestination;
    if (!destination.empty()) {
        resolvedDestination = resolveRecordingPath(destination);
        // Exclusive creation fails when the name is already taken, so an existing file is not
        // overwritten.
        output.reset(
            openWithFault("create copy", resolvedDestination,
                          open_flags::writeOnly | open_flags::create | open_flags::exclusive | open_flags::noFollow));
        if (!output.valid())
            throwSystemError("Stage recording source");
    }

    Sha256Context hash;
    auto block = allocateBlock(before->size);
    if (bytes) {
        bytes->clear();
        bytes->reserve(static_cast<std::size_t>(before->size));
    }

    std::uint64_t offset = 0;
    while (offset < before->size) {
        options.checkpoint("read-block");
        // A 2,500,000-byte file is read as 1,048,576, 1,048,576 and 402,848 bytes; an empty one
        // skips the loop and yields the digest of no bytes.
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(blockBytes, before->size - offset));
        readBlock(input.get(), block.get(), length, offset);
        // Checked before the block is written, so a refused block does not reach the copy.
        if (floatCheck)
            checkFloatPcmSamples(block.get(), length);
        hash.add(block.get(), length);
        if (output.valid()) {
            options.checkpoint("write-block");
            writeAllRecordingData(output.get(), block.get(), length);
        }
        if (bytes)
            bytes->append(reinterpret_cast<const char*>(block.get()), length);
        offset += length;
    }

    // Both looks are needed: the descriptor shows changes to the file that was read, the path
    // shows whether another file has taken its name. Bytes appended during the loop are not read,
    // but they change the size and are caught here. The identity holds no access time, so the
    // reading itself does not disturb it.
    const auto afterOpen = descriptorIdentity(input.get(), regular);
    const auto afterPath = inspectResolvedRecordingFile(resolvedSource);
    if (afterOpen != *before || !afterPath || *afterPath != *before)
        throw RecordingStateError("Recording source changed while reading.");

    if (output.valid()) {
        options.checkpoint("before-file-flush");
        if (recording_detail::recordingFault("flush") != 0 || flushDescriptor(output.get()) != 0)
            throwSystemError("Flush recording source");
        // release gives up ownership before the close, so the descriptor is not closed again when
        // output goes out of scope, and an error that appears only on closing still fails the
        // copy.
        if (closeReportingErrors(output.release()) != 0)
            throwSystemError("Flush recording source");
        syncParentFolder(resolvedDestination, "Flush recording source");
    }
    return hash.finishHex();
}

RecordingFileRead readRecordingFile(const std::filesystem::path& path, std::uint64_t byteLimit,
                                    const RecordingStorageOptions& options)
{
    RecordingFileRead read;
    read.sha256 = streamRecordingFile(path, byteLimit, options, {}, false, &read.bytes);
    return read;
}

std::string recordingFileDigest(const std::filesystem::path& path, std::uint64_t byteLimit,
                                const RecordingStorageOptions& options)
{
    return streamRecordingFile(path, byteLimit, options);
}

// Only absence at the first look gives an empty result; a file that vanishes before the read
// throws, as does a folder or an oversized file.
std::optional<std::string> optionalRecordingFileDigest(const std::filesystem::path& path, std::uint64_t byteLimit,
                                                       const RecordingStorageOptions& options)
{
    if (!inspectRecordingFile(path))
        return std::nullopt;
    return recordingFileDigest(path, byteLimit, options);
}

void writeAllRecordingData(int descriptor, const void* bytes, std::size_t count)
{
    // An empty buffer may carry a null pointer, so it goes no further; the fault probe is not
    // asked either.
    if (count == 0)
        return;
    if (recording_detail::recordingFault("write") != 0 || writeAll(descriptor, bytes, count) != 0)
        throwSystemError("Write recording data (check free disk space)");
}

void writeRecordingMetadata(const std::filesystem::path& path, std::string_view bytes,
                            const RecordingStorageOptions& options)
{
    const auto resolved = resolveRecordingPath(path);
    UniqueDescriptor file(
        openWithFault("create metadata", resolved,
                      open_flags::writeOnly | open_flags::create | open_flags::exclusive | open_flags::noFollow));
    if (!file.valid())
        throwSystemError("Stage recording metadata");
    options.checkpoint("write-metadata");
    writeAllRecordingData(file.get(), bytes.data(), bytes.size());
    options.checkpoint("before-file-flush");
    if (recording_detail::recordingFault("flush") != 0 || flushDescriptor(file.get()) != 0)
        throwSystemError("Flush recording metadata");
    syncParentFolder(resolved, "Flush recording metadata");
    // Looks at the folder again now that the file is in it, to refuse one that was removed or
    // replaced by a link meanwhile.
    requirePublicationDirectory(resolved.parent_path());
    if (closeReportingErrors(file.release()) != 0)
        throwSystemError("Flush recording metadata");
}

void requireStagingSpace(const std::filesystem::path& folder, std::uint64_t byteCount)
{
    if (byteCount > recordingStagingByteCeiling)
        throw RecordingStateError("Not enough disk space to stage Recording State.");
    const auto space = std::filesystem::space(resolveRecordingPath(folder));
    // The ceiling test above also keeps this sum far from overflow, at 2^40 + 2^24 at most. A
    // request of 1,000,000 bytes needs 17,777,216 available.
    if (space.available < byteCount + recordingStagingReserve)
        throw RecordingStateError("Not enough disk space to stage Recording State.");
}

std::filesystem::path makeRecordingStaging(const std::filesystem::path& folder)
{
    const auto resolved = resolveRecordingPath(folder);
    requireRecordingDirectory(resolved);
    // The template is filled in place with the name actually created, which is why the same string
    // is returned.
    std::string name = (resolved / std::string(recordingStagingTemplate)).string();
    if (recording_detail::recordingFault("create directory") != 0 || !makeTemporaryDirectory(name))
        throwSystemError("Create private Recording State staging");
    return std::filesystem::path(name);
}

// Creates the last level only, so the parent must already exist.
void createRecordingDirectory(const std::filesystem::path& path)
{
    const auto resolved = resolveRecordingPath(path);
    std::error_code error;
    bool created = false;
    if (const int fault = recording_detail::recordingFault("create directory"))
        error = std::error_code(fault, std::generic_category());
    else
        created = std::filesystem::create_directory(resolved, error);
    if (error)
        throw std::filesystem::filesystem_error("Create recording directory", path, error);
    // An existing folder gives no error and leaves created false, so this check covers both cases;
    // only a new entry then needs its parent synced.
    requireRecordingDirectory(resolved);
    if (created)
        syncParentFolder(resolved, "Create recording directory");
    requirePublicationDirectory(resolved.parent_path());
}
} // namespace velmora
