// The streaming schedule of a full-size song: 64 tracks holding up to 200,000 notes
// and twice as many controllers in all (the schedule's limits), 300 bars at 120 BPM
// (ten minutes). Measures the preparation at load (20,000, 50,000, 100,000 and
// 200,000 notes) and the rebuild after a one-note edit (identities kept) at 20,000,
// 100,000 and 200,000 notes, and streaming the whole song block by block at 512
// frames with the heap allocations made while streaming.

#include <benchmark/benchmark.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "engine/schedule/schedule_playback.h"
#include "engine/schedule/schedule_preparation.h"
#include "bench/support/streaming_song.h"
// The test programs' allocation counter, so the benchmark reports what streaming allocates.
#include "tests/support/allocation_counter.cpp"

namespace {

using namespace velmora;
using Data = ArrangementEngine::PreparedSchedule::Data;

constexpr double rate = 48'000.0;

// 200,000 notes and 400,000 controllers are the schedule's limits; the smaller sizes
// show how the preparation and the rebuild grow.
const Song& benchSong(int notes)
{
    static std::map<int, Song> songs;
    auto found = songs.find(notes);
    if (found == songs.end())
        found = songs.emplace(notes, withMasterNode(bench::streamingSong(notes, 2 * notes))).first;
    return found->second;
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
    const auto notes = static_cast<int>(state.range(0));
    const Song& song = benchSong(notes);
    for (auto _ : state) {
        std::atomic<std::int32_t> counter{1};
        benchmark::DoNotOptimize(prepared(song, nullptr, counter));
    }
    state.counters["notes"] = notes;
    state.counters["controllers"] = 2 * notes;
    // Flat across the sizes when the preparation grows linearly.
    state.counters["time_per_note"] =
        benchmark::Counter(static_cast<double>(notes) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PrepareStreamingSchedule)
    ->Arg(20'000)
    ->Arg(50'000)
    ->Arg(100'000)
    ->Arg(200'000)
    ->Unit(benchmark::kMillisecond);

void BM_RebuildAfterOneNoteEdit(benchmark::State& state)
{
    const auto notes = static_cast<int>(state.range(0));
    std::atomic<std::int32_t> counter{1};
    const auto first = prepared(benchSong(notes), nullptr, counter);
    Song edited = benchSong(notes);
    edited.tracks[10].notes[100].startTick += 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(prepared(edited, first.get(), counter));
    state.counters["notes"] = notes;
    state.counters["controllers"] = 2 * notes;
}
BENCHMARK(BM_RebuildAfterOneNoteEdit)->Arg(20'000)->Arg(100'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

void BM_StreamSongIn512FrameBlocks(benchmark::State& state)
{
    std::atomic<std::int32_t> counter{1};
    const auto data = prepared(benchSong(200'000), nullptr, counter);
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
    const auto data = prepared(benchSong(200'000), nullptr, counter);
    std::int64_t frame = 0;
    for (auto _ : state) {
        frame = (frame + 7'919'993) % data->musicalEndFrame;
        for (const ScheduledTrack& track : data->tracks)
            benchmark::DoNotOptimize(cursorAtFrame(track, frame));
    }
}
BENCHMARK(BM_EnterAnyPosition)->Unit(benchmark::kMicrosecond);

} // namespace
