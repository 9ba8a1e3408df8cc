#include "desktop/shell/rules/recording_root.h"

#include <unistd.h>

#include <juce_core/juce_core.h>

#include "platform/paths.h"
#include "platform/user_folder.h"

namespace velmora::desktop {

std::filesystem::path recordingWorkspaceRoot(bool isolated)
{
    std::filesystem::path root;
    if (isolated) {
        const auto temporary = juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName();
        root = std::filesystem::path(temporary.toStdString())
            / ("Velmora-Windows-recording-tests-" + std::to_string(static_cast<long long>(::getpid())));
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

} // namespace velmora::desktop
