/*
 * Turns factory preset identities into slot states or 808 samplers. factoryPresetPluginState looks
 * the preset up, refuses the 808 kind, and builds an instrument slot through factoryPresetState or
 * a stock effect slot; both carry their sound as the XML text from soundText. builtin808Preset
 * serves the 808 kind, copying one entry of a table that is rendered on first use and only read
 * afterwards.
 */
#include "plugins/factory_sound_states.h"

#include "instruments/presets/factory_preset_catalog.h"
#include "instruments/sampler/starter_kits.h"
#include "plugins/plugin_identity.h"
#include "storage/media/audio_asset.h"
#include "storage/media/audio_budgets.h"

#include <cmath>
#include <memory>
#include <stdexcept>

namespace velmora {

namespace {

// The values go in unescaped, so none may hold a quote, an ampersand or a less-than sign.
std::string soundText(const char* role, const std::string& kind, const std::string& presetId)
{
    return "<VELMORA soundVersion=\"2\" " + std::string(role) + "=\"" + kind + "\" preset=\"" + presetId + "\"/>";
}

// Sample i of 808 sound m (0 to 7): a 55 Hz sine, saturated or with overtones.
float waveform808(int m, std::size_t i, int sampleRate)
{
    const double theta = 345.57519189487726 * static_cast<double>(i) / sampleRate;
    double w = std::sin(theta);
    // The drive grows with m, 1.78 for 1, 2.9 for 5 and 3.18 for 6, which flattens the peaks more
    // while tanh keeps them below 1.
    if (m == 1 || m == 5 || m == 6)
        w = std::tanh((0.28 * m + 1.5) * std::sin(theta));
    if (m == 4)
        w += 0.2 * std::sin(3.0 * theta);
    if (m == 6)
        w += 0.1 * std::sin(7.0 * theta);
    // Even with overtones w stays within 1.2, so the result stays within 0.768 and cannot clip.
    return static_cast<float>(0.64 * w);
}

const std::vector<SamplerSettings>& builtin808Table()
{
    // Built on first use; a build that throws is tried again at the next call.
    static const std::vector<SamplerSettings> table = makeBuiltin808Presets();
    return table;
}

} // namespace

PluginState factoryPresetState(const std::string& kind, const std::string& presetId)
{
    // The kind, then the preset, are checked before a refused call could use up an instance number.
    builtinInstrumentWord(kind);
    if (!presetId.empty() && findFactoryPreset(presetId).kind != kind)
        throw std::invalid_argument("Factory preset belongs to a different instrument.");
    PluginState slot = newBuiltinInstrumentSlot(kind);
    slot.descriptionXml = soundText("instrument", kind, presetId);
    return slot;
}

// Of the aisynth presets, 1 and 2 count as drums and isBassPreset takes 3 to 6, so no preset
// answers to both.
bool isDrumPreset(const FactoryPreset& preset)
{
    return preset.kind == "drumsynth"
        || (preset.kind == "aisynth" && (preset.identity == "aisynth-1" || preset.identity == "aisynth-2"));
}

bool isBassPreset(const FactoryPreset& preset)
{
    if (preset.kind == "808")
        return true;
    return preset.kind == "aisynth"
        && (preset.identity == "aisynth-3" || preset.identity == "aisynth-4" || preset.identity == "aisynth-5"
            || preset.identity == "aisynth-6");
}

std::vector<SamplerSettings> makeBuiltin808Presets()
{
    std::vector<SamplerSettings> table;
    for (int n = 1; n <= 8; ++n) {
        const int m = n - 1;
        SamplerSettings sampler = starterSub808Sampler();
        // Refers into the asset that sampler still holds, so it must not be used once source.asset
        // is replaced below.
        const auto& starter = *sampler.source.asset;
        auto asset = std::make_shared<AudioAsset>();
        asset->id = "velmora-beat-808-" + std::to_string(n) + "-v1";
        asset->name = findFactoryPreset("808-" + std::to_string(n)).name;
        asset->sampleRate = starter.sampleRate;
        asset->channels = starter.channels;
        // The float buffer sets the length when it is filled, otherwise the 16-bit one; the new
        // asset stores floats either way.
        const std::size_t samples = starter.pcmFloat.empty() ? starter.pcm16.size() : starter.pcmFloat.size();
        asset->pcmFloat.resize(samples);
        for (std::size_t i = 0; i < samples; ++i)
            asset->pcmFloat[i] = waveform808(m, i, starter.sampleRate);
        // The asset is const from here on and shared by every sampler copied from the table, so
        // its samples must be complete by now.
        std::shared_ptr<const AudioAsset> shared = std::move(asset);
        admitResidentAudioAsset(shared);
        sampler.source.asset = shared;
        sampler.source.attack = n == 8 ? 0.012f : 0.002f;
        sampler.source.decay = n == 4 ? 0.08f : 0.22f;
        sampler.source.sustain = n == 4 ? 0.12f : 0.8f;
        sampler.source.release = n == 3 ? 0.42f : 0.12f;
        // Sound 3 glides longest; the others rise from 0.04 at n = 1 to 0.11 at n = 8.
        sampler.portamento = n == 3 ? 0.22f : 0.01f * static_cast<float>(m) + 0.04f;
        table.push_back(std::move(sampler));
    }
    return table;
}

SamplerSettings builtin808Preset(const std::string& presetId)
{
    const auto& preset = findFactoryPreset(presetId);
    if (preset.kind != "808")
        throw std::invalid_argument("Choose a Velmora 808 preset.");
    // The digits after the last hyphen choose the entry: "808-3" gives 3, hence index 2.
    const int n = std::stoi(preset.identity.substr(preset.identity.rfind('-') + 1));
    const auto& table = builtin808Table();
    if (n < 1 || n > static_cast<int>(table.size()))
        throw std::invalid_argument("Choose a Velmora 808 preset.");
    return table[static_cast<std::size_t>(n - 1)];
}

PluginState factoryPresetPluginState(const std::string& presetId)
{
    const auto& preset = findFactoryPreset(presetId);
    if (preset.kind == "808")
        throw std::invalid_argument("Use builtin808Preset for a sampler sound.");
    PluginState slot;
    if (preset.instrument) {
        slot = factoryPresetState(preset.kind, preset.identity);
    } else {
        slot = makeStockEffectSlot(preset.kind);
        slot.descriptionXml = soundText("effect", preset.kind, preset.identity);
    }
    slot.name += " \xE2\x80\x94 " + preset.name;
    return slot;
}

} // namespace velmora
