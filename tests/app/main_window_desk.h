#pragma once

// The program's main window on the display, with a blank song open, and keys and clicks
// sent to it through the X server.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/velmora_application.h"
#include "desktop/workspace/workspace.h"
#include "patterns/legacy_migration.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/gui_session.h"
#include "tests/support/x_server_input.h"

namespace velmora::tests {

struct MainWindowDesk {
    GuiSession gui;
    Application application;
    Application::Window window{true};
    XServerInput x;

    MainWindowDesk()
    {
        // An output to play to: a click on the timeline prepares it.
        ws().arrangementEngine().useSyntheticDeviceType(
            std::make_unique<FakeDeviceType>(std::vector<std::string>{"Desk"}, 48000.0));
        ws().showStartPage(false);
        ws().session().open(makeBlankSong("", SongSettings{}), std::nullopt, true, nullptr, nullptr);
        ws().refresh();
    }
    ~MainWindowDesk()
    {
        while (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState(0);
        pumpFor(20);
    }
    MainWindowDesk(const MainWindowDesk&) = delete;
    MainWindowDesk& operator=(const MainWindowDesk&) = delete;

    desktop::Workspace& ws() { return window.workspace(); }
    // The window system's focus is in `window` (its own peer says so).
    static bool focusedWindow(juce::Component& window)
    {
        return window.getPeer() != nullptr && window.getPeer()->isFocused();
    }
};

} // namespace velmora::tests
