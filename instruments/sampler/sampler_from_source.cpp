/*
 * Turns one audio asset into melodic sampler settings that no longer depend on a file. The slot is
 * filled first, then checked, then given resident audio, and the finished settings are checked
 * once more. A failure at any step throws, so the caller gets no half-built settings.
 */
#include "instruments/sampler/sampler_from_source.h"

#include "instruments/sampler/sampler_validation.h"
#include "storage/media/audio_asset.h"
#include "storage/media/audio_budgets.h"

#include <stdexcept>
#include <utility>

namespace velmora {

void makeSamplerSlotSelfContained(SamplerSource& slot)
{
    if (slot.asset == nullptr)
        return;
    // The sampler must not keep a private PCM file open for playback: it holds
    // a resident copy of just the window it plays.
    if (slot.asset->isDiskBacked()) {
        const std::uint64_t frames = audioAssetFrameCount(*slot.asset);
        const std::uint64_t end = slot.endFrame == 0 ? frames : slot.endFrame;
        // Needs a slot that already passed validateSamplerSlots, since an end below the start
        // would wrap this unsigned subtraction. For start 1000, end 5000 and loop 2000 to 4000,
        // the copy has 4000 frames and the loop becomes 1000 to 3000.
        const std::uint64_t length = end - slot.startFrame;
        slot.asset = makeSamplerAsset(slot.asset, slot.startFrame, length);
        if (slot.loop) {
            slot.loopStart -= slot.startFrame;
            slot.loopEnd -= slot.startFrame;
        } else {
            slot.loopStart = 0;
            slot.loopEnd = 0;
        }
        slot.startFrame = 0;
        slot.endFrame = length;
    } else {
        admitResidentAudioAsset(slot.asset);
    }
}

SamplerSettings makeSamplerFromSource(std::shared_ptr<const AudioAsset> asset, std::int32_t rootNote)
{
    if (asset == nullptr)
        throw std::invalid_argument("Choose a source sample.");

    SamplerSettings settings;
    settings.type = 0;
    SamplerSource& slot = settings.source;
    slot = SamplerSource{};
    slot.asset = std::move(asset);
    slot.rootNote = rootNote;
    slot.attack = 0.001f;
    slot.decay = 0.05f;
    slot.sustain = 1.0f;
    slot.release = 0.08f;
    settings.mono = false;
    settings.legato = false;
    settings.portamento = 0.08f;
    settings.voices = 64;

    // Has to precede the copy, whose window arithmetic relies on checked bounds.
    validateSamplerSlots(slot);

    makeSamplerSlotSelfContained(slot);

    validateSampler(settings);
    return settings;
}

} // namespace velmora
