/*
 * Checks how a workspace closes: a running job is ended first, then the closing steps run in a
 * fixed order, and meanwhile no menu command or timer tick gets through. The tests replace the
 * callbacks in ws.joins and mainMenuCommands with recorders, call fixture.close(), and compare
 * what was recorded. Both keep a job running when the close begins, because the wait for that job
 * is where late events can arrive.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/live/audio_recorder.h"
#include "tests/desktop/open_workspace.h"

namespace velmora::tests {
namespace {

TEST(WorkspaceTeardown, ClosingEndsTheJobFirstThenEachStepInOrderAndLeavesNoFiles)
{
    DesktopWorkspace fixture;
    auto& ws = fixture.ws();
    std::vector<std::string> steps;
    // Builds a callback that records its name. The name is captured by value, since the parameter
    // is gone when the callback runs; the list is captured by reference.
    const auto step = [&steps](std::string name) { return [&steps, name] { steps.push_back(name); }; };
    // Atomic because the job sets it while the closing code reads it from another thread.
    std::atomic<bool> jobEnded{false};
    bool jobEndedBeforeSteps = false;
    bool completionRan = false;

    ws.mainMenuCommands = [&steps](int) { steps.push_back("menu command"); };
    ws.joins.closeEditorWindows = [&] {
        jobEndedBeforeSteps = jobEnded.load();
        steps.push_back("editor windows");
        // The expected list has no "menu command" entry, so a command that reached
        // mainMenuCommands at this point would fail the comparison.
        ws.performMainMenuCommand(1001); // a command posted before the close arrives now
    };
    ws.joins.resetAuditionRender = step("audition render");
    ws.joins.releaseAudition = [&steps](int generation) { steps.push_back("audition " + std::to_string(generation)); };
    ws.joins.recordHistoryAtClose = step("history"); // a check's workspace keeps no history
    ws.joins.saveWorkspaceLayout = step("layout");
    ws.joins.closeRecordingWindows = step("recording windows");
    ws.joins.deleteDockPanels = step("dock panels");
    ws.joins.deleteKeyboardWindow = [&] {
        steps.push_back("keyboard window");
        // Thrown after the step is recorded: close() must still return normally, and the files
        // must still be gone.
        throw std::runtime_error("A failing step does not stop the close.");
    };

    // A job that runs until it is asked to stop, and whose completion must never run.
    ws.runJob(
        "Long work",
        [&ws, &jobEnded] {
            while (!ws.isCancelRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Keeps the job alive for 30 ms after the cancel request. A close that only asked for
            // the stop, without waiting, would reach the first step with jobEnded still false.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            jobEnded.store(true);
        },
        [&completionRan] { completionRan = true; });

    AudioRecorderTestAccess::setDevice(ws.quickRecorder(), 48000.0, 1);
    AudioRecorderTestAccess::openTake(ws.quickRecorder());
    // Fetched before the close, like the recent projects file, so the checks afterwards need no
    // access to the workspace. Both files must exist first, or their absence later would prove
    // nothing.
    const auto takeFile = AudioRecorderTestAccess::heldPath(ws.quickRecorder());
    ASSERT_TRUE(std::filesystem::exists(takeFile));
    const juce::File recent = ws.recentProjectsFile();
    ASSERT_TRUE(recent.replaceWithText("{\"version\": 1, \"projects\": []}"));

    fixture.close();

    const std::vector<std::string> expected{"editor windows",    "audition render", "audition 0",     "layout",
                                            "recording windows", "dock panels",     "keyboard window"};
    EXPECT_EQ(steps, expected);
    EXPECT_TRUE(jobEndedBeforeSteps);
    EXPECT_FALSE(completionRan);
    EXPECT_FALSE(std::filesystem::exists(takeFile));
    EXPECT_FALSE(recent.exists());
}

TEST(WorkspaceTeardown, NothingTicksOrDispatchesOnceClosingBegan)
{
    DesktopWorkspace fixture;
    auto& ws = fixture.ws();
    int commands = 0;
    int ticks = 0;
    ws.mainMenuCommands = [&commands](int) { ++commands; };
    ws.joins.finishMidiLearnGestures = [&ticks](bool) { ++ticks; };
    // Shows that the timer is running and reaches this callback; otherwise an unchanged count
    // after the close would mean nothing.
    pumpUntil([&ticks] { return ticks > 1; });
    ASSERT_GT(ticks, 1);
    // The close pumps the message loop while it waits for the job: a menu command posted
    // meanwhile must find the workspace closing, and no tick may follow it.
    const auto released = fixture.holdJob();
    // Becomes null if the workspace is deleted before the posted call runs.
    juce::Component::SafePointer<desktop::Workspace> target(&ws);
    bool posted = false;
    int ticksWhenPosted = -1;
    // The call is posted after about 80 ms and the job released about 120 ms later, which leaves
    // the close time to deliver the call while it still waits.
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        // Runs on the message thread, where the ticks are counted too, so the plain variables need
        // no lock.
        juce::MessageManager::callAsync([&, target] {
            posted = true;
            ticksWhenPosted = ticks;
            if (target != nullptr)
                target->performMainMenuCommand(3001);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        released->store(true);
    });
    fixture.close();
    poster.join();
    // Without this, a call that never arrived would also leave the command count at 0.
    ASSERT_TRUE(posted);
    EXPECT_EQ(commands, 0);
    EXPECT_EQ(ticks, ticksWhenPosted);
}

} // namespace
} // namespace velmora::tests
