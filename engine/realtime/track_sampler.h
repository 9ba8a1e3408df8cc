#pragma once

// A MIDI track without a plug-in instrument plays through its built-in sampler when it
// has sampler settings, else through the fallback voice bank. These route a channel's
// notes and bend to whichever it has, and render the sampler with the channel's taps
// as its per-pad outputs (controllers and exact releases: builtin_voice_controls.h).
// Audio thread: no allocation, no lock.

#include <cstdint>

namespace velmora {

struct TrackChannel;
struct ScheduledTrack;

void builtinNoteOn(TrackChannel& channel, std::int32_t pitch, std::int32_t velocity, std::uint32_t seed,
                   std::int32_t identity) noexcept;
void builtinNoteOff(TrackChannel& channel, std::int32_t pitch, std::int32_t identity) noexcept;
void builtinPitchBend(TrackChannel& channel, double semitones) noexcept;
void resetBuiltinVoices(TrackChannel& channel) noexcept;
std::uint32_t activeBuiltinVoices(const TrackChannel& channel) noexcept;
// Releases the notes whose identity is below `identityLimit` (the song's own, not the
// live or audition notes), pedal notwithstanding.
void releaseBuiltinVoicesBelow(TrackChannel& channel, std::int32_t identityLimit) noexcept;

// The sampler's part of the built-in stage: the scheduled events [firstEvent,
// endEvent) at their frames, rendered span by span into processing channels 1 and 2
// (and the taps) from `position`.
void renderSamplerBlock(TrackChannel& channel, const ScheduledTrack& track, std::int64_t position, int frames,
                        std::uint64_t firstEvent, std::uint64_t endEvent) noexcept;

} // namespace velmora
