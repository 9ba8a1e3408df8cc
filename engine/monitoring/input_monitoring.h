#pragma once

// Audio input monitoring: physical inputs assigned to audio tracks, copied into the
// tracks' input buffers every block so their inserts and fader process them, and the
// status the workspace shows per assignment. The route tables cross to the audio
// thread through a three-slot mailbox; the statuses come back as atomics. A synthetic
// input device stands in for a real one in checks.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

inline constexpr std::size_t maxInputRoutes = 64;

struct TrackInputAssignment {
    std::string trackId;
    std::int32_t inputA = 0; // physical input channel
    std::int32_t inputB = -1; // second physical channel for stereo, -1 for mono
    bool monitor = false;

    bool operator==(const TrackInputAssignment&) const = default;
};

struct InputMonitoringStatus {
    std::string trackId;
    std::int32_t inputA = 0;
    std::int32_t inputB = -1;
    bool monitor = false;
    bool available = false;
    bool live = false;
    std::string message; // empty while monitoring runs
};

// Route status bits.
inline constexpr std::int32_t inputUnavailable = 1;
inline constexpr std::int32_t inputInvalidSamples = 2;
inline constexpr std::int32_t inputTrackLocked = 4;

struct InputRouteEntry {
    std::int32_t channel = -1; // TrackChannel index
    std::int32_t inputA = -1; // position within the enabled device inputs
    std::int32_t inputB = -1;
    bool monitor = false;
};

struct InputRouteTable {
    std::array<InputRouteEntry, maxInputRoutes> entries{};
    std::uint64_t count = 0;
    std::uint64_t generation = 0;
};

struct InputRouteSlot {
    InputRouteTable table;
    std::atomic<std::int32_t> state{0}; // MailboxSlotState
    std::uint64_t serial = 0;
};

struct SyntheticInputDevice {
    std::string name;
    std::string identity;
    std::vector<std::int32_t> channels;
    double sampleRate = 0.0;
    std::int32_t blockSize = 256;
};

struct InputMonitoring {
    std::vector<TrackInputAssignment> assignments; // message thread
    InputRouteTable applied; // audio thread
    std::array<InputRouteSlot, 3> slots;
    std::uint64_t publishedRouteGeneration = 0; // message thread
    std::atomic<std::uint64_t> appliedRouteGeneration{0};
    std::array<std::atomic<std::int32_t>, maxInputRoutes> routeStatus{};
    std::array<std::uint8_t, 256> monitored{}; // per channel, this sub-block (audio thread)
    bool syntheticPresent = false;
    SyntheticInputDevice synthetic;
};

} // namespace velmora
