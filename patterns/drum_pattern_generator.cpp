/*
 * Generates loops in six drum styles, repeatable from the seed in the options. After the request
 * is checked, drums are written bar by bar by DrumWriter, while chords, melodies and bass come
 * from generateLoop and are then reshaped for the style. Both results pass through swing and
 * sorting, and an 808 line finally has its overlaps cut. The random draws of a drum loop share one
 * state, so their number and order are part of the result.
 */
#include "patterns/drum_pattern_generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <stdexcept>

#include "patterns/scales.h"

namespace velmora {
namespace {

using generator_detail::barTicks;

constexpr std::int32_t kick = 36;
constexpr std::int32_t rim = 37;
constexpr std::int32_t snare = 38;
constexpr std::int32_t clap = 39;
constexpr std::int32_t closedHat = 42;
constexpr std::int32_t openHat = 46;
constexpr std::int32_t metalPercussion = 50;

struct StyleRow {
    const char* name;
    bool fourOnTheFloor;
    std::int32_t hatsPerBar;
};

// Indexed by the numeric style value, so the order must match DrumStyle and the size must match
// the range in validateDrumStyle.
constexpr std::array<StyleRow, 6> styles{{
    {"Trap", false, 16},
    {"Hip-Hop", false, 8},
    {"Boom-Bap", false, 8},
    {"Lo-Fi", false, 8},
    {"House", true, 8},
    {"Techno", true, 16},
}};

// Yields 0 to count - 1; count must not be zero.
std::int32_t drawIndex(std::uint64_t& state, std::uint64_t count)
{
    return static_cast<std::int32_t>(nextRandomBits(state) % count);
}

class DrumWriter {
public:
    // Mixing the style into the seed gives each style its own sequence for one seed. The + 1 keeps
    // style 0 from multiplying to zero and leaving the seed as it is. Options are held by
    // reference and must outlive the writer.
    DrumWriter(const LoopGeneratorOptions& options, DrumStyle style)
        : options_(options),
          style_(style),
          loopLength_(options.bars * barTicks),
          state_(options.seed
                 ^ (static_cast<std::uint64_t>(static_cast<std::int32_t>(style) + 1) * 0x517CC1B727220A95ULL))
    {}

    // The calls in each bar draw from the same state, so reordering them would change the loop a
    // seed gives. The notes are moved out at the end, so a writer is good for one call.
    std::vector<Note> write()
    {
        for (std::int32_t bar = 0; bar < options_.bars; ++bar) {
            const std::int64_t l = bar * barTicks;
            // Bars count from zero, so this marks the second, fourth and so on; a one-bar loop
            // gets none of the odd-bar hits.
            const bool oddBar = bar % 2 == 1;
            kicks(l, oddBar);
            backbeat(l, oddBar);
            closedHats(l, oddBar);
            offbeats(l);
            if ((is(DrumStyle::HipHop) || is(DrumStyle::BoomBap)) && options_.variation > 0.25) {
                hit(l + 2640, rim, 49, 120);
                if (oddBar)
                    hit(l + 3600, snare, 54, 120);
            }
            if (bar == options_.bars - 1 && options_.variation > 0.65)
                hit(l + 3360, snare, 75, 480, is(DrumStyle::Trap) ? 3 : 2);
        }
        return std::move(notes_);
    }

private:
    bool is(DrumStyle style) const { return style_ == style; }

    void hit(std::int64_t tick, std::int32_t pitch, std::int32_t velocity, std::int64_t length,
             std::int32_t ratchets = 1)
    {
        addGeneratedHit(notes_, loopLength_, tick, pitch, velocity, length, ratchets);
    }

    void kicks(std::int64_t l, bool oddBar)
    {
        // A kick on each of the four beats, independent of density. The mask gives 0 to 7, so
        // velocities run from 102 to 109.
        if (is(DrumStyle::House) || is(DrumStyle::Techno)) {
            for (std::int64_t beat = 0; beat < 4; ++beat)
                hit(l + beat * 960, kick, 109 - static_cast<std::int32_t>(nextRandomBits(state_) & 7), 120);
            return;
        }
        hit(l, kick, is(DrumStyle::LoFi) ? 92 : 111, 120);
        // Both draws are taken whatever the first decides, so the later pattern does
        // not shift when density changes.
        if (options_.density * 0.6 + 0.4 > nextRandom(state_))
            hit(l + (is(DrumStyle::Trap) ? 2400 : 1920), kick, 96, 120);
        if (options_.density > nextRandom(state_))
            hit(l + (is(DrumStyle::HipHop) ? 1680 : 3360), kick, 92, 120);
        if (is(DrumStyle::BoomBap) && oddBar)
            hit(l + 720, kick, 85, 120);
    }

    void backbeat(std::int64_t l, bool oddBar)
    {
        // Trap has a single backbeat on the third beat, at 1920, with a clap layered on it in odd
        // bars when variation is high enough. The other styles hit the second and fourth beats, at
        // 960 and 2880.
        if (is(DrumStyle::Trap)) {
            hit(l + 1920, snare, 107, 120);
            if (oddBar && options_.variation > 0.35)
                hit(l + 1920, clap, 71, 120);
            return;
        }
        const std::int32_t pitch = is(DrumStyle::House) ? clap : snare;
        hit(l + 960, pitch, is(DrumStyle::LoFi) ? 80 : 102, 120);
        hit(l + 2880, pitch, 96, 120);
    }

    void closedHats(std::int64_t l, bool oddBar)
    {
        const std::int32_t count = styles[static_cast<std::size_t>(style_)].hatsPerBar;
        const std::int64_t spacing = barTicks / count;
        for (std::int32_t i = 0; i < count; ++i) {
            const bool odd = i % 2 == 1;
            // Even steps always sound. An odd step is skipped when its draw exceeds density + 0.2,
            // so even a density of zero leaves some of them a chance; Lo-Fi then thins the odd
            // steps a second time.
            if (odd && nextRandom(state_) > options_.density + 0.2)
                continue;
            if (odd && is(DrumStyle::LoFi) && nextRandom(state_) > 0.7)
                continue;
            const std::int32_t z = drawIndex(state_, 9);
            // With z from 0 to 8, even steps get 78 to 86 and odd steps 61 to 69; Lo-Fi lowers
            // both by 12.
            const std::int32_t velocity = (odd ? 61 : 78) - (is(DrumStyle::LoFi) ? 12 : 0) + z;
            std::int64_t length = spacing / 3;
            std::int32_t ratchets = 1;
            // With 16 hats in a bar, steps 12 to 15 are its last quarter. The draw stands last in
            // the condition, so it is taken only where a roll is possible.
            if (is(DrumStyle::Trap) && oddBar && i >= 12 && options_.variation * 0.3 > nextRandom(state_)) {
                length = spacing;
                ratchets = 3;
            }
            hit(l + i * spacing, closedHat, velocity, length, ratchets);
        }
    }

    void offbeats(std::int64_t l)
    {
        if (!is(DrumStyle::House) && !is(DrumStyle::Techno))
            return;
        for (const std::int64_t offset : {480, 1440, 2400, 3360})
            hit(l + offset, openHat, is(DrumStyle::House) ? 77 : 62, 320);
        if (!is(DrumStyle::Techno))
            return;
        // One draw decides each hit, and a second one, for a velocity of 56 to 72, is taken only
        // when the hit sounds.
        for (const std::int64_t offset : {720, 1440, 2640, 3360})
            if (options_.density > nextRandom(state_))
                hit(l + offset, metalPercussion, 56 + drawIndex(state_, 17), 120);
    }

    const LoopGeneratorOptions& options_;
    const DrumStyle style_;
    const std::int64_t loopLength_;
    std::uint64_t state_;
    std::vector<Note> notes_;
};

// Shifts by whole octaves, which keeps the note name: 130 becomes 118 and -3 becomes 9.
std::int32_t foldByOctaves(std::int32_t pitch)
{
    while (pitch > 127)
        pitch -= 12;
    while (pitch < 0)
        pitch += 12;
    return pitch;
}

// Chords, melodies, bass and 808 lines: a plain loop, then the style's touch.
std::vector<Note> styledLine(const SongSettings& settings, const LoopGeneratorOptions& options,
                             const MidiPattern* chordSource, DrumStyle style, std::int64_t loopLength)
{
    LoopGeneratorOptions plain = options;
    plain.drumStyle = -1;
    // Swing is left out here because the caller applies it to the finished notes.
    plain.swing = 0.0;
    // An 808 line is generated as kind 2; its longer notes are made in the loop below from the
    // original kind.
    if (plain.kind == 4)
        plain.kind = 2;
    plain.seed =
        options.seed ^ (static_cast<std::uint64_t>(static_cast<std::int32_t>(style) + 1) * 0xD1B54A32D192ED03ULL);
    std::vector<Note> notes = generateLoop(settings, plain, chordSource);

    const bool line808 = options.kind == 4;
    const bool chords = options.kind == 0;
    const bool low = options.kind == 2 || line808;
    for (auto& note : notes) {
        // Ticks from the note's start to the loop's end, the limit for each lengthening below.
        const std::int64_t room = loopLength - note.startTick;
        // Doubles the length with a minimum of 480: 120 becomes 480 and 480 becomes 960. In Techno
        // the later cap still cuts the result to 240.
        if (line808)
            note.lengthTicks = std::min(std::max<std::int64_t>(2 * note.lengthTicks, 480), room);
        switch (style) {
        case DrumStyle::LoFi:
            note.velocity = std::max(note.velocity - 19, 35);
            if (chords)
                note.lengthTicks = std::min(note.lengthTicks + 120, room);
            break;
        case DrumStyle::House:
            if (chords)
                note.lengthTicks = std::min<std::int64_t>(note.lengthTicks, 320);
            break;
        case DrumStyle::Techno:
            note.lengthTicks = std::min<std::int64_t>(note.lengthTicks, 240);
            // Replaces the generated pitch by its position in the loop: starts at 0, 480 and 960
            // take degree 0, a start at 1440 takes degree 4, and the cycle repeats every 1920
            // ticks.
            if (low) {
                // The root, with the fifth on every fourth eighth.
                const std::int32_t degree = (note.startTick / 480) % 4 == 3 ? 4 : 0;
                note.pitch =
                    scaleDegreePitch(degree, options.registerOctave, settings.keyPitchClass, effectiveScale(settings));
            }
            break;
        default:
            break;
        }
        note.pitch = foldByOctaves(note.pitch);
    }
    return notes;
}

void applySwing(std::vector<Note>& notes, double swing, std::int64_t loopLength)
{
    const std::int64_t delay = std::llround(swing * 480.0);
    for (auto& note : notes) {
        // Removes a delay the note already carries, so the grid test sees its straight position
        // and swing is not added twice.
        const std::int64_t position = note.startTick - note.swingDelayTicks;
        // Only notes exactly on the second eighth of a beat are delayed. A swing of 0.5 gives 240
        // ticks, so a note at 480 moves to 720.
        const std::int64_t noteDelay = position % 960 == 480 ? delay : 0;
        // Stopping one tick before the end leaves room for the minimum length of 1. In a loop of
        // 3840 ticks, full swing would push a note from 3360 to 3840; it is held at 3839.
        note.startTick = std::min(position + noteDelay, loopLength - 1);
        note.swingDelayTicks = noteDelay;
        note.lengthTicks = std::max<std::int64_t>(std::min(note.lengthTicks, loopLength - note.startTick), 1);
    }
}

// An 808 voice never holds two notes of one pitch at once.
void applyLegato(std::vector<Note>& notes, std::int64_t loopLength)
{
    std::map<std::int32_t, std::int64_t> nextStart;
    // Walks backwards, remembering per pitch the start of the following note, so the list must be
    // sorted by start. A note at 0 with length 960 is cut to 480 if its pitch returns at 480; the
    // last one of a pitch is limited by the loop's end.
    for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
        const auto found = nextStart.find(it->pitch);
        const std::int64_t next = found == nextStart.end() ? loopLength : found->second;
        it->lengthTicks = std::min(it->lengthTicks, next - it->startTick);
        nextStart[it->pitch] = it->startTick;
    }
    // Of two notes with the same pitch and start, the one earlier in the list was cut to zero and
    // is dropped here.
    std::erase_if(notes, [](const Note& note) { return note.lengthTicks <= 0; });
}

} // namespace

const char* drumStyleName(std::int32_t style)
{
    validateDrumStyle(style);
    return styles[static_cast<std::size_t>(style)].name;
}

void validateDrumStyle(std::int32_t style)
{
    if (style < 0 || style > 5)
        throw std::invalid_argument("Choose Trap, Hip-Hop, Boom-Bap, Lo-Fi, House or Techno.");
}

void addGeneratedHit(std::vector<Note>& notes, std::int64_t loopLength, std::int64_t tick, std::int32_t pitch,
                     std::int32_t velocity, std::int64_t nominalLength, std::int32_t ratchets)
{
    // Hits outside the loop are dropped silently, so callers need no bounds check of their own; a
    // hit inside has its length cut at the loop's end.
    if (tick < 0 || tick >= loopLength)
        return;
    Note note = generator_detail::generatedNote(tick, std::min(nominalLength, loopLength - tick), pitch,
                                                std::clamp(velocity, 1, 127));
    note.ratchets = ratchets;
    notes.push_back(std::move(note));
}

std::vector<Note> generateDrumPattern(const SongSettings& settings, const LoopGeneratorOptions& options,
                                      const MidiPattern* chordSource)
{
    generator_detail::checkLoopRequest(settings, options, chordSource);
    // A style of -1 stands for no choice and falls back to 0, Trap.
    const std::int32_t styleValue = options.drumStyle == -1 ? 0 : options.drumStyle;
    validateDrumStyle(styleValue);
    if (options.bars != 1 && options.bars != 2 && options.bars != 4 && options.bars != 8)
        throw std::invalid_argument("Choose a 1, 2, 4 or 8-bar loop.");
    // The finiteness test is needed for NaN, which would pass both comparisons.
    if (!std::isfinite(options.swing) || options.swing < 0.0 || options.swing > 1.0)
        throw std::invalid_argument("Swing must be between zero and one.");

    const auto style = static_cast<DrumStyle>(styleValue);
    const std::int64_t loopLength = options.bars * barTicks;
    // Kind 3 is the drum loop; the other kinds take the melodic path, the only one that uses the
    // chord source.
    std::vector<Note> notes = options.kind == 3 ? DrumWriter(options, style).write()
                                                : styledLine(settings, options, chordSource, style, loopLength);
    // Swing changes start ticks and can change the order, so sorting follows it, and the legato
    // pass relies on that sorted order.
    applySwing(notes, options.swing, loopLength);
    generator_detail::sortGeneratedNotes(notes);
    if (options.kind == 4)
        applyLegato(notes, loopLength);
    return notes;
}

} // namespace velmora
