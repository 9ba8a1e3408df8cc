/*
 * Maps a processor kind and a parameter id to the words and the order an editor shows. The help
 * text comes from a table searched from the top, the section label from a chain of tests, and the
 * control order from fixed lists. In the first two the earliest match wins, so specific cases must
 * stay ahead of general ones, and both strip the pad prefix first so that the pads share one set
 * of words. Unknown ids and kinds still get an answer: a general sentence, a default label or an
 * empty list.
 */
#include "instruments/editor/parameter_vocabulary.h"

#include <array>
#include <initializer_list>

namespace velmora {
namespace {

// Returns a view into the caller's text, so the result is valid only as long as that text. An id
// that begins with "pad" but has no dot comes back whole.
std::string_view withoutPad(std::string_view id)
{
    if (id.substr(0, 3) == "pad") {
        const auto dot = id.find('.');
        if (dot != std::string_view::npos)
            return id.substr(dot + 1);
    }
    return id;
}

bool isOneOf(std::string_view value, std::initializer_list<std::string_view> options)
{
    for (const auto option : options)
        if (value == option)
            return true;
    return false;
}

bool startsWith(std::string_view value, std::string_view prefix)
{
    // substr stops at the end of value, so a value shorter than the prefix compares unequal and
    // needs no length check.
    return value.substr(0, prefix.size()) == prefix;
}

// One row of the help table: the ids it covers, the kinds it is limited to
// (none: every kind) and the sentence. The first matching row wins.
struct HelpRow {
    std::array<std::string_view, 2> ids; // unused entries stay empty
    std::array<std::string_view, 2> kinds;
    const char* text;
};

// The empty check is needed because unused entries are empty too: an id such as "pad3." is reduced
// to "" and would otherwise match the first row with a free slot.
bool listed(std::string_view value, const std::array<std::string_view, 2>& list)
{
    return !value.empty() && (value == list[0] || value == list[1]);
}

// A row limited to a kind must stand above the general row for the same id, or it is never
// reached. With "attack", a compressor stops at the row about the detector, and other kinds pass
// on to the envelope row. Ids match as whole words, so "velocityTone" does not fall into the
// "velocity" row.
const HelpRow helpRows[] = {
    {{"engine"},
     {},
     "Choose the synthesis model for this pad: kick, snare, clap, hat, tom, rim, percussion or cymbal."},
    {{"tune"}, {}, "Raise or lower this pad's pitch in semitones."},
    {{"choke"}, {}, "Pads with the same nonzero choke group cut each other off. Zero disables choking."},
    {{"transient"}, {}, "Add a short noisy attack to give this drum more initial snap."},
    {{"gain"}, {}, "Set this pad's output level independently of the instrument master."},
    {{"pan"}, {}, "Place this pad between the left and right stereo outputs."},
    {{"wave1", "wave2"},
     {},
     "Choose this oscillator's waveform. Sine is smooth; saw and pulse are brighter; triangle has a softer harmonic "
     "tone."},
    {{"oscMix"}, {}, "Blend oscillator 1 and oscillator 2. Zero uses oscillator 1; full uses oscillator 2."},
    {{"detune"}, {}, "Offset oscillator 2 in cents for beating and thickness. 100 cents is one semitone."},
    {{"octave2"}, {}, "Transpose oscillator 2 in whole octaves while oscillator 1 stays at the played pitch."},
    {{"sub"}, {}, "Add a sine oscillator one octave below the played note for low-end weight."},
    {{"noise"}, {"drumsynth"}, "Blend noise into the selected drum model for rattle, air or texture."},
    {{"noise"}, {}, "Add noise to the oscillators for breath, grit or percussion."},
    {{"cutoff"}, {}, "Set the filter's cutoff frequency. In Low-pass mode, lowering it removes more high frequencies."},
    {{"resonance"}, {}, "Emphasize frequencies near the cutoff for a more pronounced filter character."},
    {{"attack"}, {"compressor"}, "Set how quickly compression responds when the detector rises."},
    {{"attack"}, {}, "Set how long a new note takes to reach full envelope level."},
    {{"decay"}, {"drumsynth"}, "Set how quickly this drum's synthesized body fades away."},
    {{"decay"}, {}, "Set the time for the envelope to fall from its peak toward the sustain level."},
    {{"sustain"}, {}, "Set the envelope level held while a MIDI note remains on."},
    {{"release"}, {"compressor", "limiter"}, "Set how quickly gain reduction recovers after the signal falls."},
    {{"release"}, {}, "Set how long the note fades after its MIDI note-off."},
    {{"mono"}, {}, "Choose one note at a time for bass/lead lines, or polyphonic playback for chords."},
    {{"glide"}, {}, "Set pitch-slide time between notes in Monophonic mode."},
    {{"filterEnv"}, {}, "Set how far the note envelope raises the filter cutoff, in hertz."},
    {{"filterDecay"}, {}, "Set the Studio filter envelope's decay time independently of amplitude decay."},
    {{"filterSustain"}, {}, "Set the Studio filter envelope's held level while the note is on."},
    {{"keytrack"}, {}, "Make higher MIDI notes open the Studio filter further so tone follows the register."},
    {{"velocityTone"}, {}, "Let note velocity affect Studio filter brightness: softer notes become darker."},
    {{"lfoRate"}, {}, "Set the speed of the low-frequency oscillator that moves the filter cutoff."},
    {{"lfoDepth"}, {}, "Set the amount of repeating filter-cutoff movement from the LFO."},
    {{"width"}, {"reverb"}, "Adjust the stereo spread of the reverberated sound."},
    {{"width"}, {}, "Spread Studio polyphonic voices across stereo. Monophonic Poly Synth stays centered."},
    {{"pulseWidth"}, {}, "Change the duty cycle of Studio pulse oscillators to vary their harmonic tone."},
    {{"ratio"},
     {"fmkeys"},
     "Set modulator frequency relative to the played note. Whole-number ratios tend to sound harmonic; fractional "
     "ratios can sound metallic."},
    {{"ratio"}, {}, "Set compression strength above threshold. Higher ratios reduce dynamics more strongly."},
    {{"index"}, {}, "Set frequency-modulation depth. More depth creates brighter, more complex FM harmonics."},
    {{"tone"}, {"fmkeys"}, "Adjust the FM instrument's brightness after synthesis."},
    {{"tone"}, {}, "Shape the selected drum model's body and noise brightness."},
    {{"velocity"}, {}, "Let MIDI note velocity change the amount of FM modulation and its brightness."},
    {{"modDecay"}, {}, "Set how quickly the Studio modulation envelope settles, independently of amplitude decay."},
    {{"modSustain"}, {}, "Set the Studio FM modulation amount sustained while the note is held."},
    {{"drive"},
     {},
     "Push the signal into saturation for more harmonics and density. Check output level when increasing drive."},
    {{"master", "output"}, {}, "Adjust this processor's output level to balance it with the rest of the mix."},
    {{"low"}, {}, "Boost or cut the low-frequency shelf near 120 Hz."},
    {{"mid"}, {}, "Boost or cut the mid band centered on Mid frequency."},
    {{"high"}, {}, "Boost or cut the high-frequency shelf near 7 kHz."},
    {{"frequency"}, {}, "Choose the center frequency of the EQ mid band."},
    {{"threshold"}, {}, "Set the level above which the compressor reduces gain."},
    {{"makeup"}, {}, "Raise the compressed output to compensate for gain reduction."},
    {{"knee"}, {}, "Soften the transition into Studio compression around the threshold."},
    {{"sidechainHP"},
     {},
     "Remove low frequencies from the Studio compressor's detector without filtering the audible signal. Zero is "
     "Off."},
    {{"mix"},
     {},
     "Blend the unprocessed dry signal with the processed wet signal. A shared effect return usually uses fully wet."},
    {{"time"}, {}, "Set delay time in milliseconds. This value is retained but not used while Tempo sync is selected."},
    {{"sync"}, {}, "Choose manual millisecond delay time or divisions of the project tempo."},
    {{"division"}, {"delay"}, "Choose the delay's musical duration while Tempo sync is selected."},
    {{"division"}, {}, "Choose how often the rhythmic gate repeats relative to the project tempo."},
    {{"feedback"}, {}, "Feed delayed sound back into the delay for more repeats."},
    {{"size"}, {}, "Set the apparent room size and spread of reverb reflections."},
    {{"damping"}, {}, "Absorb high frequencies in the reverb for a darker tail."},
    {{"ceiling"}, {}, "Set the limiter's maximum sample-peak level. This is not a true-peak ceiling."},
    {{"rate"}, {}, "Set how quickly the chorus delay modulation cycles."},
    {{"depth"}, {"gate"}, "Set how far the gate turns the signal down during closed portions."},
    {{"depth"}, {}, "Set the amount of chorus delay modulation."},
    {{"mode"}, {}, "Choose Low-pass to remove highs, High-pass to remove lows, or Band-pass to retain a middle band."},
    {{"bits"}, {}, "Reduce amplitude resolution for digital quantization texture. Lower bit depth is more distorted."},
    {{"downsample"},
     {},
     "Hold each sample for more frames to reduce effective sample rate and add digital aliasing texture."},
    {{"duty"}, {}, "Set the fraction of each rhythmic-gate cycle that stays open."},
    {{"offset"}, {}, "Shift the rhythmic gate's phase within its repeating cycle."},
    {{"smooth"}, {}, "Smooth rhythmic-gate transitions to soften clicks at opening and closing edges."},
};

} // namespace

// Both conditions must hold in the same row. For kind "limiter" and id "release" the first
// "release" row lists the limiter and wins; for "polysynth" that row fails on the kind and the
// next one, with no kinds, is taken.
std::string parameterHelpText(std::string_view kind, std::string_view id)
{
    const auto plain = withoutPad(id);
    for (const auto& row : helpRows)
        if (listed(plain, row.ids) && (row.kinds[0].empty() || listed(kind, row.kinds)))
            return row.text;
    // Reached by ids without a row, such as "character", so a new parameter still shows a sentence
    // before the table knows it.
    return "Adjust this saved parameter on the current instrument or effect.";
}

// The tests run from ids shared by many kinds, through whole kinds, to id prefixes and finally the
// remaining ids of an instrument. Moving a test changes the labels of every id that a later test
// would also accept.
std::string parameterSectionName(std::string_view kind, std::string_view id)
{
    const auto plain = withoutPad(id);
    // Stands before the kind tests, so a compressor's "makeup" is labelled LEVEL and not DYNAMICS,
    // and a drum pad's "pad3.gain" gets the same label as any other gain.
    if (isOneOf(plain, {"gain", "pan", "output", "makeup", "master"}))
        return "LEVEL";
    if (isOneOf(plain, {"mix", "width"}))
        return "BLEND";
    // Settles each remaining compressor id here: "threshold", "ratio" and "knee" end up as
    // DYNAMICS. Its "attack" and "release" must not get as far as the AMPLITUDE test below.
    if (kind == "compressor")
        return isOneOf(plain, {"attack", "release"}) ? "RESPONSE" : plain == "sidechainHP" ? "DETECTOR" : "DYNAMICS";
    if (kind == "limiter")
        return plain == "release" ? "RECOVERY" : "PEAK CONTROL";
    // "mid" and "frequency" share the last label, as both belong to the same band.
    if (kind == "eq")
        return plain == "low" ? "LOW SHELF" : plain == "high" ? "HIGH SHELF" : "MID BAND";
    if (kind == "delay")
        return plain == "feedback" ? "REPEATS" : "TIMING";
    if (kind == "reverb")
        return plain == "damping" ? "TONE" : "SPACE";
    if (kind == "saturation")
        return "HARMONICS";
    // For other kinds only these three ids count as FILTER. "filterEnv", "filterDecay" and
    // "filterSustain" are not among them and go on to the prefix test for FILTER ENVELOPE.
    if (kind == "filter" || isOneOf(plain, {"cutoff", "resonance", "keytrack"}))
        return "FILTER";
    if (kind == "bitcrusher")
        return "DIGITAL TEXTURE";
    if (kind == "gate")
        return "RHYTHM";
    // Compressor and limiter have returned by now, so these ids mean a note's envelope. This
    // includes a drum pad's "decay", which would otherwise reach DRUM VOICE.
    if (isOneOf(plain, {"attack", "decay", "sustain", "release"}))
        return "AMPLITUDE";
    if (startsWith(plain, "filter"))
        return "FILTER ENVELOPE";
    // The prefix "mod" also fits "mode", but a filter's "mode" has already returned as FILTER.
    if (startsWith(plain, "mod") || startsWith(plain, "lfo"))
        return "MODULATION";
    if (isOneOf(plain, {"mono", "glide", "choke"}))
        return "PERFORMANCE";
    if (isOneOf(plain, {"velocity", "velocityTone"}))
        return "EXPRESSION";
    // Takes what is left of a drum pad after the shared ids, for example "engine", "tune",
    // "transient" and "noise".
    if (kind == "drumsynth")
        return "DRUM VOICE";
    if (kind == "fmkeys")
        return "FM TONE";
    return "OSCILLATORS";
}

// The lists are built once, on the first call, and live until the program ends, so a caller may
// keep the returned reference without copying. An id that a list leaves out is still shown: the
// editor sorts it after the listed ones.
const std::vector<std::string>& preferredControlOrder(std::string_view kind)
{
    static const std::vector<std::string> compressor{"threshold", "ratio",       "knee",   "attack",
                                                     "release",   "sidechainHP", "makeup", "mix"};
    static const std::vector<std::string> eq{"low", "frequency", "mid", "high"};
    static const std::vector<std::string> delay{"sync", "division", "time", "feedback", "mix"};
    static const std::vector<std::string> limiter{"ceiling", "release"};
    static const std::vector<std::string> none;
    if (kind == "compressor")
        return compressor;
    if (kind == "eq")
        return eq;
    if (kind == "delay")
        return delay;
    if (kind == "limiter")
        return limiter;
    return none;
}

} // namespace velmora
