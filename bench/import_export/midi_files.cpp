// Reading a large Standard MIDI File (sixteen tracks of 60,000 notes each, written
// by our own writer at 960 PPQ) and writing it again: one pass each, in memory.

#include "midi_files/standard_midi_file_reader.h"
#include "midi_files/standard_midi_file_writer.h"
#include "model/song.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Measures the reader and the writer on the same generated song. The reader's input is that song
// passed once through the writer and cached as bytes, so a change to the writer's output also
// changes what the read benchmark parses.
velmora::Song largeSong()
{
    velmora::Song song;
    song.tempos = {velmora::TempoPoint{}};
    song.arrangementBars = 4000;
    for (int t = 0; t < 16; ++t) {
        velmora::Track track;
        track.id = "track-" + std::to_string(t);
        track.name = "Track " + std::to_string(t);
        track.midiChannel = t;
        for (int i = 0; i < 60000; ++i) {
            velmora::Note note;
            // Notes of 200 ticks every 240 never overlap within a track. The last ends at 59,999 *
            // 240 + 200 = 14,399,960 ticks, about 3,750 bars of 4/4 at 960 PPQ, inside the 4,000
            // set above.
            note.startTick = i * 240;
            note.lengthTicks = 200;
            note.pitch = 36 + (i + t) % 48;
            // Runs from 1 to 127 and wraps: i = 126 gives 127, i = 127 gives 1. Zero must not
            // occur, because a MIDI note-on with velocity 0 means note-off.
            note.velocity = 1 + i % 127;
            track.notes.push_back(note);
        }
        song.tracks.push_back(std::move(track));
    }
    return song;
}

const std::string& largeFile()
{
    static const std::string bytes = [] {
        velmora::MidiExportRange range;
        const auto written = velmora::writeStandardMidiFile(largeSong(), range);
        return std::string(written.begin(), written.end());
    }();
    return bytes;
}

void readLargeFile(benchmark::State& state)
{
    // Fetched before the loop so that generating and writing the song is not timed.
    const std::string& bytes = largeFile();
    for (auto _ : state) {
        auto read = velmora::readStandardMidiBytes(bytes);
        benchmark::DoNotOptimize(read.tracks.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    // Must be kept in step with the track and note counts in largeSong.
    state.counters["notes"] = 16 * 60000;
}
BENCHMARK(readLargeFile)->Unit(benchmark::kMillisecond);

void writeLargeFile(benchmark::State& state)
{
    const velmora::Song song = largeSong();
    for (auto _ : state) {
        velmora::MidiExportRange range;
        auto bytes = velmora::writeStandardMidiFile(song, range);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(writeLargeFile)->Unit(benchmark::kMillisecond);

} // namespace
