// Without a window manager, the area of the main window that a closed window uncovers is
// painted again at once, as the screen shows it: a message box, a dialog with a title bar
// and a pop-up menu, each closed with Escape typed through the X server.

#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "desktop/workspace/workspace.h"
#include "tests/app/main_window_desk.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/setup_skip.h"
#include "tests/support/x11_properties.h"
#include "tests/support/x_server_input.h"

namespace velmora {
namespace {

using tests::MainWindowDesk;
namespace xkeys = tests::xkeys;

// Whether the screen shows, in `area` (screen coordinates, one pixel a unit on the
// test's display), what the window paints there. Text edges may come out a shade apart
// between a whole paint and the paint of a part, so a pixel counts as shown within a few
// levels a channel, and a hundredth of the area may differ (a closed window's picture
// differs nearly everywhere).
bool screenShowsWindow(const tests::X11PropertyReader& x11, juce::Component& window, juce::Rectangle<int> area)
{
    const auto local = area.getIntersection(window.getScreenBounds()) - window.getScreenPosition();
    if (local.isEmpty())
        return false;
    const juce::Image painted = window.createComponentSnapshot(local, true, 1.0f);
    const auto shown = x11.screenPixels(local.getX() + window.getScreenX(), local.getY() + window.getScreenY(),
                                        local.getWidth(), local.getHeight());
    if (shown.size() != static_cast<std::size_t>(local.getWidth() * local.getHeight()))
        return false;
    const juce::Image::BitmapData pixels(painted, juce::Image::BitmapData::readOnly);
    const auto near = [](juce::uint32 a, juce::uint32 b) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(static_cast<int>((a >> shift) & 0xffu) - static_cast<int>((b >> shift) & 0xffu)) > 24)
                return false;
        return true;
    };
    std::size_t differing = 0;
    for (int y = 0; y < local.getHeight(); ++y)
        for (int x = 0; x < local.getWidth(); ++x)
            if (!near(pixels.getPixelColour(x, y).getARGB(), shown[static_cast<std::size_t>(y * local.getWidth() + x)]))
                ++differing;
    return differing * 100 < shown.size();
}

TEST(WithoutAWindowManager, TheAreaAClosedWindowUncoveredIsPaintedAtOnce)
{
    MainWindowDesk desk;
    tests::X11PropertyReader x11;
    if (!x11.ready() || !desk.x.ready())
        VELMORA_SKIP_WITHOUT_SETUP() << "needs an X display with the XTEST extension";
    desktop::Workspace& ws = desk.ws();
    juce::Component& window = desk.window;
    // The pointer away in the screen's corner, where nothing of the test comes.
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    desk.x.moveTo(screen.getBottomRight() - juce::Point<int>(1, 1));
    const auto centre = ws.getScreenBounds().getCentre();

    struct Case {
        const char* name;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"a message box",
         [&] {
             juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                              .withIconType(juce::MessageBoxIconType::QuestionIcon)
                                              .withTitle("Save this project?")
                                              .withMessage("Save your changes before continuing.")
                                              .withButton("Save")
                                              .withButton("Discard")
                                              .withButton("Cancel")
                                              .withAssociatedComponent(&ws),
                                          nullptr);
         }},
        {"a dialog with a title bar",
         [&] {
             auto* content = new juce::Label({}, "Tempo and time signature");
             content->setSize(420, 220);
             juce::DialogWindow::LaunchOptions options;
             options.dialogTitle = "Tempo and time signature";
             options.content.setOwned(content);
             options.componentToCentreAround = &ws;
             options.useNativeTitleBar = true;
             options.launchAsync();
         }},
        {"a pop-up menu",
         [&] {
             juce::PopupMenu menu;
             for (const char* item : {"Blank studio", "Templates", "Factory demos"})
                 menu.addItem(item, [] {});
             menu.showMenuAsync(
                 juce::PopupMenu::Options().withTargetScreenArea(juce::Rectangle<int>(centre.x, centre.y, 1, 1)));
         }},
    };
    // Whether the closing window's last events reach the program before or after it has
    // destroyed the window varies from one closing to the next: three rounds.
    for (int round = 1; round <= 3; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            // The window's picture is on the screen before anything opens.
            ASSERT_TRUE(tests::pumpUntil([&] { return screenShowsWindow(x11, window, ws.getScreenBounds()); }))
                << "the main window's picture is not on the screen";
            c.open();
            juce::Component::SafePointer<juce::Component> opened;
            ASSERT_TRUE(tests::pumpUntil([&] {
                opened = juce::Component::getCurrentlyModalComponent();
                return opened != nullptr && opened->isShowing();
            }));
            const juce::Rectangle<int> area = opened->getScreenBounds();
            ASSERT_TRUE(tests::pumpUntil([&] { return !screenShowsWindow(x11, window, area); }))
                << "its picture never covered the main window";
            desk.x.tap(xkeys::escape);
            ASSERT_TRUE(tests::pumpUntil([&] { return opened == nullptr; })) << "Escape did not close it";
            EXPECT_TRUE(tests::pumpUntil([&] { return screenShowsWindow(x11, window, area); }))
                << "its picture stayed on the main window at " << area.toString();
        }
    }
}

} // namespace
} // namespace velmora
