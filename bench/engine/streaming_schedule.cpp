// The streaming schedule of a full-size song: 64 tracks holding 200,000 notes and
// 400,000 controllers in all (the schedule's limits), 300 bars at 120 BPM (ten
// minutes). Measures the preparation at load, the rebuild after a one-note edit
// (identities kept), and streaming the whole song block by block at 512 frames
// with the heap allocations made while streaming.

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/schedule/schedule_playback.h"
#include "engine/schedule/schedule_preparation.h"
// The test programs' allocation counter, so the benchmark reports what streaming allocates.
#include "tests/support/allocation_counter.cpp"

namespace {

using namespace velmora;
using Data = ArrangementEngine::PreparedSchedule::Data;

constexpr int trackCount = 64;
constexpr int notesPerTrack = 200'000 / trackCount; // 3,125
constexpr int controllersPerTrack = 400'000 / trackCount; // 6,250
constexpr int bars = 300;
constexpr double rate = 48'000.0;

Song makeSong()
{
    Song song;
    song.arrangementBars = bars;
    const std::int64_t ticks = 3840LL * bars;
    for (int t = 0; t < trackCount; ++t) {
        Track track;
        track.id = "track-" + std::to_string(t);
        track.name = "Track " + std::to_string(t);
        track.notes.reserve(notesPerTrack);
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
        track.controllers.reserve(controllersPerTrack);
        for (int i = 0; i < controllersPerTrack; ++i) {
            ControllerEvent controller;
            controller.tick = ticks * i / controllersPerTrack;
            controller.controller = i % 3 == 0 ? 64 : 1 + i % 20;
            controller.value = (i * 13) % 128;
            track.controllers.push_back(std::move(controller));
        }
        song.tracks.push_back(std::move(track));
    }
    return withMasterNode(song);
}

const Song& benchSong()
{
    static const Song song = makeSong();
    return song;
}

std::shared_ptr<Data> prepared(const Song& song, const Data* previous, std::atomic<std::int32_t>& counter)
{
    auto data = std::make_shared<Data>();
    data->sampleRate = rate;
    prepareStreamingSchedule(*data, song, previous, counter);
    return data;
}

void BM_PrepareStreamingSchedule(benchmark::State& state)
{
    const Song& song = benchSong();
    for (auto _ : state) {
        std::atomic<std::int32_t> counter{1};
        benchmark::DoNotOptimize(prepared(song, nullptr, counter));
    }
    state.counters["notes"] = 200'000;
    state.counters["controllers"] = 400'000;
}
BENCHMARK(BM_PrepareStreamingSchedule)->Unit(benchmark::kMillisecond);

void BM_RebuildAfterOneNoteEdit(benchmark::State& state)
{
    std::atomic<std::int32_t> counter{1};
    const auto first = prepared(benchSong(), nullptr, counter);
    Song edited = benchSong();
    edited.tracks[10].notes[100].startTick += 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(prepared(edited, first.get(), counter));
}
BENCHMARK(BM_RebuildAfterOneNoteEdit)->Unit(benchmark::kMillisecond);

void BM_StreamSongIn512FrameBlocks(benchmark::State& state)
{
    std::atomic<std::int32_t> counter{1};
    const auto data = prepared(benchSong(), nullptr, counter);
    std::vector<TrackCursor> cursors(data->tracks.size());
    std::size_t blocks = 0;
    std::size_t allocations = 0;
    std::size_t events = 0;
    for (auto _ : state) {
        velmora::test::AllocationCounter allocationCounter;
        for (std::size_t c = 0; c < cursors.size(); ++c)
            cursors[c] = cursorAtFrame(data->tracks[c], 0);
        for (std::int64_t frame = 0; frame < data->musicalEndFrame + 512; frame += 512) {
            for (std::size_t c = 0; c < cursors.size(); ++c)
                events += advanceCursor(cursors[c], data->tracks[c], frame + 512);
            benchmark::DoNotOptimize(scheduleBeatAtSample(*data, frame));
            ++blocks;
        }
        allocations += allocationCounter.count();
    }
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["time_per_block"] =
        benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["events"] = static_cast<double>(events);
    state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_StreamSongIn512FrameBlocks)->Unit(benchmark::kMillisecond);

void BM_EnterAnyPosition(benchmark::State& state)
{
    std::atomic<std::int32_t> counter{1};
    const auto data = prepared(benchSong(), nullptr, counter);
    std::int64_t frame = 0;
    for (auto _ : state) {
        frame = (frame + 7'919'993) % data->musicalEndFrame;
        for (const ScheduledTrack& track : data->tracks)
            benchmark::DoNotOptimize(cursorAtFrame(track, frame));
    }
}
BENCHMARK(BM_EnterAnyPosition)->Unit(benchmark::kMicrosecond);

} // namespace
