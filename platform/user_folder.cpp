#include "platform/user_folder.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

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

} // namespace velmora
