/*
 * Passes controller, pitch-bend and note-off input to a track's built-in voices; a release reaches
 * the active voices that match both pitch and tag.
 */
#include "engine/arrangement/builtin_voice_controls.h"

#include "engine/arrangement/fallback_voices.h"
#include "engine/arrangement/track_channel.h"

namespace velmora {

void builtinVoicesControllerChange(TrackChannel& track, std::int32_t controller, std::int32_t value) noexcept
{
    fallbackVoicesControllerChange(track.voices, controller, value);
}

void applyMonitorPitchBend(TrackChannel& track, std::int32_t value) noexcept
{
    // Bend is centred on 8192 and spans two semitones: 12288 gives 4096 / 8192 * 2 = +1.
    const float semitones = static_cast<float>(value - 8192) / 8192.0f * 2.0f;
    setFallbackVoicesPitchBend(track.voices, static_cast<double>(semitones));
}

void releaseBuiltinVoicesNote(TrackChannel& track, std::int32_t note, std::int32_t tag) noexcept
{
    for (FallbackVoice& voice : track.voices.voices) {
        if (!voice.active || voice.pitch != note || voice.identity != tag)
            continue;
        voice.keyDown = false;
        // A voice already releasing keeps its releaseStart, so its fade does not begin again.
        if (!voice.releasing) {
            voice.releasing = true;
            voice.releaseStart = voice.time;
        }
    }
}

} // namespace velmora
