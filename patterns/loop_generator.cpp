/*
 * Generates chord, melody and bass loops from a seed, and passes drum requests and styled requests
 * on to the drum generator. A request is checked first; then one random state, passed by
 * reference, runs through the whole generation, and the notes are sorted and counted at the end.
 * Pitches come from chordPitchesAt, which reads either a chord source or a built-in progression,
 * and from scale degrees. The order and number of random draws are part of the result: adding,
 * dropping or moving one changes the later notes of a given seed.
 */
#include "patterns/loop_generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "patterns/drum_pattern_generator.h"
#include "patterns/scales.h"

namespace velmora {
namespace {

using generator_detail::barTicks;

[[noreturn]] void refuse(const char* message)
{
    throw std::invalid_argument(message);
}

// NaN and infinities fail as well, so later comparisons against random values can rely on a real
// number.
bool inUnitRange(double value)
{
    return std::isfinite(value) && value >= 0.0 && value <= 1.0;
}

// One chord degree per bar, repeating every four bars.
constexpr std::array<std::array<std::int32_t, 4>, 4> progressions{{
    {0, 5, 3, 4},
    {0, 5, 2, 6},
    {1, 4, 0, 0},
    {0, 0, 0, 0},
}};

// Takes one draw and returns 0 to count - 1; the count must not be zero.
std::int32_t drawIndex(std::uint64_t& state, std::size_t count)
{
    return static_cast<std::int32_t>(nextRandomBits(state) % count);
}

// Keeps the pitch class of a scale pitch that left the MIDI range.
std::int32_t foldMelodyPitch(std::int32_t pitch)
{
    // Lands in the top octave, 116 to 127: 128 becomes 116, 139 becomes 127 and 140 is 116 again.
    if (pitch > 127)
        return 116 + (pitch - 128) % 12;
    // Lands in the lowest octave, 0 to 11: -1 becomes 11 and -12 becomes 0.
    if (pitch < 0)
        return 11 - ((-pitch - 1) % 12);
    return pitch;
}

void sortDistinct(std::vector<std::int32_t>& pitches)
{
    std::sort(pitches.begin(), pitches.end());
    pitches.erase(std::unique(pitches.begin(), pitches.end()), pitches.end());
}

// Needs at least one note in the source, since the fallback reads the first one; chordPitchesAt
// calls it only then. The source repeats over its length: with 15360 ticks, tick 17280 reads
// position 1920.
std::vector<std::int32_t> chordFromSource(const MidiPattern& source, std::int64_t tick)
{
    if (source.lengthTicks < 1)
        refuse("The chord source is empty.");
    std::int64_t d = tick % source.lengthTicks;
    if (d < 0)
        d += source.lengthTicks;
    std::vector<std::int32_t> pitches;
    // The end is exclusive, so a note that stops exactly here no longer counts. A note running
    // past the source's end is not carried into its start.
    for (const auto& note : source.notes)
        if (note.startTick <= d && d - note.startTick < note.lengthTicks)
            pitches.push_back(note.pitch);
    if (pitches.empty()) {
        // Between chords the last one started holds; before the first, the source wraps
        // round from its end.
        bool found = false;
        std::int64_t latestBefore = 0;
        std::int64_t latest = source.notes.front().startTick;
        for (const auto& note : source.notes) {
            latest = std::max(latest, note.startTick);
            if (note.startTick <= d && (!found || note.startTick > latestBefore)) {
                latestBefore = note.startTick;
                found = true;
            }
        }
        // Without an earlier start, the latest start in the source counts as the chord still held
        // from the previous round.
        const std::int64_t chosen = found ? latestBefore : latest;
        for (const auto& note : source.notes)
            if (note.startTick == chosen)
                pitches.push_back(note.pitch);
    }
    sortDistinct(pitches);
    return pitches;
}

void generateChords(const SongSettings& settings, const LoopGeneratorOptions& options, std::uint64_t& state,
                    std::int64_t loopLength, std::vector<Note>& notes)
{
    // Rhythm 2 changes chord every two bars. In a one-bar loop the note is cut at the loop end
    // further down.
    const std::int64_t period = options.rhythm == 2 ? 2 * barTicks : barTicks;
    std::vector<std::int64_t> offsets;
    if (options.rhythm == 1 || options.rhythm == 3)
        offsets = {0, 1440, 2880};
    else if (options.density > 0.8)
        offsets = {0, 1920};
    else
        offsets = {0};
    const double holdFactor = options.rhythm == 0 ? 0.92 : 0.55;

    for (std::int64_t chordStart = 0; chordStart < loopLength; chordStart += period) {
        // A null source is passed on purpose of the call: chord loops follow the progression even
        // when the request carries a source.
        std::vector<std::int32_t> chord = chordPitchesAt(settings, options, nullptr, chordStart);
        // Only chords from the third bar on may vary. With variation at zero no random value is
        // drawn here.
        if (chordStart >= 2 * barTicks && options.variation > 0.0) {
            if (options.variation > nextRandom(state)) {
                // Lifts the lowest note by an octave, turning 60, 64, 67 into 64, 67, 72. It is
                // skipped if the note would leave the MIDI range or double one already there.
                const std::int32_t raised = chord.front() + 12;
                if (raised <= 127 && std::find(chord.begin(), chord.end(), raised) == chord.end()) {
                    chord.front() = raised;
                    std::sort(chord.begin(), chord.end());
                }
            }
        }
        for (std::size_t h = 0; h < offsets.size(); ++h) {
            const std::int64_t next = h + 1 < offsets.size() ? offsets[h + 1] : period;
            // Each hit lasts a share of the gap to the next one: a gap of 1440 at 0.55 gives 792
            // ticks. The last hit measures to the end of the period.
            const auto hold = std::max<std::int64_t>(
                1, static_cast<std::int64_t>(static_cast<double>(next - offsets[h]) * holdFactor));
            for (const std::int32_t pitch : chord) {
                const std::int32_t velocity = 78 + drawIndex(state, 17);
                const std::int64_t tick = chordStart + offsets[h];
                if (tick >= 0 && tick < loopLength)
                    notes.push_back(
                        generator_detail::generatedNote(tick, std::min(hold, loopLength - tick), pitch, velocity));
            }
        }
    }
}

void generateLine(const SongSettings& settings, const LoopGeneratorOptions& options, const MidiPattern* chordSource,
                  std::uint64_t& state, std::int64_t loopLength, std::vector<Note>& notes)
{
    const bool bass = options.kind == 2;
    const std::int32_t scale = effectiveScale(settings);
    const std::size_t scaleSize = scaleIntervals(scale).size();
    // Drawn for bass too, although only melodies read it; making it conditional would shift every
    // later bass draw.
    std::array<std::int32_t, 16> motif{};
    for (auto& degree : motif)
        degree = drawIndex(state, scaleSize);

    const std::int64_t step = options.rhythm == 2 ? 960 : 480;
    const std::int32_t stepsPerBar = static_cast<std::int32_t>(barTicks / step);
    for (std::int32_t bar = 0; bar < options.bars; ++bar) {
        for (std::int32_t j = 0; j < stepsPerBar; ++j) {
            // The first step of a bar sounds without a draw. For the others the draw happens even
            // where the rhythm below overrides the answer, so it still advances the state.
            bool sounds = j == 0 || options.density > nextRandom(state);
            if (options.rhythm == 3)
                sounds = j == 0 || j == 3 || j == 6;
            else if (options.rhythm == 1 && j % 2 == 1)
                sounds = std::min(options.density + 0.25, 1.0) > nextRandom(state);
            if (!sounds)
                continue;

            const std::int64_t tick = j * step + bar * barTicks;
            const std::vector<std::int32_t> chord = chordPitchesAt(settings, options, chordSource, tick);
            std::int32_t pitch = 0;
            if (bass) {
                // The chord is sorted, so its front is the lowest pitch. Later steps may switch to
                // another chord tone, by the variation setting.
                pitch = chord.front();
                if (j != 0 && options.variation > nextRandom(state))
                    pitch = chord[static_cast<std::size_t>(drawIndex(state, chord.size()))];
                pitch = fitPitchToRegister(pitch, options.registerOctave);
            } else if (j % 4 != 0) {
                // Odd bars read further into the motif: with eight steps a bar, bar 0 uses entries
                // 0 to 7 and bar 1 uses 8 to 15, giving a two-bar phrase that repeats. From the
                // third bar on, variation may shift a degree by -1, 0 or 1.
                std::int32_t degree = motif[static_cast<std::size_t>((j + stepsPerBar * (bar % 2)) % 16)];
                if (bar >= 2 && options.variation > nextRandom(state))
                    degree += drawIndex(state, 3) - 1;
                pitch =
                    foldMelodyPitch(scaleDegreePitch(degree, options.registerOctave, settings.keyPitchClass, scale));
            } else {
                // Every fourth step takes a chord tone instead of the motif, which ties the melody
                // to the harmony.
                pitch = fitPitchToRegister(chord[static_cast<std::size_t>(drawIndex(state, chord.size()))],
                                           options.registerOctave);
            }
            const std::int32_t velocity = bass ? 86 + drawIndex(state, 18) : 76 + drawIndex(state, 23);
            // Bass fills 80 percent of a step and melody 70: 384 and 336 ticks of a 480-tick step.
            const std::int64_t length = (bass ? 8 : 7) * step / 10;
            notes.push_back(
                generator_detail::generatedNote(tick, std::min(length, loopLength - tick), pitch, velocity));
        }
    }
}

} // namespace

void LoopGeneratorOptions::validate() const
{
    // Called for its refusal alone; the name is dropped.
    loopKindName(kind);
    if (bars != 1 && bars != 2 && bars != 4 && bars != 8)
        refuse("Choose a 1, 2, 4 or 8-bar loop.");
    if (registerOctave < -1 || registerOctave > 8)
        refuse("Choose an instrument register from octave -1 to 8.");
    if (!inUnitRange(density) || !inUnitRange(variation))
        refuse("Loop density and variation must be between zero and one.");
    // The unsigned cast turns negative values into huge ones, so one comparison covers both ends
    // of the range.
    if (static_cast<std::uint32_t>(rhythm) > 3 || static_cast<std::uint32_t>(progression) > 3
        || static_cast<std::uint32_t>(voicing) > 2)
        refuse("Choose a supported loop rhythm, progression and voicing.");
    if (static_cast<std::uint32_t>(inversion) > 2)
        refuse("Choose root position, first or second inversion.");
}

const char* loopKindName(std::int32_t kind)
{
    static constexpr std::array<const char*, 5> names{"Chords", "Melody", "Bass", "Drums", "808"};
    if (kind < 0 || kind > 4)
        refuse("Choose chords, melody, bass, drums or 808 generation.");
    return names[static_cast<std::size_t>(kind)];
}

// Steps the state by a constant and scrambles a copy, so the state itself never holds scrambled
// bits. Unsigned overflow wraps by definition, which keeps the sequence the same on every
// platform.
std::uint64_t nextRandomBits(std::uint64_t& state) noexcept
{
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits, which a double holds exactly, so the result lies from 0 up to but not
// including 1. A test such as "density > nextRandom" therefore always passes at 1 and never at 0.
double nextRandom(std::uint64_t& state) noexcept
{
    return static_cast<double>(nextRandomBits(state) >> 11) * 0x1.0p-53;
}

// Moves by octaves into the twelve notes of the register, keeping the pitch class: for octave 4
// that is 60 to 71, so 43 becomes 67 and 76 becomes 64. A move that would leave 0 to 127 is not
// made.
std::int32_t fitPitchToRegister(std::int32_t pitch, std::int32_t registerOctave)
{
    const std::int32_t low = 12 * registerOctave + 12;
    while (pitch < low && pitch + 12 <= 127)
        pitch += 12;
    while (pitch >= low + 12 && pitch - 12 >= 0)
        pitch -= 12;
    return std::clamp(pitch, 0, 127);
}

std::vector<std::int32_t> chordPitchesAt(const SongSettings& settings, const LoopGeneratorOptions& options,
                                         const MidiPattern* chordSource, std::int64_t tick)
{
    // A source without notes falls through to the progression.
    if (chordSource != nullptr && !chordSource->notes.empty())
        return chordFromSource(*chordSource, tick);

    // Checked again because this function can be called without validate, and the values index a
    // table below.
    if (static_cast<std::uint32_t>(options.progression) > 3 || static_cast<std::uint32_t>(options.voicing) > 2)
        refuse("Choose a supported loop rhythm, progression and voicing.");
    if (static_cast<std::uint32_t>(options.inversion) > 2)
        refuse("Choose root position, first or second inversion.");
    std::int64_t bar = (tick / barTicks) % 4;
    if (bar < 0)
        bar += 4;
    const auto& row = progressions[static_cast<std::size_t>(options.progression)];
    const std::int32_t degree = row[static_cast<std::size_t>(bar)];
    const std::int32_t scale = effectiveScale(settings);
    const std::int32_t count = options.voicing == 2 ? 4 : 3;
    std::vector<std::int32_t> pitches;
    // Stacks every second scale degree; voicing 2 adds a fourth note.
    for (std::int32_t k = 0; k < count; ++k)
        pitches.push_back(scaleDegreePitch(degree + 2 * k, options.registerOctave, settings.keyPitchClass, scale));
    std::sort(pitches.begin(), pitches.end());
    // Each round lifts the lowest note and sorts again: 60, 64, 67 becomes 64, 67, 72 and then 67,
    // 72, 76.
    for (std::int32_t i = 0; i < options.inversion; ++i) {
        pitches.front() += 12;
        std::sort(pitches.begin(), pitches.end());
    }
    // Opens the chord by lifting its second note: 60, 64, 67 becomes 60, 67, 76 once sorted.
    if (options.voicing == 1 && pitches.size() >= 3)
        pitches[1] += 12;
    for (auto& pitch : pitches) {
        while (pitch > 127)
            pitch -= 12;
        while (pitch < 0)
            pitch += 12;
    }
    // Folding into the MIDI range can make two notes equal, so the chord may come out smaller.
    // Callers rely on the ascending order.
    sortDistinct(pitches);
    return pitches;
}

namespace generator_detail {

void checkLoopRequest(const SongSettings& settings, const LoopGeneratorOptions& options, const MidiPattern* chordSource)
{
    options.validate();
    effectiveScale(settings);
    if (static_cast<std::uint32_t>(settings.keyPitchClass) > 11)
        refuse("Choose a root key from C to B.");
    if (chordSource != nullptr) {
        if (chordSource->lengthTicks < 1)
            refuse("The chord source is empty.");
        // Starts must lie inside the source, end excluded. An empty note list passes.
        for (const auto& note : chordSource->notes)
            if (note.pitch < 0 || note.pitch > 127 || note.startTick < 0 || note.startTick >= chordSource->lengthTicks)
                refuse("The chord source has an invalid note.");
    }
}

Note generatedNote(std::int64_t start, std::int64_t length, std::int32_t pitch, std::int32_t velocity)
{
    Note note;
    note.startTick = start;
    note.lengthTicks = length;
    note.pitch = pitch;
    note.velocity = velocity;
    note.locked = false;
    note.probability = 1.0f;
    note.ratchets = 1;
    note.swingDelayTicks = 0;
    note.chanceSeed = 0;
    return note;
}

void sortGeneratedNotes(std::vector<Note>& notes)
{
    // Notes equal in start and pitch keep the order in which they were generated.
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        return a.startTick != b.startTick ? a.startTick < b.startTick : a.pitch < b.pitch;
    });
}

} // namespace generator_detail

std::vector<Note> generateLoop(const SongSettings& settings, const LoopGeneratorOptions& options,
                               const MidiPattern* chordSource)
{
    generator_detail::checkLoopRequest(settings, options, chordSource);
    if (options.drumStyle != -1 || options.kind == 3 || options.kind == 4)
        return generateDrumPattern(settings, options, chordSource);

    // Mixing in the kind gives melody and bass different sequences from the same seed; the added 1
    // keeps kind 0 from multiplying to zero.
    std::uint64_t state = options.seed ^ (static_cast<std::uint64_t>(options.kind + 1) * 0x632BE59BD9B4E019ULL);
    const std::int64_t loopLength = options.bars * barTicks;
    std::vector<Note> notes;
    if (options.kind == 0)
        generateChords(settings, options, state, loopLength, notes);
    else
        generateLine(settings, options, chordSource, state, loopLength, notes);

    generator_detail::sortGeneratedNotes(notes);
    // Covers chords, melody and bass only, as drum requests have returned already. The fullest
    // chord loop has 8 bars of 3 hits with 4 notes, 96 in all, well under the limit.
    if (notes.empty() || notes.size() > 512)
        refuse("The loop generator could not create a bounded musical pattern.");
    return notes;
}

} // namespace velmora
