#include "app/velmora_application.h"

#include <iostream>

#include "app/arrangement_processor_factory.h"
#include "app/command_line.h"
#include "app/live_editor_host.h"
#include "app/single_instance.h"
#include "desktop/workspace/workspace.h"
#include "engine/arrangement/arrangement_engine.h"
#include "instruments/outside_plugin_policy.h"
#include "model/song.h"
#include "selfchecks/self_check_dispatch.h"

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

void Application::initialise(const juce::String& commandLine)
{
    // Every engine of the program, the self-checks' included, loads a song's outside
    // plug-ins only when the desktop's catalogue lists them as scanned, ready and
    // unchanged; before the desktop exists that catalogue is empty.
    installArrangementProcessorFactory([this] {
        return window != nullptr ? window->workspace().catalogue().entries() : std::vector<PluginCatalogEntry>{};
    });
    const SelfCheck check = chooseSelfCheck(commandLine);
    if (check != SelfCheck::none) {
        try {
            runSelfCheck(check, commandLine, std::cout);
            setApplicationReturnValue(0);
        } catch (const std::exception& failure) {
            std::cerr << failure.what() << std::endl;
            setApplicationReturnValue(1);
        }
        quit();
        return;
    }
    try {
        instance = std::make_unique<SingleInstance>(commandLine.toStdString(), [](std::string text) {
            juce::MessageManager::callAsync([text = std::move(text)] {
                if (auto* application = dynamic_cast<Application*>(juce::JUCEApplicationBase::getInstance()))
                    application->anotherInstanceStarted(juce::String::fromUTF8(text.c_str()));
            });
        });
    } catch (const std::exception& failure) {
        // Without the hand-off the desktop still starts; a second copy may then run too.
        std::cerr << failure.what() << std::endl;
    }
    if (instance != nullptr && instance->role() == SingleInstance::Role::handedOff) {
        setApplicationReturnValue(0);
        quit();
        return;
    }
    startDesktop(commandLine);
}

void Application::startDesktop(const juce::String& commandLine)
{
    setOutsidePluginsAllowed(true);
    window = std::make_unique<Window>(true);
    auto& workspace = window->workspace();
    hostLiveEditorWindows(workspace.arrangementEngine());
    startAudioOutput(workspace.arrangementEngine());
    workspace.runGuarded([&] { workspace.updateEngine(); });
    openCommandLineFile(commandLine);
}

void Application::openCommandLineFile(const juce::String& commandLine)
{
    lastRequestedProject = commandLineProject(commandLine);
}

void Application::anotherInstanceStarted(const juce::String& commandLine)
{
    if (window == nullptr)
        return;
    window->toFront(true);
    openCommandLineFile(commandLine);
}

void Application::shutdown()
{
    instance.reset(); // no further hand-offs are posted
    window.reset();
}

void Application::systemRequestedQuit()
{
    if (window == nullptr) {
        quit();
        return;
    }
    window->workspace().requestClose([] {
        if (auto* application = juce::JUCEApplicationBase::getInstance())
            application->quit();
    });
}
} // namespace velmora
