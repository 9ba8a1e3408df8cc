// What one click costs at full size: a one-note edit on a 64-track song of
// 200,000 notes and 400,000 controllers, committed through the document session,
// its schedule rebuilt by the loaded engine (offline, no device) and swapped in.
// Measures the engine's rebuild and swap alone at 20,000, 100,000 and 200,000
// notes (compare with BM_PrepareStreamingSchedule), the commit alone, and the
// whole path. The goal for the whole path is a median below 100 ms.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <vector>

#include "bench/support/commit_loop.h"
#include "bench/support/streaming_song.h"
#include "document/document_session.h"
#include "engine/arrangement/arrangement_engine.h"

namespace {

using namespace velmora;

constexpr double rate = 48'000.0;

void editOneNote(Song& song, int step)
{
    Note& note = song.tracks[static_cast<std::size_t>(step) % song.tracks.size()]
                     .notes[static_cast<std::size_t>(step * 37) % song.tracks[0].notes.size()];
    note.velocity = note.velocity == 127 ? 1 : note.velocity + 1;
}

void BM_EngineScheduleUpdate(benchmark::State& state)
{
    const auto notes = static_cast<int>(state.range(0));
    Song song = bench::streamingSong(notes, 2 * notes);
    ArrangementEngine engine;
    engine.load(song, false, rate);
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        editOneNote(song, step++);
        state.ResumeTiming();
        if (!engine.updateSchedule(song))
            state.SkipWithError("The engine refused the schedule update.");
    }
    state.counters["notes"] = notes;
    state.counters["controllers"] = 2 * notes;
}
BENCHMARK(BM_EngineScheduleUpdate)->Arg(20'000)->Arg(100'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

void BM_CommitOnly(benchmark::State& state)
{
    DocumentSession session(bench::streamingSong(200'000, 400'000), std::nullopt, false, nullptr, nullptr);
    bench::timeCommitsOnly(state, session, editOneNote);
}
BENCHMARK(BM_CommitOnly)->Iterations(50)->Unit(benchmark::kMillisecond);

// The edit's own copy is made outside the timing: the caller prepares it off to the side.
void BM_CommitRebuildSwap(benchmark::State& state)
{
    DocumentSession session(bench::streamingSong(200'000, 400'000), std::nullopt, false, nullptr, nullptr);
    ArrangementEngine engine;
    engine.load(session.document(), false, rate);
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Song copy = session.document();
        editOneNote(copy, step++);
        const auto context = session.beginEdit();
        state.ResumeTiming();
        session.commit(std::move(copy), context, "");
        if (!engine.updateSchedule(session.document()))
            state.SkipWithError("The engine refused the schedule update.");
    }
}
BENCHMARK(BM_CommitRebuildSwap)
    ->Iterations(50)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// The whole gesture as the window runs it: the copy the edit starts from, the edit, the
// commit, the rebuild and the swap. Every edit's time is kept, so a rare slow edit shows
// in "p99_ms" and "max_ms" beside the median (the goal: 10 ms median, 50 ms p99).
void BM_OneNoteEditIncludingCopy(benchmark::State& state)
{
    DocumentSession session(bench::streamingSong(200'000, 400'000), std::nullopt, false, nullptr, nullptr);
    ArrangementEngine engine;
    engine.load(session.document(), false, rate);
    std::vector<double> times;
    int step = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Song copy = session.document();
        editOneNote(copy, step++);
        session.commit(std::move(copy), session.beginEdit(), "");
        if (!engine.updateSchedule(session.document()))
            state.SkipWithError("The engine refused the schedule update.");
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    const auto at = [&](std::size_t permille) {
        return times[std::min(times.size() - 1, times.size() * permille / 1000)];
    };
    state.counters["median_ms"] = at(500);
    state.counters["p99_ms"] = at(990);
    state.counters["max_ms"] = times.back();
}
BENCHMARK(BM_OneNoteEditIncludingCopy)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace
