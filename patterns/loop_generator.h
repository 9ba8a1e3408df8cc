#pragma once

// Short musical loops (chords, melody, bass; drums and 808 lines through the drum
// pattern generator) written as notes in the song's key and scale. The output is a
// pure function of the settings, the options and the chord source: the only
// randomness is a SplitMix64 sequence seeded from the options, and the order of its
// draws is part of the result. Refusals are std::invalid_argument.

#include <cstdint>
#include <vector>

#include "model/arrangement.h"
#include "model/midi_pattern.h"
#include "model/note.h"

namespace velmora {

struct LoopGeneratorOptions {
    std::int32_t kind = 0; // 0 Chords, 1 Melody, 2 Bass, 3 Drums, 4 808
    std::int32_t bars = 4; // 1, 2, 4 or 8 bars of 3,840 ticks
    std::int32_t registerOctave = 4; // -1 to 8; its lowest C is 12 × octave + 12
    std::int32_t drumStyle = -1; // -1 none, or 0 to 5 (see drum_pattern_generator.h)
    double swing = 0.0; // 0 to 1, used by the drum pattern generator
    std::uint64_t seed = 20260911;
    double density = 0.65; // 0 to 1
    double variation = 0.45; // 0 to 1
    std::int32_t rhythm = 0; // 0 to 3
    std::int32_t progression = 0; // 0 to 3
    std::int32_t voicing = 0; // 0 triad, 1 spread triad, 2 seventh chord
    std::int32_t inversion = 0; // 0 root position, 1 first, 2 second

    bool operator==(const LoopGeneratorOptions&) const = default;

    // Throws the first broken rule; drum style and swing are the drum generator's.
    void validate() const;
};

// "Chords", "Melody", "Bass", "Drums" or "808"; any other kind is refused.
const char* loopKindName(std::int32_t kind);

// The loop's notes sorted by start tick, then pitch. `chordSource` may be null.
std::vector<Note> generateLoop(const SongSettings& settings, const LoopGeneratorOptions& options,
                               const MidiPattern* chordSource);

// The ascending distinct pitches of the chord in force at a tick: the chord source's
// notes there (wrapping round its length), else the options' progression.
std::vector<std::int32_t> chordPitchesAt(const SongSettings& settings, const LoopGeneratorOptions& options,
                                         const MidiPattern* chordSource, std::int64_t tick);

// A pitch moved by whole octaves into the register's octave, within 0 to 127.
std::int32_t fitPitchToRegister(std::int32_t pitch, std::int32_t registerOctave);

// One SplitMix64 step: advances the state and returns the mixed value (an integer
// draw), or that value as a real number in [0, 1) (a real draw).
std::uint64_t nextRandomBits(std::uint64_t& state) noexcept;
double nextRandom(std::uint64_t& state) noexcept;

namespace generator_detail {
// The checks that generateLoop runs before it writes anything; shared with the drum
// pattern generator so either entry refuses the same request the same way.
void checkLoopRequest(const SongSettings& settings, const LoopGeneratorOptions& options,
                      const MidiPattern* chordSource);
// A generated note with every other field at its neutral value.
Note generatedNote(std::int64_t start, std::int64_t length, std::int32_t pitch, std::int32_t velocity);
// Stable sort by start tick, then pitch.
void sortGeneratedNotes(std::vector<Note>& notes);
constexpr std::int64_t barTicks = 3840;
} // namespace generator_detail

} // namespace velmora
