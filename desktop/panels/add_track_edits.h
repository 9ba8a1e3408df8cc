#pragma once

// The song edits behind the Browser's add buttons: a new MIDI instrument track with
// a sound and an empty four-bar pattern clip. Each changes the song only on success.

#include <functional>
#include <string>

#include <juce_core/juce_core.h>

#include "model/song.h"

namespace velmora::desktop {

struct AddedTrack {
    std::string trackId;
    std::string clipId;
};

// A track of the sound kind: "drumsynth", "808", "fmkeys", "polysynth",
// "samplerdrums" or any other built-in instrument kind (which factoryPresetState
// refuses when it does not know it).
AddedTrack addKindTrack(Song& song, const std::string& kind, const std::string& name);

// A track playing an instrument preset; "Choose an instrument preset for a new MIDI
// track." for an effect preset.
AddedTrack addPresetTrackTo(Song& song, const std::string& presetId);

// True when neither editor is busy; otherwise shows why in the status line.
bool canAddInstrument(bool soundEditorBusy, bool stepsEditorBusy,
                      const std::function<void(const juce::String&)>& status);

} // namespace velmora::desktop
