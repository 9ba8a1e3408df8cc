#pragma once

// The commands of the toolbar and piano-roll header whose work belongs to the
// timeline, piano roll, side panels, instruments and live keyboard. Each
// area fills its own entries on the workspace; an empty entry does nothing, as a
// command whose precondition fails.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::desktop {

struct ControlHooks {
    // Piano roll.
    std::function<void(bool all)> quantizePianoNotes;
    std::function<void()> showPatternMenu;
    std::function<void(bool fromKeyboard)> showPianoToolsMenu;
    std::function<void()> snapSelectedNotesToScale;
    std::function<void()> showRandomVelocity;
    std::function<void()> layoutPianoToolbar;
    std::function<void(juce::Graphics&)> paintPianoRuler;
    std::function<bool(juce::Point<int> surfacePosition)> isInPianoRuler;
    std::function<void(int x)> seekPianoRuler;
    std::function<void(bool visible)> setKeyboardVisible;
    std::function<bool()> keyboardVisible;
    // Timeline.
    std::function<void()> showTempoMenu;
    std::function<void()> showMarkerMenu;
    std::function<void()> showTempoTools;
    std::function<void()> makeSelectedClipUnique;
    std::function<void()> showTrackMenu;
    std::function<void(juce::Component* target)> showClipMenu;
    // Instruments, effects and devices.
    std::function<void(int trackIndex, juce::Component* target)> showInstrumentMenuFor;
    std::function<void(bool add)> showEffects;
    // MIDI learn of the level (0) and pan (1) sliders for a track.
    std::function<void(int action, const std::string& trackId, juce::Component* slider)> showMidiLearnMenu;
    // The transport readouts: the position display changed.
    std::function<void()> updateTransportReadouts;
};

} // namespace velmora::desktop
