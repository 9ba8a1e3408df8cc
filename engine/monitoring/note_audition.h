#pragma once

// Note audition: single notes heard on a MIDI track's instrument without playing the
// arrangement. The message thread writes 128 single-word slots; the audio thread reads
// each slot once per block and turns changes into note-ons and note-offs for the
// channel's instrument (channel 16 for built-in instruments), its sampler or its fallback voices.

#include <array>
#include <atomic>
#include <cstdint>

namespace velmora {

inline constexpr std::size_t auditionSlotCount = 128;
inline constexpr std::size_t auditionChannelLimit = 64; // six bits of channel index
inline constexpr std::uint64_t auditionIdentityLimit = std::uint64_t{1} << 44;

// A used slot: bits 0-5 channel index, 6-12 pitch, 13-19 velocity, 20-63 identity.
constexpr std::uint64_t packAuditionSlot(std::uint64_t channel, std::uint64_t pitch, std::uint64_t velocity,
                                         std::uint64_t identity) noexcept
{
    return (channel & 63u) | ((pitch & 127u) << 6) | ((velocity & 127u) << 13) | (identity << 20);
}
constexpr std::uint32_t auditionChannelOf(std::uint64_t slot) noexcept
{
    return slot & 63u;
}
constexpr std::int32_t auditionPitchOf(std::uint64_t slot) noexcept
{
    return (slot >> 6) & 127u;
}
constexpr std::int32_t auditionVelocityOf(std::uint64_t slot) noexcept
{
    return (slot >> 13) & 127u;
}
constexpr std::uint64_t auditionIdentityOf(std::uint64_t slot) noexcept
{
    return slot >> 20;
}

// The audio thread's audition state of one channel.
struct ChannelAudition {
    struct Event {
        std::uint8_t pitch = 0;
        std::uint8_t velocity = 0; // 0: release
        std::uint8_t slot = 0;
        std::uint64_t identity = 0;
    };
    std::array<std::uint8_t, 128> held{};
    std::array<std::uint8_t, 128> previous{};
    std::array<std::uint8_t, 128> velocity{};
    std::uint32_t heldTotal = 0;
    std::array<Event, 2 * auditionSlotCount> pending{};
    std::uint32_t pendingCount = 0;
};

struct NoteAudition {
    std::array<std::atomic<std::uint64_t>, auditionSlotCount> auditionSlots{}; // written by the message thread
    std::array<std::uint64_t, auditionSlotCount> auditionSlotsSeen{}; // audio thread
    std::uint64_t nextAuditionIdentity = 1; // message thread
    std::array<ChannelAudition, auditionChannelLimit> channels{}; // audio thread
};

// Where a track's notes sound: its own channel, or for a shared-kit member the kit
// source's channel with the member's pad note (-1 otherwise). An unknown track, or a
// kit member whose source is missing, yields the channel count.
struct KitRoute {
    std::size_t soundingChannel = 0;
    std::int32_t kitPadNote = -1;
};

} // namespace velmora
