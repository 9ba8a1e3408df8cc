/*
 * Builds the fixed parameter tables of the three instruments and converts instrument kinds to and
 * from their text names. Each table is a list whose positions serve as parameter indexes, so the
 * order of entries matters as much as their values. The drum table is generated pad by pad from
 * two small arrays, while the other two are written out in full. The tables are built on the first
 * request and then shared by reference. The position of "character" is kept by hand in a separate
 * function that has to agree with the tables.
 */
#include "instruments/voices/instrument_parameters.h"

namespace velmora {
namespace {

// Indexed by pad number, so the pad's note is the index plus 36: "Open Hat" at index 10 is played
// by note 46. padEngines below uses the same order, and the two change together.
constexpr std::array<const char*, drumPadCount> padNames{
    "Kick",     "Rim",   "Snare",    "Clap",   "Low Tom", "Mid Tom", "Closed Hat", "Percussion",
    "High Tom", "Rim 2", "Open Hat", "Cymbal", "Clap 2",  "Shaker",  "Metal Perc", "Ride",
};

// 0 kick, 1 snare, 2 clap, 3 hat, 4 tom, 5 rim, 6 percussion, 7 cymbal.
constexpr std::array<int, drumPadCount> padEngines{0, 5, 1, 2, 4, 4, 3, 6, 4, 5, 3, 7, 2, 3, 6, 7};

// Shared by the three tables so that the switch has the same id and range in each. With step 1 the
// value is 0 or 1; the voice engine takes anything above 0.5 as the studio engine, which makes
// studio the default here.
InstrumentParameterSpec soundEngine()
{
    return {"character", "Sound engine", 0.0f, 1.0f, 1.0f, 1.0f};
}

// The pushes inside the loop follow the offsets in drum_parameter. Code elsewhere finds a value as
// pad * 10 + offset, so pad 3's gain is entry 3 * 10 + 7 = 37. Swapping two pushes would make such
// lookups read the wrong parameter.
std::vector<InstrumentParameterSpec> buildDrumSynth()
{
    std::vector<InstrumentParameterSpec> table;
    // Room for 160 pad entries plus master and the engine switch, 162 in all.
    table.reserve(drumMasterIndex + 2);
    for (int pad = 0; pad < drumPadCount; ++pad) {
        const std::string id = "pad" + std::to_string(pad) + ".";
        const std::string name = std::string(padNames[pad]) + " ";
        // The kick and the open hat ring longer by default than the other pads.
        const float decay = (pad == 0 || pad == 10) ? 0.5f : 0.15f;
        // Closed hat (6) and open hat (10) start in choke group 1, so a hit on one cuts the other.
        // Group 0 means the pad chokes nothing.
        const float choke = (pad == 6 || pad == 10) ? 1.0f : 0.0f;
        table.push_back({id + "engine", name + "Engine", 0.0f, 7.0f, static_cast<float>(padEngines[pad]), 1.0f});
        table.push_back({id + "tune", name + "Tune (semitones)", -24.0f, 24.0f, 0.0f, 0.0f});
        table.push_back({id + "decay", name + "Decay (s)", 0.01f, 4.0f, decay, 0.0f});
        table.push_back({id + "tone", name + "Tone", 0.0f, 1.0f, 0.55f, 0.0f});
        table.push_back({id + "noise", name + "Noise", 0.0f, 1.0f, 0.4f, 0.0f});
        table.push_back({id + "transient", name + "Transient", 0.0f, 1.0f, 0.35f, 0.0f});
        table.push_back({id + "drive", name + "Drive (dB)", 0.0f, 24.0f, 2.0f, 0.0f});
        table.push_back({id + "gain", name + "Gain", 0.0f, 1.5f, 0.7f, 0.0f});
        table.push_back({id + "pan", name + "Pan", -1.0f, 1.0f, 0.0f, 0.0f});
        table.push_back({id + "choke", name + "Choke group", 0.0f, 8.0f, choke, 1.0f});
    }
    // Lands at index 160, which is drumMasterIndex, and the engine switch follows at 161.
    table.push_back({"master", "Master gain", 0.0f, 1.0f, 0.75f, 0.0f});
    table.push_back(soundEngine());
    return table;
}

// The engine switch sits at position 18, the number instrumentLegacyParameterCount returns for
// this kind. An entry inserted above it would shift the switch and each later index.
std::vector<InstrumentParameterSpec> buildPolySynth()
{
    return {
        {"wave1", "Oscillator 1 (sine/saw/pulse/triangle)", 0.0f, 3.0f, 1.0f, 1.0f},
        {"wave2", "Oscillator 2 (sine/saw/pulse/triangle)", 0.0f, 3.0f, 2.0f, 1.0f},
        {"oscMix", "Oscillator blend", 0.0f, 1.0f, 0.35f, 0.0f},
        {"detune", "Oscillator 2 detune (cents)", -50.0f, 50.0f, 7.0f, 0.0f},
        {"sub", "Sub level", 0.0f, 1.0f, 0.15f, 0.0f},
        {"noise", "Noise level", 0.0f, 1.0f, 0.0f, 0.0f},
        {"cutoff", "Filter cutoff (Hz)", 30.0f, 20000.0f, 2500.0f, 0.0f},
        {"resonance", "Resonance", 0.0f, 0.9f, 0.15f, 0.0f},
        {"attack", "Attack (s)", 0.001f, 4.0f, 0.006f, 0.0f},
        {"decay", "Decay (s)", 0.005f, 4.0f, 0.25f, 0.0f},
        {"sustain", "Sustain", 0.0f, 1.0f, 0.65f, 0.0f},
        {"release", "Release (s)", 0.005f, 6.0f, 0.3f, 0.0f},
        {"mono", "Mono mode", 0.0f, 1.0f, 0.0f, 1.0f},
        {"glide", "Glide (s)", 0.0f, 2.0f, 0.05f, 0.0f},
        {"filterEnv", "Filter envelope (Hz)", 0.0f, 15000.0f, 1800.0f, 0.0f},
        {"lfoRate", "LFO rate (Hz)", 0.03f, 20.0f, 0.4f, 0.0f},
        {"lfoDepth", "Filter LFO depth", 0.0f, 1.0f, 0.05f, 0.0f},
        {"master", "Master gain", 0.0f, 1.0f, 0.32f, 0.0f},
        soundEngine(),
        {"filterDecay", "Filter decay (s)", 0.01f, 4.0f, 0.35f, 0.0f},
        {"filterSustain", "Filter sustain", 0.0f, 1.0f, 0.15f, 0.0f},
        {"keytrack", "Filter key tracking", 0.0f, 1.0f, 0.5f, 0.0f},
        {"velocityTone", "Velocity to tone", 0.0f, 1.0f, 0.35f, 0.0f},
        {"width", "Voice spread", 0.0f, 1.0f, 0.25f, 0.0f},
        {"pulseWidth", "Pulse width", 0.1f, 0.9f, 0.5f, 0.0f},
        {"octave2", "Oscillator 2 octave", -2.0f, 2.0f, 0.0f, 1.0f},
    };
}

// Here the switch sits at position 10, again matched by instrumentLegacyParameterCount.
std::vector<InstrumentParameterSpec> buildFmKeys()
{
    return {
        {"ratio", "Modulator ratio", 0.25f, 12.0f, 2.0f, 0.0f},
        {"index", "FM index", 0.0f, 12.0f, 2.0f, 0.0f},
        {"tone", "Tone", 0.0f, 1.0f, 0.6f, 0.0f},
        {"velocity", "Velocity to FM", 0.0f, 1.0f, 0.7f, 0.0f},
        {"attack", "Attack (s)", 0.001f, 4.0f, 0.003f, 0.0f},
        {"decay", "Decay (s)", 0.005f, 6.0f, 0.6f, 0.0f},
        {"sustain", "Sustain", 0.0f, 1.0f, 0.2f, 0.0f},
        {"release", "Release (s)", 0.005f, 6.0f, 0.5f, 0.0f},
        {"drive", "Drive", 0.0f, 1.0f, 0.05f, 0.0f},
        {"master", "Master gain", 0.0f, 1.0f, 0.35f, 0.0f},
        soundEngine(),
        {"modDecay", "Modulator decay (s)", 0.01f, 6.0f, 0.32f, 0.0f},
        {"modSustain", "Modulator sustain", 0.0f, 1.0f, 0.12f, 0.0f},
        {"keytrack", "Tone key tracking", 0.0f, 1.0f, 0.4f, 0.0f},
        {"width", "Voice spread", 0.0f, 1.0f, 0.15f, 0.0f},
    };
}

} // namespace

// Case and spaces count: "PolySynth" gives nothing.
std::optional<InstrumentKind> instrumentKindFromText(std::string_view kind)
{
    if (kind == "drumsynth")
        return InstrumentKind::drumSynth;
    if (kind == "polysynth")
        return InstrumentKind::polySynth;
    if (kind == "fmkeys")
        return InstrumentKind::fmKeys;
    return std::nullopt;
}

const char* instrumentKindText(InstrumentKind kind)
{
    switch (kind) {
    case InstrumentKind::drumSynth:
        return "drumsynth";
    case InstrumentKind::polySynth:
        return "polysynth";
    case InstrumentKind::fmKeys:
        return "fmkeys";
    }
    // Reached just for a value outside the enumerators, so the result is never null.
    return "drumsynth";
}

// The first call builds all three tables, whichever kind it asks for, and so allocates. The
// returned reference stays valid until the program's static objects are destroyed.
const std::vector<InstrumentParameterSpec>& instrumentParameterSpecs(InstrumentKind kind)
{
    static const std::vector<InstrumentParameterSpec> drum = buildDrumSynth();
    static const std::vector<InstrumentParameterSpec> poly = buildPolySynth();
    static const std::vector<InstrumentParameterSpec> fm = buildFmKeys();
    switch (kind) {
    case InstrumentKind::polySynth:
        return poly;
    case InstrumentKind::fmKeys:
        return fm;
    case InstrumentKind::drumSynth:
        break;
    }
    return drum;
}

// The voice engine uses this number as the index of "character", so 18 and 10 must change whenever
// an entry is added or removed ahead of the switch. For the drums it is derived: 16 * 10 + 1 =
// 161.
int instrumentLegacyParameterCount(InstrumentKind kind)
{
    switch (kind) {
    case InstrumentKind::polySynth:
        return 18;
    case InstrumentKind::fmKeys:
        return 10;
    case InstrumentKind::drumSynth:
        break;
    }
    return drumMasterIndex + 1;
}

const std::array<const char*, drumPadCount>& drumPadNames()
{
    return padNames;
}

const std::array<int, drumPadCount>& drumPadDefaultEngines()
{
    return padEngines;
}

} // namespace velmora
