#include "app/velmora_application.h"

#include "tests/support/gui_session.h"

#include <gtest/gtest.h>

namespace velmora {
TEST(MainWindow, OpensTitledVelmoraInARealWindow)
{
    tests::GuiSession gui;
    {
        Application::Window window;
        EXPECT_EQ(window.getName(), juce::String("Velmora"));
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(window.isOnDesktop());
    }
}
} // namespace velmora

#include "engine/arrangement/arrangement_engine.h"
#include "tests/engine/engine_fixtures.h"

namespace velmora {
TEST(MainWindow, StartsWithoutASoundCardAndSaysThereIsNoOutput)
{
    tests::GuiSession gui;
    ArrangementEngine engine;
    engine.useSyntheticDeviceType(std::make_unique<tests::FakeDeviceType>(std::vector<std::string>{}, 48000.0));
    const std::string status = startAudioOutput(engine);
    EXPECT_EQ(status, "No audio output device");
    EXPECT_FALSE(engine.isLoaded());

    Application::Window window;
    window.showAudioStatus(juce::String(status));
    EXPECT_EQ(window.audioStatus(), juce::String("No audio output device"));
    EXPECT_TRUE(window.isVisible());
}

TEST(MainWindow, StartsWithWhateverOutputThisMachineHas)
{
    tests::GuiSession gui;
    ArrangementEngine engine;
    const std::string status = startAudioOutput(engine); // never throws, with or without a card
    EXPECT_FALSE(status.empty());
    EXPECT_EQ(engine.isLiveOutputReady(), status != "No audio output device");
}
} // namespace velmora
