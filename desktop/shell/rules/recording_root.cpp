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

} // namespace velmora::desktop
