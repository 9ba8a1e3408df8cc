/*
 * Turns the enabled notes of a pitch analysis into MIDI notes and places them on a new track under
 * the same stretch of song as the recording. Source frames become song ticks, either through the
 * tempo-following state or through the song's tempo timeline, and are then clamped, sorted and
 * freed of overlaps. The command rebases those notes to the clip's start, stores them in a new
 * pattern on a copy of the song, and replaces the song once validation passes.
 */
#include "document/audio_clips/audio_pitch_midi.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

#include "document/audio_clips/audio_clip_pitch.h"
#include "model/audio/audio_clip_queries.h"
#include "model/timing/song_timing.h"
#include "patterns/clip_placement.h"
#include "patterns/parts.h"
#include "patterns/pattern_drawing.h"
#include "patterns/pattern_validation.h"

namespace velmora {

namespace {

constexpr std::int32_t leadHookRole = 5;
constexpr float newTrackVolume = 0.6f;

} // namespace

std::vector<Note> midiNotesFromPitchNotes(const Song& song, int trackIndex, const std::string& clipId,
                                          const AudioPitchAnalysis& analysis, const std::vector<AudioPitchNote>& edits)
{
    requireCurrentPitchSource(song, trackIndex, clipId, analysis, edits);
    const AudioClip& clip = requirePitchClip(song, trackIndex, clipId);
    const TempoTimeline timeline = makeTempoTimeline(song);

    // Loudness is judged against the strongest enabled note, so disabled notes do not affect
    // velocities.
    double referenceLevel = 0.0;
    for (const AudioPitchNote& edit : edits)
        if (edit.enabled)
            referenceLevel = std::max(referenceLevel, edit.level);
    const std::int64_t clipEnd = audioClipEndTick(song, clip);
    const std::int64_t songEnd = song.lengthTicks();
    const double rate = static_cast<double>(analysis.source.asset->sampleRate);
    const double clipStartSeconds = audioClipStartSeconds(song, clip);

    // The tick where the clip plays frame f of the analysed range.
    auto tickOf = [&](std::uint64_t f) -> double {
        // The unwarped position is relative to the original, so the window offset is taken off, or
        // the position is mirrored in the window when reversed. With start tick 1000, offset 200,
        // length 800 and position 300, the result is 1100 forward and 1700 reversed.
        if (clip.tempoFollow) {
            const TempoFollowState& state = *clip.tempoFollow;
            double m = state.unwarpPosition(static_cast<double>(analysis.source.start + f));
            if (clip.reversed)
                m = static_cast<double>(state.offsetTicks + state.lengthTicks) - m;
            else
                m -= static_cast<double>(state.offsetTicks);
            return static_cast<double>(clip.startTick) + m;
        }
        // Reversal mirrors the frame within the range: frame 12000 of 48000 is heard 36000 frames
        // in, 0.75 seconds after the clip starts at 48000 Hz.
        const std::uint64_t frame = clip.reversed ? analysis.source.length - f : f;
        return timeline.tickAtSeconds(clipStartSeconds + static_cast<double>(frame) / rate);
    };

    std::vector<Note> notes;
    for (const AudioPitchNote& edit : edits) {
        if (!edit.enabled)
            continue;
        const double a = tickOf(edit.start), b = tickOf(edit.start + edit.length);
        // A reversed clip plays the end of a note before its start.
        std::int64_t start = std::llround(std::min(a, b));
        std::int64_t end = std::llround(std::max(a, b));
        // A note that overhangs the clip is cut to it. One lying wholly outside ends up with start
        // at or past end, and the check below then refuses the whole conversion.
        start = std::max(start, clip.startTick);
        end = std::min(end, clipEnd);
        if (start < 0 || start >= end || end > songEnd)
            throw std::invalid_argument("A detected note falls outside the arrangement or is shorter than one tick.");
        const long pitch = std::lround(edit.detectedPitch + edit.shiftSemitones());
        if (pitch < 0 || pitch > 127)
            throw std::invalid_argument("The edited pitch cannot be represented by MIDI note 0–127.");
        // The strongest note gets 75 + 35 = 110, one at a quarter of its level gets 72.5, rounded
        // to 73, and level zero gets 35. The tiny floor avoids dividing by zero when all levels
        // are zero.
        const long velocity = std::lround(75.0 * std::sqrt(edit.level / std::max(1e-12, referenceLevel)) + 35.0);
        Note note;
        note.startTick = start;
        note.lengthTicks = end - start;
        note.pitch = static_cast<std::int32_t>(pitch);
        note.velocity = static_cast<std::int32_t>(std::clamp<long>(velocity, 1, 127));
        notes.push_back(note);
    }
    // The overlap pass compares neighbours, so it needs start order; a reversed clip yields its
    // notes back to front.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const Note& x, const Note& y) { return x.startTick < y.startTick; });
    for (std::size_t i = 1; i < notes.size(); ++i) {
        Note& previous = notes[i - 1];
        const Note& note = notes[i];
        if (note.startTick < previous.startTick + previous.lengthTicks) {
            if (previous.startTick >= note.startTick)
                throw std::invalid_argument("Detected notes resolve to the same musical tick.");
            // A note at 100 with length 60 followed by one at 140 is shortened to 40. Equal starts
            // were refused above, so the new length is at least one tick.
            previous.lengthTicks = note.startTick - previous.startTick;
        }
    }
    return notes;
}

MidiClipRef audioPitchToMidi(Song& song, int trackIndex, const std::string& clipId, const AudioPitchAnalysis& analysis,
                             const std::vector<AudioPitchNote>& edits, const AudioCleanupCallbacks& callbacks)
{
    throwIfPitchCancelled(callbacks);
    std::vector<Note> notes = midiNotesFromPitchNotes(song, trackIndex, clipId, analysis, edits);
    if (notes.empty())
        throw std::invalid_argument("Enable at least one confirmed note before creating MIDI.");
    const AudioClip& clip = requirePitchClip(song, trackIndex, clipId);
    const std::int64_t start = clip.startTick;
    // The pattern spans the whole clip, not just its notes, so silence before and after the melody
    // is kept.
    const std::int64_t length = audioClipEndTick(song, clip) - start;
    const std::string name = clip.name.empty() ? std::string("Recorded melody") : clip.name + " MIDI";

    Song copy = song;
    // Remembered before the part is added, so that patterns it brings can be told from those the
    // song already had.
    std::set<std::string, std::less<>> earlierPatterns;
    for (const MidiPattern& pattern : copy.patterns)
        earlierPatterns.insert(pattern.id);

    addPart(copy, leadHookRole, name);
    const auto newIndex = static_cast<std::int32_t>(copy.tracks.size() - 1);
    Track& track = copy.tracks.back();
    // The new track's clips go before the patterns are erased below, so none is left pointing at
    // an erased pattern.
    track.midiClips.clear();
    track.notes.clear();
    track.controllers.clear();
    track.phrases.clear();
    track.gain = newTrackVolume;
    // The starting patterns the new part brought with it go; the melody takes their place.
    std::erase_if(copy.patterns, [&](const MidiPattern& pattern) {
        return !earlierPatterns.contains(pattern.id) && pattern.notes.empty() && pattern.controllers.empty();
    });

    const std::string patternId = addPattern(copy, name, length);
    // Pattern notes count from the pattern's start: with the clip at 960, a note at 1200 becomes
    // 240. Earlier clamping to the clip's start keeps the result from going negative.
    for (Note& note : notes)
        note.startTick -= start;
    const std::uint64_t revision = copy.requirePattern(patternId).revision;
    setPatternNotes(copy, patternId, revision, std::move(notes), {}, length);
    const MidiClipRef ref = placePatternClip(copy, newIndex, patternId, start, length, false);

    bool otherSoloed = false;
    // The bound leaves out the last track, which is the new one. If another track is soloed, the
    // new one is soloed too, since it would otherwise be muted.
    for (std::size_t i = 0; i + 1 < copy.tracks.size(); ++i)
        otherSoloed = otherSoloed || copy.tracks[i].soloed;
    if (otherSoloed)
        copy.tracks.back().soloed = true;

    throwIfPitchCancelled(callbacks);
    validatePatterns(copy);
    if (callbacks.progress)
        callbacks.progress(1.0);
    throwIfPitchCancelled(callbacks);
    song = std::move(copy);
    return ref;
}

} // namespace velmora
