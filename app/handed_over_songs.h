#pragma once

// The command lines later starts handed to this copy, kept until its window can take each:
// while "Start Velmora safely?" waits there is no window yet, and the workspace drops an
// open that comes while it works (an open, a save, a take) and keeps only one that waits
// for a question. They go to the window one at a time, each after the one before has asked
// what it asks and done its work, so every song handed over opens, with its own questions.

#include <deque>
#include <functional>

#include <juce_events/juce_events.h>

namespace velmora {

class HandedOverSongs final : private juce::Timer {
public:
    // `ready` says whether the window may take the next command line now; `open` hands it
    // over (the window is raised and the project it names opened). Both on the message thread.
    HandedOverSongs(std::function<bool()> ready, std::function<void(const juce::String&)> open);
    ~HandedOverSongs() override;
    HandedOverSongs(const HandedOverSongs&) = delete;
    HandedOverSongs& operator=(const HandedOverSongs&) = delete;

    void keep(const juce::String& commandLine);
    // Hands over what waits while the window is ready, and looks again shortly while any waits.
    void goOn();
    // Those not handed over yet, oldest first.
    const std::deque<juce::String>& waiting() const noexcept { return kept; }

private:
    void timerCallback() override;

    std::function<bool()> ready;
    std::function<void(const juce::String&)> open;
    std::deque<juce::String> kept;
};

} // namespace velmora
