// The large icon of the program's warning, information and question boxes lies whole
// inside the box, in the column left of the text.

#include "app/velmora_application.h"

#include <cstdlib>
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "desktop/workspace/workspace.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/desktop/peer_clicks.h"
#include "tests/support/gui_session.h"
#include "tests/support/private_user_folders.h"

namespace velmora {
namespace {

// Null both when nothing is modal and when the modal component is of another type, so callers must
// wait for a non-null result before using it.
juce::AlertWindow* shownBox()
{
    return dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
}

// The box's rounded frame and its smoothing lie within this many pixels of its edge.
constexpr int frame = 4;

// Where the box's icon column (left of the text at x 81, above the buttons, clear of the
// rounded frame) is not the box's background: the icon's ink.
juce::Rectangle<int> iconInk(juce::AlertWindow& box)
{
    // The snapshot covers the box's local bounds, so pixel positions and the children's getY()
    // share one coordinate system.
    const juce::Image shot = box.createComponentSnapshot(box.getLocalBounds());
    const juce::Colour background = box.findColour(juce::AlertWindow::backgroundColourId);
    // Starting at the full height lets a box without buttons be scanned down to its bottom;
    // otherwise the highest button sets the limit.
    int buttonsTop = box.getHeight();
    for (auto* child : box.getChildren())
        if (dynamic_cast<juce::Button*>(child) != nullptr)
            buttonsTop = std::min(buttonsTop, child->getY());
    // Sums the three channel differences, so faint shading is ignored: 8 in each channel makes 24
    // and is still background, while 9, 8 and 8 make 25 and count as ink.
    const auto differs = [&](juce::Colour c) {
        return std::abs(c.getRed() - background.getRed()) + std::abs(c.getGreen() - background.getGreen())
            + std::abs(c.getBlue() - background.getBlue())
            > 24;
    };
    // Stays empty when no pixel differs; its zero position and size then fail the caller's checks.
    juce::Rectangle<int> ink;
    // Grows the bounding box one pixel at a time over columns 4 to 79, stopping two rows short of
    // the highest button.
    for (int y = frame; y < buttonsTop - 2; ++y)
        for (int x = frame; x < 80; ++x)
            if (differs(shot.getPixelAt(x, y)))
                ink = ink.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : ink.getUnion({x, y, 1, 1});
    return ink;
}

TEST(AlertIcon, TheBoxesDrawTheirIconWholeInsideThemselves)
{
    tests::GuiSession gui;
    tests::PrivateUserFolders user;
    Application application;
    application.initialise("");
    ASSERT_NE(application.mainWindow(), nullptr);
    auto& window = *application.mainWindow();
    auto& workspace = window.workspace();
    workspace.showStartPage(false);
    tests::pumpFor(100);

    // Declared outside the loop because its case only makes it modal; the box has to outlive that
    // lambda.
    juce::AlertWindow themed("Velmora", "A box in the workspace's theme.", juce::MessageBoxIconType::QuestionIcon,
                             &workspace);
    themed.addButton("OK", 0);
    themed.setLookAndFeel(&workspace.getLookAndFeel());
    struct Case {
        const char* name;
        std::function<void()> show;
    };
    // The cases run in this order against one application, so a later case sees the state an
    // earlier one left.
    const Case cases[] = {
        {"the workspace's warning",
         [&] {
             workspace.error(std::runtime_error(
                 "Audio output is unavailable. Choose a connected output in Audio / MIDI settings."));
         }},
        {"the status line's information",
         [&] {
             tests::clickThroughAt(workspace.statusLine(), {20.0f, 8.0f});
         }},
        {"the question before a new project",
         [&] {
             // The title is edited before Ctrl+N is sent, so the song has a change when the
             // new-project command arrives.
             workspace.edit([](Song& song) { song.title = "Night drive"; });
             window.getPeer()->handleKeyPress(juce::KeyPress('n', juce::ModifierKeys::ctrlModifier, 'n'));
         }},
        {"a question in the workspace's theme", [&] { themed.enterModalState(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.show();
        // Boxes may appear only after messages are handled, so the loop pumps until one is both
        // modal and showing; a snapshot before that could miss the icon.
        ASSERT_TRUE(tests::pumpUntil([] { return shownBox() != nullptr && shownBox()->isShowing(); }));
        auto& box = *shownBox();
        // Without an icon type there would be nothing to measure.
        ASSERT_NE(box.getAlertType(), juce::MessageBoxIconType::NoIcon);
        const juce::Rectangle<int> ink = iconInk(box);
        // The scan starts at 4, so ink beginning exactly there touches the edge of the scanned
        // area and may continue beyond it; the first ink column must be 5 or more.
        EXPECT_GT(ink.getX(), frame) << "cut off at the left edge: " << ink.toString();
        EXPECT_GT(ink.getY(), frame) << "cut off at the top edge: " << ink.toString();
        EXPECT_LE(ink.getRight(), 80) << ink.toString();
        // The minimum size catches a missing icon, whose ink is 0 wide, as well as one mostly
        // hidden.
        EXPECT_GE(ink.getWidth(), 40) << ink.toString();
        EXPECT_GE(ink.getHeight(), 40) << ink.toString();
        // The box must be gone before the next case, or shownBox() would find it again; the
        // pumping lets the dismissal finish.
        box.exitModalState(0);
        tests::pumpFor(50);
    }
    // The box is still alive during the shutdown below, so it first lets go of the look and feel
    // it borrowed from the workspace.
    themed.setLookAndFeel(nullptr);
    application.shutdown();
}

} // namespace
} // namespace velmora
