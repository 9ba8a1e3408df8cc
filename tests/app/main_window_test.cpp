#include "app/velmora_application.h"

#include "tests/support/gui_session.h"

#include <gtest/gtest.h>

namespace velmora
{
TEST (MainWindow, OpensTitledVelmoraInARealWindow)
{
    tests::GuiSession gui;
    {
        Application::Window window;
        EXPECT_EQ (window.getName(), juce::String ("Velmora"));
        EXPECT_TRUE (window.isVisible());
        EXPECT_TRUE (window.isOnDesktop());
    }
}
} // namespace velmora
