#pragma once

// Which audio tracks take input from an audio interface, from which physical channels
// and how that input is monitored. The records live with the workspace, not the song:
// they belong to this machine's devices, and resetting the track inputs drops them.
// Message thread; no lock.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace velmora {
struct Song;
struct Track;
} // namespace velmora

namespace velmora::desktop {

enum class InputMonitoring : int { Auto = 0, On = 1, Off = 2 };

struct AudioInputAssignment {
    bool enabled = false; // armed for interface recording
    InputMonitoring monitoring = InputMonitoring::Off;
    std::string inputInterface; // the engine's stable input identity ("alsa:hw:…"); empty: none
    int firstChannel = -1; // 0-127; -1 without an interface
    int secondChannel = -1; // -1: mono; else the pair's second channel

    bool operator==(const AudioInputAssignment&) const = default;
};

// Why a track cannot take interface input, or empty.
using AudioInputBlocker = std::function<std::string(const Song&, const Track&)>;

struct TrackAudioInputMap {
    std::uint64_t owner = 0; // the project the records belong to; 0: none
    std::uint64_t revision = 0; // raised by every stored change
    std::map<std::string, AudioInputAssignment> assignments;

    // The track's record, or the default one (input off, monitoring Off, no interface).
    AudioInputAssignment audioInputAssignmentFor(const std::string& trackId) const;
    // Checks the record for the song's track and stores it; true when the stored record
    // changed. Every refusal throws the user's sentence and leaves the map unchanged.
    // `blocker` is asked only when the record switches the input on or will monitor.
    bool setTrackAudioInput(const Song& song, std::uint64_t callerOwner, const std::string& trackId,
                            const AudioInputAssignment& assignment, const AudioInputBlocker& blocker = {});
};

} // namespace velmora::desktop
