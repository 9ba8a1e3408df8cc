// A box knows where the window manager put it, also when a late window manager framed it
// in the top left corner first and moved the frame to the box's place afterwards without
// telling the box (seen under openbox on a loaded machine): the box stays over the main
// window when it is first painted and when it changes its size, and the program has it
// where the screen has it.

#include <gtest/gtest.h>

#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "tests/app/main_window_desk.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/corner_framing_manager.h"

namespace velmora {
namespace {

// Counts the paints of a component inside a window, in place of drawing it.
struct PaintCount final : juce::CachedComponentImage {
    int* count;
    explicit PaintCount(int* counter) : count(counter) {}
    void paint(juce::Graphics&) override { ++*count; }
    bool invalidateAll() override { return true; }
    bool invalidate(const juce::Rectangle<int>&) override { return true; }
    void releaseResources() override {}
};

TEST(UnderALateWindowManager, ABoxKnowsItsPlaceWhenItsFrameWasMovedThereAfterItCameUp)
{
    tests::MainWindowDesk desk;
    ASSERT_TRUE(desk.x.ready()) << "the display has no XTEST extension";
    ASSERT_TRUE(tests::pumpUntil([&] { return desk.window.isShowing(); }));
    tests::CornerFramingManager manager;
    ASSERT_TRUE(manager.ready()) << "another window manager has the test's display";
    const auto mainWindow = desk.x.screenBounds(desk.window);

    desk.ws().edit([](Song& song) { song.title = "Unsaved idea"; });
    desk.ws().performMainMenuCommand(1001); // New project: "Save this project?"
    // Framed before the program has painted the box, as a window manager at hand does.
    juce::AlertWindow* box = tests::modalAlert();
    ASSERT_NE(box, nullptr) << "the box is not up at once";
    manager.read();
    ASSERT_TRUE(manager.frames(*box));
    // The box's buttons are painted with it.
    juce::Component* button = nullptr;
    for (auto* child : box->getChildren())
        if (dynamic_cast<juce::TextButton*>(child) != nullptr)
            button = child;
    ASSERT_NE(button, nullptr);
    int paints = 0;
    button->setCachedComponentImage(new PaintCount(&paints));
    // Framed and shown in the corner: the program has read its place there, and painted.
    const juce::Point<int> corner(0, tests::CornerFramingManager::titleHeight);
    ASSERT_TRUE(tests::pumpUntil([&] {
        manager.read();
        return tests::modalAlert() == box && box->getScreenPosition() == corner && desk.x.screenPlace(*box) == corner
            && paints > 0;
    })) << "the box did not come up in the corner: "
        << box->getScreenPosition().toString() << ", on the screen " << desk.x.screenPlace(*box).toString()
        << ", painted " << paints;
    ASSERT_EQ(box->getName(), "Save this project?");
    juce::Component::SafePointer<juce::Component> asked(box);

    manager.placeFrames();
    const auto placed = desk.x.screenBounds(*box);
    EXPECT_TRUE(mainWindow.contains(placed))
        << "the box is at " << placed.toString() << ", not over the main window at " << mainWindow.toString();
    EXPECT_TRUE(tests::pumpUntil([&] {
        manager.read();
        return asked != nullptr && asked->getScreenPosition() == placed.getPosition();
    })) << "the program has the box at "
        << box->getScreenPosition().toString();
    // And leaves it there.
    for (int i = 0; i < 15; ++i) {
        tests::pumpFor(20);
        manager.read();
    }
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(desk.x.screenPlace(*box).toString(), placed.getPosition().toString()) << "the box went elsewhere";

    // A box that grows stays where it is.
    box->setSize(box->getWidth() + 40, box->getHeight());
    EXPECT_TRUE(tests::pumpUntil([&] {
        manager.read();
        return desk.x.screenBounds(*box).getWidth() == box->getWidth();
    }));
    const auto grown = desk.x.screenBounds(*box);
    EXPECT_EQ(grown.getPosition().toString(), placed.getPosition().toString()) << "it went elsewhere as it grew";
}

} // namespace
} // namespace velmora
