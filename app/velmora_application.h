#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

namespace velmora {
class ArrangementEngine;
class PluginCatalog;

// Opens the audio output for the engine with an empty arrangement and returns the
// output's status: the device name, or "No audio output device" when there is none
// (a machine without a sound card keeps running and says so).
std::string startAudioOutput(ArrangementEngine& engine);

// The application object: for now one empty main window that quits when closed.
class Application final : public juce::JUCEApplication {
public:
    const juce::String getApplicationName() override { return "Velmora"; }
    const juce::String getApplicationVersion() override { return "0.1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    class Window;

    Application();
    ~Application() override;

private:
    // The plug-in catalogue every engine asks before it loads a song's outside plug-ins.
    std::shared_ptr<PluginCatalog> catalog;
    std::unique_ptr<ArrangementEngine> engine;
    std::unique_ptr<Window> window;
};

class Application::Window final : public juce::DocumentWindow {
public:
    Window();
    void closeButtonPressed() override;
    void resized() override;
    // Shows the audio output's status along the bottom of the window.
    void showAudioStatus(const juce::String& text);
    juce::String audioStatus() const { return status.getText(); }

private:
    juce::Label status;
};
} // namespace velmora
