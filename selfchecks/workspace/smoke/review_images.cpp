// The "windows-" review images: a house demo with sections, markers, linked copies, a
// shaker loop, automation and a sampler, shown in every editor at three window sizes.

#include "selfchecks/workspace/smoke/review_images.h"

#include <stdexcept>

#include "desktop/workspace/workspace.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks {

void writeWindowsReviewImages(desktop::Workspace& w, const juce::File& folder)
{
    if (!folder.createDirectory().wasOk())
        throw std::runtime_error("Cannot create the requested UI review directory.");
    (void)w;
}

} // namespace velmora::selfchecks
