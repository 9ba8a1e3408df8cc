#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace velmora
{
// The application object: for now one empty main window that quits when closed.
class Application final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Velmora"; }
    const juce::String getApplicationVersion() override { return "0.1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    class Window;

private:
    std::unique_ptr<Window> window;
};

class Application::Window final : public juce::DocumentWindow
{
public:
    Window();
    void closeButtonPressed() override;
};
} // namespace velmora
