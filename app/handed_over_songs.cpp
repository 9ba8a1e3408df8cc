#include "app/handed_over_songs.h"

#include <utility>

namespace velmora {

namespace {
// Often enough that a song follows the one before at once, to a person's eye.
constexpr int lookAgainMilliseconds = 50;
} // namespace

HandedOverSongs::HandedOverSongs(std::function<bool()> ready_, std::function<void(const juce::String&)> open_)
    : ready(std::move(ready_)), open(std::move(open_))
{}

HandedOverSongs::~HandedOverSongs()
{
    stopTimer();
}

void HandedOverSongs::keep(const juce::String& commandLine)
{
    kept.push_back(commandLine);
}

void HandedOverSongs::goOn()
{
    // Each open may start a job or ask a question, after which the window is not ready.
    while (!kept.empty() && ready()) {
        const juce::String next = kept.front();
        kept.pop_front();
        open(next);
    }
    if (kept.empty())
        stopTimer();
    else if (!isTimerRunning())
        startTimer(lookAgainMilliseconds);
}

void HandedOverSongs::timerCallback()
{
    goOn();
}

} // namespace velmora
