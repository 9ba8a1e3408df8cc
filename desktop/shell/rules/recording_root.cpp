#include "desktop/shell/rules/recording_root.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <juce_core/juce_core.h>

#include "platform/files/paths.h"
#include "platform/files/user_folder.h"

namespace velmora::desktop {

namespace {
constexpr const char* temporaryRootPrefix = "Velmora-Windows-recording-tests-";
// Where a save puts the takes a project no longer uses, in the recording folder.
constexpr const char* unplacedTakesFolder = "Unplaced Takes";

// The process a temporary recording folder is named for; 0 for any other name.
pid_t processNamedBy(const std::string& name)
{
    const std::string prefix = temporaryRootPrefix;
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 9 || name.compare(0, prefix.size(), prefix) != 0)
        return 0;
    pid_t process = 0;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        process = process * 10 + (name[i] - '0');
    }
    return process;
}
} // namespace

std::filesystem::path recordingWorkspaceRoot(bool isolated)
{
    std::filesystem::path root;
    if (isolated) {
        const auto temporary = juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName();
        root = std::filesystem::path(temporary.toStdString())
            / (temporaryRootPrefix + std::to_string(static_cast<long long>(::getpid())));
    } else {
        root = userVelmoraFolder() / "Recording";
    }
    return extendedWindowsPath(root);
}

namespace {

// Whether `folder` was empty, or held only empty folders, and is gone now. Links are
// entries like files: never followed, never removed.
bool removeIfEmpty(const std::filesystem::path& folder)
{
    std::error_code error;
    bool empty = true;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_directory(error) || it->is_symlink(error) || !removeIfEmpty(it->path()))
            empty = false;
    }
    return !error && empty && std::filesystem::remove(folder, error) && !error;
}

} // namespace

void removeEmptyTemporaryRecordingRoot() noexcept
{
    try {
        const auto root = recordingWorkspaceRoot(true);
        std::error_code error;
        if (std::filesystem::is_directory(std::filesystem::symlink_status(root, error)))
            removeIfEmpty(root);
    } catch (...) {
        // A path that cannot be resolved was never made either.
    }
}

std::size_t removeTemporaryRecordingRootsOfEndedProcesses() noexcept
{
    std::size_t removed = 0;
    try {
        const auto temporary = recordingWorkspaceRoot(true).parent_path();
        std::error_code error;
        for (std::filesystem::directory_iterator it(temporary, error), end; !error && it != end; it.increment(error)) {
            const pid_t process = processNamedBy(it->path().filename().string());
            if (process <= 0 || process == ::getpid())
                continue;
            struct stat status {};
            if (::lstat(it->path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
                continue;
            // A process that runs (or one of another user, which this one may not signal)
            // keeps its folder.
            if (::kill(process, 0) == 0 || errno != ESRCH)
                continue;
            // Saved projects' takes archived there stay: the user was told where they went.
            std::error_code ignored;
            for (std::filesystem::directory_iterator entry(it->path(), ignored), last; !ignored && entry != last;
                 entry.increment(ignored))
                if (entry->path().filename() != unplacedTakesFolder)
                    std::filesystem::remove_all(entry->path(), ignored);
            if (removeIfEmpty(it->path()))
                ++removed;
        }
    } catch (...) {
        // A temporary folder that cannot be resolved or read holds nothing of ours to sweep.
    }
    return removed;
}

} // namespace velmora::desktop
