/*
 * Checks the waits, synthetic mouse events and review images that the self checks share. The waits
 * run against a workspace that is idle, then held busy by a job, then released, and each failure
 * is compared as a sentence through one helper that turns an exception into its text. Images are
 * written to a temporary folder and read back, and a folder that does not exist must give an
 * error.
 */
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "selfchecks/workspace/harness.h"
#include "tests/desktop/open_workspace.h"

namespace velmora::selfchecks {
namespace {

// Gives the message of the runtime_error that the action throws, or an empty string when it throws
// nothing, so comparing with "" means that it passed. An exception of another kind is not caught
// here and fails the test.
std::string failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

TEST(SelfCheckHarness, AnIdleWorkspacePassesEveryWaitAndABusyOneFailsWithItsSentence)
{
    tests::DesktopWorkspace desk;
    desk.openBlankSong();
    const IdleWait variants[] = {waits::desktopPreparation,
                                 waits::home,
                                 waits::loopUi,
                                 waits::pianoTimeline,
                                 waits::sixtyBar,
                                 waits::drumPianoSteps,
                                 waits::bounceSelection,
                                 waits::timelineTest,
                                 waits::workflowUi,
                                 waits::feedbackRegression,
                                 waits::inlineTakes("Inline takes did not settle.")};
    for (const IdleWait& wait : variants)
        EXPECT_EQ(failureOf([&] { waitForWorkspaceIdle(desk.ws(), wait); }), "") << wait.sentence;

    // The same variants with a short limit, while a job holds the workspace.
    const auto held = desk.holdJob();
    // The job keeps the workspace busy until the flag behind `held` is set to true, so each wait
    // in this part has to run out.
    struct Case {
        IdleWait wait;
        std::string sentence;
    };
    const Case cases[] = {
        {waits::desktopPreparation, "Desktop preparation timed out: Holding"},
        {waits::timelineTest, "Timeline test preparation timed out (busy=1, refreshingPanels=0)."},
        {waits::home, "Home preparation timed out."},
        {waits::inlineTakes("Inline takes did not settle."), "Inline takes did not settle."},
    };
    // Each case is taken by value, so the 40 ms limit goes into a copy and the shared variants
    // keep their own limits for the wait after the job is released.
    for (Case c : cases) {
        c.wait.limitMs = 40;
        EXPECT_EQ(failureOf([&] { waitForWorkspaceIdle(desk.ws(), c.wait); }), c.sentence);
    }
    held->store(true);
    EXPECT_EQ(failureOf([&] { waitForWorkspaceIdle(desk.ws(), waits::desktopPreparation); }), "");
}

TEST(SelfCheckHarness, BoundedWaitsReturnOnceTheirConditionHoldsAndOtherwiseFailWithTheirSentence)
{
    EXPECT_EQ(failureOf([] { requireCheck(true, "Held."); }), "");
    EXPECT_EQ(failureOf([] { requireCheck(false, "Not held."); }), "Not held.");
    EXPECT_EQ(failureOf([] { requireCheck(false, std::string("Built ") + "sentence."); }), "Built sentence.");

    tests::DesktopWorkspace desk;
    desk.openBlankSong();
    // Posted work runs inside the wait, so a condition it sets ends the wait.
    auto posted = std::make_shared<bool>(false);
    // The callback holds its own share of the flag, so it would still write to live memory if it
    // ran after the test had given up on it.
    juce::MessageManager::callAsync([posted] { *posted = true; });
    EXPECT_EQ(failureOf([&] { pumpMessagesUntil([posted] { return *posted; }, 2, 5000, "Never ran."); }), "");
    EXPECT_EQ(failureOf([] { pumpMessagesUntil([] { return false; }, 2, 30, "Gave up."); }), "Gave up.");

    const auto held = desk.holdJob();
    EXPECT_EQ(failureOf([&] { waitWhileJobRuns(desk.ws(), 2, 30, "Job still running."); }), "Job still running.");
    // Until this line the job cannot end, which is what makes the failure above certain; after it
    // the same wait must return without a sentence.
    held->store(true);
    EXPECT_EQ(failureOf([&] { waitWhileJobRuns(desk.ws(), 2, 10000, "Job still running."); }), "");
}

TEST(SelfCheckHarness, ASyntheticEventIsADragWheneverItMovedAtAll)
{
    tests::GuiSession gui;
    juce::Component target;
    const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
    const auto still = syntheticMouseEvent(target, {10.0f, 5.0f}, {10.0f, 5.0f}, left);
    EXPECT_FALSE(still.mouseWasDraggedSinceMouseDown());
    EXPECT_EQ(still.getNumberOfClicks(), 1);
    EXPECT_EQ(still.eventComponent, &target);
    EXPECT_FLOAT_EQ(still.pressure, 1.0f);
    // A quarter of a pixel is enough here, while a real JUCE mouse source reports a drag only
    // after a larger movement. The next line checks the same for half a pixel downwards or
    // upwards, through the callable form.
    EXPECT_TRUE(syntheticMouseEvent(target, {10.25f, 5.0f}, {10.0f, 5.0f}, left).mouseWasDraggedSinceMouseDown());
    EXPECT_TRUE(SyntheticMouse(target)({10.0f, 5.0f}, {10.0f, 4.5f}, left).mouseWasDraggedSinceMouseDown());
    const auto twice = syntheticMouseEvent(target, {1.0f, 1.0f}, {1.0f, 1.0f}, {}, 2);
    EXPECT_EQ(twice.getNumberOfClicks(), 2);
    EXPECT_EQ(twice.mods.getRawFlags(), 0);
}

TEST(SelfCheckHarness, AReviewImageReplacesAnOlderFileAndAMissingFolderFails)
{
    tests::DesktopWorkspace desk;
    desk.openBlankSong();
    desk.ws().setSize(900, 600);
    const juce::File folder = juce::File::createTempFile("review");
    ASSERT_TRUE(folder.createDirectory());
    const juce::File image = folder.getChildFile("windows-compact.png");
    // The old file is 4 << 20 = 4194304 bytes, far more than the picture needs. Writing over its
    // start without cutting the rest would still decode as a good image, so the size is checked as
    // well as the pixels.
    ASSERT_TRUE(image.replaceWithText(juce::String::repeatedString("x", 4 << 20)));

    writeWorkspaceReviewImage(desk.ws(), folder, "windows-compact.png");
    std::unique_ptr<juce::FileInputStream> in = image.createInputStream();
    const juce::Image read = juce::PNGImageFormat().decodeImage(*in);
    EXPECT_EQ(read.getWidth(), 900);
    EXPECT_EQ(read.getHeight(), 600);
    EXPECT_LT(image.getSize(), 4 << 20) << "the old bytes were truncated";

    writePanelReviewImage(desk.ws(), folder, 4, 0, "windows-audio.png");
    EXPECT_TRUE(desk.ws().isEditorExpanded());
    // The order matters: the call with 4 has left the editor expanded, so this one with 3 shows
    // that it is collapsed again.
    writePanelReviewImage(desk.ws(), folder, 3, 0, "windows-mixer.png");
    EXPECT_FALSE(desk.ws().isEditorExpanded());

    // Only the path is made here, not the folder. Both writers must fail with their own sentence
    // and must not create it, as the check after them shows.
    const juce::File missing = folder.getChildFile("not-here");
    EXPECT_EQ(failureOf([&] { writePanelReviewImage(desk.ws(), missing, 3, 0, "a.png"); }),
              "Could not write a UI review image.");
    EXPECT_EQ(failureOf([&] { writeWorkspaceReviewImage(desk.ws(), missing, "a.png"); }),
              "Could not write compact workspace review image.");
    EXPECT_FALSE(missing.exists());
    folder.deleteRecursively();
}

} // namespace
} // namespace velmora::selfchecks
