#pragma once

// What the side panels' checks share: one-sentence expectations, the document and
// undo snapshots a step is measured against, outside commits and fresh sessions.

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/workspace/workspace.h"
#include "model/song.h"

namespace velmora::selfchecks::panel_checks {

inline void expect(bool holds, const std::string& sentence)
{
    if (!holds)
        throw std::runtime_error(sentence);
}

// The document and the undo length before a step.
struct DocumentSnapshot {
    Song song;
    std::size_t undo = 0;

    static DocumentSnapshot of(desktop::Workspace& workspace)
    {
        return {workspace.session().document(), workspace.session().undoCount()};
    }
    bool unchangedIn(desktop::Workspace& workspace) const
    {
        return workspace.session().document() == song && workspace.session().undoCount() == undo;
    }
    bool oneUndoIn(desktop::Workspace& workspace) const { return workspace.session().undoCount() == undo + 1; }
};

// An edit made elsewhere: committed straight into the session with an empty label.
inline void commitOutside(desktop::Workspace& workspace, const std::function<void(Song&)>& change)
{
    auto& session = workspace.session();
    const EditContext context = session.beginEdit();
    Song copy = session.document();
    change(copy);
    session.commit(std::move(copy), context, {});
}

// A new session of the song without a path: a new identity and an empty history.
inline void openAsNewSession(desktop::Workspace& workspace, Song song)
{
    workspace.session().open(std::move(song), std::nullopt, false, nullptr, nullptr);
}

inline juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

// Runs the message loop in slices until `done` holds; false once `limitMs` passed.
inline bool pumpUntil(const std::function<bool()>& done, int sliceMs, double limitMs)
{
    const double start = juce::Time::getMillisecondCounterHiRes();
    while (!done()) {
        if (juce::Time::getMillisecondCounterHiRes() - start > limitMs)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(sliceMs);
    }
    return true;
}

} // namespace velmora::selfchecks::panel_checks
