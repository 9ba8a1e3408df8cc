#include "app/velmora_application.h"

#include "app/arrangement_processor_factory.h"
#include "app/live_editor_host.h"
#include "engine/arrangement/arrangement_engine.h"
#include "model/song.h"
#include "plugins/plugin_catalog.h"
#include "plugins/plugin_format_host.h"

namespace velmora {
std::string startAudioOutput(ArrangementEngine& engine)
{
    try {
        Song silence;
        silence.arrangementBars = 1;
        engine.load(silence, true, 44100.0);
    } catch (const std::exception&) {
        // No usable output (no sound card, device busy): the program runs on without one.
    }
    return engine.outputDeviceStatus();
}

Application::Application() = default;
Application::~Application() = default;

void Application::initialise(const juce::String&)
{
    {
        const PluginFormatHostPtr host = makePluginFormatHost(); // the catalogue does not keep it
        catalog = std::make_shared<PluginCatalog>(*host, PluginCatalogOptions{});
    }
    installArrangementProcessorFactory([catalog = catalog] { return catalog->entries(); });
    window = std::make_unique<Window>();
    engine = std::make_unique<ArrangementEngine>();
    hostLiveEditorWindows(*engine);
    window->showAudioStatus(juce::String::fromUTF8(startAudioOutput(*engine).c_str()));
}

void Application::shutdown()
{
    engine.reset();
    window.reset();
    installArrangementProcessorFactory(); // lets the catalogue go before the program ends
    catalog.reset();
}

void Application::systemRequestedQuit()
{
    quit();
}

Application::Window::Window()
    : juce::DocumentWindow(
        "Velmora",
        juce::Desktop::getInstance().getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
        juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar(false);
    status.setJustificationType(juce::Justification::centredLeft);
    Component::addAndMakeVisible(status);
    setResizable(true, true);
    centreWithSize(1280, 800);
    setVisible(true);
}

void Application::Window::resized()
{
    juce::DocumentWindow::resized();
    const auto area = getLocalBounds().reduced(getBorderThickness().getLeft(), 0);
    status.setBounds(area.withTop(area.getBottom() - 24).withTrimmedBottom(getBorderThickness().getBottom()));
}

void Application::Window::showAudioStatus(const juce::String& text)
{
    status.setText(text, juce::dontSendNotification);
}

void Application::Window::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
} // namespace velmora
