/*
 * Turns a preset identity into parameter values. Both public functions first look the identity up
 * in the catalogue, then use its kind to choose a branch and its number to choose a table row or
 * feed a formula. Current instrument sounds come mostly from the constant tables, while
 * first-generation sounds are computed from the preset number. The two paths are linked: kinds
 * without a branch of their own in factoryPresetValues fall back to legacyValues, so editing a
 * formula there can change both generations.
 */
#include "instruments/presets/factory_preset_values.h"

#include "instruments/presets/factory_preset_catalog.h"
#include "instruments/voices/instrument_parameters.h"
#include "instruments/sound_lab/sound_lab_patch.h"

#include <array>
#include <string_view>

namespace velmora {
namespace {

// Reads the digits after the last hyphen, so "polysynth-12" gives 12. The identity must already
// have passed findFactoryPreset; std::stoi would throw its own exception on text without a number.
int presetNumber(const std::string& identity)
{
    return std::stoi(identity.substr(identity.rfind('-') + 1));
}

// Pad numbers are written without padding: pad 10 and "decay" give "pad10.decay".
std::string padId(int pad, const char* name)
{
    return "pad" + std::to_string(pad) + "." + name;
}

// Names the columns of polyTable by position. Adding, removing or moving a name requires the same
// change in each table row, otherwise values land silently under the wrong parameter.
constexpr std::array<const char*, 22> polyColumns{
    "wave1",    "wave2",        "oscMix",  "detune",     "sub",     "cutoff",    "resonance",   "attack",
    "decay",    "sustain",      "release", "mono",       "glide",   "filterEnv", "filterDecay", "filterSustain",
    "keytrack", "velocityTone", "width",   "pulseWidth", "octave2", "master"};

// Row n - 1 belongs to "polysynth-n", in the order of the names in the catalogue. For example, the
// fifth row gives "polysynth-5" wave1 1, wave2 2, oscMix 0.12, cutoff 330, resonance 0.62 and mono
// 1. A row with too few numbers still compiles and fills its last columns with zero.
constexpr float polyTable[12][22]{
    {1, 1,     0.42f, 6, 0.08f, 1850,  0.13f, 0.32f, 0.9f, 0.72f, 1.6f,
     0, 0.02f, 1200,  1, 0.3f,  0.45f, 0.22f, 0.6f,  0.5f, 0,     0.25f},
    {3, 2,     0.22f, -4,    0.12f, 1500,  0.18f, 0.012f, 0.65f, 0.5f, 0.65f,
     0, 0.02f, 2100,  0.38f, 0.1f,  0.55f, 0.45f, 0.32f,  0.42f, 0,    0.3f},
    {0, 0, 0.35f, 0,    0.08f, 9000, 0.05f, 0.004f, 0.15f, 0.85f, 0.09f,
     0, 0, 0,     0.2f, 0,     0.4f, 0.15f, 0.12f,  0.5f,  1,     0.34f},
    {3, 2,     0.2f, 2,    0.04f, 1050,  0.2f, 0.002f, 0.4f,  0.07f, 0.32f,
     0, 0.01f, 6500, 0.2f, 0.02f, 0.65f, 0.6f, 0.3f,   0.32f, 0,     0.34f},
    {1, 2,     0.12f, 0,     0.18f, 330,   0.62f, 0.003f, 0.3f, 0.42f, 0.14f,
     1, 0.06f, 4800,  0.19f, 0.04f, 0.65f, 0.4f,  0,      0.5f, 0,     0.31f},
    {3, 0,      0.15f, 0,     0.35f, 850,   0.12f, 0.005f, 0.22f, 0.82f, 0.13f,
     1, 0.055f, 800,   0.18f, 0.12f, 0.65f, 0.22f, 0,      0.5f,  0,     0.38f},
    {1, 2,      0.24f, 4,     0.06f, 2800, 0.2f,  0.008f, 0.28f, 0.7f, 0.25f,
     1, 0.085f, 2200,  0.25f, 0.35f, 0.5f, 0.28f, 0.12f,  0.38f, 0,    0.27f},
    {2, 2,     0.45f, -7,   0.06f, 3400,  0.1f, 0.06f, 0.5f,  0.68f, 0.8f,
     0, 0.02f, 800,   0.6f, 0.25f, 0.45f, 0.2f, 0.65f, 0.36f, 0,     0.22f},
    {3, 0,     0.25f, 1,     0.05f, 4200, 0.08f, 0.014f, 0.75f, 0.24f, 0.55f,
     0, 0.01f, 600,   0.45f, 0.15f, 0.5f, 0.45f, 0.2f,   0.5f,  0,     0.38f},
    {1, 3,     0.35f, 3,    0.18f, 480,   0.3f,  0.9f,  1.8f, 0.8f, 2.6f,
     0, 0.02f, 380,   0.9f, 0.4f,  0.25f, 0.15f, 0.55f, 0.5f, -1,   0.27f},
    {1, 1,     0.4f, -3,   0.08f, 1600, 0.2f, 0.045f, 0.25f, 0.65f, 0.27f,
     0, 0.02f, 3800, 0.3f, 0.2f,  0.5f, 0.5f, 0.28f,  0.5f,  0,     0.26f},
    {0, 3,     0.18f, 0,     0.4f, 620,   0.14f, 0.008f, 0.4f, 0.75f, 0.23f,
     1, 0.12f, 700,   0.55f, 0.2f, 0.55f, 0.25f, 0,      0.5f, 0,     0.4f},
};

// Names the columns of fmTable by position, under the same rule as polyColumns.
constexpr std::array<const char*, 14> fmColumns{"ratio",    "index",      "tone",     "velocity", "attack",
                                                "decay",    "sustain",    "release",  "drive",    "master",
                                                "modDecay", "modSustain", "keytrack", "width"};

// Row n - 1 belongs to "fmkeys-n": the third row sets ratio 3.5, index 1.4 and tone 0.62 for
// "fmkeys-3".
constexpr float fmTable[8][14]{
    {1, 1.35f, 0.38f, 0.72f, 0.004f, 1.1f, 0.2f, 0.48f, 0.025f, 0.4f, 0.22f, 0.1f, 0.5f, 0.2f},
    {1, 2.1f, 0.23f, 0.8f, 0.006f, 0.8f, 0.12f, 0.36f, 0.07f, 0.37f, 0.15f, 0.06f, 0.4f, 0.3f},
    {3.5f, 1.4f, 0.62f, 0.6f, 0.002f, 1.5f, 0.02f, 1.1f, 0, 0.34f, 0.65f, 0.08f, 0.7f, 0.3f},
    {1, 2.8f, 0.5f, 0.85f, 0.003f, 0.7f, 0.18f, 0.24f, 0.035f, 0.36f, 0.17f, 0.16f, 0.55f, 0.15f},
    {2, 1.55f, 0.44f, 0.7f, 0.002f, 0.4f, 0.03f, 0.18f, 0.015f, 0.42f, 0.12f, 0.04f, 0.6f, 0.22f},
    {2.414f, 2.6f, 0.48f, 0.65f, 0.002f, 0.85f, 0.04f, 0.55f, 0.02f, 0.32f, 0.4f, 0.2f, 0.6f, 0.3f},
    {1, 1.1f, 0.28f, 0.9f, 0.005f, 0.6f, 0.015f, 0.32f, 0.015f, 0.45f, 0.095f, 0.03f, 0.4f, 0.1f},
    {5.01f, 0.75f, 0.7f, 0.5f, 0.008f, 2, 0.025f, 1.8f, 0, 0.3f, 0.9f, 0.05f, 0.65f, 0.45f},
};

// One row of the drum kit table: K. feeds the kick pads, S. the snare pad, H.
// the hat and cymbal pads, C. the clap pads.
struct DrumRow {
    // The rows below are filled by position, so the order of these fields is the order of the
    // numbers in drumTable. Toms, rim and percussion take nothing from a row and therefore sound
    // the same in all eight kits.
    float kTune, kDecay, kTone, kDrive;
    float sTune, sDecay, sTone, sNoise;
    float hDecay, hTone, hNoise;
    float cDecay;
};

// Row n - 1 belongs to "drumsynth-n". In the first row, -2, 0.5, 0.3 and 2 are the kick's tune,
// decay, tone and drive, the next four numbers go to the snare, three to the hats and the last one
// to the clap.
constexpr DrumRow drumTable[8]{
    {-2, 0.5f, 0.3f, 2, -1, 0.19f, 0.52f, 0.78f, 0.065f, 0.62f, 0.9f, 0.15f},
    {-4, 0.3f, 0.2f, 4, -3, 0.22f, 0.34f, 0.88f, 0.08f, 0.38f, 0.86f, 0.17f},
    {-5, 0.28f, 0.12f, 2, -4, 0.2f, 0.23f, 0.92f, 0.07f, 0.24f, 0.94f, 0.19f},
    {0, 0.42f, 0.42f, 3, 1, 0.17f, 0.65f, 0.72f, 0.055f, 0.76f, 0.68f, 0.16f},
    {-3, 0.55f, 0.32f, 7, -2, 0.2f, 0.5f, 0.65f, 0.085f, 0.55f, 0.58f, 0.18f},
    {1, 0.19f, 0.5f, 1, 2, 0.11f, 0.64f, 0.6f, 0.04f, 0.66f, 0.8f, 0.1f},
    {0, 0.36f, 0.36f, 3, 1, 0.2f, 0.6f, 0.62f, 0.07f, 0.7f, 0.4f, 0.2f},
    {-6, 0.45f, 0.18f, 2, -5, 0.24f, 0.28f, 0.84f, 0.1f, 0.32f, 0.82f, 0.22f},
};

// Writes ten values for every pad plus the master level. The number indexes drumTable unchecked
// and must be 1 to 8, which the catalogue lookup in factoryPresetValues ensures.
void addDrumKit(ParameterValueMap& values, int number)
{
    const DrumRow& row = drumTable[number - 1];
    const auto& engines = drumPadDefaultEngines();
    for (int pad = 0; pad < drumPadCount; ++pad) {
        // The sound is chosen by the pad's default engine, but the pad numbers tested inside the
        // cases assume the present pad layout. A change to drumPadDefaultEngines therefore has to
        // be followed through those tests as well.
        const int engine = engines[static_cast<std::size_t>(pad)];
        // These starting values remain wherever a case below does not overwrite them. Percussion
        // keeps the whole set, and a clap keeps its tune, tone, transient and drive.
        float tune = 0.0f;
        float decay = 0.11f;
        float tone = 0.38f;
        float noise = 0.25f;
        float transient = 0.18f;
        float drive = 0.5f;
        float gain = 0.6f;
        float pan = 0.0f;
        switch (engine) {
        case 0: // kick
            tune = row.kTune, decay = row.kDecay, tone = row.kTone, noise = 0.03f;
            transient = 0.22f, drive = row.kDrive, gain = 0.85f;
            break;
        case 1: // snare
            tune = row.sTune, decay = row.sDecay, tone = row.sTone, noise = row.sNoise;
            transient = 0.32f, drive = 2.0f, gain = 0.66f;
            break;
        case 2: // clap
            decay = row.cDecay, noise = 0.94f, gain = 0.48f;
            break;
        case 3: // hat
            // Pad 10 rings five times as long as the row's hat decay and pad 13 is cut to 0.7 of
            // it. With the first row's 0.065 that makes 0.325 and 0.0455.
            decay = pad == 10 ? row.hDecay * 5.0f : pad == 13 ? row.hDecay * 0.7f : row.hDecay;
            tone = row.hTone, noise = row.hNoise, transient = 0.08f, gain = pad == 10 ? 0.4f : 0.48f;
            break;
        case 4: // tom
            // Spreads the toms in pitch by pad: pad 4 at -5, pad 5 at 0 and any other tom at +5.
            tune = pad == 4 ? -5.0f : pad == 5 ? 0.0f : 5.0f;
            decay = 0.34f;
            break;
        case 5: // rim
            tune = pad == 1 ? -3.0f : 4.0f;
            break;
        case 7: // cymbal
            // The cymbals share the hat's tone and noise but not its decay, which is fixed per pad
            // and equal in every kit.
            decay = pad == 11 ? 1.2f : 0.7f;
            tone = row.hTone, noise = row.hNoise, gain = 0.35f;
            break;
        default: // percussion
            break;
        }
        // Kick and snare, engines 0 and 1, stay in the centre whatever pad they sit on; the
        // positions below apply to the other engines.
        if (engine >= 2) {
            switch (pad) {
            case 4:
                pan = -0.18f;
                break;
            case 6:
                pan = 0.08f;
                break;
            case 8:
                pan = 0.18f;
                break;
            case 10:
                pan = -0.12f;
                break;
            case 13:
                pan = 0.2f;
                break;
            default:
                break;
            }
        }
        values[padId(pad, "engine")] = static_cast<float>(engine);
        values[padId(pad, "tune")] = tune;
        values[padId(pad, "decay")] = decay;
        values[padId(pad, "tone")] = tone;
        values[padId(pad, "noise")] = noise;
        values[padId(pad, "transient")] = transient;
        values[padId(pad, "drive")] = drive;
        values[padId(pad, "gain")] = gain;
        values[padId(pad, "pan")] = pan;
        // Pads 6 and 10 get the same choke value and every other pad gets 0.
        values[padId(pad, "choke")] = (pad == 6 || pad == 10) ? 1.0f : 0.0f;
    }
    values["master"] = 0.72f;
}

// Computes values from the zero-based number m. The chorus, filter, bitcrusher and gate branches
// also feed factoryPresetValues, so a change to them is heard in both generations. A kind without
// a branch, such as "eq", yields an empty map rather than an error.
ParameterValueMap legacyValues(const std::string& kind, int number)
{
    const int m = number - 1;
    ParameterValueMap values;
    const auto mf = static_cast<float>(m);
    if (kind == "drumsynth") {
        for (int pad = 0; pad < drumPadCount; ++pad) {
            // For "drumsynth-3", m is 2, so pad 4 gets 2 * 2 - 3 + 1 = 2.
            values[padId(pad, "tune")] = static_cast<float>((m % 4) * 2 - 3 + pad % 3);
            // The drum formulas calculate in double and round to float once at the end, whereas
            // the polysynth and fmkeys ones calculate in float. Switching between the two could
            // alter the last bit of existing sounds.
            values[padId(pad, "decay")] = static_cast<float>((pad % 4) * 0.025 + 0.08 + (m % 4) * 0.035);
            values[padId(pad, "tone")] = static_cast<float>(m * 0.08 + 0.25);
            values[padId(pad, "noise")] = static_cast<float>((m % 6) * 0.08 + 0.2);
            values[padId(pad, "drive")] = m == 4 ? 10.0f : static_cast<float>(m + 2);
            values[padId(pad, "gain")] = static_cast<float>((pad % 3) * 0.03 + 0.58);
        }
        // These assignments replace decays the loop has just written, so they have to come after
        // it.
        values["pad0.decay"] = m == 0 ? 0.7f : 0.3f;
        values["pad10.decay"] = 0.5f;
        values["pad10.choke"] = 1.0f;
        values["pad6.choke"] = 1.0f;
        values["master"] = 0.75f;
    } else if (kind == "polysynth") {
        static constexpr int wave1[12]{1, 2, 0, 2, 1, 0, 1, 2, 3, 1, 1, 0};
        // Presets 1, 2 and 10 are the slow ones, with a 0.25 attack and a 1.2 release.
        const bool slow = m == 0 || m == 1 || m == 9;
        values["wave1"] = static_cast<float>(wave1[m % 12]);
        // Uses the one-based number, unlike its neighbours: preset 4 gives 0 and preset 5 gives 1.
        values["wave2"] = static_cast<float>(number % 4);
        values["oscMix"] = static_cast<float>(m % 5) * 0.05f + 0.25f;
        values["detune"] = static_cast<float>(((m % 4) + 1) * 3);
        values["cutoff"] = static_cast<float>((m % 5) * 1300 + 600);
        values["resonance"] = m == 4 ? 0.65f : 0.15f;
        values["attack"] = slow ? 0.25f : 0.003f;
        values["decay"] = static_cast<float>(m % 3) * 0.08f + 0.12f;
        values["sustain"] = m == 3 ? 0.15f : 0.7f;
        values["release"] = slow ? 1.2f : 0.12f;
        values["mono"] = (m == 4 || m == 5 || m == 6 || m == 11) ? 1.0f : 0.0f;
        values["glide"] = (m == 4 || m == 6) ? 0.12f : 0.025f;
        values["sub"] = (m == 4 || m == 5 || m == 11) ? 0.6f : 0.1f;
        values["filterEnv"] = static_cast<float>((m % 4) * 650 + 500);
        values["lfoDepth"] = m == 9 ? 0.25f : 0.03f;
    } else if (kind == "fmkeys") {
        values["ratio"] = static_cast<float>((m % 4) + 1);
        values["index"] = mf * 0.5f + 0.6f;
        values["tone"] = mf * 0.08f + 0.25f;
        values["attack"] = 0.002f;
        values["decay"] = static_cast<float>(m % 4) * 0.13f + 0.2f;
        values["sustain"] = (m == 0 || m == 3) ? 0.35f : 0.04f;
        values["release"] = mf * 0.09f + 0.2f;
        values["velocity"] = mf * 0.06f + 0.5f;
    } else if (kind == "chorus") {
        values["rate"] = mf * 0.3f + 0.15f;
        values["depth"] = mf * 0.25f + 0.3f;
        values["mix"] = mf * 0.1f + 0.2f;
    } else if (kind == "filter") {
        values["mode"] = m == 1 ? 2.0f : 0.0f;
        values["cutoff"] = m == 0 ? 1900.0f : m == 1 ? 1400.0f : 420.0f;
        values["resonance"] = m == 2 ? 0.72f : 0.2f;
        values["mix"] = 1.0f;
    } else if (kind == "bitcrusher") {
        // The three presets get 12, 8 and 4 bits with downsample 2, 7 and 12. A fourth preset
        // would reach 0 bits, so the formula fits three entries only.
        values["bits"] = static_cast<float>((3 - m) * 4);
        values["downsample"] = static_cast<float>(m * 5 + 2);
        values["mix"] = mf * 0.3f + 0.3f;
    } else if (kind == "gate") {
        values["division"] = m == 0 ? 3.0f : 4.0f;
        values["depth"] = mf * 0.1f + 0.8f;
        values["duty"] = m == 2 ? 0.25f : 0.5f;
        values["offset"] = m == 2 ? 0.5f : 0.0f;
    }
    return values;
}

// Any number other than 1 or 2 selects the third value, so a fourth preset of a kind would
// silently repeat the third.
float pick(int number, float first, float second, float third)
{
    return number == 1 ? first : number == 2 ? second : third;
}

} // namespace

ParameterValueMap legacyFactoryPresetValues(const std::string& identity)
{
    // The lookup comes first so that an unknown identity is reported as such, before its number is
    // parsed.
    const FactoryPreset& preset = findFactoryPreset(identity);
    return legacyValues(preset.kind, presetNumber(identity));
}

ParameterValueMap factoryPresetValues(const std::string& identity)
{
    const FactoryPreset& preset = findFactoryPreset(identity);
    const int n = presetNumber(identity);
    // Sound Lab presets return the patch's own parameters unchanged, without the "character" entry
    // added below. "aisynth-3" asks for patch index 2.
    if (identity.size() > 7 && identity.compare(0, 8, "aisynth-") == 0)
        return makeSoundLabFactoryPatch(std::stoi(identity.substr(8)) - 1).parameters;

    // Current-generation presets of the remaining kinds carry character 1, an entry that
    // legacyValues never writes.
    ParameterValueMap values{{"character", 1.0f}};
    const std::string& kind = preset.kind;
    if (kind == "polysynth") {
        for (std::size_t column = 0; column < polyColumns.size(); ++column)
            values[polyColumns[column]] = polyTable[n - 1][column];
        // Noise and the two LFO settings have no column in polyTable and are chosen here by preset
        // number. Preset 10 has its own value for each, and preset 1 differs in LFO depth only.
        values["noise"] = n == 10 ? 0.008f : 0.0f;
        values["lfoRate"] = n == 10 ? 0.11f : 0.28f;
        values["lfoDepth"] = n == 10 ? 0.12f : n == 1 ? 0.025f : 0.008f;
    } else if (kind == "fmkeys") {
        for (std::size_t column = 0; column < fmColumns.size(); ++column)
            values[fmColumns[column]] = fmTable[n - 1][column];
    } else if (kind == "drumsynth") {
        addDrumKit(values, n);
    } else if (kind == "eq") {
        values["low"] = pick(n, -2.0f, 1.0f, -1.0f);
        values["mid"] = n == 2 ? -1.5f : 1.5f;
        values["high"] = n == 2 ? -2.0f : 1.0f;
        values["frequency"] = n == 3 ? 2600.0f : 450.0f;
    } else if (kind == "compressor") {
        values["threshold"] = n == 3 ? -16.0f : -22.0f;
        values["ratio"] = pick(n, 2.5f, 4.0f, 1.8f);
        values["attack"] = n == 1 ? 25.0f : 12.0f;
        values["release"] = n == 1 ? 130.0f : 180.0f;
        values["makeup"] = 1.5f;
        values["knee"] = 6.0f;
        values["mix"] = 1.0f;
        values["sidechainHP"] = n == 2 ? 30.0f : 70.0f;
    } else if (kind == "saturation") {
        values["drive"] = pick(n, 9.0f, 3.0f, 14.0f);
        values["mix"] = pick(n, 0.4f, 0.22f, 0.5f);
        values["output"] = n == 3 ? -2.0f : 0.0f;
    } else if (kind == "delay") {
        values["time"] = 95.0f;
        values["sync"] = n == 2 ? 0.0f : 1.0f;
        values["division"] = n == 1 ? 6.0f : 2.0f;
        values["feedback"] = pick(n, 0.32f, 0.14f, 0.42f);
        values["mix"] = n == 2 ? 0.16f : 0.2f;
    } else if (kind == "reverb") {
        values["size"] = pick(n, 0.24f, 0.58f, 0.82f);
        values["damping"] = n == 3 ? 0.38f : 0.62f;
        values["mix"] = n == 1 ? 0.12f : 0.2f;
        values["width"] = n == 1 ? 0.65f : 1.0f;
    } else if (kind == "limiter") {
        values["ceiling"] = n == 3 ? -3.0f : -1.0f;
        values["release"] = n == 2 ? 55.0f : 140.0f;
    } else {
        // The assignment replaces the whole map, including the character entry set at the top,
        // which is why that entry is written again afterwards.
        values = legacyValues(kind, n);
        values["character"] = 1.0f;
        // Lowers the inherited mix: chorus goes from 0.2, 0.3 and 0.4 to 0.18, 0.18 and 0.3, and
        // bitcrusher from 0.3, 0.6 and 0.9 to 0.18, 0.35 and 0.5. Filter and gate keep their
        // first-generation values.
        if (kind == "chorus")
            values["mix"] = n == 3 ? 0.3f : 0.18f;
        else if (kind == "bitcrusher")
            values["mix"] = pick(n, 0.18f, 0.35f, 0.5f);
    }
    return values;
}

} // namespace velmora
