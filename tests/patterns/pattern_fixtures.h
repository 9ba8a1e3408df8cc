/*
 * Each add function appends to the song and returns the stored element, so a test can go on
 * setting fields that have no parameter. Such a reference may stop being valid once another
 * element joins the same list.
 */
#pragma once

// Small songs for the pattern tests: an arrangement of whole 4/4 bars, MIDI
// tracks, patterns and placements built field by field.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "model/song.h"
#include "tests/support/refusal.h"

namespace velmora::testing {

inline Song songWithBars(std::int32_t bars)
{
    Song song;
    song.arrangementBars = bars;
    return song;
}

inline Track& addMidiTrack(Song& song, const std::string& id)
{
    Track track;
    track.id = id;
    track.name = id;
    song.tracks.push_back(track);
    return song.tracks.back();
}

// The name repeats the id, so the phrases that expansion names after a pattern show the id in
// expected texts.
inline MidiPattern& addSourcePattern(Song& song, const std::string& id, std::int64_t length)
{
    MidiPattern pattern;
    pattern.id = id;
    pattern.name = id;
    pattern.lengthTicks = length;
    song.patterns.push_back(pattern);
    return song.patterns.back();
}

// Without an id the note is anonymous, as a freshly drawn note is before an edit gives it an
// identity.
inline Note makeNote(std::int64_t start, std::int64_t length, std::int32_t pitch, const std::string& id = {})
{
    Note note;
    note.startTick = start;
    note.lengthTicks = length;
    note.pitch = pitch;
    note.id = id;
    return note;
}

inline ControllerEvent makeController(std::int64_t tick, std::int32_t controller, std::int32_t value,
                                      const std::string& id = {})
{
    ControllerEvent event;
    event.tick = tick;
    event.controller = controller;
    event.value = value;
    event.id = id;
    return event;
}

// The track must already exist, since at() throws on a bad index. The pattern id isn't checked,
// which lets tests build clips with a missing pattern.
inline MidiClip& addClip(Song& song, std::size_t trackIndex, const std::string& id, const std::string& patternId,
                         std::int64_t start, std::int64_t length, std::int64_t offset = 0, bool looping = false)
{
    MidiClip clip;
    clip.id = id;
    clip.patternId = patternId;
    clip.startTick = start;
    clip.lengthTicks = length;
    clip.sourceOffsetTicks = offset;
    clip.looping = looping;
    auto& clips = song.tracks.at(trackIndex).midiClips;
    clips.push_back(clip);
    return clips.back();
}

// The message of the exception of type E that `action` throws; fails the test otherwise.
template <class E = std::runtime_error>
std::string refusal(const std::function<void()>& action)
{
    // Cleared only when the action returns normally, because a throw skips the assignment.
    bool refused = true;
    const std::string sentence = tests::refusalOf<E>([&] {
        action();
        refused = false;
    });
    if (!refused)
        ADD_FAILURE() << "nothing was refused";
    return refused ? sentence : std::string();
}

} // namespace velmora::testing
