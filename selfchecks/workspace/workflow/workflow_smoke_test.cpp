/*
 * Runs the workflow stages in a fixed order and writes one success line if no expectation throws.
 * The first stages share one workspace, shown in a window, and each continues from the document
 * the previous one left. That workspace's live session and engine are then shut down before the
 * remaining checks run; live capture and shutdown build workspaces of their own from the same
 * fixture.
 */
#include "selfchecks/workspace/workflow/workflow_smoke_test.h"

#include <memory>

#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "engine/live/live_engine.h"
#include "selfchecks/panels/loop_preview_check.h"
#include "selfchecks/workspace/workflow/workflow_support.h"

namespace velmora::selfchecks {

using desktop::Workspace;

namespace {

// The check's own top-level window; it shows the workspace without owning it.
class CheckWindow final : public juce::DocumentWindow {
public:
    CheckWindow(const juce::String& title, juce::Component& content)
        : juce::DocumentWindow(title, juce::Colours::black, 0, true)
    {
        // The window does not own the workspace, so the workspace has to outlive it. The false
        // argument keeps the window from resizing to its content; the next line sets the size.
        setContentNonOwned(&content, false);
        centreWithSize(1024, 640);
        setVisible(true);
    }
    // DocumentWindow expects an override that handles the button; doing nothing keeps the window
    // open for the whole check.
    void closeButtonPressed() override {}
};

} // namespace

void workflowSmokeTest(std::ostream& out)
{
    auto workspace = std::make_unique<Workspace>(true);
    Workspace& ws = *workspace;
    ws.stopRefreshTimer();
    ws.live().beginSyntheticSession();
    // The window goes before the workspace, on success and on failure alike.
    struct WindowHolder {
        std::unique_ptr<CheckWindow> window;
        ~WindowHolder() { window.reset(); }
    } holder;
    // The holder is declared after the workspace, so when an expectation throws, it is destroyed
    // first.
    holder.window = std::make_unique<CheckWindow>("Velmora workflow checks", ws);

    const Song fixture = workflow::makeWorkflowFixture();
    ws.session().open(fixture, std::nullopt, false, nullptr, nullptr);
    workflow::selectTrack(ws, 0);
    ws.refresh();
    ws.showStartPage(false);
    ws.arrangeLayout(0);
    // The stages take baselines such as undo counts, so the workspace has to be idle before the
    // first one starts.
    workflow::waitIdle(ws);

    workflow::folderCommandAndHistory(ws, fixture);
    workflow::folderRowsAndTakeRows(ws);
    // Comes last on this workspace because it ends with a different project open.
    workflow::recentMidiRecovery(ws, fixture);

    ws.live().reset();
    ws.arrangementEngine().unload();
    ws.recordHistoryAtClose();

    smokeTestLoopPreview();
    workflow::contextualGrooveChecks();
    workflow::livePresetCapture(fixture);
    workflow::shutdownWithAJob(fixture);

    out << "Workflow UI passed: accessible folder controls, hidden take rows, stale actions, original-destination "
           "recent MIDI, exact input clock, duplicate guard, cancellation/retry, separate portable recovery and safe "
           "worker shutdown."
        << std::endl;
    // Same order as on failure: the window still points to the workspace as its content.
    holder.window.reset();
    workspace.reset();
}

} // namespace velmora::selfchecks
