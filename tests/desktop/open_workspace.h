#pragma once

// An isolated workspace shown on the desktop, so that its own buttons and keys arrive
// through the window's peer. Closing it first dismisses any box left open.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "desktop/workspace/workspace.h"
#include "model/song.h"
#include "patterns/legacy_migration.h"
#include "tests/desktop/desktop_fixtures.h"
#include "tests/support/gui_session.h"

namespace velmora::tests {

struct DesktopWorkspace {
    GuiSession gui;
    std::unique_ptr<desktop::Workspace> workspace = std::make_unique<desktop::Workspace>(true);

    // A check's workspace opens on Home as the desktop's does; the tests drive the editors.
    DesktopWorkspace() { workspace->showStartPage(false); }
    DesktopWorkspace(const DesktopWorkspace&) = delete;
    DesktopWorkspace& operator=(const DesktopWorkspace&) = delete;
    ~DesktopWorkspace() { close(); }

    void show()
    {
        workspace->addToDesktop(0);
        workspace->setVisible(true);
    }
    // Tables of cases are written for the blank song's tracks, not the starter song's.
    void openBlankSong()
    {
        workspace->session().open(makeBlankSong("", SongSettings{}), std::nullopt, true, nullptr, nullptr);
        workspace->refresh();
    }
    // Safe to call more than once; a fixture whose callbacks reach its own members
    // closes the workspace before those members go.
    void close()
    {
        if (workspace == nullptr)
            return;
        while (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState(0);
        pumpFor(20);
        workspace.reset();
    }

    desktop::Workspace& ws() { return *workspace; }
    juce::String status() { return workspace->statusLine().getText(); }
    // Holds the job thread until the returned flag is set, so that editing is refused meanwhile.
    std::shared_ptr<std::atomic<bool>> holdJob()
    {
        auto released = std::make_shared<std::atomic<bool>>(false);
        workspace->runJob("Holding",
                          [released] {
                              while (!released->load())
                                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
                          },
                          {});
        return released;
    }
};

} // namespace velmora::tests
