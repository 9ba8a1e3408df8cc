#pragma once

// Turning the stored track input assignments into the live configuration: the audio
// device's input interface and channels, the arrangement engine's audio input routes and
// the live engine's MIDI routing. Nothing is changed until every check passed, and an
// engine that refuses the new configuration gets the previous one back.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/arrangement/arrangement_engine.h"
#include "recording_rules/track_input_rules.h"

namespace velmora {

// What the application touches of the two engines; checks stand in fakes.
class TrackInputEngines {
public:
    virtual ~TrackInputEngines() = default;
    virtual bool isLoaded() = 0;
    virtual std::vector<AudioInputEndpoint> availableAudioInputs() = 0;
    virtual AudioDeviceSettings audioDeviceSettings() = 0;
    virtual void applyAudioDeviceSettings(const AudioDeviceSettings& settings) = 0;
    virtual std::vector<InputMonitoringStatus> inputMonitoringStatus() = 0;
    virtual void setTrackInputs(const std::vector<TrackInputAssignment>& routes) = 0;
    virtual std::string midiInputIdentifier() = 0;
    virtual std::vector<MidiInputRoute> midiInputRouting() = 0;
    virtual void setMidiInputRouting(const std::vector<MidiInputRoute>& routes) = 0;
    virtual void updateRetrospectiveMidiContext() = 0;
};

// The workspace's assignments and the lists they are checked against.
struct TrackInputs {
    AudioInputAssignments audio;
    MidiInputAssignments midi;
    std::vector<AudioInputEndpoint> endpoints; // cached; a self-check supplies its own
};

struct TrackInputContext {
    const Song* song = nullptr;
    std::uint64_t sessionIdentity = 0;
    std::string selectedTrackId;
    std::vector<std::string> midiDeviceIdentifiers;
    bool recording = false; // an armed-track take exists or the live engine records
    bool selfCheck = false; // keeps the cached endpoints as supplied
};

// Drops every assignment and switches the device input off: the two halves below. A
// workspace resets its recording settings and windows between them, so a device that
// refuses leaves no other project's settings or windows behind.
void resetTrackInputs(TrackInputEngines& engines, TrackInputs& inputs, std::uint64_t sessionIdentity);
void resetTrackInputAssignments(TrackInputs& inputs, std::uint64_t sessionIdentity);
void switchOffDeviceInput(TrackInputEngines& engines);

void applyTrackInputs(TrackInputEngines& engines, TrackInputs& inputs, const TrackInputContext& context,
                      bool applyDevice, bool routeArmed);

} // namespace velmora
