#pragma once

// JUCE's on-screen keyboard redraws the keys the shared keyboard state holds down from a
// private 20 Hz timer that it starts when it is made and never stops, so a keyboard that
// nobody sees (a hidden panel, a closed window) still wakes the message thread 20 times a
// second. This runs that timer only while the keyboard is showing.

#include <juce_audio_utils/juce_audio_utils.h>

namespace velmora::desktop {

// From now on the keyboard's redraw timer runs only while the keyboard is showing: its
// own visibility, its parents' and the window's; stopped at once when it is not. The
// watcher belongs to the keyboard and goes with it.
void runRedrawTimerOnlyWhileShowing(juce::MidiKeyboardComponent& keyboard);

// Whether the keyboard's redraw timer runs.
bool redrawTimerRuns(juce::MidiKeyboardComponent& keyboard);

} // namespace velmora::desktop
