/*
 * Runs the drum steps self-check on a real workspace and pins down two of its helpers, the
 * rectangle test and the simulated click. The click test stacks two components on a shown
 * workspace, so that one part of the target is covered and the rest is free.
 */
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "selfchecks/workspace/drum_piano_steps_check.h"
#include "tests/desktop/open_workspace.h"

namespace velmora::selfchecks {
namespace {

TEST(DrumPianoStepsCheck, PassesOnTheRealWorkspace)
{
    tests::GuiSession gui;
    EXPECT_NO_THROW(drumPianoStepsSmokeTest());
}

TEST(DrumPianoStepsCheck, RectanglesMeetOnlyWithAPositiveArea)
{
    struct Case {
        juce::Rectangle<float> a, b;
        bool meet;
    } const cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, true},
        {{0, 0, 10, 10}, {10, 0, 5, 5}, false}, // touching edges
        {{0, 0, 10, 10}, {2, 2, 0, 5}, false}, // no width
        {{0, 0, 10, 10}, {-5, -5, 20, 20}, true},
    };
    for (const Case& c : cases) {
        // Asked in both orders, because the answer must not depend on which rectangle comes first.
        EXPECT_EQ(rectanglesIntersect(c.a, c.b), c.meet);
        EXPECT_EQ(rectanglesIntersect(c.b, c.a), c.meet);
    }
}

TEST(DrumPianoStepsCheck, AClickOnACoveredTargetSendsNothing)
{
    tests::DesktopWorkspace desk;
    desk.openBlankSong();
    desk.ws().setSize(1024, 640);
    desk.show();
    struct Probe final : juce::Component {
        int presses = 0;
        void mouseDown(const juce::MouseEvent&) override { ++presses; }
    } probe, cover;
    desk.ws().addAndMakeVisible(probe);
    probe.setBounds(10, 10, 100, 100);
    // Added after the probe, so it lies on top and hides x 10 to 60 of the probe's 10 to 110.
    // Local x 20 is workspace x 30, which is covered; local x 80 is 90, which is free.
    desk.ws().addAndMakeVisible(cover);
    cover.setBounds(10, 10, 50, 100);
    try {
        clickDrumTarget(desk.ws(), probe, {20.0f, 20.0f});
        ADD_FAILURE() << "a covered point was clicked";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "A drum editing target is covered or outside its visible editor.");
    }
    EXPECT_EQ(probe.presses, 0);
    clickDrumTarget(desk.ws(), probe, {80.0f, 20.0f});
    EXPECT_EQ(probe.presses, 1);
    desk.ws().removeChildComponent(&probe);
    desk.ws().removeChildComponent(&cover);
}

} // namespace
} // namespace velmora::selfchecks
