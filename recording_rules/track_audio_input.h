#pragma once

// Which physical input channels feed each audio track, whether the track is armed and
// how its input is monitored. The records belong to the workspace and to one open
// document, not to the song: they are never saved and take no undo step.

#include <cstdint>
#include <map>
#include <string>

namespace velmora {

struct Song;
struct Track;

// Stored as a 32-bit int. (The engine's own InputMonitoring is its route mailbox.)
enum class InputMonitoringMode : std::int32_t { Auto = 0, On = 1, Off = 2 };

struct AudioInputAssignment {
    bool armed = false;
    InputMonitoringMode monitoring = InputMonitoringMode::Off;
    std::string interface; // an audio input endpoint's identity; empty = no input
    std::int32_t firstChannel = -1; // 0-127
    std::int32_t secondChannel = -1; // -1 = mono

    bool operator==(const AudioInputAssignment&) const = default;
};

struct AudioInputAssignments {
    std::uint64_t sessionIdentity = 0; // the document the entries belong to; 0 before the first reset
    std::uint64_t generation = 0; // grows with every stored change and every reset
    std::map<std::string, AudioInputAssignment> entries;
};

// Why the track cannot take interface input, or empty.
std::string audioInputBlocker(const Song& song, const Track& track);

// The track's entry, or the default (not armed, monitoring Off, no interface).
AudioInputAssignment audioInputAssignmentFor(const AudioInputAssignments& store, const std::string& trackId);

// Checks and stores the assignment; true when the stored entry changed. Refusals are
// std::invalid_argument with the user's sentence, except a generation at its maximum
// (std::runtime_error); the store is unchanged after any of them.
bool setTrackAudioInput(AudioInputAssignments& store, const Song& song, std::uint64_t sessionIdentity,
                        const std::string& trackId, const AudioInputAssignment& assignment);

} // namespace velmora
