#pragma once

// Solo audition: the listening solo of buses and returns. The message thread works
// out which channels and routes stay audible and publishes that state through a
// three-slot queue; the audio thread adopts the newest state and ramps each route's
// audition gain to 1 or 0 over about 5 ms. The flag lists of every slot are sized at
// load, so adopting a state only copies bytes.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

struct SoloAuditionSlot {
    bool active = false;
    std::vector<std::uint8_t> channelFlags; // one per TrackChannel
    std::vector<std::uint8_t> routeFlags; // one per PreparedRoute
    std::atomic<std::int32_t> state{0}; // MailboxSlotState
    std::uint64_t serial = 0;
};

struct SoloAudition {
    std::vector<std::string> soloAuditionIds; // message thread, sorted
    std::array<SoloAuditionSlot, 3> slots;
    std::uint64_t serialCounter = 0; // message thread
    std::uint64_t lastAppliedSerial = 0; // audio thread
    // Applied state (audio thread).
    bool auditionActive = false;
    std::vector<std::uint8_t> channelAuditionState; // 1 on an audited path, 2 fading out, 0 silent
    std::vector<std::uint8_t> routeAuditionFlags;
};

// Frames of an audition ramp: about 5 ms, never 0.
std::int32_t soloAuditionRampFrames(double sampleRate) noexcept;

} // namespace velmora
