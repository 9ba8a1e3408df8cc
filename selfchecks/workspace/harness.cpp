/*
 * Supplies workspace checks with waiting, failure reporting, synthetic mouse events and review
 * images. The waits pump the message loop in short slices and test a condition between them, so
 * posted work can run while the check stands still; an IdleWait value decides which flags count
 * and how the limit is applied. Waiting and image functions report failure by throwing
 * std::runtime_error, except writePngReplacing, which returns false and leaves its callers to
 * throw. The image functions wait for the workspace first, so a snapshot is not taken while a job
 * is running.
 */
#include "selfchecks/workspace/harness.h"

#include <functional>
#include <stdexcept>

#include "app/main_menu.h"
#include "desktop/workspace/workspace.h"

namespace velmora::selfchecks {

namespace waits {
namespace {
// The two flags read as bare booleans at the calls: the first makes reaching the limit a failure,
// the second adds the panel refresh to what is waited for. So make(5, 10000, true, false, ...)
// runs 5 ms slices, fails at 10000 ms and ignores panels.
IdleWait make(int slice, std::uint32_t limit, bool reaches, bool panels, std::string sentence)
{
    IdleWait wait;
    wait.sliceMs = slice;
    wait.limitMs = limit;
    wait.failsAtLimit = reaches;
    wait.waitsForPanels = panels;
    wait.sentence = std::move(sentence);
    return wait;
}
IdleWait desktop()
{
    IdleWait wait = make(10, 30000, false, false, "Desktop preparation timed out: ");
    wait.timedOnlyWhileBusy = true;
    wait.form = IdleWait::Sentence::withJobLabel;
    return wait;
}
IdleWait timeline()
{
    // The sentence has no full stop because the flags and the closing punctuation are appended
    // when it is thrown.
    IdleWait wait = make(10, 10000, false, true, "Timeline test preparation timed out");
    wait.form = IdleWait::Sentence::withFlags;
    return wait;
}
} // namespace

// These hold strings and are built during start-up, so a global in another source file must not
// read them from its own initialiser.
const IdleWait desktopPreparation = desktop();
const IdleWait home = make(10, 15000, false, true, "Home preparation timed out.");
const IdleWait loopUi = make(10, 10000, false, true, "Loop UI preparation timed out.");
const IdleWait pianoTimeline = make(10, 10000, false, true, "Piano and timeline workflow: preparation timed out.");
const IdleWait sixtyBar = make(10, 10000, false, true, "Sixty-bar beat: preparation timed out.");
const IdleWait drumPianoSteps = make(5, 10000, true, false, "Drum Piano/Steps preparation timed out.");
const IdleWait bounceSelection = make(5, 10000, true, true, "Bounce selection test UI preparation timed out.");
const IdleWait timelineTest = timeline();
const IdleWait workflowUi = make(5, 30000, true, true, "Workflow UI operation timed out.");
const IdleWait feedbackRegression = make(5, 10000, true, false, "Feedback regression worker timed out.");

IdleWait inlineTakes(std::string sentence)
{
    // This wait fails when more than the limit has passed, so 19999 makes 20000 ms the first
    // failing value.
    IdleWait wait = make(3, 19999, false, false, std::move(sentence));
    wait.skipsSliceWhenIdle = true;
    return wait;
}
} // namespace waits

namespace {
bool isIdle(desktop::Workspace& workspace, const IdleWait& wait)
{
    return !workspace.isJobRunning() && !(wait.waitsForPanels && workspace.arePanelsRefreshing());
}

// Called at the moment of throwing, so the job label and flags describe the state that caused the
// timeout.
std::string failure(desktop::Workspace& workspace, const IdleWait& wait)
{
    switch (wait.form) {
    case IdleWait::Sentence::withJobLabel:
        return wait.sentence + workspace.lastJobLabel().toStdString();
    case IdleWait::Sentence::withFlags:
        return wait.sentence + " (busy=" + (workspace.isJobRunning() ? "1" : "0")
            + ", refreshingPanels=" + (workspace.arePanelsRefreshing() ? "1" : "0") + ").";
    case IdleWait::Sentence::fixed:
        break;
    }
    return wait.sentence;
}
} // namespace

void waitForWorkspaceIdle(desktop::Workspace& workspace, const IdleWait& wait)
{
    const std::uint32_t start = juce::Time::getMillisecondCounter();
    // Without this option at least one slice runs even for an idle workspace, giving messages that
    // are already posted a chance to start work before idleness is judged.
    if (wait.skipsSliceWhenIdle && isIdle(workspace, wait))
        return;
    for (;;) {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(wait.sliceMs);
        // Unsigned difference: the counter may wrap during a long run.
        const std::uint32_t elapsed = juce::Time::getMillisecondCounter() - start;
        // With a limit of 10000, an elapsed time of exactly 10000 fails under failsAtLimit and
        // still passes without it.
        const bool over = wait.failsAtLimit ? elapsed >= wait.limitMs : elapsed > wait.limitMs;
        // Here the limit counts only while a job runs, so a workspace found idle after the limit
        // still passes. A wait that also set waitsForPanels would have no limit on the panel
        // refresh.
        if (wait.timedOnlyWhileBusy) {
            if (over && workspace.isJobRunning())
                throw std::runtime_error(failure(workspace, wait));
            if (isIdle(workspace, wait))
                return;
            continue;
        }
        // The limit comes first, so flags that clear in the slice that passed it still fail.
        if (over)
            throw std::runtime_error(failure(workspace, wait));
        if (isIdle(workspace, wait))
            return;
    }
}

// This overload keeps a literal from being turned into a std::string each time a check passes.
void requireCheck(bool holds, const char* sentence)
{
    if (!holds)
        throw std::runtime_error(sentence);
}

void requireCheck(bool holds, const std::string& sentence)
{
    if (!holds)
        throw std::runtime_error(sentence);
}

void pumpMessagesUntil(const std::function<bool()>& done, int sliceMs, std::uint32_t limitMs,
                       const std::string& sentence)
{
    const std::uint32_t start = juce::Time::getMillisecondCounter();
    // The condition is tested before the limit and before any slice. One that already holds
    // returns without pumping, and one that becomes true during the slice that passed the limit
    // still succeeds.
    while (!done()) {
        // Unsigned difference: the counter may wrap during a long run.
        if (juce::Time::getMillisecondCounter() - start > limitMs)
            throw std::runtime_error(sentence);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(sliceMs);
    }
}

void waitWhileJobRuns(desktop::Workspace& workspace, int sliceMs, std::uint32_t limitMs, const std::string& sentence)
{
    // Panel refreshes are not considered; use waitForWorkspaceIdle where they matter.
    pumpMessagesUntil([&workspace] { return !workspace.isJobRunning(); }, sliceMs, limitMs, sentence);
}

void useApplicationMenus(desktop::Workspace& workspace)
{
    // The callbacks are stored in the workspace they point to, so the pointer stays good for as
    // long as they exist there.
    desktop::Workspace* menusOf = &workspace;
    workspace.mainMenuBuilder = [menusOf](int index) { return createMainMenu(*menusOf, index); };
    workspace.mainMenuCommands = [menusOf](int id) { performMainMenuCommand(*menusOf, id); };
}

juce::MouseEvent syntheticMouseEvent(juce::Component& component, juce::Point<float> position,
                                     juce::Point<float> downPosition, juce::ModifierKeys modifiers, int clicks)
{
    const juce::Time now = juce::Time::getCurrentTime();
    // Exact comparison, so even a fraction of a pixel makes the event a drag. Press time and event
    // time are the same value, so a handler sees no hold duration.
    const bool dragged = position.x != downPosition.x || position.y != downPosition.y;
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, modifiers, 1.0f, 0.0f, 0.0f,
                            0.0f, 0.0f, &component, &component, now, downPosition, now, clicks, dragged);
}

juce::File reviewOutputFolder()
{
    const juce::String path = juce::SystemStats::getEnvironmentVariable("VELMORA_REVIEW_OUTPUT", {});
    return path.isEmpty() ? juce::File() : juce::File(path);
}

bool writePngReplacing(const juce::File& file, const std::function<juce::Image()>& render)
{
    // A JUCE file stream opens an existing file at its end, so it must move to 0 before truncate,
    // which cuts at the current position. Otherwise the new image would follow the old bytes.
    juce::FileOutputStream stream(file, 32768);
    if (stream.failedToOpen() || !stream.setPosition(0) || stream.truncate().failed())
        return false;
    juce::PNGImageFormat png;
    // The image is rendered after truncation, so a failure from here on leaves the former image
    // already gone.
    if (!png.writeImageToStream(render(), stream))
        return false;
    // Up to 32768 bytes may still be buffered; flushing first lets the status include errors from
    // that last write.
    stream.flush();
    return stream.getStatus().wasOk();
}

namespace {
juce::Image snapshot(desktop::Workspace& workspace)
{
    return workspace.createComponentSnapshot(workspace.getLocalBounds(), true, 1.0f);
}
} // namespace

void writePanelReviewImage(desktop::Workspace& workspace, const juce::File& folder, int panel, int trackIndex,
                           const juce::String& fileName)
{
    // Panels other than 2 and 4 are explicitly collapsed, so the result does not depend on the
    // panel written before. All three changes come before the wait, so the work they start can
    // finish.
    workspace.setEditorExpanded(panel == 2 || panel == 4);
    workspace.selectTrack(trackIndex);
    workspace.setActivePanel(panel);
    waitForWorkspaceIdle(workspace, waits::desktopPreparation);
    // Taken before the file is opened, unlike in writeWorkspaceReviewImage, where the snapshot is
    // made once the file has been truncated.
    const juce::Image image = snapshot(workspace);
    if (!writePngReplacing(folder.getChildFile(fileName), [&] { return image; }))
        throw std::runtime_error("Could not write a UI review image.");
}

void writeWorkspaceReviewImage(desktop::Workspace& workspace, const juce::File& folder, const juce::String& fileName)
{
    waitForWorkspaceIdle(workspace, waits::desktopPreparation);
    if (!writePngReplacing(folder.getChildFile(fileName), [&] { return snapshot(workspace); }))
        throw std::runtime_error("Could not write compact workspace review image.");
}

} // namespace velmora::selfchecks
