// Saving a Recording State with 1 GiB of retained takes (16 sources of 64 MiB):
// once where nothing changed (every source comes from the live folder) and
// once where one 64 MiB take was added. Reports time, the bytes read and
// written by the process (/proc/self/io, page cache included) and how many
// times the retained audio was read in all (bytes read / retained bytes).
// VELMORA_BENCH_RECORDING_MIB changes the size of each source.

#include "bench/support/process_io.h"
#include "bench/support/size_setting.h"
#include "bench/support/bench_folder.h"
#include "platform/text/sha256.h"
#include "tests/recording_project/recording_folder_fixture.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace velmora {
namespace {
using bench::ProcessIo;
using bench::processIo;

std::uint64_t sourceBytes()
{
    return bench::mebibytesSetting("VELMORA_BENCH_RECORDING_MIB", 64);
}

constexpr int sourceCount = 16;

struct BenchProject {
    BenchProject() : root(std::filesystem::canonical(scratch.path())), project(root)
    {
        bytes = sourceBytes();
        for (int i = 0; i <= sourceCount; ++i) {
            const auto pcm = fixtures::pcm16Bytes(bytes / 2, static_cast<std::uint32_t>(100 + i));
            const auto file = root / ("take-" + std::to_string(i) + ".pcm");
            fixtures::writeBytes(file, pcm);
            files.push_back(file);
            digests.push_back(sha256Hex(pcm));
        }
    }
    // A save of the unchanged musical document with the first `count` sources.
    void save(int count, std::uint64_t serial, bool fromGivenFiles)
    {
        const auto digest = project.musicalSha256();
        auto request = project.request(project.project, digest, serial);
        request.previousGenerationId.reset();
        request.audioSourceFiles.clear();
        request.state = fixtures::storageStateWithSources(digest, {digests.begin(), digests.begin() + count}, bytes,
                                                          project.capsuleSha256, serial);
        for (int i = 0; i < count; ++i)
            if (fromGivenFiles || i == count - 1)
                request.audioSourceFiles[request.state.audioSources[static_cast<std::size_t>(i)].id] =
                    files[static_cast<std::size_t>(i)];
        auto prepared = prepareRecordingState(request);
        publishRecordingState(*prepared);
        checkRecordingStateBeforeBaseCommit(*prepared);
        confirmIntendedPair(*prepared);
    }

    // Removed also when the constructor or a run fails.
    velmora::bench::BenchFolder scratch{"recording"};
    std::filesystem::path root;
    fixtures::StorageProject project;
    std::uint64_t bytes = 0;
    std::vector<std::filesystem::path> files;
    std::vector<std::string> digests;
};

void publishRecordingStateBench(benchmark::State& state)
{
    const bool addTake = state.range(0) != 0;
    BenchProject bench;
    std::uint64_t serial = 1;
    bench.save(sourceCount, serial++, true);
    const std::uint64_t retained = bench.bytes * sourceCount;

    ProcessIo total;
    for (auto _ : state) {
        state.PauseTiming();
        if (addTake) // start each round from the 16 sources again
            bench.save(sourceCount, serial++, false);
        const auto before = processIo();
        state.ResumeTiming();
        bench.save(addTake ? sourceCount + 1 : sourceCount, serial++, false);
        state.PauseTiming();
        const auto after = processIo();
        total.read += after.read - before.read;
        total.written += after.written - before.written;
        state.ResumeTiming();
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["MiB_read"] = static_cast<double>(total.read) / rounds / 1'048'576.0;
    state.counters["MiB_written"] = static_cast<double>(total.written) / rounds / 1'048'576.0;
    state.counters["retained_reads"] = static_cast<double>(total.read) / rounds / static_cast<double>(retained);
}

BENCHMARK(publishRecordingStateBench)->ArgName("addTake")->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);
} // namespace
} // namespace velmora
