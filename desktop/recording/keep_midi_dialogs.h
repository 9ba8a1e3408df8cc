#pragma once

// The two boxes of a finished MIDI take: the note that a take was kept with a caveat,
// and the offer for a take that could not be placed.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

// "MIDI take retained": an information box with one button; closing it does nothing.
void showMidiTakeRetainedNote(juce::Component* parent, const juce::String& text);

// "Keep recorded MIDI": "Save recovery project" (1), "Retry placement" (2) and "Keep in
// memory" (0, also for closing the box otherwise), asynchronously.
void showKeepRecordedMidi(juce::Component* parent, const juce::String& text, std::function<void(int)> chosen);

} // namespace velmora::desktop
