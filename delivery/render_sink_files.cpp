/*
 * Carries a sink's output from a checked destination to a published file, so that the target
 * changes only once the new file is complete. StagedRenderFile ties the steps together: create
 * makes a locked hidden file in the given folder, the sink writes through its descriptor, and
 * publish flushes, closes and moves it over the target. Until publish succeeds, the stored
 * temporary path marks a file that the destructor has to remove.
 */
#include "delivery/render_sink_files.h"

#include "platform/files/system_error.h"
#include "platform/files/file_status.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "platform/files/orphaned_temporaries.h"
#include "platform/files/temporary_names.h"

#include <cerrno>
#include <stdexcept>
#include <string>

namespace velmora::render_sink_detail {

bool isUsableFileName(const std::filesystem::path& target)
{
    // A path that ends in a separator, such as exports/, has an empty file name.
    return !target.empty() && !target.filename().empty() && target.native().find('\0') == std::string::npos;
}

void inspectDestination(const std::filesystem::path& target, const char* operation, const char* notRegularMessage)
{
    FileStatus status;
    if (statPathNoFollow(target, status) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return;
        throw makeSystemError(error, std::generic_category(), operation);
    }

    if (!isRegularFile(status) && !isLink(status))
        throw std::invalid_argument(notRegularMessage);
}

std::filesystem::path destinationFolder(const std::filesystem::path& target)
{
    auto folder = target.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

bool hasFreeSpace(const std::filesystem::path& folder, std::uint64_t neededBytes, std::uint64_t marginBytes)
{
    const std::uint64_t available = std::filesystem::space(folder).available;
    // The first test keeps the subtraction from wrapping. With 100 bytes available, 90 needed and
    // a margin of 20, only 10 are left and the answer is false.
    return available >= neededBytes && available - neededBytes >= marginBytes;
}

int createHiddenSibling(const std::filesystem::path& folder, const std::filesystem::path& target, const char* suffix,
                        std::filesystem::path& createdPath)
{
    // ".<target><suffix><pid>-XXXXXX": what killed exports of this target left
    // behind is removed first; the process id and the lock held while writing
    // keep a live export's file from ever being taken for one.
    const std::string prefix = "." + target.filename().string() + suffix;
    // For mix.mp3 and the suffix .mp3- the prefix is .mix.mp3.mp3-, which ties the sweep to this
    // target.
    removeOrphanedTemporaries(folder, prefix);
    std::string name = (folder / (temporaryStem(prefix) + "XXXXXX")).string();
    const int descriptor = makeTemporaryFile(name);
    if (descriptor < 0)
        return -1;
    holdTemporary(descriptor);

    // The file layer creates private files; an export is a file the user
    // keeps, so it gets the usual permissions under the umask.
    grantUsualFileMode(descriptor);
    // name now holds the real letters in place of XXXXXX. The caller's path is set only on
    // success.
    createdPath = name;
    return descriptor;
}

int publishFile(const std::filesystem::path& temporary, const std::filesystem::path& target)
{
    return replaceFile(temporary, target);
}

void removeQuietly(const std::filesystem::path& path) noexcept
{
    deleteFile(path);
}

std::filesystem::path resolveTarget(const std::filesystem::path& target)
{
    return extendedWindowsPath(target);
}

int flushToDisk(int descriptor)
{
    return flushDescriptor(descriptor);
}

StagedRenderFile::~StagedRenderFile()
{
    // Closed before removal, since an open file may not be deletable on Windows.
    file.reset();
    if (!temporary.empty())
        removeQuietly(temporary);
}

void StagedRenderFile::create(const std::filesystem::path& folder, const std::filesystem::path& target,
                              const char* suffix, const char* operation)
{
    std::filesystem::path created;
    const int fd = createHiddenSibling(folder, target, suffix, created);
    if (fd < 0)
        throw makeSystemError(errno, std::generic_category(), operation);
    file.reset(fd);
    // There is room for one path, so a second create would forget the first file; call it once per
    // object.
    temporary = std::move(created);
}

void StagedRenderFile::publish(const std::filesystem::path& target, const FinishMessages& messages)
{
    // Flushed before the move, so the target's name does not come to stand for data that is not
    // yet on disk. A throw in any step leaves temporary set, and the destructor removes the file.
    if (flushToDisk(file.get()) != 0)
        throw std::runtime_error(messages.flushFailed);
    if (file.close() != 0)
        throw std::runtime_error(messages.closeFailed);
    if (publishFile(temporary, target) != 0)
        throw makeSystemError(errno, std::generic_category(), messages.replaceOperation);
    // Tells the destructor that nothing is left to remove.
    temporary.clear();
}

} // namespace velmora::render_sink_detail
