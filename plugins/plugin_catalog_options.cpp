#include "plugins/plugin_catalog_options.h"

#include <juce_core/juce_core.h>

namespace velmora {

std::string findScannerProgram()
{
    const auto program = juce::File::getSpecialLocation(juce::File::currentApplicationFile);
    const auto scanner = program.hasFileExtension("app")
        ? program.getChildFile("Contents").getChildFile("Helpers").getChildFile("velmora_plugin_scanner")
        : program.getSiblingFile("velmora_plugin_scanner");
    return scanner.getFullPathName().toStdString();
}

} // namespace velmora
