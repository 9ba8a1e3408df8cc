#pragma once

// Songs that pass whole-song validation, and drum kits built on them, for the tests
// of validation, parts, shared kits and kit mixes.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/song.h"
#include "patterns/song_validation.h"
#include "tests/support/refusal.h"

namespace velmora::validation_tests {

// One MIDI track "t1" and one section over all `bars` 4/4 bars; one chord per bar.
inline Song validSong(std::int32_t bars = 8)
{
    Song song;
    Section section;
    section.id = "s1";
    section.name = "Verse";
    section.barCount = bars;
    song.sections.push_back(section);
    for (std::int32_t bar = 0; bar < bars; ++bar) {
        Chord chord;
        chord.bar = bar;
        chord.symbol = "C";
        chord.pitches = {60, 64, 67};
        song.chords.push_back(chord);
    }
    Track track;
    track.id = "t1";
    track.name = "Lead";
    song.tracks.push_back(track);
    return song;
}

inline Note note(std::int64_t start, std::int64_t length, std::int32_t pitch, std::string id = {},
                 std::string region = {})
{
    Note n;
    n.startTick = start;
    n.lengthTicks = length;
    n.pitch = pitch;
    n.id = std::move(id);
    n.regionId = std::move(region);
    return n;
}

inline PluginState drumSynth()
{
    PluginState slot;
    slot.id = "instrument";
    slot.name = "Velmora Drum Synth";
    slot.format = "Velmora";
    slot.identifier = "velmora.instrument.drumsynth";
    slot.instrument = true;
    return slot;
}

inline MidiPattern pattern(std::string id, std::vector<Note> notes, std::int64_t length = 15360)
{
    MidiPattern p;
    p.id = id;
    p.name = std::move(id);
    p.lengthTicks = length;
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (notes[i].id.empty())
            notes[i].id = p.id + "-n" + std::to_string(i);
    p.notes = std::move(notes);
    return p;
}

inline MidiClip placement(std::string id, std::string patternId, std::int64_t start, std::int64_t length,
                          std::int32_t transpose = 0)
{
    MidiClip clip;
    clip.id = std::move(id);
    clip.patternId = std::move(patternId);
    clip.startTick = start;
    clip.lengthTicks = length;
    clip.transpose = transpose;
    return clip;
}

// validSong with a drum synth track "kit" (named "Drums") after "t1", playing one
// four-bar pattern "beat" at tick 0 with the given pitches on the first beats.
inline Song drumSong(const std::vector<std::int32_t>& pitches = {36, 38, 42})
{
    Song song = validSong(8);
    Track kit;
    kit.id = "kit";
    kit.name = "Drums";
    kit.role = 0;
    kit.midiChannel = 9;
    kit.instrument = drumSynth();
    std::vector<Note> notes;
    for (std::size_t i = 0; i < pitches.size(); ++i)
        notes.push_back(note(static_cast<std::int64_t>(i) * 960, 240, pitches[i]));
    song.patterns.push_back(pattern("beat", notes));
    kit.midiClips.push_back(placement("clip-beat", "beat", 0, 15360));
    song.tracks.push_back(kit);
    return song;
}

inline std::vector<std::string> messages(const std::vector<SongIssue>& issues)
{
    std::vector<std::string> result;
    for (const SongIssue& issue : issues)
        result.push_back(issue.message);
    return result;
}

inline std::vector<std::string> blockingMessages(const std::vector<SongIssue>& issues)
{
    std::vector<std::string> result;
    for (const SongIssue& issue : issues)
        if (issue.blocking)
            result.push_back(issue.message);
    return result;
}

// The message of the exception of the given type, or "(no refusal)".
template <class Exception = std::runtime_error>
std::string refusal(const std::function<void()>& action)
{
    return tests::refusalOf<Exception>(action);
}

} // namespace velmora::validation_tests
