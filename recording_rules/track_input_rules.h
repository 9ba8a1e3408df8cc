#pragma once

// The MIDI side of the track input assignments, and the per-track states that both
// sides derive from the assignments and the song before they are applied.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/controls/audio_input_endpoints.h"
#include "engine/live/live_engine.h"
#include "recording_rules/track_audio_input.h"

namespace velmora {

enum class MidiInputSource : std::int32_t { DefaultInput = 0, Device = 1, ComputerKeyboard = 2 };

struct MidiInputAssignment {
    bool armed = false;
    InputMonitoringMode monitoring = InputMonitoringMode::Auto;
    MidiInputSource source = MidiInputSource::DefaultInput;
    std::string device; // with source Device only
    std::int32_t channel = 0; // 0 = All, 1-16

    bool operator==(const MidiInputAssignment&) const = default;
};

struct MidiInputAssignments {
    std::uint64_t sessionIdentity = 0;
    std::map<std::string, MidiInputAssignment> entries;
};

struct AudioInputInterface {
    std::string identifier;
    std::string name;
    std::int32_t channelCount = 0;
};

struct AudioInputState {
    std::string track;
    std::string interface;
    std::int32_t firstChannel = -1;
    std::int32_t secondChannel = -1;
    bool armed = false;
    InputMonitoringMode monitoring = InputMonitoringMode::Off;
    bool monitorWanted = false;
    std::string problem{}; // empty: nothing keeps the track from taking audio input
    bool monitorActive = false;
};

struct MidiInputState {
    std::string track;
    bool armed = false;
    InputMonitoringMode monitoring = InputMonitoringMode::Auto;
    std::int32_t channel = 0;
    std::string resolvedDevice;
    MidiInputSource resolvedSource = MidiInputSource::ComputerKeyboard;
    bool deviceAvailable = false;
    std::string inputProblem;
    std::string armProblem;
    std::string disconnectedProblem;
    bool armActive = false;
    bool monitorActive = false;
};

std::string midiInputBlocker(const Song& song, const Track& track);
std::string checkMidiArmTarget(const Song& song, const Track& track);

MidiInputAssignment trackInputState(const MidiInputAssignments& store, const std::string& trackId);
// Checks and stores; true when the stored entry changed. std::invalid_argument refusals.
bool validateMidiInputAssignment(MidiInputAssignments& store, const Song& song, std::uint64_t sessionIdentity,
                                 const std::string& trackId, const MidiInputAssignment& assignment);

// The endpoints that have an identity, in their order.
std::vector<AudioInputInterface> availableAudioInterfaces(const std::vector<AudioInputEndpoint>& endpoints);

std::vector<AudioInputState> prepareAudioInputAssignment(const AudioInputAssignments& store, const Song& song,
                                                         std::uint64_t sessionIdentity,
                                                         const std::vector<AudioInputInterface>& interfaces);
std::vector<MidiInputState> prepareMidiInputAssignment(const MidiInputAssignments& store, const Song& song,
                                                       std::uint64_t sessionIdentity,
                                                       const std::string& selectedTrackId,
                                                       const std::string& chosenMidiInput,
                                                       const std::vector<std::string>& deviceIdentifiers);

// Refuses an assignment whose interface or channels the cached endpoints no longer offer
// (std::runtime_error for a missing interface choice, StaleEdit otherwise).
void requireAudioInputAvailable(const AudioInputAssignment& assignment,
                                const std::vector<AudioInputEndpoint>& endpoints);

// Monitored and armed tracks in track order; the selected track's route (made when it
// has none and can take input) comes first and takes the computer keys.
std::vector<MidiInputRoute> buildMidiInputRoutes(const std::vector<MidiInputState>& states,
                                                 const std::string& selectedTrackId);

} // namespace velmora
