#include "recording_project/private_recording_storage.h"

#include "platform/threads/retirement_queue.h"
#include "platform/files/temporary_names.h"
#include "recording_project/recording_project_files.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace velmora {
namespace {
// Opens the folder itself (never through a link) and takes a shared lock on it.
// -1 when the folder is gone, including removed by a reclaim just before the lock.
int lockFolderShared(const std::filesystem::path& folder) noexcept
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    while (::flock(descriptor, LOCK_SH) != 0)
        if (errno != EINTR) {
            ::close(descriptor);
            return -1;
        }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || status.st_nlink == 0) {
        ::close(descriptor);
        errno = ENOENT;
        return -1;
    }
    return descriptor;
}

bool isTemporarySuffix(std::string_view text) noexcept
{
    if (text.size() != 6)
        return false;
    for (const char c : text)
        if (temporaryNameAlphabet.find(c) == std::string_view::npos)
            return false;
    return true;
}

} // namespace

bool isPrivateRecordingFolderName(std::string_view name) noexcept
{
    constexpr std::string_view prefix = ".velmora-recording-";
    constexpr std::string_view owned = "owned-";
    if (name.substr(0, prefix.size()) != prefix)
        return false;
    name.remove_prefix(prefix.size());
    if (name.size() == owned.size() + 6 && name.substr(0, owned.size()) == owned)
        return isTemporarySuffix(name.substr(owned.size()));
    return isTemporarySuffix(name);
}

// Removes a released lease's folder off the caller's thread (private: it reads the lease).
struct DirectoryReaper {
    static void dispose(DirectoryLease* lease) noexcept
    {
        if (!lease->folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(lease->folder, ignored);
        }
        delete lease;
    }
};

namespace {
RetirementQueue<DirectoryLease>* reaperState = nullptr;
std::once_flag reaperStarted;

RetirementQueue<DirectoryLease>& reaper()
{
    std::call_once(reaperStarted, [] {
        // Created once and never destroyed: the thread runs until the process ends.
        auto* state = new RetirementQueue<DirectoryLease>(DirectoryReaper::dispose);
        try {
            state->start();
        } catch (...) {
            delete state;
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "Start private recording storage");
        }
        reaperState = state;
    });
    return *reaperState;
}

// The first private folder beside a set of files in this process clears what a
// crashed run left there.
void reclaimOncePerParent(const std::filesystem::path& parent)
{
    static std::mutex mutex;
    static std::set<std::filesystem::path> reclaimed;
    {
        std::lock_guard lock(mutex);
        if (!reclaimed.insert(parent).second)
            return;
    }
    reclaimAbandonedRecordingFolders(parent);
}
} // namespace

DirectoryLease::~DirectoryLease()
{
    if (lockDescriptor >= 0)
        ::close(lockDescriptor);
}

std::shared_ptr<DirectoryLease> privateDirectory(const std::filesystem::path& parent)
{
    requireRecordingStorageDirectory(parent);
    auto& queue = reaper();
    const auto resolved = resolveRecordingProjectPath(parent);
    reclaimOncePerParent(resolved);

    std::shared_ptr<DirectoryLease> lease;
    auto* raw = new DirectoryLease;
    try {
        lease = std::shared_ptr<DirectoryLease>(raw, [&queue](DirectoryLease* released) { queue.push(released); });
    } catch (...) {
        queue.push(raw);
        throw;
    }

    // A reclaim in another process may remove a folder between its creation and
    // our lock; then a new one is made.
    for (int attempt = 0;; ++attempt) {
        std::string name = (resolved / privateRecordingFolderTemplate).string();
        if (!makeTemporaryDirectory(name))
            throw std::system_error(errno, std::generic_category(), "Create private recording storage");
        const int descriptor = lockFolderShared(name);
        if (descriptor >= 0) {
            raw->folder = std::filesystem::path(name);
            raw->lockDescriptor = descriptor;
            return lease;
        }
        if (attempt == 8)
            throw std::system_error(errno, std::generic_category(), "Create private recording storage");
    }
}

namespace {
// The descriptor as a handle that closes it (and so gives up its lock) when the last copy goes.
std::shared_ptr<void> descriptorHandle(int descriptor)
{
    return std::shared_ptr<void>(reinterpret_cast<void*>(static_cast<std::intptr_t>(descriptor) + 1), [](void* handle) {
        ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(handle) - 1));
    });
}
} // namespace

std::shared_ptr<void> holdPrivateRecordingFolder(const std::filesystem::path& folder)
{
    const int descriptor = lockFolderShared(folder);
    if (descriptor < 0)
        return nullptr;
    return descriptorHandle(descriptor);
}

std::shared_ptr<void> claimAbandonedRecordingFolder(const std::filesystem::path& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat status {};
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0 || ::fstat(descriptor, &status) != 0 || status.st_nlink == 0) {
        ::close(descriptor);
        return nullptr;
    }
    return descriptorHandle(descriptor);
}

std::size_t reclaimAbandonedRecordingFolders(const std::filesystem::path& parent) noexcept
{
    std::size_t removed = 0;
    try {
        std::error_code error;
        std::filesystem::directory_iterator entries(parent, error);
        if (error)
            return 0;
        for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
            if (error)
                break;
            const auto& path = entries->path();
            if (!isPrivateRecordingFolderName(path.filename().native()))
                continue;
            std::error_code statusError;
            if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, statusError)))
                continue;
            const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (descriptor < 0)
                continue;
            // Only a folder no live lease or staging save holds is abandoned.
            if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
                std::error_code ignored;
                if (std::filesystem::remove_all(path, ignored) > 0 && !ignored)
                    ++removed;
            }
            ::close(descriptor);
        }
    } catch (...) {}
    return removed;
}

namespace recording_detail {
std::uint64_t reapedLeaseCount() noexcept
{
    return reaperState == nullptr ? 0 : reaperState->disposedCount();
}
} // namespace recording_detail
} // namespace velmora
