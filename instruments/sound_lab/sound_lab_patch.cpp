/*
 * Builds the Sound Lab parameter table and creates, checks and describes patches against it. The
 * table joins 27 literal global rows with 13 generated rows for each pad, and the other functions
 * take ids, defaults and limits from it. A factory patch starts from the table's defaults,
 * receives the overrides of its mode and is validated last. The pitch readout also validates
 * first, and then reads values by id without further checks.
 */
#include "instruments/sound_lab/sound_lab_patch.h"

#include <cmath>
#include <initializer_list>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace velmora {
namespace {

// Pad type codes.
constexpr int kick = 0;
constexpr int snare = 1;
constexpr int hat = 3; // hat or shaker
constexpr int tom = 4;
constexpr int rim = 5;
constexpr int cymbal = 7; // cymbal or ride

// Indexed by pad, like padTypes, so the two arrays must be reordered together.
constexpr std::array<const char*, soundLabPadCount> padNames{
    "Kick",     "Rim",   "Snare",    "Clap",   "Low Tom", "Mid Tom", "Closed Hat", "Percussion",
    "High Tom", "Rim 2", "Open Hat", "Cymbal", "Clap 2",  "Shaker",  "Metal Perc", "Ride",
};

// The bare codes 2 and 6 belong to the two claps and the two percussion pads. No branch in
// buildTable names them, so they take the last fallback of each default: body note 72, decay 0.12,
// noise 0.7, gain 0.6.
constexpr std::array<int, soundLabPadCount> padTypes{kick, rim, snare, 2,      tom, tom, hat, 6,
                                                     tom,  rim, hat,   cymbal, 2,   hat, 6,   cymbal};

// Each row reads id, name, minimum, maximum, default, step. Position matters as well as id: the
// processor creates its parameters in this order and later finds them by index, with "mode" at
// index 0.
std::vector<SoundLabParameterSpec> buildTable()
{
    std::vector<SoundLabParameterSpec> table{
        {"mode", "Sound mode", 0.0f, 3.0f, 1.0f, 1.0f},
        {"root", "Audition root (MIDI)", 0.0f, 127.0f, 36.0f, 1.0f},
        {"fine", "Fine tune (cents)", -100.0f, 100.0f, 0.0f, 0.0f},
        {"output", "Output", 0.0f, 1.0f, 0.35f, 0.0f},
        {"wave1", "Oscillator 1", 0.0f, 3.0f, 0.0f, 1.0f},
        {"wave2", "Oscillator 2", 0.0f, 3.0f, 3.0f, 1.0f},
        {"blend", "Oscillator blend", 0.0f, 1.0f, 0.12f, 0.0f},
        {"detune", "Detune (cents)", -40.0f, 40.0f, 0.0f, 0.0f},
        {"sub", "Sub octave", 0.0f, 1.0f, 0.0f, 0.0f},
        {"noise", "Noise", 0.0f, 1.0f, 0.0f, 0.0f},
        {"cutoff", "Filter cutoff (Hz)", 25.0f, 20000.0f, 2400.0f, 0.0f},
        {"resonance", "Resonance", 0.0f, 0.85f, 0.08f, 0.0f},
        {"attack", "Attack (s)", 0.0005f, 3.0f, 0.003f, 0.0f},
        {"decay", "Decay (s)", 0.01f, 6.0f, 0.5f, 0.0f},
        {"sustain", "Sustain", 0.0f, 1.0f, 0.8f, 0.0f},
        {"release", "Release (s)", 0.005f, 8.0f, 0.15f, 0.0f},
        {"filterEnv", "Filter envelope (Hz)", 0.0f, 16000.0f, 1000.0f, 0.0f},
        {"filterDecay", "Filter decay (s)", 0.01f, 5.0f, 0.3f, 0.0f},
        {"drive", "Drive (dB)", 0.0f, 18.0f, 2.0f, 0.0f},
        {"width", "Voice width", 0.0f, 1.0f, 0.0f, 0.0f},
        {"lfoRate", "Motion rate (Hz)", 0.03f, 16.0f, 0.4f, 0.0f},
        {"lfoDepth", "Motion depth", 0.0f, 1.0f, 0.0f, 0.0f},
        {"mono", "Mono / legato", 0.0f, 1.0f, 1.0f, 1.0f},
        {"glide", "Glide (s)", 0.0f, 1.5f, 0.055f, 0.0f},
        {"pitchDrop", "Pitch drop (semitones)", 0.0f, 36.0f, 0.0f, 0.0f},
        {"pitchDecay", "Pitch fall (s)", 0.001f, 1.0f, 0.018f, 0.0f},
        {"tone", "Harmonic body", 0.0f, 1.0f, 0.3f, 0.0f},
    };
    table.reserve(soundLabParameterCount);
    for (std::size_t pad = 0; pad < soundLabPadCount; ++pad) {
        const int type = padTypes[pad];
        const std::string id = "pad" + std::to_string(pad) + ".";
        const std::string name = std::string(padNames[pad]) + " ";
        // Defaults follow the pad's type, with the pad number deciding where pads of one type
        // differ. Pad 10 is a hat but decays for 0.4 s, while the hats on pads 6 and 13 get 0.12
        // s.
        const float root = type == kick ? 31.0f : type == tom ? 45.0f : type == snare ? 54.0f : 72.0f;
        const float decay = type == kick ? 0.3f : type == cymbal ? 0.65f : pad == 10 ? 0.4f : 0.12f;
        const float noise = type == kick ? 0.04f : (type == tom || type == rim) ? 0.15f : 0.7f;
        const float gain = type == kick ? 0.9f : type == snare ? 0.72f : type == hat ? 0.4f : 0.6f;
        // The closed and open hat share choke value 1; the other pads start at 0.
        const float choke = (pad == 6 || pad == 10) ? 1.0f : 0.0f;
        const float pitchDrop = type == kick ? 24.0f : type == tom ? 5.0f : 0.0f;
        const SoundLabParameterSpec rows[soundLabParametersPerPad]{
            {id + "type", name + "type", 0.0f, 7.0f, static_cast<float>(type), 1.0f},
            {id + "root", name + "body note", 24.0f, 96.0f, root, 1.0f},
            {id + "fine", name + "fine (cents)", -100.0f, 100.0f, 0.0f, 0.0f},
            {id + "decay", name + "decay (s)", 0.015f, 4.0f, decay, 0.0f},
            {id + "tone", name + "tone", 0.0f, 1.0f, 0.55f, 0.0f},
            {id + "noise", name + "noise", 0.0f, 1.0f, noise, 0.0f},
            {id + "transient", name + "transient", 0.0f, 1.0f, 0.3f, 0.0f},
            {id + "drive", name + "drive (dB)", 0.0f, 18.0f, 2.0f, 0.0f},
            {id + "gain", name + "gain", 0.0f, 1.0f, gain, 0.0f},
            {id + "pan", name + "pan", -1.0f, 1.0f, 0.0f, 0.0f},
            {id + "choke", name + "choke", 0.0f, 8.0f, choke, 1.0f},
            {id + "pitchDrop", name + "pitch drop", 0.0f, 36.0f, pitchDrop, 0.0f},
            {id + "pitchDecay", name + "pitch fall (s)", 0.001f, 1.0f, 0.013f, 0.0f},
        };
        table.insert(table.end(), std::begin(rows), std::end(rows));
    }
    return table;
}

// Must give the same key that buildTable composes, without zero padding: pad 3 and "tone" make
// "pad3.tone".
std::string padId(int pad, const char* suffix)
{
    return "pad" + std::to_string(pad) + "." + suffix;
}

constexpr std::array<const char*, soundLabFactoryPatchCount> factoryNames{
    "Trap Blueprint Kit", "Dust Circuit Kit", "Midnight Sub", "Concrete 808",
    "Round Mono Bass",    "Acid Current",     "Velvet Poly",  "Glass Skyline",
};

struct Override {
    const char* id;
    float first; // the even index of the mode's pair
    float second; // the odd index
};

// Values that are not listed keep their defaults. at() throws std::out_of_range for an unknown id
// instead of adding a key, so a misspelt id cannot put an extra parameter into the patch.
void applyOverrides(SoundLabPatch& patch, std::initializer_list<Override> overrides, bool second)
{
    for (const Override& entry : overrides)
        patch.parameters.at(entry.id) = second ? entry.second : entry.first;
}

double parameter(const SoundLabPatch& patch, const std::string& id)
{
    return static_cast<double>(patch.parameters.at(id));
}

// The classic locale keeps "." as the decimal point whatever the global locale is. With sign set,
// zero gets a plus too: 0 with one decimal gives "+0.0".
std::string formatFixed(double value, int decimals, bool sign)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    if (sign)
        out << std::showpos;
    out << std::fixed << std::setprecision(decimals) << value;
    return out.str();
}

} // namespace

const std::vector<SoundLabParameterSpec>& soundLabParameterSpecs()
{
    static const std::vector<SoundLabParameterSpec> table = buildTable();
    return table;
}

const std::array<const char*, soundLabPadCount>& soundLabPadNames()
{
    return padNames;
}

void SoundLabPatch::validate() const
{
    if (version != 1)
        throw std::invalid_argument("Unsupported Sound Lab patch version.");
    if (name.size() > 160 || name.find('\0') != std::string::npos)
        throw std::invalid_argument("Invalid Sound Lab patch name.");
    const auto& table = soundLabParameterSpecs();
    // An equal count, together with finding each table id below, means that the keys match the
    // table exactly. An extra id therefore needs no test of its own.
    if (parameters.size() != table.size())
        throw std::invalid_argument("Incomplete Sound Lab patch.");
    for (const SoundLabParameterSpec& row : table) {
        const auto found = parameters.find(row.id);
        if (found == parameters.end())
            throw std::invalid_argument("Unknown or missing Sound Lab parameter.");
        const float value = found->second;
        bool valid = std::isfinite(value) && value >= row.minimum && value <= row.maximum;
        // A stepped value must lie a whole number of steps above the minimum, within 0.0001 of a
        // step. A pad body note of 31 is 7 steps above 24 and passes; 31.5 is 7.5 steps and is
        // refused. A step of 0 skips the test, which would otherwise divide by zero.
        if (valid && row.step != 0.0f) {
            const double steps =
                (static_cast<double>(value) - static_cast<double>(row.minimum)) / static_cast<double>(row.step);
            valid = std::fabs(steps - std::round(steps)) <= 0.0001;
        }
        if (!valid)
            throw std::invalid_argument("Invalid Sound Lab parameter value.");
    }
}

// The index splits into a mode (index / 2) and a variant (index % 2): 5 gives mode 2, Bass, with
// the second value of each override and the name "Acid Current".
SoundLabPatch makeSoundLabFactoryPatch(int index)
{
    if (index < 0 || index >= static_cast<int>(soundLabFactoryPatchCount))
        throw std::invalid_argument("Unknown Sound Lab preset.");
    SoundLabPatch patch;
    // The defaults must be in place first, because the code below changes existing entries through
    // at() and the second drum kit multiplies them.
    for (const SoundLabParameterSpec& row : soundLabParameterSpecs())
        patch.parameters.emplace(row.id, row.defaultValue);
    patch.tag = soundLabFactoryTagBase + static_cast<std::uint64_t>(index);
    patch.name = factoryNames[static_cast<std::size_t>(index)];
    const int mode = index / 2;
    patch.parameters.at("mode") = static_cast<float>(mode);
    const bool second = index % 2 == 1;
    auto& values = patch.parameters;

    switch (mode) {
    case soundLabModeDrums:
        values.at("root") = 36.0f;
        values.at("output") = 0.68f;
        for (int pad = 0; pad < static_cast<int>(soundLabPadCount); ++pad) {
            // The second kit is scaled from the defaults: tone 0.55 becomes about 0.3465 and the
            // kick's decay 0.3 becomes 0.24. The shortest decay, 0.12, ends at 0.096, still above
            // its minimum of 0.015.
            if (second) {
                // Products stay in float, as the processor computes them.
                values.at(padId(pad, "tone")) *= 0.63f;
                values.at(padId(pad, "drive")) = 3.5f;
                values.at(padId(pad, "decay")) *= 0.8f;
            }
            // Outside the variant test, so both kits get these pan offsets.
            if (pad == 7 || pad == 13)
                values.at(padId(pad, "pan")) = -0.15f;
            if (pad == 6)
                values.at(padId(pad, "pan")) = 0.1f;
        }
        break;
    case soundLabMode808:
        applyOverrides(patch,
                       {{"root", 29.0f, 29.0f},
                        {"tone", 0.16f, 0.58f},
                        {"drive", 2.0f, 7.0f},
                        {"blend", 0.05f, 0.16f},
                        {"release", 0.1f, 0.1f},
                        {"pitchDrop", 0.0f, 7.0f},
                        {"pitchDecay", 0.012f, 0.012f},
                        {"cutoff", 1500.0f, 4200.0f}},
                       second);
        break;
    case soundLabModeBass:
        applyOverrides(patch,
                       {{"root", 36.0f, 36.0f},
                        {"wave1", 3.0f, 1.0f},
                        {"wave2", 0.0f, 0.0f},
                        {"blend", 0.28f, 0.28f},
                        {"cutoff", 850.0f, 1300.0f},
                        {"filterEnv", 1300.0f, 4800.0f},
                        {"resonance", 0.14f, 0.55f},
                        {"sustain", 0.58f, 0.58f},
                        {"drive", 2.0f, 5.0f}},
                       second);
        break;
    // Reached for mode 3, since the index check limits mode to 0-3.
    default:
        applyOverrides(patch,
                       {{"root", 60.0f, 60.0f},
                        {"mono", 0.0f, 0.0f},
                        {"wave1", 1.0f, 3.0f},
                        {"wave2", 3.0f, 0.0f},
                        {"blend", 0.35f, 0.35f},
                        {"detune", 7.0f, 7.0f},
                        {"output", 0.23f, 0.23f},
                        {"width", 0.45f, 0.45f},
                        {"attack", 0.025f, 0.0015f},
                        {"decay", 0.6f, 0.4f},
                        {"sustain", 0.65f, 0.09f},
                        {"release", 0.9f, 0.35f},
                        {"cutoff", 1900.0f, 4700.0f},
                        {"filterEnv", 1700.0f, 3900.0f},
                        {"lfoDepth", 0.05f, 0.05f},
                        {"drive", 1.0f, 1.0f}},
                       second);
        break;
    }
    patch.validate();
    return patch;
}

std::string noteNameWithOctave(int midiNote)
{
    static constexpr const char* names[12]{"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
    const long long note = midiNote;
    // The % operator keeps the sign of the note, hence the added 12 and the second remainder: -1
    // gives -1, then 11, so the name is "B" and the octave (-1 - 11) / 12 - 1 = -2. The long long
    // type keeps the subtraction from overflowing near the smallest int.
    const long long pitchClass = ((note % 12) + 12) % 12;
    const long long octave = (note - pitchClass) / 12 - 1; // floor division
    return names[pitchClass] + std::to_string(octave);
}

// Works in fractional MIDI notes, with cents counted as hundredths. Note 69 with a fine tune of 50
// is 69.5, which rounds to 70, so the text shows Bb4, -50.0 cents and 452.89 Hz. Drums ignore
// midiNote, and the melodic modes ignore padIndex.
std::string soundLabPitchReadout(const SoundLabPatch& patch, int padIndex, int midiNote)
{
    patch.validate();
    const int mode = static_cast<int>(patch.parameters.at("mode"));
    std::string label;
    double pitch = 0.0;
    double drop = 0.0;
    if (mode != soundLabModeDrums) {
        // A negative note selects the patch's own root; a note above 127 is held at 127.
        if (midiNote < 0) {
            label = "Audition root ";
            pitch = static_cast<double>(static_cast<int>(patch.parameters.at("root")));
        } else {
            label = "MIDI target ";
            pitch = static_cast<double>(midiNote > 127 ? 127 : midiNote);
        }
        pitch += parameter(patch, "fine") / 100.0;
        drop = parameter(patch, "pitchDrop");
    } else {
        if (padIndex < 0 || padIndex >= static_cast<int>(soundLabPadCount))
            throw std::invalid_argument("Choose a drum pad.");
        // The type stored in the patch decides, not the pad's name or default: a snare pad
        // switched to type 4 gets a pitch line. Types other than kick and tom return early,
        // without a note or frequency.
        const int type = static_cast<int>(patch.parameters.at(padId(padIndex, "type")));
        if (type != kick && type != tom)
            return std::string(padNames[static_cast<std::size_t>(padIndex)])
                + " · Unpitched / inharmonic — no single musical key";
        label = "Body / tail pitch ";
        pitch = parameter(patch, padId(padIndex, "root")) + parameter(patch, padId(padIndex, "fine")) / 100.0;
        drop = parameter(patch, padId(padIndex, "pitchDrop"));
    }
    const bool dropping = drop > 0.01;
    const double nearest = std::round(pitch);
    std::string text = label + noteNameWithOctave(static_cast<int>(nearest)) + " "
        + formatFixed((pitch - nearest) * 100.0, 1, true) + " cents · "
        + formatFixed(440.0 * std::pow(2.0, (pitch - 69.0) / 12.0), 2, false) + " Hz";
    // A drop above 0.01 semitones replaces the remark on MIDI notes in the melodic modes. A drum
    // pad without such a drop gets no ending.
    if (dropping)
        text += " · pitch envelope moves toward this pitch";
    else if (mode != soundLabModeDrums)
        text += " · MIDI notes determine musical key";
    return text;
}

} // namespace velmora
