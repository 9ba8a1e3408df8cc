#pragma once

#include <juce_core/juce_core.h>

namespace velmora::desktop {

// Opens the system file manager at the folder, without a shell in between.
void showInFolder(const juce::File& folder);

} // namespace velmora::desktop
