// The recovery history at its limits: the recovery package of a 64-track song
// rewritten, then one history snapshot (a copy of the recovery package and the
// written song, both published, then the limit of 20 checkpoints enforced,
// which retires two), the limit check a
// quiet request pays on a full history, and preserving one live 16 MiB audio
// source onto a retained copy before its folder is renamed.

#include "bench/support/sixty_four_track_song.h"
#include "model/song.h"
#include "project_format/project_package_save.h"
#include "storage/media/audio_asset.h"
#include "storage/media/retained_recovery_audio.h"
#include "persistence/recovery/checkpoint_publication.h"
#include "persistence/recovery/recovery_limits.h"
#include "persistence/recovery/recovery_stage.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {
using namespace velmora;
namespace fs = std::filesystem;

// Times three costs of keeping recovery copies, each in a private temporary folder that disappears
// with its Scratch object. The first two benchmarks build a history folder of whole song packages
// and hold it to 20 checkpoints or 10 GiB; one times adding to a full history, the other only the
// check. The third works on a raw PCM file that is still open while its folder is renamed. Setup
// runs before the loop or while timing is paused.
constexpr std::uint64_t tenGiB = 10'737'418'240ull;

using bench::sixtyFourTrackSong;

struct Scratch {
    fs::path folder;
    Scratch()
    {
        // mkdtemp overwrites the six trailing X characters in place, so the path has to sit in a
        // writable string. The folder member is set only once the directory exists.
        std::string pattern = (fs::temp_directory_path() / "velmora-bench-recovery-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("Cannot create the benchmark folder.");
        folder = pattern;
    }
    ~Scratch()
    {
        // The error_code overload reports failure without throwing a filesystem error, which
        // matters in a destructor that may run while an exception from the benchmark unwinds.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

// As on the persistence worker: released private folders go at once.
const recovery_storage::RecoveryStageObserver quietObserver = [](int) {};

const recovery_storage::ProjectWriterFunction packageWriter = [](const Song& song, const fs::path& path) {
    writeProjectPackage(song, path);
};

void BM_HistorySnapshotAtTheLimit(benchmark::State& state)
{
    recovery_storage::ScopedRecoveryStageHook hook(&quietObserver);
    Scratch scratch;
    const auto history = scratch.folder / "Project History";
    fs::create_directory(history);
    const auto recovery = scratch.folder / "Recovery.vlmp";
    int stamp = 0;
    const auto snapshot = [&] {
        // Counting from 100000 keeps every stamp at six digits for the first 900,000 calls, so
        // names sort as text in the order they were made. Both checkpoints of one call share a
        // stamp and differ by suffix.
        const std::string name = std::to_string(100000 + stamp++);
        writeProjectPackage(sixtyFourTrackSong("Recovery " + name), recovery);
        recovery_storage::checkpointProjectCopy(recovery, history / (name + "-recovery.vlmp"));
        recovery_storage::checkpointWrittenSong(sixtyFourTrackSong("Song " + name), history / (name + "-project.vlmp"),
                                                packageWriter);
        return recovery_storage::enforceRecoveryLimits(history, {20, tenGiB}, std::nullopt);
    };
    // Each call publishes two checkpoints, so ten calls reach the limit of 20 and the other ten
    // already retire old ones. The timed loop therefore starts in the steady state.
    while (stamp < 20)
        snapshot();
    for (auto _ : state) {
        const auto status = snapshot();
        // A round adds two checkpoints and must retire two; any other count means a different
        // amount of work was timed, so the run stops.
        if (status.checkpointCount != 20)
            throw std::runtime_error("The history left the limit.");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HistorySnapshotAtTheLimit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LimitCheckOfAFullHistory(benchmark::State& state)
{
    recovery_storage::ScopedRecoveryStageHook hook(&quietObserver);
    Scratch scratch;
    const auto history = scratch.folder / "Project History";
    fs::create_directory(history);
    // Exactly 20 checkpoints, named 100 to 119, fill the count limit without passing it. Nothing
    // is added between rounds.
    for (int index = 0; index < 20; ++index)
        recovery_storage::checkpointWrittenSong(sixtyFourTrackSong("Song " + std::to_string(index)),
                                                history / (std::to_string(100 + index) + "-project.vlmp"),
                                                packageWriter);
    for (auto _ : state)
        benchmark::DoNotOptimize(recovery_storage::enforceRecoveryLimits(history, {20, tenGiB}, std::nullopt));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LimitCheckOfAFullHistory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreservingOneLiveSource(benchmark::State& state)
{
    Scratch scratch;
    constexpr std::uint64_t frames = 2'097'152; // 16 MiB of stereo float
    std::uint64_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new number each round is needed because the previous folder still exists under its "
        // moved" name, and renaming onto a non-empty directory fails. These folders stay until
        // Scratch is destroyed.
        const auto folder = scratch.folder / ("Package " + std::to_string(round++));
        fs::create_directories(folder);
        {
            // The inner scope closes the stream, flushing all 16 pieces of 1 MiB before the file
            // is opened as a source.
            std::ofstream out(folder / "take.pcm", std::ios::binary);
            const std::string block(1 << 20, '\0');
            for (int piece = 0; piece < 16; ++piece)
                out << block;
        }
        // The source has to stay open across the timed call, since it is the live audio being
        // preserved; it is released only after timing is paused again.
        auto source = openDiskPcmSource(folder / "take.pcm", 2, true, frames, 48000, false);
        state.ResumeTiming();

        runPreservingLiveAudio(folder, [&] { fs::rename(folder, folder.string() + " moved"); });

        state.PauseTiming();
        source.reset();
        state.ResumeTiming();
    }
    // A frame is two 4-byte floats, so 2,097,152 * 8 gives 16,777,216 bytes per round.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frames * 8));
}
BENCHMARK(BM_PreservingOneLiveSource)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
