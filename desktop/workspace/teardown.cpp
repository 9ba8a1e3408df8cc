// The workspace's end, in a fixed order: stop the timer and the job thread, close the
// windows and panels that show workspace state, keep the history and the layout while
// everything they read still exists, release the devices and the scan, and only then
// let the members go. From the first line on, menu commands, posted callbacks and
// timer duties see `closing` and return at once.

#include "desktop/panels/side_panels.h"
#include "desktop/piano_roll/live_keyboard.h"
#include "desktop/piano_roll/piano_keys.h"
#include "desktop/piano_roll/piano_roll_view.h"
#include "desktop/piano_roll/velocity_lane.h"
#include "desktop/steps/racks.h"
#include "desktop/timeline/timeline_view.h"
#include "desktop/timeline/tracks/track_list.h"
#include "desktop/workspace/controls/controls.h"
#include "desktop/workspace/midi_links/midi_links_port.h"
#include "desktop/workspace/workspace.h"
#include "desktop/workspace/home/start_page.h"
#include "persistence/persistence_service.h"

namespace velmora::desktop {

namespace {

void callQuietly(const std::function<void()>& step)
{
    if (!step)
        return;
    try {
        step();
    } catch (const std::exception&) {
        // Closing reports nothing; each step keeps what it could not change.
    }
}

} // namespace

Workspace::~Workspace()
{
    closing = true;
    if (isolated)
        recentProjectsOverride.deleteFile(); // a check leaves no file behind
    stopTimer();
    verticalBlankTicks.reset();
    // Cancels the running job and waits for it with the message loop alive in 5 ms
    // slices; its completion then finds the workspace closing and does nothing.
    jobs.shutDown();
    callQuietly(joins.closeEditorWindows);
    callQuietly(joins.resetAuditionRender);
    if (joins.releaseAudition)
        callQuietly([this] { joins.releaseAudition(0); });
    if (persistence != nullptr) {
        callQuietly(joins.recordHistoryAtClose);
        persistence.reset(); // finishes queued recovery work and joins its worker
    }
    callQuietly(joins.saveWorkspaceLayout); // while the panels and their windows still exist
    callQuietly(joins.closeRecordingWindows);
    callQuietly(joins.deleteDockPanels);
    callQuietly(joins.deleteKeyboardWindow);
    setLookAndFeel(nullptr);
    keyboardState.removeListener(this);
    liveEngine.reset();
    recorder.discardTake();
    engine.unload();
    pluginCatalog->cancelScan(); // a running scan winds down while the rest goes
    if (isolated) {
        pluginCatalog.reset(); // joins the scan before its private file goes
        catalogueOverride.deleteFile();
    }
    status.removeMouseListener(this);
    trackList.reset(); // its rows reach the workspace while they go
    timelineViewport.setViewedComponent(nullptr, false);
    pianoRollViewport.setViewedComponent(nullptr, false);
    if (mixerViewport != nullptr)
        mixerViewport->setViewedComponent(nullptr, false);
}

} // namespace velmora::desktop
