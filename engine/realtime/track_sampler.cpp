/*
 * Sends a channel's notes and bend to its sampler when it has one and to its fallback voices
 * otherwise, choosing afresh on each call. Block rendering has no such choice: it drives the
 * sampler alone, alternating between rendering audio up to an event's frame and applying that
 * event. Both paths act on the same sampler state, so an event shapes only the frames rendered
 * after it.
 */
#include "engine/realtime/track_sampler.h"

#include <algorithm>
#include <array>

#include "engine/graph/track_channel.h"
#include "engine/monitoring/live_midi_monitor.h"

namespace velmora {

void builtinNoteOn(TrackChannel& c, std::int32_t pitch, std::int32_t velocity, std::uint32_t seed,
                   std::int32_t identity) noexcept
{
    if (c.sampler)
        SamplerEngine::noteOn(c.sampler, pitch, velocity, identity);
    else
        fallbackVoiceNoteOn(c.voices, pitch, velocity, seed, identity);
}

void builtinNoteOff(TrackChannel& c, std::int32_t pitch, std::int32_t identity) noexcept
{
    if (c.sampler)
        SamplerEngine::noteOff(c.sampler, pitch, identity);
    else
        fallbackVoiceNoteOff(c.voices, pitch, identity);
}

void builtinPitchBend(TrackChannel& c, double semitones) noexcept
{
    // Only the sampler's bend is limited to two semitones either way; the fallback voices get the
    // value as it came.
    if (c.sampler)
        SamplerEngine::setPitchBend(c.sampler, static_cast<float>(std::clamp(semitones, -2.0, 2.0)));
    else
        setFallbackVoicesPitchBend(c.voices, semitones);
}

void resetBuiltinVoices(TrackChannel& c) noexcept
{
    // Both sets are reset whichever is in use, so nothing depends on the channel's current choice.
    SamplerEngine::reset(c.sampler);
    resetFallbackVoices(c.voices);
}

std::uint32_t activeBuiltinVoices(const TrackChannel& c) noexcept
{
    if (!c.sampler)
        return activeFallbackVoices(c.voices);
    std::uint32_t count = 0;
    // A voice counts while it holds a slot, so one that is still releasing is included.
    for (std::size_t i = 0; i < SamplerEngine::voiceCount; ++i)
        count += c.sampler->voice(i).slot != nullptr ? 1u : 0u;
    return count;
}

void releaseBuiltinVoicesBelow(TrackChannel& c, std::int32_t identityLimit) noexcept
{
    if (!c.sampler) {
        fallbackVoicesReleaseBelow(c.voices, identityLimit);
        return;
    }
    for (std::size_t i = 0; i < SamplerEngine::voiceCount; ++i) {
        const SamplerEngine::Voice& voice = c.sampler->voice(i);
        // Negative keys are left alone, as are voices already releasing. With a limit of 1000, key
        // 5 is released while 1000 and -1 play on.
        if (voice.slot != nullptr && !voice.releasing && voice.channelKey >= 0 && voice.channelKey < identityLimit)
            SamplerEngine::releaseNote(c.sampler, voice.note, voice.channelKey);
    }
}

namespace {

void renderSpan(TrackChannel& c, float* left, float* right, int from, int to) noexcept
{
    if (to <= from)
        return;
    // Taps past the seventeenth get no output entry in this call.
    std::array<SamplerPadOutput, 17> outputs{};
    std::uint32_t count = 0;
    for (const auto& tap : c.taps)
        if (count < outputs.size())
            outputs[count++] = {tap->tap, tap->left.data() + from, tap->right.data() + from};
    SamplerEngine::render(c.sampler, left + from, right + from, static_cast<std::uint32_t>(to - from), outputs.data(),
                          count);
}

} // namespace

void renderSamplerBlock(TrackChannel& c, const ScheduledTrack& track, std::int64_t position, int frames,
                        std::uint64_t firstEvent, std::uint64_t endEvent) noexcept
{
    constexpr auto noteOn = static_cast<std::int32_t>(ScheduleEventKind::NoteOn);
    constexpr auto noteOff = static_cast<std::int32_t>(ScheduleEventKind::NoteOff);
    constexpr auto controller = static_cast<std::int32_t>(ScheduleEventKind::Controller);
    float* left = c.processing.getWritePointer(0);
    float* right = c.processing.getWritePointer(1);
    int done = 0;
    for (std::uint64_t e = firstEvent; e < endEvent; ++e) {
        const ScheduleEvent& event = track.events[static_cast<std::size_t>(e)];
        // An event before the block applies at frame 0, one past it after the last frame. With
        // position 1000 and 256 frames, an event at 1100 splits the block into [0, 100) and [100,
        // 256). `frames` must not be negative, or the clamp's bounds would cross.
        const int at = static_cast<int>(std::clamp<std::int64_t>(event.frame - position, 0, frames));
        renderSpan(c, left, right, done, at);
        // Never moves back, so an event out of order cannot cause frames to be rendered twice.
        done = std::max(done, at);
        const auto note = static_cast<std::size_t>(std::max(0, event.noteIndex));
        const std::int32_t identity =
            note < track.noteIdentities.size() ? static_cast<std::int32_t>(track.noteIdentities[note]) : -1;
        if (event.kind == noteOn)
            SamplerEngine::noteOn(c.sampler, event.number, event.value, std::max(0, identity));
        else if (event.kind == noteOff)
            SamplerEngine::noteOff(c.sampler, event.number, identity);
        else if (event.kind == controller && (event.number == 120 || event.number == 123) && c.receivesLiveMidi)
            releaseBuiltinVoicesBelow(c, LiveMidiMonitor::voiceTagBase); // the song's notes only
        else if (event.kind == controller)
            SamplerEngine::controllerChange(c.sampler, event.number, event.value);
        else
            SamplerEngine::setPitchBend(c.sampler, static_cast<float>((event.value - 8192) * (2.0 / 8192.0)));
    }
    // Renders what follows the last event, or the whole block when there was none.
    renderSpan(c, left, right, done, frames);
}

} // namespace velmora
