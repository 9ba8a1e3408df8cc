#pragma once

// Clicks at a point of a component through its window's peer, as a real mouse press
// arrives, and the point of the piano roll where a note of a pitch starts at a tick.

#include <juce_gui_basics/juce_gui_basics.h>

#include "desktop/piano_roll/piano_roll_view.h"

namespace velmora::tests {

// Moves there, then presses and releases the left button `clicks` times, 80 ms apart
// (read as a double-click when twice); separate calls are never read as one.
inline void clicksThroughAt(juce::Component& target, juce::Point<float> local, int clicks)
{
    auto* peer = target.getPeer();
    if (peer == nullptr)
        return;
    const auto at = peer->getComponent().getLocalPoint(&target, local);
    static juce::int64 clock = juce::Time::currentTimeMillis();
    clock += 1000;
    const auto send = [&](juce::ModifierKeys mods, juce::int64 later) {
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                               juce::MouseInputSource::defaultPressure, 0.0f, clock + later);
    };
    send({}, 0);
    for (int click = 0; click < clicks; ++click) {
        send(juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 10 + 80 * click);
        send({}, 40 + 80 * click);
    }
    clock += 80 * clicks;
}

// Moves there, presses and releases the left button; never read as a double-click.
inline void clickThroughAt(juce::Component& target, juce::Point<float> local)
{
    clicksThroughAt(target, local, 1);
}

// Just inside the cell of `pitch` at `tick`, in the piano roll's own coordinates.
inline juce::Point<float> pianoRollPoint(desktop::PianoRollView& roll, std::int64_t tick, int pitch)
{
    const int row = roll.rowHeight();
    return {static_cast<float>(static_cast<double>(tick) * roll.pixelsPerTick()) + 1.0f,
            static_cast<float>((127 - pitch) * row + row / 2)};
}

} // namespace velmora::tests
