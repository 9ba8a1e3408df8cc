#pragma once

// The song the schedule and edit-latency benchmarks share: 64 MIDI tracks holding
// `notes` notes and `controllers` controller events in all, spread evenly over
// 300 bars at 120 BPM (ten minutes). Every fifth note plays by chance, every
// sixteenth ratchets twice, every note has an identity text.

#include <cstdint>
#include <string>

#include "model/song.h"

namespace velmora::bench {

constexpr int streamingTrackCount = 64;
constexpr int streamingBars = 300;

inline Song streamingSong(int notes, int controllers)
{
    Song song;
    song.title = "Benchmark";
    song.tempos = {TempoPoint{}};
    song.arrangementBars = streamingBars;
    const std::int64_t ticks = 3840LL * streamingBars;
    const int notesPerTrack = notes / streamingTrackCount;
    const int controllersPerTrack = controllers / streamingTrackCount;
    for (int t = 0; t < streamingTrackCount; ++t) {
        Track track;
        track.id = "track-" + std::to_string(t);
        track.name = "Track " + std::to_string(t);
        track.notes.reserve(static_cast<std::size_t>(notesPerTrack));
        for (int i = 0; i < notesPerTrack; ++i) {
            Note note;
            note.startTick = ticks * i / notesPerTrack;
            note.lengthTicks = 240 + (i % 4) * 120;
            note.pitch = 36 + (i * 7 + t) % 60;
            note.velocity = 40 + i % 80;
            note.probability = i % 5 == 0 ? 0.5f : 1.0f;
            note.ratchets = i % 16 == 0 ? 2 : 1;
            note.id = "n" + std::to_string(i);
            track.notes.push_back(std::move(note));
        }
        track.controllers.reserve(static_cast<std::size_t>(controllersPerTrack));
        for (int i = 0; i < controllersPerTrack; ++i) {
            ControllerEvent controller;
            controller.tick = ticks * i / controllersPerTrack;
            controller.controller = i % 3 == 0 ? 64 : 1 + i % 20;
            controller.value = (i * 13) % 128;
            track.controllers.push_back(std::move(controller));
        }
        song.tracks.push_back(std::move(track));
    }
    return song;
}

} // namespace velmora::bench
