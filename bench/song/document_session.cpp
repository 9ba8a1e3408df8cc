// One-note edits committed through the document session on a 64-track song of
// 200,000 notes: the whole transaction (copy, edit, commit with its
// serialisability proof, change test, label, snapshot estimate and history
// trim), and the commit alone. Counters report the steps the 256 MiB history
// keeps, its estimate and the process's peak resident memory.

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "bench/support/commit_loop.h"
#include "document/document_session.h"
#include "model/song.h"

namespace {

using namespace velmora;

constexpr int trackCount = 64;
constexpr int noteCount = 200'000;
constexpr int commitCount = 1'000;

Song makeSong()
{
    Song song;
    song.title = "Benchmark";
    song.tempos = {TempoPoint{}};
    song.arrangementBars = 256;
    // The division leaves no remainder: 200,000 / 64 = 3,125 notes per track. A track count that
    // doesn't divide the notes would silently build a smaller song.
    const int perTrack = noteCount / trackCount;
    for (int t = 0; t < trackCount; ++t) {
        Track track;
        track.id = "track-" + std::to_string(t);
        track.name = "Track " + std::to_string(t + 1);
        track.notes.reserve(perTrack);
        for (int n = 0; n < perTrack; ++n) {
            Note note;
            note.startTick = static_cast<std::int64_t>(n) * 240;
            note.lengthTicks = 120;
            // Pitches stay within 36 to 95 and velocities within 64 to 123, so every note starts
            // at a playable value.
            note.pitch = 36 + (n * 7 + t) % 60;
            note.velocity = 64 + n % 60;
            track.notes.push_back(note);
        }
        song.tracks.push_back(std::move(track));
    }
    return song;
}

// Reads the process's high-water mark, which never falls: memory used by benchmarks run earlier in
// the same process counts too. Returns 0 where the status file or its line is missing.
double peakResidentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0; // kB
    return 0.0;
}

// Needs a non-negative step and at least 1,000 notes in every track. Step 1,000 on 64 tracks edits
// note 0 of track 40.
void editOneNote(Song& song, int step)
{
    Note& note =
        song.tracks[static_cast<std::size_t>(step) % song.tracks.size()].notes[static_cast<std::size_t>(step % 1000)];
    // The velocity always changes, wrapping from 127 to 1, so each commit gets a song that differs
    // from the one copied.
    note.velocity = note.velocity == 127 ? 1 : note.velocity + 1;
}

void report(benchmark::State& state, const DocumentSession& session)
{
    state.counters["undo_steps"] = static_cast<double>(session.undoCount());
    state.counters["trimmed_steps"] = static_cast<double>(session.trimmedSteps());
    state.counters["history_MiB"] = static_cast<double>(session.historyBytes()) / (1024.0 * 1024.0);
    state.counters["peak_rss_MiB"] = peakResidentMiB();
}

void BM_CommitOneNoteEdit(benchmark::State& state)
{
    DocumentSession session(makeSong(), std::nullopt, false, nullptr, nullptr);
    int step = 0;
    // The song copy and the edit are timed here along with the commit.
    for (auto _ : state) {
        Song copy = session.document();
        editOneNote(copy, step++);
        const auto context = session.beginEdit();
        benchmark::DoNotOptimize(session.commit(std::move(copy), context, ""));
    }
    report(state, session);
}
// The history grows with every commit, so a fixed iteration count makes the reported counters
// describe the same 1,000 edits on each run.
BENCHMARK(BM_CommitOneNoteEdit)->Iterations(commitCount)->Unit(benchmark::kMillisecond);

void BM_CommitOnly(benchmark::State& state)
{
    DocumentSession session(makeSong(), std::nullopt, false, nullptr, nullptr);
    bench::timeCommitsOnly(state, session, editOneNote);
    report(state, session);
}
BENCHMARK(BM_CommitOnly)->Iterations(commitCount)->Unit(benchmark::kMillisecond);

// 256 small edits fill the step cap; each undo and redo then moves one step.
void BM_UndoRedoFullHistory(benchmark::State& state)
{
    Song small = makeSong();
    // Four tracks keep 12,500 notes, which makes filling the history quick.
    small.tracks.resize(4);
    DocumentSession session(std::move(small), std::nullopt, false, nullptr, nullptr);
    // 300 commits go 44 past the cap, so the history is full before timing starts.
    for (int i = 0; i < 300; ++i) {
        Song copy = session.document();
        editOneNote(copy, i);
        session.commit(std::move(copy), session.beginEdit(), "");
    }
    for (auto _ : state) {
        // Undo and redo are timed as a pair: each iteration ends on the newest version again and
        // the history never runs out.
        benchmark::DoNotOptimize(session.undo());
        benchmark::DoNotOptimize(session.redo());
    }
    report(state, session);
}
BENCHMARK(BM_UndoRedoFullHistory)->Unit(benchmark::kMicrosecond);

} // namespace
