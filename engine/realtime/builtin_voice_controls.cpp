/*
 * Sends controller changes and note releases to the track's sampler when one is set and to its
 * fallback bank otherwise, so one event never reaches both. Pitch wheel values are converted to
 * semitones and handed to builtinPitchBend.
 */
#include "engine/realtime/builtin_voice_controls.h"

#include "engine/realtime/fallback_voices.h"
#include "engine/graph/track_channel.h"
#include "engine/realtime/track_sampler.h"

namespace velmora {

void builtinVoicesControllerChange(TrackChannel& track, std::int32_t controller, std::int32_t value) noexcept
{
    if (track.sampler)
        SamplerEngine::controllerChange(track.sampler, controller, value);
    else
        fallbackVoicesControllerChange(track.voices, controller, value);
}

void applyMonitorPitchBend(TrackChannel& track, std::int32_t value) noexcept
{
    // Centre 8192 gives 0 and 0 gives -2; the top value 16383 gives 8191 / 8192 * 2, just under
    // +2.
    const float semitones = static_cast<float>(value - 8192) / 8192.0f * 2.0f;
    builtinPitchBend(track, static_cast<double>(semitones));
}

void releaseBuiltinVoicesNote(TrackChannel& track, std::int32_t note, std::int32_t tag) noexcept
{
    if (track.sampler) {
        SamplerEngine::releaseNote(track.sampler, note, tag);
        return;
    }
    for (FallbackVoice& voice : track.voices.voices) {
        if (!voice.active || voice.pitch != note || voice.identity != tag)
            continue;
        voice.keyDown = false;
        // A voice already fading keeps its releaseStart; moving it would restart the fade.
        if (!voice.releasing) {
            voice.releasing = true;
            voice.releaseStart = voice.time;
        }
    }
}

} // namespace velmora
