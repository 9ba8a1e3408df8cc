#include "platform/user_folder.h"

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace velmora {

std::filesystem::path userVelmoraFolder()
{
    // The framework's application data folder on Linux reads only ~/.config/user-dirs.dirs,
    // never the variable itself: a private XDG_CONFIG_HOME would not count.
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME");
        configHome != nullptr && std::filesystem::path(configHome).is_absolute())
        return std::filesystem::path(configHome) / "Velmora";
    const auto data = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
    return std::filesystem::path(data.getFullPathName().toStdString()) / "Velmora";
}

juce::File userVelmoraFile(const char* name)
{
    return juce::File(juce::String::fromUTF8(userVelmoraFolder().c_str())).getChildFile(name);
}

bool userVelmoraFolderWritable()
{
    const auto folder = userVelmoraFolder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error))
        return false;
    // A real file, not the permission bits: an administrator passes those, and a
    // read-only file system shows only when writing.
    std::string probe = (folder / ".write-check-XXXXXX").string();
    const int descriptor = ::mkostemp(probe.data(), O_CLOEXEC);
    if (descriptor < 0)
        return false;
    ::close(descriptor);
    ::unlink(probe.c_str());
    return true;
}

} // namespace velmora
