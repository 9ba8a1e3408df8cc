/*
 * Holds the fixed parameter tables of the ten stock effects and converts between an effect kind,
 * its identifier text and its display name. A kind's numeric value is the index into the name
 * arrays and the table array, so all three follow the enumerators' order. The parameter tables are
 * built together on the first request and then shared by reference. The legacy count is derived
 * from the position of the "character" entry, so the order within a table matters as much as its
 * contents.
 */
#include "instruments/effects/stock_effect_parameters.h"

#include <array>

namespace velmora {
namespace {

// Shared by the delay and the gate. The names stand in value order from 0 to 6, so their default
// of 3 is the eighth.
constexpr const char* divisionName = "Division (whole/half/quarter/eighth/16th/triplet/dotted)";

// The entry common to all ten tables. Its id is what effectLegacyParameterCount searches for, so
// renaming it here alone would change every count.
InstrumentParameterSpec soundEngine()
{
    return {"character", "Sound engine", 0.0f, 1.0f, 1.0f, 0.0f};
}

// Each row gives id, name, minimum, maximum and default. The engine reads values by index, so
// moving a row changes which value it gets; its per-sample arrays hold 16, which limits a table's
// length.
std::vector<InstrumentParameterSpec> build(EffectKind kind)
{
    switch (kind) {
    case EffectKind::eq:
        return {{"low", "Low gain (dB)", -18.0f, 18.0f, 0.0f},
                {"mid", "Mid gain (dB)", -18.0f, 18.0f, 0.0f},
                {"high", "High gain (dB)", -18.0f, 18.0f, 0.0f},
                {"frequency", "Mid frequency (Hz)", 100.0f, 10000.0f, 1000.0f},
                soundEngine()};
    // Knee, mix and sidechainHP follow the sound engine entry, so they stay outside the legacy
    // count: five of the nine rows precede it.
    case EffectKind::compressor:
        return {{"threshold", "Threshold (dB)", -60.0f, 0.0f, -18.0f},
                {"ratio", "Ratio", 1.0f, 20.0f, 4.0f},
                {"attack", "Attack (ms)", 0.1f, 200.0f, 10.0f},
                {"release", "Release (ms)", 10.0f, 1000.0f, 100.0f},
                {"makeup", "Makeup (dB)", 0.0f, 24.0f, 0.0f},
                soundEngine(),
                {"knee", "Knee (dB)", 0.0f, 18.0f, 6.0f},
                {"mix", "Wet mix", 0.0f, 1.0f, 1.0f},
                {"sidechainHP", "Detector highpass (Hz)", 0.0f, 400.0f, 0.0f}};
    case EffectKind::saturation:
        return {{"drive", "Drive (dB)", 0.0f, 30.0f, 8.0f},
                {"mix", "Wet mix", 0.0f, 1.0f, 0.5f},
                {"output", "Output (dB)", -24.0f, 6.0f, 0.0f},
                soundEngine()};
    case EffectKind::delay:
        return {{"time", "Time (ms)", 1.0f, 2000.0f, 375.0f}, {"feedback", "Feedback", 0.0f, 0.95f, 0.35f},
                {"mix", "Wet mix", 0.0f, 1.0f, 0.25f},        {"sync", "Tempo sync (off/on)", 0.0f, 1.0f, 0.0f},
                {"division", divisionName, 0.0f, 6.0f, 3.0f}, soundEngine()};
    case EffectKind::reverb:
        return {{"size", "Room size", 0.0f, 1.0f, 0.6f},
                {"damping", "Damping", 0.0f, 1.0f, 0.5f},
                {"mix", "Wet mix", 0.0f, 1.0f, 0.25f},
                {"width", "Stereo width", 0.0f, 1.0f, 1.0f},
                soundEngine()};
    case EffectKind::limiter:
        return {{"ceiling", "Ceiling (dB)", -18.0f, 0.0f, -1.0f},
                {"release", "Release (ms)", 10.0f, 1000.0f, 80.0f},
                soundEngine()};
    case EffectKind::chorus:
        return {{"rate", "Rate (Hz)", 0.03f, 8.0f, 0.4f},
                {"depth", "Depth", 0.0f, 1.0f, 0.5f},
                {"mix", "Wet mix", 0.0f, 1.0f, 0.3f},
                soundEngine()};
    case EffectKind::filter:
        return {{"mode", "Mode (lowpass/highpass/bandpass)", 0.0f, 2.0f, 0.0f},
                {"cutoff", "Cutoff (Hz)", 20.0f, 20000.0f, 2500.0f},
                {"resonance", "Resonance", 0.0f, 0.9f, 0.2f},
                {"mix", "Wet mix", 0.0f, 1.0f, 1.0f},
                soundEngine()};
    case EffectKind::bitcrusher:
        return {{"bits", "Bit depth", 2.0f, 24.0f, 12.0f},
                {"downsample", "Sample hold", 1.0f, 64.0f, 4.0f},
                {"mix", "Wet mix", 0.0f, 1.0f, 0.35f},
                soundEngine()};
    case EffectKind::gate:
        return {{"division", divisionName, 0.0f, 6.0f, 3.0f},    {"depth", "Depth", 0.0f, 1.0f, 1.0f},
                {"duty", "Open fraction", 0.05f, 0.95f, 0.5f},   {"offset", "Beat offset", 0.0f, 1.0f, 0.0f},
                {"smooth", "Smoothing (ms)", 0.1f, 50.0f, 3.0f}, soundEngine()};
    }
    // Reached only by a value that matches no enumerator; the result is an empty table.
    return {};
}

constexpr std::array<const char*, 10> kindTexts{"eq",      "compressor", "saturation", "delay",      "reverb",
                                                "limiter", "chorus",     "filter",     "bitcrusher", "gate"};
constexpr std::array<const char*, 10> displayNames{
    "EQ", "Compressor", "Saturation", "Delay", "Reverb", "Limiter", "Chorus", "Filter", "Bitcrusher", "Rhythmic Gate"};

} // namespace

// The match is exact and case-sensitive: "gate" is found at index 9 and becomes that kind, while
// "Gate" or a display name gives nullopt.
std::optional<EffectKind> effectKindFromText(std::string_view kind)
{
    for (std::size_t i = 0; i < kindTexts.size(); ++i)
        if (kind == kindTexts[i])
            return static_cast<EffectKind>(i);
    return std::nullopt;
}

const char* effectKindText(EffectKind kind)
{
    return kindTexts[static_cast<std::size_t>(kind)];
}

const char* effectDisplayName(EffectKind kind)
{
    return displayNames[static_cast<std::size_t>(kind)];
}

const std::vector<InstrumentParameterSpec>& effectParameterSpecs(EffectKind kind)
{
    // Initialised once, even when several threads call first. That first call allocates, so it
    // belongs off the audio thread; later calls only index, and the returned reference stays valid
    // until program exit.
    static const std::array<std::vector<InstrumentParameterSpec>, 10> tables = [] {
        std::array<std::vector<InstrumentParameterSpec>, 10> built;
        for (std::size_t i = 0; i < built.size(); ++i)
            built[i] = build(static_cast<EffectKind>(i));
        return built;
    }();
    return tables[static_cast<std::size_t>(kind)];
}

// Counts the rows before "character": 4 for the EQ, 2 for the limiter.
int effectLegacyParameterCount(EffectKind kind)
{
    const auto& specs = effectParameterSpecs(kind);
    for (std::size_t i = 0; i < specs.size(); ++i)
        if (specs[i].id == "character")
            return static_cast<int>(i);
    return static_cast<int>(specs.size());
}

} // namespace velmora
