/*
 * Both renderers return silence and leave a held voice untouched; the first call that finds it in
 * its release stage clears it, with no fade.
 */
#include "instruments/synth_voice_models.h"

namespace velmora {
namespace {

VoiceOutput silentVoice(InstrumentVoice& voice) noexcept
{
    if (voice.stage == VoiceStage::release)
        clearVoice(voice);
    return {};
}

} // namespace

VoiceOutput renderPolySynthVoice(InstrumentVoice& voice, const VoiceRenderContext&, bool) noexcept
{
    return silentVoice(voice);
}

VoiceOutput renderFmKeysVoice(InstrumentVoice& voice, const VoiceRenderContext&, bool) noexcept
{
    return silentVoice(voice);
}

} // namespace velmora
