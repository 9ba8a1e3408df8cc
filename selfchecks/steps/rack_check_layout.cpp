// The Rack check's layout phase (every row control and step cell fits at two widths)
// and its review images.

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <utility>

#include "desktop/steps/racks.h"
#include "desktop/workspace/workspace.h"
#include "selfchecks/panel_fixtures.h"
#include "selfchecks/steps/rack_check.h"
#include "selfchecks/steps/rack_check_support.h"
#include "selfchecks/workspace/harness.h"

namespace velmora::selfchecks {

bool rackStepsFit(juce::Rectangle<int> stepArea, int cellCount, int rowWidth)
{
    // An area without cells counts as not fitting, so a caller must skip rows that have none.
    if (cellCount <= 0)
        return false;
    // The row lays its cells over at least 16 places, as the pointer finds them.
    const float places = static_cast<float>(std::max(cellCount, 16));
    const float pitch = static_cast<float>(stepArea.getWidth()) / places;
    const float gap = pitch >= 14.0f ? 2.0f : 1.0f;
    // With 16 cells in an area 320 wide at x = 400, pitch is 20 and gap 2, so the last cell ends
    // at 400 + 300 + 1 + 18 = 719.
    const float lastRight = static_cast<float>(stepArea.getX()) + (places - 1.0f) * pitch + gap / 2.0f + pitch - gap;
    // Narrow cells have a gap of 1, so the pitch must reach 9: 16 places need an area at least 144
    // wide, 32 places 288.
    return lastRight <= static_cast<float>(rowWidth) && stepArea.getHeight() >= 1 && pitch - gap >= 8.0f;
}

namespace rack {

void checkRowsFit(desktop::TrackRack& rack)
{
    for (const int width : {1400, 900}) {
        rack.setSize(width, 420);
        // JUCE calls resized() from setSize() only when the size changes, so the explicit call
        // lays the rows out even if the rack already had this size.
        rack.resized();
        const juce::String atWidth = " at width " + juce::String(width) + ".";
        for (const auto& row : rack.rows) {
            const juce::Rectangle<int> inside = row->getLocalBounds();
            for (const juce::Component* control : std::initializer_list<const juce::Component*>{
                     &row->nameButton, &row->instrumentButton, &row->levelSlider, &row->panSlider, &row->muteButton,
                     &row->soloButton, &row->pianoButton, &row->stepsButton, &row->soundButton})
                failRackCheck(inside.contains(control->getBounds()), "a control is cut off" + atWidth);
            // Rows without step ticks are passed over here, since rackStepsFit() would report a
            // count of zero as a failure.
            if (!row->stepTicks.empty())
                failRackCheck(rackStepsFit(row->stepArea, static_cast<int>(row->stepTicks.size()), row->getWidth()),
                              "steps do not fit" + atWidth);
        }
    }
}

} // namespace rack

void writeRackReviewImages(desktop::Workspace& workspace)
{
    const juce::File folder = reviewOutputFolder();
    // An empty File means that no review output was asked for, which is not a failure.
    if (folder == juce::File())
        return;
    const juce::String failed = "Could not write the Rack review image.";
    failRackCheck(folder.createDirectory().wasOk(), failed);
    for (const auto& [width, height] : {std::pair{1600, 928}, std::pair{1024, 700}}) {
        workspace.setSize(width, height);
        workspace.setActivePanel(8);
        workspace.refresh();
        // The refresh posted by the lines above must run before the sync and the snapshot, or the
        // image could show the rack as it was at the previous size.
        rack::waitForDeferredRefresh();
        workspace.trackRackPanel().sync();
        const juce::File file = folder.getChildFile("windows-rack-" + juce::String(width) + ".png");
        failRackCheck(
            writePngReplacing(
                file, [&] { return workspace.createComponentSnapshot(workspace.getLocalBounds(), true, 1.0f); }),
            failed);
    }
}

} // namespace velmora::selfchecks
