#pragma once

// The fifteen "windows-" review images of the desktop smoke test.

#include <juce_core/juce_core.h>

namespace velmora::desktop {
class Workspace;
}

namespace velmora::selfchecks {

// Creates `folder` and its parents, opens the review song and writes the images into it.
void writeWindowsReviewImages(desktop::Workspace& workspace, const juce::File& folder);

} // namespace velmora::selfchecks
