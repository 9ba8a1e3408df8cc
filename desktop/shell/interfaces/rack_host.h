#pragma once

// What the Steps rows' auditions and the Rack need of the workspace beyond the other
// hosts: pressing one live note, and adding a ready-made instrument track.

#include <string>

#include <juce_core/juce_core.h>

namespace velmora::desktop {

class RackHost {
public:
    virtual ~RackHost() = default;

    // Presses a note on the track that receives live MIDI input.
    virtual void pressLiveNote(int, int) {}
    // The Browser's add command: an instrument kind and a track name, as one edit.
    virtual void addRackTrack(const std::string&, const std::string&) {}
    // Loads one dropped audio file into the selected kit's pad of that note as one
    // undo step, or throws the refusal sentence.
    virtual void dropSampleOnDrumRow(const juce::StringArray&, int) {}
    // The track menu of the timeline's track headers, for that track.
    virtual void showTrackMenuAt(int) {}
};

} // namespace velmora::desktop
