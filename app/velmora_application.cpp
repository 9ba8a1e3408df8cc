#include "app/velmora_application.h"

namespace velmora
{
void Application::initialise (const juce::String&)
{
    window = std::make_unique<Window>();
}

void Application::shutdown()
{
    window.reset();
}

void Application::systemRequestedQuit()
{
    quit();
}

Application::Window::Window()
    : juce::DocumentWindow ("Velmora",
                            juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (false);
    setResizable (true, true);
    centreWithSize (1280, 800);
    setVisible (true);
}

void Application::Window::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
} // namespace velmora
