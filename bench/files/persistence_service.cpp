// The persistence service under a burst of edits: 1,000 recovery checkpoints
// of a 64-track song scheduled back to back coalesce into one written package
// (999 superseded), then the queue is drained; and one waiting save of the
// same song with the conflict checks before work, before publication and after.

#include "bench/support/bench_folder.h"
#include "bench/support/sixty_four_track_song.h"
#include "model/song.h"
#include "persistence/destination_versions.h"
#include "persistence/persistence_service.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace {
using namespace velmora;
namespace fs = std::filesystem;

// Drives the persistence service in three ways: a burst of checkpoints with its drain, the
// scheduling call alone, and saves that wait for their result. Songs are built before the timed
// loops and shared as immutable snapshots, so building them is not measured. Each request pairs a
// snapshot with a context based on that same snapshot, and the outcome comes back through a
// completion or as the returned result.
constexpr int burst = 1'000;

std::shared_ptr<const Song> sixtyFourTrackSong(const std::string& title)
{
    return std::make_shared<const Song>(bench::sixtyFourTrackSong(title));
}

// Identity and revision are the same for every context, so requests differ here only in their base
// snapshot.
EditContext contextFor(const std::shared_ptr<const Song>& snapshot)
{
    EditContext context;
    context.identity = 1;
    context.revision = 1;
    context.base = snapshot;
    return context;
}

// Removed when it goes, and also when the run dies.
struct Scratch {
    // The reference below is initialised from this member, so this one must stay declared first.
    velmora::bench::BenchFolder scratch{"persistence"};
    const fs::path& folder = scratch.path();
};

PersistenceService::Options serviceOptions()
{
    PersistenceService::Options options;
    options.recoveryDelayMilliseconds = 250;
    // Completions run where they are dispatched: this measures the service, not a message loop.
    options.completionDispatcher = [](std::function<void()> call) { call(); };
    return options;
}

void BM_CoalescedCheckpointBurst(benchmark::State& state)
{
    Scratch scratch;
    PersistenceService service(serviceOptions());
    std::vector<std::shared_ptr<const Song>> snapshots;
    for (int index = 0; index < 8; ++index)
        snapshots.push_back(sixtyFourTrackSong("Edit " + std::to_string(index)));
    const auto package = scratch.folder / "Recovery.vlmp";
    std::atomic<int> superseded{0};
    std::atomic<int> written{0};
    // Holds references to the two counters, so every completion must have run before this function
    // returns. A status other than superseded or completed throws instead of being counted.
    auto completion = [&](PersistenceService::Result result) {
        if (result.status == PersistenceService::ResultStatus::superseded)
            ++superseded;
        else if (result.status == PersistenceService::ResultStatus::completed)
            ++written;
        else
            throw std::runtime_error(result.message);
    };

    for (auto _ : state) {
        for (int index = 0; index < burst; ++index) {
            // Goes round the eight snapshots, so neighbouring requests carry different songs. The
            // last index, 999, gives 999 % 8 = 7, the song titled "Edit 7".
            const auto& snapshot = snapshots[static_cast<std::size_t>(index) % snapshots.size()];
            service.scheduleRecovery(snapshot, contextFor(snapshot), package, completion);
        }
        service.drain(false);
    }
    state.SetItemsProcessed(state.iterations() * burst);
    // kAvgIterations divides the total by the iteration count: 2,997 superseded over 3 iterations
    // reports 999.
    state.counters["superseded"] = benchmark::Counter(superseded.load(), benchmark::Counter::kAvgIterations);
    state.counters["written"] = benchmark::Counter(written.load(), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CoalescedCheckpointBurst)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SchedulingOneCheckpoint(benchmark::State& state)
{
    auto options = serviceOptions();
    options.recoveryDelayMilliseconds = 3'600'000; // never due while measured
    // An empty writer keeps song serialisation and disk writes out of this benchmark.
    options.projectWriter = [](const Song&, const fs::path&) {};
    PersistenceService service(options);
    const auto snapshot = sixtyFourTrackSong("Edit");
    const auto context = contextFor(snapshot);
    for (auto _ : state)
        service.scheduleRecovery(snapshot, context, "/unused/Recovery.vlmp", [](PersistenceService::Result) {});
    // Runs after the timed loop, so the figure covers the scheduling calls and not the drain.
    service.drain(true);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SchedulingOneCheckpoint)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_WaitingSaveWithConflictChecks(benchmark::State& state)
{
    Scratch scratch;
    PersistenceService service(serviceOptions());
    const auto package = scratch.folder / "Song.vlmp";
    const std::shared_ptr<const Song> songs[] = {sixtyFourTrackSong("A"), sixtyFourTrackSong("B")};
    // The version found before the first save is what that save expects at the destination.
    auto version = inspectProjectDestination(package);
    std::size_t turn = 0;
    for (auto _ : state) {
        // Alternates A, B, A and so on, so each save replaces the package with a different song
        // from the one before.
        const auto& song = songs[turn++ % 2];
        const auto result = service.saveAndWait(song, contextFor(song), package, version);
        if (result.status != PersistenceService::ResultStatus::completed)
            throw std::runtime_error(result.message);
        // Each save hands its resulting version to the next as the expected one; keeping the old
        // value would make the next save's expectation stale. The status check must come first,
        // since savedVersion is dereferenced here without a test of its own.
        version = *result.savedVersion;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WaitingSaveWithConflictChecks)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
