/*
 * Saves put the new bytes in a sibling file with a unique name, then flush, close and rename it
 * over the target, so a failure before the rename leaves the old target as it was. A guard object
 * owns the sibling's descriptor and name from creation until the rename succeeds. Reads take the
 * size from the open descriptor, fetch exactly that many bytes and then probe for one more.
 */
#include "project_format/atomic_file.h"

#include "platform/files/file_status.h"
#include "platform/files/files.h"
#include "platform/files/orphaned_temporaries.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace velmora {
namespace {
constexpr int temporaryNameAttempts = 100;

// Shared by every save in the process and atomic, so saves on different threads draw different
// numbers; the process id in the name separates processes.
std::atomic<std::uint32_t> temporaryNameCounter{0};

std::string wholeMebibytes(std::size_t limit)
{
    return std::to_string(limit / 1048576);
}

bool containsNul(const std::filesystem::path& path)
{
    // Searches the whole native string, because a C path call would stop at the first NUL and act
    // on a different, shorter name.
    return path.native().find('\0') != std::string::npos;
}

// Closes the temporary descriptor and removes the temporary name on every
// failure after it was created; a successful save dismisses it.
class TemporaryCleanup {
public:
    TemporaryCleanup(std::filesystem::path temporaryPath, int descriptor)
        : path(std::move(temporaryPath)), file(descriptor)
    {}
    ~TemporaryCleanup()
    {
        // Closed before the delete, because some systems refuse to remove a file that is still
        // open.
        file.reset();
        if (armed)
            deleteFile(path); // a failure to delete leaves the stray temporary
    }
    int descriptor() const { return file.get(); }
    // The descriptor counts as closed from this call on, whatever close reports.
    int close() { return file.close(); }
    void dismiss() { armed = false; }

private:
    std::filesystem::path path;
    UniqueDescriptor file;
    bool armed = true;
};
} // namespace

// "<target>.tmp-<pid>-<n>": the process id lets a later save of the same
// target prove a leftover orphaned (removeOrphanedTemporaries) once its writer
// is gone; the writer also holds a lock on it while it is open.
std::filesystem::path atomicSaveTemporaryName(const std::filesystem::path& target, std::uint32_t counter)
{
    std::string name = target.native();
    name += ".tmp-";
    name += std::to_string(static_cast<long long>(currentProcessId()));
    name += '-';
    name += std::to_string(counter);
    return std::filesystem::path(std::move(name));
}

void saveFileAtomically(const std::filesystem::path& target, std::string_view bytes, std::size_t limit,
                        const std::function<void()>& beforeReplace)
{
    // A path such as "songs/" is not empty but has an empty filename, so both are tested.
    if (target.empty() || target.filename().empty())
        throw std::runtime_error("Choose a file name before saving.");
    if (containsNul(target))
        throw std::runtime_error("File paths cannot contain NUL bytes.");
    if (bytes.size() > limit)
        throw std::runtime_error("Output exceeds the " + wholeMebibytes(limit) + " MiB safety limit.");

    // What killed saves of this target left behind goes first.
    removeOrphanedTemporaries(target.parent_path(), target.filename().string() + ".tmp-");
    std::filesystem::path temporaryPath;
    int descriptor = -1;
    // Only a name that already exists is worth another try with the next number; any other error
    // would recur. The hundredth collision gives up.
    for (int existing = 0;;) {
        temporaryPath = atomicSaveTemporaryName(target, temporaryNameCounter.fetch_add(1));
        descriptor = openRegularFile(temporaryPath, open_flags::writeOnly | open_flags::create | open_flags::exclusive);
        if (descriptor >= 0)
            break;
        // Copied at once, because building the message could overwrite errno.
        const int error = errno;
        if (error != EEXIST)
            throw std::runtime_error("Cannot save " + target.string() + ": " + std::strerror(error));
        if (++existing >= temporaryNameAttempts)
            throw std::runtime_error("Could not create a unique temporary save file.");
    }

    // From here on a throw, including one from beforeReplace, closes and removes the temporary.
    TemporaryCleanup temporary(temporaryPath, descriptor);
    holdTemporary(temporary.descriptor());
    if (writeAll(temporary.descriptor(), bytes.data(), bytes.size()) != 0)
        throw std::runtime_error("Could not write the save file. Check free disk space.");
    // Without the flush, a crash soon after the rename could leave the target's name on incomplete
    // data.
    if (flushDescriptor(temporary.descriptor()) != 0)
        throw std::runtime_error("Could not flush the save file to disk.");
    // Checked because some file systems report a delayed write error only at close.
    if (temporary.close() != 0)
        throw std::runtime_error("Could not close the save file.");
    if (beforeReplace)
        beforeReplace();
    if (replaceFile(temporaryPath, target) != 0) {
        const int error = errno;
        throw std::runtime_error("Cannot replace " + target.string() + ": " + std::strerror(error));
    }
    // Dismissed only now: after the rename the temporary name is gone, while an earlier dismissal
    // would leave it behind if the rename failed.
    temporary.dismiss();
}

void saveFileAtomically(const std::filesystem::path& target, const std::vector<std::uint8_t>& bytes)
{
    saveFileAtomically(target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                       midiFileLimit);
}

std::string readWholeFile(const std::filesystem::path& path, std::size_t limit)
{
    if (containsNul(path))
        throw std::runtime_error("File paths cannot contain NUL bytes.");
    UniqueDescriptor file(openRegularFile(path, open_flags::readOnly));
    if (!file.valid())
        throw std::runtime_error("Cannot open " + path.string() + ". Check the file and read permissions.");
    FileStatus status;
    // Asks the descriptor, not the path, so the answer concerns the file that was opened even if
    // the path now names another.
    if (statDescriptor(file.get(), status) != 0 || !isRegularFile(status))
        throw std::runtime_error("Choose a regular project or MIDI file, not a directory, device or pipe.");
    if (status.size < 0 || static_cast<std::uint64_t>(status.size) > limit)
        throw std::runtime_error("File exceeds the " + wholeMebibytes(limit) + " MiB safety limit.");

    std::string bytes(static_cast<std::size_t>(status.size), '\0');
    // A file that shrank since the size was taken ends early and is refused here.
    if (readAll(file.get(), bytes.data(), bytes.size()) != static_cast<std::int64_t>(bytes.size()))
        throw std::runtime_error("Could not read the entire file: " + path.string());
    // At the end of the file this read returns 0; a file that has grown yields a byte and is
    // refused.
    char extra = 0;
    if (readAll(file.get(), &extra, 1) != 0)
        throw std::runtime_error("The file changed while it was being read. Try opening it again.");
    return bytes;
}
} // namespace velmora
